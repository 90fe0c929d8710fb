// Bonds (BOND) module: the module record with its id pool and tables, the
// bond records and their lookups, the read-only operations and the state
// node /ctrl/hal/brx/bond/info.
#include "hal_brx_bond.h"
#include "l3/hal_brx_l3_config_count.h"
#include "interface/hal_brx_if_mh.h"

#include <cstdlib>
#include <cstring>

#include <kq_api_hash.h>
#include <kq_rm.h>

#include "hal_brx_backend_slots_bond.h"
#include "interface/hal_brx_if.h"
#include "show/hal_brx_table_print.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_membership.h"
#include "interface/hal_brx_if_vlan.h"
#include "hal_brx_bond_services.h"
#include "hal_brx_l2_fdb.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_sdk_handle.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_sdk_resource_tables.h"
#include "core/hal_brx_zof.h"
#include "interface/hal_brx_if_text.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

// Keeps the books on bonds: which ids are free, one record per bond, and every bond interface,
// base or VLAN sub-interface. Bring-up sizes the id pool and makes three tables: bond records by
// bond id, the same records by LAG id, and interface records by their whole key. An id is taken
// from the pool first; adding the base interface (external VLAN 0) then makes the bond record, and
// storing the LAG id once afterwards makes the record findable by LAG. Removal undoes this through
// the interface, and the id is given back separately. The dumps, the state node and the copies for
// the daemon only read these tables.
constexpr uint32_t k_table_buckets = 256;
constexpr uint32_t k_member_buckets = 16;
constexpr const char *k_node = "/ctrl/hal/brx/bond/info";

hal_brx_bond_module_data *bond_data()
{
    return hal_brx::data_of<HAL_BRX_MODULE_BOND>(hal_brx_module_get(HAL_BRX_MODULE_BOND));
}

using key_text = hal_brx::if_text;

// The bridge VLAN wins; the layer-3 VLAN counts only while the bridge VLAN is 0. With bridge_vlan
// 0 and l3_vlan 5003 the result is 5003, with bridge_vlan 3725 it is 3725.
uint32_t internal_vlan(const hal_brx_if_t *ifp)
{
    return ifp->bridge_vlan ? ifp->bridge_vlan : ifp->l3_vlan;
}

// Declared ahead of its body because bond_own_init registers it.
int brx_bond_zof_callback(const char *, zof_out *out, void *);

// Walk callback that marks the id of a surviving bond as taken; in the pool a set bit means free,
// a clear bit taken. It never removes an entry, so the table is unchanged by the walk.
int bond_id_keep(void *value, void *arg)
{
    auto *md = static_cast<hal_brx_bond_module_data *>(arg);
    const uint32_t id = static_cast<hal_brx_bond_info_entry *>(value)->bond_id;
    if (id < md->max_bonds)
        hal_brx_bmp_bit_clear(md->id_pool, id);
    return HASH_TABLE_WALK_CONTINUE;
}

// May run again on a module record that already holds bonds. The pool is then built anew, while
// existing tables and their records are kept. Returns 1, or 0 when the SDK refuses the hash
// parameters.
uint8_t bond_own_init(hal_brx_module_init_ctx *ctx)
{
    hal_brx_bond_module_data *md = hal_brx::data_of<HAL_BRX_MODULE_BOND>(ctx->module);
    // The result is dropped on purpose: without its state node the module still comes up.
    hal_brx::dropped(hal_brx::zof::add_logged(k_node, hal_brx::zof::show("Backend specific bond info"),
                                              brx_bond_zof_callback),
                     hal_brx::why::logged);
    // Fields 1..13 and the flow fields the LAG hash spreads on.
    kq_lag_hash_flow_params_t params{};
    params.field_mask = 0x3FFE;
    params.seed = 0x6182014;
    // Comes before the limits, the pool and the tables are touched, so a refusal leaves those as
    // they were.
    const kq_status_t status = kq_api_lag_hash_flow_params_set(brx_handle, &params);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR kq_api_lag_hash_flow_params_set failed: %s", kq_status_str(status));
        return 0;
    }
    // Both limits come from the default resource table, not from the live one that
    // hal_brx_bond_ifp_find_create also consults. max_bonds fixes the size of the pool until the
    // next bring-up.
    md->max_bonds = rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_LAG_COUNT);
    md->max_members = rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_PORTS_PER_LAG);
    // Releases the bits of an earlier bring-up, which would leak when the new pool overwrites the
    // pointer. On a first run the pointer is null and nothing happens.
    hal_brx_bmp_free(md->id_pool);
    md->id_pool = hal_brx_bmp_alloc(static_cast<int32_t>(md->max_bonds));
    // Only bits below max_bonds are set. With 20 bonds the pool has 3 bytes, and bits 20..23 stay
    // clear so that they are never handed out.
    for (uint32_t i = 0; i < md->max_bonds; ++i)
        hal_brx_bmp_bit_set(md->id_pool, i);
    // Made only when missing: replacing the table would lose the bonds that bond_id_keep is about
    // to look for.
    if (!md->info_ht)
        md->info_ht = hal_hash_table_zof_alloc("Backend Bond Info Table", k_table_buckets,
                                               hal_brx_bond_info_entry_zof_print_callback, nullptr, nullptr, 1);
    // A bring-up again finds the bonds an end left standing: their ids stay
    // taken, or the next bond made would be handed one of them.
    hash_table_foreach(md->info_ht, bond_id_keep, md);
    if (!md->lag_ht)
        md->lag_ht = hal_hash_table_zof_alloc("Backend Bond Lag Info Table", k_table_buckets,
                                              hal_brx_bond_info_entry_zof_print_callback, nullptr, nullptr, 1);
    if (!md->if_ht)
        md->if_ht = hal_hash_table_zof_alloc("Backend Bond IF Table", k_table_buckets,
                                             hal_brx_bond_ifp_entry_zof_print_callback, nullptr, nullptr, 1);
    return 1;
}

// Frees one member entry and tells the walk to remove it, so the table keeps no pointer to freed
// memory.
int free_member(void *value, void *)
{
    free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// Frees a bond record from the inside out: the member entries, the table that held them, then the
// record that points at the table. Unlike bond_info_free it does not spare a bond that still has
// members.
int free_record(void *value, void *)
{
    auto *bond = static_cast<hal_brx_bond_info_entry *>(value);
    hash_table_foreach(bond->members, free_member, nullptr);
    hash_table_free(bond->members);
    free(bond);
    return HASH_TABLE_WALK_REMOVE;
}

// The record goes with what it owns: the bond records (the interface
// records belong to the interface module).
void bond_own_free(hal_brx_module_ctx *ctx)
{
    hal_brx_bond_module_data *md = hal_brx::data_of<HAL_BRX_MODULE_BOND>(ctx->module);
    // This table holds the same record pointers as info_ht, so only the table goes here. The
    // records are freed once, through info_ht.
    if (md->lag_ht)
        hal_hash_table_zof_free(md->lag_ht);
    if (md->info_ht) {
        hash_table_foreach(md->info_ht, free_record, nullptr);
        hal_hash_table_zof_free(md->info_ht);
    }
    if (md->if_ht)
        hal_hash_table_zof_free(md->if_ht);
    hal_brx_bmp_free(md->id_pool);
    *md = hal_brx_bond_module_data{};
}

// Describes the module to HAL_BRX_MODULE_DEFINE below: its type, its name and the hooks, which
// only forward to bond_own_init and bond_own_free.
struct bond_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_BOND;
    static constexpr const char *word = "bond";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_bond_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
    static uint8_t own_init(hal_brx_module_init_ctx *ctx) { return bond_own_init(ctx); }
    static void own_free(hal_brx_module_ctx *ctx) { bond_own_free(ctx); }
};

// Shared lookup for the two tables whose values are bond records; both use a 4-byte key, the bond
// id or the LAG id. A missing table and a missing key both give null.
hal_brx_bond_info_entry *find_in(hash_table_t *ht, uint32_t key)
{
    void *value = nullptr;
    if (!ht || !hash_table_find(ht, &key, sizeof(key), &value))
        return nullptr;
    return static_cast<hal_brx_bond_info_entry *>(value);
}

// A base interface record enters: its bond record is made.
hal_brx_bond_info_entry *bond_info_alloc(hal_brx_if_t *ifp)
{
    hal_brx_bond_module_data *md = bond_data();
    if (!md) {
        HAL_BRX_ERR("ERR IF: %s: bond_engine null", key_text(&ifp->hal_if.key).str());
        return nullptr;
    }
    // The record starts zeroed, so its lag_id is 0, which means "no LAG yet" to bond_info_free and
    // hal_brx_bond_info_update_lag_id.
    auto *bond = HAL_BRX_CALLOC_OF(hal_brx_bond_info_entry, 1);
    bond->ifp = ifp;
    bond->bond_id = ifp->hal_if.key.id;
    // Inserted before the member table is made, so a refused insert has only the record itself to
    // free.
    if (hash_table_add(md->info_ht, &bond->bond_id, sizeof(bond->bond_id), bond) != 1) {
        HAL_BRX_ERR("ERR IF: %s: unexpected duplicate bond interface", key_text(&ifp->hal_if.key).str());
        free(bond);
        return nullptr;
    }
    bond->members = hash_table_alloc(k_member_buckets);
    return bond;
}

// Takes the record out of both lookup tables before looking at its members. Even a record that has
// to stay allocated can therefore no longer be found by bond id or LAG id.
void bond_info_free(hal_brx_bond_info_entry *bond)
{
    hal_brx_bond_module_data *md = bond_data();
    if (!md || !bond)
        return;
    hash_table_delete(md->info_ht, &bond->bond_id, sizeof(bond->bond_id), nullptr);
    // A bond that never got a LAG has lag_id 0 and was never entered in this table.
    if (bond->lag_id)
        hash_table_delete(md->lag_ht, &bond->lag_id, sizeof(bond->lag_id), nullptr);
    if (const int count = hash_table_count(bond->members)) {
        // Its member entries still point at it: it stays allocated.
        HAL_BRX_ERR("ERR bond_info->members_ht for bond %s (cnt= %d)cannot be freed", bond->name, count);
        return;
    }
    hash_table_free(bond->members);
    free(bond);
}

// Carries the caller's callback and its filter through the single argument of a table walk. It
// lives on the stack of hal_brx_bond_ifp_foreach for the length of the walk.
struct ifp_walk {
    uint8_t base_only;
    hal_brx_bond_ifp_walk_fn fn;
    void *ctx;
};

int ifp_walk_one(void *value, void *arg)
{
    auto *w = static_cast<ifp_walk *>(arg);
    auto *ifp = static_cast<hal_brx_if_t *>(value);
    // A nonzero external VLAN marks a sub-interface, which a base-only walk passes over.
    if (w->base_only && ifp->hal_if.key.ext_vlan)
        return HASH_TABLE_WALK_CONTINUE;
    // The callback's result goes straight to the table walk, so it must be one of the
    // HASH_TABLE_WALK values and decides whether the walk goes on or drops the entry.
    return w->fn(ifp, w->ctx);
}

// The LAG belongs to the bond, not to the interface: a sub-interface has the bond id in its key
// and so gives the same LAG as its base. 0 when there is no bond record.
uint32_t lag_of(hal_brx_backend *backend, const hal_brx_if_t *ifp)
{
    const hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_bond_id(backend, ifp->hal_if.key.id);
    return bond ? bond->lag_id : 0;
}

// ---- slot 107 -----------------------------------------------------------

struct get_all_walk {
    // The record being filled and the number of members its array has room for; rec->num_members
    // is the next free place.
    hal_brx_bond_host_record *rec;
    uint32_t room;
};

void copy_member(hal_brx_backend *backend, hal_brx_port_info_entry *port, void *arg)
{
    auto *w = static_cast<get_all_walk *>(arg);
    hal_if_key key;
    hal_brx_port_if_key_init(port->hal_port, 0, 0, &key);
    const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &key);
    // A port without an interface record is left out, so num_members can end below the count the
    // array was sized for. The room test keeps the walk inside the array should it visit more
    // ports than were counted.
    if (!ifp || w->rec->num_members >= w->room)
        return;
    hal_if &copy = w->rec->members[w->rec->num_members++];
    copy = ifp->hal_if;
    // The flags are changed in the copy only, the live interface record stays as it is. Readiness
    // is taken from the port record: the copied bit is cleared first, so a stale one cannot
    // survive.
    copy.flags |= HAL_IF_FLAG_BOND_MEMBER;
    copy.flags &= ~HAL_BRX_IF_FLAG_READY;
    if (port->flags & HAL_BRX_PORT_FLAG_READY)
        copy.flags |= HAL_BRX_IF_FLAG_READY;
}

struct get_all_ctx {
    hal_brx_backend *backend;
    hash_table_t *out;
};

int get_all_one(void *value, void *arg)
{
    auto *c = static_cast<get_all_ctx *>(arg);
    const auto *bond = static_cast<hal_brx_bond_info_entry *>(value);
    const hal_brx_if_t *ifp = hal_brx_bond_ifp_get(c->backend, bond->bond_id, 0);
    // A bond whose base interface cannot be found is left out of the result, and the walk goes on
    // with the next one.
    if (!ifp)
        return HASH_TABLE_WALK_CONTINUE;
    const uint32_t count = hal_brx_bond_num_members_get(c->backend, bond->bond_id);
    auto *rec = HAL_BRX_CALLOC_OF(hal_brx_bond_host_record, 1);
    rec->hal_if = ifp->hal_if;
    // Room for at least one entry, so a bond without members is still given an array, with
    // num_members 0.
    rec->members = HAL_BRX_CALLOC_OF(hal_if, count ? count : 1);
    std::memcpy(rec->name, bond->name, sizeof(rec->name));
    // num_members starts at 0 in the zeroed record, and copy_member raises it for each port it
    // really copies.
    get_all_walk w{rec, count};
    hal_brx_bond_members_walk(c->backend, bond->bond_id, copy_member, &w);
    // Keyed by the id inside the new record, so the result does not depend on the live records.
    hash_table_add(c->out, &rec->hal_if.key.id, sizeof(rec->hal_if.key.id), rec);
    return HASH_TABLE_WALK_CONTINUE;
}

// ---- dump and node ---------------------------------------------------------

struct dump_ctx {
    hal_brx_backend *backend;
    zof_out *out;
};

int dump_one(void *value, void *arg)
{
    auto *c = static_cast<dump_ctx *>(arg);
    const auto *ifp = static_cast<hal_brx_if_t *>(value);
    zof_printf(c->out, "%d\t%d\t%d\t0x%x\n", static_cast<int>(ifp->hal_if.key.id),
               static_cast<int>(ifp->hal_if.key.ext_vlan), static_cast<int>(internal_vlan(ifp)),
               lag_of(c->backend, ifp));
    return HASH_TABLE_WALK_CONTINUE;
}

void node_member(hal_brx_backend *backend, hal_brx_port_info_entry *port, void *arg)
{
    hal_if_key key;
    // The quiet conversion is used because a port that maps to no interface is simply not listed;
    // it is no error for a reader of the node.
    if (!hal_brx_lid_to_if_key_quiet(backend, port->lid, 0, 0, &key))
        return;
    zof_printf(static_cast<zof_out *>(arg), "%s(0x%x) ", key_text(&key).str(), port->lid);
}

int node_one(void *value, void *arg)
{
    auto *c = static_cast<dump_ctx *>(arg);
    const auto *ifp = static_cast<hal_brx_if_t *>(value);
    char key[80];
    hal_brx_if_key_to_str(&ifp->hal_if.key, key, sizeof(key));
    zof_printf(c->out, "%-16s  %-4u      0x%8x  ", key, internal_vlan(ifp), lag_of(c->backend, ifp));
    // Members are looked up by bond id, so a sub-interface row lists the same ports as the row of
    // its base interface.
    hal_brx_bond_members_walk(c->backend, ifp->hal_if.key.id, node_member, c->out);
    zof_printf(c->out, "\n");
    return HASH_TABLE_WALK_CONTINUE;
}

// Prints the heading and one row per bond interface, sub-interfaces included. Without module data
// it returns 3 and prints nothing, otherwise 0.
int brx_bond_zof_callback(const char *, zof_out *out, void *)
{
    hal_brx_backend *backend = hal_brx_backend_get();
    hal_brx_bond_module_data *md = bond_data();
    if (!md)
        return 3;
    zof_printf(out, "name              int_vlan  lag_id      members\n");
    zof_printf(out, "===============================================\n");
    dump_ctx c{backend, out};
    hash_table_foreach(md->if_ht, node_one, &c);
    return 0;
}

} // namespace

HAL_BRX_MODULE_DEFINE(bond, bond, bond_module);

extern "C" {

hal_brx_bond_info_entry *hal_brx_bond_info_find_by_bond_id(hal_brx_backend *, uint32_t bond_id)
{
    hal_brx_bond_module_data *md = bond_data();
    return md ? find_in(md->info_ht, bond_id) : nullptr;
}

hal_brx_bond_info_entry *hal_brx_bond_info_find_by_lag_id(hal_brx_backend *, uint32_t lag_id)
{
    hal_brx_bond_module_data *md = bond_data();
    return md ? find_in(md->lag_ht, lag_id) : nullptr;
}

// Works for a sub-interface too: only the id of the key is used, so it leads to the record of the
// bond it sits on.
hal_brx_bond_info_entry *hal_brx_bond_info_find_by_ifp(hal_brx_backend *backend, const hal_brx_if_t *ifp)
{
    return ifp ? hal_brx_bond_info_find_by_bond_id(backend, ifp->hal_if.key.id) : nullptr;
}

hash_table_t *hal_brx_bond_if_table_get(hal_brx_backend *)
{
    hal_brx_bond_module_data *md = bond_data();
    return md ? md->if_ht : nullptr;
}

// Enters an interface record in the table by its full key, so a bond's base and each of its
// sub-interfaces are separate entries. The table stores the pointer only; the record must stay
// alive until hal_brx_bond_ifp_del takes it out.
uint8_t hal_brx_bond_ifp_add(hal_brx_backend *, hal_brx_if_t *ifp)
{
    hal_brx_bond_module_data *md = bond_data();
    if (!md) {
        HAL_BRX_ERR("ERR IF: %s: bond engine NULL", key_text(&ifp->hal_if.key).str());
        return 0;
    }
    hal_brx_l3_config_changed();
    if (hash_table_add(md->if_ht, &ifp->hal_if.key, sizeof(ifp->hal_if.key), ifp) != 1) {
        HAL_BRX_ERR("ERR IF: %s: unexpected duplicate bond", key_text(&ifp->hal_if.key).str());
        return 0;
    }
    // A sub-interface shares the record its base interface made, so only external VLAN 0 goes on
    // to make one.
    if (ifp->hal_if.key.ext_vlan)
        return 1;
    return bond_info_alloc(ifp) ? 1 : 0;
}

// Takes the interface out of the table and hands it back without freeing it; null when it was not
// there or the module has no data. Deleting a base interface also ends its bond record.
hal_brx_if_t *hal_brx_bond_ifp_del(hal_brx_backend *backend, hal_brx_if_t *ifp)
{
    hal_brx_bond_module_data *md = bond_data();
    if (!md) {
        HAL_BRX_ERR("ERR IF: %s: bond engine NULL", key_text(&ifp->hal_if.key).str());
        return nullptr;
    }
    // Done while ifp is still in the table and its key is intact, since the bond record is found
    // through that key.
    if (!ifp->hal_if.key.ext_vlan)
        bond_info_free(hal_brx_bond_info_find_by_ifp(backend, ifp));
    void *removed = nullptr;
    hal_brx_l3_config_changed();
    hash_table_delete(md->if_ht, &ifp->hal_if.key, sizeof(ifp->hal_if.key), &removed);
    return static_cast<hal_brx_if_t *>(removed);
}

// The key is built with inner VLAN 0, and external VLAN 0 asks for the base interface. The key
// maker zeroes the whole key first, which the lookup needs because the tables hash every byte of
// it.
hal_brx_if_t *hal_brx_bond_ifp_get(hal_brx_backend *backend, uint32_t bond_id, uint32_t ext_vlan)
{
    hal_if_key key;
    hal_brx_bond_if_key_make(bond_id, ext_vlan, 0, &key);
    return hal_brx_ifp_get(backend, &key);
}

// An interface that exists is returned as it is; bridge_vlan and l3_vlan only matter when a new
// one is made. Creation is refused with null for an id out of range or still free in the pool, so
// the id must have been taken before.
hal_brx_if_t *hal_brx_bond_ifp_find_create(hal_brx_backend *backend, uint32_t bond_id, uint32_t ext_vlan,
                                           uint16_t bridge_vlan, uint16_t l3_vlan)
{
    hal_brx_bond_module_data *md = bond_data();
    if (!md) {
        HAL_BRX_ERR("ERR bond_engine NULL while processing bond_id %u", bond_id);
        return nullptr;
    }
    if (hal_brx_if_t *ifp = hal_brx_bond_ifp_get(backend, bond_id, ext_vlan))
        return ifp;
    // The live LAG count and the pool's size are configured apart: an id
    // beyond either is no bond this module handed out.
    const uint32_t lags = rm_resources_u32_get(&rm_resource_global, HAL_BRX_RM_LAG_COUNT);
    // The range test has to go with the bit test: a number beyond the pool reads as a clear bit,
    // just like a taken id. With max_bonds 20, id 22 would otherwise pass as a bond in use.
    if (bond_id >= lags || bond_id >= md->max_bonds || hal_brx_bmp_bit_test(md->id_pool, bond_id))
        return nullptr;
    hal_if_key key;
    hal_brx_bond_if_key_make(bond_id, ext_vlan, 0, &key);
    return hal_brx_vlan_if_add(backend, &key, bridge_vlan, l3_vlan);
}

// Copies the LAG id from the interface into the bond record and enters the record in the LAG
// table. The interface's lid must be set before the call.
hal_brx_bond_info_entry *hal_brx_bond_info_update_lag_id(hal_brx_backend *backend, hal_brx_if_t *ifp)
{
    hal_brx_bond_module_data *md = bond_data();
    if (!md) {
        HAL_BRX_ERR("ERR IF: %s: bond_engine NULL", key_text(&ifp->hal_if.key).str());
        return nullptr;
    }
    hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_ifp(backend, ifp);
    if (!bond) {
        HAL_BRX_ERR("ERR IF: %s: info not found", key_text(&ifp->hal_if.key).str());
        return nullptr;
    }
    // The LAG id is the key of an entry in lag_ht. Overwriting one would leave the record filed
    // under the old LAG, so a second call for the same bond is fatal.
    if (bond->lag_id != 0)
        hal_brx_module_fatal("bond_info->lag_id == 0", __FILE__, __LINE__);
    bond->lag_id = ifp->lid;
    if (hash_table_add(md->lag_ht, &bond->lag_id, sizeof(bond->lag_id), bond) != 1)
        HAL_BRX_ERR("ERR IF: %s: unexpected duplicate lag_id 0x%x", key_text(&ifp->hal_if.key).str(), bond->lag_id);
    return bond;
}

void hal_brx_bond_ifp_foreach(hal_brx_backend *, uint8_t base_only, hal_brx_bond_ifp_walk_fn fn, void *ctx)
{
    hal_brx_bond_module_data *md = bond_data();
    if (!md) {
        HAL_BRX_ERR("ERR bond_engine NULL");
        return;
    }
    ifp_walk w{base_only, fn, ctx};
    hash_table_foreach(md->if_ht, ifp_walk_one, &w);
}

// Visits only bonds that have been given a LAG id, since others are not in this table. The
// callback's result steers the walk, as in hal_brx_bond_ifp_foreach.
void hal_brx_bond_lag_info_walk(hal_brx_backend *, hal_brx_bond_lag_info_walk_fn fn, void *ctx)
{
    hal_brx_bond_module_data *md = bond_data();
    if (!md || !fn)
        return;
    struct walk {
        hal_brx_bond_lag_info_walk_fn fn;
        void *ctx;
    } w{fn, ctx};
    hash_table_foreach(
        md->lag_ht,
        [](void *value, void *arg) {
            auto *w = static_cast<walk *>(arg);
            return w->fn(static_cast<hal_brx_bond_info_entry *>(value), w->ctx);
        },
        &w);
}

// Returns 0 and writes the LAG's id when lag_lid is given, or -1 with *lag_lid untouched when the
// port has no interface, no bond or no master interface.
int hal_brx_bond_master_find_by_slave_port(hal_brx_backend *backend, uint32_t hal_port, uint32_t *lag_lid)
{
    hal_if_key key;
    hal_brx_port_if_key_init(hal_port, 0, 0, &key);
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &key);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "hal port %d is not a bond slave", static_cast<int>(hal_port));
        return -1;
    }
    if (!hal_brx_bond_id_is_valid(ifp->hal_if.bond_id))
        return -1;
    const hal_brx_if_t *master = hal_brx_bond_master_ifp_get(backend, ifp);
    if (!master)
        return -1;
    if (lag_lid)
        *lag_lid = master->lid;
    return 0;
}

// key must not be null: it is written before any test. On success it is the bond's base key with
// the external VLAN replaced; whether a sub-interface with that VLAN exists is not checked.
bool hal_brx_bond_lid_to_if_key_quiet(hal_brx_backend *backend, uint32_t lid, uint32_t ext_vlan, hal_if_key *key)
{
    // A failed conversion leaves a key of no known type.
    key->type = 10;
    if (!HAL_BRX_LID_IS_LAG(lid))
        return false;
    const hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_lag_id(backend, lid);
    if (!bond || !bond->ifp)
        return false;
    *key = bond->ifp->hal_if.key;
    key->ext_vlan = ext_vlan;
    return true;
}

// The same conversion for callers to whom an unknown LAG is an error: it adds the log line and
// nothing else.
bool hal_brx_bond_lid_to_if_key(hal_brx_backend *backend, uint32_t lid, uint32_t ext_vlan, hal_if_key *key)
{
    if (hal_brx_bond_lid_to_if_key_quiet(backend, lid, ext_vlan, key))
        return true;
    HAL_BRX_ERR("ERR lag_id 0x%x with no corresponding bond id", lid);
    return false;
}

// Hands out the record's own name, not a copy, so it must not be freed or kept beyond the life of
// the bond. Null without an interface or a bond record.
const char *hal_brx_bond_if_key_to_name(hal_brx_backend *backend, const hal_brx_if_t *ifp)
{
    hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_ifp(backend, ifp);
    return bond ? bond->name : nullptr;
}

// Takes the lowest free id, or gives -1 when none is left. With ids 0 and 1 in use the first pool
// byte is 0xFC: the result is 2 and the byte becomes 0xF8. The id stays taken until
// hal_brx_bond_id_release, whatever becomes of the bond.
int32_t hal_brx_bond_id_take(hal_brx_backend *)
{
    hal_brx_bond_module_data *md = bond_data();
    if (!md)
        return -1;
    const int32_t id = hal_brx_bmp_first_set(md->id_pool);
    if (id >= 0)
        hal_brx_bmp_bit_clear(md->id_pool, static_cast<uint32_t>(id));
    return id;
}

void hal_brx_bond_id_release(hal_brx_backend *, uint32_t bond_id)
{
    hal_brx_bond_module_data *md = bond_data();
    // The bound is needed although the bit writer checks its own: the pool is rounded up to whole
    // bytes. With max_bonds 20, releasing 21 would set a spare bit that hal_brx_bmp_first_set
    // later finds and hands out.
    if (md && bond_id < md->max_bonds)
        hal_brx_bmp_bit_set(md->id_pool, bond_id);
}

void hal_brx_bond_max_get(hal_brx_backend *, uint32_t *max)
{
    hal_brx_bond_module_data *md = bond_data();
    if (!md || !max)
        return;
    // The caller's array must have room for two values.
    max[0] = md->max_bonds;
    max[1] = md->max_members;
}

hash_table_t *hal_brx_bond_get_all(hal_brx_backend *backend)
{
    hal_brx_bond_module_data *md = bond_data();
    if (!md)
        return nullptr;
    // Walks the bond records rather than the interfaces, so a bond with sub-interfaces still
    // yields one entry.
    get_all_ctx c{backend, hash_table_alloc(k_table_buckets)};
    hash_table_foreach(md->info_ht, get_all_one, &c);
    return c.out;
}

bool hal_brx_bond_is_empty(hal_brx_backend *backend, uint32_t bond_id)
{
    return hal_brx_bond_num_members_get(backend, bond_id) == 0;
}

void hal_brx_bond_dump_all(hal_brx_backend *backend, zof_out *out)
{
    hal_brx_bond_module_data *md = bond_data();
    if (!md)
        return;
    static constexpr char header[] = "hal\text\tint\teg\nid\tvlan\tvlan\tid\n";
    // The size is reduced by one to leave out the terminating zero of the literal.
    zof_put(out, header, sizeof(header) - 1);
    dump_ctx c{backend, out};
    hash_table_foreach(md->if_ht, dump_one, &c);
}

uint8_t hal_brx_bond_backup_nexthop_is_active(hal_brx_backend *backend, const hal_if_key *key)
{
    return hal_brx_if_backup_nexthop_is_active(backend, hal_brx_ifp_get(backend, key));
}

bool hal_brx_bond_is_port_bond_member(hal_brx_backend *backend, uint32_t hal_port)
{
    // Answers from the flag in the port record, without looking at the bond tables; an unknown
    // port is no member.
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    return port && (port->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER);
}

} // extern "C"

// Puts the read-only operations into their rows of the operations table: 106, 107, 113, 114, 119
// and 121.
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_max_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_get_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_is_empty);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_dump_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_backup_nexthop_is_active);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_is_port_bond_member);
