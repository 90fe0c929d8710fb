// Unicast routes through the SDK model: what is set is read back, walks
// follow get-first / get-next in pages, and bad input gets a status.
#include "sim_fixture.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include <kq_api_router.h>
#include <kq_api_uc_route.h>
#include <kq_sim_objects.h>

#include "tests/support/ipv4.h"

namespace {

// The SDK's address and mask words are in host byte order.
kq_ip_prefix_t v4(const char *addr, int len)
{
    // Starting from an empty value leaves what the IPv4 form does not set at zero, which the byte
    // comparison in same_prefix counts on.
    kq_ip_prefix_t p{};
    p.version = KQ_IP_VERSION_IPV4;
    p.prefix.ipv4.addr.s_addr = testsupport::ipv4_host(addr);
    // Length 0 is a case of its own because shifting a 32-bit word by 32 is undefined. Length 16
    // gives 0xffff0000, length 8 gives 0xff000000.
    p.prefix.ipv4.mask.s_addr = len ? ~0u << (32 - len) : 0;
    return p;
}

// Builds an IPv6 prefix as four 32-bit words, most significant first. inet_pton writes network
// order, so each word is turned into host order on its own while the order of the words stays.
kq_ip_prefix_t v6(const char *addr, int len)
{
    kq_ip_prefix_t p{};
    p.version = KQ_IP_VERSION_IPV6;
    in6_addr a{};
    inet_pton(AF_INET6, addr, &a);
    for (int w = 0; w < 4; ++w) {
        p.prefix.ipv6.addr.s6_addr32[w] = ntohl(a.s6_addr32[w]);
        // Prefix bits left for this word and those after it; it goes negative once the prefix has
        // ended. Length 64 gives 64, 32, 0, -32, so the mask words are two of all ones and two of
        // zero. Length 48 gives 48, 16, -16, -48, and the second word becomes 0xffff0000.
        const int bits = len - 32 * w;
        // The two outer cases keep the shift between 1 and 31, where it is defined.
        p.prefix.ipv6.mask.s6_addr32[w] = bits >= 32 ? ~0u : bits > 0 ? ~0u << (32 - bits) : 0;
    }
    return p;
}

kq_ip_prefix_t nth_v4(uint32_t n)  // 10.x.y.0/24
{
    kq_ip_prefix_t p{};
    p.version = KQ_IP_VERSION_IPV4;
    p.prefix.ipv4.addr.s_addr = 0x0a000000u | n << 8;
    p.prefix.ipv4.mask.s_addr = 0xffffff00u;
    return p;
}

// The route names its container by id alone; next_hop_cnt stays 0 unless the test fills in a next
// hop list itself.
kq_uc_route_data_t next_hop_route(uint32_t ecmp)
{
    kq_uc_route_data_t d{};
    d.action = KQ_ROUTER_ACTION_FORWARD;
    d.type = KQ_UC_ROUTE_TYPE_NEXT_HOP;
    d.uc_route_param.ecmp_id = ecmp;
    return d;
}

kq_uc_route_data_t local_route(uint16_t rif)
{
    kq_uc_route_data_t d{};
    d.action = KQ_ROUTER_ACTION_FORWARD;
    d.type = KQ_UC_ROUTE_TYPE_LOCAL;
    d.uc_route_param.erif = rif;
    return d;
}

// Compares whole structs, including what the prefix's version does not use, so those parts must be
// zero on both sides.
bool same_prefix(const kq_ip_prefix_t &a, const kq_ip_prefix_t &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Thin wrappers over the route calls on the fixture's handle. Router 0 is the default, and a test
// names another one only to show that routers are kept apart.
class RouteTest : public SimTest {
protected:
    // Hands back the raw status so that tests can expect refusals as well as success. The data is
    // a reference and cannot be null, so deletes call the API directly.
    kq_status_t set(kq_access_cmd_t cmd, const kq_ip_prefix_t &p, const kq_uc_route_data_t &d, uint16_t vrid = 0)
    {
        return kq_api_router_uc_route_set(handle_, cmd, vrid, &p, &d);
    }
    kq_status_t get(const kq_ip_prefix_t &p, kq_uc_route_get_entry_t &e, uint16_t vrid = 0)
    {
        // The count is the room in e on the way in: one entry, for a lookup of exactly this
        // prefix.
        uint32_t count = 1;
        return kq_api_router_uc_route_get(handle_, KQ_ACCESS_CMD_GET, vrid, &p, nullptr, &e, &count);
    }
    // Every route of the walk, in pages of page entries, as the library's
    // read-back does it.
    std::vector<kq_uc_route_get_entry_t> walk(uint32_t version, uint32_t page, const kq_uc_route_filter_t *f = nullptr,
                                              uint16_t vrid = 0)
    {
        // page must be at least 1, as it sizes the buffer and is the room offered on each call.
        std::vector<kq_uc_route_get_entry_t> all, buf(page);
        // The first key carries only the version; the rest stays zero. GET_FIRST starts from it,
        // and later rounds replace it.
        kq_ip_prefix_t key{};
        key.version = version;
        kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
        for (;;) {
            // Set afresh each round, because the call overwrites it with the number of entries
            // returned.
            uint32_t count = page;
            kq_status_t st = kq_api_router_uc_route_get(handle_, cmd, vrid, &key, f, buf.data(), &count);
            // Not found is the one regular end of a walk, and it must come with a count of 0. A
            // short page does not end it: 300 routes in pages of 128 take calls returning 128, 128
            // and 44, then a fourth that finds nothing. An empty router ends on the first call.
            if (st == KQ_STATUS_ENTRY_NOT_FOUND) {
                EXPECT_EQ(count, 0u);
                break;
            }
            EXPECT_EQ(st, KQ_STATUS_SUCCESS);
            // EXPECT only records the failure, so the loop has to be left here or a lasting error
            // would repeat for ever. ASSERT is no option in a function that returns a value.
            if (st != KQ_STATUS_SUCCESS)
                break;
            all.insert(all.end(), buf.begin(), buf.begin() + count);
            // The last entry of this page is the key the next page continues after. The index
            // relies on success bringing at least one entry.
            key = buf[count - 1].network_addr;
            cmd = KQ_ACCESS_CMD_GET_NEXT;
        }
        return all;
    }
};

TEST_F(RouteTest, SetGetDeleteRoundTrip)
{
    kq_uc_route_data_t d = next_hop_route(7);
    d.next_hop_cnt = 2;
    inet_pton(AF_INET, "192.0.2.1", &d.next_hop_list[0].addr.ipv4);
    d.next_hop_list[0].version = KQ_IP_VERSION_IPV4;
    inet_pton(AF_INET, "192.0.2.2", &d.next_hop_list[1].addr.ipv4);
    d.next_hop_list[1].version = KQ_IP_VERSION_IPV4;
    const kq_ip_prefix_t p = v4("10.1.0.0", 16);
    ASSERT_EQ(set(KQ_ACCESS_CMD_ADD, p, d), KQ_STATUS_SUCCESS);

    kq_uc_route_get_entry_t e{};
    ASSERT_EQ(get(p, e), KQ_STATUS_SUCCESS);
    EXPECT_TRUE(same_prefix(e.network_addr, p));
    EXPECT_EQ(e.route_data.action, KQ_ROUTER_ACTION_FORWARD);
    EXPECT_EQ(e.route_data.uc_route_param.ecmp_id, 7u);
    ASSERT_EQ(e.route_data.next_hop_cnt, 2u);
    // Only the two entries counted by next_hop_cnt are compared.
    EXPECT_EQ(std::memcmp(e.route_data.next_hop_list, d.next_hop_list, 2 * sizeof(kq_ip_addr_t)), 0);

    // An edit replaces the data as a whole: the type changes, and the two next hops set before are
    // gone, not merged.
    ASSERT_EQ(set(KQ_ACCESS_CMD_EDIT, p, local_route(12)), KQ_STATUS_SUCCESS);
    ASSERT_EQ(get(p, e), KQ_STATUS_SUCCESS);
    EXPECT_EQ(e.route_data.type, KQ_UC_ROUTE_TYPE_LOCAL);
    EXPECT_EQ(e.route_data.uc_route_param.erif, 12);
    EXPECT_EQ(e.route_data.next_hop_cnt, 0u);

    // A delete needs just the key, so the data may be null.
    ASSERT_EQ(kq_api_router_uc_route_set(handle_, KQ_ACCESS_CMD_DELETE, 0, &p, nullptr), KQ_STATUS_SUCCESS);
    EXPECT_EQ(get(p, e), KQ_STATUS_ENTRY_NOT_FOUND);
}

TEST_F(RouteTest, ExistingAndMissingEntries)
{
    const kq_ip_prefix_t p = v6("2001:db8::", 32);
    // Neither the edit nor the delete may create the entry, or the add below would find it already
    // there.
    EXPECT_EQ(set(KQ_ACCESS_CMD_EDIT, p, next_hop_route(1)), KQ_STATUS_ENTRY_NOT_FOUND);
    EXPECT_EQ(kq_api_router_uc_route_set(handle_, KQ_ACCESS_CMD_DELETE, 0, &p, nullptr), KQ_STATUS_ENTRY_NOT_FOUND);
    EXPECT_EQ(set(KQ_ACCESS_CMD_ADD, p, next_hop_route(1)), KQ_STATUS_SUCCESS);
    EXPECT_EQ(set(KQ_ACCESS_CMD_ADD, p, next_hop_route(2)), KQ_STATUS_ENTRY_ALREADY_EXISTS);
    // SET replaces an existing route; the failed add changed nothing before it.
    kq_uc_route_get_entry_t e{};
    ASSERT_EQ(get(p, e), KQ_STATUS_SUCCESS);
    EXPECT_EQ(e.route_data.uc_route_param.ecmp_id, 1u);
    EXPECT_EQ(set(KQ_ACCESS_CMD_SET, p, next_hop_route(3)), KQ_STATUS_SUCCESS);
    ASSERT_EQ(get(p, e), KQ_STATUS_SUCCESS);
    EXPECT_EQ(e.route_data.uc_route_param.ecmp_id, 3u);
    // The same prefix in another router is another route.
    EXPECT_EQ(get(p, e, 1), KQ_STATUS_ENTRY_NOT_FOUND);
    // The add succeeds although router 0 holds this prefix, so the router id is part of the key.
    EXPECT_EQ(set(KQ_ACCESS_CMD_ADD, p, next_hop_route(4), 1), KQ_STATUS_SUCCESS);
}

TEST_F(RouteTest, WalkReturnsEveryRouteOnceInPages)
{
    constexpr uint32_t kRoutes = 300;  // two full pages and a short one
    for (uint32_t i = 0; i < kRoutes; ++i)
        ASSERT_EQ(set(KQ_ACCESS_CMD_ADD, nth_v4(i), next_hop_route(i + 1)), KQ_STATUS_SUCCESS);
    // This route and the next are decoys: another version in router 0, and a known prefix in
    // router 2. Either one leaking into the IPv4 walk would make the size 301.
    ASSERT_EQ(set(KQ_ACCESS_CMD_ADD, v6("2001:db8::", 64), next_hop_route(9)), KQ_STATUS_SUCCESS);
    ASSERT_EQ(set(KQ_ACCESS_CMD_ADD, nth_v4(0), next_hop_route(1), 2), KQ_STATUS_SUCCESS);

    // Pages of 1 put every step between neighbours through GET_NEXT; pages of 128 also test the
    // seams between full pages.
    for (uint32_t page : {1u, 128u}) {
        auto all = walk(KQ_IP_VERSION_IPV4, page);
        ASSERT_EQ(all.size(), kRoutes) << "page " << page;
        for (uint32_t i = 0; i < kRoutes; ++i) {
            EXPECT_TRUE(same_prefix(all[i].network_addr, nth_v4(i)));
            EXPECT_EQ(all[i].route_data.uc_route_param.ecmp_id, i + 1);
        }
    }
    EXPECT_EQ(walk(KQ_IP_VERSION_IPV6, 128).size(), 1u);
    // No route was added to router 3, so its walk ends at once and is empty.
    EXPECT_EQ(walk(KQ_IP_VERSION_IPV4, 128, nullptr, 3).size(), 0u);
}

TEST_F(RouteTest, CountFirstAndFilterByType)
{
    // Odd numbers become local routes: 1, 3, 5, 7 and 9, five of the ten.
    for (uint32_t i = 0; i < 10; ++i)
        ASSERT_EQ(set(KQ_ACCESS_CMD_ADD, nth_v4(i), i % 2 ? local_route(static_cast<uint16_t>(i)) : next_hop_route(i)),
                  KQ_STATUS_SUCCESS);
    kq_ip_prefix_t key{};
    key.version = KQ_IP_VERSION_IPV4;
    // A count of 0 with no buffer asks how many routes there are instead of reading them.
    uint32_t count = 0;
    ASSERT_EQ(kq_api_router_uc_route_get(handle_, KQ_ACCESS_CMD_GET_FIRST, 0, &key, nullptr, nullptr, &count),
              KQ_STATUS_SUCCESS);
    EXPECT_EQ(count, 10u);

    kq_uc_route_filter_t local{};
    local.filter_by_type = 1;
    local.type = KQ_UC_ROUTE_TYPE_LOCAL;
    // Back to 0, since the call before left 10 here and a count query starts from 0.
    count = 0;
    ASSERT_EQ(kq_api_router_uc_route_get(handle_, KQ_ACCESS_CMD_GET_FIRST, 0, &key, &local, nullptr, &count),
              KQ_STATUS_SUCCESS);
    EXPECT_EQ(count, 5u);
    // Five matches in pages of 2 come as 2, 2 and 1, so the filter has to hold across GET_NEXT
    // too.
    auto locals = walk(KQ_IP_VERSION_IPV4, 2, &local);
    ASSERT_EQ(locals.size(), 5u);
    for (const auto &e : locals)
        EXPECT_EQ(e.route_data.type, KQ_UC_ROUTE_TYPE_LOCAL);
}

TEST_F(RouteTest, DeleteAllEmptiesOneRouter)
{
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_EQ(set(KQ_ACCESS_CMD_ADD, nth_v4(i), next_hop_route(1), 0), KQ_STATUS_SUCCESS);
        ASSERT_EQ(set(KQ_ACCESS_CMD_ADD, nth_v4(i), next_hop_route(1), 1), KQ_STATUS_SUCCESS);
    }
    // The router id alone selects what goes; prefix and data are both null. Router 1 holds the
    // same five prefixes and must keep them.
    ASSERT_EQ(kq_api_router_uc_route_set(handle_, KQ_ACCESS_CMD_DELETE_ALL, 0, nullptr, nullptr), KQ_STATUS_SUCCESS);
    EXPECT_TRUE(walk(KQ_IP_VERSION_IPV4, 128, nullptr, 0).empty());
    EXPECT_EQ(walk(KQ_IP_VERSION_IPV4, 128, nullptr, 1).size(), 5u);
}

// Walks read a router's routes in prefix order, whatever order they came in.
TEST_F(RouteTest, WalksFollowPrefixOrder)
{
    for (uint32_t i : {5u, 2u, 9u, 3u})
        ASSERT_EQ(set(KQ_ACCESS_CMD_ADD, nth_v4(i), next_hop_route(i)), KQ_STATUS_SUCCESS);
    kq_ip_prefix_t wide = nth_v4(2);
    wide.prefix.ipv4.mask.s_addr = 0xfffffe00u;
    ASSERT_EQ(set(KQ_ACCESS_CMD_ADD, wide, next_hop_route(1)), KQ_STATUS_SUCCESS);
    for (uint32_t page : {1u, 128u}) {
        SCOPED_TRACE(page);
        const auto all = walk(KQ_IP_VERSION_IPV4, page);
        ASSERT_EQ(all.size(), 5u);
        EXPECT_TRUE(same_prefix(all[0].network_addr, wide)) << "the shorter mask of one address first";
        EXPECT_TRUE(same_prefix(all[1].network_addr, nth_v4(2)));
        EXPECT_TRUE(same_prefix(all[2].network_addr, nth_v4(3)));
        EXPECT_TRUE(same_prefix(all[3].network_addr, nth_v4(5)));
        EXPECT_TRUE(same_prefix(all[4].network_addr, nth_v4(9)));
    }
}

TEST_F(RouteTest, DeletedEntriesLeaveTheWalk)
{
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_EQ(set(KQ_ACCESS_CMD_ADD, nth_v4(i), next_hop_route(i)), KQ_STATUS_SUCCESS);
    const kq_ip_prefix_t mid = nth_v4(1);
    ASSERT_EQ(kq_api_router_uc_route_set(handle_, KQ_ACCESS_CMD_DELETE, 0, &mid, nullptr), KQ_STATUS_SUCCESS);
    auto all = walk(KQ_IP_VERSION_IPV4, 1);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(same_prefix(all[1].network_addr, nth_v4(2)));
    // A walk cannot continue from a key that is gone.
    kq_uc_route_get_entry_t e{};
    uint32_t count = 1;
    EXPECT_EQ(kq_api_router_uc_route_get(handle_, KQ_ACCESS_CMD_GET_NEXT, 0, &mid, nullptr, &e, &count),
              KQ_STATUS_ENTRY_NOT_FOUND);
    EXPECT_EQ(count, 0u);
}

TEST_F(RouteTest, BadInputGetsAStatus)
{
    const kq_ip_prefix_t ok = v4("10.0.0.0", 8);
    const kq_uc_route_data_t d = next_hop_route(1);
    // Each value from here on differs from a good one in a single respect, so a refusal can be put
    // down to that respect.
    kq_ip_prefix_t host_bits = v4("10.0.0.1", 8);
    kq_ip_prefix_t holes = ok;
    holes.prefix.ipv4.mask.s_addr = htonl(0xff00ff00u);
    kq_ip_prefix_t no_version = ok;
    no_version.version = 0;
    kq_uc_route_data_t bad_action = d;
    bad_action.action = 9;
    kq_uc_route_data_t many_hops = d;
    many_hops.next_hop_cnt = KQ_ROUTE_NEXT_HOPS_MAX + 1;
    // One call and the status it must give. The pointers refer to the locals above, which outlive
    // the loop; what names the case when it fails.
    struct Case {
        const char *what;
        kq_api_handle_t handle;
        kq_access_cmd_t cmd;
        uint16_t vrid;
        const kq_ip_prefix_t *p;
        const kq_uc_route_data_t *d;
        kq_status_t want;
    };
    const Case cases[] = {
        {"closed handle", handle_ + 1000, KQ_ACCESS_CMD_ADD, 0, &ok, &d, KQ_STATUS_INVALID_HANDLE},
        {"no prefix", handle_, KQ_ACCESS_CMD_ADD, 0, nullptr, &d, KQ_STATUS_PARAM_NULL},
        {"no data", handle_, KQ_ACCESS_CMD_ADD, 0, &ok, nullptr, KQ_STATUS_PARAM_NULL},
        {"host bits", handle_, KQ_ACCESS_CMD_ADD, 0, &host_bits, &d, KQ_STATUS_PARAM_ERROR},
        {"mask with holes", handle_, KQ_ACCESS_CMD_ADD, 0, &holes, &d, KQ_STATUS_PARAM_ERROR},
        {"no version", handle_, KQ_ACCESS_CMD_ADD, 0, &no_version, &d, KQ_STATUS_PARAM_ERROR},
        {"bad action", handle_, KQ_ACCESS_CMD_ADD, 0, &ok, &bad_action, KQ_STATUS_PARAM_ERROR},
        {"too many next hops", handle_, KQ_ACCESS_CMD_ADD, 0, &ok, &many_hops, KQ_STATUS_PARAM_RANGE},
        {"router out of range", handle_, KQ_ACCESS_CMD_ADD, KQ_ROUTER_ID_MAX + 1, &ok, &d, KQ_STATUS_PARAM_RANGE},
        {"bind is no route command", handle_, KQ_ACCESS_CMD_BIND, 0, &ok, &d, KQ_STATUS_CMD_UNSUPPORTED},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kq_api_router_uc_route_set(c.handle, c.cmd, c.vrid, c.p, c.d), c.want) << c.what;

    kq_uc_route_get_entry_t e[2];
    // The buffer has room for two entries only, so an oversized count has to be refused before
    // anything is written.
    uint32_t count = KQ_API_PAGE_MAX + 1;
    EXPECT_EQ(kq_api_router_uc_route_get(handle_, KQ_ACCESS_CMD_GET_FIRST, 0, &ok, nullptr, e, &count),
              KQ_STATUS_PARAM_RANGE);
    EXPECT_EQ(kq_api_router_uc_route_get(handle_, KQ_ACCESS_CMD_GET_FIRST, 0, &ok, nullptr, e, nullptr),
              KQ_STATUS_PARAM_NULL);
    // A count in range again, so that the missing key is the only fault left.
    count = 1;
    EXPECT_EQ(kq_api_router_uc_route_get(handle_, KQ_ACCESS_CMD_GET, 0, nullptr, nullptr, e, &count),
              KQ_STATUS_PARAM_NULL);
    EXPECT_EQ(kq_api_router_uc_route_get(handle_, KQ_ACCESS_CMD_DELETE, 0, &ok, nullptr, e, &count),
              KQ_STATUS_CMD_UNSUPPORTED);
}

// A route is a user of the container it forwards through: the container is
// not destroyed under it.
TEST_F(RouteTest, ContainerInUseByARouteIsNotDestroyed)
{
    kq_next_hop_t nh{};
    nh.next_hop_key.type = 1;
    nh.next_hop_data.weight = 1;
    uint32_t count = 1;
    // Filled in by the create call; the route and both destroy calls then use it.
    kq_ecmp_id_t id = 0;
    ASSERT_EQ(kq_api_router_ecmp_set(handle_, KQ_ACCESS_CMD_CREATE, &id, &nh, &count), KQ_STATUS_SUCCESS);
    const kq_ip_prefix_t p = v4("10.0.0.0", 8);
    ASSERT_EQ(set(KQ_ACCESS_CMD_ADD, p, next_hop_route(id)), KQ_STATUS_SUCCESS);
    // Adding the route took one use of the container, and that use makes the destroy below fail.
    EXPECT_EQ(kq_sim_object_users("ecmp", id), 1u);
    EXPECT_EQ(kq_api_router_ecmp_set(handle_, KQ_ACCESS_CMD_DESTROY, &id, nullptr, &count),
              KQ_STATUS_RESOURCE_IN_USE);
    // Moved elsewhere, the route no longer holds it.
    ASSERT_EQ(set(KQ_ACCESS_CMD_SET, p, local_route(3)), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_sim_object_users("ecmp", id), 0u);
    // The same destroy that was refused before now succeeds, while the route itself still exists
    // as a local one.
    EXPECT_EQ(kq_api_router_ecmp_set(handle_, KQ_ACCESS_CMD_DESTROY, &id, nullptr, &count), KQ_STATUS_SUCCESS);
}

// Asynchronous only when both the router set-up and the SDK initialisation
// block ask for it; the completion read reports what a test completed.
TEST_F(RouteTest, AsynchronousModeAcceptsCallsAndReportsCompletions)
{
    const kq_ip_prefix_t p = v4("10.0.0.0", 8);
    // Added before the mode is switched on, so it reports plain success; later changes to the same
    // route report accepted.
    ASSERT_EQ(set(KQ_ACCESS_CMD_ADD, p, next_hop_route(1)), KQ_STATUS_SUCCESS);
    std::vector<uint8_t> block(KQ_API_SDK_INIT_SIZE, 0);
    const uint32_t on = 1;
    // Copied as bytes because the block is a plain byte buffer; all the rest of it stays zero.
    std::memcpy(block.data() + 2012, &on, sizeof on);
    ASSERT_EQ(kq_api_sdk_init_set(handle_, block.data()), KQ_STATUS_SUCCESS);
    kq_router_general_param_t general{};
    general.async_route_enable = 1;
    kq_router_resources_param_t resources{};
    resources.vr_count = 4;
    ASSERT_EQ(kq_api_router_init_set(handle_, &general, &resources), KQ_STATUS_SUCCESS);
    kq_uc_route_data_t d = next_hop_route(2);
    // The cookie is stored with the route, and the completion read below gives the same value
    // back.
    d.cookie = 7;
    EXPECT_EQ(set(KQ_ACCESS_CMD_SET, p, d), KQ_STATUS_ACCEPTED);
    kq_uc_route_get_entry_t e{};
    // The new data can be read back at once, before any completion is reported.
    ASSERT_EQ(get(p, e), KQ_STATUS_SUCCESS);
    EXPECT_EQ(e.route_data.cookie, 7u);
    // Refusals are not accepted.
    EXPECT_EQ(set(KQ_ACCESS_CMD_ADD, p, d), KQ_STATUS_ENTRY_ALREADY_EXISTS);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    uint64_t done = 1;
    ASSERT_EQ(kq_api_router_req_completion_info_get(handle_, &done), KQ_STATUS_SUCCESS);
    EXPECT_EQ(done, 0u);
    // Completions do not come by themselves in the model; the test triggers this one with the
    // cookie of the accepted set.
    kq_sim_uc_route_complete(7);
    ASSERT_EQ(kq_api_router_req_completion_info_get(handle_, &done), KQ_STATUS_SUCCESS);
    EXPECT_EQ(done, 7u);
    EXPECT_EQ(kq_api_router_uc_route_set(handle_, KQ_ACCESS_CMD_DELETE, 0, &p, nullptr), KQ_STATUS_ACCEPTED);
}

}  // namespace
