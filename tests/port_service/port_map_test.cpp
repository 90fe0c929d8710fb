// Ports into and out of service over a four-port corvane2 board: the flow
// map's SDK sequence, registration of the ports that came through, the
// first-pass port set-up, warm starts, failures, and the unmap.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <hash_table.h>
#include <kestd_env.h>
#include <kestd_test.h>
#include <kq_api_port.h>
#include <kq_api_port_feature.h>
#include <kq_api_port_settings.h>
#include <kq_sim.h>
#include <rtnl_kq_netdev.h>

#include "backend/brx/core/hal_brx_backend_slots_backend.h"
#include "backend/brx/port/hal_brx_backend_slots_port.h"
#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/port/hal_brx_device_port_map.h"
#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_life.h"
#include "backend/brx/port/hal_brx_port_speed.h"
#include "backend/brx/port/hal_brx_port_storm.h"
#include "backend/brx/port/hal_brx_port_int.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/l2/hal_brx_port_security.h"
#include "backend/brx/port/hal_brx_sfp.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace {

using testsupport::call_args_of;
using testsupport::call_names;
using testsupport::calls;
using testsupport::isolated;
using testsupport::logged;

constexpr uint32_t kMapPorts = 4;
// The four front-panel ports: the first lane of each 4-lane module.
constexpr uint32_t kMapFront[kMapPorts] = {0, 4, 8, 12};

// The calls of a port's way into and out of service, one word each (the
// two speed forms as one).
std::vector<std::string> service_calls(size_t from = 0)
{
    static const std::vector<std::pair<std::string, std::string>> words = {
        {"kq_api_port_mapping_set", "map"},          {"kq_api_port_swid_bind_set", "bind"},
        {"kq_api_port_mode_set", "mode"},            {"kq_api_port_init_set", "init"},
        {"kq_api_port_deinit_set", "deinit"},        {"kq_api_rstp_port_state_set", "rstp"},
        {"kq_api_port_state_set", "state"},          {"kq_api_port_phys_loopback_set", "loopback"},
        {"kq_api_port_rate_set", "speed"},           {"kq_api_port_speed_admin_set", "speed"},
        {"kq_api_port_global_fc_enable_set", "fc"},  {"kq_api_port_counter_clear_set", "clear"},
        {"kqd_dpt_set_access_control", "access"},
    };
    std::vector<std::string> out;
    for (const kq_sim_call_t &c : calls(from)) {
        for (const auto &[name, word] : words) {
            if (name == c.func) {
                std::string w = word;
                if (word == "access" || word == "state")
                    w += testsupport::call_arg(c, word == "access" ? "access" : "state").value_or("?");
                if (word == "bind")
                    w += testsupport::call_arg(c, "swid").value_or("?");
                out.push_back(w);
            }
        }
    }
    return out;
}

std::vector<std::string> repeat(std::vector<std::string> unit, unsigned n)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < n; ++i)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

int lids_count()
{
    return lids_ht ? hash_table_count(lids_ht) : -1;
}

size_t mapped_notes()
{
    size_t n = 0;
    for (size_t i = 0; i < kestd_port_note_count(); ++i) {
        kestd_port_note note{};
        if (kestd_port_note_get(i, &note) == 0 && note.mapped)
            ++n;
    }
    return n;
}

class PortMap : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        four_ports();
        // the kernel's links as the host would have them
        kq_netdev_recorder_start();
    }

    void TearDown() override
    {
        kq_netdev_recorder_stop();
        kq_netdev_recorder_clear();
        sim_switch::TearDown();
    }

    // The ports the daemon is taking back.
    static void release_all() { set_all(HAL_PORT_STATE_RELEASING); }
    static void set_all(int state)
    {
        for (uint32_t p : kMapFront)
            kestd_port_state_set(p, state);
    }
};

// Pass 1 of a cold start: lane mappings of all four ports first, then each
// port bound and initialised, then each port's known state, then one clear
// of all counters; every port registered and reported mapped.
TEST_F(PortMap, ColdBringUpPutsEveryPortInService)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up(0);
        ASSERT_NE(nullptr, h);
        const std::vector<std::string> seq = service_calls();
        const auto first_bind = std::find(seq.begin(), seq.end(), "bind0");
        ASSERT_NE(seq.end(), first_bind);
        const std::vector<std::string> tail(first_bind - kMapPorts, seq.end());
        EXPECT_EQ(cat({repeat({"map"}, kMapPorts), repeat({"bind0", "init"}, kMapPorts),
                       repeat({"rstp", "state2", "loopback", "speed", "fc"}, kMapPorts), {"clear"}}),
                  tail);
        EXPECT_EQ(std::vector<std::string>{"lid=0x0 all=1 group=63"}, call_args_of("kq_api_port_counter_clear_set"));
        EXPECT_EQ(static_cast<int>(kMapPorts), lids_count());
        EXPECT_EQ(kMapPorts, mapped_notes());
        EXPECT_TRUE(exists("/var/lib/velorin/sfptab"));
        for (uint32_t p : kMapFront) {
            EXPECT_EQ(1, hal_port_mapped(p)) << p;
            hal_brx_port_info_entry *port = hal_brx_port_get(h, p);
            ASSERT_NE(nullptr, port);
            uint8_t initialised = 0, swid = 255;
            EXPECT_EQ(0, kq_api_port_init_get(brx_handle, port->lid, &initialised));
            EXPECT_EQ(0, kq_api_port_swid_bind_get(brx_handle, port->lid, &swid));
            EXPECT_EQ(1, initialised);
            EXPECT_EQ(0, swid);
            EXPECT_EQ(port, hal_brx_port_get_by_linux_intf(h, port->linux_intf));
        }
    });
}

// The flow map counts every allocated port of both loops, across calls: the
// health checker hears of the 10th and the 20th.
TEST_F(PortMap, HealthCheckerHearsOfEveryTenthPort)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up(0);
        ASSERT_NE(nullptr, h);
        hal_brx_device *dev = hal_brx_repr_device_get(h);
        const size_t before = kestd_health_update_count();  // 8 ports handled so far
        set_all(HAL_PORT_STATE_ALLOC);
        hal_brx_device_port_flow_map(dev);  // 9..16
        EXPECT_EQ(before + 1, kestd_health_update_count());
        EXPECT_EQ(50, kestd_health_update_arg(kestd_health_update_count() - 1));
        hal_brx_device_port_flow_map(dev);  // 17..24
        EXPECT_EQ(before + 2, kestd_health_update_count());
    });
}

// A warm start keeps the SDK's mappings and bindings: no mapping or binding,
// each port initialised inside the driver's access bracket; its set-up skips
// spanning tree, administrative state and loopback but writes speed and flow
// control.  Ports met again under their own lid and names are present, not
// conflicts.
TEST_F(PortMap, WarmStartInitialisesInsideTheAccessBracket)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up(0);
        ASSERT_NE(nullptr, h);
        set_all(HAL_PORT_STATE_ALLOC);
        issu_start = 1;
        kq_sim_calls_clear();
        kestd_log_clear();
        EXPECT_EQ(1, hal_brx_devices_port_map(h));
        EXPECT_EQ(repeat({"access1", "init", "access2"}, kMapPorts), service_calls());
        EXPECT_EQ(static_cast<int>(kMapPorts), lids_count());
        EXPECT_FALSE(testsupport::logged_containing("Conflict detected"));

        kq_sim_calls_clear();
        EXPECT_EQ(1, hal_brx_port_backend_init(h, 1));
        EXPECT_EQ(cat({repeat({"speed", "fc"}, kMapPorts), {"clear"}}), service_calls());
        issu_start = 0;
    });
}

// Swid 254 puts a port in stacking mode, 253 and 255 leave it unbound; all
// are still initialised.
TEST_F(PortMap, PartitionDecidesBinding)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up(0);
        ASSERT_NE(nullptr, h);
        hal_brx_device *dev = hal_brx_repr_device_get(h);
        const uint8_t swids[kMapPorts] = {254, 253, 255, 0};
        for (uint32_t i = 0; i < kMapPorts; ++i)
            dev->ports[kMapFront[i]].swid = swids[i];
        set_all(HAL_PORT_STATE_ALLOC);
        kq_sim_calls_clear();
        hal_brx_device_port_flow_map(dev);
        EXPECT_EQ(cat({repeat({"map"}, kMapPorts), {"mode", "init", "init", "init", "bind0", "init"}}), service_calls());
        uint32_t mode = 0;
        EXPECT_EQ(0, kq_api_port_mode_get(brx_handle, dev->ports[kMapFront[0]].lid, &mode));
        EXPECT_EQ(1u, mode);
    });
}

// A port whose initialisation failed stays out of service alone: the ports
// after it still come up, it is neither reported mapped nor registered, and
// bring-up answers the failure.
TEST_F(PortMap, FailedInitLeavesThatPortOutAndIsReported)
{
    isolated([&] {
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_init_set", KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_NTH, 3));
        testsupport::enumeration e = testsupport::enumerate();
        std::free(e.ports);
        ASSERT_EQ(1, e.found);
        hal_brx_backend *h = e.handle;
        EXPECT_EQ(0, hal_brx_backend_init(h, 0));
        EXPECT_TRUE(logged("ERR Device Port map failed"));
        hal_brx_device *dev = hal_brx_repr_device_get(h);
        char line[128];
        std::snprintf(line, sizeof line, "ERR port_init dev %d port lid 0x%x failed: %s", dev->dev_id,
                      dev->ports[kMapFront[2]].lid, kq_status_str(KQ_STATUS_PARAM_ERROR));
        EXPECT_TRUE(logged(line)) << line;
        EXPECT_EQ(1, hal_port_mapped(kMapFront[0]));
        EXPECT_EQ(1, hal_port_mapped(kMapFront[1]));
        EXPECT_EQ(0, hal_port_mapped(kMapFront[2]));
        EXPECT_EQ(1, hal_port_mapped(kMapFront[3]));
        EXPECT_EQ(3u, mapped_notes());
        EXPECT_EQ(3, lids_count());
        EXPECT_EQ(nullptr, hal_brx_port_get(h, kMapFront[2]));
        // What the map did to the refused port is taken back: no unmap will
        // ever reach it.
        const uint32_t lid = dev->ports[kMapFront[2]].lid;
        uint8_t swid = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_swid_bind_get(brx_handle, lid, &swid));
        EXPECT_EQ(KQ_SWID_ID_DONTCARE, swid);
        kq_port_mapping_t m{};
        const kq_status_t st = kq_api_port_mapping_get(brx_handle, &lid, &m, 1);
        EXPECT_TRUE(st != KQ_STATUS_SUCCESS || m.mapping_mode == 0);
        // The ports that came up have their transceivers known: sfptab lists
        // them, and only them (the SFP module refuses a row naming a port
        // that is not registered).
        const std::string sfptab = read("/var/lib/velorin/sfptab");
        for (uint32_t i = 0; i < kMapPorts; ++i) {
            const std::string row = "swp" + std::to_string(i + 1) + " ";
            EXPECT_EQ(i != 2, sfptab.find("\n" + row) != std::string::npos) << row << "in\n" << sfptab;
        }
    });
}

// A port refused before its initialisation stays out alone too, each with
// its line: the other ports the daemon is allocating again come up, and the
// map answers the refusal.
TEST_F(PortMap, FailedMappingOrBindingLeavesThatPortOut)
{
    struct row {
        const char *call;
        const char *line;  // start of the error line
    } const rows[] = {
        {"kq_api_port_mapping_set", "ERR Failed to set port 0x10005 swp2 mapping: "},
        {"kq_api_port_swid_bind_set", "ERR binding dev 1 port lid 0x10005 to swid 0 failed: "},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.call);
        isolated([&] {
            hal_brx_backend *h = testsupport::bring_up(0);
            ASSERT_NE(nullptr, h);
            set_all(HAL_PORT_STATE_ALLOC);
            const size_t before = mapped_notes();
            ASSERT_EQ(0, kq_sim_fault_set(r.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
            EXPECT_EQ(0, hal_brx_devices_port_map(h));
            EXPECT_TRUE(testsupport::logged_containing(r.line)) << r.line;
            EXPECT_EQ(kMapPorts - 1, mapped_notes() - before);
            EXPECT_EQ(static_cast<int>(kMapPorts), lids_count());
            // the refused port was never bound by this map: what the first
            // map bound it to stays
            uint8_t swid = KQ_SWID_ID_DONTCARE;
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_swid_bind_get(brx_handle, 0x10005, &swid));
            EXPECT_EQ(0, swid);
        });
    }
}

// Another record under a port's kernel name is a conflict: status 22 names
// the table; the port's own record under its own names is not.
TEST_F(PortMap, NameTableConflict)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up(0);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(1, hal_brx_port_backend_init(h, 0)) << "a port's own names count as present";

        hal_brx_port_info_entry *port = hal_brx_port_get(h, 0);
        hal_brx_port_module_data *data = hal_brx_port_module_data_get(h);
        static hal_brx_port_info_entry other{};
        const size_t len = strnlen(port->linux_intf, HAL_BRX_PORT_NAME_LEN);
        ASSERT_TRUE(hash_table_delete(data->linux_intf_ht, port->linux_intf, len, nullptr));
        ASSERT_TRUE(hash_table_add(data->linux_intf_ht, port->linux_intf, len, &other));
        kestd_log_clear();
        EXPECT_EQ(0, hal_brx_port_backend_init(h, 0));
        char line[160];
        std::snprintf(line, sizeof line, "ERR Port - %s, linux_intf set failed on port 0x%0x swid %u: %s",
                      port->linux_intf, port->lid, port->swid, kq_status_str(KQ_STATUS_ENTRY_ALREADY_EXISTS));
        EXPECT_TRUE(logged(line)) << line;
        hash_table_delete(data->linux_intf_ht, port->linux_intf, len, nullptr);
    });
}

// Slot 2: all downs, all de-inits, all unbinds, then all unmaps (no settle
// delay on a fixed-port system); records reset with their lids kept; the
// same lids come back when the ports are mapped again.
TEST_F(PortMap, UnmapReversesTheMap)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up(0);
        ASSERT_NE(nullptr, h);
        hal_brx_device *dev = hal_brx_repr_device_get(h);
        std::vector<uint32_t> lids;
        for (uint32_t p : kMapFront)
            lids.push_back(dev->ports[p].lid);

        // a re-initialisation with the ports still in service
        EXPECT_EQ(1, hal_brx::backend_slot<slot::backend_reinit>(h)(h));

        release_all();
        kestd_clock_set_manual(1000000);
        kq_sim_calls_clear();
        ASSERT_EQ(1, hal_brx::backend_slot<slot::backend_deinit>(h)(h));
        EXPECT_EQ(1000000u, kestd_now_us()) << "no settle delay for slot 0";
        kestd_clock_set_real();
        // The removal of each port's interface record takes its routed vport
        // down (its VLAN membership, then the vport itself) before the ports.
        EXPECT_EQ(cat({repeat({"state2"}, 2 * kMapPorts), repeat({"state2"}, kMapPorts), repeat({"deinit"}, kMapPorts),
                       repeat({"bind255"}, kMapPorts), repeat({"map"}, kMapPorts)}),
                  service_calls());
        EXPECT_EQ(0, lids_count());
        for (uint32_t i = 0; i < kMapPorts; ++i) {
            const uint32_t p = kMapFront[i];
            EXPECT_EQ(0, hal_port_mapped(p));
            EXPECT_EQ(lids[i], dev->ports[p].lid);
            EXPECT_EQ(0, dev->ports[p].width);
            EXPECT_EQ(-1, dev->ports[p].bond_id);
            kq_port_mapping_t m{};
            EXPECT_EQ(0, kq_api_port_mapping_get(brx_handle, &lids[i], &m, 1));
            EXPECT_EQ(0u, m.mapping_mode);
        }

        // the configuration re-read and a re-initialisation map them again
        ASSERT_EQ(1, hal_brx::backend_slot<slot::portconfig>(h)(h));
        ASSERT_EQ(1, hal_brx::backend_slot<slot::backend_reinit>(h)(h));
        for (uint32_t i = 0; i < kMapPorts; ++i) {
            EXPECT_EQ(1, hal_port_mapped(kMapFront[i])) << i;
            EXPECT_EQ(lids[i], dev->ports[kMapFront[i]].lid);
        }
        EXPECT_EQ(static_cast<int>(kMapPorts), lids_count());
    });
}

// A line card's port waits five seconds once per device before unmapping.
TEST_F(PortMap, SettleDelayForLineCards)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up(0);
        ASSERT_NE(nullptr, h);
        hal_brx_device *dev = hal_brx_repr_device_get(h);
        release_all();
        // "sw2p1": a port of the line card in slot 2
        for (uint32_t i = 0; i < num_porttab; ++i)
            if (std::string(porttab[i].sdk_intf) == dev->ports[0].sdk_intf)
                std::snprintf(porttab[i].linux_intf, sizeof porttab[i].linux_intf, "sw2p1");
        kestd_clock_set_manual(0);
        hal_brx_platform_config *cfg = hal_brx_platform_config_get(h);
        hal_brx_device_port_flow_unmap(dev, &cfg->device_cfg[0]);
        EXPECT_EQ(5000000u, kestd_now_us());
        kestd_clock_set_real();
    });
}

// A failed unbind stops the device's unmap and asks for one debug
// collection a day.
TEST_F(PortMap, FailedUnbindCollectsOncePerDay)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up(0);
        ASSERT_NE(nullptr, h);
        hal_brx_device *dev = hal_brx_repr_device_get(h);
        hal_brx_platform_config *cfg = hal_brx_platform_config_get(h);
        release_all();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_swid_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
        const size_t captures = kestd_debug_capture_count();
        for (int round = 0; round < 2; ++round) {
            kq_sim_calls_clear();
            hal_brx_device_port_flow_unmap(dev, &cfg->device_cfg[0]);
            EXPECT_TRUE(call_args_of("kq_api_port_mapping_set").empty());
        }
        kq_sim_fault_clear("kq_api_port_swid_bind_set");
        ASSERT_EQ(captures + 1, kestd_debug_capture_count());
        EXPECT_NE(std::string::npos,
                  std::string(kestd_debug_capture_path(captures)).find("port_unbind"));
        EXPECT_TRUE(testsupport::logged_containing("ERR unbinding dev 1 port lid 0x"));
    });
}

}  // namespace

namespace {

// A refused step stops the device's unmap: a port whose own unmap did not
// complete is still in the SDK, so it stays registered (port engine, lid
// table, module table) and still releasing, and the unmap answers 0; the
// ports that did complete are gone.
TEST_F(PortMap, RefusedUnmapStepKeepsTheUnfinishedPortsRegistered)
{
    struct row {
        const char *call;  // refused on its second call (the second port), or none
        const char *line;  // start of the error line
        uint32_t out;      // ports whose unmap completed
    } const rows[] = {
        {nullptr, nullptr, kMapPorts},
        {"kq_api_port_state_set", "ERR port_deinit dev 1 port lid 0x10005 failed: ", 0},
        {"kq_api_port_deinit_set", "ERR port_deinit dev 1 port lid 0x10005 failed: ", 0},
        {"kq_api_port_swid_bind_set", "ERR unbinding dev 1 port lid 0x10005 to swid 0 failed: ", 0},
        {"kq_api_port_mapping_set", "ERR Failed to set port 0x10005 mapping: ", 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.call ? r.call : "none");
        isolated([&] {
            hal_brx_backend *h = testsupport::bring_up(0);
            ASSERT_NE(nullptr, h);
            hal_brx_device *dev = hal_brx_repr_device_get(h);
            const int modules = hash_table_count(dev->module_ht);
            release_all();
            if (r.call) {
                ASSERT_EQ(0, kq_sim_fault_set(r.call, KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_NTH, 2));
            }
            EXPECT_EQ(r.call ? 0 : 1, hal_brx_devices_port_unmap(h));
            if (r.line) {
                EXPECT_TRUE(testsupport::logged_containing(r.line)) << r.line;
            }
            EXPECT_EQ(static_cast<int>(kMapPorts - r.out), lids_count());
            EXPECT_EQ(modules - static_cast<int>(r.out), hash_table_count(dev->module_ht));
            for (uint32_t i = 0; i < kMapPorts; ++i) {
                const uint32_t p = kMapFront[i];
                const bool out = i < r.out;
                EXPECT_EQ(out, hal_brx_port_get(h, p) == nullptr) << p;
                EXPECT_EQ(out ? 0 : 1, hal_port_releasing(p)) << p;
            }
            EXPECT_FALSE(testsupport::logged_containing("ERR failed to delete lid"));
        });
    }
}

// A port whose chip answers an extended speed bitmap without a rate gets
// no speed on any road that programs one (never the legacy 50G its bit 31
// would read as): an error line names the port, and bring-up and re-map go
// on.
TEST_F(PortMap, ExtendedBitmapWithoutRateIsProgrammedOnNoRoad)
{
    // the chip's extended capability: bit 2 only, which maps to no rate
    board_text("board t\nchip corvane2\ndevice 1 modules 32 lanes 4 speeds 0x4\n");
    isolated([&] {
        hal_brx_backend *h = nullptr;
        struct road {
            const char *name;
            std::function<bool()> run;
            size_t errors;  // one per port the road programs
        } const roads[] = {
            {"bring-up", [&] { return (h = testsupport::bring_up(0)) != nullptr; }, kMapPorts},
            {"re-map",
             [&] {
                 release_all();
                 return hal_brx::backend_slot<slot::backend_deinit>(h)(h) == 1 &&
                        hal_brx::backend_slot<slot::portconfig>(h)(h) == 1 &&
                        hal_brx::backend_slot<slot::backend_reinit>(h)(h) == 1;
             },
             kMapPorts},
            {"speed change",
             [&] {
                 hal_brx_device *dev = hal_brx_repr_device_get(h);
                 return hal_brx_port_speed_change(dev, hal_brx_port_get(h, kMapFront[0])) == 0;
             },
             1},
        };
        for (const road &r : roads) {
            SCOPED_TRACE(r.name);
            kq_sim_calls_clear();
            kestd_log_clear();
            ASSERT_TRUE(r.run());
            EXPECT_TRUE(call_args_of("kq_api_port_speed_admin_set").empty());
            EXPECT_TRUE(call_args_of("kq_api_port_rate_set").empty());
            EXPECT_TRUE(logged("ERR Port - swp1, no speed to program on port 0x10001 from speed bitmap 0x80000004"));
            EXPECT_EQ(r.errors, testsupport::log_count(", no speed to program on port 0x"));
        }
    });
}

// The first mapped front-panel port's key, with a broadcast storm control of
// 1000 packets a second programmed on it; its logical id.
uint32_t storm_controlled_port(hal_brx_backend *h, hal_if_key &key)
{
    key = hal_if_key{};
    key.type = HAL_IF_TYPE_PORT;
    key.id = kMapFront[0];
    EXPECT_EQ(1, hal_brx_port_storm_ctrl_set(h, &key, PORT_STORM_CTRL_TYPE_BC, 1000, 0));
    return hal_brx_port_get(h, key.id)->lid;
}

// Storm control across an unmap and a new map: the port's policers go when
// it is released (and the chip's port de-initialisation takes any the
// removal left), so the fresh record and the chip agree: a new rate is
// created, a rate of 0 finds nothing to remove.
TEST_F(PortMap, StormControlIsForgottenByRecordAndChipAlike)
{
    struct row {
        bool removal_refused;
        uint32_t pps;  // set after the new map
    } const rows[] = {{false, 2000}, {false, 0}, {true, 2000}, {true, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.removal_refused) + " " + std::to_string(r.pps));
        isolated([&] {
            hal_brx_backend *h = testsupport::bring_up(1);
            ASSERT_NE(nullptr, h);
            hal_if_key key;
            const uint32_t lid = storm_controlled_port(h, key);
            ASSERT_FALSE(HasFailure());
            if (r.removal_refused) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_storm_control_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            }
            release_all();
            ASSERT_EQ(1, hal_brx::backend_slot<slot::backend_deinit>(h)(h));
            EXPECT_EQ(r.removal_refused, testsupport::logged_containing("ERR failed to delete storm control for port"));
            kq_port_storm_control_params_t params{};
            EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_port_storm_control_get(brx_handle, lid, 0, &params));
            ASSERT_EQ(1, hal_brx::backend_slot<slot::portconfig>(h)(h));
            ASSERT_EQ(1, hal_brx::backend_slot<slot::backend_reinit>(h)(h));

            kestd_log_clear();
            EXPECT_EQ(1, hal_brx_port_storm_ctrl_set(h, &key, PORT_STORM_CTRL_TYPE_BC, r.pps, 0));
            const kq_status_t st = kq_api_port_storm_control_get(brx_handle, lid, 0, &params);
            if (r.pps) {
                ASSERT_EQ(KQ_STATUS_SUCCESS, st);
                EXPECT_EQ(r.pps, params.policer_params.cir);
            } else {
                EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, st);
            }
            uint32_t pps = 1;
            hal_brx_port_storm_ctrl_get(h, &key, PORT_STORM_CTRL_TYPE_BC, &pps);
            EXPECT_EQ(r.pps, pps);
            EXPECT_FALSE(testsupport::logged_containing("ERR "));
        });
    }
}

// Port security across an unmap and a new map: the release switches the
// port's source-miss protection off as its interface record goes (and the
// chip's port de-initialisation drops any the switch-off left), so the fresh
// record, which starts with port security off, and the chip agree: "on"
// switches the chip's protection on, "off" finds nothing to switch.
TEST_F(PortMap, PortSecurityIsForgottenByRecordAndChipAlike)
{
    struct row {
        bool switch_off_refused;
        uint32_t enabled;  // set after the new map
    } const rows[] = {{false, 1}, {false, 0}, {true, 1}, {true, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.switch_off_refused) + " " + std::to_string(r.enabled));
        isolated([&] {
            hal_brx_backend *h = testsupport::bring_up(1);
            ASSERT_NE(nullptr, h);
            hal_if_key key{};
            key.type = HAL_IF_TYPE_PORT;
            key.id = kMapFront[0];
            const uint32_t lid = hal_brx_port_get(h, key.id)->lid;
            auto protect = [&] {
                uint8_t on = 9;
                EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_fdb_src_miss_protect_get(brx_handle, lid, &on));
                return on;
            };
            hal_brx_ps_settings s{};
            s.enabled = 1;
            s.mac_limit = 4;
            s.violation_mode = HAL_BRX_PS_VIOLATION_RESTRICT;
            s.violation_timeout = 120;
            hal_brx_port_security_settings_apply(h, key.id, hal_brx_ifp_get(h, &key), "swp1", &s);
            ASSERT_EQ(1, protect());

            if (r.switch_off_refused) {
                ASSERT_EQ(0,
                          kq_sim_fault_set("kq_api_fdb_src_miss_protect_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            }
            release_all();
            kq_sim_calls_clear();
            ASSERT_EQ(1, hal_brx::backend_slot<slot::backend_deinit>(h)(h));
            kq_sim_fault_clear(nullptr);
            const auto offs = testsupport::calls_of("kq_api_fdb_src_miss_protect_set");
            ASSERT_EQ(1u, offs.size());
            EXPECT_EQ(testsupport::call_arg_num(offs[0], "lid"), lid);
            EXPECT_EQ(testsupport::call_arg_num(offs[0], "enable"), 0u);
            EXPECT_EQ(r.switch_off_refused ? KQ_STATUS_ERROR : KQ_STATUS_SUCCESS, offs[0].status);
            EXPECT_EQ(0, protect());
            ASSERT_EQ(1, hal_brx::backend_slot<slot::portconfig>(h)(h));
            ASSERT_EQ(1, hal_brx::backend_slot<slot::backend_reinit>(h)(h));
            hal_brx_if_t *ifp = hal_brx_ifp_get(h, &key);
            ASSERT_NE(nullptr, ifp);
            EXPECT_EQ(0u, ifp->ps_enabled);
            EXPECT_EQ(0, protect());

            kestd_log_clear();
            s.enabled = r.enabled;
            hal_brx_port_security_settings_apply(h, key.id, ifp, "swp1", &s);
            EXPECT_EQ(r.enabled, ifp->ps_enabled);
            EXPECT_EQ(r.enabled, protect());
            EXPECT_FALSE(testsupport::logged_containing("ERR "));
        });
    }
}

// An unmap refused after the de-initialisation leaves the port registered;
// its record then says what the chip holds, no storm control, so the same
// rate asked for again is programmed again.
TEST_F(PortMap, StormControlOfAPortLeftRegisteredMatchesTheChip)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up(1);
        ASSERT_NE(nullptr, h);
        hal_if_key key;
        const uint32_t lid = storm_controlled_port(h, key);
        ASSERT_FALSE(HasFailure());
        release_all();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_swid_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_devices_port_unmap(h));
        ASSERT_NE(nullptr, hal_brx_port_get(h, key.id));
        uint32_t pps = 1;
        hal_brx_port_storm_ctrl_get(h, &key, PORT_STORM_CTRL_TYPE_BC, &pps);
        EXPECT_EQ(0u, pps);
        kq_port_storm_control_params_t params{};
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_port_storm_control_get(brx_handle, lid, 0, &params));

        EXPECT_EQ(1, hal_brx_port_storm_ctrl_set(h, &key, PORT_STORM_CTRL_TYPE_BC, 1000, 0));
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_storm_control_get(brx_handle, lid, 0, &params));
        EXPECT_EQ(1000u, params.policer_params.cir);
    });
}

}  // namespace
