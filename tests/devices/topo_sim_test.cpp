// The simulated SDK's topology and module-information calls: what they
// accept, what they refuse, and what a later read-back answers.
#include <kq_api_mgmt.h>
#include <kq_api_topo.h>
#include <kq_sim_topo.h>

#include "devices_fixture.h"

namespace {

// Fixture for tests that call the topology and module-information API directly through brx_handle,
// then compare the status or read the state back with kq_sim_ calls. Its helpers supply valid
// input: a registered leaf device, and a two-device tree that owns all the arrays it points to.
// Devices come first: a tree that names a device not yet added is refused with
// KQ_STATUS_INVALID_DEVICE, so tests call add_device for both ends before they set the tree.
class TopoSim : public devices_test::DevicesWorld {
protected:
    kq_status_t add_device(uint8_t id)
    {
        kq_topo_device_t d{};
        d.dev_id = id;
        d.node_type = KQ_DEV_NODE_TYPE_LEAF;
        return kq_api_topo_device_set(brx_handle, KQ_ACCESS_CMD_ADD, &d);
    }

    // A tree of devices a and b with one port pair each way.
    struct pair_tree {
        // Two local/peer pairs share this array: entries 0 and 1 are a's link to b (3:5), entries
        // 2 and 3 the same link seen from b (5:3).
        uint16_t ports[4] = {3, 5, 5, 3};
        kq_topo_tree_node_t nodes[2]{};
        kq_topo_tree_neigh_t neighs[2]{};
        // tree points to neighs, neighs to nodes and nodes to ports, all inside this object. A
        // copied pair_tree would still point into the original, so use it in place.
        kq_topo_tree_t tree{};
        pair_tree(uint8_t a, uint8_t b)
        {
            nodes[0] = {b, &ports[0], &ports[1], 1};
            nodes[1] = {a, &ports[2], &ports[3], 1};
            // Each neighbour takes the node that names the other device. The dirty values differ,
            // 0 and 1, so a read-back that mixed up the neighbours would show.
            neighs[0] = {a, 0, &nodes[0], 1};
            neighs[1] = {b, 1, &nodes[1], 1};
            tree = {2, 7, a, neighs, 2};
        }
    };
};

TEST_F(TopoSim, TreesGetNonZeroHandlesAndAreReadBackAsGiven)
{
    ASSERT_EQ(KQ_STATUS_SUCCESS, add_device(1));
    ASSERT_EQ(KQ_STATUS_SUCCESS, add_device(2));
    pair_tree t(1, 2);
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_topo_tree_set(brx_handle, KQ_ACCESS_CMD_ADD, &t.tree));
    // The ADD writes the new handle into the caller's structure, so it can only be read after the
    // call.
    const uint16_t h = t.tree.tree_hndl;
    EXPECT_NE(0, h);
    EXPECT_STREQ("qos=2 root=1 dev1(dirty=0)->2[3:5] dev2(dirty=1)->1[5:3]", kq_sim_topo_tree_str(h));

    // The same pair the other way round counts as a further tree with its own handle.
    pair_tree second(2, 1);
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_topo_tree_set(brx_handle, KQ_ACCESS_CMD_ADD, &second.tree));
    EXPECT_NE(h, second.tree.tree_hndl);
    EXPECT_EQ(2u, kq_sim_topo_tree_count());

    // node_type stays zero in this EDIT, yet the read-back below expects the leaf type given at
    // the ADD.
    kq_topo_device_t d{};
    d.dev_id = 2;
    d.tree_hndl_num = 2;
    d.tree_hndl_arr[0] = h;
    d.tree_hndl_arr[1] = second.tree.tree_hndl;
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_topo_device_set(brx_handle, KQ_ACCESS_CMD_EDIT, &d));
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_topo_device_set(brx_handle, KQ_ACCESS_CMD_READY, &d));
    kq_topo_device_t back{};
    int ready = 0;
    ASSERT_EQ(0, kq_sim_topo_device_get(2, &back, &ready));
    EXPECT_EQ(1, ready);
    EXPECT_EQ(static_cast<uint32_t>(KQ_DEV_NODE_TYPE_LEAF), back.node_type);
    EXPECT_EQ(2, back.tree_hndl_num);
    EXPECT_EQ(second.tree.tree_hndl, back.tree_hndl_arr[1]);

    kq_sim_reset();
    EXPECT_EQ(0u, kq_sim_topo_tree_count());
    // The reset drops the devices along with the trees, so device 2 is no longer found.
    EXPECT_EQ(-1, kq_sim_topo_device_get(2, nullptr, nullptr));
}

TEST_F(TopoSim, RefusesWhatTheSdkWouldRefuse)
{
    ASSERT_EQ(KQ_STATUS_SUCCESS, add_device(1));
    EXPECT_EQ(KQ_STATUS_ENTRY_ALREADY_EXISTS, add_device(1));
    EXPECT_EQ(KQ_STATUS_PARAM_NULL, kq_api_topo_device_set(brx_handle, KQ_ACCESS_CMD_ADD, nullptr));

    kq_topo_device_t d{};
    d.dev_id = 9;
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_topo_device_set(brx_handle, KQ_ACCESS_CMD_READY, &d));
    d.dev_id = 1;
    // One more handle than the five a device record holds.
    d.tree_hndl_num = 6;
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, kq_api_topo_device_set(brx_handle, KQ_ACCESS_CMD_EDIT, &d));
    d.tree_hndl_num = 1;
    d.tree_hndl_arr[0] = 77;   // never handed out
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_topo_device_set(brx_handle, KQ_ACCESS_CMD_EDIT, &d));
    EXPECT_EQ(KQ_STATUS_CMD_UNSUPPORTED, kq_api_topo_device_set(brx_handle, KQ_ACCESS_CMD_DELETE, &d));

    pair_tree t(1, 2);   // device 2 was never added
    EXPECT_EQ(KQ_STATUS_INVALID_DEVICE, kq_api_topo_tree_set(brx_handle, KQ_ACCESS_CMD_ADD, &t.tree));
    ASSERT_EQ(KQ_STATUS_SUCCESS, add_device(2));
    // Both devices exist by now, so only the unknown handle is left to refuse.
    t.tree.tree_hndl = 500;
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_topo_tree_set(brx_handle, KQ_ACCESS_CMD_EDIT, &t.tree));
    t.neighs[0].node_arr = nullptr;
    EXPECT_EQ(KQ_STATUS_PARAM_NULL, kq_api_topo_tree_set(brx_handle, KQ_ACCESS_CMD_ADD, &t.tree));
    // None of the refused calls may leave a tree behind.
    EXPECT_EQ(0u, kq_sim_topo_tree_count());

    kq_api_handle_t closed = 0;
    EXPECT_EQ(KQ_STATUS_INVALID_HANDLE, kq_api_topo_tree_set(closed, KQ_ACCESS_CMD_ADD, &t.tree));
}

TEST_F(TopoSim, ModuleInformationFollowsTheBoardAndItsOverrides)
{
    const kq_mgmt_module_id_t ids[2] = {{0, 0}, {0, 31}};
    kq_mgmt_phy_module_info_t info[2]{};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_mgmt_phy_module_info_get(brx_handle, ids, 2, info));
    EXPECT_EQ(static_cast<uint32_t>(KQ_MGMT_PHY_MODULE_TYPE_QSFP), info[1].module_type);   // corvane2: 4 lanes
    EXPECT_EQ(4u, info[1].lane_count);

    const kq_mgmt_phy_module_info_t backplane{1, KQ_MGMT_PHY_MODULE_TYPE_BACKPLANE, 4, 0, 0};
    ASSERT_EQ(0, kq_sim_module_info_set(0, 31, &backplane));
    // The query starts at ids[1] with a count of one, so the answer for module 31 lands in
    // info[0].
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_mgmt_phy_module_info_get(brx_handle, &ids[1], 1, info));
    EXPECT_EQ(13u, info[0].module_type);

    // Module 31 was accepted above; 32 is the first one refused, by the query and by the override
    // alike.
    const kq_mgmt_module_id_t beyond{0, 32};
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, kq_mgmt_phy_module_info_get(brx_handle, &beyond, 1, info));
    EXPECT_EQ(-1, kq_sim_module_info_set(0, 32, &backplane));
    EXPECT_EQ(KQ_STATUS_PARAM_NULL, kq_mgmt_phy_module_info_get(brx_handle, nullptr, 1, info));
    EXPECT_STREQ("STANDALONE", kq_dev_node_type_str(KQ_DEV_NODE_TYPE_STANDALONE));
    EXPECT_STREQ("N/A", kq_dev_node_type_str(99));
}

}  // namespace
