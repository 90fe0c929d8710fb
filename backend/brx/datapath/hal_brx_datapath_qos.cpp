// Priority maps and logical-port QoS: backend priority profiles, their
// programming on a port or its bond's LAG, and the replication of a member
// port's QoS onto its bond's LAG (see hal_brx_datapath_qos.h).
#include "hal_brx_datapath_qos.h"

#include <cstdlib>
#include <cstring>

#include <hal_qos.h>
#include <kq_api_cos.h>

#include "l2/hal_brx_bond.h"
#include "l2/hal_brx_bond_issu.h"
#include "hal_brx_datapath_hash.h"
#include "hal_brx_datapath_sched.h"
#include "hal_brx_hash.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_attr.h"
#include "port/hal_brx_port_info.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

// Highest switch priority a profile entry may carry. The entries _hal_brx_priority_profile_create
// keeps therefore use 0 to 14, the same range kReplicatedPriorities copies onto a LAG.
constexpr int32_t kMaxPriority = 14;
constexpr int32_t kMaxColor = 2;
// Three PCP bits and one DEI bit give 8 x 2 = 16 combinations, so a full map fits.
constexpr uint32_t kPcpReadRoom = 16;
// DSCP is a six-bit field, so a full map has 64 entries.
constexpr uint32_t kDscpReadRoom = 64;
constexpr uint8_t kReplicatedPriorities = 15;  // switch priority 15 of the LAG is left alone

// Gives null both for a null object and for an object that holds no profile, so callers need a
// single check. The profile returned still belongs to the object.
hal_brx_priority_profile *profile_of(const void *object)
{
    return object ? static_cast<hal_brx_priority_profile *>(
                        static_cast<const hal_qos_prio_profile_object *>(object)->backend_profile)
                  : nullptr;
}

// Overwrites the pointer without freeing what it held and without a null check. The caller makes
// sure that object is not null and deals with the earlier profile.
void profile_set(void *object, hal_brx_priority_profile *profile)
{
    static_cast<hal_qos_prio_profile_object *>(object)->backend_profile = profile;
}

// Views the value bytes as {PCP, DEI} pairs, which holds because the create step writes PCP at
// byte 2n and DEI at 2n + 1. Use it only on a profile created for PCP/DEI: a DSCP profile packs
// one byte per entry, so the pairs would mix two entries.
const kq_cos_pcp_dei_t *pcpdei_of(const hal_brx_priority_profile *p)
{
    return reinterpret_cast<const kq_cos_pcp_dei_t *>(p->values);
}

// Priorities are stored as {switch priority, color} pairs whatever the field, so this view suits
// both kinds of profile.
const kq_cos_priority_color_t *prios_of(const hal_brx_priority_profile *p)
{
    return reinterpret_cast<const kq_cos_priority_color_t *>(p->priorities);
}

// ---- setters: one map onto one lid ----------------------------------------

void pcpdei_to_prio_print(uint32_t hal_port, uint32_t lid)
{
    // Reads back and logs the map the chip holds for lid. It is a diagnostic run after a refused
    // set and has no effect on that set's result.
    kq_cos_pcp_dei_t pcp[kPcpReadRoom];
    kq_cos_priority_color_t prio[kPcpReadRoom];
    // The count goes in as the room in both arrays and comes back as the number of entries.
    uint32_t count = kPcpReadRoom;
    const kq_status_t st = kq_api_cos_port_pcpdei_to_prio_get(brx_handle, lid, pcp, prio, &count);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get pcpdei to switch priority mapping for port %d (0x%x) returned %s",
                     static_cast<int>(hal_port), lid, kq_status_str(st));
        return;
    }
    HAL_BRX_INFO("hal port %d priority count %d", static_cast<int>(hal_port), static_cast<int>(count));
    // Bounded by the room as well as by the returned count, so a larger count cannot lead the loop
    // past the arrays.
    for (uint32_t i = 0; i < count && i < kPcpReadRoom; ++i)
        HAL_BRX_INFO("pcp %d dei %d switch priority %d color %d", pcp[i].pcp, pcp[i].dei, prio[i].priority,
                     prio[i].color);
}

// The DSCP counterpart of pcpdei_to_prio_print, run when dscp_2_switch_set is refused. Here each
// key is a single byte instead of a pair.
void dscp_to_prio_print(uint32_t hal_port, uint32_t lid)
{
    uint8_t dscp[kDscpReadRoom];
    kq_cos_priority_color_t prio[kDscpReadRoom];
    uint32_t count = kDscpReadRoom;
    const kq_status_t st = kq_api_cos_port_dscp_to_prio_get(brx_handle, lid, dscp, prio, &count);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get dscp to switch priority mapping for port %d (0x%x) returned %s",
                     static_cast<int>(hal_port), lid, kq_status_str(st));
        return;
    }
    HAL_BRX_INFO("hal port %d priority count %d", static_cast<int>(hal_port), static_cast<int>(count));
    for (uint32_t i = 0; i < count && i < kDscpReadRoom; ++i)
        HAL_BRX_INFO("dscp %d switch priority %d color %d", dscp[i], prio[i].priority, prio[i].color);
}

// Writes the map on lid, while hal_port serves only for the existence check and the messages. The
// two may name different ports: for a bond member or a replication, lid is the LAG. The profile is
// not recorded on the port here; _hal_brx_packet_2_switch does that once this succeeds.
uint32_t pcpdei_2_switch_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t lid,
                             const hal_brx_priority_profile *p)
{
    if (!hal_brx_port_get(backend, hal_port)) {
        HAL_BRX_ERR("ERR port_info NULL for hal_port %d", static_cast<int>(hal_port));
        return HAL_SH_DP_INVALID;
    }
    // The two arrays run in parallel: entry i of the first is the packet value and entry i of the
    // second the priority it maps to. With PCP 3, DEI 0 to priority 5, color 1 as entry 0, values
    // starts 3, 0 and priorities starts 5, 1.
    const kq_status_t st = kq_api_cos_port_pcpdei_to_prio_set(brx_handle, lid, pcpdei_of(p), prios_of(p), p->count);
    if (st == KQ_STATUS_SUCCESS)
        return HAL_SH_DP_OK;
    HAL_BRX_WARN("WARN port %d logical port 0x%x PCP->SP mapping failed. error: %s", static_cast<int>(hal_port), lid,
                 kq_status_str(st));
    // The map still on the chip is logged next to the error; the caller gets the failure whether
    // or not this read works.
    pcpdei_to_prio_print(hal_port, lid);
    return HAL_SH_DP_FAIL;
}

// Same contract as pcpdei_2_switch_set, for a profile created for DSCP.
uint32_t dscp_2_switch_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t lid,
                           const hal_brx_priority_profile *p)
{
    if (!hal_brx_port_get(backend, hal_port)) {
        HAL_BRX_ERR("ERR port_info NULL for hal_port %d", static_cast<int>(hal_port));
        return HAL_SH_DP_INVALID;
    }
    // The value bytes go in without a pair view, since a DSCP profile keeps entry i in byte i.
    const kq_status_t st = kq_api_cos_port_dscp_to_prio_set(brx_handle, lid, p->values, prios_of(p), p->count);
    if (st == KQ_STATUS_SUCCESS)
        return HAL_SH_DP_OK;
    HAL_BRX_WARN("WARN port %d DSCP->SP mapping failed. error: %s", static_cast<int>(hal_port), kq_status_str(st));
    dscp_to_prio_print(hal_port, lid);
    return HAL_SH_DP_FAIL;
}

// The egress direction: priority and color are now the key and PCP/DEI the result, so the arrays
// are passed in the opposite order from pcpdei_2_switch_set. The port is not looked up here
// because both callers have already done so.
uint32_t switch_2_pcpdei_set(uint32_t hal_port, uint32_t lid, const hal_brx_priority_profile *p)
{
    const kq_status_t st =
        kq_api_cos_port_prio_to_pcpdei_rewrite_set(brx_handle, lid, prios_of(p), pcpdei_of(p), p->count);
    if (st == KQ_STATUS_SUCCESS)
        return HAL_SH_DP_OK;
    HAL_BRX_WARN("WARN hal port %d element count %d: SP->PCP rewrite failed. error: %s", static_cast<int>(hal_port),
                 static_cast<int>(p->count), kq_status_str(st));
    // Logs the entries that were offered, not what the chip holds, so the log shows which map was
    // refused.
    for (uint32_t i = 0; i < p->count; ++i)
        HAL_BRX_WARN("WARN switch priority %d color %d pcp %d deci %d", prios_of(p)[i].priority,
                     prios_of(p)[i].color, pcpdei_of(p)[i].pcp, pcpdei_of(p)[i].dei);
    return HAL_SH_DP_FAIL;
}

// The DSCP form of switch_2_pcpdei_set, with one value byte per entry. Its callers also look the
// port up first.
uint32_t switch_2_dscp_set(uint32_t hal_port, uint32_t lid, const hal_brx_priority_profile *p)
{
    const kq_status_t st = kq_api_cos_port_prio_to_dscp_rewrite_set(brx_handle, lid, prios_of(p), p->values, p->count);
    if (st == KQ_STATUS_SUCCESS)
        return HAL_SH_DP_OK;
    HAL_BRX_WARN("WARN set switch priority to dscp mapping for hal port %d logical_port %d element count %d: returned "
                 "%s",
                 static_cast<int>(hal_port), static_cast<int>(lid), static_cast<int>(p->count), kq_status_str(st));
    for (uint32_t i = 0; i < p->count; ++i)
        HAL_BRX_WARN("WARN switch priority %d color %d dscp %d", prios_of(p)[i].priority, prios_of(p)[i].color,
                     p->values[i]);
    return HAL_SH_DP_FAIL;
}

// The "unsupported priority field" error, with or without the port's name.
void field_error(const hal_brx_port_info_entry *port, int32_t hal_port, uint32_t field, const char *fn)
{
    // A null fn selects the wording without a function name. The port is dereferenced in both
    // branches, so callers must have checked it, as the two slot functions do before they test the
    // field.
    if (fn && port->linux_intf[0])
        HAL_BRX_ERR("ERR %s: hal-port - %d, %s: priority field %d not supported", port->linux_intf, hal_port, fn,
                    static_cast<int>(field));
    else if (fn)
        HAL_BRX_ERR("ERR hal-port - %d, %s: priority field %d not supported", hal_port, fn, static_cast<int>(field));
    else if (port->linux_intf[0])
        HAL_BRX_ERR("ERR %s: hal-port - %d, priority field %d not supported", port->linux_intf, hal_port,
                    static_cast<int>(field));
    else
        HAL_BRX_ERR("ERR hal-port - %d, priority field %d not supported", hal_port, static_cast<int>(field));
}

// ---- replication onto a LAG -------------------------------------------------

uint32_t logical_default_port_priority_set(hal_brx_backend *backend, uint32_t p, uint32_t lag)
{
    // In the replication helpers p is the member's HAL port number, which needs this lookup to
    // reach its lid, while lag is already a logical port id and is used as it stands.
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, p);
    if (!port) {
        HAL_BRX_ERR("ERR Unable to fetch port_info for hal_port %d", static_cast<int>(p));
        return HAL_SH_DP_FAIL;
    }
    uint8_t prio = 0;
    kq_status_t st = KQ_STATUS_SUCCESS;
    // A nonzero result means failure, and st then carries the SDK status for the message.
    if (hal_brx_default_prio_get(port->lid, &prio, &st) != 0) {
        HAL_BRX_WARN("WARN hal_brx_default_prio_get hal port %d returned %s", static_cast<int>(p),
                     kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    if (hal_brx_default_prio_set(lag, prio, &st) != 0) {
        HAL_BRX_WARN("WARN hal_brx_default_prio_set hal port %d returned %s", static_cast<int>(p),
                     kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    return HAL_SH_DP_OK;
}

uint32_t logical_traffic_class_map_set(hal_brx_backend *backend, uint32_t p, uint32_t lag)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, p);
    if (!port) {
        HAL_BRX_ERR("ERR phy_port_info is NULL for hal_port %d", static_cast<int>(p));
        return HAL_SH_DP_INVALID;
    }
    // Reads one mapping from the member and writes it to the LAG before going on to the next. The
    // first failure ends the loop and keeps what was written: a refusal at priority 5 leaves 0 to
    // 4 already copied.
    for (uint8_t prio = 0; prio < kReplicatedPriorities; ++prio) {
        uint8_t tc = 0;
        kq_status_t st = kq_api_cos_port_tc_prio_map_get(brx_handle, port->lid, prio, &tc);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN get switch-priority %d to traffic-class mapping for hal port %d returned %s", prio,
                         static_cast<int>(p), kq_status_str(st));
            return HAL_SH_DP_FAIL;
        }
        st = kq_api_cos_port_tc_prio_map_set(brx_handle, KQ_ACCESS_CMD_ADD, lag, prio, tc);
        HAL_BRX_SDK_TRACE(cos_port_tc_prio_map_set, KQ_ACCESS_CMD_ADD, st);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN set switch-priority to traffic-class mapping for logical port 0x%x returned %s", lag,
                         kq_status_str(st));
            return HAL_SH_DP_FAIL;
        }
    }
    return HAL_SH_DP_OK;
}

// Replays on the LAG the ingress profiles that _hal_brx_packet_2_switch stored on the member.
// Nothing is read from the chip, so a member that never had a map set successfully leaves the
// LAG's map as it is.
uint32_t logical_packet_2_switch(hal_brx_backend *backend, uint32_t p, uint32_t lag)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, p);
    if (!port) {
        HAL_BRX_ERR("ERR port_info NULL for hal_port %d", static_cast<int>(p));
        return HAL_SH_DP_INVALID;
    }
    uint32_t rv = HAL_SH_DP_OK;
    if (port->pcp_prio_profile)
        rv = pcpdei_2_switch_set(backend, p, lag, static_cast<const hal_brx_priority_profile *>(port->pcp_prio_profile));
    // The DSCP map is tried even when the PCP map was refused. The first error is the one
    // returned, so a later success cannot hide it.
    if (port->dscp_prio_profile) {
        const uint32_t r =
            dscp_2_switch_set(backend, p, lag, static_cast<const hal_brx_priority_profile *>(port->dscp_prio_profile));
        if (rv == HAL_SH_DP_OK)
            rv = r;
    }
    return rv;
}

// The egress counterpart of logical_packet_2_switch, replaying the rewrite profiles that
// _hal_brx_switch_2_packet stored on the member.
uint32_t logical_switch_2_packet(hal_brx_backend *backend, uint32_t p, uint32_t lag)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, p);
    if (!port) {
        HAL_BRX_ERR("ERR Unable to fetch port_info for hal_port %d", static_cast<int>(p));
        return HAL_SH_DP_FAIL;
    }
    uint32_t rv = HAL_SH_DP_OK;
    if (port->pcp_rewrite_profile)
        rv = switch_2_pcpdei_set(p, lag, static_cast<const hal_brx_priority_profile *>(port->pcp_rewrite_profile));
    // Tried whatever the PCP rewrite returned, with the earlier error taking precedence in the
    // result.
    if (port->dscp_rewrite_profile) {
        const uint32_t r =
            switch_2_dscp_set(p, lag, static_cast<const hal_brx_priority_profile *>(port->dscp_rewrite_profile));
        if (rv == HAL_SH_DP_OK)
            rv = r;
    }
    return rv;
}

// Trust and rewrite share one shape: read the member's flags, write them on the LAG.
template <class Get, class Set>
uint32_t logical_flags_copy(hal_brx_backend *backend, uint32_t p, uint32_t lag, Get get, Set set,
                            const char *get_name, const char *set_name)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, p);
    if (!port) {
        HAL_BRX_ERR("ERR port_info NULL for hal_port %d", static_cast<int>(p));
        return HAL_SH_DP_INVALID;
    }
    // The flags are carried over as one word and not interpreted here; their meaning stays with
    // the get and set passed in.
    uint32_t flags = 0;
    int rv = get(backend, port->lid, &flags);
    if (rv != 0) {
        HAL_BRX_WARN("WARN %s HAL port %d logical port 0x%x returned %s", get_name, static_cast<int>(p), lag,
                     kq_status_str(rv));
        // A failure passes the getter's own status through, not a HAL_SH_DP code, so the value
        // must not be compared with those codes.
        return static_cast<uint32_t>(rv);
    }
    rv = set(backend, lag, flags);
    if (rv != 0) {
        HAL_BRX_WARN("WARN %s HAL port %d logical port 0x%x returned %s", set_name, static_cast<int>(p), lag,
                     kq_status_str(rv));
        return static_cast<uint32_t>(rv);
    }
    return HAL_SH_DP_OK;
}

// Reads the mode on both sides and writes the LAG only when they differ, so a replication done
// again on a matching LAG makes no write.
uint32_t logical_mcaware_set(hal_brx_backend *backend, uint32_t p, uint32_t lag)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, p);
    if (!port) {
        HAL_BRX_ERR("ERR Unable to fetch port_info for hal_port %d", static_cast<int>(p));
        return HAL_SH_DP_FAIL;
    }
    uint8_t member = 0;
    kq_status_t st = kq_api_cos_port_tc_mcaware_get(brx_handle, port->lid, &member);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get mcaware mode for hal port %d returned %s", static_cast<int>(p), kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    uint8_t current = 0;
    st = kq_api_cos_port_tc_mcaware_get(brx_handle, lag, &current);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get mcaware mode for log port 0x%x returned %s", lag, kq_status_str(st));
        // An unreadable LAG mode is taken as 0 and does not stop the copy: a member with a nonzero
        // mode still has it written.
        current = 0;
    }
    if (member == current)
        return HAL_SH_DP_OK;
    st = kq_api_cos_port_tc_mcaware_set(brx_handle, lag, member);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN set mcaware mode for log port 0x%x returned %s", lag, kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    return HAL_SH_DP_OK;
}

uint32_t logical_ecmp_hash_set(hal_brx_backend *backend, uint32_t lag)
{
    // The hash settings come from the module's own configuration and not from the member, which is
    // why this step takes no port.
    return hal_brx_hash_config_set_backend_port(backend, hal_brx_datapath_hash_config_info(backend), lag);
}

// Clears every port's reference to a profile being freed.
void port_references_clear(hal_brx_backend *backend, const hal_brx_priority_profile *profile)
{
    // Without a port engine the count is 0 and the loop does not run.
    const uint32_t count = hal_brx_port_engine_get(backend) ? hal_brx_port_count_get(backend) : 0;
    for (uint32_t hp = 0; hp < count; ++hp) {
        hal_brx_port_info_entry *port = hal_brx_port_get(backend, hp);
        if (!port)
            continue;
        // Ports keep the bare pointer, not a copy, so one profile may sit in several slots and on
        // several ports. Each slot is compared separately and only matching ones are cleared.
        for (void **ref : {&port->pcp_prio_profile, &port->dscp_prio_profile, &port->pcp_rewrite_profile,
                           &port->dscp_rewrite_profile})
            if (*ref == profile)
                *ref = nullptr;
    }
}

} // namespace

extern "C" {

// Picks the port's own lid first, then lets the bond replace it, then lets an upgrade in progress
// replace either. A lone port with lid 0x10 gives 0x10; in a bond whose LAG is 0x20 it gives 0x20;
// with issu set it gives the saved lid. *lid is written only on success, so callers must not use
// it after an error.
uint32_t hal_brx_datapath_target_lid(hal_brx_backend *backend, const hal_brx_port_info_entry *port,
                                     const char *feature, uint32_t *lid)
{
    uint32_t target = port->lid;
    // A bond_id of -1 means the port is in no bond, and must be tested before the cast to unsigned
    // for the lookup.
    if (port->bond_id != -1) {
        const hal_brx_bond_info_entry *bond =
            hal_brx_bond_info_find_by_bond_id(backend, static_cast<uint32_t>(port->bond_id));
        if (!bond) {
            HAL_BRX_ERR("ERR hal_port:%d Unable to find bond info for the hal_port", static_cast<int>(port->hal_port));
            return HAL_SH_DP_FAIL;
        }
        target = bond->lag_id;
        if (feature)
            HAL_BRX_DBG("hal_port:%d part of bond %s(0x%x): No support for %s config on bond member port. "
                        "Configure on bond itself",
                        static_cast<int>(port->hal_port), bond->name, target, feature);
    }
    // Comes after the bond step so that the saved lid wins over the bond's LAG. The lookup is
    // keyed by the port's own lid, not by the target chosen so far.
    if (port->issu) {
        uint32_t saved = 0;
        if (hal_brx_issu_is_saved_lid(port->lid, &saved) != 1) {
            HAL_BRX_ERR("ERR ISSU: Unable to fetch the LAG corresponding to the port %s", port->linux_intf);
            return HAL_SH_DP_FAIL;
        }
        target = saved;
    }
    *lid = target;
    return HAL_SH_DP_OK;
}

// Turns the daemon's map into the packed form the setters hand to the SDK. Entries that are
// skipped leave no gap, so the map's index and the profile's index may differ. Any pointer the
// object held before is overwritten and not freed.
uint32_t _hal_brx_priority_profile_create(hal_brx_backend *, void *, uint32_t field, const void *map,
                                          void *profile_object)
{
    // The memory must start zeroed: count begins at 0, and the unused tail has to be equal in
    // equal profiles for the memcmp in _hal_brx_priority_profile_differs.
    auto *p = HAL_BRX_CALLOC_OF(hal_brx_priority_profile, 1);
    const auto *m = static_cast<const hal_qos_prio_map *>(map);
    // A null map is accepted and yields an empty profile with count 0, which is still stored in
    // the object.
    const int32_t entries = m ? m->count : 0;
    for (int32_t i = 0; i < entries; ++i) {
        const hal_qos_prio_map_entry &e = m->entries[i];
        // A priority of -1 marks an entry with nothing set and is passed over quietly. The test
        // must come before the range check below, which would log each such entry.
        if (e.priority == -1)
            continue;
        // Tested before an entry is stored. The last index allowed is 191, whose pair ends at byte
        // 2 x 191 + 1 = 383, the end of the 384-byte arrays. Once full, the first 192 entries are
        // kept and the rest of the map is dropped.
        if (p->count >= HAL_BRX_PRIO_PROFILE_MAX) {
            HAL_BRX_WARN("WARN profile element index %d too large for array size %d: %d map entries, priority field %d",
                         static_cast<int>(p->count), HAL_BRX_PRIO_PROFILE_MAX, entries, static_cast<int>(field));
            break;
        }
        // The range check also keeps the byte casts below from changing a priority or color.
        if (e.priority > kMaxPriority || e.color > kMaxColor || e.priority < 0 || e.color < 0) {
            HAL_BRX_INFO("switch priority %d exceeds max value %d, OR color %d exceeds max %d: skipping this entry",
                         e.priority, kMaxPriority, e.color, kMaxColor);
            continue;
        }
        // The count grows only for an entry that is kept. If the map holds a -1 entry and then
        // value 3, dei 1, priority 5, color 2, the second gets n = 0: values starts 3, 1 and
        // priorities starts 5, 2.
        const uint32_t n = p->count++;
        // The layout is chosen by field, but the profile does not record which was used. It must
        // later be programmed for the same field; any field other than DSCP gets the pair layout.
        if (field == HAL_BRX_PRIORITY_FIELD_DSCP) {
            p->values[n] = static_cast<uint8_t>(e.value);
        } else {
            p->values[2 * n] = static_cast<uint8_t>(e.value);
            p->values[2 * n + 1] = static_cast<uint8_t>(e.dei);
        }
        p->priorities[2 * n] = static_cast<uint8_t>(e.priority);
        p->priorities[2 * n + 1] = static_cast<uint8_t>(e.color);
    }
    // The object becomes the owner. With no object nothing could reach the profile again, so it is
    // freed at once.
    if (profile_object)
        profile_set(profile_object, p);
    else
        std::free(p);
    return HAL_SH_DP_OK;
}

// The copy is deep, so source and destination can be freed separately. Ports that name the
// destination's earlier profile are not touched here.
uint32_t _hal_brx_priority_profile_copy(hal_brx_backend *, void *dst_object, const void *src_object)
{
    if (!dst_object)
        return HAL_SH_DP_OK;
    // A null source object and a source without a profile both lead to a null copy, which leaves
    // the destination with no profile.
    const hal_brx_priority_profile *src = profile_of(src_object);
    hal_brx_priority_profile *copy = nullptr;
    if (src) {
        copy = HAL_BRX_CALLOC_OF(hal_brx_priority_profile, 1);
        *copy = *src;
    }
    profile_set(dst_object, copy);
    return HAL_SH_DP_OK;
}

uint32_t _hal_brx_priority_profile_free(hal_brx_backend *backend, void *object)
{
    // A null object or an object without a profile ends here as success, so freeing twice through
    // the same object does no harm: the first call leaves a null pointer behind.
    hal_brx_priority_profile *p = profile_of(object);
    if (!p)
        return HAL_SH_DP_OK;
    // A port still naming the profile would hand freed memory to a later
    // LAG replication.
    port_references_clear(backend, p);
    std::free(p);
    profile_set(object, nullptr);
    return HAL_SH_DP_OK;
}

// Compares the stored bytes of both profiles. Two null objects, or two objects without a profile,
// count as equal; one side missing counts as a difference.
uint8_t _hal_brx_priority_profile_differs(hal_brx_backend *, const void *a, const void *b)
{
    if (!a && !b)
        return 0;
    if (!a || !b)
        return 1;
    const hal_brx_priority_profile *pa = profile_of(a);
    const hal_brx_priority_profile *pb = profile_of(b);
    if (!pa && !pb)
        return 0;
    if (!pa || !pb)
        return 1;
    // Comparing the whole struct works because it has no padding (4 + 384 + 384 = 772 bytes) and
    // the unused entries are zero. The order of entries counts: the same map listed in another
    // order is reported as different.
    return std::memcmp(pa, pb, sizeof *pa) != 0 ? 1 : 0;
}

// Releases nothing, so a caller must not rely on it to drop the profile;
// _hal_brx_priority_profile_free does that.
uint32_t _hal_brx_priority_profile_destroy(hal_brx_backend *, void *)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_DATAPATH, "%s: stubbed out", __func__);
    return HAL_SH_DP_OK;
}

// Resolves the target, checks the field and the profile, programs the map, and only then remembers
// the profile on the port. For a bond member the chip write goes to the LAG, while the pointer is
// kept in the member's own record.
uint32_t _hal_brx_packet_2_switch(hal_brx_backend *backend, uint32_t field, int32_t hal_port, void *profile_object)
{
    hal_brx_priority_profile *profile = profile_of(profile_object);
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port) {
        HAL_BRX_ERR("ERR port_info NULL for hal_port %d", hal_port);
        return HAL_SH_DP_INVALID;
    }
    uint32_t lid = 0;
    if (const uint32_t rv = hal_brx_datapath_target_lid(backend, port, "DSCP/PCP->SP", &lid); rv != HAL_SH_DP_OK)
        return rv;
    // Refused before any write, since the field decides which byte layout the profile is read
    // with.
    if (field != HAL_BRX_PRIORITY_FIELD_DSCP && field != HAL_BRX_PRIORITY_FIELD_PCP_DEI) {
        field_error(port, hal_port, field, "_hal_brx_packet_2_switch");
        return HAL_SH_DP_INVALID;
    }
    // The setters read the profile without a check, so a missing one has to stop here.
    if (!profile) {
        HAL_BRX_ERR("ERR hal-port - %d, %s: no priority profile", hal_port, "_hal_brx_packet_2_switch");
        return HAL_SH_DP_INVALID;
    }
    if (field == HAL_BRX_PRIORITY_FIELD_DSCP) {
        const uint32_t rv = dscp_2_switch_set(backend, static_cast<uint32_t>(hal_port), lid, profile);
        // Stored only after the chip took the map, so that a later replication does not replay a
        // refused one. The port borrows the pointer; the object still owns the profile, and
        // freeing it clears this slot.
        if (rv == HAL_SH_DP_OK)
            port->dscp_prio_profile = profile;
        return rv;
    }
    const uint32_t rv = pcpdei_2_switch_set(backend, static_cast<uint32_t>(hal_port), lid, profile);
    // Same rule as for DSCP, in a separate slot: a port may hold one profile of each kind, and
    // both are replayed on its LAG.
    if (rv == HAL_SH_DP_OK)
        port->pcp_prio_profile = profile;
    return rv;
}

// The rewrite counterpart of _hal_brx_packet_2_switch, with the same order of checks and the same
// borrowing of the profile. It fills the two rewrite slots, which logical_switch_2_packet replays.
uint32_t _hal_brx_switch_2_packet(hal_brx_backend *backend, uint32_t field, int32_t hal_port, void *profile_object)
{
    hal_brx_priority_profile *profile = profile_of(profile_object);
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port) {
        HAL_BRX_ERR("ERR Unable to fetch port_info for hal_port %d", hal_port);
        return HAL_SH_DP_FAIL;
    }
    uint32_t lid = 0;
    if (const uint32_t rv = hal_brx_datapath_target_lid(backend, port, "SP->PCP/DSCP rewrite", &lid);
        rv != HAL_SH_DP_OK)
        return rv;
    if (field != HAL_BRX_PRIORITY_FIELD_DSCP && field != HAL_BRX_PRIORITY_FIELD_PCP_DEI) {
        field_error(port, hal_port, field, nullptr);
        return HAL_SH_DP_INVALID;
    }
    if (!profile) {
        HAL_BRX_ERR("ERR hal-port - %d, %s: no priority profile", hal_port, "_hal_brx_switch_2_packet");
        return HAL_SH_DP_INVALID;
    }
    if (field == HAL_BRX_PRIORITY_FIELD_DSCP) {
        const uint32_t rv = switch_2_dscp_set(static_cast<uint32_t>(hal_port), lid, profile);
        // A refused rewrite leaves the slot naming the profile of the last successful set.
        if (rv == HAL_SH_DP_OK)
            port->dscp_rewrite_profile = profile;
        return rv;
    }
    const uint32_t rv = switch_2_pcpdei_set(static_cast<uint32_t>(hal_port), lid, profile);
    if (rv == HAL_SH_DP_OK)
        port->pcp_rewrite_profile = profile;
    return rv;
}

// Copies the member's settings by two routes: the priority maps come from the profiles kept in its
// port record, while scheduler, trust, rewrite, default priority and RED/ECN are read back from
// the chip. The result is 0 even when steps fail, so failures show only in the log.
uint32_t hal_brx_datapath_logical_port_init(hal_brx_backend *backend, uint32_t hal_port, uint32_t lag_id)
{
    logical_default_port_priority_set(backend, hal_port, lag_id);
    logical_traffic_class_map_set(backend, hal_port, lag_id);
    logical_packet_2_switch(backend, hal_port, lag_id);
    logical_switch_2_packet(backend, hal_port, lag_id);
    hal_brx::dropped(_logical_scheduler_set(backend, hal_port, lag_id), hal_brx::why::logged);
    // The last argument 0 asks for a replication; 1 would only remove what the LAG has bound.
    _logical_ecn_red_set(backend, hal_port, lag_id, 0);
    logical_flags_copy(backend, hal_port, lag_id, hal_brx_priority_source_trust_get,
                       hal_brx_priority_source_trust_set, "hal_brx_priority_source_trust_get",
                       "hal_brx_priority_source_trust_set");
    logical_flags_copy(backend, hal_port, lag_id, hal_brx_rewrite_enable_get, hal_brx_rewrite_enable_set,
                       "hal_brx_rewrite_enable_get", "hal_brx_rewrite_enable_set");
    logical_mcaware_set(backend, hal_port, lag_id);
    // Runs without the member port, because the hash setting is the module's and not the port's.
    logical_ecmp_hash_set(backend, lag_id);
    return 0;
}

// RED/ECN is the only part undone: the LAG's bindings name profiles on the chip, and a profile
// cannot be deleted while a binding still names it.
uint32_t hal_brx_datapath_logical_port_deinit(hal_brx_backend *backend, uint32_t lag_id)
{
    _logical_ecn_red_unset(backend, lag_id);
    return 0;
}

} // extern "C"
