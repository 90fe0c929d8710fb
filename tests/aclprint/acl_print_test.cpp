// Flex ACL descriptors, the interface-info cache and the ACL core's records.
#include <cstring>

#include <hash_table.h>

#include "backend/brx/show/hal_brx_sw_acl_print_utils.h"
#include "print_fixture.h"

namespace aclprint {
namespace {

// The search returns the index of the next set bit at or after the start position, or the size
// itself when there is none. That makes the size the end mark of the walk, which the empty case
// reaches on its first call.
TEST(acl_print, bitmap_search_finds_set_bits_in_order)
{
    struct search_case {
        const char *name;
        std::vector<int32_t> bits;
        int32_t size;
    };
    const search_case cases[] = {
        {"first word", {0, 5}, 64},
        {"word boundary", {63, 64}, 128},
        {"last bit of 4096", {4095}, 4096},
        {"none", {}, 256},
    };
    for (const search_case &c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t words[64] = {};
        // Bit b lives in word b / 64 at position b % 64, so 63 is the top bit of word 0 and 64 the
        // lowest of word 1. The 64 words hold 4096 bits, which is the largest size in the cases.
        for (int32_t b : c.bits)
            words[b / 64] |= 1ull << (b % 64);
        std::vector<int32_t> found;
        // Each search resumes at i + 1, since starting again at i would return the same bit for
        // ever. After bit 4095 of 4096 the next start equals the size, so the search has to accept
        // a start one past the last bit.
        for (int32_t i = hal_brx_flx_acl_bitmap_next_set(words, c.size, 0); i < c.size;
             i = hal_brx_flx_acl_bitmap_next_set(words, c.size, i + 1))
            found.push_back(i);
        EXPECT_EQ(found, c.bits);
        EXPECT_EQ(hal_brx_flx_acl_bitmap_next_set(words, c.size, c.size), c.size);
    }
    // A bit past the size is not reported.
    uint64_t word = 1ull << 10;
    EXPECT_EQ(hal_brx_flx_acl_bitmap_next_set(&word, 8, 0), 8);
}

TEST(acl_print, table_and_chain_backends)
{
    uint8_t span[2] = {0x21, 0x00};  // sessions 0 and 5
    hal_brx_flx_table_be table{};
    table.name = "filter";
    table.table_id = 3;
    table.flags = HAL_BRX_FLX_TABLE_PARTIAL_MARK;
    const std::string bare = print([&](FILE *out) { hal_brx_flx_acl_table_backend_print(&table, out, 0); });
    EXPECT_EQ(bare, " flex-acl-table-backend (filter) -\n"
                    "   table-id 3\n"
                    "   has-partial-mark-mask yes\n"
                    "   mark-key-error-logged no\n");
    // The bitmap length is in bits: 16 covers both bytes of span. With the zeroed bitmap of the
    // first print the span-sessions heading is left out altogether, so the new text is the old one
    // plus the session lines.
    table.span_sessions = {16, span};
    const std::string spans = print([&](FILE *out) { hal_brx_flx_acl_table_backend_print(&table, out, 0); });
    EXPECT_EQ(spans, bare + "   span-sessions -\n   session-id 0\n   session-id 5\n");

    uint8_t keys[1] = {0x06};  // key bits 1 and 2
    hal_brx_acl_bitmap key_bmp{8, keys};
    hal_brx_flx_chain_be chain{};
    chain.xxtables_name = "iptables";
    chain.hook_name = "FORWARD";
    chain.pe_class_bmp = 0x3;
    chain.xxtables = 6;
    chain.key_bmp = &key_bmp;
    const std::string text = print([&](FILE *out) { hal_brx_flx_acl_chain_backend_print(&chain, out, 0); });
    // Without a table backend the hook name is followed by the class bitmap;
    // the key list header stands alone.  The key width line belongs to
    // another printer.
    const std::string want = " flex-acl-chain-backend -\n"
                             "   xxtables-name iptables\n"
                             "   hook-name FORWARD\n"
                             "   pe-class-bitmap 0x3\n"
                             "   xxtable-type invalid\n"
                             "   acl-key-list -\n"
                             "   key-bitmap -\n"
                             "     key-bit 1\n"
                             "     key-bit 2\n";
    EXPECT_EQ(text.substr(0, want.size()), want);
    chain.table_be = &table;
    // With 8 the type has a name, while the 6 used above printed as invalid. The table backend now
    // takes the place of the class bitmap as the text that follows the hook name.
    chain.xxtables = 8;
    const std::string with_table =
        print([&](FILE *out) { hal_brx_flx_acl_chain_backend_print(&chain, out, 0); });
    EXPECT_EQ(after(with_table, "   hook-name FORWARD"), "   flex-acl-table-backend (filter) -");
    EXPECT_TRUE(has_line(with_table, "   xxtable-type ebtables-nat"));
}

TEST(acl_print, interface_info_cache_entry_and_its_users)
{
    hal_brx_flx_ifinfo_cache_entry e{};
    std::strcpy(e.info.ifname, "swp1");
    e.info.lid = 0x10001;
    e.info.ext_vlan = 10;
    e.info.flags = HAL_BRX_ACL_IF_PORT | HAL_BRX_ACL_IF_PVID;
    e.flags = 1;
    uint64_t total = 0;
    const std::string bare =
        print([&](FILE *out) { hal_brx_flx_acl_ifinfo_cache_entry_print(&e, out, 0, &total); });
    // This line has to stay last: the print with users below is expected to be this same text with
    // the user block appended.
    EXPECT_EQ(lines(bare).back(), "   bond-wildcard yes");
    EXPECT_TRUE(has_line(bare, "   is-port yes"));
    EXPECT_TRUE(has_line(bare, "   is-pvid yes"));
    EXPECT_TRUE(has_line(bare, "   is-bond no"));
    EXPECT_EQ(total, sizeof e);

    e.users = hash_table_alloc(4);
    hal_brx_flx_ifinfo_user u{nullptr, 2, 17};
    // The record serves as both key and value, and the printer reads it back through the table. It
    // is a local, so it has to outlive the last print, and the table is freed before it goes out
    // of scope.
    ASSERT_EQ(hash_table_add(e.users, &u, sizeof u, &u), 1);
    total = 0;
    const std::string text = print([&](FILE *out) { hal_brx_flx_acl_ifinfo_cache_entry_print(&e, out, 0, &total); });
    EXPECT_EQ(text, bare + "   user-entries -\n"
                           "     flex-acl-ifinfo-user-entry -\n"
                           "       key-index 2\n"
                           "       offset 17\n");
    // A user adds the size of one pointer to the total, not the size of its record.
    EXPECT_EQ(total, sizeof e + sizeof(void *));
    hash_table_free(e.users);
}

// The counts are unsigned, so a plain subtraction would wrap when the count falls. From 40 to 45
// the difference is 5; from 40 to 3 the printer shows the new count, 3, instead of 3 - 40.
TEST(acl_print, policer_line_shows_drops_since_the_read_before)
{
    struct policer_case {
        const char *name;
        uint64_t drops;
        uint64_t prev;
        const char *line;
    };
    const policer_case cases[] = {
        {"no change", 40, 40, "   policer-id: 7 cir/cbs: 1000/12 drops:40 diff: 0"},
        {"grew", 45, 40, "   policer-id: 7 cir/cbs: 1000/12 drops:45 diff: 5"},
        // Cleared between the two reads: the count since the clear.
        {"cleared", 3, 40, "   policer-id: 7 cir/cbs: 1000/12 drops:3 diff: 3"},
    };
    for (const policer_case &c : cases) {
        SCOPED_TRACE(c.name);
        hal_brx_acl_policer_entry p{};
        p.attr.cir = 1000;
        p.attr.cbs = 12;
        p.policer_id = 7;
        p.drops = c.drops;
        p.prev_drops = c.prev;
        uint64_t total = 0;
        EXPECT_EQ(print([&](FILE *out) { hal_brx_acl_policer_entry_print(&p, out, 0, &total); }),
                  std::string(c.line) + "\n");
        // The policer printer accepts a byte total but leaves it alone, so the 0 set before the
        // print is still there.
        EXPECT_EQ(total, 0u);
    }
}

} // namespace
} // namespace aclprint
