// The multicast-container printers: anchors, containers, next-hop lists with
// their filter tables and flags, unregistered layer-2 entries and mroutes.
#include <cstring>

#include "backend/brx/show/hal_brx_mc_container_print.h"
#include "backend/brx/l2/hal_brx_l2mc_unreg.h"
#include "l3dump_fixture.h"

namespace l3dump {
namespace {

// Value-initialises the next hop, so the fields it does not set hold zero. The filter test uses
// the whole struct as a hash key, and stray bytes would become part of that key.
kq_mc_next_hop_t port_nh(uint32_t lid)
{
    kq_mc_next_hop_t nh{};
    nh.type = KQ_MC_NEXT_HOP_TYPE_LOG_PORT;
    nh.data.log_port = lid;
    return nh;
}

// A list with a filter table: elements at I+2, the filter printed at I+2 (its
// next hops 4 and its ref-count 2 deeper than its header), then the list's
// own lines at I+2.
TEST(mc_container_print, list_with_a_filter_table_and_both_flags)
{
    kq_mc_next_hop_t items[1] = {port_nh(10)};
    kq_mc_next_hop_t filtered = port_nh(11);
    // The 2 is the filter's own ref-count. It differs from the list's 5, so the two ref-count
    // lines in the expected text cannot be mistaken for each other.
    hal_brx_mc_container_nh_filter_ht filter{hash_table_alloc(0), 2};
    ASSERT_EQ(hash_table_add(filter.table, &filtered, sizeof filtered, &filtered), 1);
    hal_brx_mc_container_nh_list list{};
    list.count = 1;
    list.items = items;
    list.filter = &filter;
    list.ref_count = 5;
    // The value 3 sets both low bits, which print as update-locked 1 and is-template 1. The empty
    // list further down has flags 0 and prints 0 for both.
    list.flags = 3;
    uint64_t total = 0;
    const std::string text = print_of([&](FILE *o) { hal_brx_mc_container_nh_list_print(&list, o, 0, &total); });
    EXPECT_EQ(text, " l3mc-nh-list -\n"
                    "   hw-multicast-next-hop -\n     nh-type logical port\n     logical-port-id 10(0xa)\n"
                    "   l3mc-nh-filter-ht -\n"
                    "       hw-multicast-next-hop -\n         nh-type logical port\n         logical-port-id 11(0xb)\n"
                    "     ref-count 2\n"
                    "   ref-count 5\n   update-locked 1\n   is-template 1\n");
    // The total covers everything the list reaches: the list, its filter, one next hop from the
    // array and one from the filter table. The hash table's own storage is not part of it.
    EXPECT_EQ(total, sizeof list + sizeof filter + 2 * sizeof(kq_mc_next_hop_t));
    hash_table_free(filter.table);

    // With count 0 and null items and filter, no next hop and no filter header appear, but the
    // ref-count and both flags still do. The header gets one space more than the indent, so indent
    // 4 gives 5 spaces, and the list's own lines stand at 7. A null total leaves out the counting.
    hal_brx_mc_container_nh_list empty{};
    EXPECT_EQ(print_of([&](FILE *o) { hal_brx_mc_container_nh_list_print(&empty, o, 4, nullptr); }),
              "     l3mc-nh-list -\n       ref-count 0\n       update-locked 0\n       is-template 0\n");
}

// A container under two anchors prints, and counts, in both.
TEST(mc_container_print, anchors_print_their_containers_each_time)
{
    kq_mc_next_hop_t items[1] = {port_nh(10)};
    hal_brx_mc_container_nh_list list{};
    list.count = 1;
    list.items = items;
    hal_brx_mc_container c{};
    c.container_id = 7;
    c.nh_list = &list;
    c.ref_count = 2;
    hal_brx_mc_container_anchor_entry a{};
    a.key.type = KQ_MC_CONTAINER_TYPE_ERIF;
    a.key.min_mtu = 1500;
    a.key.fid = 0;
    a.containers = hash_table_alloc(0);
    ASSERT_EQ(hash_table_add(a.containers, &c.container_id, sizeof c.container_id, &c), 1);
    // The copy shares the containers pointer, so both anchors reach the same container through one
    // table. That is why the table is freed once, at the end, and not per anchor.
    hal_brx_mc_container_anchor_entry b = a;
    b.key.fid = 9;
    uint64_t total = 0;
    std::string text;
    // Both prints get the same total, which the printer adds to and does not reset.
    for (auto *anchor : {&a, &b})
        text += print_of([&](FILE *o) { hal_brx_mc_container_anchor_entry_print(anchor, o, 0, &total); });
    EXPECT_TRUE(in_order(text, {" l3mc-container-anchor-entry -", "   hw-multicast-container-attributes -",
                                "     mc-container-type erif", "     min-mtu 1500", "     fid 0",
                                "     l3mc-container -", "       container-id 7", "       ref-count 2",
                                "       l3mc-nh-list -", " l3mc-container-anchor-entry -", "     fid 9",
                                "     l3mc-container -"}))
        << text;
    EXPECT_EQ(count_of(text, "container-id 7"), 2u);
    // Each pass adds the anchor, the container, its list and one next hop. The shared container is
    // not counted as already seen, so two anchors give exactly twice the sum.
    EXPECT_EQ(total, 2 * (sizeof a + sizeof c + sizeof list + sizeof(kq_mc_next_hop_t)));
    hash_table_free(a.containers);
}

TEST(mc_container_print, unregistered_layer2_entries_and_mroutes)
{
    hal_brx_mc_container c{};
    c.container_id = 4;
    c.ref_count = 1;
    hal_brx_l2mc_unreg_mc_container_entry e{};
    e.key.swid = 0;
    e.key.fid = 30;
    struct row {
        uint32_t type;
        const char *word;
    };
    for (const row &r : {row{1, "IPv4"}, row{2, "IPv6"}}) {
        e.key.flood_type = r.type;
        // Without a container the print is the key line alone, and the total is the size of the
        // entry alone.
        e.container = nullptr;
        uint64_t total = 0;
        EXPECT_EQ(print_of([&](FILE *o) { hal_brx_l2mc_unreg_mc_container_entry_print(&e, o, 0, &total); }),
                  std::string(" Unregistered L2MC container - SWID 0 VFID 30 Type ") + r.word + "\n");
        EXPECT_EQ(total, sizeof e);
    }
    // The key still holds flood type 2 from the last pass of the loop, hence IPv6 in the expected
    // text. The container has no next-hop list, so its id and ref-count are all that follows.
    e.container = &c;
    uint64_t total = 0;
    EXPECT_EQ(print_of([&](FILE *o) { hal_brx_l2mc_unreg_mc_container_entry_print(&e, o, 0, &total); }),
              " Unregistered L2MC container - SWID 0 VFID 30 Type IPv6\n   container-id 4\n   ref-count 1\n");
    EXPECT_EQ(total, sizeof e + sizeof c);

    hal_brx_l3mc_hw_mroute m{};
    m.vrid = 2;
    m.key.source_addr = v4_prefix("0.0.0.0", 0);
    m.key.mc_group_addr = v4_prefix("239.1.1.1", 32);
    m.container = &c;
    const std::string text = print_of([&](FILE *o) { hal_brx_l3_mc_mroute_entry_print(&m, o, 0, nullptr); });
    EXPECT_TRUE(in_order(text, {" l3mc-mroute - ", "   router-id 2", "   hw-multicast-route-key -",
                                "     group-address 239.1.1.1/32", "   hw-multicast-route-attributes -",
                                "   hw-multicast-route-data -", "   l3mc-container -", "     container-id 4"}))
        << text;
}

// The table's callback prints the entry and closes it with an empty line.
TEST(mc_container_print, unregistered_table_callback_closes_each_entry)
{
    hal_brx_l2mc_unreg_mc_container_entry e{};
    e.key.fid = 5;
    e.key.flood_type = 1;
    uint64_t total = 0;
    captured c;
    hal_brx_l2mc_unreg_mc_container_entry_zof_print_callback(nullptr, nullptr, &e, c.out(), &total);
    // The closing line is one space and a newline, not a bare newline, and it adds nothing to the
    // total.
    EXPECT_EQ(c.text(), " Unregistered L2MC container - SWID 0 VFID 5 Type IPv4\n \n");
    EXPECT_EQ(total, sizeof e);
}

} // namespace
} // namespace l3dump
