// Install (slot 136) and cleanup (slot 138) of flex ACL containers: what
// reaches the simulated chip in which order, atomic and non-atomic
// replacement, and what a failed install leaves behind.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include "backend/brx/acl/hal_brx_backend_slots_acl.h"
#include "backend/brx/acl/hal_brx_acl_bind.h"
#include "backend/brx/acl/hal_brx_acl_leftover.h"
#include "backend/brx/host_ifc/hal_brx_host_ifc.h"
#include "backend/brx/core/hal_brx_backend_slots_backend.h"
#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/core/hal_brx_sdk_init_block.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "tests/acl/acl_fixture.h"
#include "tests/acl/flx_fixture.h"
#include "tests/support/captured.h"
#include "tests/support/picture.h"

namespace slot = hal_brx::slot;

namespace acl {
namespace {

struct sdk_objects {
    uint32_t keys = 0, regions = 0, acls = 0, counters = 0, policers = 0, sessions = 0;
    bool operator==(const sdk_objects &) const = default;
};

sdk_objects objects()
{
    sdk_objects o;
    o.keys = kq_sim_object_count("acl_key");
    o.regions = kq_sim_object_count("acl_region");
    o.acls = kq_sim_object_count("acl");
    o.counters = kq_sim_object_count("flow_counter");
    o.policers = kq_sim_object_count("policer");
    o.sessions = kq_sim_object_count("span_session");
    return o;
}

class install : public acl_switch {
protected:
    uint8_t install_over(hal_acl_table *n, hal_acl_table *o)
    {
        return hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, n, o);
    }
    uint8_t cleanup(hal_acl_table *c) { return hal_brx::backend_slot<slot::acl_cleanup>(handle_)(handle_, c); }

    // One iptables filter chain at forward with entries in directions 0
    // (a port in), 1 (a port out) and 2 (a router interface in).
    void three_directions(flx_container &box)
    {
        hal_acl_rule &in = box.rule();
        box.ifs(in, true, {if_key(HAL_IF_TYPE_PORT, hp(0))});
        in.action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_rule &out = box.rule();
        box.ifs(out, false, {if_key(HAL_IF_TYPE_PORT, hp(1))});
        out.action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_rule &rif = box.rule();
        box.ifs(rif, true, {if_key(HAL_IF_TYPE_SVI_BR, 10, 5)});
        rif.action_flags = HAL_ACL_ACTION_DROP;
    }
    // n drop rules without interfaces (direction 0 of the filter chain).
    static void drops(flx_container &box, int n, uint32_t family = HAL_ACL_FAMILY_IP)
    {
        for (int i = 0; i < n; ++i)
            box.rule(0, family).action_flags = HAL_ACL_ACTION_DROP;
    }
    hal_brx_flx_chain_be *filter_chain(flx_container &box, uint32_t xxtables = HAL_BRX_IPTABLES_FILTER)
    {
        return hal_brx_flx_table_backend_get(&box.table(0))->chains[xxtables][HAL_BRX_HOOK_FORWARD];
    }
    // The placeholders in the engine's pool (a chip without ATCAM).
    int pool()
    {
        int n = 0;
        for (auto *r = static_cast<hal_brx_flx_tcam_resource *>(data()->tcam_placeholder_pool); r; r = r->next)
            ++n;
        return n;
    }
    // The ACL ids of a chain in directions 0 to 3 (0xFFFFFFFF: none).
    static std::vector<uint32_t> acl_ids(const hal_brx_flx_chain_be *chain)
    {
        std::vector<uint32_t> ids;
        for (const hal_brx_flx_chain_desc *d : chain->desc)
            ids.push_back(d->acl_id);
        return ids;
    }
};

TEST_F(install, AtomicInstallBuildsRegionsAclsCountersRulesThenOneGroupWritePerDirection)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        three_directions(box);
        drops(box, 1, HAL_ACL_FAMILY_IP6);  // an ip6tables chain after it in the walk
        hal_acl_table *n = box.classified();
        const size_t from = kq_sim_call_count();
        ASSERT_EQ(1, install_over(n, nullptr));
        EXPECT_STREQ("", hal_acl_get_hal_acl_err_str());

        hal_brx_flx_chain_be *v4 = filter_chain(box);
        hal_brx_flx_chain_be *v6 = filter_chain(box, HAL_BRX_IP6TABLES_FILTER);
        std::vector<std::string> order;
        for (const kq_sim_call_t &c : calls(from)) {
            const std::string f = c.func;
            const auto cmd = call_arg_num(c, "cmd");
            if (f == "kq_api_acl_flex_key_set")
                order.push_back("key");
            else if (f == "kq_api_acl_region_set")
                order.push_back("region " + std::to_string(*call_arg_num(c, "size")));
            else if (f == "kq_api_acl_set")
                order.push_back("acl " + std::to_string(*call_arg_num(c, "dir")));
            else if (f == "kq_api_flow_counter_bulk_set")
                order.push_back("counters " + std::to_string(*call_arg_num(c, "num")));
            else if (f == "kq_api_bulk_counter_buffer_set")
                order.push_back("buffer " + *call_arg(c, "count") + " " + *call_arg(c, "cookie"));
            else if (f == "kq_api_acl_flex_rules_set")
                order.push_back("rules " + *call_arg(c, "count"));
            else if (f == "kq_api_acl_group_set" && cmd == 15u)
                order.push_back("group " + *call_arg(c, "dir") + " " + *call_arg(c, "ids"));
        }
        auto id = [](uint32_t v) { return std::to_string(v); };
        const std::vector<std::string> want = {
            "key", "key",
            // the IPv4 chain's three directions, then the IPv6 chain's one
            "region 1", "acl 0", "counters 64", "buffer 1 0x20000000",
            "region 1", "acl 1", "counters 64", "buffer 1 0x20000000",
            "region 1", "acl 2", "counters 64", "buffer 1 0x20000000",
            "region 1", "acl 0", "counters 64", "buffer 1 0x20000000",
            "rules 1", "rules 1", "rules 1", "rules 1",
            "group 0 " + id(v4->desc[0]->acl_id) + "," + id(v6->desc[0]->acl_id),
            "group 1 " + id(v4->desc[1]->acl_id), "group 2 " + id(v4->desc[2]->acl_id), "group 3 -"};
        EXPECT_EQ(want, order);
        EXPECT_EQ(std::vector<uint32_t>({v4->desc[0]->acl_id, v6->desc[0]->acl_id}), group_ids(0));
        EXPECT_EQ(HAL_BRX_ACL_ID_NONE, v4->desc[3]->acl_id);
        // The router interface has no RIF yet: its entry is written disabled.
        for (uint32_t d = 0; d < 3; ++d) {
            kq_sim_acl_region_t region{};
            ASSERT_TRUE(kq_sim_object_get("acl_region", v4->desc[d]->region_desc->region_group.region_id, region));
            EXPECT_EQ(d < 2 ? 1u : 0u, region.rules) << "direction " << d;
            EXPECT_EQ(1u, region.size);
        }

        testsupport::captured cap;
        FILE *out = cap.out();
        hal_brx::backend_slot<slot::acl_info_show>(handle_)(handle_, out);
        EXPECT_EQ(" Backend-info: reprograms 1\n", cap.text());
        EXPECT_EQ(1, cleanup(n));
    });
}

TEST_F(install, RegionEntriesAreWrittenInBatchesOfTheResourceDefaults)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        drops(box, 45);
        hal_acl_table *n = box.classified();
        const size_t from = kq_sim_call_count();
        ASSERT_EQ(1, install_over(n, nullptr));
        std::vector<std::string> writes;
        for (const kq_sim_call_t &c : calls_since(from, "kq_api_acl_flex_rules_set"))
            writes.push_back(*call_arg(c, "count") + "@" + call_arg(c, "offsets")->substr(0, 2));
        EXPECT_EQ(std::vector<std::string>({"20@0,", "20@20", "5@40"}), writes);
        const uint32_t region = filter_chain(box)->desc[0]->region_desc->region_group.region_id;
        EXPECT_EQ(45u, kq_sim_object_record<kq_sim_acl_region_t>("acl_region", region).rules);

        // The cleanup deletes them in the same batches before the region goes.
        const size_t del = kq_sim_call_count();
        EXPECT_EQ(1, cleanup(n));
        std::vector<std::string> deletes;
        for (const kq_sim_call_t &c : calls_since(del, "kq_api_acl_flex_rules_set"))
            deletes.push_back(*call_arg(c, "cmd") + ":" + *call_arg(c, "count"));
        EXPECT_EQ(std::vector<std::string>({"3:20", "3:20", "3:5"}), deletes);
        EXPECT_FALSE(kq_sim_object_exists("acl_region", region));
    });
}

// An old container installed, then a new one whose install fails in one of
// several ways: each failure reports 0, destroys every SDK object the new
// container made and leaves the old ACLs in every group.
TEST_F(install, AFailedAtomicInstallLeavesTheOldContainerInstalledAndBound)
{
    isolated([&] {
        ASSERT_TRUE(up());
        struct row {
            const char *what;
            std::function<void(flx_container &)> arm;
            const char *error;
        };
        const row rows[] = {
            {"a rule failed by classify",
             [&](flx_container &box) {
                 hal_acl_rule &r = box.rule();
                 three_directions(box);
                 box.ifs(r, false, {if_key(HAL_IF_TYPE_PORT, hp(0)), if_key(HAL_IF_TYPE_PORT, hp(1))});
             },
             "table iptables_filter chain forward rule can match on a single output interface only"},
            {"the group write of direction 2 during commit",
             [&](flx_container &box) {
                 three_directions(box);
                 kq_sim_fault_set("kq_api_acl_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 3);
             },
             nullptr},
            {"a region the chip refuses",
             [&](flx_container &box) {
                 three_directions(box);
                 kq_sim_fault_set("kq_api_acl_region_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, 2);
             },
             "table iptables_filter chain forward region egress size 1 width 9 creation failed: "},
            {"a counter buffer the chip refuses",
             [&](flx_container &box) {
                 three_directions(box);
                 kq_sim_fault_set("kq_api_bulk_counter_buffer_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, 3);
             },
             "Bulk counter init failed with "},
        };
        for (const row &c : rows) {
            SCOPED_TRACE(c.what);
            flx_container old_box(handle_);
            three_directions(old_box);
            hal_acl_table *o = old_box.classified();
            ASSERT_EQ(1, install_over(o, nullptr));
            const std::vector<uint32_t> bound[] = {group_ids(0), group_ids(1), group_ids(2)};
            const sdk_objects before = objects();
            const size_t counters = kq_sim_object_count("flow_counter");

            flx_container box(handle_);
            c.arm(box);
            hal_acl_table *n = box.classified();
            EXPECT_EQ(0, install_over(n, o));
            kq_sim_fault_clear(nullptr);
            if (c.error) {
                EXPECT_EQ(0u, std::string(hal_acl_get_hal_acl_err_str()).rfind(c.error, 0))
                    << hal_acl_get_hal_acl_err_str();
            }
            EXPECT_EQ(before, objects()) << "the new container's objects are gone";
            EXPECT_EQ(counters, kq_sim_object_count("flow_counter"));
            for (uint32_t d = 0; d < 3; ++d)
                EXPECT_EQ(bound[d], group_ids(d)) << "direction " << d;
            EXPECT_EQ(nullptr, hal_brx_flx_container_backend_get(n));
            EXPECT_EQ(1, cleanup(o));
        }
    });
}

TEST_F(install, NullNewContainerIsRefused)
{
    isolated([&] {
        ASSERT_TRUE(up());
        data()->pending_container_be = hal_brx_flx_container_backend_alloc();
        void *pending = data()->pending_container_be;
        EXPECT_EQ(0, install_over(nullptr, nullptr));
        EXPECT_TRUE(logged("ERR Invalid Argument | newtbl NULL"));
        EXPECT_EQ(nullptr, data()->pending_container_be);
        hal_brx_flx_container_backend_free(static_cast<hal_brx_flx_container_be *>(pending));
    });
}

TEST_F(install, CleanupOfTheReplacedContainerDestroysOnlyItsOwnObjects)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const sdk_objects empty = objects();
        flx_container first(handle_);
        three_directions(first);
        hal_acl_table *o = first.classified();
        ASSERT_EQ(1, install_over(o, nullptr));
        const sdk_objects one = objects();
        const std::vector<uint32_t> old_ids = acl_ids(filter_chain(first));

        flx_container second(handle_);
        three_directions(second);
        hal_acl_table *n = second.classified();
        ASSERT_EQ(1, install_over(n, o));
        const std::vector<uint32_t> new_ids = acl_ids(filter_chain(second));
        for (uint32_t d = 0; d < 3; ++d)
            EXPECT_EQ(std::vector<uint32_t>({new_ids[d]}), group_ids(d)) << "the new lists replaced the old";

        EXPECT_EQ(1, cleanup(o));
        EXPECT_EQ(one, objects()) << "the new container's objects stay";
        for (uint32_t d = 0; d < 3; ++d)
            EXPECT_EQ(std::vector<uint32_t>({new_ids[d]}), group_ids(d));
        EXPECT_EQ(1, cleanup(n));
        EXPECT_EQ(empty, objects());
        EXPECT_TRUE(group_ids(0).empty());
    });
}

// After a bring-up again the daemon installs the container it holds, with
// none to replace: the end kept it in the chip and bound, so it stands as it
// was, in either mode, and its cleanup takes it all out.
TEST_F(install, TheHeldContainerSentAgainAfterABringUpAgainStandsAsItWas)
{
    for (const uint8_t mode : {0, 1}) {
        SCOPED_TRACE(mode ? "non-atomic" : "atomic");
        isolated([&] {
            ASSERT_TRUE(up());
            const sdk_objects empty = objects();
            kestd_acl_non_atomic_set(mode);
            // A container with nothing classified is no installed one.
            flx_container none(handle_);
            EXPECT_EQ(1, install_over(none.listed(), nullptr));
            flx_container box(handle_);
            three_directions(box);
            hal_acl_table *n = box.classified();
            ASSERT_EQ(1, install_over(n, nullptr));
            const std::vector<std::string> installed = kq_sim_picture();
            ASSERT_EQ(1, hal_brx::backend_slot<slot::backend_deinit>(handle_)(handle_));
            ASSERT_EQ(1, hal_brx::backend_slot<slot::backend_init>(handle_)(handle_, 0));

            EXPECT_EQ(1, install_over(n, nullptr));
            EXPECT_STREQ("", hal_acl_get_hal_acl_err_str());
            EXPECT_EQ(installed, kq_sim_picture());
            EXPECT_EQ(1, cleanup(n));
            kestd_acl_non_atomic_set(0);
            EXPECT_EQ(empty, objects());
            EXPECT_TRUE(group_ids(0).empty());
        });
    }
}

// A rule in on three router interfaces and out on a fourth is written once
// per input interface into the router-interface egress region, each copy
// with its input's router interface and the output's; the region has room
// for every copy, and the cleanup leaves the chip as before the install.
TEST_F(install, ARuleInOnSeveralRouterInterfacesAndOutOnOneGetsACopyPerInput)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(handle_)(handle_, "br", 5, 3000, 1, 0x8100, 3, 0, 0, 0,
                                                                     0, nullptr, 0, 0, 300, nullptr));
        std::vector<hal_if_key> svis;
        std::vector<uint16_t> rifs;
        for (uint32_t vlan : {10u, 11u, 12u, 13u}) {
            const hal_if_key k = if_key(HAL_IF_TYPE_SVI_BR, vlan, 5);
            const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
            ASSERT_EQ(1, hal_brx::backend_slot<slot::svi_add_update>(handle_)(handle_, &k, 5, 3, 0, 9000, mac,
                                                                              0x6000, 7));
            const hal_brx_if_t *ifp = hal_brx_ifp_get(handle_, &k);
            ASSERT_NE(nullptr, ifp);
            svis.push_back(k);
            rifs.push_back(ifp->l3_intf_id);
        }
        const std::vector<std::string> before = kq_sim_picture();
        flx_container box(handle_);
        hal_acl_rule &r = box.rule();
        r.action_flags = HAL_ACL_ACTION_DROP;
        box.ifs(r, true, {svis[0], svis[1], svis[2]});
        box.ifs(r, false, {svis[3]});
        hal_acl_table *n = box.classified();
        ASSERT_EQ(1, install_over(n, nullptr)) << hal_acl_get_hal_acl_err_str();

        const hal_brx_flx_region_desc *rd =
            flx_container::rbe(r)->chain_be->desc[HAL_BRX_ACL_DIR_RIF_EGRESS]->region_desc;
        EXPECT_EQ(3u, rd->size);
        for (uint32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            kq_sim_acl_rule_t rule{};
            ASSERT_TRUE(kq_sim_object_get("acl_rule", kq_sim_acl_rule_id(rd->region_group.region_id, i), rule));
            std::map<uint32_t, uint16_t> keys;
            for (uint32_t k = 0; k < rule.key_count; ++k)
                std::memcpy(&keys[rule.keys[k].key_id], rule.keys[k].key, sizeof(uint16_t));
            EXPECT_EQ(rifs[i], keys[1526]);
            EXPECT_EQ(rifs[3], keys[1527]);
        }
        EXPECT_EQ(1, cleanup(n));
        EXPECT_EQ(before, kq_sim_picture());
    });
}

TEST_F(install, RulesOnlyOnTheInputHookMakeNoSdkObjectsAndCommitEmptyLists)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        box.rule(0, HAL_ACL_FAMILY_IP, HAL_ACL_CHAIN_INPUT).action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_table *n = box.classified();
        const sdk_objects before = objects();
        const size_t from = kq_sim_call_count();
        ASSERT_EQ(1, install_over(n, nullptr));
        EXPECT_EQ(before, objects());
        const auto writes = calls_since(from, "kq_api_acl_group_set");
        ASSERT_EQ(4u, writes.size());
        for (const kq_sim_call_t &c : writes)
            EXPECT_EQ("0", *call_arg(c, "count"));
        EXPECT_EQ(1, cleanup(n));
    });
}

TEST_F(install, A36ByteChainBesideA54ByteChainIsReKeyedBeforeAnyRegion)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle_);
        hal_brx::sdk_cfg_set<int32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_OPT_MODE, 0);
        flx_container box(handle_);
        // ip6tables filter: destination and inner destination, 36 bytes.
        hal_acl_rule &narrow = box.rule(0, HAL_ACL_FAMILY_IP6);
        narrow.match_flags = HAL_ACL_MATCH_IP_HDR | HAL_ACL_MATCH_DST_IP | HAL_ACL_MATCH_INNER_DST_IP;
        narrow.action_flags = HAL_ACL_ACTION_DROP;
        // ip6tables mangle at pre-routing: three addresses, 54 bytes.
        hal_acl_rule &wide = box.rule(1, HAL_ACL_FAMILY_IP6, HAL_ACL_CHAIN_PREROUTING);
        wide.match_flags =
            HAL_ACL_MATCH_IP_HDR | HAL_ACL_MATCH_SRC_IP | HAL_ACL_MATCH_DST_IP | HAL_ACL_MATCH_INNER_DST_IP;
        wide.action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_table *n = box.classified();
        const size_t from = kq_sim_call_count();
        ASSERT_EQ(1, install_over(n, nullptr));

        std::vector<std::string> seq;
        for (const kq_sim_call_t &c : calls(from)) {
            const std::string f = c.func;
            if (f == "kq_api_acl_flex_key_set")
                seq.push_back("key " + *call_arg(c, "cmd") + " " + *call_arg(c, "keys"));
            else if (f == "kq_api_acl_region_set")
                seq.push_back("region");
        }
        ASSERT_EQ(6u, seq.size()) << testing::PrintToString(seq);
        EXPECT_EQ("key 12 1515,507,515", seq[0]);
        EXPECT_EQ("key 12 1515,508,507,515", seq[1]);
        EXPECT_EQ("key 3 1515,507,515", seq[2]) << "the 36-byte handle goes";
        EXPECT_EQ("key 12 1515,507,515,508", seq[3]) << "and comes back with key 508";
        EXPECT_EQ("region", seq[4]);
        EXPECT_EQ("region", seq[5]);
        hal_brx_flx_chain_be *chain = filter_chain(box, HAL_BRX_IP6TABLES_FILTER);
        EXPECT_EQ(54u, chain->key_width);
        EXPECT_EQ(54u, kq_sim_object_record<kq_sim_acl_key_t>("acl_key", chain->key_handle).width);
        EXPECT_EQ(1, cleanup(n));
    });
}

TEST_F(install, ResourceQueryCountsTheInstalledRegions)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        // Addresses and a port: 18-byte keys; 10 entries in, 4 out.
        for (int i = 0; i < 14; ++i) {
            hal_acl_rule &r = box.rule();
            box.ifs(r, i < 10, {if_key(HAL_IF_TYPE_PORT, hp(0))});
            r.match_flags |= HAL_ACL_MATCH_IP_HDR | HAL_ACL_MATCH_SRC_IP | HAL_ACL_MATCH_DST_IP;
            r.src_ip[3] = static_cast<uint8_t>(i);
            std::memset(r.src_mask, 0xFF, 4);
            r.action_flags = HAL_ACL_ACTION_DROP;
        }
        hal_acl_table *n = box.classified();
        ASSERT_EQ(1, install_over(n, nullptr));
        ASSERT_EQ(18u, filter_chain(box)->key_width);
        kestd_acl_table_set(n, nullptr);
        std::vector<uint8_t> report(6600);
        auto u32_at = [&](size_t at) {
            uint32_t v = 0;
            std::memcpy(&v, report.data() + at, 4);
            return v;
        };
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            hal_brx::backend_slot<slot::acl_resource_query>(handle_)(handle_, report.data());
            EXPECT_EQ(10u, u32_at(4));
            EXPECT_EQ(4u, u32_at(48));
            EXPECT_EQ(10u, u32_at(88 + 264 + 4)) << "entry cell (0, 0, 1, 0)";
            EXPECT_EQ(4u, u32_at(88 + 528 + 4)) << "entry cell (0, 0, 2, 0)";
            EXPECT_EQ(10u, u32_at(4872 + 96 + 8)) << "width cells at byte 8";
            EXPECT_EQ(4u, u32_at(4872 + 192 + 8));
        }
        kestd_acl_table_set(nullptr, nullptr);
        EXPECT_EQ(1, cleanup(n));
    });
}

// A rule record the daemon frees before its container's cleanup gives its
// resources back, whichever mode was switched on since the install.
TEST_F(install, FreeingAnInstalledRulesRecordGivesItsResourcesBack)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const size_t trap_policers = kq_sim_object_count("policer");  // the CPU trap groups' own
        const sdk_objects empty = objects();
        for (int mode : {0, 1}) {
            SCOPED_TRACE(mode ? "non-atomic mode at the free" : "atomic mode at the free");
            flx_container box(handle_);
            hal_acl_rule &r = box.rule();
            r.action_flags = HAL_ACL_ACTION_POLICE;
            r.action.police = {1, 0, 1000, 100, 3, 0};
            hal_acl_table *n = box.classified();
            ASSERT_EQ(1, install_over(n, nullptr));
            ASSERT_EQ(trap_policers + 1, kq_sim_object_count("policer"));

            kestd_acl_non_atomic_set(mode);
            hal_brx::backend_slot<slot::acl_free_rule_backend>(handle_)(handle_, &r);
            EXPECT_EQ(nullptr, flx_container::rbe(r));
            EXPECT_EQ(trap_policers, kq_sim_object_count("policer"));
            hal_brx::backend_slot<slot::acl_free_rule_backend>(handle_)(handle_, &r);
            EXPECT_EQ(1, cleanup(n));
            EXPECT_EQ(empty, objects());
            kestd_acl_non_atomic_set(0);
        }
    });
}

// Cleanup tears down what the container still holds (key handles, regions,
// ACLs, counters, policers, SPAN sessions, its records), whatever the mode
// is at the time: a container replaced by an atomic install before the mode
// was switched on, or installed in non-atomic mode and cleaned up after it
// was switched off.  The policy-routing container ("iprule...") is bound
// under its own owner.
TEST_F(install, CleanupTearsDownWhatTheContainerStillHoldsWhateverTheMode)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const struct {
            const char *name;
            uint32_t owner;
            int install_mode, cleanup_mode;
        } rows[] = {{"acl", HAL_BRX_ACL_OWNER_NON_NFT, 0, 1},
                    {"iprule", HAL_BRX_ACL_OWNER_PBR, 0, 1},
                    {"acl", HAL_BRX_ACL_OWNER_NON_NFT, 1, 0},
                    {"iprule", HAL_BRX_ACL_OWNER_PBR, 1, 0}};
        for (const auto &c : rows) {
            SCOPED_TRACE(std::string(c.name) + (c.install_mode ? ", non-atomic then atomic" : ", atomic then non-atomic"));
            const sdk_objects before = objects();
            kestd_acl_non_atomic_set(c.install_mode);
            flx_container box(handle_, c.name);
            hal_acl_rule &police = box.rule();
            police.action_flags = HAL_ACL_ACTION_POLICE;
            police.action.police = {1, 0, 1000, 100, 3, 0};
            // Mirror sessions belong to the ordinary container.
            const bool ordinary = c.owner == HAL_BRX_ACL_OWNER_NON_NFT;
            hal_acl_rule &mirror = box.rule();
            if (ordinary) {
                mirror.action_flags = HAL_ACL_ACTION_SPAN;
                mirror.action.span.count = 1;
                mirror.action.span.ifkeys[0] = if_key(HAL_IF_TYPE_PORT, hp(3));
            } else {
                mirror.action_flags = HAL_ACL_ACTION_DROP;
            }
            hal_acl_table *n = box.classified();
            ASSERT_EQ(1, install_over(n, nullptr)) << hal_acl_get_hal_acl_err_str();
            hal_brx_flx_container_be *cbe = hal_brx_flx_container_backend_get(n);
            EXPECT_EQ(&cbe->acl_ids[0], data()->binding[0].owner_lists[c.owner]);
            EXPECT_EQ(before.sessions + (ordinary ? 1 : 0), objects().sessions);

            kestd_acl_non_atomic_set(c.cleanup_mode);
            data()->pending_container_be = hal_brx_flx_container_backend_alloc();
            void *pending = data()->pending_container_be;
            EXPECT_EQ(1, cleanup(n));
            EXPECT_EQ(nullptr, data()->pending_container_be);
            hal_brx_flx_container_backend_free(static_cast<hal_brx_flx_container_be *>(pending));
            EXPECT_EQ(before, objects());
            EXPECT_EQ(nullptr, hal_brx_flx_table_backend_get(&box.table(0)));
            EXPECT_EQ(nullptr, flx_container::rbe(police));
            EXPECT_EQ(nullptr, flx_container::rbe(mirror));
            EXPECT_NE(&cbe->acl_ids[0], data()->binding[0].owner_lists[c.owner]);
            kestd_acl_non_atomic_set(0);
        }

        // A container a non-atomic install replaced holds nothing: its
        // cleanup, in either mode, leaves the new one installed.
        kestd_acl_non_atomic_set(1);
        flx_container old_box(handle_);
        drops(old_box, 1);
        hal_acl_table *o = old_box.classified();
        ASSERT_EQ(1, install_over(o, nullptr));
        flx_container box(handle_);
        drops(box, 2);
        hal_acl_table *n = box.classified();
        ASSERT_EQ(1, install_over(n, o));
        const sdk_objects installed = objects();
        for (int mode : {1, 0}) {
            kestd_acl_non_atomic_set(mode);
            EXPECT_EQ(1, cleanup(o));
            EXPECT_EQ(installed, objects());
            EXPECT_EQ(&hal_brx_flx_container_backend_get(n)->acl_ids[0],
                      data()->binding[0].owner_lists[HAL_BRX_ACL_OWNER_NON_NFT]);
        }
        EXPECT_EQ(1, cleanup(n));
        // No container: nothing to tear down, in either mode.
        for (int mode : {1, 0}) {
            kestd_acl_non_atomic_set(mode);
            EXPECT_EQ(1, cleanup(nullptr));
        }
    });
}

// A cleanup goes on past a destroy the chip refuses (or a group write that
// would take the container out, whose ACLs then stay in use); what the chip
// kept is named by the engine's leftovers, the cleanup answers failure, and
// the next install writes the group and destroys what is left, so an
// install and cleanup after it leave the chip as before the first.
TEST_F(install, WhatTheChipKeptAtACleanupGoesWithTheNextInstall)
{
    struct row {
        const char *refused;  // its first call of the cleanup
    };
    for (const row &r : {row{"kq_api_acl_set"}, row{"kq_api_acl_region_set"}, row{"kq_api_acl_flex_key_set"},
                         row{"kq_api_bulk_counter_buffer_set"}, row{"kq_api_flow_counter_bulk_set"},
                         row{"kq_api_span_session_set"}, row{"kq_api_acl_group_set"}}) {
        SCOPED_TRACE(r.refused);
        isolated([&] {
            ASSERT_TRUE(up());
            const sdk_objects before = objects();
            const uint32_t bindings = kq_sim_object_count("acl_port_binding");
            {
                flx_container box(handle_);
                drops(box, 2);
                hal_acl_rule &mirror = box.rule();
                mirror.action_flags = HAL_ACL_ACTION_SPAN;
                mirror.action.span.count = 1;
                mirror.action.span.ifkeys[0] = if_key(HAL_IF_TYPE_PORT, hp(3));
                hal_acl_table *c = box.classified();
                ASSERT_EQ(1, install_over(c, nullptr));
                ASSERT_EQ(0, kq_sim_fault_set(r.refused, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
                EXPECT_EQ(0, cleanup(c)) << "the chip still holds some of the container";
            }
            EXPECT_NE(before, objects()) << "the chip kept the refused object";
            EXPECT_LT(0u, hal_brx_acl_leftover_count());
            flx_container box(handle_);
            drops(box, 1);
            hal_acl_table *c = box.classified();
            ASSERT_EQ(1, install_over(c, nullptr));
            EXPECT_EQ(0u, hal_brx_acl_leftover_count());
            EXPECT_EQ(1, cleanup(c));
            EXPECT_EQ(before, objects());
            EXPECT_EQ(std::vector<uint32_t>(), group_ids(0));
            EXPECT_EQ(bindings, kq_sim_object_count("acl_port_binding"));
        });
    }
}

// An incremental install whose commit stops part-way (the egress group
// empties, and a port's unbind is refused) falls back to the full
// non-atomic install: no group may still name an ACL of the new container
// when the incremental attempt undoes it, so nothing is refused as in use,
// the full install succeeds, and its teardown leaves the chip as before.
TEST_F(install, AnIncrementalCommitStoppedPartWayFallsBackCleanly)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const sdk_objects before = objects();
        kestd_acl_non_atomic_set(1);
        flx_container a(handle_), b(handle_), empty(handle_);
        hal_acl_rule &in = a.rule();
        a.ifs(in, true, {if_key(HAL_IF_TYPE_PORT, hp(0))});
        in.action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_rule &out = a.rule();
        a.ifs(out, false, {if_key(HAL_IF_TYPE_PORT, hp(1))});
        out.action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_table *ta = a.classified();
        ASSERT_EQ(1, install_over(ta, nullptr));

        hal_acl_rule &moved = b.rule();
        b.ifs(moved, true, {if_key(HAL_IF_TYPE_PORT, hp(2))});
        moved.action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_table *tb = b.classified();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_port_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        EXPECT_EQ(1, install_over(tb, ta));
        EXPECT_EQ(0, kq_sim_faults_unfired());
        kq_sim_fault_clear(nullptr);
        EXPECT_FALSE(logged_containing("destroy failed"));
        EXPECT_EQ(1, cleanup(ta));

        ASSERT_EQ(1, install_over(empty.classified(), tb));
        EXPECT_EQ(1, cleanup(tb));
        EXPECT_EQ(0u, hal_brx_acl_leftover_count());
        EXPECT_EQ(before, objects());
        kestd_acl_non_atomic_set(0);
    });
}

// An incremental install the chip stops part-way (the new ACL's port bind
// refused) is undone and the container built afresh: the entries and
// interface users the attempt made go with it, so the interface event once
// the port a rule names comes enables the rebuilt entry alone and leaves
// the chip as a run that was never refused.
TEST_F(install, AnUndoneIncrementalAttemptLeavesNoInterfaceUserBehind)
{
    const std::string fault_free = root_ + "/fault-free.txt";
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "fault-free");
        isolated([&] {
            ASSERT_TRUE(up());
            kestd_acl_non_atomic_set(1);
            const hal_if_key swp3 = if_key(HAL_IF_TYPE_PORT, hp(2));
            kestd_ifindex_add("swp3", 0, nullptr);
            flx_container a(handle_), b(handle_), empty(handle_);
            hal_acl_rule &in = a.rule();
            a.ifs(in, true, {if_key(HAL_IF_TYPE_PORT, hp(0))});
            in.action_flags = HAL_ACL_ACTION_DROP;
            hal_acl_table *ta = a.classified();
            ASSERT_EQ(1, install_over(ta, nullptr));

            hal_acl_rule &out = b.rule();
            b.ifs(out, false, {if_key(HAL_IF_TYPE_UNKNOWN, 0)}, "swp3");
            out.action_flags = HAL_ACL_ACTION_DROP;
            hal_acl_table *tb = b.classified();
            if (refused) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_port_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
            }
            EXPECT_EQ(1, install_over(tb, ta));
            EXPECT_EQ(0, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, cleanup(ta));
            const hal_brx_flx_region_desc *rd =
                flx_container::rbe(out)->chain_be->desc[HAL_BRX_ACL_DIR_EGRESS]->region_desc;
            EXPECT_EQ(1u, rd->rule_entries.n) << "one entry, the rebuilt one";

            kestd_ifindex_add("swp3", 90, &swp3);
            EXPECT_EQ(1, hal_brx::backend_slot<slot::acl_event_handler>(handle_)(handle_, tb, 0x4));
            if (!refused)
                testsupport::picture_keep(fault_free);
            else
                EXPECT_EQ(testsupport::picture_kept(fault_free), kq_sim_picture());

            ASSERT_EQ(1, install_over(empty.classified(), tb));
            EXPECT_EQ(1, cleanup(tb));
            kestd_acl_non_atomic_set(0);
        });
    }
}

// The update mode switched between installs: a container installed in
// non-atomic mode over an atomically installed one takes its regions over
// with key handles of its own; cleaned up after the mode went back to
// atomic (replaced by an atomic install), it still gives those key handles
// back, and the last container's teardown leaves the chip as it was.
TEST_F(install, KeyHandlesOfANonAtomicInstallGoWithItsCleanupInAtomicMode)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const sdk_objects before = objects();
        flx_container first(handle_), same(handle_), changed(handle_), empty(handle_);
        drops(first, 1);
        hal_acl_table *a = first.classified();
        ASSERT_EQ(1, install_over(a, nullptr));

        kestd_acl_non_atomic_set(1);
        drops(same, 1);
        hal_acl_table *b = same.classified();
        ASSERT_EQ(1, install_over(b, a));
        EXPECT_EQ(1, cleanup(a));

        kestd_acl_non_atomic_set(0);
        drops(changed, 2);
        hal_acl_table *c = changed.classified();
        ASSERT_EQ(1, install_over(c, b));
        const sdk_objects with_b = objects();
        EXPECT_EQ(1, cleanup(b));
        EXPECT_GT(with_b.keys, objects().keys) << "b's own key handles stay in the chip";

        kestd_acl_non_atomic_set(1);
        hal_acl_table *e = empty.classified();
        ASSERT_EQ(1, install_over(e, c));
        EXPECT_EQ(1, cleanup(c));
        EXPECT_EQ(before, objects());
        kestd_acl_non_atomic_set(0);
    });
}

// A chip without ATCAM keeps half the TCAM free for the next container: the
// container being built holds a placeholder's share, handed to it as the
// old container at the next install and given back with its cleanup.
TEST_F(install, PlaceholdersFollowTheContainersOnAChipWithoutAtcam)
{
    board("corvane");
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(2, pool());
        flx_container a(handle_);
        drops(a, 2);
        hal_acl_table *ta = a.classified();
        ASSERT_EQ(1, install_over(ta, nullptr));
        EXPECT_EQ(1, pool());
        hal_brx_flx_tcam_resource *first = gl_resource;
        ASSERT_NE(nullptr, first);

        flx_container b(handle_);
        drops(b, 2);
        hal_acl_table *tb = b.classified();
        ASSERT_EQ(1, install_over(tb, ta));
        EXPECT_EQ(first, hal_brx_flx_container_backend_get(ta)->resource) << "the old container holds its share";
        EXPECT_EQ(0, pool());
        EXPECT_EQ(1, cleanup(ta));
        EXPECT_EQ(1, pool()) << "and gives it back with its cleanup";

        // A failed install gives back what it took; the old container keeps its share.
        flx_container c(handle_);
        hal_acl_rule &bad = c.rule();
        c.ifs(bad, false, {if_key(HAL_IF_TYPE_PORT, hp(0)), if_key(HAL_IF_TYPE_PORT, hp(1))});
        EXPECT_EQ(0, install_over(c.classified(), tb));
        EXPECT_EQ(nullptr, gl_resource);
        EXPECT_EQ(1, pool());
        EXPECT_NE(nullptr, hal_brx_flx_container_backend_get(tb)->resource);
        EXPECT_EQ(1, cleanup(tb));
        EXPECT_EQ(2, pool());

        // A failed policy-routing install reuses the ordinary container's
        // placeholder and must not give it back while that one holds it.
        flx_container d(handle_);
        drops(d, 2);
        hal_acl_table *td = d.classified();
        ASSERT_EQ(1, install_over(td, nullptr));
        hal_brx_flx_tcam_resource *held = gl_resource;
        ASSERT_NE(nullptr, held);
        ASSERT_EQ(1, pool());
        flx_container e(handle_, "iprule");
        hal_acl_rule &refused = e.rule();
        e.ifs(refused, false, {if_key(HAL_IF_TYPE_PORT, hp(0)), if_key(HAL_IF_TYPE_PORT, hp(1))});
        EXPECT_EQ(0, install_over(e.classified(), nullptr));
        EXPECT_EQ(held, gl_resource);
        EXPECT_EQ(1, pool());
    });
}

// The TCAM share the containers build in is given back once no container
// holds a region: a switch whose containers were all replaced by empty ones
// (or torn down by a failed non-atomic install) shows the chip it was
// brought up with, whatever the update mode was at each install, while a
// policy-routing container still standing in the share keeps it.
TEST_F(install, TheTcamShareGoesBackOnceNoContainerHoldsARegion)
{
    // pbr_input_only: a policy-routing container whose one rule sits on the
    // input hook (no region); the one it replaces stands in the share until
    // its cleanup.
    enum step { atomic, non_atomic, acl, acl_empty, acl_refused, pbr, pbr_empty, pbr_input_only, share_held };
    const struct {
        const char *name;
        std::vector<step> steps;
    } rows[] = {
        {"switched to non-atomic after an atomic install", {acl, non_atomic, acl_empty}},
        {"non-atomic throughout", {non_atomic, acl, acl, acl_empty}},
        {"a non-atomic install refused after the old container went", {non_atomic, acl, acl_refused}},
        {"a policy-routing container alone, atomic", {pbr, pbr_empty}},
        {"a policy-routing container replaced by one without regions, atomic", {pbr, pbr_input_only}},
        {"back to atomic with the last container non-atomic", {non_atomic, acl, atomic, acl_empty}},
        {"kept while the policy-routing container stands", {non_atomic, pbr, acl, acl_empty, share_held, pbr_empty}},
    };
    board("corvane_a1");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        isolated([&] {
            ASSERT_TRUE(up());
            const int start_pool = pool();
            const std::vector<std::string> start = kq_sim_picture();
            std::deque<flx_container> boxes;
            flx_container *current[2] = {nullptr, nullptr};  // ordinary, policy routing
            // The daemon's replacement: the new container over the current
            // one, whose rule records then go before its cleanup.
            auto replace = [&](bool policy_routing, int drop_rules, bool refused, bool input_only = false) {
                flx_container &box = boxes.emplace_back(handle_, policy_routing ? "iprule" : "acl");
                drops(box, drop_rules);
                if (input_only)
                    box.rule(0, HAL_ACL_FAMILY_IP, HAL_ACL_CHAIN_INPUT).action_flags = HAL_ACL_ACTION_DROP;
                if (refused) {
                    hal_acl_rule &bad = box.rule();
                    box.ifs(bad, false, {if_key(HAL_IF_TYPE_PORT, hp(0)), if_key(HAL_IF_TYPE_PORT, hp(1))});
                }
                flx_container *&cur = current[policy_routing ? 1 : 0];
                hal_acl_table *o = cur ? cur->tables() : nullptr;
                ASSERT_EQ(refused ? 0 : 1, install_over(box.classified(), o)) << hal_acl_get_hal_acl_err_str();
                if (refused)
                    return;
                if (input_only) {
                    EXPECT_EQ(start_pool - 1, pool()) << "the old container's regions stand in the share";
                }
                if (o) {
                    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
                        for (uint64_t i = 0; i < o[t].rules.n; ++i)
                            hal_brx::backend_slot<slot::acl_free_rule_backend>(handle_)(
                                handle_, static_cast<hal_acl_rule *>(o[t].rules.a[i]));
                    EXPECT_EQ(1, cleanup(o));
                }
                cur = &box;
            };
            for (step s : row.steps) {
                switch (s) {
                case atomic: kestd_acl_non_atomic_set(0); break;
                case non_atomic: kestd_acl_non_atomic_set(1); break;
                case acl: replace(false, 2, false); break;
                case acl_empty: replace(false, 0, false); break;
                case acl_refused: replace(false, 1, true); break;
                case pbr: replace(true, 2, false); break;
                case pbr_empty: replace(true, 0, false); break;
                case pbr_input_only: replace(true, 0, false, true); break;
                case share_held: EXPECT_EQ(start_pool - 1, pool()); break;
                }
            }
            kestd_acl_non_atomic_set(0);
            EXPECT_EQ(start_pool, pool());
            EXPECT_EQ(start, kq_sim_picture());
        });
    }
}

// A datagram socket standing in for the service manager.
struct notify_socket {
    int fd = -1;
    std::string path;
    notify_socket()
    {
        path = "/tmp/acl28-notify-" + std::to_string(getpid());
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        unlink(path.c_str());
        EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
        setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    ~notify_socket()
    {
        unsetenv("NOTIFY_SOCKET");
        close(fd);
        unlink(path.c_str());
    }
    std::string received()
    {
        char buf[256] = {};
        const ssize_t n = recv(fd, buf, sizeof buf - 1, MSG_DONTWAIT);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
};

TEST_F(install, NonAtomicInstallSwapsBehindTheDenyAcl)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(0, kestd_zof_write("/config/brx_inc_na_mode", "0", nullptr));
        flx_container old_box(handle_);
        three_directions(old_box);
        hal_acl_table *o = old_box.classified();
        ASSERT_EQ(1, install_over(o, nullptr));
        const std::vector<uint32_t> old_ids = acl_ids(filter_chain(old_box));
        // Another owner's ACL that stays in the ingress group throughout.
        id_list other{make_acl(0)};
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 0, HAL_BRX_ACL_OWNER_IACL_PROLOGUE, &other));

        kestd_acl_non_atomic_set(1);
        flx_container box(handle_);
        three_directions(box);
        hal_acl_table *n = box.classified();
        const size_t from = kq_sim_call_count();
        ASSERT_EQ(1, install_over(n, o));
        EXPECT_TRUE(logged("Attempting non-atomic install of acl"));
        std::vector<std::string> seq;
        for (const kq_sim_call_t &c : calls(from)) {
            const std::string f = c.func;
            const unsigned long long cmd = call_arg_num(c, "cmd").value_or(0);
            if (f == "kq_api_acl_group_set" && *call_arg(c, "dir") == "0")
                seq.push_back("group0 " + *call_arg(c, "ids"));
            else if (f == "kq_api_acl_flex_rules_set" && cmd == 3)
                seq.push_back("rules del");
            else if ((f == "kq_api_acl_set" || f == "kq_api_acl_region_set") && cmd == 13)
                seq.push_back(f == "kq_api_acl_set" ? "acl del" : "region del");
            else if ((f == "kq_api_acl_set" || f == "kq_api_acl_region_set") && cmd == 12)
                seq.push_back(f == "kq_api_acl_set" ? "acl new" : "region new");
        }
        const std::vector<uint32_t> new_ids = acl_ids(filter_chain(box));
        const std::string deny = "group0 " + std::to_string(data()->deny_acl_id);
        ASSERT_GE(seq.size(), 14u);
        EXPECT_EQ(deny, seq[0]) << "the deny ACL first";
        EXPECT_EQ("rules del", seq[1]);
        EXPECT_EQ(std::vector<std::string>({"acl del", "region del", "acl del", "region del", "acl del", "region del"}),
                  std::vector<std::string>(seq.begin() + 4, seq.begin() + 10));
        EXPECT_EQ("region new", seq[10]);
        EXPECT_EQ("group0 " + std::to_string(other.ids[0]) + "," + std::to_string(new_ids[0]), seq.back());
        EXPECT_EQ(nullptr, hal_brx_flx_table_backend_get(&old_box.table(0))) << "the old records are freed";
        EXPECT_EQ(1, cleanup(o)) << "a cleanup of the replaced container has nothing left to do";

        // A new container that fails: the owner is left without ACLs.
        flx_container bad(handle_);
        hal_acl_rule &r = bad.rule();
        bad.ifs(r, false, {if_key(HAL_IF_TYPE_PORT, hp(0)), if_key(HAL_IF_TYPE_PORT, hp(1))});
        EXPECT_EQ(0, install_over(bad.classified(), n));
        EXPECT_EQ(std::vector<uint32_t>({other.ids[0]}), group_ids(0));
        EXPECT_EQ(0u, data()->binding[0].flags & HAL_BRX_ACL_BINDING_DENY_ACTIVE);
        EXPECT_EQ(1, hal_brx_acl_group_binding_unset(handle_, 0, HAL_BRX_ACL_OWNER_IACL_PROLOGUE, &other));
        kestd_acl_non_atomic_set(0);
    });
}

// The non-atomic install's swap back from the deny ACL is a group write: one
// the chip refuses leaves the deny ACL dropping every packet, so the install
// answers failure, and the daemon's retry swaps the lists in.
TEST_F(install, ARefusedSwapBackFromTheDenyAclFailsTheInstallAndItsRetryLiftsIt)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(0, kestd_zof_write("/config/brx_inc_na_mode", "0", nullptr));
        kestd_acl_non_atomic_set(1);
        const uint32_t deny = data()->deny_acl_id;
        // Which group write of an empty install over one rule is the swap back
        // (the last write of the ingress group).
        flx_container first(handle_);
        drops(first, 1);
        hal_acl_table *a = first.classified();
        ASSERT_EQ(1, install_over(a, nullptr));
        flx_container empty_first(handle_);
        hal_acl_table *e1 = empty_first.classified();
        const size_t from = kq_sim_call_count();
        ASSERT_EQ(1, install_over(e1, a));
        const auto writes = calls_since(from, "kq_api_acl_group_set");
        uint32_t swap_back = 0;
        for (size_t i = 0; i < writes.size(); ++i)
            if (call_arg(writes[i], "dir") == "0")
                swap_back = static_cast<uint32_t>(i + 1);
        ASSERT_LT(1u, swap_back) << "the deny ACL's write comes first";

        flx_container second(handle_);
        drops(second, 1);
        hal_acl_table *b = second.classified();
        ASSERT_EQ(1, install_over(b, e1));
        flx_container empty_second(handle_);
        hal_acl_table *e2 = empty_second.classified();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, swap_back));
        EXPECT_EQ(0, install_over(e2, b)) << "the deny ACL still drops everything";
        EXPECT_EQ(std::vector<uint32_t>({deny}), group_ids(0));
        EXPECT_EQ(1, install_over(e2, b)) << "the daemon's retry";
        EXPECT_EQ(std::vector<uint32_t>(), group_ids(0));
        EXPECT_EQ(0u, data()->binding[0].flags & HAL_BRX_ACL_BINDING_DENY_ACTIVE);
        EXPECT_EQ(1, cleanup(b));
        EXPECT_EQ(1, cleanup(e2));
        kestd_acl_non_atomic_set(0);
    });
}

// Replacing a container by an empty one (install, then the old one's
// cleanup, as the daemon does) empties the ingress group and unbinds it from
// every port: in non-atomic mode the install does, in atomic mode the
// cleanup.  A port's unbind the chip refuses leaves ports bound to a group
// that filters nothing, so the replacement answers failure, and the daemon's
// retry (the replacement sent again) unbinds the rest, the ports unbound
// already answering "not bound".
TEST_F(install, ARefusedUnbindAsTheGroupEmptiesFailsTheReplacementAndItsRetryUnbindsTheRest)
{
    for (const bool non_atomic : {false, true}) {
        SCOPED_TRACE(non_atomic ? "non-atomic" : "atomic");
        isolated([&] {
            ASSERT_TRUE(up());
            ASSERT_EQ(0, kestd_zof_write("/config/brx_inc_na_mode", "0", nullptr));
            kestd_acl_non_atomic_set(non_atomic ? 1 : 0);
            const uint32_t bindings = kq_sim_object_count("acl_port_binding");
            std::deque<flx_container> boxes;
            hal_acl_table *current = nullptr;
            auto replace = [&] {
                hal_acl_table *n = boxes.emplace_back(handle_).classified();
                if (install_over(n, current) != 1)
                    return false;
                hal_acl_table *old = std::exchange(current, n);
                return !old || cleanup(old) == 1;
            };
            drops(boxes.emplace_back(handle_), 1);
            current = boxes.back().classified();
            ASSERT_EQ(1, install_over(current, nullptr));
            ASSERT_LT(bindings + 1, kq_sim_object_count("acl_port_binding"));

            ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_port_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
            EXPECT_FALSE(replace()) << "ports stay bound";
            EXPECT_EQ(0, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(replace()) << "the daemon's retry";
            EXPECT_EQ(bindings, kq_sim_object_count("acl_port_binding"));
            EXPECT_EQ(std::vector<uint32_t>(), group_ids(0));
            EXPECT_EQ(1, cleanup(current));
            kestd_acl_non_atomic_set(0);
        });
    }
}

// An incremental attempt the chip stops after its rules were built (a
// port's unbind as the ingress group empties, the entries' write, a group
// write) is undone, and the full install after it answers success with the
// chip as the attempt never stopped, also when the chip keeps the attempt's
// region as the undo destroys it (the leftovers destroy it later; the full
// install places its entries from the first offset of the region it makes).
// The next install, whose egress rule is unchanged, takes that region over
// with the key layout it was made with, as it does after a fault-free
// install: nothing the undone attempt built is still listed in the region
// beside what the full install built.
TEST_F(install, TheNextInstallTakesOverWhatTheFullInstallAfterAnUndoneAttemptBuilt)
{
    struct refusal {
        const char *call;
        uint32_t nth;                       // of the call in the replacement
        const char *undo_call = nullptr;    // and one of the attempt's undo
        uint32_t undo_nth = 0;
    };
    static constexpr refusal kRefusals[] = {
        {"kq_api_acl_port_bind_set", 1},
        {"kq_api_acl_flex_rules_set", 1},
        {"kq_api_acl_group_set", 1},
        // The attempt's region kept by the chip as the undo destroys it.
        {"kq_api_acl_port_bind_set", 1, "kq_api_acl_region_set", 2},
    };
    for (const refusal &r : kRefusals) {
        SCOPED_TRACE(std::string(r.call) + (r.undo_call ? std::string(" and ") + r.undo_call : ""));
        const std::string kept = root_ + "/fault-free-";
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(refused ? "refused" : "fault-free");
            isolated([&] {
                ASSERT_TRUE(up());
                ASSERT_EQ(0, kestd_zof_write("/config/brx_inc_na_mode", "1", nullptr));
                std::deque<flx_container> boxes;
                // A drop of what port `in` takes for 30.0.net.0/24 (none
                // when in < 0) and of what port `out` sends.
                auto container = [&](int in, uint8_t net, uint32_t out) {
                    flx_container &box = boxes.emplace_back(handle_);
                    if (in >= 0) {
                        hal_acl_rule &rule = box.rule();
                        box.ifs(rule, true, {if_key(HAL_IF_TYPE_PORT, hp(static_cast<size_t>(in)))});
                        rule.action_flags = HAL_ACL_ACTION_DROP;
                        rule.match_flags |= HAL_ACL_MATCH_DST_IP;
                        rule.dst_ip[0] = 30;
                        rule.dst_ip[2] = net;
                        std::memset(rule.dst_mask, 0xff, 3);
                    }
                    hal_acl_rule &rule = box.rule();
                    box.ifs(rule, false, {if_key(HAL_IF_TYPE_PORT, hp(out))});
                    rule.action_flags = HAL_ACL_ACTION_DROP;
                    return box.classified();
                };
                auto same_as_fault_free = [&](const char *step) {
                    const std::string file = kept + step;
                    if (!refused)
                        testsupport::picture_keep(file);
                    else
                        EXPECT_EQ("", testsupport::picture_changes(testsupport::picture_kept(file), kq_sim_picture()))
                            << "after " << step;
                };
                hal_acl_table *a = container(3, 1, 3);
                ASSERT_EQ(1, install_over(a, nullptr));
                kestd_acl_non_atomic_set(1);

                // Port 3's rules give way to port 1's egress rule alone.
                hal_acl_table *b = container(-1, 0, 1);
                if (refused) {
                    ASSERT_EQ(0, kq_sim_fault_set(r.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, r.nth));
                    if (r.undo_call) {
                        ASSERT_EQ(0, kq_sim_fault_set(r.undo_call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, r.undo_nth));
                    }
                }
                EXPECT_EQ(1, install_over(b, a));
                EXPECT_EQ(0, kq_sim_faults_unfired());
                kq_sim_fault_clear(nullptr);
                if (refused) {
                    EXPECT_TRUE(logged(" Incrmental Non-atomic installation failed.Trying non-atomic install for acl"));
                }
                EXPECT_EQ(1, cleanup(a));
                same_as_fault_free("replaced");

                // The egress rule stays; an ingress rule of port 1 comes.
                hal_acl_table *c = container(1, 0, 1);
                EXPECT_EQ(1, install_over(c, b));
                EXPECT_EQ(1, cleanup(b));
                same_as_fault_free("next");
                kestd_acl_non_atomic_set(0);
            });
        }
    }
}

TEST_F(install, AFailedIncrementalAttemptFeedsTheWatchdogAndRunsTheFullInstall)
{
    isolated([&] {
        ASSERT_TRUE(up());
        notify_socket manager;
        ASSERT_EQ(0, kestd_zof_write("/config/brx_inc_na_mode", "1", nullptr));
        kestd_acl_non_atomic_set(1);
        flx_container old_box(handle_);
        three_directions(old_box);
        hal_acl_table *o = old_box.classified();
        ASSERT_EQ(1, install_over(o, nullptr));
        EXPECT_EQ("", manager.received()) << "no old container: no incremental attempt";

        // The egress chain descriptor changes; the chip refuses its new region.
        flx_container box(handle_);
        three_directions(box);
        hal_acl_rule &extra = box.rule();
        box.ifs(extra, false, {if_key(HAL_IF_TYPE_PORT, hp(2))});
        extra.action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_table *n = box.classified();
        kq_sim_fault_set("kq_api_acl_region_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, 1);
        ASSERT_EQ(1, install_over(n, o));
        EXPECT_TRUE(logged("New region inc-install failed "));
        EXPECT_TRUE(logged(" Incrmental Non-atomic installation failed.Trying non-atomic install for acl"));
        EXPECT_EQ("WATCHDOG=1", manager.received());
        const std::vector<uint32_t> ids = acl_ids(filter_chain(box));
        for (uint32_t d = 0; d < 3; ++d)
            EXPECT_EQ(std::vector<uint32_t>({ids[d]}), group_ids(d));

        // A SPAN failure of the incremental attempt stops the install; the
        // old container keeps its regions, bound.
        const sdk_objects before = objects();
        flx_container third(handle_);
        three_directions(third);
        hal_acl_rule &mirror = third.rule();
        mirror.action_flags = HAL_ACL_ACTION_SPAN | HAL_ACL_ACTION_PSAMPLE;
        mirror.action.span.count = 1;
        mirror.action.span.ifkeys[0] = if_key(HAL_IF_TYPE_PORT, hp(3));
        is_mirror_agent_supported = 0;
        hal_acl_table *t = third.classified();
        EXPECT_EQ(0, install_over(t, n));
        is_mirror_agent_supported = 1;
        EXPECT_EQ(1u, t[0].install_flags[1]);
        for (uint32_t d = 0; d < 3; ++d)
            EXPECT_EQ(std::vector<uint32_t>({ids[d]}), group_ids(d));
        EXPECT_EQ(before, objects()) << "nothing of the failed container stays, nothing of the old one goes";
        kestd_acl_non_atomic_set(0);
        EXPECT_EQ(1, cleanup(n));
    });
}


// A create the chip refuses while the incremental attempt builds the changed
// chain's region (its key query, its counter batch or the batch's buffer)
// undoes the attempt, and the full non-atomic install after it answers
// success: every direction's group holds the new container's ACL, the ports
// are bound as before, and nothing of the attempt stays behind.
TEST_F(install, ACreateRefusedInTheIncrementalAttemptEndsInABoundFullInstall)
{
    for (const char *refused :
         {"kq_api_acl_flex_key_attr_get", "kq_api_flow_counter_bulk_set", "kq_api_bulk_counter_buffer_set"}) {
        SCOPED_TRACE(refused);
        isolated([&] {
            ASSERT_TRUE(up());
            ASSERT_EQ(0, kestd_zof_write("/config/brx_inc_na_mode", "1", nullptr));
            kestd_acl_non_atomic_set(1);
            const sdk_objects before = objects();
            flx_container old_box(handle_), box(handle_), empty(handle_);
            three_directions(old_box);
            hal_acl_table *o = old_box.classified();
            ASSERT_EQ(1, install_over(o, nullptr));
            const uint32_t bindings = kq_sim_object_count("acl_port_binding");

            three_directions(box);
            hal_acl_rule &extra = box.rule();
            box.ifs(extra, false, {if_key(HAL_IF_TYPE_PORT, hp(2))});
            extra.action_flags = HAL_ACL_ACTION_DROP;
            hal_acl_table *n = box.classified();
            ASSERT_EQ(0, kq_sim_fault_set(refused, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
            EXPECT_EQ(1, install_over(n, o));
            EXPECT_EQ(0, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(logged(" Incrmental Non-atomic installation failed.Trying non-atomic install for acl"));
            const std::vector<uint32_t> ids = acl_ids(filter_chain(box));
            for (uint32_t d = 0; d < 3; ++d) {
                ASSERT_NE(HAL_BRX_ACL_ID_NONE, ids[d]) << "direction " << d;
                EXPECT_EQ(std::vector<uint32_t>({ids[d]}), group_ids(d)) << "direction " << d;
                const uint32_t region = filter_chain(box)->desc[d]->region_desc->region_group.region_id;
                EXPECT_EQ(d < 2 ? 1u + d : 0u, kq_sim_object_record<kq_sim_acl_region_t>("acl_region", region).rules)
                    << "direction " << d;
            }
            EXPECT_EQ(bindings, kq_sim_object_count("acl_port_binding"));
            EXPECT_EQ(0u, hal_brx_acl_leftover_count());

            // The empty container tears the last one down.
            EXPECT_EQ(1, install_over(empty.classified(), n));
            EXPECT_EQ(1, cleanup(n));
            EXPECT_EQ(before, objects());
            kestd_acl_non_atomic_set(0);
        });
    }
}

} // namespace
} // namespace acl
