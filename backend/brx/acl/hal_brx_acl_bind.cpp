// Group binding: one SDK ACL group per direction, bound to every port and
// bond (ingress, egress) or router interface (RIF directions) before it
// holds ACLs, filled with the owners' ACL lists in owner order; the deny swap
// of the ingress group; and the port, bond and RIF events that keep every
// interface bound.
#include <cstdlib>
#include <vector>

#include <hal_core.h>

#include "hal_brx_acl.h"
#include "host_ifc/hal_brx_flx_span.h"
#include "hal_brx_acl_res.h"
#include "hal_brx_acl_bind.h"
#include "l2/hal_brx_bond.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_keys.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_intf.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_status.h"

namespace {

// A port's binding a bring-up's take-over could not undo: the logical id and
// the group, unbound again by the next take-over or the ACL module's next
// re-initialisation or end, so no end leaves it in the chip.
struct owed_unbind {
    uint32_t lid;
    uint32_t group_id;
};
std::vector<owed_unbind> &owed_unbinds()
{
    static auto *v = new std::vector<owed_unbind>;
    return *v;
}

} // namespace

HAL_BRX_RESET(acl_owed_port_unbinds)
{
    owed_unbinds().clear();
}

namespace {

bool bound(const hal_brx_acl_group_binding &b)
{
    return (b.flags & HAL_BRX_ACL_BINDING_BOUND) != 0;
}

// A bind of what the SDK already holds bound counts as done.
bool bind_ok(kq_status_t rc, uint8_t bind)
{
    return rc == KQ_STATUS_SUCCESS || (bind && rc == KQ_STATUS_RESOURCE_IN_USE);
}

// The same for a router interface; while its direction's group is written
// again after a refusal, its unbinding may meet what the refused attempt
// took off already: "not bound" is then done too.
bool bind_ok(kq_status_t rc, uint8_t bind, const hal_brx_acl_group_binding &b)
{
    return bind_ok(rc, bind) ||
           (!bind && rc == KQ_STATUS_ENTRY_NOT_BOUND && (b.flags & HAL_BRX_ACL_BINDING_STALE));
}

// A port or LAG's bind of what the SDK already holds bound counts as done,
// and so does its unbind of what is not bound: a LAG whose bind the chip
// refused as its bond was made, a port an end took out of service (the ACL
// module's own end unbound it before its bond or bridge let go of what made
// the group bound), a member the join's refused unbind left marked, or a
// port a refused attempt took off already while the group is written again.
HAL_BRX_NODISCARD bool port_bind_done(kq_status_t rc, uint8_t bind)
{
    return bind_ok(rc, bind) || (!bind && rc == KQ_STATUS_ENTRY_NOT_BOUND);
}

HAL_BRX_NODISCARD kq_status_t port_bind(uint32_t cmd, uint32_t lid, uint32_t group_id)
{
    const kq_status_t rc = kq_api_acl_port_bind_set(brx_handle, static_cast<kq_access_cmd_t>(cmd), lid, group_id);
    HAL_BRX_SDK_TRACE(acl_port_bind_set, cmd, rc);
    return rc;
}

HAL_BRX_NODISCARD uint8_t bond_step(hal_brx_backend *backend, hal_brx_acl_module_data *data, uint32_t d, const hal_if_key *bond,
                  uint8_t bind)
{
    if (d > HAL_BRX_ACL_DIR_EGRESS) {
        HAL_BRX_ERR("ERR acl group bond binding: invalid direction %d", static_cast<int>(d));
        return 0;
    }
    const hal_brx_if_t *ifp = hal_brx_bond_ifp_get(backend, bond->id, 0);
    if (!ifp || ifp->lid == 0)
        return 1;
    const hal_brx_acl_group_binding &b = data->binding[d];
    if (!bound(b))
        return 1;
    const uint32_t cmd = bind ? KQ_ACCESS_CMD_BIND : KQ_ACCESS_CMD_UNBIND;
    const kq_status_t rc = port_bind(cmd, ifp->lid, b.group_id);
    if (port_bind_done(rc, bind))
        return 1;
    hal_brx_acl_errlog("bind %s cmd %u failed on bond 0x%x for acl-group %#x: %s", hal_brx_dir_name_get(d), cmd,
                       ifp->lid, b.group_id, kq_status_str(rc));
    return 0;
}

HAL_BRX_NODISCARD uint8_t bond_member_step(hal_brx_backend *backend, hal_brx_acl_module_data *data, uint32_t d,
                         const hal_if_key *member, uint8_t added)
{
    if (d > HAL_BRX_ACL_DIR_EGRESS) {
        HAL_BRX_ERR("ERR acl group bond member binding: invalid direction %d ", static_cast<int>(d));
        return 0;
    }
    const hal_brx_acl_group_binding &b = data->binding[d];
    // A member joining an unbound group has no binding of its own to give up.
    if (added && !bound(b))
        return 1;
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, member->id);
    if (!port) {
        hal_brx_acl_errlog("port lid failed for bond-member");
        return 0;
    }
    if (!bound(b))
        return 1;
    // A member joining is covered by the bond's own binding: the binding it
    // had as a port of its own goes, or nothing would ever take it off (the
    // group's unbinding skips members).  A leaving member is bound again.
    const uint32_t cmd = added ? KQ_ACCESS_CMD_UNBIND : KQ_ACCESS_CMD_BIND;
    const kq_status_t rc = port_bind(cmd, port->lid, b.group_id);
    if (port_bind_done(rc, !added))
        return 1;
    hal_brx_acl_errlog(added ? "bind %s unset failed on port 0x%x for acl-group %#x: %s"
                             : "bind %s set failed on port 0x%x for acl-group %#x: %s",
                       hal_brx_dir_name_get(d), port->lid, b.group_id, kq_status_str(rc));
    return 0;
}

// Takes the id out of the list; false when it was not there.
bool id_list_remove(hal_brx_acl_id_list &list, uint32_t id)
{
    for (uint64_t i = 0; i < list.count; ++i)
        if (list.ids[i] == id) {
            list.ids[i] = list.ids[--list.count];
            return true;
        }
    return false;
}

HAL_BRX_NODISCARD uint8_t rif_step(hal_brx_acl_module_data *data, uint32_t d, uint16_t rif, uint8_t bind)
{
    if (d != HAL_BRX_ACL_DIR_RIF_INGRESS && d != HAL_BRX_ACL_DIR_RIF_EGRESS) {
        HAL_BRX_ERR("ERR acl group rif binding: invalid direction %d", static_cast<int>(d));
        return 0;
    }
    if (rif == hal_brx_rif_invalid_id())
        return 1;
    hal_brx_acl_group_binding &b = data->binding[d];
    if (!bound(b))
        return 1;
    // A RIF whose bind the chip refused has nothing to unbind.
    const bool refused_before = id_list_remove(b.unbound_rifs, rif);
    if (!bind && refused_before)
        return 1;
    const uint32_t cmd = bind ? KQ_ACCESS_CMD_BIND : KQ_ACCESS_CMD_UNBIND;
    const kq_status_t rc =
        kq_api_acl_rif_bind_set(brx_handle, static_cast<kq_access_cmd_t>(cmd), rif, b.group_id);
    HAL_BRX_SDK_TRACE(acl_rif_bind_set, cmd, rc);
    if (bind_ok(rc, bind, b))
        return 1;
    hal_brx_acl_errlog("bind %s cmd %u failed on RIF 0x%u for acl-group %#x: %s", hal_brx_dir_name_get(d), cmd, rif,
                       b.group_id, kq_status_str(rc));
    if (bind)
        hal_brx_acl_id_list_push(&b.unbound_rifs, rif);
    return 0;
}

// Binds the RIFs (all, or the one `only` points to) whose bind the chip
// refused; 0 when it refuses one again.
HAL_BRX_NODISCARD uint8_t rif_bind_refused_retry(hal_brx_backend *backend, const uint16_t *only)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    uint8_t ok = 1;
    for (uint32_t d = HAL_BRX_ACL_DIR_RIF_INGRESS; data && d <= HAL_BRX_ACL_DIR_RIF_EGRESS; ++d) {
        hal_brx_acl_id_list &refused = data->binding[d].unbound_rifs;
        // Each step takes its RIF out of the list, and puts it back when
        // refused again: the walk goes over a copy.
        const std::vector<uint32_t> rifs(refused.ids, refused.ids + refused.count);
        for (uint32_t rif : rifs)
            if ((!only || rif == *only) && !rif_step(data, d, static_cast<uint16_t>(rif), 1))
                ok = 0;
    }
    return ok;
}

// The ports a port group is bound to: present, not idle, not a LAG member
// (the LAG's binding covers members).
template <class Fn>
bool each_group_port(hal_brx_backend *backend, Fn fn)
{
    const uint32_t count = hal_brx_port_count_get(backend);
    for (uint32_t hp = 0; hp < count; ++hp) {
        const hal_brx_port_info_entry *port = hal_brx_port_get(backend, hp);
        if (!port || hal_port_idle(port->hal_port) || (port->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER))
            continue;
        if (!fn(*port))
            return false;
    }
    return true;
}

struct walk_ctx {
    hal_brx_backend *backend;
    hal_brx_acl_module_data *data;
    uint32_t dir;
    uint8_t bind;
    uint32_t done;
    bool failed;
};

int bond_walk_cb(hal_brx_if *ifp, void *arg)
{
    auto *w = static_cast<walk_ctx *>(arg);
    if (!bond_step(w->backend, w->data, w->dir, &ifp->hal_if.key, w->bind)) {
        w->failed = true;
        return HASH_TABLE_WALK_STOP;
    }
    ++w->done;
    return HASH_TABLE_WALK_CONTINUE;
}

int rif_walk_cb(hal_brx_rif_entry *entry, void *arg)
{
    auto *w = static_cast<walk_ctx *>(arg);
    if (!rif_step(w->data, w->dir, entry->id, w->bind)) {
        w->failed = true;
        return HASH_TABLE_WALK_STOP;
    }
    ++w->done;
    return HASH_TABLE_WALK_CONTINUE;
}

// Binds (1) or unbinds (0) every interface of the direction; false at the
// first failure (what was done stays done).
HAL_BRX_NODISCARD bool bind_everywhere(hal_brx_backend *backend, hal_brx_acl_module_data *data, uint32_t d, uint8_t bind)
{
    hal_brx_acl_group_binding &b = data->binding[d];
    const char *dir = hal_brx_dir_name_get(d);
    if (d <= HAL_BRX_ACL_DIR_EGRESS) {
        const uint32_t cmd = bind ? KQ_ACCESS_CMD_BIND : KQ_ACCESS_CMD_UNBIND;
        uint32_t ports = 0;
        const bool ok = each_group_port(backend, [&](const hal_brx_port_info_entry &port) {
            const kq_status_t rc = port_bind(cmd, port.lid, b.group_id);
            if (port_bind_done(rc, bind)) {
                ++ports;
                return true;
            }
            if (bind)
                hal_brx_acl_errlog("bind %s set failed on port 0x%x for %#x: %s", dir, port.lid, b.group_id,
                                   kq_status_str(rc));
            else
                hal_brx_acl_errlog("bind %s unset failed on port 0x%x for acl_group %#x: %s", dir, port.lid,
                                   b.group_id, kq_status_str(rc));
            return false;
        });
        if (!ok)
            return false;
        walk_ctx w{backend, data, d, bind, 0, false};
        hal_brx_bond_ifp_foreach(backend, 1, bond_walk_cb, &w);
        if (w.failed)
            return false;
        if (ports || w.done)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL,
                           bind ? "successfully bound %s to %u port(s) %u bond(s)"
                                : "successfully unbound %s from %u port(s) %u bond(s)",
                           dir, ports, w.done);
        return true;
    }
    walk_ctx w{backend, data, d, bind, 0, false};
    hal_brx_l3_intf_foreach(backend, rif_walk_cb, &w);
    if (w.failed)
        return false;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, bind ? "successfully bound %s to %u RIF(s)" : "successfully unbound %s from %u RIF(s)",
                   dir, w.done);
    return true;
}

// Binds (1) or unbinds (0) one port to the direction's group when the group
// holds ACLs.  A port leaving service whose group's count cannot be read is
// unbound all the same: the chip's "not bound" then says there was nothing
// to undo, as it does for a port the group was never bound to.  false when
// the count of a group to bind cannot be read or the chip refuses the bind
// or unbind: the port is then left as it was, and the caller hears it.
HAL_BRX_NODISCARD bool bind_port_dir(hal_brx_acl_module_data *data, uint32_t d, const hal_brx_port_info_entry *port, uint8_t bind)
{
    const hal_brx_acl_group_binding &b = data->binding[d];
    uint32_t dir = 0, count = 0;
    kq_status_t rc = kq_api_acl_group_get(brx_handle, b.group_id, &dir, nullptr, &count);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR acl_group_get for %#x failed with: %s", b.group_id, kq_status_str(rc));
        if (bind)
            return false;
    } else {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "acl_count of group %#x is %u", b.group_id, count);
        if (count == 0)
            return true;
    }
    const uint32_t cmd = bind ? KQ_ACCESS_CMD_BIND : KQ_ACCESS_CMD_UNBIND;
    rc = port_bind(cmd, port->lid, b.group_id);
    if (!bind && rc == KQ_STATUS_ENTRY_NOT_BOUND)
        rc = KQ_STATUS_SUCCESS;
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR bind cmd %u %s set failed on port 0x%x for %#x: %s", cmd, hal_brx_dir_name_get(d), port->lid,
                    b.group_id, kq_status_str(rc));
        return false;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "bind cmd %u %s set successful on port 0x%x: %s", cmd, hal_brx_dir_name_get(d),
                   port->lid, kq_status_str(rc));
    return true;
}

HAL_BRX_NODISCARD uint8_t group_write(hal_brx_acl_module_data *data, uint32_t d, const uint32_t *ids, uint32_t n)
{
    hal_brx_acl_group_binding &b = data->binding[d];
    uint32_t group_id = b.group_id;
    const kq_status_t rc = kq_api_acl_group_set(brx_handle, KQ_ACCESS_CMD_SET, d, ids, n, &group_id);
    HAL_BRX_SDK_TRACE(acl_group_set, KQ_ACCESS_CMD_SET, rc);
    return rc == KQ_STATUS_SUCCESS ? 1 : (hal_brx_acl_errlog("group %s set failed: %s", hal_brx_dir_name_get(d),
                                                             kq_status_str(rc)),
                                          0);
}

} // namespace

extern "C" {

void hal_brx_acl_id_list_push(hal_brx_acl_id_list *list, uint32_t id)
{
    if (list->count == list->capacity) {
        const uint64_t capacity = list->capacity ? list->capacity * 2 : 32;
        auto *ids = HAL_BRX_CALLOC_OF(uint32_t, capacity);
        for (uint64_t i = 0; i < list->count; ++i)
            ids[i] = list->ids[i];
        std::free(list->ids);
        list->ids = ids;
        list->capacity = capacity;
    }
    list->ids[list->count++] = id;
}

void hal_brx_acl_id_list_free(hal_brx_acl_id_list *list)
{
    std::free(list->ids);
    *list = {};
}

uint8_t hal_brx_acl_id_list_consolidate(hal_brx_backend *backend, uint32_t d)
{
    if (d >= HAL_BRX_ACL_DIR_COUNT) {
        HAL_BRX_ERR("ERR acl id list consolidate: invalid direction %d ", static_cast<int>(d));
        return 0;
    }
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return 0;
    hal_brx_acl_group_binding &b = data->binding[d];
    uint64_t n = 0;
    for (const hal_brx_acl_id_list *list : b.owner_lists)
        n += list ? list->count : 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "%s num ACL IDs %u", hal_brx_dir_name_get(d), static_cast<unsigned>(n));

    // A refused step leaves the chip's group (its contents or how far its
    // binding or unbinding got) unlike the record, which an owner's list may
    // have left already: the direction is marked, and the next install or
    // cleanup consolidates it again, binding or unbinding it everywhere
    // whatever its flag says, before anything the group held goes.
    const bool again = (b.flags & HAL_BRX_ACL_BINDING_STALE) != 0;
    auto refused = [&b] {
        b.flags |= HAL_BRX_ACL_BINDING_STALE;
        return uint8_t{0};
    };
    // The group is bound everywhere before it filters anything.
    if (n > 0 && (!bound(b) || again)) {
        b.flags &= static_cast<uint8_t>(~HAL_BRX_ACL_BINDING_BOUND);
        if (!hal_brx_acl_group_binding_set_all(backend, d))
            return refused();
    }
    std::vector<uint32_t> ids;
    ids.reserve(n);
    for (const hal_brx_acl_id_list *list : b.owner_lists)
        if (list)
            ids.insert(ids.end(), list->ids, list->ids + list->count);
    if (!group_write(data, d, ids.data(), static_cast<uint32_t>(ids.size())))
        return refused();
    b.flags &= static_cast<uint8_t>(~HAL_BRX_ACL_BINDING_DENY_ACTIVE);
    if (n == 0 && (bound(b) || again)) {
        b.flags |= HAL_BRX_ACL_BINDING_BOUND;
        if (!hal_brx_acl_group_binding_unset_all(backend, d))
            return refused();
    }
    b.flags &= static_cast<uint8_t>(~HAL_BRX_ACL_BINDING_STALE);
    return 1;
}

uint8_t hal_brx_acl_group_binding_resync(hal_brx_backend *backend)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    uint8_t ok = 1;
    for (uint32_t d = 0; data && d < HAL_BRX_ACL_DIR_COUNT; ++d)
        if ((data->binding[d].flags & HAL_BRX_ACL_BINDING_STALE) && !hal_brx_acl_id_list_consolidate(backend, d))
            ok = 0;
    return ok;
}

uint8_t hal_brx_acl_group_binding_stale(hal_brx_backend *backend)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    for (uint32_t d = 0; data && d < HAL_BRX_ACL_DIR_COUNT; ++d)
        if (data->binding[d].flags & HAL_BRX_ACL_BINDING_STALE)
            return 1;
    return 0;
}

uint8_t hal_brx_acl_group_binding_set(hal_brx_backend *backend, uint32_t d, uint32_t owner, hal_brx_acl_id_list *list)
{
    if (d >= HAL_BRX_ACL_DIR_COUNT || owner >= HAL_BRX_ACL_OWNER_COUNT) {
        HAL_BRX_ERR("ERR acl group binding set: invalid values for direction %d acl owner %d", static_cast<int>(d),
                    static_cast<int>(owner));
        return 0;
    }
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return 0;
    data->binding[d].owner_lists[owner] = list;
    return hal_brx_acl_id_list_consolidate(backend, d);
}

void hal_brx_acl_group_binding_keep(hal_brx_backend *backend, uint32_t d, uint32_t owner, hal_brx_acl_id_list *list)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (data && d < HAL_BRX_ACL_DIR_COUNT && owner < HAL_BRX_ACL_OWNER_COUNT)
        data->binding[d].owner_lists[owner] = list;
}

uint8_t hal_brx_acl_group_binding_unset(hal_brx_backend *backend, uint32_t d, uint32_t owner,
                                        hal_brx_acl_id_list *list)
{
    if (d >= HAL_BRX_ACL_DIR_COUNT || owner >= HAL_BRX_ACL_OWNER_COUNT) {
        HAL_BRX_ERR("ERR acl group binding unset: invalid values for direction %d acl owner %d", static_cast<int>(d),
                    static_cast<int>(owner));
        return 0;
    }
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR acl group binding unset: policy engine NULL direction %d acl owner %d", static_cast<int>(d),
                    static_cast<int>(owner));
        return 0;
    }
    hal_brx_acl_group_binding &b = data->binding[d];
    if (b.owner_lists[owner] != list)
        return 1;
    b.owner_lists[owner] = nullptr;
    // While the deny ACL stands in, the group keeps it until the next set.
    if (b.flags & HAL_BRX_ACL_BINDING_DENY_ACTIVE)
        return 1;
    return hal_brx_acl_id_list_consolidate(backend, d);
}

uint8_t hal_brx_acl_group_binding_set_all(hal_brx_backend *backend, uint32_t d)
{
    if (d >= HAL_BRX_ACL_DIR_COUNT) {
        HAL_BRX_ERR("ERR acl group binding set all: invalid pacl group dir %d", static_cast<int>(d));
        return 0;
    }
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return 0;
    hal_brx_acl_group_binding &b = data->binding[d];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "dir %d pacl group bound %d", static_cast<int>(d), bound(b) ? 1 : 0);
    if (bound(b))
        return 1;
    // Set first so the events binding new interfaces meanwhile see it; a
    // failure clears it again so the next consolidation binds what is left.
    b.flags |= HAL_BRX_ACL_BINDING_BOUND;
    if (!bind_everywhere(backend, data, d, 1)) {
        b.flags &= static_cast<uint8_t>(~HAL_BRX_ACL_BINDING_BOUND);
        return 0;
    }
    return 1;
}

uint8_t hal_brx_acl_group_binding_unset_all(hal_brx_backend *backend, uint32_t d)
{
    if (d >= HAL_BRX_ACL_DIR_COUNT) {
        HAL_BRX_ERR("ERR acl group unbind: invalid dir %d ", static_cast<int>(d));
        return 0;
    }
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return 0;
    hal_brx_acl_group_binding &b = data->binding[d];
    uint8_t ok = 1;
    if (bound(b))
        ok = bind_everywhere(backend, data, d, 0) ? 1 : 0;
    b.flags &= static_cast<uint8_t>(~HAL_BRX_ACL_BINDING_BOUND);
    b.unbound_rifs.count = 0;
    return ok;
}

void hal_brx_acl_group_binding_deny_set(hal_brx_backend *backend)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return;
    hal_brx_acl_group_binding &b = data->binding[HAL_BRX_ACL_DIR_INGRESS];
    if (b.flags & HAL_BRX_ACL_BINDING_DENY_ACTIVE)
        return;
    // Start-up could not make the deny ACL: writing its empty id would
    // bind nothing, so the owners' lists stay bound through the swap.
    if (data->deny_acl_id == 0 || data->deny_acl_id == HAL_BRX_ACL_ID_NONE) {
        HAL_BRX_ERR("ERR acl group deny set skipped: no deny acl");
        return;
    }
    uint32_t group_id = b.group_id;
    const kq_status_t rc =
        kq_api_acl_group_set(brx_handle, KQ_ACCESS_CMD_SET, HAL_BRX_ACL_DIR_INGRESS, &data->deny_acl_id, 1, &group_id);
    HAL_BRX_SDK_TRACE(acl_group_set, KQ_ACCESS_CMD_SET, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        hal_brx_acl_errlog("group set failed : %s", kq_status_str(rc));
        return;
    }
    b.flags |= HAL_BRX_ACL_BINDING_DENY_ACTIVE;
}

void hal_brx_acl_group_binding_deny_unset(hal_brx_backend *backend)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return;
    if (data->binding[HAL_BRX_ACL_DIR_INGRESS].flags & HAL_BRX_ACL_BINDING_DENY_ACTIVE)
        hal_brx::dropped(hal_brx_acl_id_list_consolidate(backend, HAL_BRX_ACL_DIR_INGRESS), hal_brx::why::best_effort_cleanup);
}

uint8_t hal_brx_acl_group_binding_bond(hal_brx_backend *backend, const hal_if_key *bond, uint8_t bind)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data || !bond)
        return 1;
    uint8_t ok = 1;
    for (uint32_t d = HAL_BRX_ACL_DIR_INGRESS; d <= HAL_BRX_ACL_DIR_EGRESS; ++d)
        if (!bond_step(backend, data, d, bond, bind))
            ok = 0;
    return ok;
}

uint8_t hal_brx_acl_group_binding_bond_member(hal_brx_backend *backend, const hal_if_key *bond,
                                              const hal_if_key *member, uint8_t added)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data || !bond || !member)
        return 1;
    uint8_t ok = 1;
    for (uint32_t d = HAL_BRX_ACL_DIR_INGRESS; d <= HAL_BRX_ACL_DIR_EGRESS; ++d)
        if (!bond_member_step(backend, data, d, member, added))
            ok = 0;
    return ok;
}

uint8_t hal_brx_acl_rif_event(hal_brx_backend *backend, uint16_t rif, uint8_t bind)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data)
        return 1;
    uint8_t ok = 1;
    bool unbound[HAL_BRX_ACL_DIR_COUNT] = {};
    for (uint32_t d = HAL_BRX_ACL_DIR_RIF_INGRESS; d <= HAL_BRX_ACL_DIR_RIF_EGRESS; ++d) {
        if (!rif_step(data, d, rif, bind))
            ok = 0;
        else
            unbound[d] = !bind;
    }
    // An unbind refused in one direction leaves the RIF standing, still bound
    // there: the directions unbound already are recorded as not bound, so the
    // delete sent again unbinds only the rest (and an add sent instead binds
    // them again).
    if (!ok && !bind)
        for (uint32_t d = HAL_BRX_ACL_DIR_RIF_INGRESS; d <= HAL_BRX_ACL_DIR_RIF_EGRESS; ++d)
            if (unbound[d] && bound(data->binding[d]))
                hal_brx_acl_id_list_push(&data->binding[d].unbound_rifs, rif);
    return ok;
}

void hal_brx_acl_rif_unbound_note(hal_brx_backend *backend, uint16_t rif)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data || rif == hal_brx_rif_invalid_id())
        return;
    for (uint32_t d = HAL_BRX_ACL_DIR_RIF_INGRESS; d <= HAL_BRX_ACL_DIR_RIF_EGRESS; ++d) {
        hal_brx_acl_group_binding &b = data->binding[d];
        if (bound(b)) {
            id_list_remove(b.unbound_rifs, rif);
            hal_brx_acl_id_list_push(&b.unbound_rifs, rif);
        }
    }
}

uint8_t hal_brx_flx_acl_bond_event(hal_brx_backend *backend, const hal_if_key *bond, uint8_t bind)
{
    if (!bond || bond->type != HAL_IF_TYPE_BOND)
        return 1;
    return hal_brx_acl_group_binding_bond(backend, bond, bind);
}

uint8_t hal_brx_flx_acl_bond_member_event(hal_brx_backend *backend, const hal_if_key *bond, const hal_if_key *member,
                                          uint8_t added)
{
    if (!bond || bond->type != HAL_IF_TYPE_BOND)
        return 1;
    const uint8_t ok = hal_brx_acl_group_binding_bond_member(backend, bond, member, added);
    hal_brx_flx_span_bond_member_event(backend, bond, member, added);
    return ok;
}

uint8_t hal_brx_acl_group_bind_port(hal_brx_backend *backend, hal_brx_port_info_entry *port, uint8_t bind)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data || !port)
        return 1;
    uint8_t ok = 1;
    for (uint32_t d = HAL_BRX_ACL_DIR_INGRESS; d <= HAL_BRX_ACL_DIR_EGRESS; ++d)
        if (!bind_port_dir(data, d, port, bind))
            ok = 0;
    return ok;
}

uint8_t hal_brx_acl_owed_unbinds_retry(void)
{
    std::vector<owed_unbind> &owed = owed_unbinds();
    uint8_t ok = 1;
    for (auto it = owed.begin(); it != owed.end();) {
        const kq_status_t rc = port_bind(KQ_ACCESS_CMD_UNBIND, it->lid, it->group_id);
        if (port_bind_done(rc, 0)) {
            it = owed.erase(it);
            continue;
        }
        hal_brx_acl_errlog("bind unset failed again on port 0x%x taken over for acl_group %#x: %s", it->lid,
                           it->group_id, kq_status_str(rc));
        ok = 0;
        ++it;
    }
    return ok;
}

uint8_t hal_brx_acl_group_unbind_port_taken_over(hal_brx_backend *backend, const hal_brx_port_info_entry *port)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data || !port)
        return 1;
    uint8_t ok = hal_brx_acl_owed_unbinds_retry();
    // Only what the record says bound: a port group holding no ACL was
    // never bound, and a bond member's binding was given back as it left.
    for (uint32_t d = HAL_BRX_ACL_DIR_INGRESS; d <= HAL_BRX_ACL_DIR_EGRESS; ++d) {
        const hal_brx_acl_group_binding &b = data->binding[d];
        if (!bound(b))
            continue;
        const kq_status_t rc = port_bind(KQ_ACCESS_CMD_UNBIND, port->lid, b.group_id);
        if (port_bind_done(rc, 0))
            continue;
        hal_brx_acl_errlog("bind %s unset failed on port 0x%x taken over for acl_group %#x: %s",
                           hal_brx_dir_name_get(d), port->lid, b.group_id, kq_status_str(rc));
        owed_unbinds().push_back({port->lid, b.group_id});
        ok = 0;
    }
    return ok;
}

uint8_t hal_brx_acl_port_map(hal_brx_backend *backend, uint8_t bind)
{
    // What a take-over owes goes first: a port the new layout keeps is then
    // bound again below.
    uint8_t ok = hal_brx_acl_owed_unbinds_retry();
    const uint32_t count = hal_brx_port_count_get(backend);
    for (uint32_t hp = 0; hp < count; ++hp) {
        hal_brx_port_info_entry *port = hal_brx_port_get(backend, hp);
        // A bond member is covered by its bond's binding, never bound itself.
        if (!port || (port->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER))
            continue;
        if ((bind ? hal_port_mapped(port->hal_port) : hal_port_releasing(port->hal_port)) &&
            !hal_brx_acl_group_bind_port(backend, port, bind))
            ok = 0;
    }
    // The bonds' own bindings go with the ports', once (the finish step
    // de-initialises again after the daemon's de-initialisation), and come
    // back with the next re-initialisation.
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    for (uint32_t d = HAL_BRX_ACL_DIR_INGRESS; data && d <= HAL_BRX_ACL_DIR_EGRESS; ++d) {
        hal_brx_acl_group_binding &b = data->binding[d];
        const bool unbound = (b.flags & HAL_BRX_ACL_BINDING_BONDS_UNBOUND) != 0;
        if (bind == unbound) {
            walk_ctx w{backend, data, d, bind, 0, false};
            hal_brx_bond_ifp_foreach(backend, 1, bond_walk_cb, &w);
            b.flags ^= HAL_BRX_ACL_BINDING_BONDS_UNBOUND;
            if (w.failed)
                ok = 0;
        }
    }
    return ok;
}

uint8_t hal_brx_acl_group_binding_restore(hal_brx_backend *backend)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data)
        return 1;
    uint8_t ok = 1;
    for (uint32_t d = HAL_BRX_ACL_DIR_INGRESS; d <= HAL_BRX_ACL_DIR_EGRESS; ++d) {
        hal_brx_acl_group_binding &b = data->binding[d];
        if (!bound(b))
            continue;
        // The ports taken over were bound before the end and still are:
        // the chip's "already bound" counts as done.
        if (!bind_everywhere(backend, data, d, 1)) {
            ok = 0;
            continue;
        }
        b.flags &= static_cast<uint8_t>(~HAL_BRX_ACL_BINDING_BONDS_UNBOUND);
    }
    return ok;
}

uint8_t hal_brx_acl_rif_bind_refused_retry(hal_brx_backend *backend)
{
    return rif_bind_refused_retry(backend, nullptr);
}

uint8_t hal_brx_acl_rif_bind_refused_retry_one(hal_brx_backend *backend, uint16_t rif)
{
    return rif_bind_refused_retry(backend, &rif);
}

void hal_brx_acl_group_binding_init(hal_brx_backend *)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "hal_brx_acl_group_binding_init: called");
}

} // extern "C"
