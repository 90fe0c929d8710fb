// Ports of the model: lane mapping, administrative / operational / module
// state, legacy speed capability and rate set, kept per logical port id.
#include <kq_api_port.h>

#include <optional>
#include <set>
#include <unordered_map>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

struct Port {
    std::optional<kq_port_mapping_t> mapping;
    kq_port_admin_state_t admin = KQ_PORT_ADMIN_STATUS_DOWN;
    kq_port_oper_state_t oper = KQ_PORT_OPER_STATUS_DOWN;
    kq_port_module_state_t module = KQ_PORT_MODULE_STATUS_INITIALIZING;
    std::optional<kq_port_speed_capability_t> speed_admin;
    std::optional<kq_port_rate_bitmask_t> rate;
};

std::unordered_map<uint32_t, Port> &ports()
{
    static auto *p = new std::unordered_map<uint32_t, Port>;
    return *p;
}

std::set<uint8_t> &swids()
{
    static auto *s = new std::set<uint8_t>;
    return *s;
}

[[maybe_unused]] const bool kReset = on_reset([] {
    ports().clear();
    swids().clear();
});
[[maybe_unused]] const bool kCalls = calls({"kq_api_port_swid_set", "kq_api_port_mapping_set", "kq_api_port_mapping_get",
                                           "kq_api_port_state_set", "kq_api_port_state_get", "kq_api_port_speed_admin_set",
                                           "kq_api_port_speed_admin_get", "kq_api_port_rate_set", "kq_api_port_rate_get"});

// Bits 28-31 of a logical port id: 0 for a network (front-panel) port.
bool network_port(uint32_t lid)
{
    return (lid >> 28) == 0;
}

uint32_t lane_count(uint8_t bmap)
{
    return static_cast<uint32_t>(__builtin_popcount(bmap));
}

}  // namespace

namespace kqsdk {

void port_mapping_store(uint32_t log_port, const kq_port_mapping_t &mapping)
{
    ports()[log_port].mapping = mapping;
}

void port_mapping_forget(uint32_t log_port)
{
    if (auto it = ports().find(log_port); it != ports().end())
        it->second.mapping.reset();
}

}  // namespace kqsdk

extern "C" {

kq_status_t kq_api_port_swid_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t swid)
{
    Call c("kq_api_port_swid_set");
    c.args("cmd=%d swid=%u", static_cast<int>(cmd), swid);
    return api_call(c, handle, [&] {
        if (swid == 255)
            return KQ_STATUS_PARAM_ERROR;
        if (cmd == KQ_ACCESS_CMD_ADD)
            return swids().insert(swid).second ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_ALREADY_EXISTS;
        if (cmd == KQ_ACCESS_CMD_DELETE)
            return swids().erase(swid) ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

kq_status_t kq_api_port_mapping_set(kq_api_handle_t handle, const uint32_t *log_ports,
                                    const kq_port_mapping_t *mappings, uint32_t count)
{
    Call c("kq_api_port_mapping_set");
    c.args("count=%u lid=0x%x", count, log_ports ? log_ports[0] : 0);
    if (mappings && count)
        c.record(mappings, sizeof(*mappings) * count);
    return api_call(c, handle, [&] {
        if (!log_ports || !mappings)
            return KQ_STATUS_PARAM_NULL;
        if (count == 0)
            return KQ_STATUS_PARAM_ERROR;
        for (uint32_t i = 0; i < count; ++i) {
            if (!network_port(log_ports[i]))
                return KQ_STATUS_INVALID_PORT;
            const kq_port_mapping_t &m = mappings[i];
            if (m.width > 8 || lane_count(m.lane_bmap) > m.width)
                return KQ_STATUS_PARAM_ERROR;
        }
        for (uint32_t i = 0; i < count; ++i)
            ports()[log_ports[i]].mapping = mappings[i];
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_mapping_get(kq_api_handle_t handle, const uint32_t *log_ports,
                                    kq_port_mapping_t *mappings, uint32_t count)
{
    Call c("kq_api_port_mapping_get");
    c.args("count=%u lid=0x%x", count, log_ports ? log_ports[0] : 0);
    return api_call(c, handle, [&] {
        if (!log_ports || !mappings)
            return KQ_STATUS_PARAM_NULL;
        for (uint32_t i = 0; i < count; ++i) {
            auto it = ports().find(log_ports[i]);
            if (it == ports().end() || !it->second.mapping)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            mappings[i] = *it->second.mapping;
        }
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_state_set(kq_api_handle_t handle, uint32_t log_port,
                                  kq_port_admin_state_t admin_state)
{
    Call c("kq_api_port_state_set");
    c.args("lid=0x%x state=%d", log_port, static_cast<int>(admin_state));
    return api_call(c, handle, [&] {
        if (admin_state != KQ_PORT_ADMIN_STATUS_UP && admin_state != KQ_PORT_ADMIN_STATUS_DOWN &&
            admin_state != KQ_PORT_ADMIN_STATUS_UP_ONCE)
            return KQ_STATUS_PARAM_ERROR;
        Port &p = ports()[log_port];
        p.admin = admin_state;
        // the model's links come up as soon as they are enabled
        p.oper = admin_state == KQ_PORT_ADMIN_STATUS_DOWN ? KQ_PORT_OPER_STATUS_DOWN
                                                          : KQ_PORT_OPER_STATUS_UP;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_state_get(kq_api_handle_t handle, uint32_t log_port,
                                  kq_port_oper_state_t *oper_state,
                                  kq_port_admin_state_t *admin_state,
                                  kq_port_module_state_t *module_state)
{
    Call c("kq_api_port_state_get");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        if (!oper_state || !admin_state || !module_state)
            return KQ_STATUS_PARAM_NULL;
        const Port &p = ports()[log_port];
        *oper_state = p.oper;
        *admin_state = p.admin;
        *module_state = p.module;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_speed_admin_set(kq_api_handle_t handle, uint32_t log_port,
                                        const kq_port_speed_capability_t *admin_speed)
{
    Call c("kq_api_port_speed_admin_set");
    c.args("lid=0x%x", log_port);
    if (admin_speed)
        c.record(admin_speed, sizeof(*admin_speed));
    return api_call(c, handle, [&] {
        if (!admin_speed)
            return KQ_STATUS_PARAM_NULL;
        ports()[log_port].speed_admin = *admin_speed;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_speed_admin_get(kq_api_handle_t handle, uint32_t log_port,
                                        kq_port_speed_capability_t *admin_speed)
{
    Call c("kq_api_port_speed_admin_get");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        if (!admin_speed)
            return KQ_STATUS_PARAM_NULL;
        auto it = ports().find(log_port);
        if (it == ports().end() || !it->second.speed_admin)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *admin_speed = *it->second.speed_admin;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_rate_set(kq_api_handle_t handle, uint32_t log_port,
                                 const kq_port_rate_bitmask_t *rate)
{
    Call c("kq_api_port_rate_set");
    c.args("lid=0x%x", log_port);
    if (rate)
        c.record(rate, sizeof(*rate));
    return api_call(c, handle, [&] {
        if (!rate)
            return KQ_STATUS_PARAM_NULL;
        ports()[log_port].rate = *rate;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_rate_get(kq_api_handle_t handle, uint32_t log_port,
                                 kq_port_rate_bitmask_t *rate)
{
    Call c("kq_api_port_rate_get");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        if (!rate)
            return KQ_STATUS_PARAM_NULL;
        auto it = ports().find(log_port);
        if (it == ports().end() || !it->second.rate)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *rate = *it->second.rate;
        return KQ_STATUS_SUCCESS;
    });
}

}  // extern "C"
