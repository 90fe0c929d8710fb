// Multicast container printers.  A container shared by several anchors or
// flood groups is printed, and counted, once in each place that holds it.
#include "hal_brx_mc_container_print.h"

#include <hash_table.h>

#include "hal_brx_hw_multicast_print.h"
#include "hal_brx_object_print.h"

namespace {

// Prints the multicast container hierarchy: an anchor's table of containers, a container's
// next-hop list, that list's filter table, and the layer-2 and mroute records that point at a
// container. The byte total is handed down with the output, so nested records add themselves to
// the same sum. This struct carries output, indent and total through the void argument of
// hash_table_foreach, and its indent is already that of the children. container_body_print does
// not count the container itself, so its caller has to add that size.
struct walk {
    zof_out *out;
    uint32_t indent;
    uint64_t *total;
};

void add(uint64_t *total, uint64_t bytes)
{
    if (total)
        *total += bytes;
}

// Shared by the plain container printer and the unregistered layer-2 entry, which put different
// headings above the same lines. Without a next-hop list the body ends after the reference count.
void container_body_print(const hal_brx_mc_container *c, zof_out *out, uint32_t i, uint64_t *total)
{
    hal_brx_print_line(out, i, "container-id %d\n", static_cast<int>(c->container_id));
    hal_brx_print_line(out, i, "ref-count %d\n", static_cast<int>(c->ref_count));
    if (c->nh_list)
        hal_brx_mc_container_nh_list_print(c->nh_list, out, i, total);
}

} // namespace

extern "C" {

void hal_brx_mc_container_anchor_entry_print(const hal_brx_mc_container_anchor_entry *e, zof_out *out, uint32_t i,
                                             uint64_t *total)
{
    add(total, sizeof(*e));
    hal_brx_print_line(out, i, "l3mc-container-anchor-entry -\n");
    hal_brx_hw_mc_container_attributes_print(&e->key, out, i + 2);
    // An anchor without a table still gets its heading and attributes.
    if (!e->containers)
        return;
    walk w{out, i + 4, total};
    hash_table_foreach(
        e->containers,
        [](void *value, void *arg) {
            auto *w = static_cast<walk *>(arg);
            // The full container printer is used here, so each container adds its own size and the
            // callback must not add it again.
            hal_brx_mc_container_print(static_cast<const hal_brx_mc_container *>(value), w->out, w->indent, w->total);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
}

void hal_brx_mc_container_print(const hal_brx_mc_container *c, zof_out *out, uint32_t i, uint64_t *total)
{
    add(total, sizeof(*c));
    hal_brx_print_line(out, i, "l3mc-container -\n");
    container_body_print(c, out, i + 2, total);
}

void hal_brx_mc_container_nh_list_print(const hal_brx_mc_container_nh_list *l, zof_out *out, uint32_t i,
                                        uint64_t *total)
{
    add(total, sizeof(*l));
    hal_brx_print_line(out, i, "l3mc-nh-list -\n");
    // The items test is part of the loop condition, so a list with a null array prints no next
    // hops whatever its count says.
    for (uint64_t k = 0; k < l->count && l->items; ++k) {
        const kq_mc_next_hop_t nh = l->items[k];
        hal_brx_hw_mc_nexthop_print(&nh, out, i + 2, total);
    }
    if (l->filter)
        hal_brx_mc_container_nh_filter_ht_print(l->filter, out, i + 2, total);
    hal_brx_print_line(out, i + 2, "ref-count %d\n", static_cast<int>(l->ref_count));
    // Bit 0 is the update lock and bit 1 the template mark: flags of 0x2 print update-locked 0 and
    // is-template 1.
    hal_brx_print_line(out, i + 2, "update-locked %d\n", l->flags & 0x1 ? 1 : 0);
    hal_brx_print_line(out, i + 2, "is-template %d\n", l->flags & 0x2 ? 1 : 0);
}

void hal_brx_mc_container_nh_filter_ht_print(const hal_brx_mc_container_nh_filter_ht *f, zof_out *out, uint32_t i,
                                             uint64_t *total)
{
    add(total, sizeof(*f));
    hal_brx_print_line(out, i, "l3mc-nh-filter-ht -\n");
    if (f->table) {
        walk w{out, i + 4, total};
        hash_table_foreach(
            f->table,
            [](void *value, void *arg) {
                auto *w = static_cast<walk *>(arg);
                hal_brx_hw_mc_nexthop_print(static_cast<const kq_mc_next_hop_t *>(value), w->out, w->indent,
                                            w->total);
                return HASH_TABLE_WALK_CONTINUE;
            },
            &w);
    }
    hal_brx_print_line(out, i + 2, "ref-count %d\n", static_cast<int>(f->ref_count));
}

void hal_brx_l2mc_unreg_mc_container_entry_print(const hal_brx_l2mc_unreg_mc_container_entry *e, zof_out *out,
                                                 uint32_t i, uint64_t *total)
{
    add(total, sizeof(*e));
    // Flood type 1 is printed as IPv4 and every other value as IPv6.
    hal_brx_print_line(out, i, "Unregistered L2MC container - SWID %d VFID %d Type %s\n", e->key.swid, e->key.fid,
                       e->key.flood_type == 1 ? "IPv4" : "IPv6");
    if (!e->container)
        return;
    // The container gets no heading here, its body goes directly under the entry's line. Its size
    // is added by hand because container_body_print leaves that to the caller.
    add(total, sizeof(*e->container));
    container_body_print(e->container, out, i + 2, total);
}

void hal_brx_l3_mc_mroute_entry_print(const hal_brx_hw_mroute *m, zof_out *out, uint32_t i, uint64_t *total)
{
    add(total, sizeof(*m));
    hal_brx_print_line(out, i, "l3mc-mroute - \n");
    hal_brx_print_line(out, i + 2, "router-id %d\n", m->vrid);
    hal_brx_hw_mc_route_key_print(&m->key, out, i + 2);
    hal_brx_hw_mc_route_attributes_print(&m->attr, out, i + 2);
    hal_brx_hw_mc_route_data_print(&m->data, out, i + 2);
    // Unlike the unregistered entry, this uses the full container printer, which adds the
    // container's size itself.
    if (m->container)
        hal_brx_mc_container_print(m->container, out, i + 2, total);
}

} // extern "C"
