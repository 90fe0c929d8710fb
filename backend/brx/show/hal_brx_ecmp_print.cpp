// ECMP and next-hop group printers.  They read the next-hop module's
// records and never change them; a user whose type has no print operation
// is passed over rather than called.
#include "hal_brx_ecmp_print.h"

#include <cstdlib>
#include <cstring>

#include <hal_acl.h>
#include <hal_brmac.h>
#include <hal_if.h>
#include <hash_table.h>

#include "core/hal_brx_backend.h"
#include "acl/hal_brx_flx_acl_res.h"
#include "l3/hal_brx_l3.h"
#include "nexthop/hal_brx_l3_nexthop.h"
#include "l3/hal_brx_mpls.h"
#include "../utils/hal_brx_alloc.h"
#include "hal_brx_hw_router_print.h"
#include "hal_brx_hw_nexthop_print.h"
#include "hal_brx_hw_port_print.h"
#include "hal_brx_hw_vlan_fdb_print.h"
#include "hal_brx_object_print.h"

namespace {

const char *yes_no(bool v)
{
    return v ? "yes" : "no";
}

// Converts the signed indent of the user and group printers to the unsigned column of the line
// printer. Without the clamp, -1 would become a column of about four billion. Callers add their
// offset before the clamp, so an indent of -1 puts a heading at column 0 and its fields at column
// 1.
uint32_t col(int indent)
{
    return indent < 0 ? 0u : static_cast<uint32_t>(indent);
}

// A null total means the caller wants no size count, which lets the printers call this without
// testing first.
void add(uint64_t *total, uint64_t bytes)
{
    if (total)
        *total += bytes;
}

// What a table walk's callback needs, passed through the hash table's void pointer argument. It
// lives on the caller's stack, which is enough because the walk ends before the caller returns.
struct walk {
    zof_out *out;
    uint32_t indent;
    uint64_t *total;
    // Carries the with-users choice from the set printer down to each container; the other walks
    // leave it 0.
    uint8_t flag;
};

// Runs a typed callback on each value of a table. Only the type of the last argument is used: the
// inner lambda must stay free of captures to convert to a plain function pointer, so it builds a
// fresh Fn itself. The callback passed in therefore can't capture anything either, and must take
// its state from the walk.
template <class Fn>
void each(hash_table_t *ht, walk &w, Fn)
{
    hash_table_foreach(
        ht,
        [](void *value, void *arg) {
            Fn{}(value, *static_cast<walk *>(arg));
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
}

// Anything other than 2 reads as ipv6, so a zero family also prints "ipv6".
const char *family_text(uint8_t family)
{
    return family == 2 ? "ipv4" : "ipv6";
}

} // namespace

extern "C" {

// Prints one container, with its heading at column i and its fields two columns deeper. The record
// is read at once with no null test, so callers check the pointer first. A null total is fine.
void hal_brx_ecmp_print(const hal_brx_ecmp *e, uint8_t flag, zof_out *out, uint32_t i, uint64_t *total)
{
    const uint32_t j = i + 2;
    add(total, sizeof(*e));
    hal_brx_print_line(out, i, "ecmp -\n");
    hal_brx_print_line(out, j, "sdk-id %d\n", static_cast<int>(e->ecmp_id.sdk_id));
    hal_brx_print_line(out, j, "clone-id %d\n", static_cast<int>(e->ecmp_id.clone_id));
    hal_brx_print_line(out, j, "hal-id %ld\n", static_cast<long>(e->ecmp_id.hal_id));
    hal_brx_print_line(out, j, "table-id %d\n", static_cast<int>(e->table_id));
    hal_brx_print_line(out, j, "ecmp-flags 0x%x\n", e->ecmp_flags);
    hal_brx_print_line(out, j, "ecmp-shareable %s\n", yes_no(e->flags & HAL_BRX_ECMP_SHAREABLE));
    hal_brx_print_line(out, j, "ecmp-adaptive %s\n", yes_no(e->flags & HAL_BRX_ECMP_ADAPTIVE));
    // The type line appears for adaptive containers alone; a nonzero ar_ecmp_type reads
    // "Stateless" and zero "Stateful".
    if (e->flags & HAL_BRX_ECMP_ADAPTIVE)
        hal_brx_print_line(out, j, "ar-ecmp-type %s\n", e->ar_ecmp_type ? "Stateless" : "Stateful");
    if (e->pruned_intf_ht) {
        hal_brx_print_line(out, j, "pruned-interface-list [%d] -\n", hash_table_count(e->pruned_intf_ht));
        // Interface keys sit three columns deeper, not two.
        walk w{out, j + 3, total, 0};
        // The table's values are the interface keys themselves, so each one adds the size of a key
        // to the total.
        each(e->pruned_intf_ht, w, [](void *value, walk &w) {
            add(w.total, sizeof(hal_if_key));
            char text[256] = {};
            hal_if_key_to_str(static_cast<const hal_if_key *>(value), text);
            hal_brx_print_line(w.out, w.indent, "%s\n", text);
        });
    }
    hal_brx_print_line(out, j, "ecmp-user-async %s\n", yes_no(e->flags & HAL_BRX_ECMP_USER_ASYNC));
    hal_brx_print_line(out, j, "pending-delete %s\n", yes_no(e->flags & HAL_BRX_ECMP_PENDING_DELETE));
    hal_brx_print_line(out, j, "sweep-count %d\n", e->sweep_count);
    hal_brx_hw_ecmp_type_print(e->ecmp_type, out, j);

    const hal_brx_ecmp_data &d = e->ecmp_data;
    hal_brx_print_line(out, j, "ecmp-data -\n");
    hal_brx_hw_router_action_print(d.action, out, j + 2);
    hal_brx_hw_ecmp_container_type_print(d.container_type, out, j + 2);
    hal_brx_print_line(out, j + 2, "nexthops %d (pruned: %d)\n", d.num_next_hops, d.num_pruned);
    add(total, sizeof(d));
    // Counts both parallel arrays, one key and one data record per next hop. The count is widened
    // to 64 bits before the multiplication, so a large one can't wrap.
    add(total, uint64_t{d.num_next_hops} * (sizeof(hal_brx_ecmp_nh_key) + sizeof(hal_brx_ecmp_nh_data)));
    // Key and data at the same index describe one next hop, so both arrays must be present. If
    // either is null, the count line above is all that is printed.
    for (uint32_t k = 0; d.nh_key && d.nh_data && k < d.num_next_hops; ++k) {
        const hal_brx_ecmp_nh_key &key = d.nh_key[k];
        const hal_brx_ecmp_nh_data &nd = d.nh_data[k];
        hal_brx_print_line(out, j + 2, "nexthop[%d] -\n", static_cast<int>(k));
        hal_brx_print_line(out, j + 4, "hw-weight %u\n", key.hw_weight);
        hal_brx_hw_nexthop_key_print(&key.hw_key, out, j + 4);
        hal_brx_hw_nexthop_data_print(&nd.nh_data, out, j + 4);
        hal_brx_print_line(out, j + 4, "flags 0x%x\n", nd.flags);
        hal_brx_print_line(out, j + 4, "svi %d\n", static_cast<int>(nd.bridge_vlan));
        hal_brx_print_line(out, j + 4, "bridge-id %d\n", static_cast<int>(nd.bridge_id));
        // Declared inside the loop so that both text buffers start zeroed for each next hop and no
        // text carries over from the one before.
        char mac[32] = {};
        hal_mac_to_string(nd.mac, mac);
        hal_brx_print_line(out, j + 4, "mac %s\n", mac);
        char key_text[256] = {};
        hal_if_key_to_str(&nd.if_key, key_text);
        hal_brx_print_line(out, j + 4, "if-key %s\n", key_text);
    }
    if (e->ecmp_clone_set_ht) {
        hal_brx_print_line(out, j, "ecmp-clone-set [%d] -\n", hash_table_count(e->ecmp_clone_set_ht));
        walk w{out, j + 2, total, 0};
        // The values are other containers, but each adds just a pointer's size here and prints its
        // three ids. Printing them in full would follow the clone sets from container to
        // container.
        each(e->ecmp_clone_set_ht, w, [](void *value, walk &w) {
            add(w.total, sizeof(void *));
            const hal_brx_ecmp_id &id = static_cast<const hal_brx_ecmp *>(value)->ecmp_id;
            hal_brx_print_line(w.out, w.indent, "sdk-id %d -\n", static_cast<int>(id.sdk_id));
            hal_brx_print_line(w.out, w.indent + 2, "clone-id %d\n", static_cast<int>(id.clone_id));
            hal_brx_print_line(w.out, w.indent + 2, "hal-id %ld\n", static_cast<long>(id.hal_id));
        });
    }
    if (e->ecmp_users_ht) {
        const int n = hash_table_count(e->ecmp_users_ht);
        // With the flag and at least one user, a heading with the count in brackets is followed by
        // the users. Otherwise one plain line gives the count, such as "ecmp-route-users 3".
        if (flag && n > 0) {
            // Users of every type share the table; the label is the route's.
            hal_brx_print_line(out, j, "ecmp-route-users [%d] -\n", n);
            walk w{out, j + 2, total, 0};
            // A user's record is its value; a route user whose key lives in
            // its route's cache entry has none: its key is the route's cache
            // key, and its record is made from it.
            hash_table_foreach_key(
                e->ecmp_users_ht,
                [](const void *key, size_t keylen, void *value, void *arg) {
                    auto &w = *static_cast<walk *>(arg);
                    // Scratch record for a user that has to be rebuilt from its key. It lasts for
                    // this one callback, so a print operation must not keep the pointer.
                    hal_brx_route_ecmp_user route_user{};
                    const void *user = value;
                    // The length test keeps the copy below in bounds and tells a route cache key
                    // from other keys stored without a value.
                    if (!user && keylen == sizeof(hal_brx_route_cache_key)) {
                        route_user.user_type = HAL_BRX_ECMP_USER_ROUTE;
                        // Copies the whole cache key over the fields that start at vrid. This
                        // holds only while hal_brx_route_ecmp_user lays out its fields from vrid
                        // on exactly as hal_brx_route_cache_key does; a field inserted in one but
                        // not the other would garble the printed prefix or vrid.
                        std::memcpy(reinterpret_cast<unsigned char *>(&route_user) +
                                        offsetof(hal_brx_route_ecmp_user, vrid),
                                    key, keylen);
                        user = &route_user;
                    }
                    // No value and no route key: there is nothing to print, so the entry is passed
                    // over and the walk goes on.
                    if (!user)
                        return HASH_TABLE_WALK_CONTINUE;
                    // Each user record, whatever its type, has to begin with its 32-bit user type,
                    // since that is all that can be read before the real type is known. It is
                    // copied out because the pointer is untyped.
                    uint32_t type = 0;
                    std::memcpy(&type, user, sizeof type);
                    const hal_brx_ecmp_user_ops *ops = hal_brx_ecmp_ops_get(hal_brx_backend_get(), type);
                    // The type's own printer adds the record's size to the total, so nothing is
                    // added here. A type without operations is left out of the listing, though the
                    // count in the heading includes it.
                    if (ops && ops->user_print)
                        ops->user_print(user, w.out, static_cast<int>(w.indent), w.total);
                    return HASH_TABLE_WALK_CONTINUE;
                },
                &w);
        } else {
            hal_brx_print_line(out, j, "ecmp-route-users %d\n", n);
        }
    }
}

// Prints the set's next-hop keys and then each of its containers through hal_brx_ecmp_print. All
// of them add to the same total, so it ends up covering the set and everything below it.
void hal_brx_ecmp_set_zof_print(const hal_brx_ecmp_set *s, uint8_t flag, zof_out *out, uint32_t i, uint64_t *total)
{
    const uint32_t j = i + 2;
    add(total, sizeof(*s));
    hal_brx_print_line(out, i, "ecmp-set -\n");
    hal_brx_print_line(out, j, "sweep-counter %d\n", s->sweep_counter);
    hal_brx_print_line(out, j, "nexthop-key [%d] -\n", static_cast<int>(s->num_next_hops));
    // The heading shows the stored count even when the key array is null; then no keys follow.
    for (uint32_t k = 0; s->nh_key && k < s->num_next_hops; ++k)
        hal_brx_hw_nexthop_key_print(&s->nh_key[k].hw_key, out, j + 2);
    if (s->ecmp_set_ht) {
        walk w{out, j, total, flag};
        // The callback can't capture the flag, so it comes back out of the walk. Containers start
        // at the same column as the set's own fields.
        each(s->ecmp_set_ht, w, [](void *value, walk &w) {
            hal_brx_ecmp_print(static_cast<const hal_brx_ecmp *>(value), w.flag, w.out, w.indent, w.total);
        });
    }
}

// Reached through the user_print operation, either with a stored record or with one that
// hal_brx_ecmp_print built from a route's cache key. The untyped pointer must be a
// hal_brx_route_ecmp_user.
void hal_brx_route_ecmp_user_print(const void *key, zof_out *out, int indent, uint64_t *total)
{
    const auto *u = static_cast<const hal_brx_route_ecmp_user *>(key);
    add(total, sizeof(*u));
    char prefix[128] = {};
    hw_ip_prefix_to_str(&u->prefix, prefix);
    hal_brx_print_line(out, col(indent), "ecmp-route-user -\n");
    hal_brx_print_line(out, col(indent + 2), "ip-prefix %s\n", prefix);
    hal_brx_print_line(out, col(indent + 2), "vrid %d\n", static_cast<int>(u->vrid));
}

void hal_brx_l2_nhg_ecmp_user_print(const void *key, zof_out *out, int indent, uint64_t *total)
{
    const auto *u = static_cast<const hal_brx_l2_nhg_ecmp_user *>(key);
    add(total, sizeof(*u));
    hal_brx_print_line(out, col(indent), "ecmp-l2-nhg-user -\n");
    hal_brx_print_line(out, col(indent + 2), "family %s\n", family_text(u->family));
    hal_brx_print_line(out, col(indent + 2), "l2-nexthop-group-id %d\n", static_cast<int>(u->id));
}

void hal_brx_l3_nhg_ecmp_user_print(const void *key, zof_out *out, int indent, uint64_t *total)
{
    const auto *u = static_cast<const hal_brx_l3_nhg_ecmp_user *>(key);
    add(total, sizeof(*u));
    hal_brx_print_line(out, col(indent), "ecmp-l3-nhg-user -\n");
    // The family is read as its low byte.
    hal_brx_print_line(out, col(indent + 2), "family %s\n", family_text(static_cast<uint8_t>(u->family)));
    hal_brx_print_line(out, col(indent + 2), "l3-nexthop-group-id %d\n", static_cast<int>(u->id));
}

void hal_brx_pbr_ecmp_user_print(const void *key, zof_out *out, int indent, uint64_t *total)
{
    const auto *u = static_cast<const hal_brx_pbr_ecmp_user *>(key);
    add(total, sizeof(*u));
    // The PBR route is the rule's own action record, copied with the rule
    // (rule byte 696, 8 bytes into the action copy).
    const void *route = u->action + (696 - 688);
    // Both texts are built in zeroed heap buffers and released at the end of this function, so a
    // return added in between must free them too.
    char *route_text = HAL_BRX_CALLOC_OF(char, 128);
    char *rule_text = HAL_BRX_CALLOC_OF(char, 256);
    // The sizes passed here and on the next line must match the two allocations above, 128 and
    // 256.
    hal_pbr_route_to_string(route, route_text, 128);
    hal_pbr_rule_to_string(u->rule_number, u->action, u->match, rule_text, 256);
    hal_brx_print_line(out, col(indent), "ecmp-pbr-user -\n");
    hal_brx_print_line(out, col(indent + 2), "route %s\n", route_text);
    hal_brx_print_line(out, col(indent + 2), "rule %s\n", rule_text);
    std::free(route_text);
    std::free(rule_text);
}

void hal_brx_mpls_ecmp_user_print(const void *key, zof_out *out, int indent, uint64_t *total)
{
    const auto *u = static_cast<const hal_brx_mpls_ecmp_user *>(key);
    add(total, sizeof(*u));
    hal_brx_print_line(out, col(indent), "ecmp-mpls-user -\n");
    hal_brx_print_line(out, col(indent + 2), "label %u\n", u->label);
    // Only the low byte of the table number is shown: 0x102 prints as 2.
    hal_brx_print_line(out, col(indent + 2), "ilm table %u\n", u->ilm_table & 0xffu);
}

// Prints an array of SDK next hops. A null array, or a zero or negative count, gives the heading
// alone. Indexes are padded to three digits, as in "nh[007]".
void hal_brx_ecmp_hw_nhlist_print(const kq_next_hop_t *nhs, int count, zof_out *out, int indent)
{
    hal_brx_print_line(out, col(indent), "nhs %d -\n", count);
    for (int k = 0; nhs && k < count; ++k) {
        hal_brx_print_line(out, col(indent + 2), "nh[%03d] -\n", k);
        hal_brx_hw_nexthop_print(&nhs[k], out, col(indent + 4));
    }
}

// The heading, the user count and the ECMP ids are printed in either mode; with_users adds one
// line per route. The info pointer must not be null, while a missing user table merely drops the
// user lines.
void hal_brx_l3_nexthop_group_entry_print(const hal_brx_l3_nhg_backend_info *info, int with_users, std::FILE *out,
                                          int indent)
{
    const uint32_t j = col(indent + 2);
    hal_brx_print_line(out, col(indent), "l3-nexthop-group-backend-entry -\n");
    if (info->l3_nhg_user_ht) {
        const int n = hash_table_count(info->l3_nhg_user_ht);
        hal_brx_print_line(out, j, "l3-nexthop-group-users[%d] -\n", n);
        if (with_users && n) {
            // Group dumps keep no size count, hence the null total. The FILE pointer is stored as
            // the walk's zof_out pointer, so this builds only while the one converts to the other.
            walk w{out, j + 2, nullptr, 0};
            each(info->l3_nhg_user_ht, w, [](void *value, walk &w) {
                const auto *u = static_cast<const hal_brx_l3_nhg_route_user *>(value);
                char prefix[128] = {};
                hw_ip_prefix_to_str(&u->cache_key.prefix, prefix);
                // Each route user is one line, vrid first and then the prefix, separated by a bar.
                hal_brx_print_line(w.out, w.indent, "route-user %d|%s\n", static_cast<int>(u->cache_key.vrid), prefix);
            });
        }
    }
    hal_brx_print_line(out, j, "ecmp-sdk-id %d\n", static_cast<int>(info->ecmp_id.sdk_id));
    hal_brx_print_line(out, j, "ecmp-clone-id %d\n", static_cast<int>(info->ecmp_id.clone_id));
    hal_brx_print_line(out, j, "ecmp-hal-id %ld\n", static_cast<long>(info->ecmp_id.hal_id));
}

// Same shape as the layer-3 printer, but the users here are of two kinds, and the kind decides how
// the raw key bytes are read.
void hal_brx_l2_nexthop_group_entry_print(const hal_brx_l2_nhg_backend_info *info, int with_users, std::FILE *out,
                                          int indent)
{
    const uint32_t j = col(indent + 2);
    hal_brx_print_line(out, col(indent), "l2-nexthop-group-backend-entry -\n");
    if (info->l2_nhg_user_ht) {
        const int n = hash_table_count(info->l2_nhg_user_ht);
        hal_brx_print_line(out, j, "l2-nexthop-group-users[%d] -\n", n);
        if (with_users && n) {
            walk w{out, j + 2, nullptr, 0};
            each(info->l2_nhg_user_ht, w, [](void *value, walk &w) {
                const auto *u = static_cast<const hal_brx_l2_nhg_user *>(value);
                // Kind 0 holds a bridge MAC key, printed as vlan|bridge|mac; every other kind is
                // read as an interface key.
                if (u->kind == 0) {
                    hal_brmac_key k{};
                    // The key is copied into a typed local instead of being cast in place, so its
                    // alignment inside the user record does not matter.
                    std::memcpy(&k, u->key, sizeof k);
                    char mac[32] = {};
                    hal_mac_to_string(k.mac, mac);
                    hal_brx_print_line(w.out, w.indent, "mac-user %d|%d|%s\n", static_cast<int>(k.vlan),
                                       static_cast<int>(k.bridge_id), mac);
                } else {
                    hal_if_key key{};
                    // Copies the smaller of the two sizes, so neither the read nor the write
                    // overruns. If the stored key is shorter than hal_if_key, the rest stays zero
                    // from the initialiser.
                    std::memcpy(&key, u->key, sizeof key < sizeof u->key ? sizeof key : sizeof u->key);
                    char text[256] = {};
                    hal_if_key_to_str(&key, text);
                    hal_brx_print_line(w.out, w.indent, "if-user %s\n", text);
                }
            });
        }
    }
    hal_brx_print_line(out, j, "ecmp-sdk-id %d\n", static_cast<int>(info->ecmp_id.sdk_id));
    hal_brx_print_line(out, j, "ecmp-clone-id %d\n", static_cast<int>(info->ecmp_id.clone_id));
    hal_brx_print_line(out, j, "ecmp-hal-id %ld\n", static_cast<long>(info->ecmp_id.hal_id));
}

// Prints the daemon's view of a group, then the container behind it. The group must not be null;
// the container may be.
void hal_brx_l3_nexthop_group_ecmp_entry_print(const struct hal_l3_nhg *nhg, const hal_brx_ecmp *ecmp,
                                               int with_users, std::FILE *out, int indent)
{
    const uint32_t j = col(indent + 2);
    hal_brx_print_line(out, col(indent), "l3-nexthop-group-ecmp-entry[%d] -\n", static_cast<int>(nhg->id));
    if (nhg->has_members) {
        const uint32_t n = hal_l3_nhg_member_table_count(nhg);
        hal_brx_print_line(out, j, "l3-nexthop-group-members %d\n", static_cast<int>(n));
        // The member count is printed in either mode, the members themselves only with with_users
        // set and a member array present.
        for (uint32_t k = 0; with_users && nhg->members && k < n; ++k)
            hal_l3_nexthop_group_member_entry_print(&nhg->members[k], out, static_cast<int>(j + 2), 0);
    }
    // The container is printed in both modes; with_users decides only whether its users are
    // listed. It is reduced to 1 or 0 first because a plain cast to uint8_t would turn 256 into 0.
    if (ecmp)
        hal_brx_ecmp_print(ecmp, static_cast<uint8_t>(with_users ? 1 : 0), out, j, nullptr);
}

// Differs from the layer-3 version in two ways: the group id is printed in hex, and without
// with_users the container is left out altogether.
void hal_brx_l2_nexthop_group_ecmp_entry_print(const struct hal_l2_nhg *nhg, const hal_brx_ecmp *ecmp,
                                               int with_users, std::FILE *out, int indent)
{
    const uint32_t j = col(indent + 2);
    hal_brx_print_line(out, col(indent), "l2-nexthop-group-ecmp-entry[0x%x] -\n", nhg->id);
    if (nhg->has_members) {
        hal_brx_print_line(out, j, "l2-nexthop-group-members[%d] -\n", static_cast<int>(nhg->num_members));
        for (uint32_t k = 0; with_users && nhg->members && k < nhg->num_members; ++k)
            hal_l2_nexthop_group_member_entry_print(&nhg->members[k], out, static_cast<int>(j + 2), 0);
    }
    // with_users is already known to be set here, so the flag is a constant 1 and the container's
    // users are listed too.
    if (with_users && ecmp)
        hal_brx_ecmp_print(ecmp, 1, out, j, nullptr);
}

} // extern "C"
