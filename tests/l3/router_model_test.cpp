// The simulated router: virtual routers, router MACs and what keeps a RIF
// from being deleted.
#include <gtest/gtest.h>

#include <kq_api_router.h>
#include <kq_sim.h>
#include <kq_sim_router.h>

namespace l3 {
namespace {

// Drives the simulated router through the SDK calls and checks the status codes it answers with.
// SetUp leaves an initialised router with room for three virtual routers and one bridge RIF, whose
// id is kept in rif_. The tests then fill a table or put a user on that RIF, and call rif_delete()
// to see whether the delete is refused. What a test adds has to be removed again before the next
// check, or a refusal could come from the earlier user.
class router_model : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The checks below use absolute values, such as a first virtual router id of 0 and a MAC
        // count of 0, so the simulator is emptied before the handle is opened.
        kq_sim_reset();
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &h_));
        kq_router_general_param_t general{};
        kq_router_resources_param_t res{};
        res.vr_count = 3;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_init_set(h_, &general, &res));
        kq_router_interface_param_t p{};
        p.type = KQ_ROUTER_IF_TYPE_BRIDGE;
        p.ifc.bridge.bridge = 4097;
        kq_interface_attributes_t a{};
        // The call writes the new id to rif_. A fatal failure here makes gtest skip the test body,
        // so no test runs with a RIF that was not made.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_set(h_, KQ_ACCESS_CMD_ADD, 0, &p, &a, &rif_));
    }
    kq_status_t rif_delete()
    {
        // The delete takes a pointer to the id, so it gets a copy and rif_ stays usable for
        // further attempts.
        kq_router_interface_t id = rif_;
        return kq_api_router_interface_set(h_, KQ_ACCESS_CMD_DELETE, 0, nullptr, nullptr, &id);
    }
    kq_api_handle_t h_ = 0;
    kq_router_interface_t rif_ = 0;
};

TEST_F(router_model, VirtualRoutersUpToTheCountAndKeptAcrossASecondSetUp)
{
    const kq_router_attributes_t attrs{};
    kq_router_id_t ids[4] = {};
    EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_router_set(h_, KQ_ACCESS_CMD_ADD, &attrs, &ids[0]));
    EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_router_set(h_, KQ_ACCESS_CMD_ADD, &attrs, &ids[1]));
    EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_router_set(h_, KQ_ACCESS_CMD_ADD, &attrs, &ids[2]));
    // Three ids, 0 to 2, use up vr_count, so the fourth add finds no room.
    EXPECT_EQ(KQ_STATUS_NO_RESOURCES, kq_api_router_set(h_, KQ_ACCESS_CMD_ADD, &attrs, &ids[3]));
    EXPECT_EQ(0u, ids[0]);
    EXPECT_EQ(2u, ids[2]);
    kq_router_general_param_t general{};
    kq_router_resources_param_t res{};
    EXPECT_EQ(KQ_STATUS_ALREADY_INITIALIZED, kq_api_router_init_set(h_, &general, &res));
    kq_router_id_t again = 9;
    // After the repeated set-up an add answers with an existing router: id 0 replaces the 9 put
    // there beforehand, and the count stays at 3.
    EXPECT_EQ(KQ_STATUS_ENTRY_ALREADY_EXISTS, kq_api_router_set(h_, KQ_ACCESS_CMD_ADD, &attrs, &again));
    EXPECT_EQ(0u, again);
    EXPECT_EQ(3u, kq_sim_vr_count());
}

TEST_F(router_model, RouterMacsAnswerAsAChipDoes)
{
    const uint8_t a[6] = {0, 2, 0, 0, 0, 1};
    const uint8_t b[6] = {0, 2, 0, 0, 0, 2};
    kq_sim_router_mac_capacity_set(1);
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_router_interface_mac_set(h_, KQ_ACCESS_CMD_ADD, 999, a, 1));
    EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_mac_set(h_, KQ_ACCESS_CMD_ADD, rif_, a, 1));
    // The table is already full with one MAC, yet a repeat is reported as a duplicate, so that
    // check comes before the capacity check that refuses b.
    EXPECT_EQ(KQ_STATUS_ENTRY_ALREADY_EXISTS, kq_api_router_interface_mac_set(h_, KQ_ACCESS_CMD_ADD, rif_, a, 1));
    EXPECT_EQ(KQ_STATUS_NO_RESOURCES, kq_api_router_interface_mac_set(h_, KQ_ACCESS_CMD_ADD, rif_, b, 1));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_router_interface_mac_set(h_, KQ_ACCESS_CMD_DELETE, rif_, b, 1));
    // The MAC goes with its RIF.
    EXPECT_EQ(KQ_STATUS_SUCCESS, rif_delete());
    EXPECT_EQ(0u, kq_sim_router_mac_count());
}

TEST_F(router_model, RifInUseCannotBeDeleted)
{
    // A neighbour on it.
    kq_ip_addr_t ip{};
    ip.version = KQ_IP_VERSION_IPV4;
    ip.addr.ipv4.s_addr = 0x0a000001;
    kq_neigh_data_t data{};
    data.action = KQ_ROUTER_ACTION_FORWARD;
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_neigh_set(h_, KQ_ACCESS_CMD_ADD, rif_, &ip, &data));
    EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, rif_delete());
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_neigh_set(h_, KQ_ACCESS_CMD_DELETE_ALL, rif_, nullptr, nullptr));
    // A local route through it.
    kq_ip_prefix_t prefix{};
    prefix.version = KQ_IP_VERSION_IPV4;
    prefix.prefix.ipv4.addr.s_addr = 0x0a000001;
    prefix.prefix.ipv4.mask.s_addr = 0xffffffff;
    kq_uc_route_data_t route{};
    route.type = KQ_UC_ROUTE_TYPE_LOCAL;
    route.action = KQ_ROUTER_ACTION_FORWARD;
    route.uc_route_param.erif = rif_;
    // The route sits on virtual router 7, and its delete must name the same router and prefix.
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_uc_route_set(h_, KQ_ACCESS_CMD_ADD, 7, &prefix, &route));
    EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, rif_delete());
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_uc_route_set(h_, KQ_ACCESS_CMD_DELETE, 7, &prefix, &route));
    // An ECMP next hop on it.
    kq_next_hop_t nh{};
    nh.next_hop_key.type = 1;
    // The neighbour with this address is already gone, so the refusal below comes from the next
    // hop's own RIF field.
    nh.next_hop_key.next_hop_key_entry.ip.address = ip;
    nh.next_hop_key.next_hop_key_entry.ip.rif = rif_;
    nh.next_hop_data.action = KQ_ROUTER_ACTION_FORWARD;
    nh.next_hop_data.weight = 1;
    uint32_t count = 1;
    kq_ecmp_id_t ecmp = 0;
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_ecmp_set(h_, KQ_ACCESS_CMD_CREATE, &ecmp, &nh, &count));
    EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, rif_delete());
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_ecmp_set(h_, KQ_ACCESS_CMD_DESTROY, &ecmp, nullptr, &count));
    // Something the model does not keep.
    kq_sim_rif_in_use_set(rif_, 1);
    EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, rif_delete());
    kq_sim_rif_in_use_set(rif_, 0);
    // Success here also shows that the neighbour, the route and the container each released the
    // RIF.
    EXPECT_EQ(KQ_STATUS_SUCCESS, rif_delete());
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, rif_delete());
}

} // namespace
} // namespace l3
