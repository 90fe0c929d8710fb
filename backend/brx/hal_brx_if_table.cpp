// The interface records by key, and key resolution.
#include "hal_brx_if_table.h"

#include <cstdlib>

#include <hash_table.h>

#include "hal_brx_log.h"
#include "hal_brx_port.h"
#include "hal_brx_reset.h"
#include "hal_brx_zof.h"
#include "utils/hal_brx_alloc.h"

namespace {

// Keeps one heap-allocated record per interface key in a hash table that the first successful add
// creates and the reset hook tears down. Lookup and walk treat a missing table as empty. Adding
// returns the record already stored for a key, or builds one from the port module's record.
// Callers share the stored pointers, which stay valid until the reset.
constexpr const char *k_if_table = "Backend Interface Table";
constexpr uint32_t k_buckets_per_port = 128;

hash_table *if_table;

int free_isolated(void *value, void *)
{
    free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// Frees what the record owns before the record itself; the isolation table is emptied first
// because its values are separate allocations.
int destroy_record(void *value, void *)
{
    auto *ifp = static_cast<hal_brx_if_t *>(value);
    if (ifp->isolate_ports) {
        hash_table_foreach(ifp->isolate_ports, free_isolated, nullptr);
        hash_table_free(ifp->isolate_ports);
    }
    free(ifp->pgm.vid_bmp.bits);
    free(ifp);
    return HASH_TABLE_WALK_REMOVE;
}

HAL_BRX_RESET(if_table)
{
    if (!if_table)
        return;
    hash_table_foreach(if_table, destroy_record, nullptr);
    hal_hash_table_zof_free(if_table);
    // A null pointer makes the next add build a new table.
    if_table = nullptr;
}

void if_entry_print(const void *, void *, void *value, zof_out *out, uint64_t *total)
{
    hal_brx::zof::print_entry<hal_brx_if_t>(value, out, total, [](const hal_brx_if_t &ifp, zof_out *o) {
        char key[256];
        hal_if_key_to_str(&ifp.hal_if.key, key);
        return zof_printf(o, "%s lid 0x%x swid %u\n", key, ifp.lid, ifp.swid);
    });
}

// Carries the caller's arguments through the single context pointer of the table walk; it lives on
// the stack for that walk.
struct walk_ctx {
    const hal_if_key *filter;
    hal_brx_ifp_walk_fn fn;
    void *ctx;
};

int walk_one(void *value, void *arg)
{
    auto *w = static_cast<walk_ctx *>(arg);
    auto *ifp = static_cast<hal_brx_if_t *>(value);
    if (w->filter) {
        const hal_if_key &k = ifp->hal_if.key;
        if (k.type != w->filter->type)
            return HASH_TABLE_WALK_CONTINUE;
        // The id counts for ports and bonds alone: a port filter with id 5 selects port 5, while a
        // filter of another type selects all records of that type.
        if ((k.type == HAL_IF_TYPE_PORT || k.type == HAL_IF_TYPE_BOND) && k.id != w->filter->id)
            return HASH_TABLE_WALK_CONTINUE;
    }
    // A stop result ends the walk, but a remove request becomes continue, since a dropped entry
    // would be out of the reset's reach.
    const int result = w->fn(ifp, w->ctx);
    // Records leave the table only through the interface module.
    return result == HASH_TABLE_WALK_REMOVE ? HASH_TABLE_WALK_CONTINUE : result;
}

} // namespace

extern "C" {

hal_brx_if_t *hal_brx_ifp_get(hal_brx_backend *, const hal_if_key *key)
{
    void *value = nullptr;
    if (!if_table || !key || !hash_table_find(if_table, key, sizeof(*key), &value))
        return nullptr;
    return static_cast<hal_brx_if_t *>(value);
}

void hal_brx_ifp_foreach(hal_brx_backend *, const hal_if_key *filter, hal_brx_ifp_walk_fn fn, void *ctx)
{
    if (!if_table || !fn)
        return;
    walk_ctx w{filter, fn, ctx};
    hash_table_foreach(if_table, walk_one, &w);
}

// HAL_BRX_PLACEHOLDER(interface module): records only the port interface
// itself (no VLAN tables, vports or membership): its key, lid, bond and
// switch partition from the port record.
hal_brx_if_t *hal_brx_vlan_if_add(hal_brx_backend *backend, const hal_if_key *key, uint16_t bridge_vlan,
                                  uint16_t l3_vlan)
{
    // An existing record comes back unchanged, so the VLAN arguments matter only on creation.
    if (hal_brx_if_t *found = hal_brx_ifp_get(backend, key))
        return found;
    if (!key || key->type != HAL_IF_TYPE_PORT)
        return nullptr;
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, key->id);
    if (!port)
        return nullptr;
    if (!if_table) {
        const uint32_t ports = hal_brx_port_max_get(backend);
        // With 64 ports the table gets 64 * 128 = 8192 buckets; a port count of 0 is taken as 1,
        // giving 128.
        if_table = hal_hash_table_zof_alloc(k_if_table, (ports ? ports : 1) * k_buckets_per_port, if_entry_print,
                                            nullptr, nullptr, 1);
        if (!if_table)
            return nullptr;
    }
    auto *ifp = HAL_BRX_CALLOC_OF(hal_brx_if_t, 1);
    // The record holds its own copy of the key, so the add below can point into the record rather
    // than at the caller's memory.
    ifp->hal_if.key = *key;
    ifp->hal_if.bond_id = port->bond_id;
    ifp->lid = port->lid;
    ifp->swid = port->swid;
    ifp->bridge_vlan = bridge_vlan;
    ifp->l3_vlan = l3_vlan;
    if (!hash_table_add(if_table, &ifp->hal_if.key, sizeof(ifp->hal_if.key), ifp)) {
        // The table did not take the record, so it is still owned here.
        free(ifp);
        return nullptr;
    }
    return ifp;
}

// HAL_BRX_PLACEHOLDER(layer-2 bond module): no bond interfaces exist yet.
hal_brx_if_t *hal_brx_bond_master_ifp_get(hal_brx_backend *, hal_brx_if_t *)
{
    return nullptr;
}

} // extern "C"
