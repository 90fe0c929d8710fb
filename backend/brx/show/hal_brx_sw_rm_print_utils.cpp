// KVD memory and profile printers.
#include "hal_brx_sw_rm_print_utils.h"

#include <sys/types.h>

#include <cstring>

#include <hal_core.h>

#include "hal_brx_object_print.h"

namespace {

// Bytes are counted only when the caller asked for a total. The record printers below pass the
// same pointer down to their children, so one NULL at the top turns counting off for the whole
// tree while the text still prints.
void add(uint64_t *total, size_t bytes)
{
    if (total)
        *total += bytes;
}

// A null name becomes an empty string, because handing a null pointer to %s is undefined. The
// label is still printed, with nothing after it.
const char *text(const char *s)
{
    return s ? s : "";
}

// Gives a 64-bit size the signed type that %zd expects. Where ssize_t has 64 bits, values up to
// 2^63 - 1 print unchanged and larger ones come out negative: UINT64_MAX prints as -1.
ssize_t sz(uint64_t v)
{
    return static_cast<ssize_t>(v);
}

// Prints one unit of the profile data, or stops the daemon when the unit
// breaks the rules the profile code keeps (see the header).
void unit_print(const hal_brx_kvd_unit &u, const char *label, const char *type_cond, const char *percent_cond,
                zof_out *out, uint32_t indent)
{
    // A unit of type NONE leaves no line in the output, so a missing label in a profile block
    // means that the unit is not set, not that it is zero.
    if (u.type == HAL_BRX_KVD_UNIT_TYPE_NONE)
        return;
    if (u.type == HAL_BRX_KVD_UNIT_TYPE_PERCENT) {
        // Written so that NaN fails too.
        if (!(u.kvd_percent >= 0 && u.kvd_percent <= 100))
            kestd_fatal_assert_fail(percent_cond, __FILE__, __LINE__, "hal_brx_kvd_profile_data_entry_zof_print");
        // %f prints six decimals, so 12.5 appears as 12.500000. Both bounds are allowed: 0 and 100
        // pass the check above.
        hal_brx_print_line(out, indent, "%s %f\n", label, static_cast<double>(u.kvd_percent));
        return;
    }
    // NONE and PERCENT have already returned, so only VALUE may get here. The file and line
    // reported are those of this helper for every unit, so the condition text is what tells which
    // field failed.
    if (u.type != HAL_BRX_KVD_UNIT_TYPE_VALUE)
        kestd_fatal_assert_fail(type_cond, __FILE__, __LINE__, "hal_brx_kvd_profile_data_entry_zof_print");
    hal_brx_print_line(out, indent, "%s %zd\n", label, sz(u.kvd_value));
}

} // namespace

extern "C" {

// The record spreads over four indent levels. Called at indent 0, it puts its heading at 0, its
// fields at 2, the heading of each memory block at 4 and that block's fields at 6.
void hal_brx_kvd_memory_entry_zof_print(const hal_brx_kvd_memory *entry, zof_out *out, uint32_t indent,
                                        uint64_t *total)
{
    // The embedded whole memory is counted by its own printer.
    add(total, sizeof(*entry) - sizeof(entry->kvd_memory));
    hal_brx_print_line(out, indent, "kvd-memory-entry -\n");
    hal_brx_print_line(out, indent + 2, "kvd-handle 0x%x\n", entry->kvd_handle);
    hal_brx_print_line(out, indent + 2, "kvd-memory -\n");
    // The whole memory uses the same printer as the partitions, and that printer adds the size of
    // the block subtracted above. If the record had 200 bytes with 120 of them embedded, 80 would
    // be added here and 120 there, 200 in total, plus the length of the name.
    hal_brx_kvd_memory_data_entry_zof_print(&entry->kvd_memory, out, indent + 4, total);
    hal_brx_print_line(out, indent + 2, "kvd-profile-type %d\n", static_cast<int>(entry->kvd_profile_type));
    // A record not fully set up yet has no cost template or partitions to print.
    if (entry->kvd_memory_cost_template)
        hal_brx_kvd_memory_cost_template_entry_zof_print(entry->kvd_memory_cost_template, out, indent + 2, total);
    // The count is printed even when the partition array is null, in which case no partition
    // follows. When the array is set, it must hold at least this many elements, because the loop
    // relies on the count alone.
    hal_brx_print_line(out, indent + 2, "kvd-memory-types - %d\n", static_cast<int>(entry->kvd_memory_types));
    if (entry->kvd_memory_data)
        for (uint32_t i = 0; i < entry->kvd_memory_types; ++i)
            hal_brx_kvd_memory_data_entry_zof_print(&entry->kvd_memory_data[i], out, indent + 4, total);
}

void hal_brx_kvd_memory_data_entry_zof_print(const hal_brx_kvd_memory_data *e, zof_out *out, uint32_t indent,
                                             uint64_t *total)
{
    // The name is stored outside the record, so its characters are added to the record's size.
    // strlen leaves out the terminating NUL: a name of four letters adds 4. A null name adds 0,
    // and strlen is not called on it.
    add(total, sizeof(*e) + (e->kvd_memory_name ? std::strlen(e->kvd_memory_name) : 0));
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "kvd-memory-data-entry -\n");
    hal_brx_print_line(out, in, "kvd-memory-name %s\n", text(e->kvd_memory_name));
    hal_brx_print_line(out, in, "kvd-memory-type %d\n", static_cast<int>(e->kvd_memory_type));
    hal_brx_print_line(out, in, "kvd-memory-min-size %zd\n", sz(e->kvd_memory_min_size));
    hal_brx_print_line(out, in, "kvd-memory-max-size %zd\n", sz(e->kvd_memory_max_size));
    hal_brx_print_line(out, in, "kvd-memory-reserved-size %zd\n", sz(e->reserved_memory.kvd_memory_reserved_size));
    hal_brx_print_line(out, in, "kvd-memory-ecmp-reserved-size %zd\n",
                       sz(e->reserved_memory.kvd_memory_ecmp_reserved_size));
    hal_brx_print_line(out, in, "kvd-memory-align-size %zd\n", sz(e->kvd_memory_align_size));
    hal_brx_print_line(out, in, "kvd-memory-guranteed-capacity %.1f\n",
                       static_cast<double>(e->kvd_memory_guaranteed_capacity));
    hal_brx_print_line(out, in, "kvd-memory-user-size %zd\n", sz(e->kvd_memory_user_size));
    hal_brx_print_line(out, in, "kvd-memory-overlapping-user-size %zd\n", sz(e->kvd_memory_overlapping_user_size));
    hal_brx_print_line(out, in, "kvd-memory-size %zd\n", sz(e->kvd_memory_size));
    hal_brx_print_line(out, in, "kvd-memory-overlapping-size %zd\n", sz(e->kvd_memory_overlapping_size));
    hal_brx_print_line(out, in, "kvd-memory-guranteed-size %zd\n", sz(e->kvd_memory_guaranteed_size));
    hal_brx_print_line(out, in, "kvd-memory-committed-size %zd\n", sz(e->kvd_memory_committed_size));
    hal_brx_print_line(out, in, "kvd-memory-committed-overlapping-size %zd\n",
                       sz(e->kvd_memory_committed_overlapping_size));
    hal_brx_print_line(out, in, "kvd-memory-committed-guranteed-size %zd\n",
                       sz(e->kvd_memory_committed_guaranteed_size));
}

// The caller checks the template pointer first; this printer reads it without a test. The block
// starts at the indent it is given, so inside a memory record its heading lines up with the
// record's own fields.
void hal_brx_kvd_memory_cost_template_entry_zof_print(const hal_brx_kvd_memory_cost_template *e, zof_out *out,
                                                      uint32_t indent, uint64_t *total)
{
    add(total, sizeof(*e));
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "kvd-memory-cost-template -\n");
    // The costs go to %d without a cast, unlike the enums and sizes elsewhere here. A cost field
    // that is widened beyond int needs a new format or a cast, since variable arguments are not
    // converted to match the format.
    hal_brx_print_line(out, in, "kvd-mac-cost %d\n", e->kvd_mac_cost);
    hal_brx_print_line(out, in, "kvd-l2-multicast-mac-cost %d\n", e->kvd_l2_multicast_mac_cost);
    hal_brx_print_line(out, in, "kvd-l2-multicast-flood-group-cost %d\n", e->kvd_l2_multicast_flood_group_cost);
    hal_brx_print_line(out, in, "kvd-ipv4-route-cost %d\n", e->kvd_ipv4_route_cost);
    hal_brx_print_line(out, in, "kvd-ipv4-neighbor-cost %d\n", e->kvd_ipv4_neighbor_cost);
    hal_brx_print_line(out, in, "kvd-ipv4-multicast-route-cost %d\n", e->kvd_ipv4_multicast_route_cost);
    hal_brx_print_line(out, in, "kvd-ipv4-multicast-group-cost %d\n", e->kvd_ipv4_multicast_group_cost);
    hal_brx_print_line(out, in, "kvd-ipv6-half-route-cost %d\n", e->kvd_ipv6_half_route_cost);
    hal_brx_print_line(out, in, "kvd-ipv6-full-route-cost %d\n", e->kvd_ipv6_full_route_cost);
    hal_brx_print_line(out, in, "kvd-ipv6-neighbor-cost %d\n", e->kvd_ipv6_neighbor_cost);
    hal_brx_print_line(out, in, "kvd-ipv6-multicast-route-cost %d\n", e->kvd_ipv6_multicast_route_cost);
    hal_brx_print_line(out, in, "kvd-ipv6-multicast-group-cost %d\n", e->kvd_ipv6_multicast_group_cost);
    hal_brx_print_line(out, in, "kvd-ecmp-cost %d\n", e->kvd_ecmp_cost);
    hal_brx_print_line(out, in, "kvd-acl-cost %d\n", e->kvd_acl_cost);
}

// Only the profile record itself is counted here. Each template that gets printed adds its own
// bytes, so the total depends on which slots are valid.
void hal_brx_kvd_profile_entry_zof_print(const hal_brx_kvd_profile *e, zof_out *out, uint32_t indent,
                                         uint64_t *total)
{
    add(total, sizeof(*e));
    hal_brx_print_line(out, indent, "kvd-profile-entry -\n");
    hal_brx_print_line(out, indent + 2, "kvd-handle 0x%x\n", e->kvd_handle);
    hal_brx_print_line(out, indent + 2, "kvd-profile-type-configured %d\n",
                       static_cast<int>(e->kvd_profile_type_configured));
    hal_brx_print_line(out, indent + 2, "kvd-profile-type-committed %d\n",
                       static_cast<int>(e->kvd_profile_type_committed));
    // This is the number of slots, not of valid templates. With 5 slots of which 2 are valid, the
    // line says 5 and two template blocks follow.
    hal_brx_print_line(out, indent + 2, "kvd-profile-types - %d\n", static_cast<int>(e->kvd_profile_types));
    if (!e->kvd_profile_data)
        return;
    // Slots that are not marked valid are skipped before their other fields are read, so they add
    // neither text nor bytes.
    for (uint32_t i = 0; i < e->kvd_profile_types; ++i)
        if (e->kvd_profile_data[i].kvd_profile_valid)
            hal_brx_kvd_profile_template_entry_zof_print(&e->kvd_profile_data[i], out, indent + 4, total);
}

// With the profile record at indent 0, this heading is at 4, the template's fields are at 6, the
// headings of its two data blocks at 8 and their units at 10.
void hal_brx_kvd_profile_template_entry_zof_print(const hal_brx_kvd_profile_template *e, zof_out *out,
                                                  uint32_t indent, uint64_t *total)
{
    // The two embedded data blocks are counted by their own printer.
    add(total, sizeof(*e) - sizeof(e->configured) - sizeof(e->derived));
    hal_brx_print_line(out, indent, "kvd-profile-template-entry -\n");
    hal_brx_print_line(out, indent + 2, "kvd-profile-name %s\n", text(e->kvd_profile_name));
    hal_brx_print_line(out, indent + 2, "kvd-profile-template-type %d\n",
                       static_cast<int>(e->kvd_profile_template_type));
    hal_brx_print_line(out, indent + 2, "kvd-profile-type %d\n", static_cast<int>(e->kvd_profile_type));
    hal_brx_print_line(out, indent + 2, "kvd-profile-configured -\n");
    // The configured and derived blocks have the same type and go through the same checks, so a
    // broken unit in either one stops the daemon. The heading printed just before each call is
    // what tells the two apart in the output.
    hal_brx_kvd_profile_data_entry_zof_print(&e->configured, out, indent + 4, total);
    hal_brx_print_line(out, indent + 2, "kvd-profile-derived -\n");
    hal_brx_kvd_profile_data_entry_zof_print(&e->derived, out, indent + 4, total);
}

// Turns the field name into the condition texts that a failed check reports: for fdb_macs the type
// text reads "((&entry->fdb_macs)->type == HAL_BRX_KVD_UNIT_TYPE_VALUE)". The macro takes entry,
// out and in from the function around it, so renaming one of them there means changing it here
// too. The conditions are only text; the tests themselves are in unit_print, and the two must be
// kept in step.
#define KVD_UNIT(field, label)                                                                                   \
    unit_print(entry->field, label, "((&entry->" #field ")->type == HAL_BRX_KVD_UNIT_TYPE_VALUE)",               \
               "(&entry->" #field ")->kvd_percent >= 0 && ((&entry->" #field ")->kvd_percent <= 100)", out, in)

void hal_brx_kvd_profile_data_entry_zof_print(const hal_brx_kvd_profile_data *entry, zof_out *out, uint32_t indent,
                                              uint64_t *total)
{
    // The full size of the block is added whatever its units hold, so units of type NONE, which
    // print nothing, are counted too.
    add(total, sizeof(*entry));
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "kvd-profile-data-entry -\n");
    // The units print in the order of these calls, and the first broken one ends the listing,
    // after the units before it have been handed to the output. A new unit in the record needs its
    // own call here, or it is neither checked nor shown.
    KVD_UNIT(fdb_macs, "fdb-macs");
    KVD_UNIT(ipv4_routes, "ipv4-routes");
    KVD_UNIT(ipv4_neighbors, "ipv4-neighbors");
    KVD_UNIT(ipv6_routes, "ipv6-routes");
    KVD_UNIT(ipv6_half_routes, "ipv6-half-routes");
    KVD_UNIT(ipv6_full_routes, "ipv6-full-routes");
    KVD_UNIT(ipv6_neighbors, "ipv6-neighbors");
    KVD_UNIT(ecmp, "ecmp");
    KVD_UNIT(acls, "acls");
    KVD_UNIT(fdb_multicast_macs, "fdb-multicast-macs");
    KVD_UNIT(fdb_multicast_flood_groups, "fdb-multicast-flood-groups");
    KVD_UNIT(ipv4_multicast_routes, "ipv4-multicast-routes");
    KVD_UNIT(ipv4_multicast_groups, "ipv4-multicast-groups");
    KVD_UNIT(ipv6_multicast_routes, "ipv6-multicast-routes");
    KVD_UNIT(ipv6_multicast_groups, "ipv6-multicast-groups");
}
#undef KVD_UNIT

} // extern "C"
