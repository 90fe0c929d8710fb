// The multicast container manager: lists shared by content, containers
// shared by attributes and content, their SDK creates and destroys, the
// refusals on shared lists and templates, and anchors that never go before
// their containers.
#include <kq_api_mc.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "backend/brx/utils/hal_brx_mc_container.h"
#include "tests/l3/l3_fixture.h"

namespace mc {
namespace {

using namespace testsupport;

class mc_container : public l3::l3_switch {
protected:
    static hal_brx_mc_container_nh port(uint32_t lid)
    {
        hal_brx_mc_container_nh nh;
        std::memset(&nh, 0, sizeof nh);
        nh.type = KQ_MC_NEXT_HOP_TYPE_LOG_PORT;
        nh.data.log_port = lid;
        return nh;
    }
    hal_brx_mc_container_nh_list *tmpl(std::initializer_list<uint32_t> lids)
    {
        hal_brx_mc_container_nh_list *t = hal_brx_mc_container_nh_list_template_alloc(handle_);
        for (uint32_t lid : lids) {
            const hal_brx_mc_container_nh nh = port(lid);
            hal_brx_mc_container_nh_list_add(t, &nh);
        }
        return t;
    }
    // The shared list of these ports (the template made and freed here).
    hal_brx_mc_container_nh_list *shared(std::initializer_list<uint32_t> lids)
    {
        hal_brx_mc_container_nh_list *t = tmpl(lids);
        hal_brx_mc_container_nh_list *l = hal_brx_mc_container_nh_list_alloc(handle_, t);
        hal_brx_mc_container_nh_list_template_free(handle_, t);
        return l;
    }
    // A container of these ports; the caller's list reference is given back.
    hal_brx_mc_container *get(std::initializer_list<uint32_t> lids, uint32_t type = KQ_MC_CONTAINER_TYPE_ERIF,
                              uint32_t mtu = 10240, uint16_t fid = 0)
    {
        hal_brx_mc_container_nh_list *l = shared(lids);
        hal_brx_mc_container *c = hal_brx_mc_container_alloc(handle_, type, mtu, fid, l);
        hal_brx_mc_container_nh_list_put(handle_, l);
        return c;
    }
    hal_brx_mc_container_module_data *data() { return hal_brx_mc_container_module_data_get(handle_); }
    int anchors() { return hash_table_count(data()->anchor_ht); }
    int lists() { return hash_table_count(data()->nh_list_ht); }
    static size_t sets(uint32_t cmd) { return calls_with("kq_api_mc_container_set", "cmd", cmd); }
};

TEST_F(mc_container, ListsAndContainersAreSharedByContentAndAttributes)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // The same ports in another order, one of them twice: one shared list.
        hal_brx_mc_container_nh_list *t1 = tmpl({3, 1, 2, 1});
        EXPECT_EQ(3u, hal_brx_mc_container_nh_list_count(t1));
        hal_brx_mc_container_nh_list *l1 = hal_brx_mc_container_nh_list_alloc(handle_, t1);
        hal_brx_mc_container_nh_list *l2 = shared({2, 3, 1});
        ASSERT_NE(nullptr, l1);
        EXPECT_EQ(l1, l2);
        EXPECT_EQ(2u, l1->ref_count);
        EXPECT_EQ(1, lists());

        // Equal attributes: one SDK create, two references.
        hal_brx_mc_container *a = hal_brx_mc_container_alloc(handle_, KQ_MC_CONTAINER_TYPE_ERIF, 10240, 0, l1);
        hal_brx_mc_container *b = hal_brx_mc_container_alloc(handle_, KQ_MC_CONTAINER_TYPE_ERIF, 10240, 0, l2);
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(a, b);
        EXPECT_EQ(2u, a->ref_count);
        EXPECT_NE(0u, a->container_id);
        const auto creates = calls_of("kq_api_mc_container_set");
        ASSERT_EQ(1u, creates.size());
        EXPECT_EQ(KQ_ACCESS_CMD_CREATE, call_arg_num(creates[0], "cmd"));
        EXPECT_EQ(3u, call_arg_num(creates[0], "count"));
        EXPECT_EQ(10240u, call_arg_num(creates[0], "min_mtu"));
        // The SDK holds the sorted list.
        kq_mc_next_hop_t got[4];
        uint32_t n = 4;
        kq_mc_container_attributes_t attrs{};
        ASSERT_EQ(0, kq_api_mc_container_get(brx_handle, KQ_ACCESS_CMD_GET, a->container_id, got, &n, &attrs));
        ASSERT_EQ(3u, n);
        EXPECT_EQ(1u, got[0].data.log_port);
        EXPECT_EQ(3u, got[2].data.log_port);
        EXPECT_EQ(KQ_MC_CONTAINER_TYPE_ERIF, attrs.type);

        // Other attributes: a second container under a second anchor.
        hal_brx_mc_container *c = hal_brx_mc_container_alloc(handle_, KQ_MC_CONTAINER_TYPE_VLAN_UNAWARE, 0, 0, l1);
        ASSERT_NE(nullptr, c);
        EXPECT_NE(a->container_id, c->container_id);
        EXPECT_EQ(2, anchors());
        EXPECT_EQ(2u, sets(KQ_ACCESS_CMD_CREATE));

        hal_brx_mc_container_nh_list_put(handle_, l1);
        hal_brx_mc_container_nh_list_put(handle_, l2);
        hal_brx_mc_container_nh_list_template_free(handle_, t1);
        // Puts lower the count; only the last one destroys.
        hal_brx_mc_container_put(handle_, b);
        EXPECT_EQ(0u, sets(KQ_ACCESS_CMD_DESTROY));
        hal_brx_mc_container_put(handle_, a);
        EXPECT_EQ(1u, sets(KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(1, anchors());
        hal_brx_mc_container_put(handle_, c);
        EXPECT_EQ(0, anchors());
        EXPECT_EQ(0, lists());
        EXPECT_EQ(0u, kq_sim_object_count("mc_container"));
        // The next get with the same attributes makes a new anchor.
        hal_brx_mc_container *d = get({1});
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(1, anchors());
        hal_brx_mc_container_put(handle_, d);
    });
}

TEST_F(mc_container, EmptyListsAndThePlaceholderList)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // An empty template: a fresh list each time, a container with no SDK
        // object that is never shared.
        hal_brx_mc_container_nh_list *l1 = shared({});
        hal_brx_mc_container_nh_list *l2 = shared({});
        EXPECT_NE(l1, l2);
        hal_brx_mc_container *e1 = hal_brx_mc_container_alloc(handle_, KQ_MC_CONTAINER_TYPE_ERIF, 10240, 0, l1);
        hal_brx_mc_container *e2 = hal_brx_mc_container_alloc(handle_, KQ_MC_CONTAINER_TYPE_ERIF, 10240, 0, l1);
        ASSERT_NE(nullptr, e1);
        EXPECT_NE(e1, e2);
        EXPECT_EQ(0u, e1->container_id);
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_mc_container_set"));
        hal_brx_mc_container_nh_list_put(handle_, l1);
        hal_brx_mc_container_nh_list_put(handle_, l2);

        // An empty-list container keeps its anchor after the anchor's other
        // containers go.
        hal_brx_mc_container *full = get({4});
        hal_brx_mc_container_put(handle_, full);
        EXPECT_EQ(1, anchors());
        EXPECT_EQ(e1->anchor, e2->anchor);
        hal_brx_mc_container_put(handle_, e1);
        EXPECT_EQ(1, anchors());
        hal_brx_mc_container_put(handle_, e2);
        EXPECT_EQ(0, anchors());
        EXPECT_EQ(1u, sets(KQ_ACCESS_CMD_DESTROY));  // the full container's only

        // One logical port 0 stands for an empty list: an SDK container with
        // no next hops.
        hal_brx_mc_container *p = get({0}, KQ_MC_CONTAINER_TYPE_NVE_FLOOD, 0, 7);
        ASSERT_NE(nullptr, p);
        EXPECT_NE(0u, p->container_id);
        const auto last = calls_of("kq_api_mc_container_set").back();
        EXPECT_EQ(KQ_ACCESS_CMD_CREATE, call_arg_num(last, "cmd"));
        EXPECT_EQ(0u, call_arg_num(last, "count"));
        EXPECT_EQ(7u, call_arg_num(last, "fid"));
        hal_brx_mc_container_put(handle_, p);
        EXPECT_EQ(0u, kq_sim_object_count("mc_container"));
    });
}

TEST_F(mc_container, SharedListsAndTemplatesRefuseWhatWouldChangeThem)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_mc_container_nh_list *l = shared({5, 6});
        hal_brx_mc_container_nh_list *src = tmpl({9});
        const hal_brx_mc_container_nh seven = port(7);

        hal_brx_mc_container_nh_list_clone(l, src);
        EXPECT_TRUE(logged("ERR MCC: Failed to clone container: Locked"));
        hal_brx_mc_container_nh_list_clone_except(l, src, nullptr);
        EXPECT_EQ(2u, log_count("ERR MCC: Failed to clone container: Locked"));
        hal_brx_mc_container_nh_list_add(l, &seven);
        EXPECT_TRUE(logged_containing("ERR MCC: Failed to add next hop to a locked list"));
        EXPECT_TRUE(logged("ERR MCC: nh-type logical port, logical-port-id 5(0x5)"));  // the list
        EXPECT_TRUE(logged("ERR MCC: nh-type logical port, logical-port-id 7(0x7)"));  // the next hop
        ASSERT_EQ(2u, hal_brx_mc_container_nh_list_count(l));
        EXPECT_EQ(5u, hal_brx_mc_container_nh_list_items(l)[0].data.log_port);
        EXPECT_EQ(6u, hal_brx_mc_container_nh_list_items(l)[1].data.log_port);

        EXPECT_EQ(src, hal_brx_mc_container_nh_list_hold(handle_, src));
        EXPECT_TRUE(logged("ERR MCC: Cannot get reference on a template"));
        hal_brx_mc_container_nh_list_put(handle_, src);
        EXPECT_TRUE(logged("ERR MCC: Failed to put: Template(1) or Reference zero(0)"));
        hal_brx_mc_container_nh_list_template_free(handle_, l);
        EXPECT_TRUE(logged("ERR MCC: Failed to free template"));
        EXPECT_EQ(1u, l->ref_count);

        // Clone-except: an excluded next hop that is absent gives a
        // de-duplicated copy; one that is present is left out.
        hal_brx_mc_container_nh_list *dup = tmpl({1, 2});
        const hal_brx_mc_container_nh two = port(2);
        hal_brx_mc_container_nh_list_add(dup, &two);
        hal_brx_mc_container_nh_list *dst = tmpl({8});
        hal_brx_mc_container_nh_list_clone_except(dst, dup, &seven);
        EXPECT_EQ(2u, hal_brx_mc_container_nh_list_count(dst));
        hal_brx_mc_container_nh_list_clone_except(dst, dup, &two);
        ASSERT_EQ(1u, hal_brx_mc_container_nh_list_count(dst));
        EXPECT_EQ(1u, hal_brx_mc_container_nh_list_items(dst)[0].data.log_port);

        for (auto *t : {src, dup, dst})
            hal_brx_mc_container_nh_list_template_free(handle_, t);
        hal_brx_mc_container_nh_list_put(handle_, l);
        EXPECT_EQ(0, lists());
    });
}

TEST_F(mc_container, ARefusedCreateLeavesNoContainerNorAnchor)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_mc_container_nh_list *l = shared({1, 2});
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_mc_container_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(nullptr, hal_brx_mc_container_alloc(handle_, KQ_MC_CONTAINER_TYPE_ERIF, 10240, 0, l));
        EXPECT_TRUE(logged_containing("ERR failed for nh_list num_elems 2: "));
        EXPECT_EQ(0, anchors());
        EXPECT_EQ(1u, l->ref_count);
        // The next get creates it.
        hal_brx_mc_container *c = hal_brx_mc_container_alloc(handle_, KQ_MC_CONTAINER_TYPE_ERIF, 10240, 0, l);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(2u, l->ref_count);
        hal_brx_mc_container_nh_list_put(handle_, l);

        // A refused destroy is logged and answered: the chip keeps the
        // container, and so does its record, held by no one, which the next
        // get of the same next hops takes over without a create; the put of
        // that one destroys it.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_mc_container_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_FALSE(hal_brx_mc_container_put(handle_, c));
        EXPECT_TRUE(logged_containing("ERR failed for type ERIF container_id "));
        EXPECT_EQ(1, anchors());
        EXPECT_EQ(1u, kq_sim_object_count("mc_container"));
        const size_t made = sets(KQ_ACCESS_CMD_CREATE);
        EXPECT_EQ(c, get({1, 2}));
        EXPECT_EQ(made, sets(KQ_ACCESS_CMD_CREATE));
        EXPECT_EQ(1u, c->ref_count);
        EXPECT_TRUE(hal_brx_mc_container_put(handle_, c));
        EXPECT_EQ(0u, kq_sim_object_count("mc_container"));
        EXPECT_EQ(0, anchors());
        EXPECT_EQ(0, lists());

        // A refusal under an anchor that holds another container keeps the
        // anchor but no record of the refused container: the next get
        // creates it anew.
        hal_brx_mc_container *other = get({3, 4});
        ASSERT_NE(nullptr, other);
        hal_brx_mc_container_anchor_entry *anchor = other->anchor;
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_mc_container_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(nullptr, get({1, 2}));
        EXPECT_EQ(1, anchors());
        EXPECT_EQ(1, hash_table_count(anchor->containers));
        EXPECT_EQ(1u, anchor->num_containers);
        const size_t creates = sets(KQ_ACCESS_CMD_CREATE);
        hal_brx_mc_container *again = get({1, 2});
        ASSERT_NE(nullptr, again);
        EXPECT_EQ(creates + 1, sets(KQ_ACCESS_CMD_CREATE));
        EXPECT_EQ(1u, again->ref_count);
        EXPECT_EQ(2, hash_table_count(anchor->containers));
        hal_brx_mc_container_put(handle_, again);
        hal_brx_mc_container_put(handle_, other);
        EXPECT_EQ(0, anchors());
        EXPECT_EQ(0, lists());
    });
}

TEST_F(mc_container, WritingIntoASharedListIsABrokenInvariant)
{
    EXPECT_DEATH(
        {
            handle_ = bring_up();
            if (handle_) {
                kestd_log_set_stream(stderr);
                hal_brx_mc_container_nh_list_init(shared({1}));
            }
        },
        "assertion failed: !nh_list->update_locked");
}

} // namespace
} // namespace mc
