// Storm control, learning and peer-link isolation.
#include "hal_brx_port_storm.h"

#include <cstdlib>
#include <cstring>

#include <hash_table.h>
#include <kq_api_l2.h>
#include <kq_api_port_feature.h>

#include "hal_brx_backend_slots_port.h"
#include "l2/hal_brx_bond.h"
#include "interface/hal_brx_if_keys.h"
#include "l2/hal_brx_bond_services.h"
#include "interface/hal_brx_if_vlan.h"
#include "core/hal_brx_log.h"
#include "host_ifc/hal_brx_policer_units.h"
#include "hal_brx_port.h"
#include "interface/hal_brx_if_text.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"

namespace {

// Programs storm-control policers, FDB learning and port isolation through the SDK and keeps the
// driver's records in step with the chip. A storm-control request resolves its key to an
// attribute, either a port's or a bond's, and the stored rate and programmed flag there decide
// between skipping, adding, editing and deleting. A bond member's rate goes to the bond instead of
// the chip. Isolation is done by two walks, one lifting and one adding, which share an
// egress_mask_walk and each interface's isolate_ports table. Records change after the SDK accepted
// a change, so a refused one can be repeated.
constexpr uint32_t k_isolate_buckets = 8;
constexpr uint32_t k_key_type_none = 10;
constexpr uint32_t k_lid_type_lag = 1;
// FDB learning modes written here: none, or control learning.
constexpr uint32_t k_learn_none = 0;
constexpr uint32_t k_learn_control = 2;

using key_text = hal_brx::if_text;

bool verbose_port_logging()
{
    return HAL_BRX_LOG_BITS_ON(HAL_BRX_LOG_PORT_VERBOSE | HAL_BRX_LOG_PORT);
}

// The storm-control policer of one traffic type at pps packets per second.
kq_port_storm_control_params_t storm_params(uint32_t type, uint32_t pps)
{
    kq_port_storm_control_params_t params{};
    kq_port_packet_types_t &t = params.packet_types;
    // One type can cover several packet classes: PORT_STORM_CTRL_TYPE_MC sets both mc and umc,
    // while BC and DLF set one class each. The classes share the single policer filled in below.
    t.bc = type == PORT_STORM_CTRL_TYPE_BC;
    t.mc = type == PORT_STORM_CTRL_TYPE_MC;
    t.umc = type == PORT_STORM_CTRL_TYPE_MC;
    t.uuc = type == PORT_STORM_CTRL_TYPE_DLF;
    kq_policer_attributes_t &a = params.policer_params;
    a.meter_type = 0;    // packets
    a.yellow_action = 1; // discard
    a.red_action = 1;    // discard
    a.rate_type = 1;     // single rate
    a.ir_units = 0;      // 10^6
    hal_brx_policer_cat_units_get(1, 0, 0, pps, 0, 0, &a);
    return params;
}

// Removes the programmed storm control of one type from lid; 1 done, 0
// refused (logged, the attribute still programmed).
HAL_BRX_NODISCARD uint8_t storm_delete(const char *name, uint32_t lid, uint32_t type, hal_brx_storm_ctrl_attr *attr)
{
    // A delete needs no policer parameters, hence the nullptr.
    const kq_status_t status = kq_api_port_storm_control_set(brx_handle, KQ_ACCESS_CMD_DELETE, lid, type, nullptr);
    HAL_BRX_SDK_TRACE(port_storm_control_set, KQ_ACCESS_CMD_DELETE, status);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed to delete storm control for port %s: %s", name, kq_status_str(status));
        return 0;
    }
    if (verbose_port_logging())
        HAL_BRX_DBG("port [%s] : storm control type %u removed ", name, type);
    // Only the flag is cleared; the stored rate is left to the caller. Unset keeps it, while a set
    // to 0 and the release of a port overwrite it with 0.
    attr->flags &= static_cast<uint8_t>(~HAL_BRX_STORM_CTRL_PROGRAMMED);
    return 1;
}

HAL_BRX_NODISCARD kq_status_t isolate_set(kq_access_cmd_t cmd, uint32_t lid, uint32_t isolated)
{
    // The list handed to the SDK is the address of the by-value parameter with a count of 1, so
    // each call adds or deletes a single lid. The raw status goes back because the callers judge
    // it differently: isolation_remove_cb accepts an entry that is not found.
    const kq_status_t status = kq_api_port_isolate_set(brx_handle, cmd, lid, &isolated, 1);
    HAL_BRX_SDK_TRACE(port_isolate_set, cmd, status);
    return status;
}

// What slot 185's walks share: the peer link's lid and the dual-link keys.
struct egress_mask_walk {
    hal_brx_backend *backend;
    uint32_t peer_lid;
    // May be null, in which case no interface counts as a dual link and the first walk lifts the
    // isolation wherever it is recorded.
    hash_table *dual_links;
};

// Lifts the peer link's isolation from an interface that is no dual link.
int isolation_remove_cb(hal_brx_if_t *ifp, void *arg)
{
    auto *walk = static_cast<egress_mask_walk *>(arg);
    // Dual links keep their isolation untouched here, so an unchanged set is not lifted and then
    // added again by the second walk.
    if (walk->dual_links && hash_table_find(walk->dual_links, &ifp->hal_if.key, sizeof(hal_if_key), nullptr))
        return HASH_TABLE_WALK_CONTINUE;
    // The interface's own table decides, not the SDK: without a recorded isolation of this peer
    // lid no SDK call is made.
    if (!ifp->isolate_ports || !hash_table_find(ifp->isolate_ports, &walk->peer_lid, sizeof(uint32_t), nullptr))
        return HASH_TABLE_WALK_CONTINUE;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "Removing isolation of peer link (0x%08x) from dual link (0x%08x)",
                   walk->peer_lid, ifp->lid);
    const kq_status_t status = isolate_set(KQ_ACCESS_CMD_DELETE, ifp->lid, walk->peer_lid);
    // A list that no longer holds the peer link is what the removal wants.
    if (status != KQ_STATUS_SUCCESS && status != KQ_STATUS_ENTRY_NOT_FOUND) {
        HAL_BRX_WARN("WARN Error removing isolated port %d from %d. Error: %s", (int)walk->peer_lid, (int)ifp->lid,
                     kq_status_str(status));
        // The table entry stays after a refused removal, so the next walk finds it and tries
        // again. The walk itself goes on to the other interfaces.
        return HASH_TABLE_WALK_CONTINUE;
    }
    // isolation_add_cb stored one allocation as both key and value, so the single pointer handed
    // back here is all there is to free.
    void *entry = nullptr;
    hash_table_delete(ifp->isolate_ports, &walk->peer_lid, sizeof(uint32_t), &entry);
    free(entry);
    return HASH_TABLE_WALK_CONTINUE;
}

// Isolates the peer link from one dual link.
int isolation_add_cb(const void *key, size_t keylen, void *, void *arg)
{
    auto *walk = static_cast<egress_mask_walk *>(arg);
    // The length is checked before the key is cast, so a key of another size is never read as a
    // hal_if_key.
    if (keylen != sizeof(hal_if_key))
        return HASH_TABLE_WALK_CONTINUE;
    hal_brx_if_t *ifp = hal_brx_ifp_get(walk->backend, static_cast<const hal_if_key *>(key));
    if (!ifp)
        return HASH_TABLE_WALK_CONTINUE;
    // The peer link may itself be listed among the dual links; without this test it would be
    // isolated from itself.
    if (ifp->lid == walk->peer_lid) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "Same port present in peer link and dual link %d", (int)ifp->lid);
        return HASH_TABLE_WALK_CONTINUE;
    }
    // Already recorded means already done, which makes a repeated call with the same dual links
    // free of SDK calls.
    if (ifp->isolate_ports && hash_table_find(ifp->isolate_ports, &walk->peer_lid, sizeof(uint32_t), nullptr))
        return HASH_TABLE_WALK_CONTINUE;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "Isolating peer link (0x%08x) from dual link (0x%08x)", walk->peer_lid,
                   ifp->lid);
    const kq_status_t status = isolate_set(KQ_ACCESS_CMD_ADD, ifp->lid, walk->peer_lid);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN Error adding isolated port %d to %d. Error: %s", (int)walk->peer_lid, (int)ifp->lid,
                     kq_status_str(status));
        return HASH_TABLE_WALK_CONTINUE;
    }
    // The table is created with the first isolation of an interface, so a null isolate_ports means
    // that none has been recorded.
    if (!ifp->isolate_ports)
        ifp->isolate_ports = hash_table_alloc(k_isolate_buckets);
    auto *copy = HAL_BRX_CALLOC_OF(uint32_t, 1);
    *copy = walk->peer_lid;
    // After a successful add the table holds the copy, as key and as value, until
    // isolation_remove_cb deletes it. If it could not be stored, it is freed here.
    if (!ifp->isolate_ports || !hash_table_add(ifp->isolate_ports, copy, sizeof(uint32_t), copy))
        free(copy);
    return HASH_TABLE_WALK_CONTINUE;
}

} // namespace

extern "C" {

hal_brx_storm_ctrl_attr *port_storm_ctrl_attr_get(hal_brx_backend *backend, const hal_if_key *key, uint32_t type,
                                                  uint32_t *lid, uint8_t *member)
{
    *lid = 0;
    *member = 0;
    // The type later indexes the port's storm_ctrl array, so larger values must be turned away
    // first.
    if (type > PORT_STORM_CTRL_TYPE_DLF) {
        HAL_BRX_ERR("ERR invalid port_storm_ctrl_type %u", type);
        return nullptr;
    }
    hal_brx_if_lid_info info{};
    if (!hal_brx_if_key_to_lid(backend, key, &info)) {
        HAL_BRX_ERR("ERR unsupported interface type: %u", key->type);
        return nullptr;
    }
    *lid = info.lid;
    // A bond's attribute is kept by the bond code. *member stays 0, so callers program the LAG's
    // lid directly.
    if (info.flags & HAL_BRX_IF_LID_FLAG_LAG)
        return hal_brx_bond_storm_ctrl_attr_get(backend, key, type);
    if (!hal_brx_ifp_get(backend, key))
        return nullptr;
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, key->id);
    if (!port)
        return nullptr;
    *member = port->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER;
    // Points into the port record itself, so what a caller writes through it is the stored state.
    // *member is then nonzero for a bond member and 0 for a port that stands alone.
    return &port->storm_ctrl[type];
}

uint8_t hal_brx_port_storm_ctrl_set(hal_brx_backend *backend, const hal_if_key *key, uint32_t type, uint32_t pps,
                                    uint8_t force)
{
    const key_text name(key);
    // Clamping comes before the comparison with the stored rate. A request for 20000000 is stored
    // as 16771376, and the same request sent again is clamped to the same value and found
    // unchanged.
    if (pps > HAL_BRX_STORM_CTRL_PPS_MAX) {
        HAL_BRX_WARN("WARN reducing pps %u which is too large for port %s. Setting it to %u", pps, name.str(),
                     HAL_BRX_STORM_CTRL_PPS_MAX);
        pps = HAL_BRX_STORM_CTRL_PPS_MAX;
    }
    uint32_t lid = 0;
    uint8_t member = 0;
    hal_brx_storm_ctrl_attr *attr = port_storm_ctrl_attr_get(backend, key, type, &lid, &member);
    if (!attr) {
        HAL_BRX_ERR("ERR port %s not established", name.str());
        return 0;
    }
    // An unchanged rate is skipped once the chip holds it; a rate recorded
    // but not programmed (a port whose own storm control a leave could not
    // give back) is programmed by the next request for it.
    const bool held = member || pps == 0 || (attr->flags & HAL_BRX_STORM_CTRL_PROGRAMMED);
    // Example: a stored rate of 1000 without the programmed flag on a port outside a bond makes
    // held false, so a request for 1000 goes on to the SDK. Only a force of exactly 1 overrides
    // the shortcut.
    if (attr->pps == pps && force != 1 && held)
        return 1;
    if (member) {
        // A member's rate only feeds its bond's: the LAG carries the policer.
        const uint32_t before = attr->pps;
        // Stored before the bond is called, because the bond's setter is given no rate: it takes
        // only the bond's key and the type.
        attr->pps = pps;
        hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
        if (!ifp) {
            HAL_BRX_ERR("ERR interface internal info not found for port %s", name.str());
            return 0;
        }
        hal_brx_if_t *bond_ifp = hal_brx_bond_master_ifp_get(backend, ifp);
        if (!bond_ifp) {
            HAL_BRX_ERR("ERR parent bond not found for port %s", name.str());
            return 0;
        }
        const uint8_t rv = hal_brx_bond_storm_ctrl_set(backend, &bond_ifp->hal_if.key, type);
        // A rate the bond's LAG did not take is not the member's yet: the
        // same rate sent again programs the LAG rather than finding it set.
        if (rv != 1)
            attr->pps = before;
        return rv;
    }
    if (pps == 0) {
        // Kept as 0 only once it is gone from the chip: a failed removal is
        // tried again by the next request for 0.
        if (!hal_brx_port_storm_ctrl_unset(backend, key, type))
            return 0;
        attr->pps = 0;
        return 1;
    }
    const kq_port_storm_control_params_t params = storm_params(type, pps);
    // The programmed flag chooses the command: the first rate is an ADD, a later change an EDIT of
    // the policer already there. A wrong flag would therefore send the wrong command.
    const kq_access_cmd_t cmd =
        (attr->flags & HAL_BRX_STORM_CTRL_PROGRAMMED) ? KQ_ACCESS_CMD_EDIT : KQ_ACCESS_CMD_ADD;
    const kq_status_t status = kq_api_port_storm_control_set(brx_handle, cmd, lid, type, &params);
    HAL_BRX_SDK_TRACE(port_storm_control_set, cmd, status);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed to create/edit storm control for port %s: %s", name.str(), kq_status_str(status));
        // Neither flag nor rate has been changed at this point, so the record still describes what
        // was programmed before, and a repeat of the new rate is not mistaken for an unchanged
        // one.
        return 0;
    }
    attr->flags |= HAL_BRX_STORM_CTRL_PROGRAMMED;
    attr->pps = pps;
    if (verbose_port_logging())
        HAL_BRX_DBG("port [%s] : storm control type %u set pps %d", name.str(), type, (int)pps);
    return 1;
}

uint8_t hal_brx_port_storm_ctrl_unset(hal_brx_backend *backend, const hal_if_key *key, uint32_t type)
{
    const key_text name(key);
    uint32_t lid = 0;
    uint8_t member = 0;
    hal_brx_storm_ctrl_attr *attr = port_storm_ctrl_attr_get(backend, key, type, &lid, &member);
    if (!attr) {
        HAL_BRX_ERR("ERR port %s not established", name.str());
        return 0;
    }
    // A bond member has nothing removed here, since its policer belongs to the LAG. A port with
    // nothing programmed also counts as done, which lets a set to 0 store its 0 without an SDK
    // call.
    if (member || !(attr->flags & HAL_BRX_STORM_CTRL_PROGRAMMED))
        return 1;
    return storm_delete(name.str(), lid, type, attr);
}

void hal_brx_port_storm_ctrl_release(hal_brx_port_info_entry *port)
{
    // Works from the port record and its own lid instead of a key, so neither an interface record
    // nor bond membership matters.
    for (uint32_t type = PORT_STORM_CTRL_TYPE_BC; type <= PORT_STORM_CTRL_TYPE_DLF; ++type) {
        hal_brx_storm_ctrl_attr *attr = &port->storm_ctrl[type];
        // The rate is zeroed only after a successful delete. A rate that is stored but not
        // programmed, such as one a bond member handed to its bond, is left as it is.
        if ((attr->flags & HAL_BRX_STORM_CTRL_PROGRAMMED) && storm_delete(port->linux_intf, port->lid, type, attr))
            attr->pps = 0;
    }
}

uint8_t hal_brx_port_storm_ctrl_get(hal_brx_backend *backend, const hal_if_key *key, uint32_t type, uint32_t *pps)
{
    uint32_t lid = 0;
    uint8_t member = 0;
    // For a bond member this yields the member's own stored rate, not the bond's. Rates are
    // reported as stored, so after the clamp to the maximum.
    const hal_brx_storm_ctrl_attr *attr = port_storm_ctrl_attr_get(backend, key, type, &lid, &member);
    *pps = attr ? attr->pps : 0;
    return 1;
}

uint8_t hal_brx_port_learn_set(hal_brx_backend *, uint32_t lid, uint8_t enable)
{
    // Any nonzero enable selects control learning; there is no third mode.
    const uint32_t mode = enable ? k_learn_control : k_learn_none;
    // The top four bits of a lid carry its type: 0x10000005 >> 28 is 1, a LAG. This affects the
    // debug line only, the SDK call is the same for ports and LAGs.
    if ((lid >> 28) == k_lid_type_lag)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "lag id 0x%x learn enable %u", lid, enable);
    const kq_status_t status = kq_api_fdb_port_learn_mode_set(brx_handle, lid, mode);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR learn mode set failed for lid 0x%x: enable:%d %s", lid, enable, kq_status_str(status));
        return 0;
    }
    return 1;
}

uint8_t hal_brx_port_l2_learn_set(hal_brx_backend *backend, uint32_t hal_port, uint8_t enable)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port) {
        HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", (int)hal_port);
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : swport %u learn enable %u", port->linux_intf, hal_port, enable);
    // The port's own lid is used even if the port is a bond member; learning of a LAG goes through
    // hal_brx_port_learn_set with the LAG's lid.
    return hal_brx_port_learn_set(backend, port->lid, enable);
}

uint8_t hal_brx_port_egress_mask_set(hal_brx_backend *backend, const hal_if_key *peer_link, hash_table *dual_links)
{
    // Without a peer link there is no lid to look for, so nothing is lifted either: recorded
    // isolations stay in place. The same holds below when the key has no lid.
    if (!peer_link || peer_link->type == k_key_type_none)
        return 1;
    hal_brx_if_lid_info info{};
    if (!hal_brx_if_key_to_lid(backend, peer_link, &info)) {
        const key_text name(peer_link);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : ifinfo not found ", name.str());
        return 1;
    }
    egress_mask_walk walk{backend, info.lid, dual_links};
    // Lifting runs before adding. Both walks deal with this one peer lid only; entries for other
    // lids in the isolate tables are not touched.
    hal_brx_ifp_foreach(backend, nullptr, isolation_remove_cb, &walk);
    if (dual_links)
        hash_table_foreach_key(dual_links, isolation_add_cb, &walk);
    return 1;
}

uint8_t hal_brx_port_remove_isolation(void *buf, hal_brx_if_t *ifp)
{
    uint32_t isolated = 0;
    // The lid is copied out first because buf is freed below, and the copy makes no demand on the
    // buffer's alignment.
    std::memcpy(&isolated, buf, sizeof(isolated));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "Removing isolation of peer link (0x%08x) from dual link (0x%08x)", isolated,
                   ifp->lid);
    const kq_status_t status = isolate_set(KQ_ACCESS_CMD_DELETE, ifp->lid, isolated);
    // Unlike in isolation_remove_cb, an entry the SDK does not find is logged as a warning too.
    if (status != KQ_STATUS_SUCCESS)
        HAL_BRX_WARN("WARN Error removing isolated port %d from %d. Error: %s", (int)isolated, (int)ifp->lid,
                     kq_status_str(status));
    // Freed whether or not the SDK agreed, so the caller must not use buf afterwards nor leave it
    // reachable from a table.
    free(buf);
    return 1;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_l2_learn_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_egress_mask_set);
