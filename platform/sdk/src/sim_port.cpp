// Ports of the model: lane mapping, administrative / operational / module
// state, legacy speed capability and rate set, kept per logical port id.
#include <kq_api_port.h>
#include <kq_api_port_readback.h>
#include <kq_sim_port.h>

#include <optional>
#include <set>
#include <unordered_map>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Keeps one record per logical port id and serves the port calls, the kqsdk helpers used by other
// parts of the model and the simulation setters from it. Two more tables hold the existing
// partitions and their spanning-tree modes. Calls depend on order: a partition must be added
// before a port is bound to it or its mode is set, and a port needs a mapping with a non-zero mode
// before it can be initialised. Records appear on first use, and no call here checks that a device
// registered the port.
struct Port {
    // Empty means never mapped or forgotten. A stored mapping whose mode is 0 is still present, so
    // presence and mode are separate questions.
    std::optional<kq_port_mapping_t> mapping;
    kq_port_admin_state_t admin = KQ_PORT_ADMIN_STATUS_DOWN;
    kq_port_oper_state_t oper = KQ_PORT_OPER_STATUS_DOWN;
    kq_port_module_state_t module = KQ_PORT_MODULE_STATUS_INITIALIZING;
    // Optional so that a port never configured can be told from one set to an all-zero capability.
    std::optional<kq_port_speed_capability_t> speed_admin;
    std::optional<kq_port_rate_bitmask_t> rate;
    // KQ_SWID_ID_DONTCARE stands for a port bound to no partition.
    uint8_t swid = KQ_SWID_ID_DONTCARE;
    uint32_t mode = 0;  // external
    // While true, a mapping with mode 0 is refused for this port.
    bool initialised = false;
    uint32_t loopback = 0;
    uint32_t global_fc = 0;
    uint32_t connector = 0;
    // The setter accepts 1 to 3, so 0 marks a port whose state was never set.
    uint32_t rstp_state = 0;
};

// Indexing this map creates a default record, so use find where a query must not add a port.
// References to records survive later insertions.
std::unordered_map<uint32_t, Port> &ports()
{
    static auto *p = new std::unordered_map<uint32_t, Port>;
    return *p;
}

// Holds membership only; bindings are in the port records and spanning-tree modes in their own
// map.
std::set<uint8_t> &swids()
{
    static auto *s = new std::set<uint8_t>;
    return *s;
}

// Spanning-tree mode per partition.
std::unordered_map<uint8_t, uint32_t> &mstp_modes()
{
    static auto *m = new std::unordered_map<uint8_t, uint32_t>;
    return *m;
}

// Each port's configured state (its link state is the world's, not the
// library's) and each partition's spanning-tree mode, in the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("port", [](std::vector<std::string> &out) {
    for (const auto &[lid, p] : ports()) {
        // A port the library never set looks as the chip starts it.
        const Port fresh;
        // A record can exist merely because a getter indexed the map, so one that still equals a
        // fresh port is left out. Mapping, link, module and connector state are not compared, so a
        // port that differs only in those gets no line.
        if (registry::port_gone(lid) ||
            (p.admin == fresh.admin && p.swid == fresh.swid && p.mode == fresh.mode && p.loopback == fresh.loopback &&
             p.global_fc == fresh.global_fc && p.rstp_state == fresh.rstp_state && !p.initialised && !p.speed_admin &&
             !p.rate))
            continue;
        // These fields are written even when some still have their defaults; speed and rate are
        // added only once set.
        std::string line = registry::port_text(lid) + " admin " + std::to_string(p.admin) + " swid " +
                           std::to_string(p.swid) + " mode " + std::to_string(p.mode) + " loopback " +
                           std::to_string(p.loopback) + " fc " + std::to_string(p.global_fc) + " rstp " +
                           std::to_string(p.rstp_state) + (p.initialised ? " initialised" : "");
        if (p.speed_admin)
            line += " speed " + registry::raw(*p.speed_admin);
        if (p.rate)
            line += " rate " + registry::raw(*p.rate);
        out.push_back(std::move(line));
    }
    // A partition appears here once its mode has been set, even if it was set to 0.
    for (const auto &[swid, mode] : mstp_modes())
        out.push_back("swid " + std::to_string(swid) + " mstp mode " + std::to_string(mode));
}, registry::Shown::attribute);

// Clears all three tables together, so no port stays bound to a partition that is gone.
[[maybe_unused]] const bool kReset = on_reset([] {
    ports().clear();
    swids().clear();
    mstp_modes().clear();
});
[[maybe_unused]] const bool kCalls = calls({"kq_api_port_swid_set", "kq_api_port_mapping_set", "kq_api_port_mapping_get",
                                           "kq_api_port_state_set", "kq_api_port_state_get", "kq_api_port_speed_admin_set",
                                           "kq_api_port_speed_admin_get", "kq_api_port_rate_set",
                                           "kq_api_port_swid_bind_set", "kq_api_port_swid_bind_get", "kq_api_port_mode_set",
                                           "kq_api_port_mode_get", "kq_api_port_init_set", "kq_api_port_deinit_set",
                                           "kq_api_port_init_get", "kq_api_port_phys_loopback_set",
                                           "kq_api_port_phys_loopback_get", "kq_api_port_global_fc_enable_set",
                                           "kq_api_port_global_fc_enable_get", "kq_api_port_connector_type_get",
                                           "kq_api_rstp_port_state_set", "kq_api_rstp_port_state_get",
                                           "kq_api_mstp_mode_set", "kq_api_mstp_mode_get", "kq_api_port_swid_type_get"});

// Bits 28-31 of a logical port id: 0 for a network (front-panel) port.
bool network_port(uint32_t lid)
{
    return (lid >> 28) == 0;
}

// Counts the set bits, so 0x0F is four lanes and 0x05 is two.
uint32_t lane_count(uint8_t bmap)
{
    return static_cast<uint32_t>(__builtin_popcount(bmap));
}

// One per-port value: set through a checked write, read back as stored.
template <class V>
kq_status_t port_value_get(const char *name, kq_api_handle_t handle, uint32_t log_port, V *out, V Port::*field)
{
    // The member pointer selects the field, so a getter for a plain value needs just its name and
    // field, and V ties the caller's pointer to the field's type.
    Call c(name);
    c.args("lid=0x%x", log_port);
    // A port not seen before gets a default record and answers its defaults with success, for
    // example loopback 0, so callers cannot detect an unknown port this way.
    return api_call(c, handle, [&] {
        if (!out)
            return KQ_STATUS_PARAM_NULL;
        *out = ports()[log_port].*field;
        return KQ_STATUS_SUCCESS;
    });
}

}  // namespace

namespace kqsdk {

// Stores without the checks kq_api_port_mapping_set makes; device registration uses it for network
// ports with mapping mode 1.
void port_mapping_store(uint32_t log_port, const kq_port_mapping_t &mapping)
{
    ports()[log_port].mapping = mapping;
}

// Drops the mapping alone and creates no record for an unknown port. Admin state, partition and
// the initialised flag keep their values.
void port_mapping_forget(uint32_t log_port)
{
    if (auto it = ports().find(log_port); it != ports().end())
        it->second.mapping.reset();
}

// An unknown port and an unbound one give the same answer, and the lookup adds no record.
uint8_t port_swid_bound(uint32_t log_port)
{
    auto it = ports().find(log_port);
    return it == ports().end() ? KQ_SWID_ID_DONTCARE : it->second.swid;
}

// True for any stored mapping, whatever its mode.
bool port_mapped(uint32_t log_port)
{
    auto it = ports().find(log_port);
    return it != ports().end() && it->second.mapping.has_value();
}

// An unknown port, an unset rate and a rate set to zero all look the same to the caller.
kq_port_rate_bitmask_t port_rate_admin(uint32_t log_port)
{
    auto it = ports().find(log_port);
    return it == ports().end() || !it->second.rate ? kq_port_rate_bitmask_t{} : *it->second.rate;
}

// Falls back to a zeroed capability where kq_api_port_speed_admin_get answers that the entry is
// missing.
kq_port_speed_capability_t port_speed_admin(uint32_t log_port)
{
    auto it = ports().find(log_port);
    return it == ports().end() || !it->second.speed_admin ? kq_port_speed_capability_t{} : *it->second.speed_admin;
}

// An unknown port counts as down.
bool port_oper_up(uint32_t log_port)
{
    auto it = ports().find(log_port);
    return it != ports().end() && it->second.oper == KQ_PORT_OPER_STATUS_UP;
}

// 0 means no mapping is stored, or one stored with width 0, so check it before dividing by it.
uint32_t port_width(uint32_t log_port)
{
    auto it = ports().find(log_port);
    return it == ports().end() || !it->second.mapping ? 0u : it->second.mapping->width;
}

}  // namespace kqsdk

extern "C" {

kq_status_t kq_api_port_swid_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t swid)
{
    Call c("kq_api_port_swid_set");
    c.args("cmd=%d swid=%u", static_cast<int>(cmd), swid);
    return api_call(c, handle, [&] {
        // Refused whatever the command, so 255 never enters the set of partitions.
        if (swid == 255)
            return KQ_STATUS_PARAM_ERROR;
        // The insert itself tells whether the swid was new, so a repeated add is reported and
        // changes nothing.
        if (cmd == KQ_ACCESS_CMD_ADD)
            return swids().insert(swid).second ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_ALREADY_EXISTS;
        // Removes the membership only. Ports bound to the swid keep their binding, while new
        // bindings to it are refused until it is added again.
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
    // Handed over before the checks run, so the mappings of a refused call are passed on too; the
    // guard avoids reading a null array.
    if (mappings && count)
        c.record(mappings, sizeof(*mappings) * count);
    return api_call(c, handle, [&] {
        if (!log_ports || !mappings)
            return KQ_STATUS_PARAM_NULL;
        if (count == 0)
            return KQ_STATUS_PARAM_ERROR;
        // Checks the whole list before storing any of it, so one bad entry leaves every port's
        // mapping unchanged.
        for (uint32_t i = 0; i < count; ++i) {
            if (!network_port(log_ports[i]))
                return KQ_STATUS_INVALID_PORT;
            const kq_port_mapping_t &m = mappings[i];
            // The lane bitmap may name fewer lanes than the width but not more: width 4 accepts
            // 0x0F and 0x03 and refuses 0x1F.
            if (m.width > 8 || lane_count(m.lane_bmap) > m.width)
                return KQ_STATUS_PARAM_ERROR;
            // an initialised port keeps its lanes until it is de-initialised
            auto it = ports().find(log_ports[i]);
            // The test concerns entries with mapping mode 0; an entry with another mode may
            // replace the mapping of an initialised port.
            if (m.mapping_mode == 0 && it != ports().end() && it->second.initialised)
                return KQ_STATUS_RESOURCE_IN_USE;
        }
        // If a port is listed twice, its last entry wins.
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
        // Stops at the first port without a mapping, with the entries before it already written,
        // so the output is complete only on success. A count of 0 succeeds and writes nothing.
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
        // Validated before the table is indexed, so a bad state creates no record.
        if (admin_state != KQ_PORT_ADMIN_STATUS_UP && admin_state != KQ_PORT_ADMIN_STATUS_DOWN &&
            admin_state != KQ_PORT_ADMIN_STATUS_UP_ONCE)
            return KQ_STATUS_PARAM_ERROR;
        Port &p = ports()[log_port];
        // UP_ONCE raises the link just as UP does. A link state set by kq_sim_port_oper_state_set
        // therefore lasts only until the next accepted call here.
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
        // All three outputs are required; a caller interested in one still has to pass the others.
        if (!oper_state || !admin_state || !module_state)
            return KQ_STATUS_PARAM_NULL;
        // A port not seen before is created here and reports both states down and its module as
        // initializing.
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
        // Stored as given, without checking the flags, and replaced whole by the next set.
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
        // Uses find and reports a missing entry, unlike the getters built on port_value_get, which
        // answer a default.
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
        // The mask is not validated; port_rate_admin and the picture text read it from here.
        ports()[log_port].rate = *rate;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_swid_bind_set(kq_api_handle_t handle, uint32_t log_port, uint8_t swid)
{
    Call c("kq_api_port_swid_bind_set");
    c.args("lid=0x%x swid=%u", log_port, swid);
    return api_call(c, handle, [&] {
        // Only ids with type 0 can be bound, so an NVE port is refused before its swid is looked
        // at.
        if (!network_port(log_port))
            return KQ_STATUS_INVALID_PORT;
        // KQ_SWID_ID_DONTCARE skips the membership test, which makes it the way to unbind a port;
        // any other swid must have been added first.
        if (swid != KQ_SWID_ID_DONTCARE && !swids().count(swid))
            return KQ_STATUS_INVALID_SWID;
        ports()[log_port].swid = swid;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_swid_bind_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *swid)
{
    // An unbound port answers KQ_SWID_ID_DONTCARE with success.
    return port_value_get("kq_api_port_swid_bind_get", handle, log_port, swid, &Port::swid);
}

kq_status_t kq_api_port_mode_set(kq_api_handle_t handle, uint32_t log_port, uint32_t mode)
{
    Call c("kq_api_port_mode_set");
    c.args("lid=0x%x mode=%d", log_port, static_cast<int>(mode));
    return api_call(c, handle, [&] {
        if (mode > 1)  // external or stacking
            return KQ_STATUS_PARAM_ERROR;
        // Independent of the port_mode given at device registration; this value is not copied back
        // to the device's port list.
        ports()[log_port].mode = mode;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_mode_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *mode)
{
    return port_value_get("kq_api_port_mode_get", handle, log_port, mode, &Port::mode);
}

kq_status_t kq_api_port_init_set(kq_api_handle_t handle, uint32_t log_port)
{
    Call c("kq_api_port_init_set");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        auto it = ports().find(log_port);
        // Needs a stored mapping with a non-zero mode. Because find is used, a refused port gains
        // no record, and initialising a port twice succeeds without further effect.
        if (it == ports().end() || !it->second.mapping || it->second.mapping->mapping_mode == 0)
            return KQ_STATUS_BAD_STATE;
        it->second.initialised = true;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_deinit_set(kq_api_handle_t handle, uint32_t log_port)
{
    Call c("kq_api_port_deinit_set");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        auto it = ports().find(log_port);
        // Unlike a repeated init, a second de-initialisation in a row is refused.
        if (it == ports().end() || !it->second.initialised)
            return KQ_STATUS_BAD_STATE;
        it->second.initialised = false;
        // State kept outside this table goes with the initialisation. The port record keeps its
        // mapping, partition and admin state, so the port can be initialised again without mapping
        // it anew.
        port_storm_controls_drop(log_port);
        port_src_miss_protect_drop(log_port);
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_init_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *initialised)
{
    Call c("kq_api_port_init_get");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        if (!initialised)
            return KQ_STATUS_PARAM_NULL;
        // An unknown port reads as not initialised, with success and without creating a record.
        auto it = ports().find(log_port);
        *initialised = it != ports().end() && it->second.initialised ? 1 : 0;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_phys_loopback_set(kq_api_handle_t handle, uint32_t log_port, uint32_t loopback)
{
    Call c("kq_api_port_phys_loopback_set");
    c.args("lid=0x%x loopback=%u", log_port, loopback);
    return api_call(c, handle, [&] {
        // Values 0 to 2 are accepted; a refused one keeps the earlier loopback.
        if (loopback > 2)
            return KQ_STATUS_PARAM_ERROR;
        ports()[log_port].loopback = loopback;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_phys_loopback_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *loopback)
{
    return port_value_get("kq_api_port_phys_loopback_get", handle, log_port, loopback, &Port::loopback);
}

kq_status_t kq_api_port_global_fc_enable_set(kq_api_handle_t handle, uint32_t log_port, uint32_t enable)
{
    Call c("kq_api_port_global_fc_enable_set");
    c.args("lid=0x%x enable=%u", log_port, enable);
    return api_call(c, handle, [&] {
        // the pause mode: bit 0 transmit, bit 1 receive
        if (enable > 3)
            return KQ_STATUS_PARAM_ERROR;
        // Kept as the two-bit mask, so 3 means both directions and reads back as 3.
        ports()[log_port].global_fc = enable;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_global_fc_enable_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *enable)
{
    return port_value_get("kq_api_port_global_fc_enable_get", handle, log_port, enable, &Port::global_fc);
}

kq_status_t kq_api_port_connector_type_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *type)
{
    // No SDK call here writes this value; it is 0 until kq_sim_port_connector_type_set provides
    // one.
    return port_value_get("kq_api_port_connector_type_get", handle, log_port, type, &Port::connector);
}

kq_status_t kq_api_rstp_port_state_set(kq_api_handle_t handle, uint32_t log_port, uint32_t state)
{
    Call c("kq_api_rstp_port_state_set");
    c.args("lid=0x%x state=%u", log_port, state);
    return api_call(c, handle, [&] {
        // Because 0 is refused, a port that has had a state set cannot go back to unset except by
        // a model reset.
        if (state < 1 || state > 3)
            return KQ_STATUS_PARAM_ERROR;
        ports()[log_port].rstp_state = state;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_rstp_port_state_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *state)
{
    // Answers 0 for a port whose state was never set, a value the setter itself does not take.
    return port_value_get("kq_api_rstp_port_state_get", handle, log_port, state, &Port::rstp_state);
}

kq_status_t kq_api_mstp_mode_set(kq_api_handle_t handle, uint8_t swid, uint32_t mode)
{
    Call c("kq_api_mstp_mode_set");
    c.args("swid=%u mode=%u", swid, mode);
    return api_call(c, handle, [&] {
        // The partition is checked before the mode, so an unknown swid with a bad mode answers
        // KQ_STATUS_INVALID_SWID.
        if (!swids().count(swid))
            return KQ_STATUS_INVALID_SWID;
        if (mode > 2)
            return KQ_STATUS_PARAM_ERROR;
        mstp_modes()[swid] = mode;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_mstp_mode_get(kq_api_handle_t handle, uint8_t swid, uint32_t *mode)
{
    Call c("kq_api_mstp_mode_get");
    c.args("swid=%u", swid);
    return api_call(c, handle, [&] {
        if (!mode)
            return KQ_STATUS_PARAM_NULL;
        if (!swids().count(swid))
            return KQ_STATUS_INVALID_SWID;
        // A partition without a stored mode reads as 0. Indexing instead of find would store that
        // 0 and add a line to the picture.
        auto it = mstp_modes().find(swid);
        *mode = it == mstp_modes().end() ? 0 : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

// Changes the link alone, so a port can be administratively up with its link down.
void kq_sim_port_oper_state_set(uint32_t log_port, kq_port_oper_state_t oper)
{
    ports()[log_port].oper = oper;
}

// Sets what kq_api_port_state_get reports for the module; admin and link changes do not touch it.
void kq_sim_port_module_state_set(uint32_t log_port, kq_port_module_state_t module)
{
    ports()[log_port].module = module;
}

// Creates the port's record if needed, so a type can be given before the port is configured.
void kq_sim_port_connector_type_set(uint32_t log_port, uint32_t type)
{
    ports()[log_port].connector = type;
}

kq_status_t kq_api_port_swid_type_get(kq_api_handle_t handle, uint8_t swid, uint32_t *type)
{
    Call c("kq_api_port_swid_type_get");
    c.args("swid=%u", swid);
    return api_call(c, handle, [&] {
        // A partition that does not exist is an answer here, type 0 with success, whereas
        // kq_api_mstp_mode_get refuses it.
        if (!type)
            return KQ_STATUS_PARAM_NULL;
        *type = swids().count(swid) ? 2u : 0u;  // ethernet, or disabled
        return KQ_STATUS_SUCCESS;
    });
}

}  // extern "C"
