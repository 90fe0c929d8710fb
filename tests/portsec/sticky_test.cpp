// Sticky MACs: the files under the test root, loading, ageing and what
// happens when names, folders or files are not as expected.
#include <filesystem>

#include "portsec_fixture.h"
#include "backend/brx/l2/hal_brx_port_security_sticky.h"

namespace portsec_test {
namespace {

class Sticky : public PortSecWorld {
protected:
    hal_brx_ps_settings sticky(uint32_t limit, uint32_t age_limit = 0, uint32_t aging = 0)
    {
        hal_brx_ps_settings s = on(limit, HAL_BRX_PS_VIOLATION_RESTRICT, 120, 1);
        s.sticky_age_limit = age_limit;
        s.sticky_aging = aging;
        return s;
    }
};

TEST_F(Sticky, AdmissionAppendsAndSwitchingOffDeletes)
{
    apply(0, on(8));
    ASSERT_EQ(1, learn(0, 1));
    EXPECT_FALSE(exists(sticky_file(0)));

    // on: the dynamic MAC becomes sticky and is written; a new one is appended once
    apply(0, sticky(8));
    EXPECT_EQ(mac_text(1) + "\n", read(sticky_file(0)));
    ASSERT_EQ(1, learn(0, 3));
    ASSERT_EQ(1, learn(0, 3));
    EXPECT_EQ("aa:bb:cc:dd:ee:01\naa:bb:cc:dd:ee:03\n", read(sticky_file(0)));
    EXPECT_EQ((std::vector<std::string>{"01:2:1", "03:2:1"}), table(0));

    // off: the file goes, installed sticky MACs turn dynamic, the others go
    forget(0, 3);
    apply(0, on(8));
    EXPECT_FALSE(exists(sticky_file(0)));
    EXPECT_EQ((std::vector<std::string>{"01:1:1"}), table(0));

    // sticky on for a port without a file makes it empty
    apply(1, sticky(8));
    EXPECT_TRUE(exists(sticky_file(1)));
    EXPECT_EQ("", read(sticky_file(1)));

    // port security off with sticky on deletes the file too
    hal_brx_ps_settings off{};
    apply(1, off);
    EXPECT_FALSE(exists(sticky_file(1)));
}

TEST_F(Sticky, SearchingAPortWithoutAFileLeavesNone)
{
    apply(0, on(8));
    hal_if_key k = key(0);
    EXPECT_EQ(0, hal_brx_port_security_search_sticky_macs(nullptr, &k, mac(1).b));
    EXPECT_FALSE(exists(sticky_file(0)));
}

TEST_F(Sticky, LoadTakesOneEntryPerMacUpToTheLimit)
{
    file(sticky_file(2), "AA:BB:CC:DD:EE:0A\nshort\n\naa:bb:cc:dd:ee:0a\n"
                         "aa:bb:cc:dd:ee:0b-and-a-tail-beyond-the-word-bound\nnot:a:mac:at:all:zz\n"
                         "aa:bb:cc:dd:ee:0c\naa:bb:cc:dd:ee:0d\naa:bb:cc:dd:ee:0e");
    apply(2, sticky(2));
    EXPECT_EQ((std::vector<std::string>{"0a:2:0", "0c:2:0"}), table(2));
    EXPECT_EQ(ifp(2)->hal_if.key.id, entry(2, 0x0a)->if_key.id);

    // the search reads words of the file; a known line is not appended again
    hal_if_key k = key(2);
    EXPECT_EQ(1, hal_brx_port_security_search_sticky_macs(nullptr, &k, mac(0x0e).b));
    EXPECT_EQ(0, hal_brx_port_security_search_sticky_macs(nullptr, &k, mac(0x0b).b));
    hal_if_key bond = key(2, 0, HAL_IF_TYPE_BOND);
    EXPECT_EQ(0, hal_brx_port_security_search_sticky_macs(nullptr, &bond, mac(0x0a).b));
}

// Lines written elsewhere end in "\r\n" or carry trailing blanks: their MACs
// load, as the search finds them.
TEST_F(Sticky, TrailingWhiteSpaceOfALineIsNoPartOfItsMac)
{
    file(sticky_file(2), "aa:bb:cc:dd:ee:0a\r\naa:bb:cc:dd:ee:0b \t\naa:bb:cc:dd:ee:0c\r");
    apply(2, sticky(8));
    EXPECT_EQ((std::vector<std::string>{"0a:2:0", "0b:2:0", "0c:2:0"}), table(2));
}

TEST_F(Sticky, AgeingDropsWhatIsNotInstalledAndRewritesTheFile)
{
    file(sticky_file(0), "aa:bb:cc:dd:ee:01\naa:bb:cc:dd:ee:02\n");
    apply(0, sticky(8, 1, 1));
    ASSERT_EQ(1, learn(0, 2));
    ASSERT_EQ(1, learn(0, 3));
    tick();
    EXPECT_EQ(3u, table(0).size()) << "age 1 is not above the limit";
    tick();
    EXPECT_EQ((std::vector<std::string>{"02:2:1", "03:2:1"}), table(0));
    EXPECT_EQ(2u, entry(0, 2)->sticky_age) << "installed entries age but stay";
    EXPECT_EQ("aa:bb:cc:dd:ee:02\naa:bb:cc:dd:ee:03\n", read(sticky_file(0)));

    // limit 0: dropped at the next tick once no longer installed; ageing off keeps ages
    apply(0, sticky(8, 0, 1));
    forget(0, 3);
    tick();
    EXPECT_EQ((std::vector<std::string>{"02:2:1"}), table(0));
    EXPECT_EQ("aa:bb:cc:dd:ee:02\n", read(sticky_file(0)));
    apply(0, sticky(8, 0, 0));
    const uint32_t age = entry(0, 2)->sticky_age;
    forget(0, 2);
    tick();
    EXPECT_EQ(age, entry(0, 2)->sticky_age);
}

// Switching sticky mode off while the file cannot be deleted: the sticky
// entries could not be flushed, so sticky mode stays on and the next
// settings flush them; the entry no longer learned stops counting then.
TEST_F(Sticky, SwitchOffWhoseFlushFailedIsFlushedByTheNextSettings)
{
    apply(0, on(2, HAL_BRX_PS_VIOLATION_RESTRICT, 120, 1));
    ASSERT_EQ(1, learn(0, 1));
    ASSERT_EQ(1, learn(0, 2));
    forget(0, 2);
    std::filesystem::remove(full(sticky_file(0)));
    std::filesystem::create_directory(full(sticky_file(0)));

    apply(0, on(2));
    EXPECT_TRUE(logged("ERR Failed hal_brx_port_security_flush_sticky_macs"));
    EXPECT_EQ(1u, ifp(0)->ps_sticky_mac);

    std::filesystem::remove(full(sticky_file(0)));
    apply(0, on(2));
    EXPECT_EQ(0u, ifp(0)->ps_sticky_mac);
    EXPECT_EQ((std::vector<std::string>{"01:1:1"}), table(0));
    EXPECT_EQ(1, learn(0, 3)) << "one live MAC under a limit of 2: room for the next";
    EXPECT_EQ(0u, ifp(0)->ps_violation_count);
}

TEST_F(Sticky, MissingFolderUnsafeNamesAndUndeletableFiles)
{
    apply(0, on(8));
    ASSERT_EQ(1, learn(0, 1));

    // no folder: the append and the load fail, the table stays
    std::filesystem::remove_all(full(kDir));
    hal_if_key k = key(0);
    EXPECT_EQ(1, hal_brx_sync_sticky_macs(nullptr, &k, entry(0, 1)));
    EXPECT_TRUE(logged("ERR Not able to open file"));
    EXPECT_EQ(-1, hal_brx_port_security_load_sticky_mac_address(nullptr, 0));
    EXPECT_EQ((std::vector<std::string>{"01:1:1"}), table(0));
    ASSERT_EQ(0, kestd_mkdirs(kDir, 0755));

    // a name that is no plain word never reaches a path
    for (const char *name : {"../x", "..", "a/b", "swp1234567890123"}) {
        SCOPED_TRACE(name);
        kestd_log_clear();
        porttab(std::string("# porttab\n") + name + " xe0 0\n");
        EXPECT_EQ(0, hal_brx_port_security_search_sticky_macs(nullptr, &k, mac(1).b));
        EXPECT_EQ(0, hal_brx_sync_sticky_macs(nullptr, &k, entry(0, 1)));
        EXPECT_EQ(-1, hal_brx_port_security_load_sticky_mac_address(nullptr, 0));
        EXPECT_EQ(-1, hal_brx_port_security_remove_sticky_file(nullptr, 0));
        EXPECT_TRUE(logged("ERR hal_brx_port_name_get() failed to get linux_intf name"));
        EXPECT_TRUE(std::filesystem::is_empty(full(kDir)));
        EXPECT_FALSE(exists("/etc/velorin/x"));
    }
    porttab("# porttab\nswp1 xe0 0\n");

    // a folder where the file should be: deleting fails, so flush and rewrite stop
    ifp(0)->ps_sticky_mac = 1;
    ASSERT_EQ(1, learn(0, 2));
    std::filesystem::remove(full(sticky_file(0)));
    std::filesystem::create_directory(full(sticky_file(0)));
    EXPECT_EQ(-1, hal_brx_port_security_remove_sticky_file(nullptr, 0));
    EXPECT_EQ(-1, hal_brx_port_security_flush_sticky_macs(nullptr, 0));
    EXPECT_EQ(1, hal_brx_port_security_sync_file(nullptr, 0));
    EXPECT_EQ((std::vector<std::string>{"01:1:1", "02:2:1"}), table(0));
    // a file that is simply not there is no failure
    std::filesystem::remove(full(sticky_file(0)));
    EXPECT_EQ(0, hal_brx_port_security_remove_sticky_file(nullptr, 0));
}

} // namespace
} // namespace portsec_test
