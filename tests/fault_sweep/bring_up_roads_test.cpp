// The roads of the fault sweep, one row each, and the sweep over them: one
// test case per road, so CTest runs the roads side by side.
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

#include "hal_brx_acl.h"
#include "hal_brx_backend.h"
#include "hal_brx_datapath.h"
#include "hal_brx_if_keys.h"
#include "hal_brx_if_vport.h"
#include "hal_brx_host_ifc.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_l2_fdb.h"
#include "hal_brx_l2_member.h"
#include "hal_brx_lane_cache.h"
#include "hal_brx_port.h"
#include "hal_brx_port_bulk.h"
#include "hal_brx_port_security.h"
#include "hal_brx_port_swport.h"
#include "hal_brx_l3.h"
#include "hal_brx_ecmp.h"
#include "hal_brx_l3_nexthop.h"
#include "hal_brx_l3_internal.h"
#include "hal_brx_l3mc.h"
#include "hal_brx_mpls.h"
#include "utils/hal_brx_mc_container.h"
#include "hal_brx_port_storm.h"
#include "hal_brx_sdk_handle.h"
#include "hal_brx_sfp.h"
#include "hal_brx_start_mode.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "qos_rules.h"
#include "sweep.h"
#include "tests/acl/flx_fixture.h"
#include "tools/kestd-sim/sim_root.h"

namespace sweep {
namespace {

// Enumeration and slot 0 in the daemon's start mode `mode`.
hal_brx_backend *g_handle; // of the last bring-up

bool bring_up(uint32_t mode, int32_t host_arg = 0)
{
    my_mode = mode;
    int32_t found = -1;
    hal_brx_backend *handle = nullptr;
    void *ports = nullptr;
    const uint8_t enumerated = hal_brx_enum_backends(&found, &handle, 0, 0, &ports);
    std::free(ports);
    if (enumerated != 1 || found != 1 || !handle)
        return false;
    g_handle = handle;
    kestd_backend_set(handle);
    return hal_brx_backend_init(handle, host_arg) == 1;
}

bool cold() { return bring_up(KESTD_MODE_COLD); }
bool warm() { return bring_up(KESTD_MODE_WARM); }

// A cold start, then the daemon's first bridge (slot 74, an internal VLAN)
// and its SVI's interface record.  The interface records make no SDK call of
// their own: the road checks that they are taken after every failure a
// bring-up survives, and that nothing leaks when the start fails.
bool bridge_add()
{
    if (!cold())
        return false;
    road_starts_here();
    auto set = hal_brx::backend_slot<74>(g_handle);
    if (!set || set(g_handle, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) != 1)
        return false;
    const uint32_t bridge_vlan = hal_brx_bridge_id_to_vlan(g_handle, 1, nullptr);
    hal_if_key svi;
    hal_brx_if_svi_key_make(bridge_vlan, 1, &svi);
    const hal_brx_if_t *ifp = hal_brx_vlan_if_add(g_handle, &svi, static_cast<uint16_t>(bridge_vlan), 0);
    return ifp && hal_brx_ifp_get(g_handle, &svi) == ifp;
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
        // A board whose firmware and chip disagree on the port count writes
        // no lane cache: there is nothing a warm start could read.
        std::fprintf(stderr, "no lane cache at %s after a cold start\n", dev_port_cache_path);
        return prepare_not_yet;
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

// The same, then the daemon's fast link-up of the first port through port
// operations 10 and 11 (PTASv2 on the first-generation chips).
bool cold_with_ptp_then_port_tuning()
{
    return cold_with_ptp() && hal_port_enable_media_depended_linkup_flow(0, 1) == 0 &&
           hal_port_enable_short_tuning(0, 1) == 0;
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
bool cold_then_datapath_files()
{
    if (!cold())
        return false;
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

// Calls whose failure a bring-up answers otherwise than by failing.
const std::vector<rule> kBringUpRules = {
    {"kq_log_init", times::every, end::succeeded, 0, false,
     "the logger's pass sets up the SDK's log facility without checking it"},
    {"kq_api_port_parser_attr_get", times::every, end::succeeded, 0, true,
     "the VPN module applies the VXLAN parsing depth in pass 1: a refused read is logged, the start goes on"},
    {"kq_api_port_parser_attr_set", times::every, end::succeeded, 0, true,
     "the VPN module applies the VXLAN parsing depth in pass 1: a refused depth is logged, the start goes on"},
    {"kq_net_init", times::every, end::succeeded, 0, false,
     "the logger's pass sets up the SDK's network interfaces without checking it"},
    {"kq_api_dbg_api_logger_set", times::every, end::succeeded, 0, true,
     "basic initialisation starts the SDK API logger, a debug aid, and goes on when it fails"},
    {"kq_api_kq_sdk_version_get", times::every, end::succeeded, 0, false,
     "the version record only feeds the information line enumeration ends with"},
    {"kqd_ioctl:23", times::first, end::succeeded, 0, true,
     "a failed first path probe means the device is not present: driver post-initialisation ends with success"},
    {"kqd_access_reg_query_rsrc_info", times::every, end::succeeded, 0, true,
     "lane cache initialisation logs the failed maximum-port query and returns; the ports stay out of the cache"},
    {"kqd_access_reg_pspa", times::every, end::succeeded, 0, false,
     "a port whose PSPA read fails is passed over with an information line"},
    {"kqd_access_reg_ptys", times::every, end::succeeded, 0, true,
     "a port whose speed register cannot be read fails its self-initialisation: logged, the lane cache walk returns"},
    {"kqd_access_reg_pmlp", times::every, end::succeeded, 0, true,
     "a port whose lane mapping register cannot be read fails its self-initialisation: logged, the walk returns"},
    {"kq_mgmt_phy_module_info_get", times::every, end::succeeded, 0, true,
     "split caching logs the failed module query and counts its information as zero"},
    {"kq_mgmt_phy_module_split_get", times::every, end::succeeded, 0, false,
     "a split the SDK cannot report is cached as not valid (a verbose debug line); validation logs only a max split"},
    {"kq_api_port_mapping_set", times::every, end::succeeded, 0, true,
     "a failed mapping is logged and stops the device's flow map; the ports already mapped stay"},
    {"kq_api_port_swid_bind_set", times::every, end::succeeded, 0, true,
     "a failed binding is logged and stops the device's flow map; only ports already initialised are registered"},
    {"kq_api_port_init_set", times::every, end::succeeded, 0, true,
     "a failed port initialisation is logged and stops the device's flow map; that port is never reported mapped"},
    {"kq_api_fdb_learn_mode_set", times::every, end::succeeded, 0, false,
     "the layer-2 pass sets the switch-wide learn mode and does not look at the status"},
    {"kq_api_port_vlan_ethertype_set", times::every, end::succeeded, 0, false,
     "the layer-2 pass registers the 802.1ad ethertype and does not look at the status"},
    {"kq_api_port_isolate_mode_set", times::every, end::succeeded, 0, false,
     "the layer-2 pass sets the port isolation mode and does not look at the status"},
    {"kqd_access_reg_mcia", times::every, end::succeeded, 0, true,
     "the transceiver table read logs a module it cannot identify, leaves it absent and goes on"},
    {"kq_api_fdb_age_time_set", times::every, end::succeeded, 0, true,
     "the layer-2 pass logs a refused FDB age time and goes on; the chip keeps its own"},
    {"kq_api_router_set", times::every, end::aborted, 0, true,
     "a virtual router the layer-3 pass cannot make is a broken invariant: logged, debug dump, abort"},
    // ACL pass 1: only the internal-ACL table decides the ACL start-up.
    {"kq_api_acl_group_set", times::every, end::succeeded, 0, true,
     "an ACL group the start-up cannot make is logged; the start-up goes on"},
    {"kq_api_acl_flex_key_set", times::every, end::succeeded, 0, true,
     "the deny region's key is refused: logged, the deny region is left unmade, the start-up goes on"},
    {"kq_api_acl_region_set", times::every, end::succeeded, 0, true,
     "the deny region is refused: logged, the start-up goes on"},
    {"kq_api_acl_set", times::every, end::succeeded, 0, true,
     "the deny ACL is refused: logged, the start-up goes on"},
    {"kq_api_acl_flex_rules_set", times::every, end::succeeded, 0, true,
     "the deny rule is refused: logged, the start-up goes on"},
    {"kq_api_acl_global_attributes_set", times::every, end::succeeded, 0, true,
     "the global ACL attributes are refused: logged, the start-up goes on"},
    // Host-interface start: only the channels the table's events are read
    // on decide it; a refused trap, group or registration leaves that trap
    // unprogrammed.
    {"kq_api_host_ifc_trap_group_ext_set", times::every, end::succeeded, 0, true,
     "a trap group the SDK refuses is logged; its channel is still set up"},
    {"kq_api_host_ifc_trap_id_ext_set", times::every, end::succeeded, 0, true,
     "a trap the SDK refuses is logged and left unprogrammed on that partition"},
    {"kq_api_host_ifc_user_defined_trap_id_set", times::every, end::succeeded, 0, true,
     "a trap's user keys the SDK refuses are logged; the trap is still set"},
    {"kq_api_host_ifc_trap_id_register_set", times::every, end::succeeded, 0, true,
     "a trap registration the SDK refuses is logged and the start goes on"},
    {"kq_api_host_ifc_open", times::last, end::succeeded, 0, true,
     "the last channel is the bulk-counter notification: its failure is logged and the start goes on"},
    {"kqd_fd_get", times::last, end::succeeded, 0, true,
     "the last channel is the bulk-counter notification: its failure is logged and the start goes on"},
    {"kq_lib_host_ifc_fd_attributes_set", times::every, end::succeeded, 0, true,
     "the route-completion channel's attributes are refused: logged, the channel stays"},
    // CPU policers and the health check at the end of host-interface start:
    // only the policers that must exist at start (creates) decide it.
    {"kq_api_dbg_fatal_failure_detection_set", times::every, end::succeeded, 0, true,
     "fatal-failure detection the SDK refuses is logged; the start goes on"},
    {"kq_api_policer_set", times::last, end::succeeded, 0, true,
     "the catch-all's edit back to its default rates when the policers settle: it keeps the same rates"},
    {"kqd_access_reg_sw_rate_limiter_set", times::every, end::succeeded, 0, true,
     "the driver's own limiter stays on for that group, which is still policed"},
    {"kq_api_host_ifc_policer_bind_get", times::every, end::succeeded, 0, false,
     "a binding that cannot be read counts as none: the bind that follows is what tells"},
    {"kq_api_host_ifc_policer_bind_set", times::every, end::succeeded, 0, true,
     "a group whose policer cannot be bound is logged and stays on the policer it had; the start goes on"},
};

std::vector<rule> with(std::vector<rule> rules, std::initializer_list<rule> more)
{
    rules.insert(rules.end(), more);
    return rules;
}

std::vector<rule> with(std::vector<rule> rules, const std::vector<rule> &more)
{
    rules.insert(rules.end(), more.begin(), more.end());
    return rules;
}

const std::vector<rule> kColdRules = kBringUpRules;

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
    road_starts_here();
    for (uint32_t port = 0; port < hal_num_ports_max; ++port)
        if (hal_port_mapped(port))
            kestd_port_state_set(port, HAL_PORT_STATE_RELEASING);
    return hal_brx_backend_deinit(hal_brx_backend_get()) == 1;
}

// With ports in service the last module and speed reads are the port
// files' and the port set-up's, which go on quietly; they come before the
// bring-up's rules for the same calls.
const std::vector<rule> kPortsInServiceRules = {
    {"kq_mgmt_phy_module_info_get", times::last, end::succeeded, 0, false,
     "the transceiver table writer takes a module it cannot query as pluggable, with a debug line"},
    {"kqd_access_reg_ptys", times::last, end::succeeded, 0, false,
     "the port set-up's speed refresh warns and programs the zeroed capability"},
    {"kq_api_router_interface_state_set", times::every, end::succeeded, 0, true,
     "a routed port's RIF whose forwarding state the SDK refuses is logged and kept"},
    {"kq_api_router_interface_mac_set", times::every, end::succeeded, 0, true,
     "a routed port's router MAC the SDK refuses is logged; the RIF stands without it"},
};

// The unmap logs a failed SDK step and stops that device's unmap; the
// de-initialisation goes on with the other devices and modules.
const std::vector<rule> kUnmapRules = with(kPortsInServiceRules, with(kBringUpRules, {
    {"kq_api_port_state_set", times::last, end::succeeded, 0, true,
     "a port that cannot be taken down is logged and stops the device's unmap (earlier calls are bring-up's)"},
    {"kq_api_port_deinit_set", times::every, end::succeeded, 0, true,
     "a failed port de-initialisation is logged and stops the device's unmap"},
    {"kq_api_acl_group_get", times::every, end::succeeded, 0, false,
     "the ACL port map reads each port group's ACL count; a failed read is an information line and leaves the "
     "group alone"},
}));

const std::vector<rule> kBridgeRules = kBringUpRules;

// The daemon's port layout: four front-panel ports in service, whose kernel
// devices have no address yet.
int with_four_ports()
{
    const std::string root = kestd_root_get();
    std::string conf = "1=1x\n2=1x\n3=1x\n4=1x\n";
    for (int label = 5; label <= 32; ++label)
        conf += std::to_string(label) + "=disabled\n";
    bool ok = kestd_sim::write_file(root, "/etc/velorin/ports.conf", conf);
    for (int label = 1; label <= 4; ++label)
        ok = ok && kestd_sim::write_file(root, "/sys/class/net/swp" + std::to_string(label) + "/address",
                                         "00:00:00:00:00:00\n");
    return ok ? prepare_done : prepare_failed;
}

// A cold start, then the daemon's counter poll (slot 9) over every port in
// service; the chip finishes the read and the trap dispatcher's steps copy
// it into the daemon's counter blocks and destroy the buffer.  Succeeds when
// every port in service got the transaction's timestamp in its block
// (without ports in service the poll has nothing to read).
bool bulk_poll()
{
    kq_netdev_recorder_start();  // the kernel's links as the host has them
    if (!cold())
        return false;
    road_starts_here();
    std::vector<int32_t> ports;
    std::vector<hal_sw_port *> blocks;
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
        hal_brx_port_info_entry *port = hal_port_mapped(hp) ? hal_brx_port_get(g_handle, hp) : nullptr;
        if (!port)
            continue;
        ports.push_back(static_cast<int32_t>(hp));
        blocks.push_back(kestd_sw_port_add(port->linux_intf));
    }
    auto poll = hal_brx::backend_slot<9>(g_handle);
    if (!poll)
        return false;
    if (ports.empty())
        return true;
    kestd_clock_set_manual(5000000);
    poll(g_handle, ports.data(), static_cast<uint32_t>(ports.size()));
    hal_brx_bulk_transaction &row = bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT];
    kq_bulk_cntr_buffer_t *buffer = &row.buffers[0];
    if (bulk_cntr_buffer.busy_mask != 1 || kq_sim_bulk_transaction_complete(buffer->buffer_id) != 0)
        return false;
    row.done_times[0] = hal_brx::bulk_monotonic_now();
    hal_brx_bulk_port_stats_populate(buffer, buffer->key.log_ports, buffer->key.port_count, row.start_times[0],
                                     row.done_times[0]);
    bool filled = true;
    for (const hal_sw_port *block : blocks)
        filled = filled && block->ts_sec == 5;
    return kq_api_bulk_counter_buffer_set(brx_handle, KQ_ACCESS_CMD_DESTROY, nullptr, buffer) == KQ_STATUS_SUCCESS &&
           filled;
}

// The bring-up of ports in service.
const std::vector<rule> kInServiceRules = with(kPortsInServiceRules, kBringUpRules);

const std::vector<rule> kBulkPollRules = with(kInServiceRules, {
    {"kq_api_bulk_counter_transaction_set", times::every, end::failed, 0, false,
     "a refused start is taken for another application's bulk read: a debug line, the collision ring, the buffer "
     "destroyed"},
    {"kq_api_bulk_counter_transaction_get", times::every, end::succeeded, 0, true,
     "a failed group read is logged; the other groups and ports are still copied"},
    {"kq_api_bulk_counter_buffer_set", times::after_first, end::failed, 0, false,
     "the second call is the trap dispatcher's destroy, which the road makes itself"},
});

// A cold start with ports in service, then the daemon's hash reload (slot
// 299) with the datapath's field sets.  Succeeds when every port in service
// has its LAG and ECMP hash in the chip.
bool hash_reload()
{
    kq_netdev_recorder_start();
    if (!cold())
        return false;
    road_starts_here();
    auto reload = hal_brx::backend_slot<299>(g_handle);
    if (!reload)
        return false;
    reload(g_handle);
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
        hal_brx_port_info_entry *port = hal_port_mapped(hp) ? hal_brx_port_get(g_handle, hp) : nullptr;
        if (port && (kq_sim_port_hash_get(KQ_SIM_PORT_HASH_LAG, port->lid, nullptr, nullptr, nullptr, nullptr,
                                          nullptr) != 0 ||
                     kq_sim_port_hash_get(KQ_SIM_PORT_HASH_ECMP, port->lid, nullptr, nullptr, nullptr, nullptr,
                                          nullptr) != 0))
            return false;
    }
    return true;
}


// A cold start whose second pass gives every port its default layer-2
// set-up (the daemon's host argument 1).
bool default_ports() { return bring_up(KESTD_MODE_COLD, 1); }

// The ports' default set-up switches learning on without looking at the
// result (the learn call logs its own failure).
const std::vector<rule> kDefaultPortRules = with(kInServiceRules, {
    {"kq_api_fdb_port_learn_mode_set", times::every, end::succeeded, 0, true,
     "the default set-up switches learning on and does not look at the result; the learn call logs its failure"},
    {"kq_api_router_counter_extended_set", times::every, end::succeeded, 0, true,
     "a routed port's RIF statistics counter is logged when refused (made or freed); the RIF stands without it"},
    {"kq_api_router_interface_counter_bind_set", times::every, end::succeeded, 0, true,
     "a refused statistics counter bind or unbind of a routed port's RIF is logged; the RIF stands without it"},
    // Each port then joins its routed VLAN: frame types, vport, VLAN port,
    // vport up (after the bring-up's own port states), group, PVID.
    {"kq_api_vlan_port_accptd_frm_types_set", times::every, end::succeeded, 0, true,
     "the default set-up does not look at the frame types' result; the refusal is logged"},
    {"kq_api_port_vport_set", times::every, end::succeeded, 0, true,
     "the default set-up does not look at the membership's result; the refused vport is logged"},
    {"kq_api_vlan_ports_set", times::every, end::succeeded, 0, true,
     "the default set-up does not look at the membership's result; the refused VLAN port is logged"},
    {"kq_api_port_state_set", times::last, end::succeeded, 0, true,
     "the last port state is the last port's vport up, whose refusal the membership logs; the default set-up goes on"},
    {"kq_api_mstp_inst_set", times::every, end::succeeded, 0, true,
     "the routed ports' group cannot be made: logged, and the default set-up goes on"},
    {"kq_api_mstp_inst_vlan_list_set", times::every, end::succeeded, 0, true,
     "the routed VLAN cannot join its group: logged, and the default set-up goes on"},
    {"kq_api_vlan_port_pvid_set", times::every, end::succeeded, 0, true,
     "the default set-up does not look at the membership's result; the refused PVID is logged"},
    {"kq_api_router_interface_set", times::every, end::succeeded, 0, true,
     "the routed port's router interface over its vport is refused: logged, the port stays without one"},
});

// A cold start with the ports' default set-up (which makes their interface
// records), then what the daemon sets per port at run time: storm control,
// an sFlow rate, learning (slot 128) and the peer-link isolation of a
// dual-connected port (slot 185).
bool port_features()
{
    if (!default_ports())
        return false;
    road_starts_here();
    hal_brx_backend *h = g_handle;
    // the peer link and a dual-connected port: the first two in service
    std::vector<uint32_t> ports;
    for (uint32_t hp = 0; hp < hal_brx_port_max_get(h) && ports.size() < 2; ++hp)
        if (hal_port_mapped(hp) && hal_brx_port_get(h, hp))
            ports.push_back(hp);
    // a bring-up that left fewer ports in service ends here (its own rules
    // say how)
    if (ports.size() < 2)
        return true;
    hal_if_key peer_key{}, dual_key{};
    peer_key.type = dual_key.type = HAL_IF_TYPE_PORT;
    peer_key.id = ports[0];
    dual_key.id = ports[1];
    hash_table *dual_links = hash_table_alloc(4);
    hash_table_add(dual_links, &dual_key, sizeof(dual_key), &dual_key);
    hal_brx_port_ops *ops = hal_brx::backend_table<HAL_BRX_BACKEND_OPS_PORT_SLOT>(*h->backend_ops);
    auto learn = hal_brx::backend_slot<128>(h);
    auto isolate = hal_brx::backend_slot<185>(h);
    const bool ok = ops && learn && isolate && hal_brx_port_storm_ctrl_set(h, &dual_key, 0, 1000, 0) == 1 &&
                    ops->samp_rate_set(h, ports[1], 1000, 0) == 0 && learn(h, ports[1], 0) == 1 &&
                    isolate(h, &peer_key, dual_links) == 1;
    hash_table_free(dual_links);
    return ok;
}

// The set-up's four learning calls come first; the road's own (slot 128)
// last.
const std::vector<rule> kPortFeatureRules = with(
    {
        {"kq_api_fdb_port_learn_mode_set", times::last, end::failed, 0, true,
         "slot 128 answers 0 for a learn mode the chip refused, logged"},
        {"kq_api_port_sflow_set", times::every, end::failed, 0, false,
         "the sFlow port operation answers 1 with a warning: the daemon reports the refused rate"},
        {"kq_api_port_isolate_set", times::every, end::succeeded, 0, false,
         "slot 185 warns of an isolation the chip refused and answers 1; its next call makes it again"},
    },
    kDefaultPortRules);

// A cold start with ports in service, the daemon's first bridge, and the
// first port in service joining the bridge's internal VLAN untagged with it
// as PVID: the membership programming of a bridge member (vport, VLAN port,
// bridge binding, vport up, group, PVID).
bool bridge_member_add()
{
    if (!cold())
        return false;
    road_starts_here();
    hal_brx_backend *h = g_handle;
    auto set = hal_brx::backend_slot<74>(h);
    if (!set || set(h, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) != 1)
        return false;
    const uint32_t bridge_vlan = hal_brx_bridge_id_to_vlan(h, 1, nullptr);
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
        if (!hal_port_mapped(hp) || !hal_brx_port_get(h, hp))
            continue;
        hal_if_key key;
        hal_brx_port_if_key_make(hp, 0, 0, &key);
        hal_brx_if_t *ifp = hal_brx_vlan_if_add(h, &key, static_cast<uint16_t>(bridge_vlan), 0);
        if (!ifp)
            return false;
        ifp->hal_if.bridge_id = 1;
        return hal_brx_vlan_membership_update(h, ifp, 0, 0, bridge_vlan, bridge_vlan, HAL_BRX_VLAN_UNTAGGED, 0, 0,
                                              &ifp_vlan_member_notify_cb) == 1;
    }
    // a bring-up that left no port in service ends here (its own rules say how)
    return true;
}

// A cold start with ports in service and the first port's vport in a bridge
// VLAN, bound by the road itself so that the chip refuses its deletion: the
// deletion is parked; once the road unbinds it, slot 45 retries it.
bool vport_retry()
{
    if (!cold())
        return false;
    road_starts_here();
    hal_brx_backend *h = g_handle;
    auto set = hal_brx::backend_slot<74>(h);
    auto pre_sync = hal_brx::backend_slot<45>(h);
    if (!set || !pre_sync || set(h, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) != 1)
        return false;
    const uint32_t bridge_vlan = hal_brx_bridge_id_to_vlan(h, 1, nullptr);
    const uint16_t vfid = static_cast<uint16_t>(hal_brx_vid_vfid_get(h, 1, static_cast<uint16_t>(bridge_vlan)));
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
        if (!hal_port_mapped(hp) || !hal_brx_port_get(h, hp))
            continue;
        hal_if_key key;
        hal_brx_port_if_key_make(hp, 0, 0, &key);
        hal_brx_if_t *ifp = hal_brx_vlan_if_add(h, &key, static_cast<uint16_t>(bridge_vlan), 0);
        hal_brx_if_vport_entry *v =
            ifp ? hal_brx_ifp_vport_find_create(h, ifp, static_cast<uint16_t>(bridge_vlan), 0, 0, 0) : nullptr;
        if (!v)
            return false;
        const uint32_t vport_lid = v->vport_lid;
        if (kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, vfid, vport_lid) != KQ_STATUS_SUCCESS)
            return false;
        hal_brx_ifp_vport_destroy(h, ifp, 1, v, 0);
        if (!hal_brx_ifp_vport_del_pending_find(h, vport_lid) ||
            kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_DELETE, vfid, vport_lid) != KQ_STATUS_SUCCESS)
            return false;
        return pre_sync(h) && !hal_brx_ifp_vport_del_pending_find(h, vport_lid);
    }
    return true;
}

const std::vector<rule> kVportRetryRules = with(kInServiceRules, {
    {"kq_api_bridge_vport_set", times::every, end::failed, 0, false,
     "the road binds and unbinds the vport itself, before and after the library's part"},
    {"kq_api_port_vport_set", times::last, end::failed, 0, false,
     "slot 45 answers false and keeps the deletion parked for its next retry; the answer is the report"},
    {"kq_api_port_state_set", times::last, end::succeeded, 0, false,
     "the vport's admin-down before its deletion is only a debug line; the deletion goes on (earlier calls are "
     "bring-up's)"},
});

// A cold start with the ports' default set-up, then port security on the
// first two ports in service as the daemon drives it: restrict with a limit
// of two on the first, sticky MACs on the second, whose file already holds
// one; MACs learned on both (the first's third refused), the violation
// timer and the status dump.  Succeeds when the tables, the violation and
// the sticky file are as the daemon's settings say.
bool port_security()
{
    if (!default_ports())
        return false;
    road_starts_here();
    hal_brx_backend *h = g_handle;
    std::vector<uint32_t> ports;
    for (uint32_t hp = 0; hp < hal_brx_port_max_get(h) && ports.size() < 2; ++hp)
        if (hal_port_mapped(hp) && hal_brx_port_get(h, hp))
            ports.push_back(hp);
    if (ports.size() < 2)
        return true;
    char name[HAL_BRX_PORT_NAME_LEN] = {};
    if (!hal_brx_port_name_get(h, ports[1], name))
        return false;
    const std::string file = std::string("/etc/velorin/portsec/port_sec_") + name + "_sticky_mac_table";
    if (kestd_mkdirs("/etc/velorin/portsec", 0755) != 0 ||
        !kestd_sim::write_file(kestd_root_get(), file, "02:00:00:00:01:0a\n"))
        return false;
    hal_brx_if_t *ifp[2];
    for (int i = 0; i < 2; ++i) {
        hal_if_key key{};
        key.type = HAL_IF_TYPE_PORT;
        key.id = ports[i];
        ifp[i] = hal_brx_ifp_get(h, &key);
        if (!ifp[i])
            return false;
        hal_brx_ps_settings s{};
        s.enabled = 1;
        s.mac_limit = i == 0 ? 2 : 4;
        s.sticky_mac = i;
        s.violation_mode = HAL_BRX_PS_VIOLATION_RESTRICT;
        s.violation_timeout = 120;
        hal_brx_port_security_settings_apply(h, ports[i], ifp[i], name, &s);
    }
    auto learn = [&](int i, uint8_t n) {
        hal_brmac m{};
        const uint8_t mac[6] = {0x02, 0, 0, 0, static_cast<uint8_t>(i), n};
        std::memcpy(m.mac, mac, 6);
        m.key.type = HAL_IF_TYPE_PORT;
        m.key.id = ports[i];
        m.type = HAL_BRMAC_TYPE_DYNAMIC;
        m.active = 1;
        return hal_brx_port_security_check_mac(h, &m, ifp[i]);
    };
    const bool admitted = learn(0, 1) == 1 && learn(0, 2) == 1 && learn(0, 3) == 0 && learn(1, 1) == 1 &&
                          learn(1, 2) == 1;
    auto tick = hal_brx::backend_slot<222>(h);
    auto status = hal_brx::backend_slot<224>(h);
    if (!tick || !status || tick(h) != 0)
        return false;
    char *text = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&text, &len);
    const int dumped = out ? status(h, out) : -1;
    if (out)
        std::fclose(out);
    const bool shown = text && std::string(text).find(std::string(name) + " ") != std::string::npos;
    std::free(text);
    std::string sticky;
    if (FILE *f = kestd_fopen(file.c_str(), "r")) {
        char line[64];
        while (std::fgets(line, sizeof(line), f))
            sticky += line;
        std::fclose(f);
    }
    return admitted && dumped == 0 && shown && ifp[0]->ps_violation_count == 1 &&
           ifp[0]->ps_violation_active == 1 && hash_table_count(ifp[1]->ps_mac_ht) == 3 &&
           sticky == "02:00:00:00:01:0a\n02:00:00:00:01:01\n02:00:00:00:01:02\n";
}

// A cold start with the ports' default set-up, then the daemon's host port
// records pushed through slot 18 into every port in service (routed, up, MTU
// 9216, IPv4 and IPv6 forwarding, a broadcast storm rate) and read back
// through slot 8.  Succeeds when every port reads back its MTU, state and
// rate, and has its router interface.
bool switch_ports()
{
    if (!default_ports())
        return false;
    road_starts_here();
    hal_brx_backend *h = g_handle;
    auto set = hal_brx::backend_slot<18>(h);
    auto get = hal_brx::backend_slot<8>(h);
    if (!set || !get)
        return false;
    bool ok = true;
    for (uint32_t hp = 0; hp < hal_brx_port_max_get(h); ++hp) {
        if (!hal_port_mapped(hp) || !hal_brx_port_get(h, hp))
            continue;
        hal_swp_port rec{};
        rec.mac[0] = 0x02;
        rec.mac[5] = static_cast<uint8_t>(hp);
        rec.mtu = 9216;
        rec.admin_up = 1;
        rec.flags = HAL_SWP_PORT_FLAG_IPV4_FWD | HAL_SWP_PORT_FLAG_IPV6_FWD;
        rec.storm_pps[0] = 1000;
        rec.ps_mac_limit = 512;
        set(h, hp, &rec);
        hal_swp_port back{};
        get(h, hp, &back);
        hal_if_key key{};
        key.type = HAL_IF_TYPE_PORT;
        key.id = hp;
        const hal_brx_if_t *ifp = hal_brx_ifp_get(h, &key);
        const uint8_t none[6] = {};
        ok = ok && back.mtu == 9216 && back.admin_up == 1 && back.oper_up == 1 && back.storm_pps[0] == 1000 &&
             std::memcmp(back.mac, none, sizeof(none)) != 0 && ifp &&
             ifp->l3_intf_id != hal_brx_rif_invalid_id() && ifp->hal_if.mtu == 9216;
    }
    return ok;
}

// The VLAN add and PVID of a routed port are logged at debug level and the
// router interface still made over its vport; the set goes on after the
// VLAN steps.  (The second PVID set of each port is the vport's own.)  The
// routed ports have their vports and RIFs from the default set-up, so slot
// 18 edits the RIF and sets each port's forwarding state.
const std::vector<rule> kSwitchPortRules = with(
    {
        {"kq_api_port_state_set", times::last, end::failed, 0, true,
         "the last port state is the last port's admin up in slot 18: logged, and the port reads back down"},
        {"kq_api_mstp_inst_port_state_set", times::every, end::succeeded, 0, true,
         "slot 18 logs a routed port's refused forwarding state and goes on to its router interface"},
        {"kq_api_router_interface_get", times::every, end::succeeded, 0, false,
         "the RIF edit reads the RIF first, but the caller has filled its description already"},
        {"kq_api_vlan_ports_set", times::every, end::succeeded, 0, false,
         "slot 18 logs the routed VLAN add at debug level and goes on: the RIF is made over the port's vport"},
        {"kq_api_vlan_port_pvid_set", times::first, end::succeeded, 0, false,
         "slot 18 logs a refused routed PVID at debug level; the vport's own PVID set that follows makes it"},
    },
    kDefaultPortRules);

// Source-miss protection is the chip's filter of MACs port security has not
// admitted: its refusal is a debug line and the table still decides.
const std::vector<rule> kPortSecurityRules = with(
    {
        {"kq_api_fdb_src_miss_protect_set", times::every, end::succeeded, 0, false,
         "port security logs a refused source-miss protection as debug and goes on: admission is decided by the table"},
    },
    kDefaultPortRules);
// The first port in service after a cold start with four ports, or none.
hal_brx_port_info_entry *first_port_in_service(uint32_t *hal_port)
{
    for (uint32_t hp = 0; hp < hal_brx_port_max_get(g_handle); ++hp)
        if (hal_port_mapped(hp))
            if (hal_brx_port_get(g_handle, hp)) {
                *hal_port = hp;
                return hal_brx_port_get(g_handle, hp);
            }
    return nullptr;
}

// A cold start with ports in service, then the daemon forces the first one
// to its top speed with autonegotiation off (slot 29): the link flap and the
// SDK speed or rate set.
bool link_settings()
{
    if (!cold())
        return false;
    road_starts_here();
    uint32_t hp = 0;
    hal_brx_port_info_entry *port = first_port_in_service(&hp);
    auto set = hal_brx::backend_slot<29>(g_handle);
    if (!port || !set)
        return true;  // nothing in service: the bring-up's own rules say how
    hal_link_settings req{};
    req.speed = hal_brx_port_speed_get(port);
    req.duplex = 1;
    req.autoneg = 0;
    return set(g_handle, hp, 0, &req) == 0 && port->autoneg == 0;
}

const std::vector<rule> kLinkSettingsRules = with(kInServiceRules, {
    {"kq_api_port_rate_capability_get", times::every, end::failed, 0, false,
     "slot 29 answers -5 with a warning when the current rate set cannot be read"},
    {"kq_api_port_speed_get", times::every, end::failed, 0, false,
     "slot 29 answers -5 with a warning when the current speed set cannot be read"},
    {"kq_api_port_rate_set", times::last, end::failed, 0, false,
     "slot 29 answers -5 with a warning when the chip refuses the rate set"},
    {"kq_api_port_speed_admin_set", times::last, end::failed, 0, false,
     "slot 29 answers -5 with a warning when the chip refuses the speed set"},
    {"kq_api_port_state_get", times::every, end::succeeded, 0, true,
     "a link flap whose state query fails is logged and the port set up afterwards; the request goes on"},
});

// A cold start with ports in service on a chip with adaptive routing, AR on
// for the switch and the first port, then the daemon reports its speed
// (slot 33): the link-utilisation threshold is programmed.
bool ar_threshold()
{
    if (!cold())
        return false;
    road_starts_here();
    uint32_t hp = 0;
    hal_brx_port_info_entry *port = first_port_in_service(&hp);
    auto report = hal_brx::backend_slot<33>(g_handle);
    if (!port || !report)
        return true;
    ar_config.enabled = 1;
    port->ar_enabled = 1;
    port->ar_link_util_threshold = 50;
    hal_link_settings g{};
    g.speed = 100000;
    if (report(g_handle, hp, &g) != 0)
        return false;
    uint32_t threshold = 0;
    return kq_api_ar_link_utilization_threshold_get(brx_handle, port->lid, &threshold) == KQ_STATUS_SUCCESS &&
           threshold == 50000000u;
}

const std::vector<rule> kArThresholdRules = with(kInServiceRules, {
    {"kq_api_ar_link_utilization_threshold_get", times::every, end::failed, 0, false,
     "the road's own read-back of the threshold"},
});
// A cold start with a QSFP28 in each of the four ports' modules, then the
// daemon's transceiver reads (slots 30 and 31) of every port in service:
// its module information and its first 256 EEPROM bytes, as the module
// holds them.
bool eeprom_reads()
{
    std::vector<uint8_t> image(640);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 1);
    image[0] = 0x11;
    for (uint8_t module = 0; module < 4; ++module)
        if (kq_sim_module_eeprom_load(1, 0, module, image.data(), image.size()) != 0)
            return false;
    if (!cold())
        return false;
    auto info = hal_brx::backend_slot<30>(g_handle);
    auto read = hal_brx::backend_slot<31>(g_handle);
    if (!info || !read)
        return false;
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
        const hal_brx_port_info_entry *port = hal_port_mapped(hp) ? hal_brx_port_get(g_handle, hp) : nullptr;
        if (!port)
            continue;
        uint32_t words[8] = {};
        info(g_handle, 0, port->linux_intf, words);
        uint32_t request[4] = {0, 0, 0, 256};
        std::vector<uint8_t> bytes(256);
        read(g_handle, 0, port->linux_intf, request, bytes.data());
        if (words[2] != 640 || hal_brx_sfp_eeprom_get(g_handle, port->linux_intf, request, bytes.data()) != 0 ||
            !std::equal(bytes.begin(), bytes.end(), image.begin()))
            return false;
    }
    return true;
}

// Every module of a port in service is read: a module that failed
// identification answers -6, as does a read whose chunk failed.
const std::vector<rule> kEepromRules = with(
    {
        {"kqd_access_reg_mcia", times::every, end::failed, 0, true,
         "a failed identification leaves the module absent and a failed chunk fails the read: the road fails"},
        {"kq_api_port_swid_bind_set", times::after_first, end::succeeded, 0, true,
         "the flow map stops at the refused port (logged) and writes the transceiver table of the ports already in "
         "service, whose modules are read"},
        {"kq_api_port_init_set", times::after_first, end::succeeded, 0, true,
         "the flow map stops at the refused port (logged) and writes the transceiver table of the ports already in "
         "service, whose modules are read"},
    },
    kInServiceRules);

// The MAC table: the member interface bridge_member_add put into br0 (the
// first port in service), or NULL when no port is in service.
hal_brx_if_t *mac_member()
{
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
        if (!hal_port_mapped(hp) || !hal_brx_port_get(g_handle, hp))
            continue;
        hal_if_key key;
        hal_brx_port_if_key_make(hp, 0, 0, &key);
        return hal_brx_ifp_get(g_handle, &key);
    }
    return nullptr;
}

// bridge_member_add, then the daemon's two static MACs on the member through
// slot 61 and their removal through slot 62.  Succeeds when both reached
// the chip's FDB and left it again.
bool mac_batch()
{
    if (!bridge_member_add())
        return false;
    road_starts_here();
    hal_brx_backend *h = g_handle;
    hal_brx_if_t *ifp = mac_member();
    if (!ifp)
        return true;
    auto add = hal_brx::backend_slot<61>(h);
    auto del = hal_brx::backend_slot<62>(h);
    if (!add || !del)
        return false;
    hal_brmac macs[2] = {};
    hal_brmac *items[2] = {&macs[0], &macs[1]};
    for (uint8_t i = 0; i < 2; ++i) {
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0x21, static_cast<uint8_t>(i + 1)};
        std::memcpy(macs[i].mac, mac, 6);
        macs[i].bridge_id = 1;
        macs[i].key = ifp->hal_if.key;
        macs[i].type = HAL_BRMAC_TYPE_STATIC;
    }
    if (add(h, hal_brx_brmac_list{2, 2, items}) != 2 || kq_sim_fdb_count() != 2)
        return false;
    return del(h, hal_brx_brmac_list{2, 2, items}) == 2 && kq_sim_fdb_count() == 0;
}

// bridge_member_add, then an FDB notification of two MACs learned on the
// member's vport as the FDB trap hands it over, and the daemon's read-back
// (slot 55).  Succeeds when both were learned into the chip, the daemon's
// callback ran once and the read-back reports them.
bool fdb_event()
{
    if (!bridge_member_add())
        return false;
    road_starts_here();
    hal_brx_backend *h = g_handle;
    hal_brx_if_t *ifp = mac_member();
    if (!ifp)
        return true;
    auto reg = hal_brx::backend_slot<56>(h);
    auto get_all = hal_brx::backend_slot<55>(h);
    if (!reg || !get_all)
        return false;
    reg(h, kestd_brmac_cb);
    ifp->hal_if.fwd_state = 3; // forwarding, as the daemon's membership operation leaves it
    const uint16_t vlan = ifp->bridge_vlan;
    hal_brx_if_vport_entry *v = hal_brx_ifp_vport_find_by_vid(h, ifp, vlan);
    const uint32_t lid = hal_brx_ifp_vport_oper_lid_get(h, ifp, v, vlan);
    const auto fid = static_cast<kq_fid_t>(hal_brx_vid_vfid_get(h, 1, vlan));
    static kq_fdb_notify_data_t block;
    block = kq_fdb_notify_data_t{};
    for (uint8_t i = 0; i < 2; ++i) {
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0x22, static_cast<uint8_t>(i + 1)};
        kq_sim_fdb_notify_add(&block, KQ_FDB_NOTIFY_LEARNED, fid, mac, lid);
    }
    hal_brx_brmac_event(&block);
    uint8_t age = 0;
    hash_table_t *macs = get_all(h, 0, 0, &age);
    const int reported = macs ? hash_table_count(macs) : -1;
    if (macs) {
        hash_table_foreach(
            macs, [](void *m, void *) { std::free(m); return HASH_TABLE_WALK_REMOVE; }, nullptr);
        hash_table_free(macs);
    }
    return kq_sim_fdb_count() == 2 && kestd_brmac_cb_count() == 1 && reported == 2;
}

// ---- interface memberships ----------------------------------------------------

// The first port in service of a switch with the ports' default set-up, as
// its base interface key.
bool first_port_key(hal_if_key *key)
{
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
        if (hal_port_mapped(hp) && hal_brx_port_get(g_handle, hp)) {
            hal_brx_port_if_key_make(hp, 0, 0, key);
            return true;
        }
    }
    return false;
}

// br0 (internal VLAN) and a VLAN-aware bridge, id 2.
bool two_bridges()
{
    auto set = hal_brx::backend_slot<74>(g_handle);
    return set(g_handle, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) == 1 &&
           set(g_handle, "vab", 2, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) == 1;
}

// One membership call of the first port: join (or, with bridge 0, leave) a
// bridge, forwarding and learning, with an optional VLAN set.
uint8_t membership(const hal_if_key &key, uint32_t bridge, uint32_t old_bridge,
                   const hal_bridge_vlan_info *bvinfo = nullptr)
{
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x21};
    uint32_t error = 0;
    return hal_brx::backend_slot<122>(g_handle)(g_handle, &key, 0x10, mac, bridge, -1, 1500, 3, bvinfo, nullptr,
                                                0x8100, old_bridge, -1, 0, 0, nullptr, &error);
}

// The ports' default set-up, two bridges, then the first port in service
// joins br0 and leaves it again through slot 122 (membership move, flooding
// blocked, learning, state, routed placement), then joins the VLAN-aware
// bridge with VLANs 10 and 20 (the batched per-VLAN set).
bool bridge_join_leave()
{
    hal_if_key key;
    if (!default_ports() || !two_bridges())
        return false;
    road_starts_here();
    if (!first_port_key(&key))
        return true; // a bring-up that left no port in service ends here
    hal_bridge_vlan_info bv{};
    bv.vlans[0] = (uint64_t{1} << 10) | (uint64_t{1} << 20);
    return membership(key, 1, 0) == 1 && membership(key, 0, 1) == 1 && membership(key, 2, 0, &bv) == 1;
}

// What the membership calls of both roads share; they come before the
// default set-up's rules, which cover the same calls' earlier times.
const std::vector<rule> kMembershipRules = {
    {"kq_api_router_neigh_set", times::every, end::succeeded, 0, true,
     "a port leaving its routed state deletes its router interface, whose neighbour flush is logged when "
     "refused; the delete goes on"},
    {"kq_api_fdb_port_learn_mode_set", times::last, end::failed, 0, true,
     "slot 122 answers 0 when the chip refuses the learn mode of the interface's VLAN"},
    {"kq_api_mstp_inst_set", times::after_first, end::failed, 0, true,
     "a bridge (slot 74) or bridge VLAN (slot 122) whose spanning-tree group cannot be made is refused"},
    {"kq_api_mstp_inst_vlan_list_set", times::after_first, end::failed, 0, true,
     "a bridge (slot 74) or bridge VLAN (slot 122) that cannot join its spanning-tree group is refused"},
    {"kq_api_mstp_inst_port_state_set", times::every, end::succeeded, 0, true,
     "the forwarding state is not part of the membership's result; the refusal is logged and the next call "
     "sets it again"},
    {"kq_api_bridge_vport_set", times::every, end::succeeded, 0, true,
     "the membership logs a vport the chip refuses to bind or unbind and goes on; unbinds left undone are "
     "parked"},
    {"kq_api_vlan_port_qinq_mode_set", times::every, end::succeeded, 0, true,
     "a refused QinQ mode is logged and does not change the membership's result"},
    {"kq_api_fdb_uc_mac_addr_set", times::every, end::succeeded, 0, true,
     "the interface's own MAC entry is added and removed without looking at the answer; the MAC table logs "
     "the refusal"},
    {"kq_api_fdb_uc_mac_addr_get", times::every, end::succeeded, 0, true,
     "the MAC flush of a leaving member logs a refused read-back and goes on: the membership is not the flush's"},
    {"kq_api_fdb_uc_flush_port_fid_set", times::every, end::succeeded, 0, false,
     "the leaving member's MACs are flushed without looking at the answer; the membership goes on"},
};

const std::vector<rule> kBridgeJoinRules = with(
    with(kMembershipRules,
         {
             {"kq_api_bridge_set", times::last, end::succeeded, 0, false,
              "a VLAN of the set whose forwarding domain cannot be made is marked in the error word and left for "
              "the next call, which tries it again"},
             {"kq_api_fdb_fid_learn_mode_set", times::last, end::succeeded, 0, true,
              "the new VLAN's learn mode refusal is logged by the VLAN database; the VLAN still serves"},
             {"kq_api_fdb_flood_control_get", times::last, end::failed, 0, true,
              "the flood block of the interface's bridge VLAN fails slot 122"},
             {"kq_api_fdb_flood_control_set", times::last, end::failed, 0, true,
              "the flood block of the interface's bridge VLAN fails slot 122"},
             {"kq_api_fdb_flood_control_get", times::after_first, end::succeeded, 0, true,
              "the batched VLAN set logs a flood block refused on one of its vports; the VLAN stays programmed"},
             {"kq_api_fdb_flood_control_set", times::after_first, end::succeeded, 0, true,
              "the batched VLAN set logs a flood block refused on one of its vports; the VLAN stays programmed"},
         }),
    kDefaultPortRules);

// The ports' default set-up, br0, the first port in service joins it, then
// its removal (slot 123) and the bridge's deletion (slot 75).
bool bridge_member_removal()
{
    hal_if_key key;
    if (!default_ports() || !two_bridges())
        return false;
    road_starts_here();
    if (!first_port_key(&key))
        return true;
    if (membership(key, 1, 0) != 1)
        return false;
    hal_brx_if_t *ifp = hal_brx_ifp_get(g_handle, &key);
    if (!ifp)
        return false;
    hal_if daemon_if = ifp->hal_if;
    return hal_brx::backend_slot<123>(g_handle)(g_handle, &daemon_if, daemon_if.mac, 1, -1) == 1 &&
           !hal_brx_ifp_get(g_handle, &key) && hal_brx::backend_slot<75>(g_handle)(g_handle, 1) == 1;
}

// The removal's own rules come first: the last group calls are slot 75's.
const std::vector<rule> kBridgeRemovalRules = with(
    with(std::vector<rule>{
             {"kq_api_port_state_set", times::last, end::succeeded, 0, false,
              "the vport's own down on its destruction is not reported: the vport is deleted either way"},
             {"kq_api_bridge_set", times::last, end::succeeded, 0, true,
              "slot 75 logs a forwarding domain the chip refuses to destroy and forgets it"},
             {"kq_api_bridge_vport_get", times::every, end::succeeded, 0, true,
              "the bridge's deletion (slot 75) logs the refused vport read and takes it for none: the bridge goes"},
             {"kq_api_mstp_inst_set", times::last, end::succeeded, 0, true,
              "slot 75 logs a spanning-tree group the chip refuses to delete and forgets it"},
             {"kq_api_mstp_inst_vlan_list_set", times::last, end::succeeded, 0, true,
              "slot 75 logs a VLAN the chip refuses to take out of its group and goes on deleting the bridge"},
             {"kq_api_fdb_uc_flush_fid_set", times::every, end::succeeded, 0, false,
              "slot 75 flushes the bridge's forwarding domain without looking at the answer before deleting it"},
             {"kq_api_fdb_mc_flush_fid_set", times::every, end::succeeded, 0, false,
              "slot 75 flushes the bridge's forwarding domain without looking at the answer before deleting it"},
             {"kq_api_rm_sdk_table_utilization_get", times::every, end::succeeded, 0, true,
              "the MAC count is re-read after a flush; a refused read is logged and the count kept"},
         },
         kMembershipRules),
    kDefaultPortRules);
// Layer 3: a cold start, a VLAN-aware bridge and the SVI of its VLAN 10
// (slot 69: a router interface with its router MAC and state), a host route
// (a neighbour) on it set and unset through the neighbour path, then the SVI
// deleted (slot 71).
bool svi_host_route()
{
    if (!cold())
        return false;
    road_starts_here();
    auto bridge = hal_brx::backend_slot<74>(g_handle);
    if (bridge(g_handle, "br5", 5, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) != 1)
        return false;
    hal_if_key svi{};
    svi.type = HAL_IF_TYPE_SVI_BR;
    svi.id = 10;
    svi.ext_vlan = 5;
    const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
    if (hal_brx::backend_slot<69>(g_handle)(g_handle, &svi, 5, 3, 0, 1500, mac, 0x6000, 7) != 1)
        return false;
    hal_next_hop nh{};
    nh.ifkey = svi;
    nh.family = HAL_AF_INET;
    nh.mac[5] = 0x55;
    hal_route route{};
    route.dst.family = HAL_AF_INET;
    route.dst.prefixlen = 32;
    route.dst.addr[0] = 10;
    route.dst.addr[3] = 1;
    route.flags = HAL_ROUTE_FLAG_HOST;
    route.num_next_hops = 1;
    route.next_hops = &nh;
    return hal_brx_hw_host_set(g_handle, &route, nullptr) && hal_brx_hw_host_unset(g_handle, &route) &&
           hal_brx::backend_slot<71>(g_handle)(g_handle, &svi, 5) == 1 && !hal_brx_ifp_get(g_handle, &svi);
}

// The steps after the router interface is made only log their failures.
const std::vector<rule> kSviHostRouteRules = with(kBridgeRules, {
    {"kq_api_router_counter_extended_set", times::every, end::succeeded, 0, true,
     "the RIF's statistics counter is logged when refused (made or freed); the RIF is made and removed all the same"},
    {"kq_api_router_interface_counter_bind_set", times::every, end::succeeded, 0, true,
     "a refused statistics counter bind or unbind is logged; the RIF is made and removed all the same"},
    {"kq_api_router_interface_mac_set", times::every, end::succeeded, 0, true,
     "a router MAC the SDK refuses is logged; the RIF and its neighbours stand without it"},
    {"kq_api_router_interface_state_set", times::every, end::succeeded, 0, true,
     "a refused forwarding state is logged; the RIF is made and kept"},
    {"kq_api_router_neigh_set", times::last, end::succeeded, 0, true,
     "the SVI delete's neighbour flush is logged when refused; the RIF delete goes on"},
    {"kq_api_bridge_set", times::last, end::succeeded, 0, false,
     "the SVI is gone before its bridge VLAN is freed: a VLAN the chip keeps stays for a later free"},
    {"kq_api_bridge_vport_get", times::every, end::succeeded, 0, false,
     "the SVI is gone before its bridge VLAN is freed: a VLAN whose ports cannot be read stays"},
    {"kq_api_fdb_uc_flush_fid_set", times::every, end::succeeded, 0, false,
     "the freed bridge VLAN's MAC flush is best effort and not an error of the SVI's removal"},
    {"kq_api_fdb_mc_flush_fid_set", times::every, end::succeeded, 0, false,
     "the freed bridge VLAN's MAC flush is best effort and not an error of the SVI's removal"},
    {"kq_api_fdb_uc_mac_addr_get", times::every, end::succeeded, 0, true,
     "the freed bridge VLAN's MAC walk logs a refused read and deletes what it found"},
    {"kq_api_rm_sdk_table_utilization_get", times::every, end::succeeded, 0, true,
     "the MAC count is re-read after a flush; a refused read is logged and the count kept"},
});

// ECMP: a cold start, two SVIs of a bridge, two routes over the same two
// gateways (one on each SVI) getting one shared container (its neighbours
// programmed first), then both routes releasing it.
bool route_ecmp()
{
    if (!cold())
        return false;
    road_starts_here();
    if (hal_brx::backend_slot<74>(g_handle)(g_handle, "br5", 5, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                            nullptr) != 1)
        return false;
    const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
    hal_next_hop nh[2]{};
    for (uint32_t i = 0; i < 2; ++i) {
        hal_if_key &svi = nh[i].ifkey;
        svi.type = HAL_IF_TYPE_SVI_BR;
        svi.id = 10 + 10 * i;
        svi.ext_vlan = 5;
        if (hal_brx::backend_slot<69>(g_handle)(g_handle, &svi, 5, 3, 0, 1500, mac, 0x6000, 7) != 1)
            return false;
        nh[i].family = HAL_AF_INET;
        nh[i].gw[0] = 10;
        nh[i].gw[1] = static_cast<uint8_t>(1 + i);
        nh[i].gw[3] = 2;
    }
    hal_route routes[2]{};
    for (uint32_t i = 0; i < 2; ++i) {
        routes[i].dst.family = HAL_AF_INET;
        routes[i].dst.prefixlen = 24;
        routes[i].dst.addr[0] = static_cast<uint8_t>(20 + i);
        routes[i].num_next_hops = 2;
        routes[i].next_hops = nh;
    }
    hal_brx_ecmp *e[2]{};
    for (uint32_t i = 0; i < 2; ++i)
        if (!hal_brx_route_ecmp_get(g_handle, &routes[i], nullptr, &e[i]) || !hal_brx_ecmp_is_resolved(e[i]))
            return false;
    return e[0] == e[1] && hal_brx_route_ecmp_put(g_handle, &routes[0], e[0]) &&
           hal_brx_route_ecmp_put(g_handle, &routes[1], e[1]);
}

const std::vector<rule> kRouteEcmpRules = with(kBridgeRules, {
    {"kq_api_router_counter_extended_set", times::every, end::succeeded, 0, true,
     "the RIF's statistics counter is logged when refused (made or freed); the RIF is made and removed all the same"},
    {"kq_api_router_interface_counter_bind_set", times::every, end::succeeded, 0, true,
     "a refused statistics counter bind or unbind is logged; the RIF is made and removed all the same"},
    {"kq_api_flow_counter_set", times::every, end::succeeded, 0, true,
     "next-hop counters are statistics: a create goes on without one, a destroy without freeing one, each "
     "failure logged"},
    {"kq_api_router_ecmp_counter_bind_set", times::every, end::succeeded, 0, true,
     "a refused counter unbind before destroy is logged; the container still goes"},
    {"kq_api_router_interface_mac_set", times::every, end::succeeded, 0, true,
     "a router MAC the SDK refuses is logged; the RIF and its neighbours stand without it"},
    {"kq_api_router_interface_state_set", times::every, end::succeeded, 0, true,
     "a refused forwarding state is logged; the RIF is made and kept"},
    {"kq_api_router_neigh_set", times::every, end::succeeded, 0, true,
     "a neighbour behind a next hop that cannot be added or removed is logged; the container is made and released "
     "without it"},
});

// Unicast routes: the SVI of the layer-3 road, then a connected route over
// it added (slot 47), updated to a drop route (slot 49: delete and add, a
// local route cannot be replaced in place), updated back (a set) and
// removed (slot 48); the route cache is empty again at the end.
bool svi_route_add_update_delete()
{
    if (!cold())
        return false;
    road_starts_here();
    if (hal_brx::backend_slot<74>(g_handle)(g_handle, "br5", 5, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                            nullptr) != 1)
        return false;
    hal_if_key svi{};
    svi.type = HAL_IF_TYPE_SVI_BR;
    svi.id = 10;
    svi.ext_vlan = 5;
    const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
    if (hal_brx::backend_slot<69>(g_handle)(g_handle, &svi, 5, 3, 0, 1500, mac, 0x6000, 7) != 1)
        return false;
    hal_next_hop nh{};
    nh.ifkey = svi;
    nh.family = HAL_AF_INET;
    hal_route local{};
    local.dst.family = HAL_AF_INET;
    local.dst.prefixlen = 24;
    local.dst.addr[0] = 10;
    local.dst.addr[1] = 1;
    local.flags = HAL_ROUTE_FLAG_CONNECTED;
    local.num_next_hops = 1;
    local.next_hops = &nh;
    hal_route drop = local;
    drop.flags = 0;
    drop.num_next_hops = 0;
    drop.next_hops = nullptr;
    hal_route back = local;
    const hal_brx_l3_module_data *l3 = hal_brx_l3_data(g_handle);
    return hal_brx::backend_slot<47>(g_handle)(g_handle, &local) == 1 &&
           hal_brx::backend_slot<49>(g_handle)(g_handle, &drop, &local) == 1 &&
           hal_brx::backend_slot<49>(g_handle)(g_handle, &back, &drop) == 1 &&
           hal_brx::backend_slot<48>(g_handle)(g_handle, &back) == 1 && l3 && hash_table_count(l3->route_ht) == 0;
}

// ---- bonds ------------------------------------------------------------------

// The ports' default set-up, br0, bond 0 of the first two ports in service
// (slots 108 and 110, both ready), the bond joining br0 (slot 122), then its
// destruction (slot 109), which takes the members out and the LAG away.
bool bond_life()
{
    if (!default_ports() || !two_bridges())
        return false;
    road_starts_here();
    hal_brx_backend *h = g_handle;
    std::vector<uint32_t> ports;
    for (uint32_t hp = 0; hp < hal_num_ports_max && ports.size() < 2; ++hp)
        if (hal_port_mapped(hp) && hal_brx_port_get(h, hp))
            ports.push_back(hp);
    if (ports.size() < 2)
        return true; // a bring-up that left fewer ports in service ends here
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x31};
    uint32_t bond = 0;
    if (hal_brx::backend_slot<108>(h)(h, &bond, 40, 1500, mac, false, 0) != 1)
        return false;
    for (uint32_t hp : ports)
        if (hal_brx::backend_slot<110>(h)(h, bond, nullptr, hp, 1, 0, nullptr, nullptr, nullptr) != 1)
            return false;
    hal_if_key key;
    hal_brx_bond_if_key_make(bond, 0, 0, &key);
    uint32_t error = 0;
    if (hal_brx::backend_slot<122>(h)(h, &key, 0x10, mac, 1, static_cast<int32_t>(bond), 1500, 3, nullptr, nullptr,
                                      0x8100, 0, static_cast<int32_t>(bond), 0, 0, nullptr, &error) != 1)
        return false;
    return hal_brx::backend_slot<109>(h)(h, bond, nullptr, nullptr) == 1;
}

// A bond made over ports in service and its members' joins: what a road
// that builds a bond before its own calls lets fail.
const std::vector<rule> kBondJoinRules = with(kLagReplicationRules, {
    {"kq_api_lag_port_hash_flow_params_set", times::every, end::succeeded, 0, true,
     "the LAG hash of a new bond and of each member add is logged when refused; the bond goes on"},
    {"kq_api_vlan_port_ingr_filter_set", times::last, end::succeeded, 0, true,
     "bond creation logs an ingress filter its LAG refuses and goes on"},
    {"kq_api_fdb_port_learn_mode_get", times::every, end::succeeded, 0, true,
     "a joining member's reset logs a LAG setting it cannot read and leaves the port's own"},
    {"kq_api_vlan_port_pvid_get", times::every, end::succeeded, 0, true,
     "a joining member's reset logs a LAG setting it cannot read and leaves the port's own"},
    {"kq_api_vlan_port_accptd_frm_types_get", times::every, end::succeeded, 0, true,
     "a joining member's reset logs a LAG setting it cannot read and leaves the port's own"},
    {"kq_api_vlan_port_qinq_mode_get", times::every, end::succeeded, 0, true,
     "a joining member's reset logs a LAG setting it cannot read and leaves the port's own"},
    {"kq_api_port_state_get", times::every, end::succeeded, 0, true,
     "a member whose oper state the chip cannot tell is logged and programmed as not forwarding"},
});

// The bond's own rules come first; the membership's and the default
// set-up's cover the same calls' other times.
const std::vector<rule> kBondRules = with(
    with(with(kBondJoinRules, {
             {"kq_api_router_counter_extended_set", times::last, end::succeeded, 0, true,
              "the statistics counter of the bond's routed RIF, made again as it leaves br0, is logged when "
              "refused; the RIF stands without it"},
             {"kq_api_router_interface_counter_bind_set", times::last, end::succeeded, 0, true,
              "a refused statistics counter bind of the bond's routed RIF is logged; the RIF stands without it"},
             {"kq_api_flow_counter_set", times::every, end::succeeded, 0, true,
              "the VLAN statistics counter of the bond's vport in br0 is logged when refused (made or freed); "
              "the vport is made and removed all the same"},
             {"kq_api_port_vport_counter_bind_set", times::every, end::succeeded, 0, true,
              "a refused bind or unbind of the bond vport's statistics counter is logged; the vport is made and "
              "removed all the same"},
             {"kq_api_bridge_set", times::last, end::succeeded, 0, true,
              "the routed bond's own forwarding domain, freed as the bond joins br0, is logged when the chip "
              "refuses to destroy it and forgotten"},
             {"kq_api_mstp_inst_vlan_list_set", times::last, end::succeeded, 0, true,
              "the routed bond's own VLAN leaving its group as it is freed is logged; the bond joins br0 all the "
              "same"},
             {"kq_api_fdb_port_learn_mode_set", times::last, end::succeeded, 0, true,
              "the last learn mode is the second member's own after it left the bond; the refusal is logged and "
              "the destruction goes on"},
             {"kq_api_port_state_set", times::last, end::succeeded, 0, false,
              "the bond's vport is taken down on its destruction without looking at the answer: it is deleted "
              "either way"},
             {"kq_api_bridge_vport_set", times::after_first, end::failed, 0, true,
              "a bond vport the chip refuses to unbind parks its deletion, which keeps the LAG: slot 109 answers 0"},
             {"kq_api_port_vport_set", times::last, end::failed, 0, true,
              "a bond vport the chip refuses to delete keeps the LAG: slot 109 answers 0"},
             {"kq_api_lag_port_group_set", times::last, end::failed, 0, false,
              "a LAG the chip refuses to destroy starts the SDK debug collection and an information line; slot "
              "109 answers 0"},
             {"kq_api_fdb_uc_port_count_get", times::every, end::succeeded, 0, false,
              "the flush of the bond's MACs (slot 64) reads their count first; a refused read flushes all the "
              "same"},
             {"kq_api_fdb_uc_flush_port_set", times::every, end::succeeded, 0, false,
              "slot 109 flushes the bond's MACs without looking at the answer before the LAG goes"},
             {"kq_api_rm_sdk_table_utilization_get", times::every, end::succeeded, 0, true,
              "the MAC count is re-read after a flush; a refused read is logged and the count kept"},
         }),
         kMembershipRules),
    kDefaultPortRules);
// A cold start with ports in service, then an owner's ACL list set in the
// ingress and egress directions (each group bound to every port, then
// filled) and unset again (emptied, then unbound).  Succeeds when every port
// was bound to both groups holding the ACL and is unbound at the end.
bool acl_owner_lists()
{
    if (!cold())
        return false;
    road_starts_here();
    hal_brx_backend *h = g_handle;
    std::vector<uint32_t> lids;
    // The daemon brings the ports in service into use.
    for (uint32_t hp = 0; hp < hal_brx_port_count_get(h); ++hp)
        if (hal_brx_port_info_entry *port = hal_port_mapped(hp) ? hal_brx_port_get(h, hp) : nullptr) {
            kestd_port_state_set(port->hal_port, HAL_PORT_STATE_ACTIVE);
            lids.push_back(port->lid);
        }
    // The ACL the owner's list names, made as the flex engine makes one.
    const uint32_t keys[] = {1};
    uint32_t key = 0, region = 0, acl = 0;
    if (kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, keys, 1, &key) != 0 ||
        kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_CREATE, key, 0, 1, &region) != 0)
        return false;
    const kq_acl_region_group_t rg{0, region};
    if (kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_CREATE, 0, 0, &rg, &acl) != 0)
        return false;
    hal_brx_acl_id_list list{};
    hal_brx_acl_id_list_push(&list, acl);
    const hal_brx_acl_module_data *data = hal_brx_acl_module_data_get(h);
    bool ok = data != nullptr;
    for (uint32_t d = 0; ok && d < 2; ++d) {
        ok = hal_brx_acl_group_binding_set(h, d, HAL_BRX_ACL_OWNER_NON_NFT, &list) == 1 &&
             kq_sim_acl_group_ids(data->binding[d].group_id, nullptr, 0) == 1;
        for (uint32_t lid : lids)
            ok = ok && kq_sim_acl_port_bound(lid, data->binding[d].group_id);
    }
    for (uint32_t d = 0; ok && d < 2; ++d)
        ok = hal_brx_acl_group_binding_unset(h, d, HAL_BRX_ACL_OWNER_NON_NFT, &list) == 1 &&
             kq_sim_acl_bind_count(data->binding[d].group_id) == 0;
    hal_brx_acl_id_list_free(&list);
    return ok;
}

// The road makes its own ACL through the SDK; every group write and port
// bind of the lists' binding fails the set or unset it serves.
const std::vector<rule> kAclOwnerListRules = with(
    {
        {"kq_api_acl_group_set", times::every, end::failed, 0, true,
         "a group not made at start-up, or a write refused, fails the binding of the direction that needs it"},
        {"kq_api_acl_flex_key_set", times::first, end::succeeded, 0, true,
         "the deny region's key is refused at start-up: logged, the road's own ACL does not need it"},
        {"kq_api_acl_flex_key_set", times::after_first, end::failed, 0, false,
         "the road's own key, made through the SDK"},
        {"kq_api_acl_region_set", times::first, end::succeeded, 0, true,
         "the deny region is refused at start-up: logged, the road's own ACL does not need it"},
        {"kq_api_acl_region_set", times::after_first, end::failed, 0, false,
         "the road's own region, made through the SDK"},
        {"kq_api_acl_set", times::first, end::succeeded, 0, true,
         "the deny ACL is refused at start-up: logged, the road's own ACL does not need it"},
        {"kq_api_acl_set", times::after_first, end::failed, 0, false, "the road's own ACL, made through the SDK"},
    },
    kInServiceRules);

// The install makes its objects after start-up made the deny region's (the
// first of each kind); a start-up failure there is logged and the install
// goes on without the deny ACL.  The cleanup's deletions are the last calls.
const std::vector<rule> kAclInstallRules = with(
    {
        {"kqd_ioctl:23", times::first, end::failed, 0, true,
         "the first path probe fails: the device counts as absent (logged) and the road's install or pull fails"},
        {"kq_api_host_ifc_open", times::last, end::failed, 0, true,
         "the bulk-counter channel cannot be opened (logged): the statistics pull cannot wait for its done event"},
        {"kqd_fd_get", times::last, end::failed, 0, true,
         "the bulk-counter channel has no descriptor (logged): the statistics pull cannot wait for its done event"},
        {"kq_api_host_ifc_trap_id_register_set", times::last, end::failed, 0, true,
         "the bulk-counter channel is not registered for its done events (logged): the pull times out"},
        {"kq_api_acl_group_set", times::last, end::succeeded, 0, true,
         "the cleanup's last group write empties the RIF egress group, which held none of the container's ACLs: "
         "logged, nothing is left in the chip"},
        {"kq_api_acl_group_set", times::every, end::failed, 0, true,
         "a group start-up could not make, or a write refused, fails the install or leaves the cleanup's ACL "
         "in a group"},
        {"kq_api_acl_flex_key_set", times::first, end::succeeded, 0, true,
         "the deny region's key is refused at start-up: logged, the install does not need it"},
        {"kq_api_acl_flex_key_set", times::last, end::failed, 0, false,
         "a key handle the chip keeps at the cleanup is a debug line of the key code: the handle stays in the "
         "chip, which the road sees"},
        {"kq_api_acl_flex_key_set", times::after_first, end::failed, 0, true, "the install's key handle"},
        {"kq_api_acl_region_set", times::first, end::succeeded, 0, true,
         "the deny region is refused at start-up: logged, the install does not need it"},
        {"kq_api_acl_region_set", times::after_first, end::failed, 0, true,
         "the install's region, or the cleanup's destroy, which leaves it in the chip"},
        {"kq_api_acl_set", times::first, end::succeeded, 0, true,
         "the deny ACL is refused at start-up: logged, the install does not need it"},
        {"kq_api_acl_set", times::after_first, end::failed, 0, true,
         "the install's ACL, or the cleanup's destroy, which leaves it and its region in the chip"},
        {"kq_api_acl_flex_rules_set", times::first, end::succeeded, 0, true,
         "the deny rule is refused at start-up: logged, the install does not need it"},
        {"kq_api_acl_flex_rules_set", times::last, end::succeeded, 0, true,
         "a rule delete the chip refuses at the cleanup is logged; the region still goes"},
        {"kq_api_acl_flex_rules_set", times::after_first, end::failed, 0, true, "the install's rule writes"},
        {"kq_api_acl_port_bind_set", times::last, end::succeeded, 0, true,
         "an unbind refused when the groups empty at the cleanup is logged; the objects still go"},
        {"kq_api_flow_counter_bulk_set", times::last, end::succeeded, 0, true,
         "a counter batch the chip keeps at the cleanup is logged; the ACL objects still go"},
        {"kq_api_bulk_counter_buffer_set", times::last, end::succeeded, 0, true,
         "a counter buffer the chip keeps at the cleanup is logged; the ACL objects still go"},
    },
    kInServiceRules);

// ---- multicast routes and label routes ------------------------------------------

// A cold start, br5 and the SVI of its VLAN 10 (slot 69), the router
// interface the roads below egress through.
bool svi10(hal_if_key *svi)
{
    if (!cold())
        return false;
    if (hal_brx::backend_slot<74>(g_handle)(g_handle, "br5", 5, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                            nullptr) != 1)
        return false;
    *svi = hal_if_key{};
    svi->type = HAL_IF_TYPE_SVI_BR;
    svi->id = 10;
    svi->ext_vlan = 5;
    const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
    return hal_brx::backend_slot<69>(g_handle)(g_handle, svi, 5, 3, 0, 1500, mac, 0x6000, 7) == 1;
}

// An mroute from the CPU (flag 0x4) out of the SVI added (slot 192: its
// egress container, then the route) and deleted (slot 193); no container
// is left.
bool mroute_add_delete()
{
    hal_if_key svi{};
    if (!svi10(&svi))
        return false;
    road_starts_here();
    hal_mroute *m = kestd_mroute_add(nullptr, "232.1.1.1", 0, &HAL_CPU_IF_KEY);
    if (!m)
        return false;
    m->flags |= HAL_MROUTE_FLAG_CPU_IIF;
    kestd_mroute_oif_add(m, &svi, 0);
    const hal_brx_mc_container_module_data *mcc = hal_brx_mc_container_module_data_get(g_handle);
    return hal_brx::backend_slot<192>(g_handle)(g_handle, m) && hal_brx_l3mc_is_hw_installed(m) &&
           hal_brx::backend_slot<193>(g_handle)(g_handle, m) && !m->backend_data && mcc &&
           hash_table_count(mcc->anchor_ht) == 0;
}

const std::vector<rule> kMrouteRules = with(kSviHostRouteRules, {
    {"kq_api_mc_container_set", times::after_first, end::succeeded, 0, true,
     "a refused container destroy is logged and the record released: the route's delete succeeded"},
});

// MPLS switched on (module operation 5), a label route over a gateway of the
// SVI added (slot 205: its MPLS ECMP, then the in-segment) and removed (slot
// 206); no ECMP is left.
bool label_route_add_delete()
{
    hal_if_key svi{};
    if (!svi10(&svi))
        return false;
    road_starts_here();
    hal_brx_mpls_module_ops *ops = hal_brx_mpls_module_ops_get(g_handle);
    if (!ops || !ops->global_configuration || !ops->global_configuration(g_handle, 1))
        return false;
    hal_brx_mpls_module_data_get(g_handle)->mpls_enable = 1;
    // The daemon keeps its route (and what the backend hung on it) whatever
    // the removal answers.
    static hal_next_hop nh;
    static hal_route r;
    nh = hal_next_hop{};
    nh.ifkey = svi;
    nh.family = HAL_AF_INET;
    nh.gw[0] = 10;
    nh.gw[3] = 5;
    nh.via_family = HAL_AF_MPLS;
    nh.num_labels = 1;
    nh.labels[0] = 500;
    r = hal_route{};
    r.dst.family = HAL_AF_MPLS;
    r.dst.addr[1] = 100;  // label 25600
    r.dst.prefixlen = 20;
    r.nh_family = HAL_AF_INET;
    r.num_next_hops = 1;
    r.next_hops = &nh;
    const hal_brx_nexthop_module_data *nhd = hal_brx_nexthop_module_data_get(g_handle);
    return hal_brx::backend_slot<205>(g_handle)(g_handle, &r) && r.backend_data &&
           hal_brx::backend_slot<206>(g_handle)(g_handle, &r) && !r.backend_data && nhd &&
           hash_table_count(nhd->ecmp_sdk_id_ht) == 0;
}

// A cold start, then classify (slot 135) of a small container: a rule over
// two input interfaces the daemon has no key for yet, and a rule without
// interfaces.  Classify makes no SDK call
// of its own: the road checks it works after every failure a bring-up
// survives, and that its records are all released.
bool acl_classify()
{
    if (!cold())
        return false;
    std::vector<uint32_t> counts;
    {
        acl::flx_container box(g_handle);
        hal_acl_rule &ports = box.rule();
        ports.action_flags = HAL_ACL_ACTION_DROP;
        box.ifs(ports, true, {acl::if_key(HAL_IF_TYPE_UNKNOWN, 0), acl::if_key(HAL_IF_TYPE_UNKNOWN, 0)}, "swp7");
        hal_acl_rule &plain = box.rule(1, HAL_ACL_FAMILY_IP, HAL_ACL_CHAIN_POSTROUTING);
        plain.action_flags = HAL_ACL_ACTION_DROP;
        box.classify(ports);
        box.classify(plain);
        for (hal_acl_rule *r : {&ports, &plain}) {
            const hal_brx_flx_rule_be *b = acl::flx_container::rbe(*r);
            if (!b || (b->flags_b & HAL_BRX_FLX_B_FAILED))
                return false;
            for (const hal_brx_flx_rule_desc *d : b->desc)
                counts.push_back(d->entry_count);
        }
    }
    return counts == std::vector<uint32_t>{2, 0, 0, 0, 0, 1, 0, 0};
}

// ---- mirror sessions ------------------------------------------------------

// The first n ports in service (fewer when the bring-up left fewer).
std::vector<uint32_t> ports_in_service(size_t n)
{
    std::vector<uint32_t> ports;
    for (uint32_t hp = 0; hp < hal_num_ports_max && ports.size() < n; ++hp)
        if (hal_port_mapped(hp) && hal_brx_port_get(g_handle, hp))
            ports.push_back(hp);
    return ports;
}

// A bond (slot 108) of the ports, each added ready (slot 110).
bool bond_of(const std::vector<uint32_t> &ports, const uint8_t *mac, uint32_t *bond)
{
    hal_brx_backend *h = g_handle;
    if (hal_brx::backend_slot<108>(h)(h, bond, 40, 1500, mac, false, 0) != 1)
        return false;
    for (uint32_t hp : ports)
        if (hal_brx::backend_slot<110>(h)(h, *bond, nullptr, hp, 1, 0, nullptr, nullptr, nullptr) != 1)
            return false;
    return true;
}

// The ports' default set-up, bond 0 of the first two ports in service, then
// a SPAN session (slot 228) mirroring the bond to the third port.  Succeeds
// when the chip holds the session with both members and nothing else.
bool span_bond_source()
{
    if (!default_ports())
        return false;
    road_starts_here();
    hal_brx_backend *h = g_handle;
    const std::vector<uint32_t> ports = ports_in_service(3);
    if (ports.size() < 3)
        return true; // a bring-up that left fewer ports in service ends here
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x51};
    uint32_t bond = 0;
    if (!bond_of({ports[0], ports[1]}, mac, &bond))
        return false;
    hal_if_key key;
    hal_brx_bond_if_key_make(bond, 0, 0, &key);
    kestd_ifindex_add("bond0", 2000, &key);
    hal_if_key analyzer;
    hal_brx_port_if_key_make(ports[2], 0, 0, &analyzer);
    return hal_brx::backend_slot<228>(h)(h, 1, "bond0", &analyzer, nullptr, nullptr, 1, 0, 0, 0) == 0 &&
           kq_sim_span_session_count() == 1 && kq_sim_span_mirror_count() == 2;
}

// The bond's making and its members' joins come before the mirror session,
// whose own calls fail the road (slot 228 answers the status).
const std::vector<rule> kSpanBondRules = with(
    with(with(kBondJoinRules, {
             {"kq_api_fdb_port_learn_mode_set", times::last, end::succeeded, 0, true,
              "the last learn mode is the second member's reset to the LAG's: logged, and the member joins"},
             {"kq_api_port_vport_set", times::last, end::succeeded, 0, false,
              "a joining member's vports are all deleted without looking at the answer"},
             {"kq_api_port_state_set", times::last, end::succeeded, 0, false,
              "the joining member's own vport is taken down on its destruction without looking at the answer"},
             {"kq_api_bridge_set", times::after_first, end::failed, 0, false,
              "the second forwarding-domain call comes with a member's join to the bond; its refusal ends the "
              "road failed without a line of its own (the bonds' code, not the mirror's)"},
         }),
         kMembershipRules),
    kDefaultPortRules);

// A cold start with four ports in service, then the install (slot 136) of
// a small container: a drop rule in the iptables filter chain at forward
// (ingress) and one in the mangle chain at post-routing (egress), neither
// naming a port, so the road does not depend on which ports came up; a
// statistics pull (slot 146); then the cleanup (slot 138).  Succeeds when
// the install reports success, the groups hold its ACLs, the pull brings
// the counted traffic, and the cleanup leaves only the deny region's objects.
bool acl_install()
{
    if (!cold())
        return false;
    road_starts_here();
    hal_brx_backend *h = g_handle;
    for (uint32_t hp = 0; hp < hal_brx_port_count_get(h); ++hp)
        if (hal_brx_port_info_entry *port = hal_port_mapped(hp) ? hal_brx_port_get(h, hp) : nullptr)
            kestd_port_state_set(port->hal_port, HAL_PORT_STATE_ACTIVE);
    uint32_t keys = 0, regions = 0, acls = 0;
    kq_sim_acl_object_counts(&keys, &regions, &acls);
    acl::flx_container box(h);
    hal_acl_rule &in = box.rule();
    in.action_flags = HAL_ACL_ACTION_DROP;
    hal_acl_rule &out = box.rule(1, HAL_ACL_FAMILY_IP, HAL_ACL_CHAIN_POSTROUTING);
    out.action_flags = HAL_ACL_ACTION_DROP;
    hal_acl_table *c = box.classified();
    if (!hal_brx::backend_slot<136>(h)(h, c, nullptr))
        return false;
    const hal_brx_acl_module_data *data = hal_brx_acl_module_data_get(h);
    bool ok = data && kq_sim_acl_group_ids(data->binding[0].group_id, nullptr, 0) == 1 &&
              kq_sim_acl_group_ids(data->binding[1].group_id, nullptr, 0) == 1;
    for (hal_acl_rule *r : {&in, &out})
        ok = ok && kq_sim_flow_counter_hit(acl::flx_container::rbe(*r)->counter_id, 2, 128) == 0;
    hal_brx::backend_slot<146>(h)(h, c);
    ok = ok && in.packets == 2 && out.bytes == 128;
    ok = hal_brx::backend_slot<138>(h)(h, c) == 1 && ok;
    uint32_t keys_after = 0, regions_after = 0, acls_after = 0;
    kq_sim_acl_object_counts(&keys_after, &regions_after, &acls_after);
    return ok && keys_after == keys && regions_after == regions && acls_after == acls;
}

// The host interface's roads at high rates: a cold start with the packet
// traps read by the library (tun/tap devices); the road's own calls start
// after it.
hal_brx_port_info_entry *host_ifc_first_port()
{
    kq_netdev_recorder_start();
    kestd_settings_set_use_tuntap(1);
    if (!cold())
        return nullptr;
    road_starts_here();
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp)
        if (hal_port_mapped(hp))
            if (hal_brx_port_info_entry *p = hal_brx_port_get(g_handle, hp))
                return p;
    return nullptr;
}

// Slot 38: a chain of three frames, the first short, out of a port.
bool packet_send()
{
    hal_brx_port_info_entry *p = host_ifc_first_port();
    if (!p)
        return false;
    uint8_t bytes[3][64] = {};
    hal_brx_packet chain[3]{};
    for (int i = 0; i < 3; ++i) {
        chain[i].data = bytes[i];
        chain[i].length = i == 0 ? 42 : 64;
        chain[i].next = i < 2 ? &chain[i + 1] : nullptr;
    }
    uint32_t count = 0;
    return hal_brx::backend_slot<38>(g_handle)(g_handle, p->hal_port, chain, &count) == 1 && count == 3;
}

uint32_t g_link_events;
void count_link_event(hal_brx_backend *, uint32_t, uint8_t) { ++g_link_events; }

// A port-state event read from its channel on the main loop and handed to
// the daemon's link callback.
bool port_event_rx()
{
    hal_brx_port_info_entry *p = host_ifc_first_port();
    if (!p)
        return false;
    kestd_port_state_set(p->hal_port, HAL_PORT_STATE_ACTIVE);
    hal_brx::backend_slot<32>(g_handle)(g_handle, count_link_event);
    const kq_port_state_event_t ev{p->lid, KQ_PORT_OPER_STATUS_UP};
    kq_sim_event_t msg{};
    msg.event = &ev;
    msg.event_len = sizeof ev;
    g_link_events = 0;
    if (kq_sim_event_inject(HAL_BRX_TRAP_PORT_STATE, 0, &msg) != 1)
        return false;
    while (poll_step(poll_main()) > 0) {
    }
    return g_link_events == 1;
}

const road kRoads[] = {
    {"corvane2_packet_send", "corvane2", with_four_ports, packet_send, {}},
    {"corvane2_port_event_rx",
     "corvane2",
     with_four_ports,
     port_event_rx,
     {{"kq_lib_host_ifc_recv", times::every, end::succeeded, 0, true,
       "a refused read is logged; the message stays queued and the loop's next turn reads it"}}},
    {"corvane_mac_set", "corvane", nullptr, mac_set, kMacSetRules},
    {"corvane2_unmap", "corvane2", with_four_ports, unmap, kUnmapRules},
    {"corvane_cold", "corvane", nullptr, cold, kColdRules},
    {"corvane_warm", "corvane", after_a_cold_start, warm, kWarmRules},
    {"corvane_a1_cold", "corvane_a1", nullptr, cold, kColdRules},
    {"corvane_a1_warm", "corvane_a1", after_a_cold_start, warm, kWarmRules},
    {"corvane2_cold", "corvane2", nullptr, cold, kColdRules},
    {"corvane2_warm", "corvane2", after_a_cold_start, warm, kWarmRules},
    {"corvane3_cold", "corvane3", nullptr, cold, kColdRules},
    {"corvane3_warm", "corvane3", after_a_cold_start, warm, kWarmRules},
    {"corvane4_cold", "corvane4", nullptr, cold, kColdRules},
    {"corvane4_warm", "corvane4", after_a_cold_start, warm, kWarmRules},
    {"corvane5_cold", "corvane5", nullptr, cold, kColdRules},
    {"corvane5_warm", "corvane5", after_a_cold_start, warm, kWarmRules},
    {"corvane2_datapath_files", "corvane2", with_datapath_files, cold_then_datapath_files, kColdRules},
    {"corvane_ptp_port_tuning", "corvane", nullptr, cold_with_ptp_then_port_tuning, kPtpRules},
    {"corvane3_ptp", "corvane3", nullptr, cold_with_ptp, kPtpRules},
    {"corvane2_bridge_add", "corvane2", nullptr, bridge_add, kBridgeRules},
    {"corvane2_bulk_poll", "corvane2", with_four_ports, bulk_poll, kBulkPollRules},
    {"corvane2_hash_reload", "corvane2", with_four_ports, hash_reload, kInServiceRules},
    {"corvane2_default_ports", "corvane2", with_four_ports, default_ports, kDefaultPortRules},
    {"corvane2_port_features", "corvane2", with_four_ports, port_features, kPortFeatureRules},
    {"corvane2_bridge_member_add", "corvane2", with_four_ports, bridge_member_add, kInServiceRules},
    {"corvane2_vport_retry", "corvane2", with_four_ports, vport_retry, kVportRetryRules},
    {"corvane2_port_security", "corvane2", with_four_ports, port_security, kPortSecurityRules},
    {"corvane2_switch_ports", "corvane2", with_four_ports, switch_ports, kSwitchPortRules},
    {"corvane2_link_settings", "corvane2", with_four_ports, link_settings, kLinkSettingsRules},
    {"corvane2_ar_threshold", "corvane2", with_four_ports, ar_threshold, kArThresholdRules},
    {"corvane2_eeprom_reads", "corvane2", with_four_ports, eeprom_reads, kEepromRules},
    {"corvane2_mac_batch", "corvane2", with_four_ports, mac_batch, kInServiceRules},
    {"corvane2_fdb_event", "corvane2", with_four_ports, fdb_event, kInServiceRules},
    {"corvane2_bridge_join_leave", "corvane2", with_four_ports, bridge_join_leave, kBridgeJoinRules},
    {"corvane2_bridge_member_removal", "corvane2", with_four_ports, bridge_member_removal, kBridgeRemovalRules},
    {"corvane2_svi_host_route", "corvane2", nullptr, svi_host_route, kSviHostRouteRules},
    {"corvane2_svi_route_add_update_delete", "corvane2", nullptr, svi_route_add_update_delete, kSviHostRouteRules},
    {"corvane2_route_ecmp", "corvane2", nullptr, route_ecmp, kRouteEcmpRules},
    {"corvane2_bond_life", "corvane2", with_four_ports, bond_life, kBondRules},
    {"corvane2_acl_owner_lists", "corvane2", with_four_ports, acl_owner_lists, kAclOwnerListRules},
    {"corvane2_mroute_add_delete", "corvane2", nullptr, mroute_add_delete, kMrouteRules},
    {"corvane2_label_route_add_delete", "corvane2", nullptr, label_route_add_delete, kRouteEcmpRules},
    {"corvane2_acl_classify", "corvane2", nullptr, acl_classify, kColdRules},
    {"corvane2_span_bond_source", "corvane2", with_four_ports, span_bond_source, kSpanBondRules},
    {"corvane2_acl_install", "corvane2", with_four_ports, acl_install, kAclInstallRules},
};

class fault_sweep : public ::testing::TestWithParam<road> {};

TEST_P(fault_sweep, every_failing_call_ends_as_documented)
{
    const size_t runs = run_sweep(GetParam());
    if (runs == 0 && !HasFailure())
        GTEST_SKIP() << GetParam().name << " cannot run yet (the reason is above)";
    EXPECT_GT(runs, 0u);
    RecordProperty("runs", static_cast<int>(runs));
}

INSTANTIATE_TEST_SUITE_P(roads, fault_sweep, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<road> &info) { return std::string(info.param.name); });

} // namespace

bool cold_bring_up(hal_brx_backend **handle)
{
    const bool up = cold();
    *handle = g_handle;
    return up;
}

bool road_default_ports(hal_brx_backend **handle)
{
    const bool ok = default_ports();
    *handle = g_handle;
    return ok;
}
int road_four_ports() { return with_four_ports(); }
const std::vector<rule> &road_default_port_rules() { return kDefaultPortRules; }
const std::vector<rule> &road_bond_join_rules() { return kBondJoinRules; }

} // namespace sweep
