// The bring-up roads of the fault sweep: the cold, warm and fast start of every board (every call
// of the start failed in turn), a cold start of four ports run again after its end (once with a
// bridge member held across it), PTP and the datapath files, a bridge right after the start, the
// MAC batch writer and a port unmapped.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <kestd_env.h>
#include <kestd_poll.h>
#include <kestd_test.h>
#include <hal_brmac.h>
#include <hal_link_settings.h>
#include <hal_swport.h>
#include <kq_api_ar.h>
#include <kq_api_bulk_counter.h>
#include <kq_api_hash.h>
#include <kq_api_span.h>
#include <kq_sim_acl.h>
#include <kq_sim_fdb.h>
#include <kq_sim_module.h>
#include <rtnl_kq_netdev.h>

#include "acl/hal_brx_acl.h"
#include "core/hal_brx_backend.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "datapath/hal_brx_datapath.h"
#include "nexthop/hal_brx_ecmp.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "interface/hal_brx_backend_slots_interface.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_vport.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_l2_member.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_internal.h"
#include "nexthop/hal_brx_l3_nexthop.h"
#include "l3/hal_brx_l3mc.h"
#include "port/hal_brx_lane_cache.h"
#include "l3/hal_brx_mpls.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_bulk.h"
#include "l2/hal_brx_port_security.h"
#include "port/hal_brx_port_storm.h"
#include "port/hal_brx_port_swport.h"
#include "core/hal_brx_sdk_handle.h"
#include "port/hal_brx_sfp.h"
#include "core/hal_brx_start_mode.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "tests/acl/flx_fixture.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"
#include "tools/kestd-sim/sim_root.h"
#include "utils/hal_brx_mc_container.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

// A cold start, then the daemon's first bridge (slot 74, an internal VLAN)
// and its SVI's interface record.  The interface records make no SDK call of
// their own: the road checks that they are taken after every failure a
// bring-up survives, and that nothing leaks when the start fails.
bool bridge_add()
{
    if (!cold())
        return false;
    return road_steps([&] {
        auto set = hal_brx::backend_slot<slot::bridge_set>(g_handle);
        if (!set || set(g_handle, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) != 1)
            return false;
        const uint32_t bridge_vlan = hal_brx_bridge_id_to_vlan(g_handle, 1, nullptr);
        hal_if_key svi;
        hal_brx_if_svi_key_make(bridge_vlan, 1, &svi);
        const hal_brx_if_t *ifp = hal_brx_vlan_if_add(g_handle, &svi, static_cast<uint16_t>(bridge_vlan), 0);
        return ifp && hal_brx_ifp_get(g_handle, &svi) == ifp;
    });
}

// A warm start needs what a cold start of the same board leaves: the lane
// cache; the SDK kernel module in fast-boot mode; no boot marker (which would
// mean the daemon restarted, and the start would be a fast one).
int after_a_cold_start()
{
    if (!cold())
        return prepare_failed;
    const std::string root = kestd_root_get();
    std::error_code ec;
    std::filesystem::remove(root + HAL_BRX_BOOT_MARKER, ec);
    if (!kestd_sim::write_file(root, HAL_BRX_FAST_BOOT_PARAM, "1\n"))
        return prepare_failed;
    if (!std::filesystem::exists(root + dev_port_cache_path)) {
        // Without the lane cache a warm start has nothing to read: the
        // preparation fails, and with it the road's test.
        std::fprintf(stderr, "no lane cache at %s after a cold start\n", dev_port_cache_path);
        return prepare_failed;
    }
    return prepare_done;
}

// A cold start with PTP enabled by the daemon: the PTP module registers its
// traps and sets the SDK's PTP mode in pass 1.
bool cold_with_ptp()
{
    kestd_settings_set_ptp_enable(1);
    return cold();
}

// The daemon's fast link-up of the first port through port operations 10
// and 11 (PTASv2 on the first-generation chips).
bool port_tuning()
{
    return hal_port_enable_media_depended_linkup_flow(0, 1) == 0 && hal_port_enable_short_tuning(0, 1) == 0;
}

// A cold start with PTP, then the port tuning.
bool cold_with_ptp_then_port_tuning()
{
    return cold_with_ptp() && port_tuning();
}

bool cold_with_ptp_then_port_tuning_again()
{
    return bring_up_again() && port_tuning();
}

// The daemon's datapath files, read once the switch is up.
int with_datapath_files()
{
    const std::string root = kestd_root_get();
    const bool ok = kestd_sim::write_file(root, HAL_SH_QOS_INFRA_CONF,
                                          "scheduling/algorithm = dwrr\n"
                                          "traffic/priority_group_list = [bulk, lossless]\n"
                                          "priority_group/lossless/id = 3\n"
                                          "priority_group/lossless/cos_list = [3, 4]\n"
                                          "priority_group/bulk/cos_list = [0, 1, 2, 5, 6, 7]\n"
                                          "cos_egr_queue/cos_2/uc = 6\n") &&
                    kestd_sim::write_file(root, HAL_SH_DATAPATH_CONF, "dos/enable = 1\n");
    return ok ? prepare_done : prepare_failed;
}

// A cold start, then the daemon loads its datapath files through the
// datapath table and reads the buffer dump.  The files make no SDK call: the
// whole run is swept, so every bring-up failure meets the readers.
bool datapath_files()
{
    hal_brx_backend *handle = hal_brx_backend_get();
    hal_brx_datapath_ops *dp = handle ? hal_brx::backend_table<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>(hal_brx_backend_ops)
                                      : nullptr;
    if (!dp || dp->file_read(handle) != 0 || dp->qos_config_file_read(handle) != 0 ||
        dp->fast_linkup_config_file_read(handle) != 0)
        return false;
    char *dump = kestd_zof_read(HAL_SH_PACKET_BUFFERS_NODE);
    const bool shown = dump && std::string(dump).find(" iPort.PG:") != std::string::npos;
    std::free(dump);
    return shown;
}

bool cold_then_datapath_files()
{
    return cold() && datapath_files();
}

bool cold_then_datapath_files_again()
{
    return bring_up_again() && datapath_files();
}

const std::vector<rule> kColdRules = kBringUpRules;

// A fast start of a fresh root: no boot marker yet, so the start leaves one
// and brings the chip up as a cold start does, in the SDK's fast mode.
bool fast()
{
    return bring_up(KESTD_MODE_FAST);
}

const std::vector<rule> kFastRules = kBringUpRules;

// PTP starts after the host interface and makes the last trap calls of the
// bring-up: a trap of its own that the SDK refuses fails its start.  These
// rows come first, before the host interface's rows for the same calls.
const std::vector<rule> kPtpRules = with(
    std::vector<rule>{
        {"kq_api_host_ifc_trap_id_ext_set", times::last, end::failed, 0, true,
         "PTP's own trap is refused: logged, PTP's start and the bring-up fail"},
        {"kq_api_host_ifc_trap_id_register_set", times::last, end::failed, 0, true,
         "PTP's own trap registration is refused: logged, PTP's start and the bring-up fail"},
    },
    kColdRules);

const std::vector<rule> kWarmRules = with(kBringUpRules, {
    {"kqd_dpt_set_access_control", times::last, end::succeeded, 0, true,
     "after the two post-initialisation calls, the warm-start bracket around SDK calls only logs its failures"},
});

// The MAC batch writer's call: a batch of MACs into a forwarding domain.
bool mac_set()
{
    if (kq_api_open(nullptr, &brx_handle) != KQ_STATUS_SUCCESS)
        return false;
    uint16_t fid = 0;
    if (hal_brx_fid_alloc(nullptr, &fid) != KQ_STATUS_SUCCESS)
        return false;
    kq_fdb_uc_mac_addr_params_t macs[8] = {};
    for (uint8_t i = 0; i < 8; ++i) {
        macs[i].fid_vid = fid;
        macs[i].mac_addr[0] = 0x02;
        macs[i].mac_addr[5] = i;
        macs[i].log_port = 0x10100;
    }
    uint32_t done = 0;
    return hal_brx_sdk_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, macs, 8, &done) == KQ_STATUS_SUCCESS &&
           done == 8;
}

const std::vector<rule> kMacSetRules = {
    {"kq_api_open", times::every, end::failed, 0, false, "the road's own SDK open, before any wrapper runs"},
};

// A cold bring-up whose ports the daemon then releases and takes out of
// service (slot 2).
bool unmap()
{
    if (!cold())
        return false;
    return road_steps([&] {
        for (uint32_t port = 0; port < hal_num_ports_max; ++port)
            if (hal_port_mapped(port))
                kestd_port_state_set(port, HAL_PORT_STATE_RELEASING);
        return hal_brx_backend_deinit(hal_brx_backend_get()) == 1;
    });
}

// A refused SDK step of the unmap is logged and stops that device's unmap;
// the de-initialisation goes on with the other devices and modules, and
// slot 2 answers that it was not all done (the rules of the unmap's own
// mapping calls come before the bring-up's, which let the same calls fail).
const std::vector<rule> kUnmapRules = with(
    std::vector<rule>{
        {"kq_api_port_mapping_set", times::last, end::failed, 0, true,
         "the unmap's mapping removal is refused: logged, the device's unmap stops and slot 2 answers failure"},
        {"kq_api_port_swid_bind_set", times::last, end::failed, 0, true,
         "the unmap's partition unbinding is refused: logged, the device's unmap stops and slot 2 answers failure"},
        {"kq_api_acl_group_get", times::every, end::succeeded, 0, true,
         "a port group whose ACL count cannot be read is logged and the port unbound all the same (the chip's "
         "not-bound says there was nothing to undo); the end succeeds"},
    },
    kInServiceRules);

// A cold bring-up of four ports ended (slot 2, the daemon still holding its
// ports) and brought up again (slot 0): the second bring-up takes what the
// first left in the chip, the ports among it, and fails as a first one does.
// When it succeeds without a fault every port is in service again.
bool cold_again()
{
    // the ports' kernel network devices, as the host has them
    kq_netdev_recorder_start();
    if (!cold() || hal_brx_backend_deinit(g_handle) != 1)
        return false;
    return road_steps([&] {
        if (hal_brx_backend_init(g_handle, 0) != 1)
            return false;
        uint32_t in_service = 0;
        for (uint32_t port = 0; port < hal_num_ports_max; ++port)
            in_service += hal_port_mapped(port) && hal_brx_port_get(g_handle, port) ? 1 : 0;
        if (in_service != 4)
            std::fprintf(stderr, "bring-up again: %u of 4 ports in service\n", in_service);
        return true;
    });
}

// A port the chip refuses to take out of service or to map again is logged
// and the bring-up goes on without it, as a first bring-up does.
const std::vector<rule> kColdAgainRules = with(kInServiceRules, {
    {"kq_api_port_deinit_set", times::every, end::succeeded, 0, true,
     "a port the first bring-up left in service that the chip will not de-initialise is logged; the new bring-up "
     "maps it again"},
});

// The daemon's default ports (host argument 1), the first of them a member
// of br0, ended with the port held (slot 2) and brought up again (slot 0,
// host argument 1): the second bring-up takes the member over, taking it out
// of br0, and the daemon sends its join again, then runs its pre-sync pass
// (slot 45).  One member only, so that the second of the own MAC entry's
// calls, which the sweep fails, is the take-over's delete.
bool member_held_again()
{
    kq_netdev_recorder_start();
    if (!default_ports())
        return false;
    static uint32_t member = 0;
    while (member < hal_num_ports_max && !hal_port_mapped(member))
        ++member;
    auto join_br0 = [] {
        hal_if_key key{};
        key.type = HAL_IF_TYPE_PORT;
        key.id = member;
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(member + 1)};
        uint32_t error = 0;
        constexpr uint32_t k_learning = 0x10, k_flood = 0x20, k_forwarding = 3;
        return hal_brx::backend_slot<slot::vlan_if_membership_config>(g_handle)(
                   g_handle, &key, k_learning | k_flood, mac, 1, -1, 9216, k_forwarding, nullptr, nullptr, 0x8100,
                   0, -1, 0, 0, nullptr, &error) == 1;
    };
    if (member == hal_num_ports_max ||
        hal_brx::backend_slot<slot::bridge_set>(g_handle)(g_handle, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr,
                                                          0, 0, 300, nullptr) != 1 ||
        !join_br0() || hal_brx_backend_deinit(g_handle) != 1)
        return false;
    static daemon_ops ops;
    return road_steps([&] {
        ops.begin();
        return ops([] { return hal_brx_backend_init(g_handle, 1) == 1; }) && ops(join_br0) &&
               ops([] { return hal_brx::backend_slot<slot::bridges_pre_sync>(g_handle)(g_handle) == 1; });
    });
}

// The last times of the join's calls are the join sent again, which answers
// their refusal; the shared rows after them cover the earlier times: the
// take-over's tear-down of the held member and the ports' default set-up.
const std::vector<rule> kMemberHeldAgainRules = with(
    with(std::vector<rule>{
             {"kq_api_router_interface_state_set", times::last, end::failed, 0, true,
              "the last is the fourth port's RIF made by the default set-up of the bring-up again: refused, it is "
              "taken back and fails that port's set-up and slot 0, which sent again makes it"},
             {"kq_api_fdb_uc_mac_addr_set", times::last, end::failed, 0, true,
              "the last is the member's own MAC entry in br0: refused, its join answers 0 and the join sent again "
              "adds it"},
             {"kq_api_mstp_inst_port_state_set", times::last, end::failed, 0, true,
              "the last is the member's forwarding state in br0: refused, its join answers 0 and the join sent "
              "again sets it"},
             {"kq_api_bridge_vport_set", times::last, end::failed, 0, true,
              "the last is the member's vport bound to br0: refused, its join answers 0 and the join sent again "
              "binds it"},
         },
         with(kColdAgainRules, kDefaultPortSetupRules)),
    kMembershipRules);

const road kBringUpRoads[] = {
    {"corvane_mac_set", "corvane", nullptr, mac_set, kMacSetRules, nullptr, kNoRetryWrappers},
    {"corvane2_unmap", "corvane2", with_four_ports, unmap, kUnmapRules},
    {"corvane_cold", "corvane", nullptr, cold, kColdRules, bring_up_again},
    {"corvane_cold_again", "corvane", with_four_ports, cold_again, kColdAgainRules},
    {"corvane_warm", "corvane", after_a_cold_start, warm, kWarmRules, bring_up_again},
    {"corvane_fast", "corvane", nullptr, fast, kFastRules, bring_up_again},
    {"corvane_a1_cold", "corvane_a1", nullptr, cold, kColdRules, bring_up_again},
    {"corvane_a1_warm", "corvane_a1", after_a_cold_start, warm, kWarmRules, bring_up_again},
    {"corvane_a1_fast", "corvane_a1", nullptr, fast, kFastRules, bring_up_again},
    {"corvane2_cold", "corvane2", nullptr, cold, kColdRules, bring_up_again},
    {"corvane2_cold_again", "corvane2", with_four_ports, cold_again, kColdAgainRules},
    {"corvane_a1_member_held_again", "corvane_a1", with_four_ports, member_held_again, kMemberHeldAgainRules},
    {"corvane2_warm", "corvane2", after_a_cold_start, warm, kWarmRules, bring_up_again},
    {"corvane2_fast", "corvane2", nullptr, fast, kFastRules, bring_up_again},
    {"corvane3_cold", "corvane3", nullptr, cold, kColdRules, bring_up_again},
    {"corvane3_warm", "corvane3", after_a_cold_start, warm, kWarmRules, bring_up_again},
    {"corvane3_fast", "corvane3", nullptr, fast, kFastRules, bring_up_again},
    {"corvane4_cold", "corvane4", nullptr, cold, kColdRules, bring_up_again},
    {"corvane4_cold_again", "corvane4", with_four_ports, cold_again, kColdAgainRules},
    {"corvane4_warm", "corvane4", after_a_cold_start, warm, kWarmRules, bring_up_again},
    {"corvane4_fast", "corvane4", nullptr, fast, kFastRules, bring_up_again},
    {"corvane5_cold", "corvane5", nullptr, cold, kColdRules, bring_up_again},
    {"corvane5_warm", "corvane5", after_a_cold_start, warm, kWarmRules, bring_up_again},
    {"corvane5_fast", "corvane5", nullptr, fast, kFastRules, bring_up_again},
    {"corvane2_datapath_files", "corvane2", with_datapath_files, cold_then_datapath_files, kColdRules,
     cold_then_datapath_files_again},
    {"corvane_ptp_port_tuning", "corvane", nullptr, cold_with_ptp_then_port_tuning, kPtpRules,
     cold_with_ptp_then_port_tuning_again},
    {"corvane3_ptp", "corvane3", nullptr, cold_with_ptp, kPtpRules, bring_up_again},
    {"corvane2_bridge_add", "corvane2", nullptr, bridge_add, kBridgeRules},
};

SWEEP_ROADS(bring_up_roads, bring_up_fault_sweep, ::testing::ValuesIn(kBringUpRoads));

}  // namespace
} // namespace sweep
