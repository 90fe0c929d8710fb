// The daemon's own settings read from its configuration file, and the fast
// link-up calls that reach the backend's port operations through slot 190.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kestd/fixture.h"
#include "hal_core.h"

namespace {

using KestdSettings = KestdTest;

TEST_F(KestdSettings, ConfigurationFileKeysSetTheSettings)
{
    EXPECT_EQ(kestd_settings_load("/etc/velorin/kestd.conf"), -1) << "no file";
    write_file("/etc/velorin/kestd.conf", "# settings\n"
                                          "kestd/forwarding_profile = 13\n"
                                          "kestd/ptp_enable = yes\n"
                                          "kestd/evpn_multihoming = 1\n"
                                          "kestd/ipmc_enable = off\n"
                                          "kestd/pemsa = true\n"
                                          "kestd/symmetric_hash = maybe\n"
                                          "hal/brx/async/enable = 1\n");
    EXPECT_EQ(kestd_settings_load("/etc/velorin/kestd.conf"), 5) << "the value that does not parse is skipped";
    EXPECT_EQ(hal_datapath_forwarding_profile_get(), 13u);
    EXPECT_EQ(hal_ptp_enable_get(), 1);
    EXPECT_EQ(hal_evpn_multihoming_config_enabled(), 1);
    EXPECT_EQ(hal_ipmc_enable, 0);
    EXPECT_EQ(brx_pemsa, 1);
    EXPECT_EQ(hal_datapath_symmetric_hash_get(), 0) << "kept as it was";
    kestd_test_reset();
    EXPECT_EQ(brx_pemsa, 0);
    EXPECT_EQ(hal_ipmc_enable, 1);
}

// A value the operator wrote that does not parse keeps the setting (or
// gives the reader's default) as before, but is no longer passed over
// without a word: the WARN names the file, the key and the value.
TEST_F(KestdSettings, ValuesThatDoNotParseAreToldByFileKeyAndValue)
{
    for (const char *value : {"abc", "-1", "4294967297", "1e3", "5 6", ""}) {
        SCOPED_TRACE(value);
        kestd_log_clear();
        kestd_settings_set_forwarding_profile(7);
        write_file("/etc/velorin/kestd.conf", std::string("kestd/forwarding_profile = ") + value + "\n");
        EXPECT_EQ(kestd_settings_load("/etc/velorin/kestd.conf"), 0);
        EXPECT_EQ(hal_datapath_forwarding_profile_get(), 7u);
        const std::string warn = std::string("WARN /etc/velorin/kestd.conf: bad value \"") + value +
                                 "\" for kestd/forwarding_profile, ignored";
        EXPECT_EQ(kestd_log_find_exact(KESTD_CAT_LOG, KESTD_LOG_WARN, warn.c_str()), 1u);
    }

    kestd_log_clear();
    write_file("/etc/velorin/kestd.conf", "kestd/forwarding_profile = 0x13\nkestd/ptp_enable = On\n");
    EXPECT_EQ(kestd_settings_load("/etc/velorin/kestd.conf"), 2);
    EXPECT_EQ(hal_datapath_forwarding_profile_get(), 19u);
    EXPECT_EQ(kestd_log_find(-1, KESTD_LOG_WARN, ""), 0u) << "values that parse are not told";

    const char *traffic = "/etc/velorin/datapath/traffic.conf";
    write_file(traffic, "hash_config/enable = Maybe\nhash_config/seed = 12x\nshare = 1.5.2\n" +
                            std::string("nul_share = 7\0\n", 15) + std::string("zero_share = \0\n", 14));
    uint8_t enable = 9;
    EXPECT_EQ(hal_datapath_read_bool_config_value(traffic, "hash_config/enable", &enable, 1), 0);
    EXPECT_EQ(enable, 1) << "the default";
    uint32_t seed = 9;
    EXPECT_EQ(hal_datapath_read_uint32_config_value(traffic, "hash_config/seed", &seed, 42), 0);
    EXPECT_EQ(seed, 42u);
    float share = 9;
    EXPECT_EQ(hal_datapath_read_float_config_value(traffic, "share", &share, -1), 0);
    EXPECT_EQ(share, -1);
    // A NUL in the value is no end of it: refused like any other bad byte.
    for (const char *key : {"nul_share", "zero_share"}) {
        share = 9;
        EXPECT_EQ(hal_datapath_read_float_config_value(traffic, key, &share, -1), 0) << key;
        EXPECT_EQ(share, -1) << key;
    }
    EXPECT_EQ(hal_datapath_read_bool_config_value(traffic, "hash_config/sip", &enable, 0), 0);
    for (const char *warn : {"WARN /etc/velorin/datapath/traffic.conf: bad value \"Maybe\" for hash_config/enable, ignored",
                             "WARN /etc/velorin/datapath/traffic.conf: bad value \"12x\" for hash_config/seed, ignored",
                             "WARN /etc/velorin/datapath/traffic.conf: bad value \"1.5.2\" for share, ignored",
                             "WARN /etc/velorin/datapath/traffic.conf: bad value \"7\\x00\" for nul_share, ignored",
                             "WARN /etc/velorin/datapath/traffic.conf: bad value \"\\x00\" for zero_share, ignored"})
        EXPECT_EQ(kestd_log_find_exact(KESTD_CAT_LOG, KESTD_LOG_WARN, warn), 1u) << warn;
    EXPECT_EQ(kestd_log_find(-1, KESTD_LOG_WARN, "hash_config/sip"), 0u) << "an absent key is not told";
}

// The files read key by key (the traffic file above all, read dozens of
// times in one pass of the hash settings) tell a line that is no "key =
// value" as a load does, by file and line; once for a text of the file, not
// at every key.  The lines around it still read.
TEST_F(KestdSettings, MalformedLinesOfAFileReadByKeyAreToldOnce)
{
    const char *traffic = "/etc/velorin/datapath/traffic.conf";
    for (const char *bad : {"garbage", "= 1", "  =", "two words = 1", "hash_config sip"}) {
        SCOPED_TRACE(bad);
        kestd_log_clear();
        const std::string text =
            std::string("# hash settings\nhash_config/enable = true\n") + bad + "\nhash_config/sip = false\n";
        write_file(traffic, text);
        for (int pass = 0; pass < 2; ++pass) {
            uint8_t enable = 9, sip = 9, dip = 9;
            EXPECT_EQ(hal_datapath_read_bool_config_value(traffic, "hash_config/enable", &enable, 0), 1);
            EXPECT_EQ(hal_datapath_read_bool_config_value(traffic, "hash_config/sip", &sip, 1), 1);
            EXPECT_EQ(hal_datapath_read_bool_config_value(traffic, "hash_config/dip", &dip, 1), 0);
            EXPECT_EQ(enable, 1);
            EXPECT_EQ(sip, 0);
            EXPECT_EQ(dip, 1) << "the default";
            write_file(traffic, text); // written again, the same text
        }
        EXPECT_EQ(kestd_log_find_exact(KESTD_CAT_LOG, KESTD_LOG_WARN,
                                       "WARN /etc/velorin/datapath/traffic.conf:3: malformed line, expected \"key = value\""),
                  1u);
        EXPECT_EQ(kestd_log_find(-1, KESTD_LOG_WARN, ""), 1u);
    }

    // A changed text is told again, and a mended one no longer.
    kestd_log_clear();
    write_file(traffic, "# hash settings\n\ngarbage\nmore garbage\nhash_config/enable = true\n");
    char *value = nullptr;
    EXPECT_EQ(hal_datapath_read_str_config_value(traffic, "hash_config/enable", &value, nullptr), 1);
    EXPECT_STREQ(value, "true");
    std::free(value);
    for (const char *warn : {"WARN /etc/velorin/datapath/traffic.conf:3: malformed line, expected \"key = value\"",
                             "WARN /etc/velorin/datapath/traffic.conf:4: malformed line, expected \"key = value\""})
        EXPECT_EQ(kestd_log_find_exact(KESTD_CAT_LOG, KESTD_LOG_WARN, warn), 1u) << warn;
    kestd_log_clear();
    write_file(traffic, "hash_config/enable = true\n");
    uint8_t enable = 0;
    EXPECT_EQ(hal_datapath_read_bool_config_value(traffic, "hash_config/enable", &enable, 0), 1);
    EXPECT_EQ(kestd_log_find(-1, KESTD_LOG_WARN, ""), 0u);
}

// A backend as the daemon sees it: its first word points to the operations
// table, whose slot 190 holds the port operations table.
struct fake_backend {
    void **slots;
};
uint32_t g_port;
uint8_t g_enable;
int g_which;
int tuning_10(void *, uint32_t port, uint8_t enable) { return g_port = port, g_enable = enable, g_which = 10, 0; }
int tuning_11(void *, uint32_t port, uint8_t enable) { return g_port = port, g_enable = enable, g_which = 11, 7; }

TEST_F(KestdSettings, PortTuningReachesPortOperations10And11)
{
    EXPECT_EQ(hal_port_enable_media_depended_linkup_flow(1, 1), -1) << "no backend";
    void *port_ops[14] = {};
    port_ops[10] = reinterpret_cast<void *>(tuning_10);
    port_ops[11] = reinterpret_cast<void *>(tuning_11);
    void *slots[319] = {};
    slots[190] = reinterpret_cast<void *>(uintptr_t{0xdeadfeed});
    fake_backend backend{slots};
    kestd_backend_set(&backend);
    EXPECT_EQ(hal_port_enable_short_tuning(1, 1), -1) << "the table is not there yet";
    slots[190] = port_ops;
    EXPECT_EQ(hal_port_enable_media_depended_linkup_flow(5, 1), 0);
    EXPECT_EQ(g_which, 10);
    EXPECT_EQ(g_port, 5u);
    EXPECT_EQ(g_enable, 1);
    EXPECT_EQ(hal_port_enable_short_tuning(6, 0), 7) << "the operation's own result";
    EXPECT_EQ(g_which, 11);
    EXPECT_EQ(g_port, 6u);
    EXPECT_EQ(g_enable, 0);
    kestd_backend_set(nullptr);
    EXPECT_EQ(hal_port_enable_short_tuning(6, 0), -1);
}

} // namespace
