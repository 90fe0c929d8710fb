// The statistics module against the simulated chip: bring-up, router
// interfaces as statistics devices and the poll, the switches and their
// refusals, bridge and vport bindings, route and ECMP counters.
#include <cstring>
#include <functional>

#include <hal_core.h>
#include <hal_ln.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "backend/brx/interface/hal_brx_backend_slots_interface.h"
#include "backend/brx/interface/hal_brx_if_keys.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/stats/hal_brx_backend_slots_stat.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l3/hal_brx_l3_intf.h"
#include "backend/brx/overlay/hal_brx_backend_slots_ln.h"
#include "backend/brx/l3/hal_brx_l3_route_sync.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/nexthop/hal_brx_nexthop.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_netdev.h"
#include "backend/brx/port/hal_brx_port_info.h"
#include "backend/brx/stats/hal_brx_stat_counters.h"
#include "backend/brx/stats/hal_brx_stat_zof.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_nexthop_wrap.h"
#include "tests/nhg/nhg_fixture.h"
#include "tests/stats/stats_fixture.h"
#include "tests/support/captured.h"
#include "tests/support/ipv4.h"

namespace slot = hal_brx::slot;

namespace stats {
namespace {

using bring_up = stats_switch;
using rif_stats = stats_switch;
using switches = stats_switch;
using l2_stats = stats_switch;
using l3_stats = stats_switch;

// A static IPv4 container of n next hops on the SVI, as the route code hands
// it to the hardware: the keys and data it points at live beside it.
struct svi_ecmp {
    // These vectors own the storage that ecmp points into. They get their size in the initialiser
    // list and must not grow afterwards, since a reallocation would leave nh_key and nh_data
    // dangling.
    std::vector<hal_brx_ecmp_nh_key> keys;
    std::vector<hal_brx_ecmp_nh_data> data;
    hal_brx_ecmp ecmp{};

    // With n = 4 the next hops get the addresses 0x0a000001 to 0x0a000004 on the same RIF, so no
    // two keys are equal. The data entries are value-initialised, which makes counter_id start at
    // 0, the value the tests read as no counter.
    svi_ecmp(uint32_t hal_id, uint16_t n, kq_router_interface_t rif) : keys(n), data(n)
    {
        for (uint16_t i = 0; i < n; ++i) {
            keys[i].hw_key.type = 1;
            keys[i].hw_key.next_hop_key_entry.ip.address.version = KQ_IP_VERSION_IPV4;
            keys[i].hw_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr = 0x0a000001u + i;
            keys[i].hw_key.next_hop_key_entry.ip.rif = rif;
            data[i].nh_data.weight = 1;
            data[i].nh_data.action = KQ_ROUTER_ACTION_FORWARD;
        }
        // The sdk_id stays 0 until the hardware create fills it in. Static type and IP container
        // are only the starting choice: a test that wants an adaptive or NVE container overwrites
        // the field before using it.
        ecmp.ecmp_id.hal_id = hal_id;
        ecmp.ecmp_type = KQ_ECMP_TYPE_STATIC;
        ecmp.ecmp_data.container_type = KQ_ECMP_CONTAINER_TYPE_IP;
        ecmp.ecmp_data.num_next_hops = n;
        ecmp.ecmp_data.nh_key = keys.data();
        ecmp.ecmp_data.nh_data = data.data();
    }
    // A copy would carry pointers into the vectors of the object it was copied from, so copying is
    // ruled out.
    svi_ecmp(const svi_ecmp &) = delete;
    svi_ecmp &operator=(const svi_ecmp &) = delete;
};

// Binds asked of the chip through a counter bind function since the last clear.
size_t binds_of(const char *func)
{
    // Unbinds go through the same chip function with another command, so the filter on cmd keeps
    // the unbinds of a rollback out of the count.
    return calls_with(func, "cmd", KQ_ACCESS_CMD_BIND);
}

// Checks the state right after a full bring-up: the bucket count of each binding table, the start
// value of the switches, and that a line in stats.conf has the same effect as a write to the node.
TEST_F(bring_up, TablesSwitchesAndStatsConf)
{
    // The file must be there before up(), which reads it. RefusedNodeFailsTheModule uses the same
    // line and ends with route statistics at 0 because its module stops before reading it, so the
    // 1 expected below comes from this file.
    file("/etc/brx/datapath/stats.conf", "hal/brx/stats/route/enable = 1\n");
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_NE(nullptr, hal_brx_module_get(HAL_BRX_MODULE_STATISTICS));
        struct table {
            const char *path;
            uint32_t buckets;
        };
        // The vport table grows with the switch at 128 buckets for a port, so a board with 4 ports
        // would have 512; the other three sizes are fixed.
        const table tables[] = {
            {"/run/hal/tables/Backend_Bridge_Counter_Table", 1024},
            {"/run/hal/tables/Backend_VPort_Counter_Table", hal_brx_port_count_get(handle_) * 128},
            {"/run/hal/tables/Backend_Router_Interface_Counter_Table", 256},
            {"/run/hal/tables/Backend_Route_Counter_Table", 256},
        };
        for (const table &t : tables)
            EXPECT_EQ(t.buckets, kestd_table_buckets(t.path)) << t.path;
        // With no ports the expected size of the vport table would be 0 and the comparison above
        // would say nothing about it.
        EXPECT_GT(hal_brx_port_count_get(handle_), 0u);
        // Start values; the stats.conf line switched route statistics on
        // through its write callback.
        EXPECT_EQ(1, hal_brx_stats_vlan_enabled);
        EXPECT_EQ(1, hal_brx_stats_router_enabled);
        EXPECT_EQ(1, hal_brx_stats_ecmp_enabled);
        EXPECT_EQ(1, hal_brx_stats_route_enabled);
        for (uint8_t off : {hal_brx_stats_port_enabled, hal_brx_stats_bond_enabled, hal_brx_stats_bridge_enabled,
                            hal_brx_stats_vport_enabled, hal_brx_stats_router_enhanced, hal_brx_stats_tunnel_enabled,
                            hal_brx_stats_rm_enabled, hal_brx_stats_vni_enabled})
            EXPECT_EQ(0, off);
        EXPECT_TRUE(logged("Enabling route statistics support"));
        EXPECT_EQ("1\n", kestd::zof_read("/ctrl/hal/brx/stats/route/enable"));
        EXPECT_EQ("0\n", kestd::zof_read("/ctrl/hal/brx/stats/bond/enable"));
    });
}

// TablesSwitchesAndStatsConf finds ECMP statistics on after an ordinary bring-up; with this
// profile both the switch and its node have to start at 0.
TEST_F(bring_up, EcmpHeavyProfileStartsEcmpStatisticsOff)
{
    // The profile is set before the pass because the module picks the start value of the ECMP
    // switch while it initialises.
    kestd_settings_set_forwarding_profile(19);
    modules({{"STATISTICS", HAL_BRX_MODULE_STATISTICS, nullptr, hal_brx_stat_platform_module_ops_set}});
    EXPECT_EQ(1, run_pass(1));
    EXPECT_EQ(0, hal_brx_stats_ecmp_enabled);
    EXPECT_EQ("0\n", kestd::zof_read("/ctrl/hal/brx/stats/ecmp/enable"));
}

// The tunnel group's first node is the fifth the module adds (no port module:
// the port group's four port-wide nodes only): they stay, nothing after it is
// added, stats.conf is not read.
TEST_F(bring_up, RefusedNodeFailsTheModule)
{
    // The line is there to be ignored: if the module went on after the refused node and read the
    // file, the route switch would be 1 at the end.
    file("/etc/brx/datapath/stats.conf", "hal/brx/stats/route/enable = 1\n");
    modules({{"STATISTICS", HAL_BRX_MODULE_STATISTICS, nullptr, hal_brx_stat_platform_module_ops_set}});
    kestd_zof_add_fail_nth(5);
    // The refusal travels up from the tunnel group to the node set-up and on to the module, each
    // of the first two leaving its own error line, and the pass answers 0.
    EXPECT_EQ(0, run_pass(1));
    EXPECT_TRUE(logged("ERR Tunnel stats zof init failed"));
    EXPECT_TRUE(logged("ERR Failed to initialise stats zof"));
    EXPECT_TRUE(zof_exists("/ctrl/hal/brx/stats/port/clear"));
    EXPECT_FALSE(zof_exists("/ctrl/hal/brx/stats/route/enable"));
    EXPECT_EQ(0, hal_brx_stats_route_enabled);
}

// Without a statistics module record, a binding's find, add and release
// each say so in the words of their kind, and nothing reaches the chip.
TEST_F(bring_up, BindingsWithoutAStatisticsEngineSaySo)
{
    // The RM module is the only one in the table, so there is a backend to call with but no
    // statistics record for the functions to find.
    modules({{"RM", HAL_BRX_MODULE_RM, nullptr, hal_brx_rm_platform_module_ops_set}});
    hal_brx_backend *b = backend();
    // The switches are set as variables because the statistics nodes do not exist without the
    // module. They are on so that an add gets as far as looking for the engine: a vport add with
    // everything off answers 1 and does nothing.
    hal_brx_stats_bridge_enabled = 1;
    hal_brx_stats_vport_enabled = 1;
    hal_brx_stats_router_enabled = 1;
    hal_if_key vport_key{};
    vport_key.type = HAL_IF_TYPE_PORT;
    vport_key.id = 3;
    vport_key.ext_vlan = 10;
    // Each case pairs a call with the whole line it has to log. The vport id 0x1234 is 4660 in
    // decimal: the find line prints it in decimal, the add and release lines in hexadecimal, so
    // the texts cannot be built from one format.
    const struct {
        const char *what;
        std::function<void()> run;
        const char *told;
    } cases[] = {
        {"bridge find", [&] { EXPECT_EQ(nullptr, hal_brx_stats_bridge_vfid_entry_find(b, 7)); },
         "ERR Failed to find counter entry for vfid 7, invalid stat engine"},
        {"bridge add", [&] { EXPECT_EQ(0, hal_brx_stats_bridge_vfid_set(b, 7)); },
         "ERR Failed to add counter entry for vfid 7, invalid stat engine"},
        {"bridge release", [&] { hal_brx_stats_bridge_vfid_unset(b, 7); },
         "ERR Failed to unset counter entry for vfid 7, invalid engine"},
        {"vport find", [&] { EXPECT_EQ(nullptr, hal_brx_stats_vport_entry_find(b, 0x1234)); },
         "ERR Failed to find counter entry for vport_lid 4660, invalid stat engine"},
        {"vport add", [&] { EXPECT_EQ(0, hal_brx_stats_vport_set(b, &vport_key, 0x1234, 0)); },
         "ERR Failed to add counter entry for vport 0x1234, invalid stat engine"},
        {"vport release", [&] { hal_brx_stats_vport_unset(b, 0x1234, 0); },
         "ERR Failed to unset counter entry for vport 0x1234, invalid stat engine"},
        {"rif find", [&] { EXPECT_EQ(nullptr, hal_brx_stats_router_interface_entry_find(b, 5)); },
         "ERR Failed to find counter for rif - 5invalid stat engine"},
        {"rif add", [&] { EXPECT_EQ(0, hal_brx_stats_router_interface_set(b, nullptr, 5)); },
         "ERR Failed to add  counter for rif - 5invalid stat engine"},
        {"rif release", [&] { hal_brx_stats_router_interface_unset(b, 5); },
         "ERR Failed to unset counter for rif - 5invalid stat engine"},
    };
    // Taken once before the loop and compared after it, so a chip call made by any of the nine
    // cases shows up.
    const size_t calls = kq_sim_call_count();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the log for each case lets the count below demand exactly one error line, so a
        // second message from a deeper function would fail the case.
        kestd_log_clear();
        c.run();
        EXPECT_TRUE(logged(c.told, KESTD_LOG_ERR)) << c.told;
        EXPECT_EQ(1u, kestd_log_find(-1, KESTD_LOG_ERR, "ERR"));
    }
    EXPECT_EQ(calls, kq_sim_call_count());
}

// Binds a series of RIFs that differ in interface kind and start mode, and checks three results
// for each: the entry in the table, the counter made in the chip, and the calls made to the
// daemon's statistics device.
TEST_F(rif_stats, BindingsAndDevicesByInterfaceKind)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_if_key plain{};
        plain.type = HAL_IF_TYPE_PORT;
        plain.id = 1;
        // known_key tells the daemon the ifindex, which a device needs. The plain port key gets
        // none, and its rows expect no device call.
        const hal_if_key sub = known_key(HAL_IF_TYPE_PORT, 1, 10, 2010);
        const hal_if_key kind3 = known_key(3, 7, 0, 3007);
        // One binding to try. The warm and enhanced flags set the state it is made under; bound,
        // type and ifindex are what has to come out of it.
        struct row {
            const char *name;
            hal_if_key key;
            kq_router_interface_t rif;
            bool warm;
            bool enhanced;
            bool bound;
            uint32_t type;
            int ifindex;  // 0: no device
        };
        // Every row has its own RIF, so earlier bindings stay in place and cannot be mistaken for
        // the one under test; RIF 102 is used again for the unbind at the end.
        const row rows[] = {
            {"plain port", plain, 101, false, false, true, 0, 0},
            {"sub-interface", sub, 102, false, false, true, 0, 2010},
            {"type 3", kind3, 103, false, false, true, 0, 3007},
            {"warm start, issu port", plain, 104, true, false, false, 0, 0},
            {"enhanced", plain, 105, false, true, true, 1, 0},
        };
        static hal_brx_port_info_entry record{};
        std::snprintf(record.linux_intf, sizeof record.linux_intf, "p1");
        record.bond_id = -1;
        // Port 1 may or may not have a record after the bring-up. It is added only when missing,
        // since the warm row needs a record whose issu flag it can set.
        if (!hal_brx_port_get(handle_, 1))
            hal_brx_port_engine_port_add(handle_, &record, 1);
        hal_brx_port_info_entry *port = hal_brx_port_get(handle_, 1);
        ASSERT_NE(nullptr, port);
        for (const row &r : rows) {
            SCOPED_TRACE(r.name);
            // Both call logs are emptied so that the counts below belong to this row's binding
            // alone.
            kq_sim_calls_clear();
            kestd_stat_calls_clear();
            issu_start = r.warm;
            port->issu = r.warm;
            hal_brx_stats_router_enhanced = r.enhanced;
            // The answer is 1 for the warm row too, although nothing is bound there, so the table
            // lookup afterwards is what tells the two cases apart.
            EXPECT_EQ(1, hal_brx_stats_router_interface_set(handle_, &r.key, r.rif));
            // The warm start and enhanced states are held just for the one call; left set, they
            // would change the rows that follow.
            issu_start = 0;
            port->issu = 0;
            hal_brx_stats_router_enhanced = 0;
            const hal_brx_stats_counter_entry *e = hal_brx_stats_router_interface_entry_find(handle_, r.rif);
            ASSERT_EQ(r.bound, e != nullptr);
            if (!r.bound) {
                // A binding passed over in a warm start must not touch the chip at all, and there
                // is no counter or device left to check, so the row ends here.
                EXPECT_EQ(0u, kq_sim_call_count());
                continue;
            }
            EXPECT_EQ(r.type, e->counter_type);
            const auto creates = calls_of("kq_api_router_counter_extended_set");
            ASSERT_EQ(1u, creates.size());
            EXPECT_EQ(r.type, call_arg_num(creates[0], "type"));
            // The order matters as well as the content: for ifindex 2010 the calls must be reg
            // 2010 and then port_set 2010 0.
            if (r.ifindex) {
                const std::vector<std::string> expect = {"reg " + std::to_string(r.ifindex),
                                                         "port_set " + std::to_string(r.ifindex) + " 0"};
                EXPECT_EQ(expect, stat_calls());
            } else {
                EXPECT_TRUE(stat_calls().empty());
            }
        }
        // Unbinding takes the device and the counter.
        const size_t counters = kq_sim_object_count("router_counter");
        // RIF 102 is the sub-interface, so its release has to take the device of ifindex 2010 with
        // it and lower the number of router counters by exactly one.
        hal_brx_stats_router_interface_unset(handle_, 102);
        EXPECT_EQ(nullptr, hal_brx_stats_router_interface_entry_find(handle_, 102));
        EXPECT_FALSE(kestd_stat_dev_registered(2010));
        EXPECT_EQ(counters - 1, kq_sim_object_count("router_counter"));
    });
}

// The SVI's own bridge VLAN goes as the SVI goes: a domain the chip refuses
// to destroy then is kept and destroyed before the next domain is made, so
// the chip never holds a domain nothing names.
TEST_F(rif_stats, ADomainRefusedAtTheSviRemovalGoesBeforeTheNextIsMade)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 0));
        // Follow the count from here, with B bridges: VLAN 10 makes it B+1, the refused destroy
        // leaves it at B+1, VLAN 20 first removes the kept one and then adds its own, again B+1,
        // and the last delete returns it to B.
        const size_t bridges = kq_sim_object_count("bridge");
        ASSERT_EQ(1, svi_add(5, 10));
        ASSERT_EQ(bridges + 1, kq_sim_object_count("bridge"));
        // The fault is armed after the SVI add, so it hits the destroy made by the delete. It
        // strikes once, which lets the later retry succeed.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        const hal_if_key ten = svi_key(5, 10);
        // The SVI delete still answers 1: the refused destroy of the bridge domain is remembered,
        // not reported as a failure of the SVI.
        EXPECT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &ten, 5));
        EXPECT_EQ(bridges + 1, kq_sim_object_count("bridge")) << "the chip keeps it";
        EXPECT_EQ(1u, hal_brx_vlan_kept_count());
        ASSERT_EQ(1, svi_add(5, 20));
        EXPECT_EQ(bridges + 1, kq_sim_object_count("bridge")) << "the kept one went, VLAN 20's came";
        // The chip's count is the same before and after this add, so it is the empty kept list
        // that shows the old domain really went.
        EXPECT_EQ(0u, hal_brx_vlan_kept_count());
        const hal_if_key twenty = svi_key(5, 20);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &twenty, 5));
        EXPECT_EQ(bridges, kq_sim_object_count("bridge"));
    });
}

// Drives the poll through a full walk, an idle stretch and the start of the next walk, then checks
// what operation 15 makes of the values the poll stored.
TEST_F(rif_stats, PollReadsInSlicesAndOperation15AnswersTheSums)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // The number needs three slices: 101 + 101 + 48 = 250. RIF 1 + i belongs to ifindex 5000 +
        // i, so RIF 5 is ifindex 5004, the pair used below.
        constexpr int kCount = 250;
        for (int i = 0; i < kCount; ++i) {
            const hal_if_key k = known_key(3, 1000 + i, 0, 5000 + i);
            ASSERT_EQ(1, hal_brx_stats_router_interface_set(handle_, &k, static_cast<kq_router_interface_t>(1 + i)));
        }
        // Every field has a value of its own so that a sum shows what went into it: 1 + 2 + 4 = 7
        // packets and 100 + 200 + 400 = 700 bytes received. Counting the discards as well would
        // give 9700 bytes.
        kq_router_counter_basic_t b{};
        b.router_ingress_good_unicast_packets = 1;
        b.router_ingress_good_multicast_packets = 2;
        b.router_ingress_good_broadcast_packets = 4;
        b.router_ingress_good_unicast_bytes = 100;
        b.router_ingress_good_multicast_bytes = 200;
        b.router_ingress_good_broadcast_bytes = 400;
        b.router_ingress_discard_bytes = 9000;
        b.router_egress_good_unicast_packets = 10;
        b.router_egress_good_multicast_packets = 20;
        b.router_egress_good_broadcast_packets = 40;
        b.router_egress_good_unicast_bytes = 1000;
        b.router_egress_good_multicast_bytes = 2000;
        b.router_egress_good_broadcast_bytes = 4000;
        b.router_egress_discard_bytes = 90000;
        // The values are placed under the counter id, which is known only once RIF 5 has been
        // bound.
        ASSERT_EQ(0, kq_sim_router_counter_basic_set(rif_counter(5), &b));
        // Runs one poll and answers how many counters it read, by the difference in the chip's
        // call count.
        auto poll = [&] {
            const size_t before = kq_sim_call_count_of("kq_api_router_counter_extended_get");
            hal_brx::backend_slot<slot::stat_poll>(handle_)(handle_);
            return kq_sim_call_count_of("kq_api_router_counter_extended_get") - before;
        };
        // The first poll starts a walk: 101, 101, 48, then idle.
        EXPECT_EQ(101u, poll());
        EXPECT_EQ(101u, poll());
        EXPECT_EQ(48u, poll());
        EXPECT_EQ(0u, poll());
        hal_brx_stats_counter_set set{};
        // Operation 15 answers from what the poll stored; this comes after the whole walk, so RIF
        // 5 has been read by then.
        EXPECT_EQ(0, hal_brx::backend_slot<slot::virt_port_stats_get>(handle_)(handle_, 5004, &set));
        EXPECT_EQ(700u, set.rx_bytes);
        EXPECT_EQ(7u, set.rx_packets);
        EXPECT_EQ(7000u, set.tx_bytes);
        EXPECT_EQ(70u, set.tx_packets);
        // An unknown ifindex: -1 and an all-zero set.
        EXPECT_EQ(-1, hal_brx::backend_slot<slot::virt_port_stats_get>(handle_)(handle_, 42, &set));
        // The set still holds 700, 7, 7000 and 70 from the query above, so a sum of zero shows
        // that the failed query cleared it.
        EXPECT_EQ(0u, set.rx_bytes + set.rx_packets + set.tx_bytes + set.tx_packets);
        EXPECT_TRUE(logged("ERR Failed to get stats for ifindex 42, invalid stat entry"));
        // A failed read keeps the device's last values; the walk goes on.
        b.router_ingress_good_unicast_packets = 1000;
        // If the chip were read successfully now, the received packets would become 1000 + 2 + 4 =
        // 1006; the 7 expected at the end can only be the old value.
        ASSERT_EQ(0, kq_sim_router_counter_basic_set(rif_counter(5), &b));
        // The fifth read from here on is refused. The walk goes through the RIFs in ascending
        // order, so that is RIF 5, the one whose values were just changed.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_counter_extended_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 5));
        // The next walk starts 100 calls after the last began.
        for (int i = 0; i < 96; ++i)
            EXPECT_EQ(0u, poll());
        // Four polls above and 96 idle ones make 100, so this is the 101st and starts a new walk.
        // It still makes 101 reads, the refused one among them, which shows that the walk does not
        // stop there.
        EXPECT_EQ(101u, poll());
        EXPECT_TRUE(logged("ERR Failed to find counter entry for rif 5"));
        EXPECT_EQ(0, hal_brx::backend_slot<slot::virt_port_stats_get>(handle_)(handle_, 5004, &set));
        EXPECT_EQ(7u, set.rx_packets);
    });
}

// The poll's slices: a walk of exactly one slice reads its last entry once
// more and ends; a walk whose resume entry was removed between two polls
// goes on from the entry after it.
TEST_F(rif_stats, PollSlicesAtTheirEdges)
{
    // One walk to follow. The length of reads also decides how many polls are made, and the
    // closing 0 checks that the walk has ended.
    struct row {
        const char *what;
        int count;
        int removed;  // RIF removed after the first poll, 0 none
        std::vector<size_t> reads;
        uint32_t next_rif;  // the first RIF the second poll reads
    };
    // In the first row the second poll reads RIF 101 again and finds nothing after it. In the
    // second row RIF 101 is removed, so the second poll reads RIFs 102 to 202 and the third 203 to
    // 250, which are the 48.
    const row rows[] = {
        {"101 interfaces", 101, 0, {101, 1, 0}, 101},
        {"resume entry removed", 250, 101, {101, 101, 48, 0}, 102},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        isolated([&] {
            ASSERT_TRUE(up());
            for (int i = 0; i < c.count; ++i) {
                const hal_if_key k = known_key(3, 1000 + i, 0, 5000 + i);
                ASSERT_EQ(1, hal_brx_stats_router_interface_set(handle_, &k, static_cast<kq_router_interface_t>(1 + i)));
            }
            std::vector<size_t> reads;
            uint32_t second_first = 0;
            for (size_t n = 0; n < c.reads.size(); ++n) {
                // The start of this poll in the call list. It is taken anew each time, so the chip
                // calls of the removal between two polls are not looked at.
                const size_t before = kq_sim_call_count();
                hal_brx::backend_slot<slot::stat_poll>(handle_)(handle_);
                size_t got = 0;
                for (const kq_sim_call_t &call : calls(before)) {
                    if (std::string(call.func) != "kq_api_router_counter_extended_get")
                        continue;
                    // The first read of the second poll shows where the walk was resumed. The chip
                    // call carries a counter id and not a RIF, so the id is kept and compared
                    // through rif_counter after the loop.
                    if (n == 1 && got == 0)
                        second_first = static_cast<uint32_t>(call_arg_num(call, "id").value_or(0));
                    ++got;
                }
                reads.push_back(got);
                // The removal comes between the first and second poll, when the walk is half done
                // and remembers where to go on.
                if (n == 0 && c.removed)
                    hal_brx_stats_router_interface_unset(handle_, static_cast<kq_router_interface_t>(c.removed));
            }
            EXPECT_EQ(c.reads, reads);
            EXPECT_EQ(rif_counter(static_cast<kq_router_interface_t>(c.next_rif)), second_first);
        });
    }
}

// Adds entries to the interface list out of order and once with a repeated key, then reads the
// order back from the dump.
TEST_F(rif_stats, InterfaceListKeepsOrderAndOneEntryPerKey)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_module *engine = hal_brx_stat_engine_get(handle_);
        const hal_if_key a = known_key(3, 1, 0, 601);
        const hal_if_key b = known_key(3, 2, 0, 602);
        // The adds come as VPORT 9, RIF 30, RIF 4, the reverse of the order the dump has to show,
        // so a list that merely appended would fail.
        EXPECT_EQ(1, hal_brx_stats_intf_add(engine, HAL_BRX_STATS_INTF_VPORT, 9, &a, HAL_BRX_STATS_DEV_KIND_VPORT));
        EXPECT_EQ(1, hal_brx_stats_intf_add(engine, HAL_BRX_STATS_INTF_RIF, 30, &a, HAL_BRX_STATS_DEV_KIND_RIF));
        EXPECT_EQ(1, hal_brx_stats_intf_add(engine, HAL_BRX_STATS_INTF_RIF, 4, &a, HAL_BRX_STATS_DEV_KIND_RIF));
        // The same (type, id) again with another ifindex: one entry, and the
        // old ifindex's device goes.
        EXPECT_EQ(1, hal_brx_stats_intf_add(engine, HAL_BRX_STATS_INTF_VPORT, 9, &b, HAL_BRX_STATS_DEV_KIND_VPORT));
        // Four adds leave three entries, because the fourth has the type and id of the first and
        // replaces its ifindex.
        EXPECT_EQ(3u, dll_count(&sd()->intf_list));
        EXPECT_FALSE(kestd_stat_dev_registered(601));
        EXPECT_TRUE(kestd_stat_dev_registered(602));
        testsupport::captured cap;
        FILE *out = cap.out();
        hal_brx::backend_slot<slot::stat_info_dump>(handle_)(handle_, out);
        const std::string dump = cap.text();
        // The whole line is searched for, ifindex included, so the VPORT line also proves that the
        // entry now carries 602. The positions then give the order: by type, RIF before VPORT, and
        // by id within a type.
        const size_t r4 = dump.find(" Key {type: RIF id: 4} => if-index 601\n");
        const size_t r30 = dump.find(" Key {type: RIF id: 30} => if-index 601\n");
        const size_t v9 = dump.find(" Key {type: VPORT id: 9} => if-index 602\n");
        ASSERT_NE(std::string::npos, r4);
        EXPECT_LT(r4, r30);
        EXPECT_LT(r30, v9);
    });
}

// Each direction is tried once: bridge statistics while VLAN statistics are on, then vport
// statistics while bridge statistics are on.
TEST_F(switches, BridgeAndVportExcludeEachOther)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // A write refused for this reason still answers 0. Only the log line and the unchanged
        // switch tell the operator that nothing was switched on.
        EXPECT_EQ(0, write("/ctrl/hal/brx/stats/bridge/enable", "1"));
        EXPECT_TRUE(logged("VPort/Vlan stats is enabled. Cannot enable bridge statistics"));
        EXPECT_EQ(0, hal_brx_stats_bridge_enabled);
        // VLAN statistics start switched on and block the bridge switch, so they have to go off
        // before the same write can succeed.
        EXPECT_EQ(0, write("/ctrl/hal/brx/stats/vlan/enable", "0"));
        EXPECT_EQ(0, write("/ctrl/hal/brx/stats/bridge/enable", "1"));
        EXPECT_EQ(1, hal_brx_stats_bridge_enabled);
        EXPECT_EQ(0, write("/ctrl/hal/brx/stats/vport/enable", "1"));
        EXPECT_TRUE(logged("Bridge statistics is enabled. Cannot enable VPort statistics"));
        EXPECT_EQ(0, hal_brx_stats_vport_enabled);
        EXPECT_EQ("0\n", kestd::zof_read("/ctrl/hal/brx/stats/vport/enable"));
    });
}

// Tries the clear nodes with their switch off and on, and the VNI switch, whose effect is seen in
// the daemon and not in the chip.
TEST_F(switches, ClearsOnlyWhileTheirSwitchIsOn)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const hal_if_key sub = known_key(HAL_IF_TYPE_PORT, 1, 10, 2010);
        ASSERT_EQ(1, hal_brx_stats_router_interface_set(handle_, &sub, 50));
        // The variable is set directly because a write of 0 to the node would release the
        // bindings; RIF 50 has to keep its counter for the clear that follows.
        hal_brx_stats_router_enabled = 0;
        kq_sim_calls_clear();
        EXPECT_EQ(0, write("/ctrl/hal/brx/stats/router/clear", "1"));
        EXPECT_TRUE(logged("Router interface statistics clear operation is disabled"));
        EXPECT_EQ(0u, kq_sim_call_count());
        hal_brx_stats_router_enabled = 1;
        EXPECT_EQ(0, write("/ctrl/hal/brx/stats/router/clear", "1"));
        EXPECT_TRUE(logged("Router interface statistics clear operation is enabled"));
        // One interface is bound, so the clear that is let through makes exactly one chip call.
        EXPECT_EQ(1u, kq_sim_call_count_of("kq_api_router_counter_clear_set"));
        // The port clear answers in the node's reply.
        char *reply = nullptr;
        // The fixture's write passes no place for a reply, so the daemon's function is called
        // directly here.
        EXPECT_EQ(0, kestd_zof_write("/ctrl/hal/brx/stats/port/clear", "1", &reply));
        ASSERT_NE(nullptr, reply);
        EXPECT_STREQ("Port statistics clear operation is disabled\n", reply);
        // The reply is the caller's to release, and it comes from the C allocator.
        std::free(reply);
        // The VNI switch starts and stops the daemon's VNI poll.
        EXPECT_EQ(0, write("/ctrl/hal/brx/stats/vni/enable", "1"));
        EXPECT_TRUE(kestd_vni_stat_poll_running());
        EXPECT_TRUE(hal_brx_stats_is_vni_enabled());
        EXPECT_EQ(0, write("/ctrl/hal/brx/stats/vni/enable", "0"));
        EXPECT_FALSE(kestd_vni_stat_poll_running());
    });
}

// Takes one bridge through each way a counter can fail or succeed, comparing the chip's flow
// counters with the number before it to find any left over.
TEST_F(l2_stats, BridgeCounterExhaustedOrRefused)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        const uint32_t vfid = hal_brx_vid_vfid_get(handle_, 5, 3000);
        ASSERT_NE(HAL_BRX_VID_VFID_NONE, vfid);
        // The switches are set directly, since writing the bridge node on would bind this bridge
        // at once and the cases below need it unbound.
        hal_brx_stats_vlan_enabled = 0;
        hal_brx_stats_bridge_enabled = 1;
        const size_t flows = kq_sim_object_count("flow_counter");
        // Exhausted: no binding, success.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
        // Running out of counters is not an error: the call answers 1 and the bridge simply goes
        // uncounted. Any caller that needs the counter must look up the entry.
        EXPECT_EQ(1, hal_brx_stats_bridge_vfid_set(handle_, static_cast<uint16_t>(vfid)));
        EXPECT_EQ(nullptr, hal_brx_stats_bridge_vfid_entry_find(handle_, static_cast<uint16_t>(vfid)));
        // A refused bind: failure, and no counter left in the chip.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_counter_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        // Here the counter has been made before the bind is refused, so the failing call must also
        // destroy it; the flow counter total checks that.
        EXPECT_EQ(0, hal_brx_stats_bridge_vfid_set(handle_, static_cast<uint16_t>(vfid)));
        EXPECT_TRUE(logged_containing("alloc/bind for vfid " + std::to_string(vfid) + " failed"));
        EXPECT_EQ(flows, kq_sim_object_count("flow_counter"));
        // Bound twice: one binding; unbound: the counter is gone.
        EXPECT_EQ(1, hal_brx_stats_bridge_vfid_set(handle_, static_cast<uint16_t>(vfid)));
        // The second bind finds the first and keeps it. A new counter would raise the total to
        // flows + 2.
        EXPECT_EQ(1, hal_brx_stats_bridge_vfid_set(handle_, static_cast<uint16_t>(vfid)));
        EXPECT_EQ(1, hash_table_count(sd()->bridge_ht));
        EXPECT_EQ(flows + 1, kq_sim_object_count("flow_counter"));
        hal_brx_stats_bridge_vfid_unset(handle_, static_cast<uint16_t>(vfid));
        EXPECT_EQ(0, hash_table_count(sd()->bridge_ht));
        EXPECT_EQ(flows, kq_sim_object_count("flow_counter"));
        // Unset again: the bridge says twice that its counter is gone.
        hal_brx_stats_bridge_vfid_unset(handle_, static_cast<uint16_t>(vfid));
        EXPECT_TRUE(logged("Failed to find counter entry for vfid " + std::to_string(vfid)));
        EXPECT_TRUE(logged("Counter entry not found for vfid " + std::to_string(vfid)));
    });
}

// A bridge set-all stops at the first bridge the chip refuses and undoes
// every binding it made; a clear the chip refuses is a failure, and a
// clear-all goes on past it but answers the failure.
TEST_F(l2_stats, BridgeSetAllRolledBackAndRefusedClearsFail)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        ASSERT_EQ(1, bridge_set(6, 3001));
        ASSERT_EQ(1, bridge_set(7, 3002));
        hal_brx_stats_vlan_enabled = 0;
        hal_brx_stats_bridge_enabled = 1;
        const size_t flows = kq_sim_object_count("flow_counter");
        // The first bridge is bound and the second is refused, so there is one binding to undo and
        // at least one bridge that must not be tried.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_counter_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        kq_sim_calls_clear();
        EXPECT_EQ(0, hal_brx_stats_bridge_vfid_set_all(handle_));
        // The rollback unbinds through the same chip function; binds_of leaves those calls out, so
        // 2 means one bind made and one refused.
        EXPECT_EQ(2u, binds_of("kq_api_bridge_counter_bind_set")) << "no bridge after the refused one is tried";
        EXPECT_TRUE(logged_containing("ERR Failed to set counter for vfid "));
        EXPECT_EQ(0, hash_table_count(sd()->bridge_ht)) << "the first binding is undone too";
        EXPECT_EQ(flows, kq_sim_object_count("flow_counter"));
        kq_sim_fault_clear("kq_api_bridge_counter_bind_set");

        ASSERT_EQ(1, hal_brx_stats_bridge_vfid_set_all(handle_));
        // The bring-up may have bridge domains of its own, so the number of bindings is read back
        // and only required to cover the three made here.
        const int bound = hash_table_count(sd()->bridge_ht);
        ASSERT_GE(bound, 3);
        const uint16_t vfid = static_cast<uint16_t>(hal_brx_vid_vfid_get(handle_, 5, 3000));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_clear_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        // The refusal lasts for one call: this clear fails, and the same clear repeated below
        // succeeds on the binding that is still there.
        EXPECT_EQ(0, hal_brx_stats_bridge_vfid_clear(handle_, vfid));
        EXPECT_TRUE(logged_containing("ERR Counter "));
        EXPECT_TRUE(logged_containing(" clear for vfid " + std::to_string(vfid) + " failed: "));
        EXPECT_EQ(1, hal_brx_stats_bridge_vfid_clear(handle_, vfid));
        const size_t clears = kq_sim_call_count_of("kq_api_flow_counter_clear_set");
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_clear_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_stats_bridge_vfid_clear_all(0, handle_));
        // With 3 bindings and the first clear refused, 3 more clears must still be counted, while
        // the answer of the clear-all is 0.
        EXPECT_EQ(clears + static_cast<size_t>(bound), kq_sim_call_count_of("kq_api_flow_counter_clear_set"))
            << "every binding is still cleared";
        EXPECT_EQ(1, hal_brx_stats_bridge_vfid_clear_all(0, handle_));
        hal_brx_stats_bridge_vfid_unset_all(handle_);
        EXPECT_EQ(flows, kq_sim_object_count("flow_counter"));
    });
}

// Follows one vport that is counted because of its bridge, not because of a switch, and changes
// the bridge between the binding and the release.
TEST_F(l2_stats, VlanUnawareBridgeVportIsCountedAndFullyReleased)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(handle_)(handle_, "br7", 7, 3001, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0,
                                                        0, 300, nullptr));
        hal_brx_bridge_info_entry *br = hal_brx_bridge_get_by_bridge_id(handle_, 7);
        ASSERT_NE(nullptr, br);
        ASSERT_FALSE(br->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE);
        // VLAN statistics are the switch that would otherwise count this vport. With them off, the
        // bridge is the only reason left for the binding.
        EXPECT_EQ(0, write("/ctrl/hal/brx/stats/vlan/enable", "0"));
        const hal_if_key sub = known_key(HAL_IF_TYPE_PORT, 1, 20, 2020);
        const uint32_t vport = 0x20010001;
        const size_t flows = kq_sim_object_count("flow_counter");
        EXPECT_EQ(1, hal_brx_stats_vport_set(handle_, &sub, vport, 7));
        EXPECT_NE(nullptr, hal_brx_stats_vport_entry_find(handle_, vport));
        EXPECT_TRUE(kestd_stat_dev_registered(2020));
        // The same in a VLAN-aware bridge (or bridge 0) with every switch off: nothing.
        EXPECT_EQ(1, hal_brx_stats_vport_set(handle_, &sub, vport + 1, 0));
        EXPECT_EQ(nullptr, hal_brx_stats_vport_entry_find(handle_, vport + 1));
        // The bridge turns VLAN-aware; the vport's unset still releases all.
        br->flags |= HAL_BRX_BRIDGE_FLAG_VLAN_AWARE;
        hal_brx_stats_vport_unset(handle_, vport, 7);
        EXPECT_EQ(nullptr, hal_brx_stats_vport_entry_find(handle_, vport));
        EXPECT_FALSE(kestd_stat_dev_registered(2020));
        EXPECT_EQ(0u, dll_count(&sd()->intf_list));
        EXPECT_EQ(flows, kq_sim_object_count("flow_counter"));
        // Unset again: a vport says once that its counter is gone.
        hal_brx_stats_vport_unset(handle_, vport, 7);
        EXPECT_TRUE(logged("Failed to find counter entry for vport 0x20010001"));
        EXPECT_FALSE(logged_containing("Counter entry not found for vport"));
    });
}

// Two of the three routes are default routes, one IPv4 and one IPv6, so a write that binds default
// routes alone makes two bindings, and the /16 route would show as a third.
TEST_F(l3_stats, RouteSwitchBindsDefaultRoutesOnly)
{
    isolated([&] {
        up_with_svi();
        hal_route &dflt = route("0.0.0.0", 0);
        via_svi(dflt, "10.0.0.1");
        hal_route &other = route("10.2.0.0", 16);
        via_svi(other, "10.0.0.1");
        hal_route &dflt6 = route("::", 0);
        via_svi(dflt6);
        ASSERT_EQ(1, add(dflt));
        ASSERT_EQ(1, add(other));
        ASSERT_EQ(1, add(dflt6));
        // The routes were added with the switch off, so nothing is bound yet and every binding
        // seen later comes from the write.
        EXPECT_EQ(0, hash_table_count(sd()->route_ht));
        // The fault hits the first of the two default routes. Passing it over leaves 1 binding; an
        // error that takes everything back leaves 0 and makes the write answer 1.
        struct row {
            const char *name;
            int status;  // injected on the first route bind; 0 none
            int bound;
            int answer;  // the write's: one that took everything back fails
        };
        const row rows[] = {
            {"all bound", 0, 2, 0},
            {"exhausted: passed over", KQ_STATUS_NO_RESOURCES, 1, 0},
            {"not found: passed over", KQ_STATUS_ENTRY_NOT_FOUND, 1, 0},
            {"another error: all unbound", KQ_STATUS_ERROR, 0, 1},
        };
        const size_t flows = kq_sim_object_count("flow_counter");
        for (const row &r : rows) {
            SCOPED_TRACE(r.name);
            // Each row starts from the switch off with all route counters released, which the next
            // line checks; a binding left from the row before would spoil the counts.
            EXPECT_EQ(0, write("/ctrl/hal/brx/stats/route/enable", "0"));
            EXPECT_EQ(flows, kq_sim_object_count("flow_counter"));
            // Armed after the switch went off, because the unbinds use the same chip function and
            // would use up the single fault.
            if (r.status)
                kq_sim_fault_set("kq_api_router_uc_route_counter_bind_set", r.status, KQ_SIM_FAULT_ONCE, 0);
            kq_sim_calls_clear();
            EXPECT_EQ(r.answer, write("/ctrl/hal/brx/stats/route/enable", "1"));
            kq_sim_fault_clear(nullptr);
            // Two binds are expected in the last row as well: the walk goes on past the refused
            // route, and the bindings are taken back afterwards.
            EXPECT_EQ(2u, binds_of("kq_api_router_uc_route_counter_bind_set")) << "every default route is tried";
            EXPECT_EQ(r.bound, hash_table_count(sd()->route_ht));
            EXPECT_EQ(flows + r.bound, kq_sim_object_count("flow_counter"));
            hash_table_foreach(
                sd()->route_ht,
                [](void *v, void *) {
                    EXPECT_EQ(7u, static_cast<hal_brx_stats_route_entry *>(v)->counter_type);
                    return 0;
                },
                nullptr);
        }
        EXPECT_TRUE(logged_containing("ERR Failed to set counter for route ["));
    });
}

// Takes a container with four next-hop counters through create, clear-all and the switch going
// off, then repeats the release for a container the chip never made.
TEST_F(l3_stats, EcmpClearAllAndSwitchOffReleasesNextHopCounters)
{
    isolated([&] {
        up_with_svi();
        svi_ecmp four(9, 4, svi_rif());
        hal_brx_ecmp &ecmp = four.ecmp;
        const std::vector<hal_brx_ecmp_nh_data> &data = four.data;
        const size_t flows = kq_sim_object_count("flow_counter");
        // ECMP statistics are on after the bring-up, so the create also makes one counter for each
        // of the four next hops.
        ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(handle_, KQ_ACCESS_CMD_CREATE, &ecmp));
        ASSERT_NE(0u, ecmp.ecmp_id.sdk_id);
        EXPECT_EQ(flows + 4, kq_sim_object_count("flow_counter"));
        hash_table_t *by_id = hal_brx_nexthop_module_data_get(handle_)->ecmp_sdk_id_ht;
        // The container was made directly and not by the route code, so it is entered in the table
        // by hand; clear-all and the switch write find it there. The key and value point into the
        // local object, so the entry must be removed before that goes.
        ASSERT_EQ(1, hash_table_add(by_id, &ecmp.ecmp_id.sdk_id, sizeof ecmp.ecmp_id.sdk_id, &ecmp));
        // Clear-all: a refused next-hop clear fails it, the other next hops
        // are still cleared.
        for (const hal_brx_ecmp_nh_data &d : data)
            ASSERT_EQ(0, kq_sim_flow_counter_hit(d.nh_data.counter_id, 5, 500));
        // Every counter was given 5 packets before this, so the zeros read back after the second
        // clear-all are the work of the clears.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_clear_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        kq_sim_calls_clear();
        // The answer is 0 for one refused clear, yet all four clears are counted: the failure is
        // remembered and the walk continues.
        EXPECT_EQ(0, hal_brx_stats_ecmp_clear_all(handle_));
        EXPECT_TRUE(logged_containing("ERR Counter(s) clear failed for ecmp [9:"));
        EXPECT_EQ(4u, kq_sim_call_count_of("kq_api_flow_counter_clear_set"));
        EXPECT_EQ(1, hal_brx_stats_ecmp_clear_all(handle_));
        for (const hal_brx_ecmp_nh_data &d : data) {
            kq_flow_counter_set_t set{};
            ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_flow_counter_get(brx_handle, d.nh_data.counter_id, &set, 0));
            EXPECT_EQ(0u, set.flow_counter_packets);
        }
        kq_sim_calls_clear();
        // Switching off must unbind the container once, not once for each next hop, then destroy
        // the four counters and set the ids in the next-hop data back to 0.
        EXPECT_EQ(0, write("/ctrl/hal/brx/stats/ecmp/enable", "0"));
        hash_table_delete(by_id, &ecmp.ecmp_id.sdk_id, sizeof ecmp.ecmp_id.sdk_id, nullptr);
        const auto unbinds = calls_of("kq_api_router_ecmp_counter_bind_set");
        ASSERT_EQ(1u, unbinds.size());
        EXPECT_EQ(ecmp.ecmp_id.sdk_id, call_arg_num(unbinds[0], "ecmp"));
        EXPECT_EQ(flows, kq_sim_object_count("flow_counter"));
        for (const hal_brx_ecmp_nh_data &d : data)
            EXPECT_EQ(0u, d.nh_data.counter_id);
        // A container whose create failed (no SDK id): counters freed, no unbind.
        hal_brx_stats_ecmp_enabled = 1;
        // The copy shares the next-hop array with ecmp, so counter ids given to failed are written
        // into the same data. They must be released again before ecmp itself is destroyed.
        hal_brx_ecmp failed = ecmp;
        failed.ecmp_id.sdk_id = 0;
        ASSERT_TRUE(hal_brx_stats_ecmp_set(handle_, &failed));
        EXPECT_EQ(flows + 4, kq_sim_object_count("flow_counter"));
        // Set directly so that no write callback runs; the release below has to free the four
        // counters by itself, even with the switch already off.
        hal_brx_stats_ecmp_enabled = 0;
        kq_sim_calls_clear();
        hal_brx_stats_ecmp_unset(handle_, &failed);
        // With sdk_id 0 there is no container in the chip to unbind from, so only the counters are
        // destroyed.
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_ecmp_counter_bind_set"));
        EXPECT_EQ(flows, kq_sim_object_count("flow_counter"));
        hal_brx_hw_ecmp_set(handle_, KQ_ACCESS_CMD_DESTROY, &ecmp);
    });
}

// Adaptive containers and NVE flood containers carry no next-hop counters
// while ECMP statistics are on.
TEST_F(l3_stats, AdaptiveAndNveContainersGetNoNextHopCounters)
{
    isolated([&] {
        up_with_svi();
        // The switch is on beyond doubt, so the missing counters can only be due to the kind of
        // container.
        hal_brx_stats_ecmp_enabled = 1;
        const size_t flows = kq_sim_object_count("flow_counter");
        // An NVE flood container, through the hardware create and destroy.
        svi_ecmp nve(12, 2, svi_rif());
        nve.ecmp.ecmp_data.container_type = KQ_ECMP_CONTAINER_TYPE_NVE;
        ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(handle_, KQ_ACCESS_CMD_CREATE, &nve.ecmp));
        ASSERT_NE(0u, nve.ecmp.ecmp_id.sdk_id);
        EXPECT_EQ(flows, kq_sim_object_count("flow_counter"));
        for (const hal_brx_ecmp_nh_data &d : nve.data)
            EXPECT_EQ(0u, d.nh_data.counter_id);
        EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(handle_, KQ_ACCESS_CMD_DESTROY, &nve.ecmp));
        // An adaptive one, whose own create does not ask for counters.
        svi_ecmp adaptive(13, 2, svi_rif());
        adaptive.ecmp.ecmp_type = KQ_ECMP_TYPE_ADAPTIVE;
        // Asked directly for counters, the function answers true and makes none: an adaptive
        // container is passed over, not refused.
        EXPECT_TRUE(hal_brx_stats_ecmp_set(handle_, &adaptive.ecmp));
        EXPECT_EQ(flows, kq_sim_object_count("flow_counter"));
        for (const hal_brx_ecmp_nh_data &d : adaptive.data)
            EXPECT_EQ(0u, d.nh_data.counter_id);
    });
}

// A container the chip holds no counters for (made with the switch off, as
// the ECMP-heavy profile starts, or whose counters ran out) has nothing bound:
// its destruction unbinds nothing and logs no error.
TEST_F(l3_stats, EcmpContainerWithoutCountersIsNotUnbound)
{
    isolated([&] {
        up_with_svi();
        struct row {
            const char *name;
            uint8_t enabled;
            int counter_status;  // injected on every counter allocation; 0 none
        };
        // Both rows end with counter ids of 0, one because nothing was asked for and one because
        // each allocation was refused; the destroy has to treat them alike.
        for (const row &r : {row{"switch off", 0, 0}, row{"counters exhausted", 1, KQ_STATUS_NO_RESOURCES}}) {
            SCOPED_TRACE(r.name);
            svi_ecmp two(11, 2, svi_rif());
            hal_brx_ecmp &ecmp = two.ecmp;
            const std::vector<hal_brx_ecmp_nh_data> &data = two.data;
            hal_brx_stats_ecmp_enabled = r.enabled;
            if (r.counter_status)
                kq_sim_fault_set("kq_api_flow_counter_set", r.counter_status, KQ_SIM_FAULT_ALWAYS, 0);
            const size_t containers = kq_sim_object_count("ecmp");
            // Running out of counters must not fail the create: the container forwards without
            // being counted.
            ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(handle_, KQ_ACCESS_CMD_CREATE, &ecmp));
            kq_sim_fault_clear(nullptr);
            for (const hal_brx_ecmp_nh_data &d : data)
                EXPECT_EQ(0u, d.nh_data.counter_id);
            // The create's calls and log lines are dropped here, so the checks below speak of the
            // destroy alone.
            kq_sim_calls_clear();
            kestd_log_clear();
            EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(handle_, KQ_ACCESS_CMD_DESTROY, &ecmp));
            EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_ecmp_counter_bind_set"));
            EXPECT_FALSE(logged_containing("ERR "));
            EXPECT_EQ(containers, kq_sim_object_count("ecmp"));
        }
    });
}

// Next-hop counters of a layer-3 next-hop group whose container unbind the
// chip refuses: the refused unbind keeps the counters with the next hops, and
// once no container binds them (its next hops replaced, or the container
// destroyed) they are destroyed.  At no point does the chip hold a counter
// that no container record names.
class ecmp_counters : public nhg::nhg_switch {
protected:
    // The next-hop counters the group's container names (none without one).
    std::vector<uint32_t> named(const hal_l3_nhg *g)
    {
        // Ids of 0 are left out, so the size of the result is the number of counters held. Without
        // a container the loop does not start and the result is empty, which is what a deleted
        // group gives.
        std::vector<uint32_t> ids;
        const hal_brx_ecmp *e = container_of(g);
        for (uint32_t i = 0; e && i < e->ecmp_data.num_next_hops; ++i)
            if (const uint32_t id = e->ecmp_data.nh_data[i].nh_data.counter_id)
                ids.push_back(id);
        return ids;
    }
};

TEST_F(ecmp_counters, ARefusedUnbindLosesNoNextHopCounter)
{
    isolated([&] {
        up_svis();
        ASSERT_EQ(1, hal_brx_stats_ecmp_enabled);
        const std::string refused = kq_status_str(KQ_STATUS_ERROR);
        // A chip call to refuse and for how long. A row can hold several, all armed before its
        // single operation.
        struct fault {
            const char *call;
            kq_sim_fault_mode_t mode;
        };
        struct row {
            const char *name;
            std::vector<fault> faults;
            bool update;    // an update to other next hops, else the group's delete
            uint8_t result; // of that slot
        };
        // In the first row the new next hops take over with two new counters and the two old ones
        // are destroyed. In the second the old next hops stay with their two. After the delete no
        // container is left and none are named.
        const row rows[] = {
            {"update", {{"kq_api_router_ecmp_counter_bind_set", KQ_SIM_FAULT_ONCE}}, true, 1},
            // The new next hops refused as well: the container keeps the
            // counters of the old ones, whose unbind the chip still refuses.
            {"update refused",
             {{"kq_api_router_ecmp_counter_bind_set", KQ_SIM_FAULT_ALWAYS}, {"kq_api_router_ecmp_set", KQ_SIM_FAULT_ONCE}},
             true, 0},
            {"delete", {{"kq_api_router_ecmp_counter_bind_set", KQ_SIM_FAULT_ONCE}}, false, 1},
        };
        uint32_t id = 7;
        for (const row &r : rows) {
            SCOPED_TRACE(r.name);
            const size_t flows = kq_sim_object_count("flow_counter");
            // The id goes up first, so the rows use the groups 8, 9 and 10 and none meets what an
            // earlier row left.
            hal_l3_nhg *g = group(++id, {member(10, "10.1.0.2"), member(20, "10.2.0.2")});
            ASSERT_EQ(1, nhg_add(g));
            // Read before the operation, because the delete takes away the container and the
            // expected log line needs its id.
            const uint32_t sdk_id = sdk_id_of(g);
            ASSERT_EQ(2u, named(g).size());
            EXPECT_EQ(flows + 2, kq_sim_object_count("flow_counter"));

            kestd_log_clear();
            for (const fault &f : r.faults)
                ASSERT_EQ(0, kq_sim_fault_set(f.call, KQ_STATUS_ERROR, f.mode, 0));
            if (r.update) {
                group(id, {member(10, "10.1.0.2"), member(20, "10.2.0.3")});
                EXPECT_EQ(r.result, nhg_update(g));
            } else {
                EXPECT_EQ(r.result, nhg_delete(g));
            }
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(logged("ERR Counter unbind for ecmp id " + std::to_string(sdk_id) + " failed: " + refused));
            const std::vector<uint32_t> left = named(g);
            EXPECT_EQ(r.update ? 2u : 0u, left.size());
            // The chip must hold as many counters as the container names. With two named it is
            // flows + 2; a total of flows + 4 would mean that the old pair was lost in the chip.
            EXPECT_EQ(flows + left.size(), kq_sim_object_count("flow_counter"));
            for (uint32_t c : left)
                EXPECT_EQ(1, kq_sim_object_exists("flow_counter", c)) << c;

            if (r.update) {
                EXPECT_EQ(1, nhg_delete(g));
            }
            // The refused update kept its counters with the old next hops; this delete, with the
            // faults cleared, has to release them as well.
            EXPECT_EQ(flows, kq_sim_object_count("flow_counter")) << "after the group's delete";
        }
    });
}

// A counter whose unbind the chip refuses as its RIF or vport goes is kept,
// and destroyed once the chip holds that object no more (its binding went
// with it): the chip ends with the counters it had before the object came.
TEST_F(l2_stats, RefusedUnbindLosesNoRifOrVportCounter)
{
    // An object to make and drop. Each make must add exactly one counter of the named kind, and
    // each drop must unbind it through the named call.
    struct row {
        const char *name;
        const char *kind;    // the chip's counter kind
        const char *unbind;  // the bind call that refuses the unbind
        std::function<void()> make, drop;
    };
    // Finds the first mapped port that has a record and builds its key for VLAN 100. Make and drop
    // each call it and get the same key as long as the ports do not change. With no such port the
    // key is all zero, which the check of ext_vlan catches.
    const auto sub_interface = [] {
        for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp)
            if (hal_port_mapped(hp) && hal_brx_port_get(hal_brx_backend_get(), hp)) {
                hal_if_key k;
                hal_brx_port_if_key_init(hp, 100, 0, &k);
                return k;
            }
        return hal_if_key{};
    };
    // A GRE tunnel's overlay RIF, routed towards its remote end.
    hal_next_hop path{};
    path.ifkey.type = 1;
    // Builds an equal tunnel each time, so the unset finds what the set made. The route is copied
    // as bytes into the tunnel and points to path, which therefore has to outlive every use of the
    // result.
    const auto gre = [&] {
        hal_tunnel t{};
        t.key.type = HAL_IF_TYPE_TUNNEL;
        t.key.tunnel_type = HAL_TUNNEL_TYPE_GRE;
        t.key.local_ip = ipv4("10.0.0.1");
        t.key.remote_ip = ipv4("10.0.9.1");
        t.ttl = 40;
        t.ifindex = 50;
        t.mtu = 1400;
        hal_route r{};
        r.num_next_hops = 1;
        r.next_hops = &path;
        std::memcpy(t.route, &r, sizeof r);
        return t;
    };
    const row rows[] = {
        {"GRE tunnel", "router_counter", "kq_api_router_interface_counter_bind_set",
         [&] {
             hal_tunnel t = gre();
             ASSERT_TRUE(hal_brx::backend_slot<slot::tunnel_set>(handle_)(handle_, &t, 0));
         },
         [&] {
             hal_tunnel t = gre();
             EXPECT_TRUE(hal_brx::backend_slot<slot::tunnel_unset>(handle_)(handle_, &t, 0));
         }},
        {"RIF", "router_counter", "kq_api_router_interface_counter_bind_set",
         [&] {
             ASSERT_EQ(1, bridge_set(5, 3000));
             ASSERT_EQ(1, svi_add(5, 10));
         },
         [&] {
             const hal_if_key key = svi_key(5, 10);
             EXPECT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &key, 5));
         }},
        // Deleted only once the chip lets it go: the counter waits for it.
        {"RIF pending delete", "router_counter", "kq_api_router_interface_counter_bind_set",
         [&] {
             ASSERT_EQ(1, bridge_set(5, 3000));
             ASSERT_EQ(1, svi_add(5, 10));
             // Marking the RIF as in use makes the chip hold on to it, so the delete cannot finish
             // and the RIF becomes pending.
             kq_sim_rif_in_use_set(svi(5, 10)->l3_intf_id, 1);
         },
         [&] {
             // The id is read first because the SVI's record is not to be counted on after the
             // delete.
             const kq_router_interface_t rif = svi(5, 10)->l3_intf_id;
             const hal_if_key key = svi_key(5, 10);
             const size_t counters = kq_sim_object_count("router_counter");
             EXPECT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &key, 5));
             ASSERT_NE(nullptr, hal_brx_l3_intf_del_pending_get(handle_, rif));
             // The unbind has been refused but the RIF is still in the chip, so its counter must
             // stay for now.
             EXPECT_EQ(counters, kq_sim_object_count("router_counter"));
             kq_sim_rif_in_use_set(rif, 0);
             // The pre-sync of the routes tries pending deletes again. The RIF is free by now, so
             // it goes and the kept counter can follow.
             hal_brx_routes_pre_sync(handle_);
             EXPECT_EQ(nullptr, hal_brx_l3_intf_del_pending_get(handle_, rif));
         }},
        {"vport", "flow_counter", "kq_api_port_vport_counter_bind_set",
         [&] {
             ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(handle_)(handle_, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0,
                                                                            0, nullptr, 0, 0, 300, nullptr));
             const hal_if_key key = sub_interface();
             ASSERT_NE(0u, key.ext_vlan);
             static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x21};
             uint32_t error = 0;
             ASSERT_EQ(1, hal_brx::backend_slot<slot::vlan_if_membership_config>(handle_)(
                              handle_, &key, 0x10, mac, 1, -1, 1500, 3, nullptr, nullptr, 0x8100, 0, -1, 0, 0,
                              nullptr, &error));
         },
         [&] {
             const hal_if_key key = sub_interface();
             hal_brx_if_t *ifp = hal_brx_ifp_get(handle_, &key);
             ASSERT_NE(nullptr, ifp);
             // The slot gets a copy of the daemon's interface, so its argument does not lie in the
             // record that the delete is taking apart.
             hal_if daemon_if = ifp->hal_if;
             EXPECT_EQ(1, hal_brx::backend_slot<slot::vlan_port_del>(handle_)(handle_, &daemon_if, daemon_if.mac, 1,
                                                                              -1));
         }},
    };
    four_ports();
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        isolated([&] {
            ASSERT_TRUE(up());
            const size_t before = kq_sim_object_count(r.kind);
            r.make();
            ASSERT_EQ(before + 1, kq_sim_object_count(r.kind));
            // Armed after make, since binding uses the same chip function and would take the fault
            // instead of the unbind.
            ASSERT_EQ(0, kq_sim_fault_set(r.unbind, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            r.drop();
            // This line proves that the refusal was really met; without it an equal count at the
            // end could come from an ordinary release.
            EXPECT_TRUE(logged_containing(" dealloc/unbind for "));
            EXPECT_EQ(before, kq_sim_object_count(r.kind));
        });
    }
}

// A vport of a bridge that is not VLAN-aware is counted whatever the
// switches say, for the lifetime of its binding: a switch write that leaves
// vport and VLAN statistics off takes only the bindings they govern.
TEST_F(l2_stats, SwitchesOffKeepTheVlanUnawareBridgesVports)
{
    struct row {
        const char *node;
        const char *other;  // the other switch, off before the write
    };
    // Both orders are tried because each node has its own write path, and either may be the last
    // to go off.
    const row rows[] = {
        {"/ctrl/hal/brx/stats/vlan/enable", "/ctrl/hal/brx/stats/vport/enable"},
        {"/ctrl/hal/brx/stats/vport/enable", "/ctrl/hal/brx/stats/vlan/enable"},
    };
    four_ports();
    for (const row &r : rows) {
        SCOPED_TRACE(r.node);
        isolated([&] {
            ASSERT_TRUE(up());
            ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(handle_)(handle_, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0,
                                                                           0, nullptr, 0, 0, 300, nullptr));
            hal_if_key key{};
            // The loop ends at the first usable port, when the key gets its VLAN. The ifindex is
            // made known right after, before the vport is made, so that its device can be
            // registered.
            for (uint32_t hp = 0; hp < hal_num_ports_max && !key.ext_vlan; ++hp)
                if (hal_port_mapped(hp) && hal_brx_port_get(handle_, hp))
                    hal_brx_port_if_key_init(hp, 100, 0, &key);
            ASSERT_NE(0u, key.ext_vlan);
            kestd_ifindex_add("swp1.100", 2100, &key);
            static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x22};
            uint32_t error = 0;
            ASSERT_EQ(1, hal_brx::backend_slot<slot::vlan_if_membership_config>(handle_)(
                             handle_, &key, 0x10, mac, 1, -1, 1500, 3, nullptr, nullptr, 0x8100, 0, -1, 0, 0, nullptr,
                             &error));
            ASSERT_EQ(1, hash_table_count(sd()->vport_ht));
            ASSERT_TRUE(kestd_stat_dev_registered(2100));
            // A binding the switches govern: a vport counted for VLAN statistics.
            const hal_if_key sub = known_key(HAL_IF_TYPE_PORT, 1, 20, 2020);
            // Bridge 0 means that no VLAN-unaware bridge speaks for this vport: it is counted for
            // VLAN statistics alone and is the one binding the writes have to remove.
            ASSERT_EQ(1, hal_brx_stats_vport_set(handle_, &sub, 0x20010001, 0));
            ASSERT_EQ(2, hash_table_count(sd()->vport_ht));
            // Both vports are counted at this point. The writes must bring the total to flows - 1,
            // and removing the bridge's vport at the end to flows - 2.
            const size_t flows = kq_sim_object_count("flow_counter");

            EXPECT_EQ(0, write(r.other, "0"));
            EXPECT_EQ(0, write(r.node, "0"));
            EXPECT_EQ(0, hal_brx_stats_vport_enabled);
            EXPECT_EQ(0, hal_brx_stats_vlan_enabled);
            EXPECT_EQ(nullptr, hal_brx_stats_vport_entry_find(handle_, 0x20010001));
            EXPECT_EQ(1, hash_table_count(sd()->vport_ht)) << "the bridge's vport keeps its counter";
            EXPECT_TRUE(kestd_stat_dev_registered(2100)) << "and its statistics device";
            EXPECT_EQ(flows - 1, kq_sim_object_count("flow_counter"));

            // Switched on and off again: still one binding each time.
            EXPECT_EQ(0, write(r.node, "1"));
            // The vport was bound all along, so the write of 1 must not bind it a second time, and
            // the write of 0 must again leave it alone.
            EXPECT_EQ(0, write(r.node, "0"));
            EXPECT_EQ(1, hash_table_count(sd()->vport_ht));
            EXPECT_TRUE(kestd_stat_dev_registered(2100));

            // Its own removal still releases it all.
            hal_brx_if_t *ifp = hal_brx_ifp_get(handle_, &key);
            ASSERT_NE(nullptr, ifp);
            hal_if daemon_if = ifp->hal_if;
            EXPECT_EQ(1, hal_brx::backend_slot<slot::vlan_port_del>(handle_)(handle_, &daemon_if, daemon_if.mac, 1, -1));
            EXPECT_EQ(0, hash_table_count(sd()->vport_ht));
            EXPECT_FALSE(kestd_stat_dev_registered(2100));
            EXPECT_EQ(flows - 2, kq_sim_object_count("flow_counter"));
        });
    }
}

// A switch written on binds the counters a switch on since the start would
// have bound, and no more: a routed port's own vport (a plain port key) gets
// none, a sub-interface's does.  Counters bound beyond that were never
// released while the ports stayed, slot 2 included.
TEST_F(l2_stats, SwitchWrittenOnCountsWhatCreationWould)
{
    struct row {
        const char *off_first;  // written 0 before, or nullptr
        const char *on;         // then written 1
    };
    // The first row writes a switch that is already on, the second switches the same one off and
    // on, and the third moves the counting from VLAN to vport statistics. The number of counters
    // has to come out the same.
    const row rows[] = {
        {nullptr, "/ctrl/hal/brx/stats/vlan/enable"},  // on since the start: written again
        {"/ctrl/hal/brx/stats/vlan/enable", "/ctrl/hal/brx/stats/vlan/enable"},
        {"/ctrl/hal/brx/stats/vlan/enable", "/ctrl/hal/brx/stats/vport/enable"},
    };
    four_ports();
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.off_first ? r.off_first : "-") + " then " + r.on);
        isolated([&] {
            handle_ = testsupport::bring_up(1);
            ASSERT_NE(nullptr, handle_);
            const size_t routed_vports = hash_table_count(hal_brx_if_module_data_get(handle_)->vport_ht);
            // These vports are the ones a careless bind of everything would count. Without them
            // the test could not fail for the reason it was written.
            ASSERT_LE(4u, routed_vports) << "every port in service is routed through a vport of its own";
            const size_t flows = kq_sim_object_count("flow_counter");
            hal_if_key sub{};
            for (uint32_t hp = 0; hp < hal_num_ports_max && !sub.ext_vlan; ++hp)
                if (hal_port_mapped(hp) && hal_brx_port_get(handle_, hp))
                    hal_brx_port_if_key_init(hp, 100, 0, &sub);
            static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x23};
            uint32_t error = 0;
            ASSERT_EQ(1, hal_brx::backend_slot<slot::vlan_if_membership_config>(handle_)(
                             handle_, &sub, 0, mac, 0, -1, 1500, 3, nullptr, nullptr, 0x8100, 0, -1, 0, 0, nullptr,
                             &error));
            ASSERT_EQ(flows + 1, kq_sim_object_count("flow_counter")) << "the sub-interface's vport is counted";

            if (r.off_first) {
                EXPECT_EQ(0, write(r.off_first, "0"));
            }
            EXPECT_EQ(0, write(r.on, "1"));
            // With four routed ports, counting their own vports too would give flows + 5 and not
            // flows + 1.
            EXPECT_EQ(flows + 1, kq_sim_object_count("flow_counter"));
            EXPECT_EQ(1u, hash_table_count(sd()->vport_ht));
            const hal_brx_if_t *ifp = hal_brx_ifp_get(handle_, &sub);
            ASSERT_NE(nullptr, ifp);
            ASSERT_NE(nullptr, ifp->default_vport);
            // The single binding must be the one of the sub-interface's own vport; the count alone
            // would also fit a wrong vport.
            EXPECT_NE(nullptr, hal_brx_stats_vport_entry_find(handle_, ifp->default_vport->vport_lid));
        });
    }
}

// A counter kept since its unbind was refused is still bound to its RIF
// when the RIF lives on: brought back from its pending delete by slot 69, or
// its statistics switched off and on again.  The kept counter is let go
// first, so the RIF gets a counter again and the chip keeps no counter that
// nothing names.
TEST_F(l2_stats, RifLivingOnPastARefusedUnbindGetsItsCounterAgain)
{
    // The off step makes the module give up the counter while the RIF stays in the chip, and the
    // on step asks for it to be counted again.
    struct row {
        const char *name;
        std::function<void(kq_router_interface_t)> off, on;
    };
    const hal_if_key key = svi_key(5, 10);
    const row rows[] = {
        {"back from its pending delete",
         [&](kq_router_interface_t rif) {
             // A RIF in use cannot be deleted, so the delete leaves it pending, still bound to the
             // counter whose unbind was refused.
             kq_sim_rif_in_use_set(rif, 1);
             EXPECT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &key, 5));
             ASSERT_NE(nullptr, hal_brx_l3_intf_del_pending_get(handle_, rif));
         },
         [&](kq_router_interface_t rif) {
             EXPECT_EQ(1, svi_add(5, 10));
             EXPECT_EQ(nullptr, hal_brx_l3_intf_del_pending_get(handle_, rif));
             // The mark is taken off only after the SVI is back, so the RIF cannot have been
             // destroyed and made anew in between.
             kq_sim_rif_in_use_set(rif, 0);
         }},
        {"statistics switched off and on",
         [&](kq_router_interface_t) { EXPECT_EQ(0, write("/ctrl/hal/brx/stats/router/enable", "0")); },
         [&](kq_router_interface_t) { EXPECT_EQ(0, write("/ctrl/hal/brx/stats/router/enable", "1")); }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        isolated([&] {
            ASSERT_TRUE(up());
            const size_t before = kq_sim_object_count("router_counter");
            ASSERT_EQ(1, bridge_set(5, 3000));
            ASSERT_EQ(1, svi_add(5, 10));
            const kq_router_interface_t rif = svi(5, 10)->l3_intf_id;
            ASSERT_NE(0u, rif_counter(rif));
            ASSERT_EQ(before + 1, kq_sim_object_count("router_counter"));

            ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_interface_counter_bind_set", KQ_STATUS_ERROR,
                                          KQ_SIM_FAULT_ONCE, 0));
            r.off(rif);
            kq_sim_fault_clear(nullptr);
            ASSERT_TRUE(logged_containing(" dealloc/unbind for rif "));
            // The module no longer lists a counter for the RIF although the chip still has one
            // bound to it; this is the state the on step has to cope with.
            EXPECT_EQ(0u, rif_counter(rif));

            kestd_log_clear();
            r.on(rif);
            ASSERT_NE(nullptr, svi(5, 10));
            // An equal id shows that this is the old RIF living on. A new RIF would have no old
            // counter in the way and would prove nothing.
            ASSERT_EQ(rif, svi(5, 10)->l3_intf_id);
            EXPECT_FALSE(logged_containing("ERR "));
            const uint32_t counter = rif_counter(rif);
            ASSERT_NE(0u, counter);
            kq_router_interface_t bound = 0;
            // The chip is asked as well, since an entry in the module's table does not show that
            // the counter is bound to this RIF.
            EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_counter_bind_get(brx_handle, counter, &bound));
            EXPECT_EQ(rif, bound);
            // One counter for one RIF: the kept one has been destroyed, otherwise the total would
            // be before + 2.
            EXPECT_EQ(before + 1, kq_sim_object_count("router_counter"));
        });
    }
}

// A statistics switch written on whose counter the chip refuses (made or
// bound) takes back what it bound and fails the write, rather than answering
// done with nothing counted: the operator's write sent again counts every
// router interface, and the chip is as before the switch went off.
TEST_F(l2_stats, ASwitchWrittenOnWhoseCounterIsRefusedFailsUntilSentAgain)
{
    // The two calls are the two steps of counting a RIF, making the counter and binding it. In the
    // second case a counter already exists when the refusal comes and has to be destroyed.
    for (const char *call : {"kq_api_router_counter_extended_set", "kq_api_router_interface_counter_bind_set"}) {
        SCOPED_TRACE(call);
        isolated([&] {
            ASSERT_TRUE(up());
            ASSERT_EQ(1, bridge_set(5, 3000));
            ASSERT_EQ(1, svi_add(5, 10));
            // The picture of the chip with the RIF counted is what the second write has to
            // reproduce.
            const std::vector<std::string> counted = kq_sim_picture();
            ASSERT_EQ(0, write("/ctrl/hal/brx/stats/router/enable", "0"));
            // The picture must change when the counters go, or the comparison at the end would
            // hold even with nothing counted.
            ASSERT_NE(counted, kq_sim_picture());

            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            // The refused write answers something other than 0, and since the bindings were taken
            // back, the same write can simply be sent again.
            EXPECT_NE(0, write("/ctrl/hal/brx/stats/router/enable", "1"));
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(0, write("/ctrl/hal/brx/stats/router/enable", "1"));
            EXPECT_EQ(counted, kq_sim_picture());
        });
    }
}

// A bridge counter whose unbind the chip refused as the bridge switch went
// off still holds its bridge: it is kept, and let go before the switch binds
// the bridge again, or when the bridge goes, so the chip ends with the
// counters the switch's first write left and the bridge is counted again.
TEST_F(l2_stats, BridgeCounterKeptPastARefusedUnbindIsLetGoLater)
{
    // The two ways out for a kept counter. The flag says whether the bridge must be counted in the
    // end, which also decides the total that is expected.
    struct row {
        const char *name;
        bool counted;  // the bridge is counted at the end
        std::function<void()> then;
    };
    const row rows[] = {
        {"the switch on again", true, [&] { EXPECT_EQ(0, write("/ctrl/hal/brx/stats/bridge/enable", "1")); }},
        {"the bridge removed", false,
         [&] { EXPECT_EQ(1, hal_brx::backend_slot<slot::bridge_unset>(handle_)(handle_, 5)); }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        isolated([&] {
            ASSERT_TRUE(up());
            // Taken before the bridge is made, so it is the right total for the row that removes
            // the bridge again.
            const size_t flows = kq_sim_object_count("flow_counter");
            ASSERT_EQ(1, bridge_set(5, 3000));
            const uint16_t vfid = static_cast<uint16_t>(hal_brx_vid_vfid_get(handle_, 5, 3000));
            ASSERT_NE(HAL_BRX_VID_VFID_NONE, vfid);
            // The bridge switch is refused while VLAN statistics are on, so this write has to come
            // first.
            ASSERT_EQ(0, write("/ctrl/hal/brx/stats/vlan/enable", "0"));
            ASSERT_EQ(0, write("/ctrl/hal/brx/stats/bridge/enable", "1"));
            ASSERT_NE(nullptr, hal_brx_stats_bridge_vfid_entry_find(handle_, vfid));
            const size_t counted = kq_sim_object_count("flow_counter");
            ASSERT_GT(counted, flows);

            ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_counter_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            // The write answers 0 although an unbind was refused: the bridge loses its entry in
            // the table, and the counter is kept aside because the chip still has it bound.
            EXPECT_EQ(0, write("/ctrl/hal/brx/stats/bridge/enable", "0"));
            kq_sim_fault_clear(nullptr);
            ASSERT_TRUE(logged_containing(" dealloc/unbind for bridge-id "));
            EXPECT_EQ(nullptr, hal_brx_stats_bridge_vfid_entry_find(handle_, vfid));

            kestd_log_clear();
            r.then();
            EXPECT_FALSE(logged_containing("alloc/bind for vfid")) << "no bind refused for a counter left bound";
            const hal_brx_stats_counter_entry *e = hal_brx_stats_bridge_vfid_entry_find(handle_, vfid);
            EXPECT_EQ(r.counted, e != nullptr);
            if (e) {
                kq_flow_counter_id_t bound = 0;
                EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_bridge_counter_bind_get(brx_handle, vfid, &bound));
                // The counter the chip has bound must be the one in the table. If the old one were
                // still bound, the ids would differ.
                EXPECT_EQ(e->counter_id, bound);
            }
            // With the switch on again the total is that of the first write, so the kept counter
            // was replaced and not added to; with the bridge gone it is back at the number before
            // the bridge.
            EXPECT_EQ(r.counted ? counted : flows, kq_sim_object_count("flow_counter"));
        });
    }
}

} // namespace
} // namespace stats
