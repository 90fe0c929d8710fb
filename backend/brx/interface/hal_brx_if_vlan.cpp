// Interface records and the INTERFACE module's tables: the records by key,
// and for port interfaces the external-to-internal (e2i_tbl) and
// internal-to-external (i2e_tbl) VLAN tables, indexed [VLAN][port].
//
// Every number from a key or a record is checked before it indexes a table:
// VLANs must fit the 9000-slot tables and ports the per-VLAN arrays, so a bad
// key from the daemon gets an ERR line and changes nothing.
#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <kq_rm.h>

#include "hal_brx_if.h"
#include "l3/hal_brx_l3_config_count.h"
#include "l3/hal_brx_l3.h"
#include "hal_brx_if_vport.h"
#include "hal_brx_if_mh.h"
#include "hal_brx_if_keys.h"
#include "hal_brx_if_membership.h"
#include "hal_brx_if_vlan.h"
#include "l2/hal_brx_bond.h"
#include "l2/hal_brx_bond_services.h"
#include "l2/hal_brx_l2_bridge.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_logging.h"
#include "port/hal_brx_port.h"
#include "l2/hal_brx_port_security.h"
#include "core/hal_brx_sdk_resource_tables.h"
#include "core/hal_brx_zof.h"
#include "hal_brx_if_text.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

constexpr uint32_t k_mac_user_db_buckets = 512;

using key_text = hal_brx::if_text;

// The module data with its tables, or NULL with the ERR line.
hal_brx_if_mdata *mdata_of(const hal_if_key *key)
{
    // Both the module data and its record table must exist. Callers treat NULL as "nothing can be
    // done" and return early, so none of them tests if_ht again.
    hal_brx_if_mdata *md = hal_brx::data_of<HAL_BRX_MODULE_INTERFACE>();
    if (md && md->if_ht)
        return md;
    if (key)
        HAL_BRX_ERR("ERR IF: %s: if_mdata found to be Null", key_text(key).str());
    else
        HAL_BRX_ERR("ERR if_mdata found to be Null");
    return nullptr;
}

// A port key's numbers before they index anything: the port must have its
// slot in the per-VLAN arrays, and each VLAN (the key's and the extra ones
// given) must fit the VLAN tables.
bool port_key_fits(const hal_brx_if_mdata *md, const hal_if_key *key, std::initializer_list<uint32_t> vlans)
{
    // The external and inner VLAN come from the key itself. An inner_vlan of 0 passes like any
    // other number, since it only selects the default slot later.
    for (uint32_t v : {key->ext_vlan, key->inner_vlan}) {
        if (!hal_brx_vlan_fits_table(v)) {
            HAL_BRX_ERR("ERR IF: %s: vlan %u out of range", key_text(key).str(), v);
            return false;
        }
    }
    // This is for numbers that are not in the key, such as the internal VLAN a caller is about to
    // use as an index into i2e_tbl.
    for (uint32_t v : vlans) {
        if (!hal_brx_vlan_fits_table(v)) {
            HAL_BRX_ERR("ERR IF: %s: vlan %u out of range", key_text(key).str(), v);
            return false;
        }
    }
    // Ports count from 0, so with num_ports 64 the id 63 passes and 64 is refused. The per-VLAN
    // arrays are allocated with exactly num_ports elements.
    if (key->id >= md->num_ports) {
        HAL_BRX_ERR("ERR IF: %s: port %u out of range, %u ports", key_text(key).str(), key->id, md->num_ports);
        return false;
    }
    return true;
}

// Returns the per-port array of an external VLAN, allocating it on first use so that VLANs never
// configured cost one pointer. ext is not checked here: the caller must have passed it through
// port_key_fits.
hal_brx_e2i_entry *e2i_array_need(hal_brx_if_mdata *md, uint32_t ext)
{
    // A reference to the table's own pointer, so that the assignment below stores the new array in
    // e2i_tbl.
    hal_brx_e2i_entry *&a = md->e2i_tbl[ext];
    if (!a) {
        a = HAL_BRX_CALLOC_OF(hal_brx_e2i_entry, md->num_ports);
        // The zeroes left by calloc would read as internal VLAN 0. Each port is therefore marked
        // as having no VLAN before anyone can look it up.
        for (uint32_t p = 0; p < md->num_ports; ++p)
            a[p].def.int_vlan = a[p].def.unused = HAL_BRX_VLAN_NONE;
    }
    return a;
}

// A new inner table has no interface in any slot: every slot says so, so
// that a lookup of an inner VLAN never added answers none.
hal_brx_e2i_slot *inner_table_need(hal_brx_e2i_entry &e)
{
    if (!e.inner_tbl) {
        e.inner_tbl = HAL_BRX_CALLOC_OF(hal_brx_e2i_slot, HAL_BRX_VLAN_SLOTS);
        for (uint32_t v = 0; v < HAL_BRX_VLAN_SLOTS; ++v)
            e.inner_tbl[v].int_vlan = e.inner_tbl[v].unused = HAL_BRX_VLAN_NONE;
    }
    return e.inner_tbl;
}

// The reverse counterpart of e2i_array_need: the per-port array of an internal VLAN, made on first
// use. int_vlan must have been range-checked by the caller.
hal_brx_i2e_entry *i2e_array_need(hal_brx_if_mdata *md, uint32_t int_vlan)
{
    hal_brx_i2e_entry *&a = md->i2e_tbl[int_vlan];
    if (!a) {
        a = HAL_BRX_CALLOC_OF(hal_brx_i2e_entry, md->num_ports);
        // Both halves of the pair are marked, so a translation of a port that was never added
        // answers none instead of VLAN 0.0.
        for (uint32_t p = 0; p < md->num_ports; ++p)
            a[p].ext_vlan = a[p].inner_vlan = HAL_BRX_VLAN_NONE;
    }
    return a;
}

// The e2i slot of a port key: def, or the inner slot (NULL when the inner
// table is missing and create is false).
hal_brx_e2i_slot *e2i_slot_of(hal_brx_e2i_entry &e, uint32_t inner, bool create)
{
    // Inner VLAN 0 means no second tag, so the slot is embedded in the port's entry and needs no
    // inner table.
    if (!inner)
        return &e.def;
    if (!e.inner_tbl && !create)
        return nullptr;
    // With create set this may allocate the inner table. inner is used as an index unchecked,
    // which relies on the caller's port_key_fits.
    return &inner_table_need(e)[inner];
}

// Empties the reverse mapping of one port. An int_vlan outside the table, or one whose array was
// never made, is ignored. The port is not checked and must already be known to fit.
void i2e_slot_clear(hal_brx_if_mdata *md, uint32_t int_vlan, uint32_t port)
{
    if (int_vlan < HAL_BRX_VLAN_SLOTS && md->i2e_tbl[int_vlan]) {
        md->i2e_tbl[int_vlan][port].ext_vlan = HAL_BRX_VLAN_NONE;
        md->i2e_tbl[int_vlan][port].ifp = nullptr;
    }
}

// Ends in the fatal assert when ok is false. The file and line reported are those of this helper,
// so the expression text and function name passed in are what identify the failing check.
void fatal_invariant(bool ok, const char *expr, const char *func)
{
    if (!ok)
        kestd_fatal_assert_fail(expr, __FILE__, __LINE__, func);
}

// Walk callback that frees a value and tells the walk to drop its entry, so the table is left
// holding no freed pointers. It suits only values that are one heap block owning nothing else.
int free_entry(void *value, void *)
{
    free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// Frees the values first and the table second, because the table is the only way to reach them.
// The pointer is taken by reference and reset, so a second call does nothing, as does a call for a
// table never made.
void table_free_entries(hash_table_t *&ht)
{
    if (!ht)
        return;
    hash_table_foreach(ht, free_entry, nullptr);
    hash_table_free(ht);
    ht = nullptr;
}

// The table walk hands its callback one untyped argument; this carries the two that
// vport_destroy_one needs.
struct vport_walk {
    hal_brx_backend *backend;
    hal_brx_if_t *ifp;
};

// Destroys one VLAN vport of the record. The entry leaves the table through the return value,
// which is what lets hal_brx_ifp_destroy insist on an empty table afterwards.
int vport_destroy_one(void *value, void *arg)
{
    auto *w = static_cast<vport_walk *>(arg);
    hal_brx_ifp_vport_destroy(w->backend, w->ifp, w->ifp->hal_if.bridge_id,
                              static_cast<hal_brx_if_vport_entry *>(value), 1);
    return HASH_TABLE_WALK_REMOVE;
}

// The arguments of hal_brx_ifp_foreach, carried through the walk to foreach_one. A NULL filter
// matches every record.
struct foreach_walk {
    const hal_if_key *filter;
    hal_brx_ifp_walk_fn fn;
    void *ctx;
};

// Applies the filter to one record and calls the visitor if it matches. Only the type counts, plus
// the id for ports and bonds; VLANs are ignored. A filter of port 5, VLAN 100 thus visits port 5's
// interfaces on every VLAN, and an SVI filter visits all SVIs whatever its id.
int foreach_one(void *value, void *arg)
{
    auto *w = static_cast<foreach_walk *>(arg);
    auto *ifp = static_cast<hal_brx_if_t *>(value);
    if (w->filter) {
        const hal_if_key &k = ifp->hal_if.key;
        if (k.type != w->filter->type)
            return HASH_TABLE_WALK_CONTINUE;
        if ((k.type == HAL_IF_TYPE_PORT || k.type == HAL_IF_TYPE_BOND) && k.id != w->filter->id)
            return HASH_TABLE_WALK_CONTINUE;
    }
    // The visitor's result is returned as the walk's own, so it must be one of the HASH_TABLE_WALK
    // values.
    return w->fn(ifp, w->ctx);
}

// The member port key through which a bond key's VLANs are found (ports
// carry the bond's VLAN tables); false without a member.
bool bond_member_key(hal_brx_backend *backend, const hal_if_key *key, hal_if_key *member_key)
{
    const hal_brx_port_info_entry *member = hal_brx_bond_any_member_get(backend, key->id);
    return member && hal_brx_lid_to_if_key(backend, member->lid, key->ext_vlan, member_key);
}

} // namespace

// ---- records ----------------------------------------------------------------

hal_brx_if_t *hal_brx_ifp_create(hal_brx_backend *backend, const hal_if_key *key)
{
    // The record starts zeroed, so only fields whose starting value is not zero need setting. It
    // is not yet in any table: hal_brx_vlan_if_add links it.
    auto *ifp = HAL_BRX_CALLOC_OF(hal_brx_if_t, 1);
    memcpy(&ifp->hal_if.key, key, sizeof(ifp->hal_if.key));
    ifp->hal_if.tableid = hal_brx_default_tableid(backend);
    // Zero would read as a bond id, so "no bond" is stored as -1.
    ifp->hal_if.bond_id = -1;
    ifp->hal_if.bridge_id = 0;
    ifp->hal_if.flags |= HAL_IF_FLAG_LEARNING;
    // The value for "no router interface" is read from the SDK resource table at run time and kept
    // in the record's 16-bit field.
    ifp->l3_intf_id =
        static_cast<uint16_t>(rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_RIF_INVALID_ID));
    ifp->ps_mac_limit = HAL_BRX_PS_MAC_LIMIT_DEFAULT;
    // Every record has its own MAC database from the start; hal_brx_ifp_destroy frees it together
    // with its entries.
    ifp->mac_user_db = hash_table_alloc(k_mac_user_db_buckets);
    return ifp;
}

// Releases what the record owns, then the record itself; NULL is accepted. It does not touch if_ht
// or the VLAN tables, so the record must be unlinked with hal_brx_vlan_if_del first, or those
// tables keep a dangling pointer.
void hal_brx_ifp_destroy(hal_brx_backend *backend, hal_brx_if_t *ifp)
{
    if (!ifp)
        return;
    // Undone first, while the record and the bridge VLAN it was set up with are still there. A
    // failure does not stop the rest of the teardown.
    if (ifp->ifp_flags & HAL_BRX_IFP_FLAG_DT_INTF)
        hal_brx::dropped(hal_brx_if_handle_dt_intf(backend, ifp, ifp->bridge_vlan, 0), hal_brx::why::logged);
    if (ifp->ext_vlan_vport_ht) {
        vport_walk w{backend, ifp};
        hash_table_foreach(ifp->ext_vlan_vport_ht, vport_destroy_one, &w);
        // The walk should have removed each vport. One left behind would be lost with the table,
        // so this is fatal rather than ignored.
        fatal_invariant(hash_table_count(ifp->ext_vlan_vport_ht) == 0, "hash_table_count(ifp->ext_vlan_vport_ht) == 0",
                        __func__);
        hal_brx_ifp_ext_vlan_vport_ht_need_destroy(backend, ifp);
    }
    // The default vport is not in ext_vlan_vport_ht, so the walk above does not reach it and it
    // needs its own call.
    if (ifp->default_vport)
        hal_brx_ifp_vport_destroy(backend, ifp, ifp->hal_if.bridge_id, ifp->default_vport, 0);
    table_free_entries(ifp->hal_if.vmacs);
    table_free_entries(ifp->isolate_ports);
    hal_brx_ifp_pgm_vid_bmp_need_destroy(backend, ifp);
    table_free_entries(ifp->mac_user_db);
    // Must come before the record is freed, since it is given the record.
    hal_brx_port_security_release(backend, ifp);
    // The PVRST states are the record's own, whether or not the daemon said
    // it no longer needs them.
    free(ifp->hal_if.vlan_state);
    free(ifp);
}

// Looks a record up by its complete key, for every interface type. The whole struct is the hash
// key, so fields a type does not use must hold the same values as when the record was added.
hal_brx_if_t *hal_brx_ifp_get(hal_brx_backend *, const hal_if_key *key)
{
    hal_brx_if_mdata *md = mdata_of(key);
    void *value = nullptr;
    if (!md || !key || !hash_table_find(md->if_ht, key, sizeof(*key), &value))
        return nullptr;
    return static_cast<hal_brx_if_t *>(value);
}

// Visits the records that match filter, in the table's order. Without a visitor or module data
// nothing happens.
void hal_brx_ifp_foreach(hal_brx_backend *, const hal_if_key *filter, hal_brx_ifp_walk_fn fn, void *ctx)
{
    hal_brx_if_mdata *md = mdata_of(filter);
    if (!md || !fn)
        return;
    foreach_walk w{filter, fn, ctx};
    hash_table_foreach(md->if_ht, foreach_one, &w);
}

// ---- the VLAN tables ------------------------------------------------------------

hal_brx_if_t *hal_brx_vlan_if_add(hal_brx_backend *backend, const hal_if_key *key, uint16_t bridge_vlan,
                                  uint16_t l3_vlan)
{
    // Creates a record and links it into the tables of its type. NULL means refused: a bad number,
    // a duplicate, an unknown port or base bond, or a type not handled. The refusals all come
    // before the record is created, so none has anything to undo.
    if (!key)
        return nullptr;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: bridge_vlan %d l3_vlan %d", key_text(key).str(), bridge_vlan,
                   l3_vlan);
    hal_brx_if_mdata *md = mdata_of(key);
    if (!md)
        return nullptr;
    hal_brx_if_t *ifp = nullptr;
    switch (key->type) {
    case HAL_IF_TYPE_PORT: {
        // The numbers first: a port beyond the per-VLAN arrays is refused by
        // name, not looked up.
        const uint32_t p = key->id, ext = key->ext_vlan, inner = key->inner_vlan;
        // A port interface has one internal VLAN: the bridge VLAN if it has one, otherwise the
        // layer-3 VLAN. Bridge 0 with layer-3 3005 gives 3005. Relink and update use the same
        // rule, and the three must agree or a record would be sought under the wrong VLAN.
        const uint32_t int_vlan = bridge_vlan ? bridge_vlan : l3_vlan;
        if (!port_key_fits(md, key, {int_vlan}))
            return nullptr;
        const hal_brx_port_info_entry *port = hal_brx_port_get(backend, key->id);
        if (!port) {
            HAL_BRX_ERR("ERR Not able to find port");
            return nullptr;
        }
        // The arrays may be allocated here even if a check below refuses the key. Their slots then
        // simply say "none".
        hal_brx_e2i_entry &e = e2i_array_need(md, ext)[p];
        hal_brx_e2i_slot *slot = e2i_slot_of(e, inner, true);
        hal_brx_i2e_entry &i2e = i2e_array_need(md, int_vlan)[p];
        if (inner && slot->ifp) {
            HAL_BRX_ERR("ERR port %d vlan %d.%d already exists", p, ext, inner);
            return nullptr;
        }
        if (!inner && slot->ifp) {
            HAL_BRX_ERR("ERR IF: %s: port %d ext_vlan %d already exists", key_text(key).str(), p, ext);
            return nullptr;
        }
        // On one port an internal VLAN can belong to a single interface; a second would overwrite
        // the first's reverse mapping and make it unreachable from i2e_tbl.
        if (i2e.ifp) {
            HAL_BRX_ERR("ERR IF: %s: int_vlan %d already assigned to %s", key_text(key).str(), int_vlan,
                        key_text(&i2e.ifp->hal_if.key).str());
            return nullptr;
        }
        ifp = hal_brx_ifp_create(backend, key);
        // Copied from the port so that users of the record need no port lookup. These are
        // snapshots: of them, hal_brx_vlan_if_update refreshes only the adaptive-routing values.
        ifp->swid = port->swid;
        ifp->lid = port->lid;
        ifp->bridge_vlan = bridge_vlan;
        ifp->l3_vlan = l3_vlan;
        ifp->ar_enabled = port->ar_enabled;
        ifp->ar_link_util_thresh = port->ar_link_util_threshold;
        if (ifp->ar_enabled)
            HAL_BRX_INFO("IF: %s: port %d lid %x adaptive-routing enabled %d; link-util:%d", key_text(key).str(), p,
                         ifp->lid, ifp->ar_enabled, ifp->ar_link_util_thresh);
        *slot = hal_brx_e2i_slot{int_vlan, slot->unused, ifp};
        // Both directions are now filled. For port 5, external VLAN 100, no inner VLAN and bridge
        // VLAN 3001, e2i_tbl[100][5].def holds 3001 and i2e_tbl[3001][5] holds 100 and 0, both
        // pointing at this record.
        i2e = hal_brx_i2e_entry{ext, inner, ifp};
        break;
    }
    case HAL_IF_TYPE_BOND:
    case HAL_IF_TYPE_SVI:
    case HAL_IF_TYPE_SVI_BR:
    case HAL_IF_TYPE_L3_ONLY: {
        // Ports are refused above by their own slots; the others by key.
        if (hash_table_find(md->if_ht, key, sizeof(*key), nullptr)) {
            HAL_BRX_ERR("ERR IF: %s: failed to add to interface ht, duplicate exists", key_text(key).str());
            return nullptr;
        }
        const hal_brx_if_t *base = nullptr;
        if (key->type == HAL_IF_TYPE_BOND && key->ext_vlan) {
            // A bond sub-interface runs on its bond's LAG.
            base = hal_brx_bond_ifp_get(backend, key->id, 0);
            // The base bond is the one with external VLAN 0. It must be added before its
            // sub-interfaces, which take their lid and swid from it.
            if (!base) {
                HAL_BRX_ERR("ERR IF: %s: failed to get base bond", key_text(key).str());
                return nullptr;
            }
        }
        // For SVI, SVI_BR and L3_ONLY only the bridge VLAN is stored; the l3_vlan argument is used
        // for bonds alone.
        ifp = hal_brx_ifp_create(backend, key);
        ifp->bridge_vlan = bridge_vlan;
        if (key->type == HAL_IF_TYPE_BOND) {
            ifp->l3_vlan = l3_vlan;
            if (base) {
                ifp->lid = base->lid;
                ifp->swid = base->swid;
            }
            hal_brx::dropped(hal_brx_bond_ifp_add(backend, ifp), hal_brx::why::logged);
        }
        break;
    }
    default:
        return nullptr;
    }
    hal_brx_l3_config_changed();
    // Duplicates were refused above, so a failure here means the tables disagree. The slots
    // already point at the record by now, hence the fatal assert instead of a return.
    if (!hash_table_add(md->if_ht, &ifp->hal_if.key, sizeof(ifp->hal_if.key), ifp)) {
        HAL_BRX_ERR("ERR IF: %s: failed to add to interface ht, duplicate exists", key_text(key).str());
        kestd_fatal_assert_fail("0", __FILE__, __LINE__, __func__);
    }
    return ifp;
}

// Puts an existing record back into the tables, as after hal_brx_vlan_if_del, without creating
// anything. The internal VLAN comes from the record's present fields, not from where it was linked
// before. On a false return the caller still holds the record.
bool hal_brx_vlan_if_relink(hal_brx_backend *backend, hal_brx_if_t *ifp)
{
    const hal_if_key *key = &ifp->hal_if.key;
    hal_brx_if_mdata *md = mdata_of(key);
    // Tested before any slot is written, so a key already in use leaves the VLAN tables untouched.
    if (!md || hash_table_find(md->if_ht, key, sizeof(*key), nullptr))
        return false;
    if (key->type == HAL_IF_TYPE_PORT) {
        const uint32_t p = key->id, ext = key->ext_vlan, inner = key->inner_vlan;
        const uint32_t int_vlan = ifp->bridge_vlan ? ifp->bridge_vlan : ifp->l3_vlan;
        if (!port_key_fits(md, key, {int_vlan}))
            return false;
        hal_brx_e2i_slot *slot = e2i_slot_of(e2i_array_need(md, ext)[p], inner, true);
        hal_brx_i2e_entry &i2e = i2e_array_need(md, int_vlan)[p];
        // Both directions must be free before either is written; otherwise one table would name
        // this record and the other a different one.
        if (slot->ifp || i2e.ifp)
            return false;
        *slot = hal_brx_e2i_slot{int_vlan, slot->unused, ifp};
        i2e = hal_brx_i2e_entry{ext, inner, ifp};
    } else if (key->type == HAL_IF_TYPE_BOND) {
        hal_brx::dropped(hal_brx_bond_ifp_add(backend, ifp), hal_brx::why::logged);
    }
    hal_brx_l3_config_changed();
    return hash_table_add(md->if_ht, key, sizeof(*key), ifp) == 1;
}

// Unlinks an interface and returns its record without freeing it: the caller then destroys it or
// links it again. NULL means there was no record to hand back.
hal_brx_if_t *hal_brx_vlan_if_del(hal_brx_backend *backend, const hal_if_key *key)
{
    if (!key)
        return nullptr;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: deleting vlan if", key_text(key).str());
    hal_brx_if_mdata *md = mdata_of(key);
    if (!md)
        return nullptr;
    hal_brx_if_t *ifp = nullptr;
    if (key->type == HAL_IF_TYPE_BOND) {
        // The record has to be fetched while it is still in if_ht, because the entry is deleted at
        // the end of this function.
        ifp = hal_brx_ifp_get(backend, key);
        if (ifp)
            ifp = hal_brx_bond_ifp_del(backend, ifp);
    } else if (key->type != HAL_IF_TYPE_PORT) {
        ifp = hal_brx_ifp_get(backend, key);
    } else {
        if (!port_key_fits(md, key, {}))
            return nullptr;
        const uint32_t p = key->id, ext = key->ext_vlan, inner = key->inner_vlan;
        // A VLAN whose array was never made has no port interface, so there is no slot to clear
        // and the result stays NULL.
        if (md->e2i_tbl[ext]) {
            hal_brx_e2i_entry &e = md->e2i_tbl[ext][p];
            // create is false so that deleting an unknown QinQ interface does not allocate a whole
            // inner table.
            hal_brx_e2i_slot *slot = e2i_slot_of(e, inner, false);
            if (!slot)
                return nullptr; // no QinQ interface of (port, ext) was ever added
            if (!inner && slot->int_vlan == HAL_BRX_VLAN_NONE && !slot->ifp)
                return nullptr; // an interface never added: nothing to unlink
            // Kept in a local because it is needed to find the reverse slot, and the forward slot
            // is reset below.
            const uint32_t int_vlan = slot->int_vlan;
            if (inner) {
                ifp = slot->ifp;
                if (ifp)
                    i2e_slot_clear(md, int_vlan, p);
            } else {
                // A default slot in use must have its reverse array. The check also keeps the next
                // line from indexing with an unusable VLAN.
                fatal_invariant(int_vlan < HAL_BRX_VLAN_SLOTS && md->i2e_tbl[int_vlan], "i2e_tbl[int_vlan]",
                                __func__);
                ifp = md->i2e_tbl[int_vlan][p].ifp;
                // The two directions must name the same record; carrying on would unlink one
                // interface and hand back another.
                fatal_invariant(ifp == e.def.ifp, "ifp == e2i_tbl[ext_vlan][p].def.ifp", __func__);
                i2e_slot_clear(md, int_vlan, p);
            }
            slot->int_vlan = HAL_BRX_VLAN_NONE;
            slot->ifp = nullptr;
        }
    }
    hal_brx_l3_config_changed();
    hash_table_delete(md->if_ht, key, sizeof(*key), nullptr);
    return ifp;
}

// Moves a port interface to the internal VLAN its record now asks for; call it after changing the
// record's bridge_vlan. A bond is returned as it stands, since its members carry the VLAN tables.
// NULL means nothing was moved.
hal_brx_if_t *hal_brx_vlan_if_update(hal_brx_backend *backend, const hal_if_key *key)
{
    if (!key)
        return nullptr;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF_VERBOSE, "IF: %s: update vlan if", key_text(key).str());
    if (key->type == HAL_IF_TYPE_BOND)
        return hal_brx_ifp_get(backend, key);
    if (key->type != HAL_IF_TYPE_PORT)
        return nullptr;
    hal_brx_if_mdata *md = mdata_of(key);
    if (!md || !port_key_fits(md, key, {}))
        return nullptr;
    const uint32_t p = key->id, ext = key->ext_vlan, inner = key->inner_vlan;
    if (!md->e2i_tbl[ext])
        return nullptr;
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, p);
    // The port's adaptive-routing settings are refreshed even when the VLAN turns out not to
    // change, so this comes before the early returns below.
    if (port && port->ar_enabled) {
        if (hal_brx_if_t *found = hal_brx_ifp_get(backend, key)) {
            hal_brx_l3_config_changed();
            found->ar_enabled = port->ar_enabled;
            found->ar_link_util_thresh = port->ar_link_util_threshold;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF,
                           "IF: %s: ifp-update: port %d lid %x adaptive-routing enabled %d; link-util:%d",
                           key_text(key).str(), p, found->lid, found->ar_enabled, found->ar_link_util_thresh);
        }
    }
    hal_brx_e2i_entry &e = md->e2i_tbl[ext][p];
    uint32_t old_vlan = 0;
    hal_brx_if_t *ifp = nullptr;
    if (inner) {
        if (e.inner_tbl) {
            old_vlan = e.inner_tbl[inner].int_vlan;
            ifp = e.inner_tbl[inner].ifp;
        }
    } else {
        old_vlan = e.def.int_vlan;
        ifp = e.def.ifp;
        // The old VLAN is checked against the table before it is used as an index, because an
        // unused slot holds HAL_BRX_VLAN_NONE. The reverse slot must still name an interface, or
        // the move is refused.
        const hal_brx_i2e_entry *old =
            old_vlan < HAL_BRX_VLAN_SLOTS && md->i2e_tbl[old_vlan] ? &md->i2e_tbl[old_vlan][p] : nullptr;
        if (!old || old->ext_vlan == HAL_BRX_VLAN_NONE || !old->ifp) {
            HAL_BRX_ERR("ERR IF: %s: old_int_vlan %d inconsistent", key_text(key).str(), old_vlan);
            return nullptr;
        }
    }
    if (!ifp)
        return nullptr; // nothing to move
    const uint32_t new_vlan = ifp->bridge_vlan ? ifp->bridge_vlan : ifp->l3_vlan;
    if (new_vlan == old_vlan)
        return ifp;
    // The record's fields can have changed since the interface was added, so the new VLAN is
    // checked again before it indexes i2e_tbl.
    if (!hal_brx_vlan_fits_table(new_vlan)) {
        HAL_BRX_ERR("ERR IF: %s: vlan %u out of range", key_text(key).str(), new_vlan);
        return nullptr;
    }
    // Checked before the old mapping is cleared, so a refused move leaves the interface reachable
    // under its old VLAN.
    if (md->i2e_tbl[new_vlan] && md->i2e_tbl[new_vlan][p].ifp) {
        HAL_BRX_ERR("ERR IF: %s: new_int_vlan %d already assigned to %s", key_text(key).str(), new_vlan,
                    key_text(&md->i2e_tbl[new_vlan][p].ifp->hal_if.key).str());
        return nullptr;
    }
    // Moving port 5, external VLAN 100, from 3001 to 3002 empties i2e_tbl[3001][5], fills
    // i2e_tbl[3002][5] with 100 and then stores 3002 in the e2i slot. Without the clearing, 3001
    // would still resolve to this record and could not be reused on the port.
    i2e_slot_clear(md, old_vlan, p);
    i2e_array_need(md, new_vlan)[p] = hal_brx_i2e_entry{ext, inner, ifp};
    hal_brx_e2i_slot *slot = e2i_slot_of(e, inner, true);
    slot->int_vlan = new_vlan;
    slot->ifp = ifp;
    return ifp;
}

// Finds an interface by port or bond and a VLAN, which is external or internal according to the
// flag. Lookups allocate nothing, so a missing array simply means no interface.
hal_brx_if_t *hal_brx_vlan_if_get(hal_brx_backend *backend, const hal_if_key *key, uint32_t vlan, uint8_t external)
{
    if (!key)
        return nullptr;
    switch (key->type) {
    case HAL_IF_TYPE_PORT: {
        hal_brx_if_mdata *md = mdata_of(key);
        if (!md || !port_key_fits(md, key, {vlan}))
            return nullptr;
        const uint32_t p = key->id;
        if (external) {
            // The outer VLAN searched is the vlan argument, not the key's ext_vlan; only the inner
            // VLAN is taken from the key.
            const hal_brx_e2i_entry *a = md->e2i_tbl[vlan];
            if (!a)
                return nullptr;
            if (key->inner_vlan && a[p].inner_tbl)
                return a[p].inner_tbl[key->inner_vlan].ifp;
            return a[p].def.ifp;
        }
        const hal_brx_i2e_entry *a = md->i2e_tbl[vlan];
        return a ? a[p].ifp : nullptr;
    }
    case HAL_IF_TYPE_BOND: {
        // For a bond the external VLAN comes from the key and the vlan argument is not used.
        if (external)
            return hal_brx_bond_ifp_get(backend, key->id, key->ext_vlan);
        hal_if_key member_key;
        // Internal VLANs are found through a member port. If internal 3001 is external 100 on the
        // member, the answer is the bond's own interface for external VLAN 100. A bond without
        // members therefore finds nothing.
        const hal_brx_port_info_entry *member = hal_brx_bond_any_member_get(backend, key->id);
        if (!member || !hal_brx_lid_to_if_key(backend, member->lid, 0, &member_key))
            return nullptr;
        const hal_brx_if_t *member_ifp = hal_brx_vlan_if_get(backend, &member_key, vlan, 0);
        return member_ifp ? hal_brx_bond_ifp_get(backend, key->id, member_ifp->hal_if.key.ext_vlan) : nullptr;
    }
    // The other types have no VLAN tables; the key alone decides, and vlan and external are
    // ignored.
    default:
        return hal_brx_ifp_get(backend, key);
    }
}

// ---- translations ---------------------------------------------------------------

uint32_t hal_brx_vlan_e2i_get(hal_brx_backend *backend, const hal_if_key *key)
{
    // Gives the internal VLAN of a port or bond key, or HAL_BRX_VLAN_NONE when there is no
    // mapping. It only reads the tables.
    if (!key)
        return HAL_BRX_VLAN_NONE;
    // Declared at function level because key may be pointed at it and is used until the return.
    hal_if_key member_key;
    if (key->type == HAL_IF_TYPE_BOND) {
        if (!bond_member_key(backend, key, &member_key))
            return HAL_BRX_VLAN_NONE;
        key = &member_key;
    } else if (key->type != HAL_IF_TYPE_PORT) {
        return HAL_BRX_VLAN_NONE;
    }
    hal_brx_if_mdata *md = hal_brx::data_of<HAL_BRX_MODULE_INTERFACE>();
    if (!md || !md->if_ht) {
        HAL_BRX_ERR("ERR if_mdata found to be NULL");
        return HAL_BRX_VLAN_NONE;
    }
    if (!port_key_fits(md, key, {}))
        return HAL_BRX_VLAN_NONE;
    const hal_brx_e2i_entry *a = md->e2i_tbl[key->ext_vlan];
    if (!a)
        return HAL_BRX_VLAN_NONE;
    const hal_brx_e2i_entry &e = a[key->id];
    if (!key->inner_vlan)
        return e.def.int_vlan;
    return e.inner_tbl ? e.inner_tbl[key->inner_vlan].int_vlan : HAL_BRX_VLAN_NONE;
}

hal_brx_vlan_pair hal_brx_vlan_i2e_get(hal_brx_backend *backend, const hal_if_key *key, uint32_t int_vlan)
{
    const hal_brx_vlan_pair none{HAL_BRX_VLAN_NONE, HAL_BRX_VLAN_NONE};
    // int_vlan gets no other test before it indexes i2e_tbl, since port_key_fits below is given
    // only the key.
    if (!key || !hal_brx_vlan_is_internal(int_vlan))
        return none;
    hal_if_key member_key;
    if (key->type == HAL_IF_TYPE_BOND) {
        if (!bond_member_key(backend, key, &member_key))
            return none;
        key = &member_key;
    } else if (key->type != HAL_IF_TYPE_PORT) {
        return none;
    }
    hal_brx_if_mdata *md = hal_brx::data_of<HAL_BRX_MODULE_INTERFACE>();
    if (!md || !md->if_ht) {
        HAL_BRX_ERR("ERR if_mdata found to be NULL");
        return none;
    }
    if (!port_key_fits(md, key, {}))
        return none;
    const hal_brx_i2e_entry *a = md->i2e_tbl[int_vlan];
    // An array that exists but has no interface on this port still answers none, because its slots
    // were filled that way when it was made.
    return a ? hal_brx_vlan_pair{a[key->id].ext_vlan, a[key->id].inner_vlan} : none;
}

// Finds or creates the port's interface for a VLAN and gives it that VLAN as bridged or routed.
// NULL is returned when the VLAN does not fit the tables or the add is refused.
hal_brx_if_t *hal_brx_vlan_if_install(hal_brx_backend *backend, uint32_t port, uint32_t vlan, uint8_t *routed)
{
    uint8_t is_routed = 0;
    // An internal VLAN never appears on the wire, so it belongs to the port's untagged interface,
    // external VLAN 0. Any other VLAN serves as its own external VLAN.
    const uint32_t ext = hal_brx_vlan_is_internal(vlan) ? 0 : vlan;
    uint32_t bridge_vlan = vlan, l3_vlan = 0;
    // Exactly one of the two fields is set. VLAN 100 gives bridge 100 and layer-3 0 if it is a
    // bridge VLAN, else bridge 0 and layer-3 100.
    if (!hal_brx_is_bridge_vlan(backend, vlan)) {
        bridge_vlan = 0;
        l3_vlan = vlan;
        is_routed = 1;
    }
    // Written before the checks that can fail, so the caller gets the kind of VLAN even when the
    // result is NULL.
    if (routed)
        *routed = is_routed;
    hal_if_key key;
    hal_brx_port_if_key_init(port, ext, 0, &key);
    // The record fields are 16 bits: a VLAN beyond them fits no table either.
    if (!hal_brx_vlan_fits_table(vlan)) {
        HAL_BRX_ERR("ERR IF: %s: vlan %u out of range", key_text(&key).str(), vlan);
        return nullptr;
    }
    hal_brx_if_t *ifp = hal_brx_vlan_if_get(backend, &key, ext, 1);
    if (ifp) {
        hal_brx_l3_config_changed();
        // Changed before the update call, which reads the new VLAN from the record and compares it
        // with the one in the slot.
        ifp->bridge_vlan = static_cast<uint16_t>(bridge_vlan);
        hal_brx_vlan_if_update(backend, &key);
    } else {
        ifp = hal_brx_vlan_if_add(backend, &key, static_cast<uint16_t>(bridge_vlan), static_cast<uint16_t>(l3_vlan));
        if (!ifp)
            return nullptr;
    }
    ifp->l3_vlan = static_cast<uint16_t>(l3_vlan);
    return ifp;
}
