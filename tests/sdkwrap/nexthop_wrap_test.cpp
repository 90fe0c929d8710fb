// ECMP containers against the simulated chip: the SDK calls each shape is
// made with, and what a failure at any point leaves behind.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <kestd_test.h>
#include <kq_api_counter.h>
#include <kq_api_router.h>
#include <kq_rm.h>
#include <kq_sim.h>

#include "backend/brx/datapath/hal_brx_datapath.h"
#include "backend/brx/datapath/hal_brx_datapath_hash.h"
#include "backend/brx/nexthop/hal_brx_ecmp.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/core/hal_brx_platform_module.h"
#include "backend/brx/core/hal_brx_reset.h"
#include "backend/brx/stats/hal_brx_stat.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_nexthop_wrap.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace {

using testsupport::call_arg;
using testsupport::calls;

// A backend ECMP record with n IP next hops, owning its arrays.
struct ecmp_rec {
    // ecmp_data holds raw pointers into these two vectors, so neither may grow after construction.
    // A copied record would still point at the arrays of the one it was copied from.
    std::vector<hal_brx_ecmp_nh_key> keys;
    std::vector<hal_brx_ecmp_nh_data> data;
    hal_brx_ecmp ecmp{};

    // The default hal_id of 77 is what the tests look for in log lines such as "(0, 0, 77)". Clone
    // parents are built with 1 instead, so their lines don't match those searches.
    ecmp_rec(uint32_t type, uint32_t container, uint16_t n, int64_t hal_id = 77) : keys(n), data(n)
    {
        for (uint16_t i = 0; i < n; ++i) {
            keys[i].hw_key.type = 1;
            keys[i].hw_key.next_hop_key_entry.ip.address.version = KQ_IP_VERSION_IPV4;
            // Consecutive addresses make the order of the hops checkable: with n = 3 they are
            // 0x0a000001, 0x0a000002 and 0x0a000003. The value goes in without byte-order
            // conversion, and the tests compare it in the same raw form.
            keys[i].hw_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr = 0x0a000001u + i;
            keys[i].hw_key.next_hop_key_entry.ip.rif = 5;
            data[i].nh_data.weight = 1;
            data[i].nh_data.action = KQ_ROUTER_ACTION_FORWARD;
        }
        ecmp.ecmp_id.hal_id = hal_id;
        ecmp.ecmp_type = type;
        ecmp.ecmp_data.container_type = container;
        ecmp.ecmp_data.num_next_hops = n;
        ecmp.ecmp_data.nh_key = keys.data();
        ecmp.ecmp_data.nh_data = data.data();
    }
};

class EcmpWrap : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        // A create keeps the neighbours behind its next hops through the
        // layer-3 module: the registry must be there (without the module no
        // neighbour is kept).  The resilient settings are the DATAPATH
        // module's, so that module is the registry's one record.
        modules({{"DATAPATH", HAL_BRX_MODULE_DATAPATH, nullptr, hal_brx_datapath_platform_module_ops_set}});
        // A fatal failure here makes gtest skip the test body but still run TearDown. The tests
        // also use this handle directly to read back what the wrapper programmed.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &brx_handle));
        hal_brx_resilient_hash *info = hal_brx_datapath_resilient_hash_info(nullptr);
        // These settings come back in the attribute calls: a resilient create is expected to send
        // "attr 1 0 0 3000 128 9000", with the active timer in word 3, the group size in word 4
        // and the unbalanced timer in word 5.
        info->enabled = 1;
        info->group_size = 128;
        info->active_timer = 3000;
        info->max_unbalanced_timer = 9000;
    }
    void TearDown() override
    {
        kq_api_close(&brx_handle);
        // ar_config is a global that some tests change. Clearing it keeps a group size of 32, for
        // example, from reaching the next test's adaptive create.
        ar_config = {};
        sim_switch::TearDown();
    }

    // The count wrapper answers success with 0 even when the SDK iteration fails, so the status
    // check here can't tell a failed count from an empty chip.
    static uint32_t containers()
    {
        uint32_t count = 0;
        EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_ecmp_count_get(&count));
        return count;
    }
};

// The ECMP calls of the log in a short form: "set 12 0" (command, count),
// "attr 1 0 0 3000 128 9000" (words 0..5), "clone".
std::vector<std::string> ecmp_calls()
{
    // Calls to other functions are dropped and the rest keep their log order. A read back through
    // kq_api_router_ecmp_set with GET would show up as a "set" entry too, so the tests compare
    // this list before they read a container, or clear the log in between.
    std::vector<std::string> out;
    for (const kq_sim_call_t &c : calls()) {
        const std::string f = c.func;
        // An argument missing from the log becomes "?", which then shows in the failed comparison
        // instead of throwing on an empty optional.
        auto a = [&](const char *k) { return call_arg(c, k).value_or("?"); };
        if (f == "kq_api_router_ecmp_set")
            out.push_back("set " + a("cmd") + " " + a("count"));
        else if (f == "kq_api_router_ecmp_attributes_set")
            out.push_back("attr " + a("w0") + " " + a("w1") + " " + a("w2") + " " + a("w3") + " " + a("w4") + " " +
                          a("w5"));
        else if (f == "kq_api_router_ecmp_clone_set")
            out.push_back("clone");
    }
    return out;
}

// Index of the first log line holding needle, -1 for none.
long log_index(const std::string &needle)
{
    // The search starts at the oldest line and stops at the first match, so a line left from an
    // earlier create or destroy would be found first. Loops over several shapes therefore clear
    // the log before the step they check.
    for (size_t i = 0; i < kestd_log_count(); ++i) {
        kestd_log_line l{};
        if (kestd_log_get(i, &l) == 0 && std::string(l.text).find(needle) != std::string::npos)
            return static_cast<long>(i);
    }
    // The result is signed so that -1 sorts below index 0, which lets callers check presence and
    // order with the same comparison.
    return -1;
}

// One way of creating a container, with the SDK calls it must make and the log lines it must leave
// when its last step fails. The create, failure and step-by-step tests all walk this table, so a
// new row is exercised by each of them.
struct shape {
    const char *name;
    uint32_t type;
    uint32_t container;
    // When set, the test first creates a resilient parent and passes its sdk_id as clone_id. That
    // id is the only input separating "resilient clone" from "resilient new".
    bool clone;
    std::vector<std::string> calls;  // with n = 3 next hops
    // Counts only kq_api_router_ecmp_set calls, since the fault is attached to that function. For
    // "static nve" the empty create is call 1 and the fill call 2; for the clone, clone_set is a
    // different function, so its fill is call 1.
    uint32_t fills;                  // ecmp_set calls up to the final fill
    // The adaptive row uses a parameter error because the failure test also expects the extra log
    // line about mixing AR and non-AR next hops for that row.
    int fill_status;                 // the status injected at the final fill
    const char *variant_line;        // the variant's own failure line, up to the status
    const char *dispatch_line;
};

// Only "static ip" passes its next hops with the create. The clone row fills an existing copy
// without an attributes call, and the remaining rows create an empty container, set its attributes
// and then fill it.
const shape kShapes[] = {
    {"static ip", 0, KQ_ECMP_CONTAINER_TYPE_IP, false, {"set 12 3"}, 1, KQ_STATUS_NO_RESOURCES,
     "ERR ECMP: cmd CREATE failed: ", "ERR ECMP: failed to CREATE static ecmp in hw"},
    {"static nve", 0, KQ_ECMP_CONTAINER_TYPE_NVE, false, {"set 12 0", "attr 0 0 2 0 0 0", "set 15 3"}, 2,
     KQ_STATUS_NO_RESOURCES, "ERR ECMP: cmd CREATE failed: ", "ERR ECMP: failed to CREATE static ecmp in hw"},
    {"resilient new", 1, KQ_ECMP_CONTAINER_TYPE_IP, false, {"set 12 0", "attr 1 0 0 3000 128 9000", "set 15 3"}, 2,
     KQ_STATUS_NO_RESOURCES, "ERR ECMP: cmd CREATE failed: ", "ERR ECMP: failed to CREATE resilient ecmp in hw"},
    {"resilient clone", 1, KQ_ECMP_CONTAINER_TYPE_IP, true, {"clone", "set 15 3"}, 1, KQ_STATUS_NO_RESOURCES,
     "ERR ECMP: cmd CREATE failed: ", "ERR ECMP: failed to CREATE resilient ecmp in hw"},
    {"adaptive", 4, KQ_ECMP_CONTAINER_TYPE_IP, false, {"set 12 0", "attr 4 1 0 0 64 0", "set 15 3"}, 2,
     KQ_STATUS_PARAM_ERROR, "ERR ECMP: AR cmd CREATE failed: ", "ERR ECMP: failed to CREATE adaptive ecmp in hw"},
    {"mpls", 0, KQ_ECMP_CONTAINER_TYPE_MPLS, false, {"set 12 0", "attr 0 0 1 3000 512 9000", "set 15 3"}, 2,
     KQ_STATUS_NO_RESOURCES, "ERR ECMP-MPLS: cmd CREATE failed: ", "ERR ECMP-MPLS: failed to CREATE mpls ecmp in hw"},
};

TEST_F(EcmpWrap, CreateShapes)
{
    // A configured group size of 0 must fall back to 64, the fifth word in the adaptive row's
    // "attr 4 1 0 0 64 0". The type of 1 appears as the second word and is checked again in
    // ar_ecmp_type below.
    ar_config.ecmp_group_size = 0;
    ar_config.ecmp_type = 1;
    for (const shape &s : kShapes) {
        ecmp_rec parent(1, KQ_ECMP_CONTAINER_TYPE_IP, 2, 1);
        if (s.clone) {
            ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &parent.ecmp)) << s.name;
        }
        ecmp_rec r(s.type, s.container, 3);
        // A clone_id of 0 means no parent, which sends a type 1 record down the path that creates
        // a new resilient container.
        r.ecmp.ecmp_id.clone_id = s.clone ? parent.ecmp.ecmp_id.sdk_id : 0;
        // Cleared after the parent was made, so that only the calls of the record under test are
        // compared.
        kq_sim_calls_clear();
        ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &r.ecmp)) << s.name;
        EXPECT_EQ(s.calls, ecmp_calls()) << s.name;
        ASSERT_NE(0u, r.ecmp.ecmp_id.sdk_id) << s.name;
        // The container holds the record's next hops in order.
        kq_next_hop_t nh[3]{};
        uint32_t count = 3;
        // The SDK call takes the id by pointer. This local copy also serves below to show that
        // destroy left the record's own id unchanged.
        kq_ecmp_id_t id = r.ecmp.ecmp_id.sdk_id;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_GET, &id, nh, &count)) << s.name;
        ASSERT_EQ(3u, count) << s.name;
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(0x0a000001u + i, nh[i].next_hop_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr) << s.name;
        if (s.type == 4) {
            EXPECT_EQ(1, r.ecmp.ar_ecmp_type);
        }
        // Destroy removes it and leaves the id for the caller to clear.
        const uint32_t before = containers();
        kq_sim_calls_clear();
        kestd_log_clear();
        EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &r.ecmp)) << s.name;
        EXPECT_EQ(std::vector<std::string>{"set 13 3"}, ecmp_calls()) << s.name;
        EXPECT_EQ(before - 1, containers()) << s.name;
        EXPECT_EQ(id, r.ecmp.ecmp_id.sdk_id) << s.name;
        // The neighbours behind IP next hops are let go (refused here:
        // there is no layer-3 module); non-IP containers have none.
        EXPECT_EQ(!hal_brx_ecmp_container_is_non_ip(&r.ecmp),
                  log_index("ERR ECMP: (0, 0, 77) Failed to unset ecmp user for host route") != -1)
            << s.name;
        if (s.clone) {
            // The parent goes after its clone and within the same round, so the next shape starts
            // from an empty chip and the final count can be 0.
            ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &parent.ecmp));
        }
    }
    EXPECT_EQ(0u, containers());
}

// A failure at the final fill leaves no container and sdk_id 0, runs the
// on-link unset, and logs the variant's line, the dispatcher's variant line
// and the closing line in that order.
TEST_F(EcmpWrap, FailureAtTheFinalFill)
{
    for (const shape &s : kShapes) {
        ecmp_rec parent(1, KQ_ECMP_CONTAINER_TYPE_IP, 2, 1);
        if (s.clone) {
            ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &parent.ecmp)) << s.name;
        }
        // With a clone parent this is 1, otherwise 0. The failed create must return to this
        // number, which also shows that cleaning up the clone did not take the parent along.
        const uint32_t before = containers();
        ecmp_rec r(s.type, s.container, 3);
        r.ecmp.ecmp_id.clone_id = s.clone ? parent.ecmp.ecmp_id.sdk_id : 0;
        kestd_log_clear();
        // Armed after the parent's create, so the parent's own ecmp_set call is not counted
        // towards the chosen call number.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_ecmp_set", s.fill_status, KQ_SIM_FAULT_NTH, s.fills));
        EXPECT_EQ(s.fill_status, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &r.ecmp)) << s.name;
        // No fault left over proves that the failure came from the intended call, so a wrong fills
        // value in the table is noticed.
        EXPECT_EQ(0u, kq_sim_faults_unfired()) << s.name;
        EXPECT_EQ(before, containers()) << s.name;
        EXPECT_EQ(0u, r.ecmp.ecmp_id.sdk_id) << s.name;
        // The neighbours behind IP next hops are let go (refused here:
        // there is no layer-3 module); non-IP containers have none.
        EXPECT_EQ(!hal_brx_ecmp_container_is_non_ip(&r.ecmp),
                  log_index("ERR ECMP: (0, 0, 77) Failed to unset ecmp user for host route") != -1)
            << s.name;
        const std::string st = kq_status_str(s.fill_status);
        const long variant = log_index(s.variant_line + st);
        const long dispatch = log_index(s.dispatch_line);
        // The id is already reset when this line is logged, hence "ecmp-id 0", while the next hop
        // count is still the record's 3.
        const long closing = log_index("ERR ECMP: cmd CREATE failed: " + st + ", ecmp-id 0 nexthops 3");
        // The three comparisons form the chain -1 < variant < dispatch < closing. A missing line
        // has index -1 and breaks the chain, so presence and order are checked together.
        EXPECT_LT(-1, variant) << s.name;
        EXPECT_LT(variant, dispatch) << s.name;
        EXPECT_LT(dispatch, closing) << s.name;
        // Compared as an equality so that it works both ways: the adaptive row must log the line
        // and the other rows must not.
        EXPECT_EQ(s.type == 4,
                  log_index("ERR ECMP-AR: adaptive-routing ECMP config parameter-error; mix of AR and non-AR nexthops") >= 0)
            << s.name;
        if (s.clone) {
            ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &parent.ecmp));
        }
    }
    EXPECT_EQ(0u, containers());
}

// A next hop whose neighbour cannot be kept is logged; the create goes on.
TEST_F(EcmpWrap, NeighbourRefusalDoesNotStopTheCreate)
{
    ecmp_rec r(0, KQ_ECMP_CONTAINER_TYPE_IP, 2);
    // Only the second hop gets an address without an IP version. Both hops must still reach the
    // SDK, which is why the expected call is "set 12 2" and not a count of 1.
    r.keys[1].hw_key.next_hop_key_entry.ip.address.version = KQ_IP_VERSION_NONE;
    kq_sim_calls_clear();
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &r.ecmp));
    EXPECT_EQ(std::vector<std::string>{"set 12 2"}, ecmp_calls());
    EXPECT_NE(-1, log_index("ERR ECMP: failed to set ecmp user 77 for route"));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &r.ecmp));
    EXPECT_EQ(0u, containers());
}

TEST_F(EcmpWrap, SetAndDestroyOfTheStaticContainer)
{
    ecmp_rec r(0, KQ_ECMP_CONTAINER_TYPE_IP, 2);
    // Nothing in hardware: destroy sends nothing and still drops the
    // on-link users.
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &r.ecmp));
    EXPECT_TRUE(ecmp_calls().empty());
    EXPECT_NE(-1, log_index("ERR ECMP: (0, 0, 77) Failed to unset ecmp user for host route"));

    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &r.ecmp));
    const kq_ecmp_id_t id = r.ecmp.ecmp_id.sdk_id;
    // Changing the vector is enough, because the record's nh_key points into it. The SET must then
    // refill the same container, so the call carries command 15 instead of the create's 12 and the
    // id stays as it was.
    r.keys[0].hw_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr = 0x0b000001;
    kq_sim_calls_clear();
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_SET, &r.ecmp));
    EXPECT_EQ(std::vector<std::string>{"set 15 2"}, ecmp_calls());
    EXPECT_EQ(id, r.ecmp.ecmp_id.sdk_id);
    kq_next_hop_t nh[2]{};
    uint32_t count = 2;
    kq_ecmp_id_t get_id = id;
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_GET, &get_id, nh, &count));
    EXPECT_EQ(0x0b000001u, nh[0].next_hop_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr);

    // A failed destroy leaves the container and the record as they were.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_ecmp_set", KQ_STATUS_BUSY, KQ_SIM_FAULT_ONCE, 0));
    // The injected fault fires once, so this destroy fails and the one after it succeeds. The
    // retry depends on sdk_id surviving the failure, because a record with id 0 would send nothing
    // and leave the container on the chip.
    EXPECT_EQ(KQ_STATUS_BUSY, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &r.ecmp));
    EXPECT_EQ(1u, containers());
    EXPECT_EQ(id, r.ecmp.ecmp_id.sdk_id);
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &r.ecmp));
    EXPECT_EQ(0u, containers());
}

// Every step of each shape's create failing in turn leaves nothing behind.
TEST_F(EcmpWrap, EveryCreateStepFailing)
{
    struct step {
        const char *call;
        uint32_t nth;
    };
    // Not every shape makes every call. "static ip" makes a single ecmp_set, so the other three
    // faults don't fire for it, and the loop has to handle creates that succeed.
    const std::vector<step> steps = {{"kq_api_router_ecmp_set", 1}, {"kq_api_router_ecmp_set", 2},
                                     {"kq_api_router_ecmp_attributes_set", 1}, {"kq_api_router_ecmp_clone_set", 1}};
    for (const shape &s : kShapes) {
        for (const step &st : steps) {
            ecmp_rec parent(1, KQ_ECMP_CONTAINER_TYPE_IP, 2, 1);
            if (s.clone) {
                ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &parent.ecmp));
            }
            const uint32_t before = containers();
            ecmp_rec r(s.type, s.container, 3);
            r.ecmp.ecmp_id.clone_id = s.clone ? parent.ecmp.ecmp_id.sdk_id : 0;
            ASSERT_EQ(0, kq_sim_fault_set(st.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, st.nth));
            const kq_status_t rc = hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &r.ecmp);
            // Read before the clear below, which drops the fault and with it the evidence of
            // whether it fired.
            const bool fired = kq_sim_faults_unfired() == 0;
            // A fault still armed would hit the cleanup. With "static ip" and the second ecmp_set
            // chosen, the create makes the first call and the destroy would be the second and
            // fail.
            kq_sim_fault_clear(nullptr);
            if (fired) {
                EXPECT_EQ(KQ_STATUS_ERROR, rc) << s.name << " " << st.call << " " << st.nth;
                EXPECT_EQ(before, containers()) << s.name << " " << st.call << " " << st.nth;
                EXPECT_EQ(0u, r.ecmp.ecmp_id.sdk_id) << s.name << " " << st.call << " " << st.nth;
            } else if (rc == KQ_STATUS_SUCCESS) {
                // The fault missed this shape and the create went through, so the container has to
                // be removed before the count at the end of the round.
                ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &r.ecmp));
            }
            if (s.clone) {
                ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &parent.ecmp));
            }
            EXPECT_EQ(0u, containers()) << s.name << " " << st.call << " " << st.nth;
        }
    }
}

TEST_F(EcmpWrap, ResilientTimerArgumentsReplaceTheConfiguredOnes)
{
    ecmp_rec r(1, KQ_ECMP_CONTAINER_TYPE_IP, 2);
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &r.ecmp));
    kq_sim_calls_clear();
    // A timer argument of 0 keeps the configured value. Here 500 replaces the active timer of
    // 3000, while 0 leaves the unbalanced timer at 9000; the group size stays 128.
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_resilient_timer_set(nullptr, &r.ecmp, 500, 0));
    EXPECT_EQ(std::vector<std::string>{"attr 1 0 0 500 128 9000"}, ecmp_calls());
    kq_ecmp_attributes_t attr{};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_ecmp_attributes_get(brx_handle, r.ecmp.ecmp_id.sdk_id, &attr));
    EXPECT_EQ(500u, attr.active_flow_timer);
    EXPECT_EQ(9000u, attr.max_unbalanced_time);
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &r.ecmp));
}

TEST_F(EcmpWrap, AdaptiveGroupSizeAndStatefulType)
{
    // A size other than 0 is sent as it is, so 32 appears where the adaptive row of the shape
    // table has the fallback of 64.
    ar_config.ecmp_group_size = 32;
    ar_config.ecmp_type = 0;
    ecmp_rec r(4, KQ_ECMP_CONTAINER_TYPE_IP, 2);
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &r.ecmp));
    EXPECT_EQ((std::vector<std::string>{"set 12 0", "attr 4 0 0 0 32 0", "set 15 2"}), ecmp_calls());
    EXPECT_EQ(0, r.ecmp.ar_ecmp_type);
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &r.ecmp));
}

// A caller of the count can't tell an empty chip from a failed query by the status; only the log
// line shows the difference.
TEST_F(EcmpWrap, CountAnswersZeroWhateverTheSdkSays)
{
    ecmp_rec r(0, KQ_ECMP_CONTAINER_TYPE_IP, 2);
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &r.ecmp));
    EXPECT_EQ(1u, containers());
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_ecmp_iter_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
    uint32_t count = 0;
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_ecmp_count_get(&count));
    EXPECT_EQ(0u, count);
    EXPECT_NE(-1, log_index(std::string("ERR ECMP: rsrc count get failed: ") + kq_status_str(KQ_STATUS_ERROR)));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &r.ecmp));
}

using EcmpWrapDeathTest = EcmpWrap;

// EXPECT_DEATH runs its statement in a child process, so the abort leaves this process and its
// simulated chip untouched. The empty pattern accepts whatever the child prints. The dump file is
// visible afterwards because the child wrote it to disk.
TEST_F(EcmpWrapDeathTest, BrokenInvariantsAbort)
{
    ecmp_rec set_resilient(1, KQ_ECMP_CONTAINER_TYPE_IP, 2);
    EXPECT_DEATH(hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_SET, &set_resilient.ecmp), "");
    ecmp_rec no_hops(0, KQ_ECMP_CONTAINER_TYPE_IP, 2);
    // Set after construction so that the array pointers stay valid and the zero count is the only
    // thing wrong with the record.
    no_hops.ecmp.ecmp_data.num_next_hops = 0;
    EXPECT_DEATH(hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &no_hops.ecmp), "");
    ecmp_rec consistent(2, KQ_ECMP_CONTAINER_TYPE_IP, 2);
    EXPECT_DEATH(hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &consistent.ecmp), "");
    // Each was a broken invariant: the debug dump was captured first.
    EXPECT_TRUE(exists("/var/log/hal_debug_dump.txt"));
}

bool nh_flow_counter_exists(kq_flow_counter_id_t id)
{
    // A successful read is taken as proof that the counter exists; a failure of whatever kind
    // counts as gone.
    kq_flow_counter_set_t set{};
    return kq_api_flow_counter_get(brx_handle, KQ_ACCESS_CMD_READ, id, &set) == KQ_STATUS_SUCCESS;
}

// With ECMP statistics on, a create gives each next hop without a counter
// one, and destroy frees them.  A failed create frees every counter of the
// record, one it came with included, and leaves no id behind.
TEST_F(EcmpWrap, StaticCreateCounters)
{
    hal_brx_stats_ecmp_enabled = 1;
    ecmp_rec r(0, KQ_ECMP_CONTAINER_TYPE_IP, 3);
    kq_flow_counter_id_t own = 0;
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_flow_counter_set(brx_handle, HAL_BRX_COUNTER_ECMP, &own, nullptr));
    // The middle hop brings its own counter, so the create may allocate only for hops 0 and 2.
    r.data[1].nh_data.counter_id = own;

    ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_ecmp_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
    EXPECT_EQ(KQ_STATUS_NO_RESOURCES, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &r.ecmp));
    for (const auto &d : r.data)
        EXPECT_EQ(0u, d.nh_data.counter_id);
    // Two made, and those two and the record's own given back.
    std::vector<unsigned long long> destroyed;
    for (const kq_sim_call_t &c : testsupport::calls_of("kq_api_flow_counter_set"))
        if (testsupport::call_arg_num(c, "cmd") == KQ_ACCESS_CMD_DESTROY)
            destroyed.push_back(*testsupport::call_arg_num(c, "id"));
    // One call made the record's own counter, two made the missing ones and three destroyed them
    // all, which gives 6.
    EXPECT_EQ(6u, testsupport::calls_of("kq_api_flow_counter_set").size());
    ASSERT_EQ(3u, destroyed.size());
    for (unsigned long long id : destroyed)
        EXPECT_FALSE(nh_flow_counter_exists(static_cast<kq_flow_counter_id_t>(id)));
    EXPECT_FALSE(nh_flow_counter_exists(own));

    // The failed create left the three ids at 0, so this one has to allocate a counter for every
    // hop.
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &r.ecmp));
    std::vector<kq_flow_counter_id_t> ids;
    for (const auto &d : r.data) {
        ASSERT_NE(0u, d.nh_data.counter_id);
        // Saved because destroy sets the record's ids to 0, and the freed counters are looked up
        // by id afterwards.
        ids.push_back(d.nh_data.counter_id);
    }
    kq_next_hop_t nh[3]{};
    uint32_t count = 3;
    kq_ecmp_id_t get_id = r.ecmp.ecmp_id.sdk_id;
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_GET, &get_id, nh, &count));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(ids[i], nh[i].next_hop_data.counter_id);
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &r.ecmp));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(0u, r.data[i].nh_data.counter_id);
        EXPECT_FALSE(nh_flow_counter_exists(ids[i])) << ids[i];
    }
}

TEST_F(EcmpWrap, NextHopCounterWrappers)
{
    // A success without a counter is a failure with output 0.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_set", KQ_STATUS_SUCCESS, KQ_SIM_FAULT_ONCE, 0));
    // Starts at 99 so that the 0 expected below must have been written by the failing call.
    kq_flow_counter_id_t id = 99;
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_sdk_ecmp_next_hop_counter_set(brx_handle, HAL_BRX_COUNTER_ECMP, &id));
    EXPECT_EQ(0u, id);
    EXPECT_NE(-1, log_index(std::string("ERR Counter alloc for ecmp next hop failed: ") + kq_status_str(1)));
    // Counter 0 is read from nobody.
    kq_flow_counter_set_t value{};
    kq_sim_calls_clear();
    EXPECT_EQ(KQ_STATUS_PARAM_NULL, hal_brx_sdk_ecmp_next_hop_counter_get(brx_handle, 0, &value));
    // Zero logged calls show that the wrapper refused counter 0 itself, before reaching the SDK.
    EXPECT_EQ(0u, kq_sim_call_count());
    EXPECT_NE(-1, log_index(std::string("ERR Counter 0 get for ecmp next hop failed: ") + kq_status_str(12)));

    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_ecmp_next_hop_counter_set(brx_handle, HAL_BRX_COUNTER_ECMP, &id));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_ecmp_next_hop_counter_get(brx_handle, id, &value));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_ecmp_next_hop_counter_clear(brx_handle, id));
    // Unset's result isn't checked here, so the next line confirms by a read that the counter is
    // gone.
    hal_brx_sdk_ecmp_next_hop_counter_unset(brx_handle, HAL_BRX_COUNTER_ECMP, id);
    EXPECT_FALSE(nh_flow_counter_exists(id));
    kq_sim_calls_clear();
    hal_brx_sdk_ecmp_next_hop_counter_unset(brx_handle, HAL_BRX_COUNTER_ECMP, 0);
    EXPECT_EQ(0u, kq_sim_call_count());
}

} // namespace

