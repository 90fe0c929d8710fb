// Road of the device, port, LAG and ECMP container dumps: after the SDK
// handle, one device with one port in partition 0, a LAG with a member and
// an ECMP container (not swept), the three dumps as their show nodes print
// them.  Every read of a dump is failed in turn: a dump prints a failed
// read as its error line in its own output and logs nothing, so a run ends
// failed when the output carries the injected status's error line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <kq_api.h>
#include <kq_api_device.h>
#include <kq_api_lag.h>
#include <kq_api_port.h>
#include <kq_api_router.h>

#include "core/hal_brx_sdk_handle.h"
#include "show/hal_brx_hw_lag_print.h"
#include "show/hal_brx_hw_nexthop_print.h"
#include "show/hal_brx_hw_port_print.h"
#include "show/hal_brx_object_print.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/support/captured.h"

namespace sweep {
namespace {

bool hw_dumps()
{
    if (kq_api_open(nullptr, &brx_handle) != KQ_STATUS_SUCCESS)
        return false;
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x10, 0};
    kq_port_attributes_t port{};
    port.port_mode = KQ_PORT_MODE_EXTERNAL;
    port.port_mapping = {1, 1, 1, 1, 0x1, 0};
    if (kq_api_port_swid_set(brx_handle, KQ_ACCESS_CMD_ADD, 0) != KQ_STATUS_SUCCESS ||
        kq_api_port_device_set(brx_handle, KQ_ACCESS_CMD_ADD, 1, mac, &port, 1) != KQ_STATUS_SUCCESS ||
        kq_api_port_swid_bind_set(brx_handle, port.log_port, 0) != KQ_STATUS_SUCCESS)
        return false;
    uint32_t lag = 0;
    if (kq_api_lag_port_group_set(brx_handle, KQ_ACCESS_CMD_CREATE, 0, &lag, nullptr, 0) != KQ_STATUS_SUCCESS ||
        kq_api_lag_port_group_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, &lag, &port.log_port, 1) != KQ_STATUS_SUCCESS)
        return false;
    kq_next_hop_t nh{};
    nh.next_hop_key.type = 1;
    nh.next_hop_data.weight = 1;
    kq_ecmp_id_t ecmp = 0;
    uint32_t count = 1;
    if (kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_CREATE, &ecmp, &nh, &count) != KQ_STATUS_SUCCESS)
        return false;
    return road_steps([&] {

        testsupport::captured cap;
        FILE *out = cap.out();
        hal_brx_object_print_setup(0, out);
        hal_brx_hw_port_object_print(out, 0);
        hal_brx_hw_lag_object_print(out, 0);
        hal_brx_hw_nexthop_object_print(out, 0);
        const std::string text = cap.text();
        return text.find(std::string(" : ") + kq_status_str(KQ_STATUS_ERROR) + "\n") == std::string::npos &&
               text.find("hw-port-network") != std::string::npos && text.find("hw-lag-port-group") != std::string::npos &&
               text.find("nexthop-list:") != std::string::npos;
    });
}

// Every read the dumps make: its failure is an error line in the dump.
road dump_road()
{
    static const char *const kReads[] = {
        "kq_api_port_device_list_get", "kq_api_port_swid_list_get", "kq_api_port_device_base_mac_get",
        "kq_api_port_device_get", "kq_api_port_phys_loopback_get", "kq_api_port_speed_get",
        "kq_api_port_capability_get", "kq_api_port_fec_capability_get", "kq_api_port_ptp_params_get",
        "kq_api_port_mtu_get", "kq_api_port_phys_addr_get", "kq_api_port_state_get",
        "kq_api_port_global_fc_enable_get", "kq_api_port_pfc_enable_get", "kq_api_port_loopback_filter_get",
        "kq_api_port_swid_type_get", "kq_api_port_forwarding_mode_get", "kq_api_port_parsing_depth_get",
        "kq_api_port_vlan_ethertype_get", "kq_api_port_sll_get", "kq_api_port_hll_get",
        "kq_api_vlan_port_prio_tagged_get", "kq_api_vlan_port_pvid_get", "kq_api_vlan_port_accptd_frm_types_get",
        "kq_api_vlan_port_qinq_mode_get", "kq_api_fdb_uc_port_count_get", "kq_api_fdb_uc_limit_port_get",
        "kq_api_fdb_port_learn_mode_get", "kq_api_fdb_src_miss_protect_get", "kq_api_port_isolate_get",
        "kq_api_port_vport_get", "kq_api_lag_hash_flow_params_get", "kq_api_lag_port_group_iter_get",
        "kq_api_lag_port_group_get", "kq_api_lag_port_collector_get", "kq_api_lag_port_distributor_get",
        "kq_api_lag_redirect_get", "kq_api_lag_redirected_lags_get", "kq_api_lag_distributer_list_get",
        "kq_api_router_ecmp_iter_get", "kq_api_router_ecmp_attributes_get", "kq_api_router_ecmp_get",
        "kq_api_router_operational_ecmp_get",
        // The port counter groups and discard reasons every port dump shows.
        "kq_api_port_counter_ieee_802_dot_3_get", "kq_api_port_counter_rfc_2863_get",
        "kq_api_port_counter_rfc_2819_get", "kq_api_port_counter_rfc_3635_get", "kq_api_port_counter_cli_get",
        "kq_api_port_counter_discard_get", "kq_api_port_counter_phy_layer_get", "kq_api_port_counter_prio_get",
        "kq_api_port_counter_tc_get", "kq_api_port_counter_buff_get", "kq_api_port_counter_perf_get",
        "kq_api_port_discard_reason_get",
    };
    road r{"corvane2_hw_dumps", "corvane2", nullptr, hw_dumps, {}};
    for (const char *call : kReads)
        r.rules.push_back({call, times::every, end::failed, 0, false,
                           "a dump prints a failed read as its error line in its own output; nothing is logged"});
    return r;
}

const road kHwdumpRoads[] = {dump_road()};

SWEEP_ROADS(hwdump_roads, hwdump_sweep, ::testing::ValuesIn(kHwdumpRoads));

} // namespace
} // namespace sweep
