// The PORT module's second pass over a four-port corvane2 board: each port's
// default layer-2 set-up in the reserved routed-port VLAN, when the daemon
// asks for it; the port operations table and the sFlow map over the module's
// life.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <hal_if.h>
#include <hal_swp_port.h>
#include <kestd_test.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/core/hal_brx_backend_slots_backend.h"
#include "backend/brx/port/hal_brx_backend_slots_port.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_link.h"
#include "backend/brx/port/hal_brx_port_sflow.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/interface/hal_brx_vlan_util.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace {

using testsupport::call_arg;
using testsupport::calls;
using testsupport::isolated;
using testsupport::logged;
using testsupport::logged_containing;

constexpr uint32_t kPorts = 4;
constexpr uint32_t kFront[kPorts] = {0, 4, 8, 12};

class PortDefault : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        four_ports();
    }

    // The default set-up's hardware writes, one word each with the value
    // written and the lid (or partition) it went to.
    static std::vector<std::string> default_calls()
    {
        static const std::pair<const char *, const char *> words[] = {
            {"kq_api_mstp_mode_set", "mstp"},
            {"kq_api_vlan_port_ingr_filter_set", "filter"},
            {"kq_api_fdb_port_learn_mode_set", "learn"},
        };
        std::vector<std::string> out;
        for (const kq_sim_call_t &c : calls()) {
            for (const auto &[name, word] : words) {
                if (std::string(name) != c.func)
                    continue;
                const bool mstp = std::string(word) == "mstp";
                out.push_back(std::string(word) + " " + call_arg(c, mstp ? "swid" : "lid").value_or("?") + " " +
                              call_arg(c, "mode").value_or("?"));
            }
        }
        return out;
    }

    static std::string hex(uint32_t v)
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", v);
        return buf;
    }

    static hal_brx_if_t *base_ifp(hal_brx_backend *h, uint32_t hal_port)
    {
        hal_if_key key{};
        key.type = HAL_IF_TYPE_PORT;
        key.id = hal_port;
        return hal_brx_ifp_get(h, &key);
    }
};

// With the daemon's host argument each port in turn: its partition into
// MSTP mode, ingress filtering on, learning under control, and its base
// interface record in the reserved routed-port VLAN, which is allocated;
// with 0 none of it.
TEST_F(PortDefault, SecondPassPutsEveryPortInTheReservedVlan)
{
    for (int32_t host_arg : {1, 0}) {
        SCOPED_TRACE(host_arg);
        isolated([&] {
            hal_brx_backend *h = testsupport::bring_up(host_arg);
            ASSERT_NE(nullptr, h);
            std::vector<std::string> want;
            for (uint32_t p : kFront) {
                hal_brx_port_info_entry *port = hal_brx_port_get(h, p);
                ASSERT_NE(nullptr, port);
                if (host_arg)
                    want.insert(want.end(), {"mstp 0 1", "filter " + hex(port->lid) + " 1",
                                             "learn " + hex(port->lid) + " 2"});
                hal_brx_if_t *ifp = base_ifp(h, p);
                EXPECT_EQ(host_arg != 0, ifp != nullptr) << p;
                if (ifp) {
                    EXPECT_EQ(hal_brx_l3_port_reserved_vlan, ifp->l3_vlan);
                }
            }
            EXPECT_EQ(want, default_calls());
            EXPECT_EQ(host_arg != 0,
                      hal_brx_bridge_vlan_database_find(0, static_cast<uint16_t>(hal_brx_l3_port_reserved_vlan)) !=
                          nullptr);
        });
    }
}

// A refused hardware write (learning among them) fails the set-up and the
// bring-up, each with its line.
TEST_F(PortDefault, RefusedWritesStopTheSecondPass)
{
    struct row {
        const char *call;
        const char *line;
        bool up;
    } const rows[] = {
        {"kq_api_mstp_mode_set", "ERR STP mode_set failed for port 0: ", false},
        {"kq_api_vlan_port_ingr_filter_set", "ERR failed to set port 0 vlan_ingress_filter enable,  error: ", false},
        {"kq_api_fdb_port_learn_mode_set", "ERR learn mode set failed for lid ", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.call);
        isolated([&] {
            ASSERT_EQ(0, kq_sim_fault_set(r.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
            hal_brx_backend *h = testsupport::bring_up(1);
            EXPECT_EQ(r.up, h != nullptr);
            EXPECT_TRUE(logged_containing(r.line)) << r.line;
            EXPECT_EQ(!r.up, logged("ERR Port default init failed"));
        });
    }
}

// Slot 0 sent again after the chip refused one call of a port's set-up (on
// the second port, after the first was set up) puts every port in service
// and gives each its default set-up: the chip ends as after a first
// bring-up, and every port has its record under its name.
TEST_F(PortDefault, SlotZeroAgainAfterARefusedPortSetUpServesEveryPort)
{
    // What a first bring-up with the default set-up leaves: per port a
    // routed vport, RIF and RIF counter, the routed ports' bridge, and the
    // ACL start-up's objects.
    const std::pair<const char *, uint32_t> kinds[] = {
        {"vport", kPorts}, {"rif", kPorts}, {"router_counter", kPorts}, {"router_counter_binding", kPorts},
        {"bridge", 1},     {"acl", 1},      {"acl_region", 1},
    };
    for (const char *call : {"kq_api_rstp_port_state_set", "kq_api_port_phys_loopback_set", "kq_api_port_rate_set",
                             "kq_api_port_global_fc_enable_set"}) {
        SCOPED_TRACE(call);
        isolated([&] {
            testsupport::enumeration e = testsupport::enumerate();
            std::free(e.ports);
            ASSERT_EQ(1, e.found);
            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
            EXPECT_EQ(0, hal_brx_backend_init(e.handle, 1));
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(logged_containing("ERR Failed to init port backend"));
            kestd_log_clear();
            ASSERT_EQ(1, hal_brx_backend_init(e.handle, 1));
            EXPECT_FALSE(logged_containing("ERR "));
            for (uint32_t p : kFront) {
                const hal_brx_port_info_entry *port = hal_brx_port_get(e.handle, p);
                ASSERT_NE(nullptr, port) << p;
                EXPECT_EQ(port, hal_brx_port_get_by_linux_intf(e.handle, port->linux_intf)) << p;
                EXPECT_NE(nullptr, base_ifp(e.handle, p)) << p;
            }
            for (const auto &[kind, count] : kinds)
                EXPECT_EQ(count, kq_sim_object_count(kind)) << kind;
        });
    }
}

// A routed port whose default set-up the chip refused (its vport, its VLAN
// membership, its group or its router interface) has that set-up taken
// back and fails the bring-up, the other ports set up; slot 0 sent again
// gives it its vport, RIF and counter, as the others have, and the daemon's
// port records (slot 18) sent after it keep them.
TEST_F(PortDefault, ARefusedRoutedSetUpFailsTheBringUpUntilSlotZeroAgain)
{
    for (const char *call : {"kq_api_port_vport_set", "kq_api_vlan_ports_set", "kq_api_mstp_inst_set",
                             "kq_api_router_interface_set"}) {
        SCOPED_TRACE(call);
        isolated([&] {
            testsupport::enumeration e = testsupport::enumerate();
            std::free(e.ports);
            ASSERT_EQ(1, e.found);
            hal_brx_backend *h = e.handle;
            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(0, hal_brx_backend_init(h, 1));
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(logged("ERR Port default init failed"));
            EXPECT_EQ(kPorts - 1, kq_sim_object_count("rif"));
            EXPECT_EQ(kPorts - 1, kq_sim_object_count("vport")) << "the refused port's set-up is taken back";
            ASSERT_EQ(1, hal_brx_backend_init(h, 1));
            for (uint32_t p : kFront) {
                hal_swp_port rec{};
                rec.mac[0] = 0x02;
                rec.mac[5] = static_cast<uint8_t>(p + 1);
                rec.mtu = 1500;
                rec.admin_up = 1;
                rec.flags = HAL_SWP_PORT_FLAG_IPV4_FWD;
                hal_brx::backend_slot<slot::sw_port_set>(h)(h, p, &rec);
            }
            EXPECT_EQ(kPorts, kq_sim_object_count("rif"));
            EXPECT_EQ(kPorts, kq_sim_object_count("vport"));
            EXPECT_EQ(kPorts, kq_sim_object_count("router_counter_binding"));
        });
    }
}

// The daemon's port records (slot 18) give each routed port's RIF its MAC.
// Where the chip refuses the RIF's edit or its router MAC entry once, the
// same records sent again leave every RIF with its router MAC, as records
// never refused do.
TEST_F(PortDefault, PortRecordsSentAgainGiveEveryRifItsRouterMac)
{
    for (const char *call : {"kq_api_router_interface_mac_set", "kq_api_router_interface_set"}) {
        SCOPED_TRACE(call);
        isolated([&] {
            hal_brx_backend *h = testsupport::bring_up(1);
            ASSERT_NE(nullptr, h);
            auto send = [&] {
                for (uint32_t p : kFront) {
                    hal_swp_port rec{};
                    rec.mac[0] = 0x02;
                    rec.mac[5] = static_cast<uint8_t>(p + 1);
                    rec.mtu = 9216;
                    rec.admin_up = 1;
                    rec.flags = HAL_SWP_PORT_FLAG_IPV4_FWD;
                    hal_brx::backend_slot<slot::sw_port_set>(h)(h, p, &rec);
                }
            };
            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            send();
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(kPorts - 1, kq_sim_object_count("router_mac"));
            send();
            EXPECT_EQ(kPorts, kq_sim_object_count("router_mac"));
            EXPECT_EQ(kPorts, kq_sim_object_count("rif"));
        });
    }
}

// Re-initialisation sets the ports up again and meets the records it made
// the first time; slot 317 undoes the set-up of released ports quietly.
TEST_F(PortDefault, ReinitialisationFindsItsOwnRecords)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up(1);
        ASSERT_NE(nullptr, h);
        std::vector<hal_brx_if_t *> records;
        for (uint32_t p : kFront)
            records.push_back(base_ifp(h, p));
        kq_sim_calls_clear();
        ASSERT_EQ(1, hal_brx::backend_slot<slot::backend_reinit>(h)(h));
        EXPECT_EQ(3 * kPorts, default_calls().size());
        for (uint32_t i = 0; i < kPorts; ++i)
            EXPECT_EQ(records[i], base_ifp(h, kFront[i])) << i;

        for (uint32_t p : kFront)
            kestd_port_state_set(p, HAL_PORT_STATE_RELEASING);
        kestd_log_clear();
        hal_brx::backend_slot<slot::deinit_ports_config>(h)(h);
        EXPECT_FALSE(logged("ERR Failed to deinit ports config"));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::backend_deinit>(h)(h));
        EXPECT_FALSE(logged_containing("ERR "));
    });
}

// The module fills the port operations 0 to 13 behind slot 190; the sFlow
// map it makes in pass 1 keeps its entries across a re-initialisation and
// goes with the module.
TEST_F(PortDefault, OperationsAndTheSflowMapOverTheModulesLife)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up(0);
        ASSERT_NE(nullptr, h);
        hal_brx_port_ops *ops = hal_brx::backend_table<HAL_BRX_BACKEND_OPS_PORT_SLOT>(*h->backend_ops);
        ASSERT_NE(nullptr, ops);
        const auto *slots = reinterpret_cast<void *const *>(ops);
        for (size_t i = 0; i < sizeof(hal_brx_port_ops) / sizeof(void *); ++i)
            EXPECT_NE(nullptr, slots[i]) << "port operation " << i;

        ASSERT_EQ(0, ops->samp_rate_set(h, kFront[1], 1000, 0));
        ASSERT_EQ(1, hal_brx::backend_slot<slot::backend_reinit>(h)(h));
        uint32_t rate = 0;
        int32_t egress = 0;
        EXPECT_EQ(0, ops->samp_rate_get(h, kFront[1], &rate, &egress));
        EXPECT_EQ(1000u, rate);

        // A chip that refuses the finish keeps the module with its map.
        hal_brx_module_chip_ops &chip = hal_brx_port_module_ops_get(h)->chip;
        const auto hook = chip.finish_hook;
        chip.finish_hook = [](hal_brx_module_ctx *) -> uint8_t { return 0; };
        hal_brx_module_ctx ctx{h, hal_brx_port_engine_get(h)};
        EXPECT_EQ(0, hal_brx_port_module_finish(&ctx));
        chip.finish_hook = hook;
        EXPECT_NE(nullptr, ctx.module);
        EXPECT_NE(nullptr, lid_sflow_ht);

        hal_brx::backend_slot<slot::backend_fini>(h)(h);
        EXPECT_EQ(nullptr, lid_sflow_ht);
    });
}

// Slot 32 registers the daemon's link-change callback: an event of a port
// the daemon holds active reaches it once with the handle enumeration gave.
struct link_note {
    hal_brx_backend *handle;
    uint32_t hal_port;
    uint8_t up;
};
std::vector<link_note> g_links;

TEST_F(PortDefault, LinkEventsReachTheCallbackOfSlot32)
{
    isolated([&] {
        hal_brx_backend *h = testsupport::bring_up(0);
        ASSERT_NE(nullptr, h);
        g_links.clear();
        hal_brx::backend_slot<slot::port_link_change_cb_register>(h)(
            h, [](hal_brx_backend *handle, uint32_t hal_port, uint8_t up) {
                g_links.push_back({handle, hal_port, up});
            });
        hal_brx_port_linkscan_change(h, kFront[1], 1);
        hal_brx_port_linkscan_change(h, kFront[1] + 1, 1);  // a lane the daemon does not hold
        ASSERT_EQ(1u, g_links.size());
        EXPECT_EQ(h->self, g_links[0].handle);
        EXPECT_EQ(kFront[1], g_links[0].hal_port);
        EXPECT_EQ(1, g_links[0].up);
    });
}

}  // namespace
