// Trap table rows and their user-defined keys.
#include <kestd_test.h>

#include "backend/brx/host_ifc/hal_brx_host_ifc.h"
#include "backend/brx/show/hal_brx_sw_acl_print_utils.h"
#include "print_fixture.h"

namespace aclprint {
namespace {

// Checks the text of trap table rows: fixed field lines, then an optional block of user-defined
// keys. These lines are what row() must print, so the two have to change together, and the cases
// list only the text that follows them. The first test prints hand-built rows without a switch.
// The second brings one up, reads the table's node and compares its line counts with a walk over
// the hash table behind it.
const char *const kRowLines =
    " trap-info -\n"
    "   trap-id 41\n"
    "   trap-group 3\n"
    "   trap-action 1\n"
    "   trap-operational-action 2\n"
    "   flags 0x10\n"
    "   swid-type 0\n"
    "   programmed-swid-map 0x1\n";

// Keeps the pointer without copying, so the attributes must outlive the returned entry; null
// stands for a row without any.
hal_brx_trap_info_entry row(const kq_host_ifc_user_defined_attributes_t *attr)
{
    hal_brx_trap_info_entry r{};
    r.trap_id = 41;
    r.trap_group = 3;
    r.trap_action = 1;
    r.oper_action = 2;
    r.flags = 0x10;
    r.swid_map = 1;
    r.user_def = attr;
    return r;
}

// The range is always 100 to 200, and the trailing 1 prints as "ip-length yes". For dir and
// header, 2 prints both sides ("src|dst", "outer|inner") and 3 prints invalid.
kq_host_ifc_user_key_t l4(uint32_t dir, uint32_t header)
{
    kq_host_ifc_user_key_t k{};
    k.type = KQ_HOST_IFC_USER_KEY_L4_PORT_RANGE;
    k.value.l4_port_range = {100, 200, dir, header, 1};
    return k;
}

// In the cases below 0 prints udp, 2 prints udp|tcp and 3 prints invalid.
kq_host_ifc_user_key_t packet_type(uint32_t v)
{
    kq_host_ifc_user_key_t k{};
    k.type = KQ_HOST_IFC_USER_KEY_PACKET_TYPE;
    k.value.packet_type = v;
    return k;
}

TEST(trap_print, rows_print_their_fields_and_at_most_two_keys)
{
    kq_host_ifc_user_key_t type4{};
    // A key of this type gets no line of its own, but it still counts in the block's header.
    type4.type = 4;
    kq_host_ifc_user_key_t icmp{};
    icmp.type = KQ_HOST_IFC_USER_KEY_ICMPV6_TYPE;
    icmp.value.icmpv6_type = 135;
    kq_host_ifc_user_key_t nve{};
    nve.type = KQ_HOST_IFC_USER_KEY_NVE_DECAP_ETHERTYPE;
    // Printed in decimal, so 0x88cc appears as 35020.
    nve.value.nve_decap_ethertype = 0x88cc;

    struct row_case {
        const char *name;
        // The attributes are held by value and cannot be null, so this flag selects whether the
        // row gets a pointer to them.
        bool with_attr;
        kq_host_ifc_user_defined_attributes_t attr;
        std::string keys;  // what follows the seven field lines
    };
    // The case with key count 0 still has both slots filled, which shows that the count, not the
    // slot contents, decides whether the block is printed.
    const row_case cases[] = {
        {"no attributes", false, {}, ""},
        {"key count 0", true, {{l4(2, 2), l4(0, 0)}, 0, 0}, ""},
        {"layer-4 key, both ways",
         true,
         {{l4(2, 2), {}}, 1, 0},
         "   user-attributes (key-list-count 1) -\n"
         "     port range 100-200\n"
         "     port-dir src|dst\n"
         "     ip-header outer|inner\n"
         "     ip-length yes\n"},
        {"bad values",
         true,
         {{l4(3, 3), packet_type(3)}, 2, 0},
         "   user-attributes (key-list-count 2) -\n"
         "     port range 100-200\n"
         "     port-dir invalid\n"
         "     ip-header invalid\n"
         "     ip-length yes\n"
         "     packet-type invalid\n"},
        {"key type 4", true, {{type4, {}}, 1, 0}, "   user-attributes (key-list-count 1) -\n"},
        {"icmpv6 and nve keys",
         true,
         {{icmp, nve}, 2, 0},
         "   user-attributes (key-list-count 2) -\n"
         "     icmpv6-type 135\n"
         "     nve-decap-eth-type 35020\n"},
        // A count past the record's two slots reads no further.
        {"count 5", true, {{packet_type(0), packet_type(2)}, 5, 0},
         "   user-attributes (key-list-count 5) -\n"
         "     packet-type udp\n"
         "     packet-type udp|tcp\n"},
    };
    for (const row_case &c : cases) {
        // Names the failing case, as all of them share the assertions below.
        SCOPED_TRACE(c.name);
        const hal_brx_trap_info_entry r = row(c.with_attr ? &c.attr : nullptr);
        uint64_t total = 0;
        const std::string text = print([&](FILE *out) { hal_brx_trap_info_entry_print(&r, out, 0, &total); });
        EXPECT_EQ(text, std::string(kRowLines) + c.keys);
        // The attributes record is counted whole or not at all. Count 5 adds its size once, just
        // like count 1, while count 0 adds nothing even though the pointer is set.
        const bool counted_attr = c.with_attr && c.attr.key_count != 0;
        EXPECT_EQ(total, sizeof(r) + (counted_attr ? sizeof(c.attr) : 0));
    }
}

class trap_table : public dump::dump_test {};

// The host interface's own table prints a user-attributes block exactly for
// the rows that carry attributes.
TEST_F(trap_table, the_trap_table_prints_attributes_only_for_rows_that_have_them)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        const std::string text = kestd::zof_read("/run/hal/tables/Backend_Trap_ID_Table");
        ASSERT_NE(hal_brx_trap_id_ht, nullptr);
        int rows = 0;
        int with_attr = 0;
        std::pair<int *, int *> counts(&rows, &with_attr);
        // The callback captures nothing, so it can convert to a plain function pointer; both
        // counters reach it through the void argument instead.
        hash_table_foreach(
            hal_brx_trap_id_ht,
            [](void *value, void *arg) {
                auto *counts = static_cast<std::pair<int *, int *> *>(arg);
                const auto *r = static_cast<const hal_brx_trap_info_entry *>(value);
                ++*counts->first;
                // The pointer is tested first because a row may have no attributes, and a key
                // count of 0 is left out because such a row prints no block.
                if (r->user_def && r->user_def->key_count)
                    ++*counts->second;
                return 0;
            },
            &counts);
        ASSERT_GT(rows, 0);
        // With no such row the last comparison could pass as 0 against 0 and prove nothing.
        ASSERT_GT(with_attr, 0) << "the table has rows with user keys";
        // The row header occurs once per row, so its count must equal the number of entries
        // walked.
        EXPECT_EQ(count_of(text, " trap-info -\n"), static_cast<size_t>(rows));
        EXPECT_EQ(count_of(text, "   user-attributes (key-list-count "), static_cast<size_t>(with_attr));
    });
}

} // namespace
} // namespace aclprint
