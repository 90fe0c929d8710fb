// Transceivers over a corvane2 with swp1..swp4 and swp5 broken out into
// swp5s0..swp5s3 (all four on module 4): start-up identification, the
// transceiver table read from sfptab, plug and unplug, deletion, and EEPROM
// reads as the daemon's slots 30 and 31 make them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <hal_link_settings.h>
#include <kestd_env.h>
#include <kestd_test.h>
#include <kq_sim.h>
#include <kq_sim_module.h>
#include <kqd.h>

#include "backend/brx/port/hal_brx_backend_slots_port.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "backend/brx/port/hal_brx_ptp.h"
#include "backend/brx/port/hal_brx_sfp.h"
#include "tests/support/call_log.h"
#include "tests/support/kestd_sim_run.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace {

using testsupport::isolated;
using testsupport::logged;

constexpr uint8_t kDev = 1;
constexpr uint8_t kSplitModule = 4;  // swp5

using image = std::vector<uint8_t>;

// An EEPROM of len bytes whose content differs at every offset, with the
// given leading bytes.
image eeprom(size_t len, std::initializer_list<std::pair<size_t, uint8_t>> set)
{
    image img(len);
    for (size_t i = 0; i < len; ++i)
        img[i] = static_cast<uint8_t>(i * 37 + 11 + i / 256);
    for (auto [at, value] : set)
        img[at] = value;
    return img;
}

image qsfp28() { return eeprom(640, {{0, 0x11}, {1, 0x07}}); }
image sfp(bool diagnostics) { return eeprom(512, {{0, 0x03}, {92, static_cast<uint8_t>(diagnostics ? 0x68 : 0x28)}}); }

// One MCIA access as the chip saw it.
struct chunk {
    uint8_t i2c;
    uint8_t page;
    uint16_t addr;
    uint16_t size;
    bool operator==(const chunk &) const = default;
};

std::ostream &operator<<(std::ostream &os, const chunk &c)
{
    return os << "{0x" << std::hex << int{c.i2c} << std::dec << " page " << int{c.page} << " addr " << c.addr
              << " size " << c.size << "}";
}

std::vector<chunk> mcia_chunks()
{
    std::vector<chunk> out;
    for (const kq_sim_call_t &c : testsupport::calls_of("kqd_access_reg_mcia")) {
        kqd_reg_mcia_t reg{};
        if (c.record_len == sizeof reg)
            std::memcpy(&reg, c.record, sizeof reg);
        out.push_back({reg.i2c_addr, reg.page, reg.dev_addr, reg.size});
    }
    return out;
}

// The host's module information record: type, EEPROM length, instances.
struct module_info {
    int rc;
    uint32_t type, length, instances;
};

module_info info_of(hal_brx_backend *h, const char *ifname)
{
    uint32_t words[8] = {};
    const int rc = hal_brx_sfp_module_info_get(h, ifname, words);
    return {rc, words[1], words[2], words[4]};
}

int read_eeprom(hal_brx_backend *h, const char *ifname, uint32_t offset, uint32_t len, image &out)
{
    uint32_t request[4] = {0, 0, offset, len};
    // A refused request is never read: its buffer need not be as long.
    out.assign(std::min<uint32_t>(len, 4096), 0xEE);
    out.reserve(out.size() + 1);
    return hal_brx_sfp_eeprom_get(h, ifname, request, out.data());
}

class Sfp : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        ports_conf({"1=1x", "2=1x", "3=1x", "4=1x", "5=4x25G"});
    }

    static void load(uint8_t module, const image &img)
    {
        ASSERT_EQ(0, kq_sim_module_eeprom_load(kDev, 0, module, img.data(), img.size()));
    }

    static hal_brx_port_info_entry *port(hal_brx_backend *h, const char *name)
    {
        hal_brx_port_info_entry *p = hal_brx_port_get_by_linux_intf(h, name);
        EXPECT_NE(nullptr, p) << name;
        return p;
    }

    static hal_brx_sfptab_entry *entry(hal_brx_backend *h, const char *name)
    {
        hal_brx_port_info_entry *p = port(h, name);
        return p ? hal_brx_sfptab_entry_find(h, p) : nullptr;
    }
};

// Start-up reads the sfptab bring-up wrote and identifies each cage: what a
// module holds, its length, and an empty cage left out.  Slots 30 and 31
// reach the module.
TEST_F(Sfp, StartUpIdentifiesEveryCage)
{
    isolated([&] {
        load(0, qsfp28());
        load(1, sfp(true));
        load(3, eeprom(256, {{0, 0x18}, {2, 0x80}}));
        load(kSplitModule, qsfp28());
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        EXPECT_TRUE(logged("reading sfptab: /var/lib/velorin/sfptab"));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(i, port(h, ("swp" + std::to_string(i + 1)).c_str())->module);

        struct want {
            const char *ifname;
            int rc;
            uint32_t type, length, instances;
        };
        const want table[] = {
            {"swp1", 0, 4, 640, 1},   {"swp2", 0, 1, 512, 1},   {"swp3", -6, 2, 0, 1},
            {"swp4", 0, 6, 256, 1},   {"swp5s2", 0, 4, 640, 1}, {"swp9", -6, 2, 0, 1},
        };
        for (const want &w : table) {
            const module_info got = info_of(h, w.ifname);
            EXPECT_EQ(w.rc, got.rc) << w.ifname;
            EXPECT_EQ(w.type, got.type) << w.ifname;
            EXPECT_EQ(w.length, got.length) << w.ifname;
            EXPECT_EQ(w.instances, got.instances) << w.ifname;
        }
        EXPECT_EQ(nullptr, entry(h, "swp3")) << "an empty cage is not present";

        // The daemon's slots: module information, then the first 96 bytes.
        uint32_t words[8] = {};
        hal_brx::backend_slot<slot::port_module_info_get>(h)(h, 0, "swp1", words);
        EXPECT_EQ(4u, words[1]);
        EXPECT_EQ(640u, words[2]);
        uint32_t request[4] = {0, 0, 0, 96};
        image bytes(96);
        hal_brx::backend_slot<slot::port_module_eeprom_get>(h)(h, 0, "swp1", request, bytes.data());
        const image want_bytes = qsfp28();
        EXPECT_EQ(image(want_bytes.begin(), want_bytes.begin() + 96), bytes);
    });
}

// A module whose identification the driver refused at start-up is not taken
// for an empty cage for good: the first module information or EEPROM read
// of its interface identifies it again.  An empty cage is not read again.
TEST_F(Sfp, AnIdentificationTheDriverRefusedIsTriedAgainByTheNextRead)
{
    for (const bool info_first : {true, false}) {
        SCOPED_TRACE(info_first ? "module information" : "EEPROM read");
        isolated([&] {
            load(0, qsfp28());
            ASSERT_EQ(0, kq_sim_fault_set("kqd_access_reg_mcia", KQD_STATUS_TIMEOUT, KQ_SIM_FAULT_ONCE, 0));
            hal_brx_backend *h = testsupport::bring_up();
            kq_sim_fault_clear(nullptr);
            ASSERT_NE(nullptr, h);
            EXPECT_TRUE(testsupport::logged_containing("ERR module 0 offset 0 len 4 error: "));
            EXPECT_EQ(nullptr, entry(h, "swp1"));
            if (info_first) {
                const module_info got = info_of(h, "swp1");
                EXPECT_EQ(0, got.rc);
                EXPECT_EQ(640u, got.length);
            } else {
                image got;
                EXPECT_EQ(0, read_eeprom(h, "swp1", 0, 96, got));
                const image module = qsfp28();
                EXPECT_EQ(image(module.begin(), module.begin() + 96), got);
            }
            EXPECT_NE(nullptr, entry(h, "swp1"));
            kq_sim_calls_clear();
            EXPECT_EQ(-6, info_of(h, "swp3").rc);
            EXPECT_EQ(0u, testsupport::calls_of("kqd_access_reg_mcia").size());
        });
    }
}

// Identification by identifier byte 0, as a plug event makes it.
TEST_F(Sfp, PlugIdentifiesByIdentifier)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        struct row {
            const char *what;
            image img;
            uint32_t type, length;
        };
        const row table[] = {
            {"SFP", sfp(false), 1, 256},
            {"SFP with diagnostics", sfp(true), 1, 512},
            {"QSFP", eeprom(640, {{0, 0x0C}}), 2, 640},
            {"QSFP+ revision 2", eeprom(640, {{0, 0x0D}, {1, 2}}), 3, 640},
            {"QSFP+ revision 3", eeprom(640, {{0, 0x0D}, {1, 3}}), 4, 640},
            {"QSFP28", qsfp28(), 4, 640},
            {"QSFP-DD paged", eeprom(2432, {{0, 0x18}, {2, 0x00}}), 6, 2432},
            {"QSFP-DD flat", eeprom(256, {{0, 0x18}, {2, 0x80}}), 6, 256},
            {"OSFP", eeprom(2432, {{0, 0x19}, {2, 0x7F}}), 7, 2432},
            {"CMIS", eeprom(256, {{0, 0x1E}, {2, 0x80}}), 8, 256},
            {"unknown", eeprom(256, {{0, 0x42}}), 0, 256},
        };
        hal_brx_port_info_entry *p = port(h, "swp1");
        for (const row &r : table) {
            load(0, r.img);
            EXPECT_EQ(1, hal_brx_sfptab_entry_set(h, p)) << r.what;
            const hal_brx_sfptab_entry *e = hal_brx_sfptab_entry_find(h, p);
            ASSERT_NE(nullptr, e) << r.what;
            EXPECT_EQ(r.type, e->module_type) << r.what;
            EXPECT_EQ(r.length, e->eeprom_len) << r.what;
            EXPECT_EQ(0, e->transceiver) << r.what;
        }
    });
}

// EEPROM reads: how a request is cut into MCIA chunks for flat and paged
// modules, and that the bytes handed over are the module's own.
TEST_F(Sfp, EepromReadsAddressTheModuleAsItsTypeSays)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        hal_brx_port_info_entry *p = port(h, "swp1");
        struct row {
            const char *what;
            image img;
            uint32_t offset, len;
            std::vector<chunk> chunks;
        };
        const row table[] = {
            {"flat, second area", sfp(true), 300, 4, {{0x51, 0, 44, 4}}},
            {"flat, across the areas", sfp(true), 250, 12, {{0x50, 0, 248, 8}, {0x51, 0, 0, 8}}},
            {"paged, upper page 0", qsfp28(), 200, 4, {{0x50, 0, 200, 4}}},
            {"paged, page 1", qsfp28(), 300, 4, {{0x50, 1, 172, 4}}},
            {"paged, across 128", qsfp28(), 120, 16, {{0x50, 0, 120, 8}, {0x50, 0, 128, 8}}},
            {"unaligned", qsfp28(), 1, 50, {{0x50, 0, 0, 48}, {0x50, 0, 48, 4}}},
            {"a whole lower page", qsfp28(), 0, 128, {{0x50, 0, 0, 48}, {0x50, 0, 48, 48}, {0x50, 0, 96, 32}}},
            {"last bytes", qsfp28(), 637, 3, {{0x50, 3, 252, 4}}},
        };
        for (const row &r : table) {
            load(0, r.img);
            ASSERT_EQ(1, hal_brx_sfptab_entry_set(h, p)) << r.what;
            kq_sim_calls_clear();
            image got;
            EXPECT_EQ(0, read_eeprom(h, "swp1", r.offset, r.len, got)) << r.what;
            EXPECT_EQ(r.chunks, mcia_chunks()) << r.what;
            EXPECT_EQ(image(r.img.begin() + r.offset, r.img.begin() + r.offset + r.len), got) << r.what;
        }
        // Every access named the port's module on its device and partition.
        for (const kq_sim_call_t &c : testsupport::calls_of("kqd_access_reg_mcia"))
            EXPECT_EQ("cmd=3 dev=1 swid=0 index=0 count=1", std::string(c.args));
    });
}

// Requests past what module information reports, or without a module, get
// -6 and no access; a missing request or buffer gets -22.
TEST_F(Sfp, EepromRequestsOutsideTheModuleAreRefused)
{
    isolated([&] {
        load(0, qsfp28());
        load(1, sfp(false));
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        struct row {
            const char *ifname;
            uint32_t offset, len;
            int rc;
        };
        const row table[] = {
            {"swp1", 600, 40, 0},         {"swp1", 600, 41, -6},   {"swp1", 640, 0, 0},
            {"swp1", 0xFFFFFFFFu, 2, -6}, {"swp1", 4, 0xFFFFFFFDu, -6},
            {"swp2", 250, 6, 0},          {"swp2", 250, 7, -6},    {"swp2", 300, 4, -6},
            {"swp3", 0, 4, -6},           {"swp9", 0, 4, -6},
        };
        for (const row &r : table) {
            kq_sim_calls_clear();
            image got;
            EXPECT_EQ(r.rc, read_eeprom(h, r.ifname, r.offset, r.len, got)) << r.ifname << " " << r.offset;
            if (r.rc != 0) {
                EXPECT_TRUE(mcia_chunks().empty()) << r.ifname << " " << r.offset;
            }
        }
        uint32_t request[4] = {0, 0, 0, 4};
        uint8_t buf[4];
        EXPECT_EQ(-22, hal_brx_sfp_eeprom_get(h, "swp1", nullptr, buf));
        EXPECT_EQ(-22, hal_brx_sfp_eeprom_get(h, "swp1", request, nullptr));

        // Fourteen paged instances report more than the page byte reaches:
        // reads stop where the last page ends.
        load(0, eeprom(2432, {{0, 0x18}}));
        std::string sfptab;
        for (int i = 0; i < 14; ++i)
            sfptab += "swp1            qsfpdd   sdk          1\n";
        file("/var/lib/velorin/sfptab", sfptab);
        ASSERT_EQ(1, hal_brx_sfptab_read(h));
        ASSERT_EQ(14u * 2432, info_of(h, "swp1").length);
        image got;
        kq_sim_calls_clear();
        EXPECT_EQ(0, read_eeprom(h, "swp1", 32892, 4, got));
        EXPECT_EQ((std::vector<chunk>{{0x50, 255, 252, 4}}), mcia_chunks());
        EXPECT_EQ(-6, read_eeprom(h, "swp1", 32893, 4, got));
        EXPECT_EQ(-6, read_eeprom(h, "swp1", 32896, 1, got));
    });
}

// Firmware busy: three 1 ms waits per chunk, then the read fails; a module
// that answers with no data hands over zeroes.
TEST_F(Sfp, BusyFirmwareAndEmptyAnswers)
{
    isolated([&] {
        load(0, qsfp28());
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        kestd_clock_set_manual(1000000);
        image got;

        ASSERT_EQ(0, kq_sim_module_fw_busy_set(kDev, 0, 0, 3));
        kq_sim_calls_clear();
        EXPECT_EQ(-6, read_eeprom(h, "swp1", 0, 4, got));
        const auto accesses = testsupport::calls_of("kqd_access_reg_mcia");
        ASSERT_EQ(3u, accesses.size());
        for (const kq_sim_call_t &c : accesses)
            EXPECT_EQ(KQD_STATUS_FW_BUSY, c.status);
        EXPECT_EQ(1003000u, kestd_now_us());
        EXPECT_TRUE(logged("ERR module 0 offset 0 len 4 error: FW BUSY"));

        ASSERT_EQ(0, kq_sim_module_fw_busy_set(kDev, 0, 0, 2));
        EXPECT_EQ(0, read_eeprom(h, "swp1", 0, 4, got));
        const image module = qsfp28();
        EXPECT_EQ(image(module.begin(), module.begin() + 4), got);
        EXPECT_EQ(1005000u, kestd_now_us());

        // Another driver failure: no retry, no wait.
        ASSERT_EQ(0, kq_sim_fault_set("kqd_access_reg_mcia", KQD_STATUS_TIMEOUT, KQ_SIM_FAULT_ONCE, 0));
        kq_sim_calls_clear();
        EXPECT_EQ(-6, read_eeprom(h, "swp1", 0, 4, got));
        EXPECT_EQ(1u, testsupport::calls_of("kqd_access_reg_mcia").size());
        EXPECT_EQ(1005000u, kestd_now_us());

        ASSERT_EQ(0, kq_sim_module_mcia_status_set(kDev, 0, 0, 9));
        EXPECT_EQ(0, read_eeprom(h, "swp1", 100, 60, got));
        EXPECT_EQ(image(60, 0), got);
    });
}

// Unplug and plug: presence follows the events; a plug into an empty cage
// fails and leaves the module absent.
TEST_F(Sfp, PresenceFollowsPlugEvents)
{
    isolated([&] {
        load(0, qsfp28());
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        hal_brx_port_info_entry *p = port(h, "swp1");
        ASSERT_NE(nullptr, hal_brx_sfptab_entry_find(h, p));

        // The link settings query (slot 28) carries the present module's
        // transceiver byte.
        uint32_t hal_port = 0;
        hal_brx_port2hal(p, &hal_port);
        hal_brx_sfptab_entry_find(h, p)->transceiver = 7;
        hal_link_settings settings{};
        hal_brx::backend_slot<slot::port_settings_get>(h)(h, hal_port, &settings);
        EXPECT_EQ(7, settings.transceiver);

        hal_brx_sfptab_entry_unset(h, p);
        EXPECT_EQ(nullptr, hal_brx_sfptab_entry_find(h, p));
        EXPECT_EQ(-6, info_of(h, "swp1").rc);
        hal_brx::backend_slot<slot::port_settings_get>(h)(h, hal_port, &settings);
        EXPECT_EQ(0, settings.transceiver);

        EXPECT_EQ(1, hal_brx_sfptab_entry_set(h, p));
        EXPECT_NE(nullptr, hal_brx_sfptab_entry_find(h, p));
        EXPECT_EQ(0, info_of(h, "swp1").rc);

        ASSERT_EQ(0, kq_sim_module_eeprom_remove(kDev, 0, 0));
        EXPECT_EQ(0, hal_brx_sfptab_entry_set(h, p));
        EXPECT_EQ(nullptr, hal_brx_sfptab_entry_find(h, p));
        EXPECT_EQ(-6, info_of(h, "swp1").rc);

        // A port the table does not cover (non-zero mode) is left alone.
        p->mode = 1;
        load(0, qsfp28());
        EXPECT_EQ(1, hal_brx_sfptab_entry_set(h, p));
        EXPECT_EQ(nullptr, hal_brx_sfptab_entry_find(h, p));
        p->mode = 0;
        EXPECT_EQ(nullptr, hal_brx_sfptab_entry_find(h, p));
    });
}

// The sfptab read: consecutive lines of one interface are its instances,
// commented and short lines are skipped, an unknown name fails the read.
TEST_F(Sfp, SfptabLinesMakeInstances)
{
    isolated([&] {
        load(0, qsfp28());
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        file("/var/lib/velorin/sfptab", "# sfptab file auto created by kestd now\n"
                                        "swp1            qsfp28   sdk          1\n"
                                        "swp1            qsfp28   sdk          1\n"
                                        "swp9            qsfp28   sdk\n"
                                        "#swp9           qsfp28   sdk          9\n"
                                        "swp9            qsfp28   #sdk         9\n"
                                        "swp2            qsfp28   sdk          5\n");
        kestd_log_clear();
        ASSERT_EQ(1, hal_brx_sfptab_read(h));
        EXPECT_FALSE(testsupport::logged_containing("not supported"));
        hal_brx_port_info_entry *p = port(h, "swp1");
        EXPECT_EQ(1, p->sfp_instance);
        hal_brx_sfptab_entry *e = hal_brx_sfptab_entry_find(h, p);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(1u, e->instance);
        EXPECT_EQ(0, e->more);
        ASSERT_NE(nullptr, e->next);
        EXPECT_EQ(0u, e->next->instance);
        EXPECT_EQ(1, e->next->more);
        const module_info info = info_of(h, "swp1");
        EXPECT_EQ(0, info.rc);
        EXPECT_EQ(1280u, info.length);
        EXPECT_EQ(2u, info.instances);

        file("/var/lib/velorin/sfptab", "swp2            qsfp28   sdk          5\n"
                                        "swp9            qsfp28   sdk          9\n");
        EXPECT_EQ(0, hal_brx_sfptab_read(h));
        EXPECT_TRUE(logged("ERR swp9 addrtype sdk addr 9 not supported"));

        // Without the file (a port did not come into service) the table
        // keeps what it has; a directory in its place fails the read.
        std::remove(full("/var/lib/velorin/sfptab").c_str());
        EXPECT_EQ(1, hal_brx_sfptab_read(h));
        EXPECT_TRUE(logged("ERR unable to open /var/lib/velorin/sfptab (2): No such file or directory"));
        EXPECT_EQ(0, info_of(h, "swp1").rc);
        ASSERT_TRUE(std::filesystem::create_directory(full("/var/lib/velorin/sfptab")));
        EXPECT_EQ(0, hal_brx_sfptab_read(h));
    });
}

// The subports of one module chain: a plug on the last re-identifies all
// four.  Deleting one unlinks it, so the next plug walks only live entries.
TEST_F(Sfp, SubportsChainAndDeletionUnlinks)
{
    isolated([&] {
        load(kSplitModule, qsfp28());
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        const char *names[] = {"swp5s0", "swp5s1", "swp5s2", "swp5s3"};
        hal_brx_sfptab_entry *entries[4] = {};
        for (int i = 0; i < 4; ++i) {
            entries[i] = entry(h, names[i]);
            ASSERT_NE(nullptr, entries[i]) << names[i];
            EXPECT_EQ(0u, entries[i]->instance);
            EXPECT_EQ(kSplitModule, entries[i]->module);
            EXPECT_EQ(i ? entries[i - 1] : nullptr, entries[i]->next) << names[i];
        }

        kq_sim_calls_clear();
        EXPECT_EQ(1, hal_brx_sfptab_entry_set(h, port(h, "swp5s3")));
        EXPECT_EQ(4u, testsupport::calls_of("kqd_access_reg_mcia").size());

        hal_brx_sfptab_entry_delete(h, port(h, "swp5s2"));
        EXPECT_EQ(nullptr, entry(h, "swp5s2"));
        EXPECT_EQ(entries[1], entries[3]->next);
        kq_sim_calls_clear();
        EXPECT_EQ(1, hal_brx_sfptab_entry_set(h, port(h, "swp5s3")));
        EXPECT_EQ(3u, testsupport::calls_of("kqd_access_reg_mcia").size());

        // A failed identification on the way clears that entry's bit and stops.
        ASSERT_EQ(0, kq_sim_module_eeprom_remove(kDev, 0, kSplitModule));
        EXPECT_EQ(0, hal_brx_sfptab_entry_set(h, port(h, "swp5s3")));
        EXPECT_EQ(nullptr, entry(h, "swp5s3"));
    });
}

// De-initialisation deletes the entries of the ports the daemon releases.
TEST_F(Sfp, DeinitDeletesReleasedPorts)
{
    isolated([&] {
        load(0, qsfp28());
        load(1, qsfp28());
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        uint32_t hal_port = 0;
        hal_brx_port2hal(port(h, "swp1"), &hal_port);
        kestd_port_state_set(hal_port, HAL_PORT_STATE_RELEASING);
        EXPECT_EQ(1, hal_brx_sfp_backend_deinit(h));
        EXPECT_EQ(-6, info_of(h, "swp1").rc);
        EXPECT_EQ(0, info_of(h, "swp2").rc);
    });
}

// A port record that goes takes its own entries with it, and only those:
// the other ports' modules are still known.
TEST_F(Sfp, AForgottenRecordTakesOnlyItsOwnEntries)
{
    isolated([&] {
        load(0, qsfp28());
        load(1, qsfp28());
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        ASSERT_NE(nullptr, entry(h, "swp1"));
        ASSERT_NE(nullptr, entry(h, "swp2"));
        const hal_brx_sfp_mod_present_bmp *present = hal_brx_sfp_mod_present_bmp_get(h, 0);
        ASSERT_NE(nullptr, present);
        ASSERT_EQ(3, present->bits[0] & 3) << "modules 0 and 1 present";
        hal_brx_sfptab_forget(h, port(h, "swp1"));
        EXPECT_EQ(nullptr, entry(h, "swp1"));
        EXPECT_EQ(2, present->bits[0] & 3) << "module 0 no longer counted present";
        EXPECT_NE(nullptr, entry(h, "swp2"));
        EXPECT_EQ(0, info_of(h, "swp2").rc);
    });
}

// The bitmaps are per device: a unit past the devices is a broken invariant.
TEST_F(Sfp, UnitPastTheDevicesAborts)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        EXPECT_NE(nullptr, hal_brx_sfp_mod_present_bmp_get(h, 0));
        EXPECT_DEATH(
            {
                kestd_log_set_stream(stderr);
                hal_brx_sfp_mod_present_bmp_get(h, 1);
            },
            "unit < sfp_engine->mdata.num_devices");
    });
}

// Without the module record nothing is found and a plug reports it.
TEST_F(Sfp, WithoutTheModule)
{
    modules({{"PTP", HAL_BRX_MODULE_PTP, nullptr, hal_brx_ptp_platform_module_ops_set}});
    hal_brx_port_info_entry p{};
    std::strcpy(p.linux_intf, "swp1");
    EXPECT_EQ(0, hal_brx_sfptab_entry_set(backend(), &p));
    EXPECT_TRUE(logged("ERR sfp engine not found"));
    EXPECT_EQ(nullptr, hal_brx_sfptab_entry_find(backend(), &p));
    EXPECT_EQ(-6, info_of(backend(), "swp1").rc);
    image got;
    EXPECT_EQ(-6, read_eeprom(backend(), "swp1", 0, 4, got));
}

// The stand-in daemon's bring-up reads the table it wrote, and its sample
// scenario shows the transceivers it plugged into the first four cages
// through the daemon's query, the fifth cage empty.
TEST(SfpDaemon, KestdSimReadsSfptab)
{
    if (testsupport::kestd_sim_path().empty())
        GTEST_SKIP() << "kestd-sim is not built in this tree";
    const testsupport::sim_run r = testsupport::run_kestd_sim({"--board", "corvane2", "--log", "info"});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("reading sfptab: /var/lib/velorin/sfptab")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("transceivers (slot 30):\n"
                                            "  swp1     module type 4, EEPROM 640 bytes\n"
                                            "  swp2     module type 4, EEPROM 640 bytes\n"
                                            "  swp3     module type 4, EEPROM 640 bytes\n"
                                            "  swp4     module type 4, EEPROM 640 bytes\n"
                                            "  swp5     no module\n"))
        << r.out;
}

} // namespace
