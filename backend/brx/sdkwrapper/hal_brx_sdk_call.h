// What every state-changing SDK call of the library shares: the SDK API trace
// record that follows it, and the driver access-control guard that brackets
// the writes a warm start must let through to hardware kept across the
// restart.
#pragma once

#include <cstdint>

#include <hal_core.h>
#include <kq_api.h>
#include <kqd.h>

#include "core/hal_brx_sdk_handle.h"

namespace hal_brx {

// Every traced SDK function has one fixed API id, the same at every call
// site: tools reading the trace name the SDK function by it.
#define HAL_BRX_SDK_API_IDS(X)                \
    X(bulk_counter_buffer_set, 0)             \
    X(acl_flex_key_set, 1)                    \
    X(acl_flex_rules_set, 3)                  \
    X(acl_global_attributes_set, 4)           \
    X(acl_group_set, 5)                       \
    X(acl_l4_port_range_set, 6)               \
    X(acl_policy_based_switching_set, 7)      \
    X(acl_port_bind_set, 8)                   \
    X(acl_region_set, 9)                      \
    X(acl_rif_bind_set, 10)                   \
    X(acl_set, 11)                            \
    X(ar_classifier_set, 12)                  \
    X(ar_congestion_threshold_set, 13)        \
    X(ar_default_classification_set, 14)      \
    X(ar_link_utilization_threshold_set, 16)  \
    X(ar_shaper_rate_set, 17)                 \
    X(bridge_counter_bind_set, 18)            \
    X(bridge_set, 19)                         \
    X(bridge_tunnel_counter_bind_set, 20)     \
    X(bridge_vport_multi_set, 21)             \
    X(bridge_vport_set, 22)                   \
    X(bulk_counter_transaction_set, 23)       \
    X(cos_port_buff_type_set, 24)             \
    X(cos_port_ets_element_set, 27)           \
    X(cos_port_prio_buff_map_set, 29)         \
    X(cos_port_shared_buff_type_set, 33)      \
    X(cos_port_tc_prio_map_set, 35)           \
    X(cos_redecn_profile_set, 39)             \
    X(cos_redecn_profile_tc_bind_set, 40)     \
    X(cos_shared_buff_pool_set, 42)           \
    X(fdb_flood_control_set, 46)              \
    X(fdb_flood_set, 47)                      \
    X(fdb_mc_mac_addr_group_set, 50)          \
    X(fdb_mc_mac_addr_set, 51)                \
    X(fdb_uc_mac_addr_set, 60)                \
    X(fdb_unreg_mc_flood_mode_ext_set, 61)    \
    X(flow_counter_set, 71)                   \
    X(host_ifc_policer_bind_set, 73)          \
    X(host_ifc_trap_group_ext_set, 74)        \
    X(host_ifc_trap_id_ext_set, 75)           \
    X(host_ifc_trap_id_register_set, 76)      \
    X(host_ifc_user_defined_trap_id_set, 77)  \
    X(lag_port_group_set, 80)                 \
    X(lag_port_hash_flow_params_set, 81)      \
    X(lag_redirect_set, 82)                   \
    X(mc_container_set, 83)                   \
    X(mpls_ilm_init_set, 85)                  \
    X(mpls_in_segment_set, 87)                \
    X(mstp_inst_port_state_set, 89)           \
    X(mstp_inst_set, 90)                      \
    X(mstp_inst_vlan_list_set, 91)            \
    X(policer_set, 93)                        \
    X(port_device_set, 96)                    \
    X(port_isolate_set, 100)                  \
    X(port_sflow_set, 109)                    \
    X(port_storm_control_set, 112)            \
    X(port_vport_counter_bind_set, 116)       \
    X(port_vport_set, 117)                    \
    X(router_ecmp_counter_bind_set, 124)      \
    X(router_ecmp_port_hash_params_set, 126)  \
    X(router_ecmp_set, 127)                   \
    X(router_interface_counter_bind_set, 129) \
    X(router_interface_mac_set, 130)          \
    X(router_interface_set, 131)              \
    X(router_neigh_set, 133)                  \
    X(router_set, 134)                        \
    X(router_uc_route_counter_bind_set, 135)  \
    X(router_uc_route_set, 136)               \
    X(span_analyzer_set, 139)                 \
    X(span_mirror_set, 141)                   \
    X(span_session_set, 143)                  \
    X(topo_device_set, 146)                   \
    X(topo_tree_set, 147)                     \
    X(tunnel_decap_rules_set, 149)            \
    X(tunnel_map_set, 153)                    \
    X(tunnel_set, 154)                        \
    X(vlan_port_multi_vlan_set, 158)          \
    X(vlan_port_pvid_set, 159)                \
    X(vlan_ports_set, 160)

// sdk_api::bridge_set is the id of kq_api_bridge_set, and so on.
enum class sdk_api : uint32_t {
#define HAL_BRX_SDK_API_ENUM(name, id) name = id,
    HAL_BRX_SDK_API_IDS(HAL_BRX_SDK_API_ENUM)
#undef HAL_BRX_SDK_API_ENUM
};

struct sdk_api_entry {
    const char *function;  // the SDK function's name, "kq_api_bridge_set"
    sdk_api id;
};

inline constexpr sdk_api_entry sdk_api_table[] = {
#define HAL_BRX_SDK_API_ROW(name, id) {"kq_api_" #name, sdk_api::name},
    HAL_BRX_SDK_API_IDS(HAL_BRX_SDK_API_ROW)
#undef HAL_BRX_SDK_API_ROW
};

// The trace record of one SDK set call: made only for an SDK status (0 to
// the last status the SDK defines), with LTTng logging on and the tracepoint
// enabled. The log level threshold plays no part: the trace is the SDK's
// own record of what was programmed.
void sdk_api_trace(const char *file, const char *func, int line, sdk_api id, uint32_t cmd, kq_status_t status);

// Driver access control around an SDK write during a warm start (the
// driver's user-space path table is read-only then, except around the
// writes that must reach hardware). A failure to change it is logged and
// the write goes on.
void dpt_access_control_set(uint8_t dev_id, kqd_access_control_t access);

class issu_access_guard {
public:
    // The usual bracket: opened when a warm start is in progress now, closed
    // when one still is after the call (warm-boot end may have come in
    // between).
    explicit issu_access_guard(uint8_t dev_id = brx_dev_id,
                               kqd_access_control_t before = KQD_ACCESS_CONTROL_READ_ONLY,
                               kqd_access_control_t after = KQD_ACCESS_CONTROL_READ_WRITE)
        : dev_id_(dev_id), after_(after), decided_(false), applies_(issu_start != 0)
    {
        if (applies_)
            dpt_access_control_set(dev_id_, before);
    }
    // Decided once by the caller, before the call, for both ends.
    struct decided_t {};
    static constexpr decided_t decided{};
    issu_access_guard(decided_t, bool applies, uint8_t dev_id = brx_dev_id)
        : dev_id_(dev_id), after_(KQD_ACCESS_CONTROL_READ_WRITE), decided_(true), applies_(applies)
    {
        if (applies_)
            dpt_access_control_set(dev_id_, KQD_ACCESS_CONTROL_READ_ONLY);
    }
    ~issu_access_guard()
    {
        if (decided_ ? applies_ : issu_start != 0)
            dpt_access_control_set(dev_id_, after_);
    }
    issu_access_guard(const issu_access_guard &) = delete;
    issu_access_guard &operator=(const issu_access_guard &) = delete;

private:
    uint8_t dev_id_;
    kqd_access_control_t after_;
    bool decided_;
    bool applies_;
};

}  // namespace hal_brx

// After every traced SDK set call: the trace names this call site.
#define HAL_BRX_SDK_TRACE(api, cmd, status)                                                              \
    ::hal_brx::sdk_api_trace(__FILE__, __func__, __LINE__, ::hal_brx::sdk_api::api, static_cast<uint32_t>(cmd), \
                             (status))
