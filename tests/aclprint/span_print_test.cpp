// Flow SPAN sessions: destinations, flags, sources, and the SPAN module's
// own dump.
#include <arpa/inet.h>

#include <cstring>

#include <hal_brmac.h>
#include <hal_if.h>
#include <hash_table.h>

#include "backend/brx/host_ifc/hal_brx_flx_span.h"
#include "backend/brx/show/hal_brx_table_print.h"
#include "backend/brx/show/hal_brx_span_print.h"
#include "print_fixture.h"

namespace aclprint {
namespace {

// Builds SPAN session records by hand and checks the lines printed for them. This helper sets the
// common fields, and a test then fills the part of the key that its type selects, because the type
// decides what stands between the flow-based and be-session-id lines. The record starts zeroed, so
// it has no source table until a test attaches one. The last test works on a running switch
// instead and requires the module's dump to equal the output of the table callback, joined session
// by session.
hal_brx_flx_span_session session(uint32_t type)
{
    hal_brx_flx_span_session s{};
    s.key.type = type;
    s.key.flow_based = 1;
    s.be_session_id = 2;
    s.sdk_session_id = 5;
    s.dest_lid = 0x10003;
    s.flags = HAL_BRX_FLX_SESSION_ENABLED;
    return s;
}

TEST(span_print, sessions_print_their_destination_by_type)
{
    hal_brx_flx_span_session local = session(HAL_BRX_FLX_SESSION_SPAN);
    local.key.u.ifkey.type = HAL_IF_TYPE_PORT;
    local.key.u.ifkey.id = 3;
    char key[256];
    // The expected key comes from the library's own formatter, so the test checks where the key is
    // printed and not how it is spelled.
    hal_if_key_to_str(&local.key.u.ifkey, key);
    uint64_t total = 0;
    const std::string text = print([&](FILE *out) { hal_brx_span_session_entry_print(&local, out, 0, &total); });
    const auto v = lines(text);
    // The range of five lines taken next would run past the end of a shorter vector.
    ASSERT_GE(v.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(v.begin(), v.begin() + 5),
              (std::vector<std::string>{" span-session-entry -", "   flow-based 1", std::string("   span if-key ") + key,
                                        "   be-session-id 2", "   sdk-session-id 5"}));
    // Flags 2: not pending, enabled.
    EXPECT_EQ(after(text, "   dest-lid 0x10003"), "   pending no");
    EXPECT_EQ(after(text, "   pending no"), "   enabled yes");
    EXPECT_EQ(count_of(text, "erspan-info"), 0u);
    // No source table is attached, so the total is the size of the session alone.
    EXPECT_EQ(total, sizeof local);

    // This type has no destination details to print, but the fields after it still appear.
    hal_brx_flx_span_session rspan = session(2);
    const std::string r = print([&](FILE *out) { hal_brx_span_session_entry_print(&rspan, out, 0, nullptr); });
    EXPECT_EQ(after(r, "   flow-based 1"), "   rspan unsupported");
    EXPECT_TRUE(has_line(r, "   dest-lid 0x10003"));

    hal_brx_flx_span_session er = session(HAL_BRX_FLX_SESSION_ERSPAN);
    // A reference into the key's union, so the assignments below change the session that gets
    // printed.
    hal_acl_erspan_info &e = er.key.u.erspan;
    inet_pton(AF_INET, "1.1.1.1", e.src_ip.addr);
    inet_pton(AF_INET, "2.2.2.2", e.dst_ip.addr);
    // The source address stays all zero, so printing the two addresses in the wrong order would
    // show.
    const uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(e.dst_mac, mac, 6);
    e.ttl = 64;
    e.tos = 8;
    e.version = 2;
    e.dscp = 0x2e;
    e.ecn = 1;
    e.ether_type = 0x88be;
    e.pcp = 3;
    e.dei = 1;
    const std::string et = print([&](FILE *out) { hal_brx_span_session_entry_print(&er, out, 0, nullptr); });
    const auto ev = lines(et);
    // Index 16 is read below: three lines lead up to the block header, thirteen fields fill
    // indexes 3 to 15, and the session id follows.
    ASSERT_GE(ev.size(), 17u);
    EXPECT_EQ(ev[2], "   erspan-info -");
    char src_mac[18], dst_mac[18], if_key[256];
    hal_mac_to_string(e.src_mac, src_mac);
    hal_mac_to_string(e.dst_mac, dst_mac);
    hal_if_key_to_str(&e.ifkey, if_key);
    // The radix differs by field: ttl, tos, version and ecn are decimal, while dscp, ether-type,
    // pcp and dei are hexadecimal.
    EXPECT_EQ(std::vector<std::string>(ev.begin() + 3, ev.begin() + 16),
              (std::vector<std::string>{"     source-ip 1.1.1.1", "     destination-ip 2.2.2.2",
                                        std::string("     source-mac ") + src_mac,
                                        std::string("     destination-mac ") + dst_mac,
                                        std::string("     if-key ") + if_key, "     ttl 64", "     tos 8",
                                        "     version 2", "     dscp 0x2e", "     ecn 1", "     ether-type 0x88be",
                                        "     pcp 0x3", "     dei 0x1"}));
    EXPECT_EQ(ev[16], "   be-session-id 2");
    EXPECT_EQ(count_of(et, "span if-key"), 0u);

    // A type outside the three prints no destination.
    hal_brx_flx_span_session none = session(7);
    // With no destination line, the session id follows flow-based directly.
    EXPECT_EQ(after(print([&](FILE *out) { hal_brx_span_session_entry_print(&none, out, 0, nullptr); }),
                    "   flow-based 1"),
              "   be-session-id 2");
}

TEST(span_print, sources_print_below_their_session_and_count_into_the_total)
{
    hal_brx_flx_span_session s = session(HAL_BRX_FLX_SESSION_SPAN);
    s.source_ht = hash_table_alloc(4);
    // The last member drives the programmed line: 1 prints yes, 0 prints no.
    hal_brx_flx_span_source src[2] = {{0x10001, 1, 1}, {0x10002, 3, 0}};
    // Iterating by reference makes the table refer to the array elements and not to a loop copy.
    // The key is the first 8 bytes of a record, and the differing ports keep the two keys
    // distinct.
    for (auto &x : src)
        ASSERT_EQ(hash_table_add(s.source_ht, &x, 8, &x), 1);
    uint64_t total = 0;
    const std::string text = print([&](FILE *out) { hal_brx_span_session_entry_print(&s, out, 0, &total); });
    // The checks look for presence and number but not order, since a hash table promises none.
    EXPECT_EQ(count_of(text, "\n     flx-span-mirror-entry -\n"), 2u);
    EXPECT_TRUE(has_line(text, "       logical-port 0x10001"));
    EXPECT_TRUE(has_line(text, "       programmed yes"));
    EXPECT_TRUE(has_line(text, "       logical-port 0x10002"));
    EXPECT_TRUE(has_line(text, "       programmed no"));
    EXPECT_EQ(total, sizeof s + 2 * sizeof(hal_brx_flx_span_source));
    hash_table_free(s.source_ht);
}

class span_dump : public dump::dump_test {};

// The SPAN module's dump prints every session as its tables do, without a total.
TEST_F(span_dump, the_module_dump_prints_the_same_lines)
{
    isolated([&] {
        hal_brx_backend *b = bring_up();
        ASSERT_NE(b, nullptr);
        hal_brx_span_module_data *d = hal_brx_span_module_data_get(b);
        ASSERT_NE(d, nullptr);
        // Session 0 is modified next, so there has to be at least one.
        ASSERT_GT(d->count, 0u);
        // Both prints below must see the same state, so the session is changed before either of
        // them runs.
        d->sessions[0].key.type = HAL_BRX_FLX_SESSION_SPAN;
        d->sessions[0].flags = HAL_BRX_FLX_SESSION_PENDING;
        std::string want;
        for (uint32_t i = 0; i < d->count; ++i)
            want += print([&](FILE *out) {
                hal_brx_span_session_entry_zof_print_callback(nullptr, nullptr, &d->sessions[i], out, nullptr);
            });
        EXPECT_EQ(print([&](FILE *out) { hal_brx_flx_span_session_dump_all(b, nullptr, out); }), want);
        // Equality alone would also hold if both texts were wrong in the same way, so these
        // literal lines anchor the content.
        EXPECT_NE(want.find(" span-session-entry -\n   flow-based 0\n   span if-key "), std::string::npos);
        EXPECT_TRUE(has_line(want, "   pending yes"));
    });
}

} // namespace
} // namespace aclprint
