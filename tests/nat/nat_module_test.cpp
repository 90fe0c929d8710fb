// The NAT module: its instance built in initialisation pass 1 with the two
// NAT ACLs, operations 239, 240, 241 and 249, the size keys and the
// /run/nat_info nodes.
#include <gtest/gtest.h>
#include <kq_sim_objects.h>

#include <kestd_test.h>

#include "backend/brx/acl/hal_brx_acl.h"
#include "backend/brx/acl/hal_brx_backend_slots_acl.h"
#include "backend/brx/acl_apps/hal_brx_backend_slots_nat.h"
#include "backend/brx/acl_apps/hal_brx_rflx.h"
#include "tests/nat/nat_fixture.h"

namespace slot = hal_brx::slot;

namespace nat {
namespace {

using module = nat_switch;

// Counts over the whole chip, not NAT's share, so they mean something only when two snapshots are
// compared. The defaulted comparison covers all four fields.
struct chip_objects {
    uint32_t keys = 0, regions = 0, acls = 0;
    size_t counters = 0;
    bool operator==(const chip_objects &) const = default;
};
chip_objects objects()
{
    chip_objects o;
    o.keys = kq_sim_object_count("acl_key");
    o.regions = kq_sim_object_count("acl_region");
    o.acls = kq_sim_object_count("acl");
    o.counters = kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS);
    return o;
}

// Takes the group id from the daemon's binding but the members from the chip's own record, so it
// shows what is really bound and not what the daemon believes.
std::vector<uint32_t> group_ids(hal_brx_backend *h, uint32_t dir)
{
    const auto g = kq_sim_object_record<kq_sim_acl_group_t>("acl_group",
                                                         hal_brx_acl_module_data_get(h)->binding[dir].group_id);
    return std::vector<uint32_t>(g.acls, g.acls + g.count);
}

bool holds(const std::vector<uint32_t> &v, uint32_t x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

// The chip after a whole tear-down: both ACLs with their keys, regions and
// 2176 slot counters gone from what the build made.
void expect_torn_down(const chip_objects &built)
{
    // The expected loss is added to the smaller count, as the counts are unsigned and subtracting
    // from one that is too small would wrap.
    const chip_objects gone = objects();
    EXPECT_EQ(gone.keys + 2, built.keys);
    EXPECT_EQ(gone.regions + 2, built.regions);
    EXPECT_EQ(gone.acls + 2, built.acls);
    // Each ACL has a counter for every slot, 1024 + 64 = 1088, and two ACLs make 2176. This holds
    // for the default sizes only, so a test with other sizes cannot use this helper.
    EXPECT_EQ(gone.counters + 2176, built.counters);
}

// Follows one instance through its life: built by the bring-up, built again without effect, torn
// down with a rule in it, torn down again, and rebuilt to the same object counts.
TEST_F(module, PassOneBuildsBothAclsAndSlots239And240RebuildAndRemoveThem)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        EXPECT_EQ(hal_brx_nat_initialised(handle_), 1);
        // The two ACLs differ in direction and in their last key only; the seven keys before it
        // are the same, in the same order.
        const struct {
            hal_brx_flx_nat_acl *acl;
            uint32_t dir, last;
        } acls[] = {{&snat(), HAL_BRX_ACL_DIR_RIF_EGRESS, 1527}, {&dnat(), HAL_BRX_ACL_DIR_RIF_INGRESS, 1526}};
        for (const auto &a : acls) {
            SCOPED_TRACE(a.dir);
            EXPECT_EQ(a.acl->direction, a.dir);
            const std::vector<uint32_t> keys(a.acl->key_list.keys, a.acl->key_list.keys + a.acl->key_list.count);
            EXPECT_EQ(keys, (std::vector<uint32_t>{1515, 1522, 500, 501, 505, 1000, 1001, a.last}));
            kq_sim_acl_region_t region{};
            ASSERT_TRUE(kq_sim_object_get("acl_region", a.acl->region.region_group.region_id, region));
            // A new region holds no rules, though its full size of 1024 + 64 is already reserved.
            EXPECT_EQ(region.rules, 0u);
            EXPECT_EQ(region.size, 1088u);
            EXPECT_EQ(a.acl->config_rule_region.start_offset, 1024u);
            ASSERT_EQ(a.acl->nat_acl_id_list.count, 1u);
            EXPECT_TRUE(holds(group_ids(handle_, a.dir), a.acl->nat_acl_id_list.ids[0]));
            // The binding keeps the address of the instance's own id list, so this compares
            // pointers, not contents.
            EXPECT_EQ(hal_brx_acl_module_data_get(handle_)->binding[a.dir].owner_lists[HAL_BRX_ACL_OWNER_DYNAMIC_NAT],
                      &a.acl->nat_acl_id_list);
        }
        EXPECT_EQ(nodes(), (std::vector<uint32_t>{0, 0, 1024, 1024, 0, 0, 64, 64}));
        // The reference for both later steps: the tear-down must fall short of it by exactly NAT's
        // objects, and the rebuild must match it again.
        const chip_objects built = objects();

        // Built already: logged, nothing reaches the SDK.
        const size_t mark = kq_sim_call_count();
        EXPECT_EQ(hal_brx::backend_slot<slot::nat_hw_init>(handle_)(handle_), 1);
        EXPECT_TRUE(logged("NAT: already initialised"));
        EXPECT_EQ(kq_sim_call_count(), mark);

        // Puts a rule in place, so that the tear-down has to deal with one still in use.
        hal_nat_rule r = rule(7);
        ASSERT_EQ(add(r), 1);
        EXPECT_EQ(hal_brx::backend_slot<slot::nat_hw_deinit>(handle_)(handle_), 1);
        EXPECT_EQ(hal_brx_nat_initialised(handle_), 0);
        expect_torn_down(built);
        EXPECT_TRUE(group_ids(handle_, HAL_BRX_ACL_DIR_RIF_EGRESS).empty());
        // The maxima come from the configuration and not from the instance, so they remain while
        // the counts read 0.
        EXPECT_EQ(nodes(), (std::vector<uint32_t>{0, 0, 1024, 1024, 0, 0, 64, 64}));
        // Torn down twice: nothing to do.
        EXPECT_EQ(hal_brx::backend_slot<slot::nat_hw_deinit>(handle_)(handle_), 1);

        EXPECT_EQ(hal_brx::backend_slot<slot::nat_hw_init>(handle_)(handle_), 1);
        EXPECT_EQ(hal_brx_nat_initialised(handle_), 1);
        EXPECT_EQ(objects(), built);
        // Starts from values that match none of the expected ones, so each 9 replaced proves that
        // the slot wrote that field.
        hal_nat_config cfg{9, 9, 9};
        EXPECT_EQ(hal_brx::backend_slot<slot::nat_config_hw_set>(handle_)(handle_, &cfg), 1);
        EXPECT_EQ(cfg.mode, 0u);
        EXPECT_EQ(cfg.rules_max, 1024u);
        EXPECT_EQ(cfg.config_rules_max, 64u);
    });
}

// A tear-down the chip refuses part of answers failure, and the tear-down
// sent again leaves the chip as a clean one does: a refused unbind keeps
// the instance whole and bound; an object the chip would not destroy is
// kept and destroyed again.
TEST_F(module, RefusedTearDownAnswersFailureAndItsRetryFinishesIt)
{
    // Each row refuses one SDK call of the tear-down. Only the refused group call leaves the
    // instance initialised; with the others it counts as gone while some of its chip objects
    // remain for the retry.
    const struct {
        const char *call;
        uint32_t nth;  // from the tear-down on
        bool whole;    // the instance stays initialised
    } cases[] = {
        {"kq_api_acl_group_set", 2, true},     {"kq_api_acl_set", 1, false},
        {"kq_api_acl_region_set", 2, false},   {"kq_api_acl_flex_key_set", 1, false},
        {"kq_api_flow_counter_set", 7, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        isolated([&] {
            ASSERT_NE(up(), nullptr);
            const chip_objects built = objects();
            // Set after the bring-up, so that nth counts the tear-down's calls alone.
            ASSERT_EQ(kq_sim_fault_set(c.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, c.nth), 0);
            EXPECT_EQ(hal_brx::backend_slot<slot::nat_hw_deinit>(handle_)(handle_), 0);
            // Shows that the fault really struck. Without this, a tear-down making fewer calls
            // than nth would leave the row testing nothing.
            EXPECT_EQ(kq_sim_faults_unfired(), 0u);
            EXPECT_EQ(hal_brx_nat_initialised(handle_), c.whole ? 1 : 0);
            // A region the chip kept keeps its key: the key is not asked to go.
            EXPECT_EQ(std::string(c.call) == "kq_api_acl_flex_key_set", logged_containing("acl key type"));
            // The refused call is the second to the groups, so one ACL may already have been
            // unbound by then; both must be found bound afterwards.
            if (c.whole) {
                EXPECT_EQ(objects(), built);
                EXPECT_TRUE(holds(group_ids(handle_, HAL_BRX_ACL_DIR_RIF_EGRESS), snat().nat_acl_id_list.ids[0]));
                EXPECT_TRUE(holds(group_ids(handle_, HAL_BRX_ACL_DIR_RIF_INGRESS), dnat().nat_acl_id_list.ids[0]));
            }
            // Compared as std::string, since == on two char pointers would compare addresses.
            if (std::string(c.call) == "kq_api_flow_counter_set") {
                // The kept slot counter refused again: the tear-down sent
                // again still answers failure.
                ASSERT_EQ(kq_sim_fault_set(c.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1), 0);
                EXPECT_EQ(hal_brx::backend_slot<slot::nat_hw_deinit>(handle_)(handle_), 0);
            }
            // With no fault left, the retry finishes what the earlier attempts left over, and the
            // chip must then look as it does after a clean tear-down.
            EXPECT_EQ(hal_brx::backend_slot<slot::nat_hw_deinit>(handle_)(handle_), 1);
            EXPECT_EQ(hal_brx_nat_initialised(handle_), 0);
            expect_torn_down(built);
            EXPECT_TRUE(group_ids(handle_, HAL_BRX_ACL_DIR_RIF_INGRESS).empty());
            // A leftover from the refused attempt would show here as a failed build or a higher
            // object count.
            EXPECT_EQ(hal_brx::backend_slot<slot::nat_hw_init>(handle_)(handle_), 1);
            EXPECT_EQ(objects(), built);
        });
    }
}

// With dynamic NAT switched off, building is a success that does nothing, whereas adding or ageing
// a rule fails for want of an instance.
TEST_F(module, DisabledBuildsNothingButShowsTheMaxima)
{
    isolated([&] {
        ASSERT_NE(up(false), nullptr);
        // Taken after the bring-up, so the comparison below covers only the explicit init call.
        const chip_objects before = objects();
        EXPECT_EQ(hal_brx::backend_slot<slot::nat_hw_init>(handle_)(handle_), 1);
        EXPECT_TRUE(logged("NAT: dynamic nat is not enabled"));
        EXPECT_EQ(hal_brx_nat_initialised(handle_), 0);
        EXPECT_EQ(objects(), before);
        EXPECT_EQ(data()->nat.db.rule_db, nullptr);
        EXPECT_EQ(nodes(), (std::vector<uint32_t>{0, 0, 1024, 1024, 0, 0, 64, 64}));
        // No instance: a rule finds nothing to go into.
        hal_nat_rule r = rule(1);
        EXPECT_EQ(add(r), 0);
        EXPECT_EQ(age(r), 0);
        EXPECT_EQ(r.nat_data.nat_rule_state, HAL_NAT_RULE_STATE_ERROR);
    });
}

// The board itself comes up; only the NAT operations fail on it. Asking for the support state is
// the exception: it answers 1 and leaves the flag alone.
TEST_F(module, ChipWithoutNatRefusesTheOperations)
{
    isolated([&] {
        // The board has to be chosen before up() brings it up.
        board("corvane_a1");
        ASSERT_NE(up(), nullptr);
        EXPECT_EQ(hal_brx::backend_slot<slot::nat_hw_init>(handle_)(handle_), 0);
        EXPECT_EQ(hal_brx::backend_slot<slot::nat_hw_deinit>(handle_)(handle_), 0);
        // One line from the init and one from the deinit.
        EXPECT_EQ(log_count("ERR NAT: unsupported platform"), 2u);
        // 7 is neither of the answers 0 and 1, so finding it unchanged proves that nothing was
        // written.
        uint8_t flag = 7;
        EXPECT_EQ(hal_brx::backend_slot<slot::nat_get_support_state>(handle_)(handle_, &flag), 1);
        EXPECT_EQ(flag, 7);
        hal_nat_config cfg{};
        EXPECT_EQ(hal_brx::backend_slot<slot::nat_config_hw_set>(handle_)(handle_, &cfg), 0);
        EXPECT_TRUE(logged("ERR invalid nat engine"));
        EXPECT_TRUE(logged("ERR invalid nat module data"));
        hal_nat_rule r = rule(1);
        EXPECT_EQ(add(r), 0);
        EXPECT_EQ(del(r), 0);
        EXPECT_EQ(age(r), 0);
    });
}

TEST_F(module, SupportStateOnAChipWithNat)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        uint8_t flag = 0;
        EXPECT_EQ(hal_brx::backend_slot<slot::nat_get_support_state>(handle_)(handle_, &flag), 1);
        EXPECT_EQ(flag, 1);
    });
}

// With 1100 counters and 1088 slots per ACL, the first ACL leaves 12 for the second, so the build
// breaks off half way and has to take back what it made.
TEST_F(module, CounterExhaustionInPassOneLeavesNothingAndStopsTheBringUp)
{
    isolated([&] {
        // Does the steps of up() by hand, since the bring-up is expected to fail and the handle is
        // still needed afterwards. The counter limit must be in place before the backend is
        // initialised.
        kestd_dynamic_nat_set(1);
        four_ports();
        // Room for the SNAT ACL's slots and a few more: the DNAT ACL runs out.
        ASSERT_EQ(kq_sim_flow_counter_capacity_set(KQ_FLOW_COUNTER_TYPE_PACKETS, 1100), 0);
        enumeration e = enumerate();
        // The port array is the caller's to free and is not needed here.
        std::free(e.ports);
        ASSERT_EQ(e.found, 1);
        EXPECT_EQ(hal_brx_backend_init(e.handle, 0), 0);
        EXPECT_TRUE(logged("ERR Failed to initialise nat backend"));
        EXPECT_TRUE(logged("ERR NAT: failed to init nat flex module"));
        EXPECT_EQ(kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS), 0u);
        // Whatever NAT made in the chip it removed again.
        auto made_and_removed = [](const char *func, const char *key, unsigned long long value) {
            // Counts the creating and removing calls from the log, because the object counts at
            // the end cannot tell an object removed again from one never made.
            int made = 0, removed = 0;
            for (const kq_sim_call_t &c : calls_of(func)) {
                // A call without the argument counts as all ones, which matches none of the values
                // asked for.
                if (call_arg_num(c, key).value_or(~0ull) != value)
                    continue;
                const auto cmd = call_arg_num(c, "cmd").value_or(0);
                made += cmd == KQ_ACCESS_CMD_CREATE;
                // Either command counts as a removal.
                removed += cmd == KQ_ACCESS_CMD_DESTROY || cmd == KQ_ACCESS_CMD_DELETE;
            }
            return std::make_pair(made, removed);
        };
        const auto regions = made_and_removed("kq_api_acl_region_set", "size", 1088);
        // Without this, no region made and none removed would pass as equal.
        EXPECT_GE(regions.first, 1);
        EXPECT_EQ(regions.first, regions.second);
        const auto acls = made_and_removed("kq_api_acl_set", "dir", HAL_BRX_ACL_DIR_RIF_EGRESS);
        EXPECT_EQ(acls.first, acls.second);
        // Eight is the length of each NAT ACL's key list, which picks NAT's key handles out of the
        // log.
        const auto keys = made_and_removed("kq_api_acl_flex_key_set", "count", 8);
        EXPECT_GE(keys.first, 1);
        EXPECT_EQ(keys.first, keys.second);
        EXPECT_EQ(hal_brx_nat_initialised(e.handle), 0);
    });
}

// A key handle the SDK refuses leaves a key list without a handle: the
// tear-down that follows drops it rather than taking the daemon down.
TEST_F(module, RefusedKeyHandleFailsTheBuildCleanly)
{
    isolated([&] {
        // Brought up with NAT off, so that the build under test is the explicit init below and the
        // fault set before it strikes NAT's own key handle.
        ASSERT_NE(up(false), nullptr);
        const chip_objects before = objects();
        kestd_dynamic_nat_set(1);
        // Fires a single time, which lets the second init go through without clearing anything.
        ASSERT_EQ(kq_sim_fault_set("kq_api_acl_flex_key_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0), 0);
        EXPECT_EQ(hal_brx::backend_slot<slot::nat_hw_init>(handle_)(handle_), 0);
        EXPECT_TRUE(logged_containing("ERR NAT: failed to create snat acl key type rv="));
        EXPECT_TRUE(logged("ERR NAT: failed to init snat data"));
        EXPECT_EQ(hal_brx_nat_initialised(handle_), 0);
        EXPECT_EQ(objects(), before);
        // The key list that never got its handle is emptied, so the next build starts from
        // nothing.
        EXPECT_EQ(snat().key_list.count, 0u);
        // The next try builds everything.
        EXPECT_EQ(hal_brx::backend_slot<slot::nat_hw_init>(handle_)(handle_), 1);
        EXPECT_EQ(hal_brx_nat_initialised(handle_), 1);
    });
}

// The maxima shown follow a key at once, whereas the regions keep the sizes they were built with
// until a tear-down and a new build.
TEST_F(module, SizeKeysComeFromTheConfigurationFileAndChangesWaitForTheNextBuild)
{
    isolated([&] {
        file("/etc/velorin/kestd.conf", "nat/table_size = 2048\n");
        ASSERT_NE(up(), nullptr);
        EXPECT_EQ(node("/run/nat_info/dynamic/snat_max"), 2048u);
        EXPECT_EQ(node("/run/nat_info/config_rule/dnat_max"), 64u);
        // 2048 from the file plus the default 64 for config rules; the config part then begins at
        // 2048.
        EXPECT_EQ(snat().region.size, 2112u);
        EXPECT_EQ(snat().config_rule_region.start_offset, 2048u);
        EXPECT_TRUE(logged_containing("/config/nat/table_size changed to 2048 entries"));

        // Changed at run time: the maxima follow at once, the ACLs at the next build.
        ASSERT_EQ(kestd_zof_write("/config/nat/config_table_size", "256", nullptr), 0);
        EXPECT_EQ(node("/run/nat_info/config_rule/snat_max"), 256u);
        // Still 2048 + 64, although the node already shows 256.
        EXPECT_EQ(snat().region.size, 2112u);
        // The tear-down is needed first, as an init on a built instance only logs and changes
        // nothing.
        ASSERT_EQ(hal_brx::backend_slot<slot::nat_hw_deinit>(handle_)(handle_), 1);
        ASSERT_EQ(hal_brx::backend_slot<slot::nat_hw_init>(handle_)(handle_), 1);
        EXPECT_EQ(snat().region.size, 2048u + 256u);
        // Outside the key's range: refused, the size stays.
        EXPECT_NE(kestd_zof_write("/config/nat/table_size", "100", nullptr), 0);
        // The refused write left the earlier value in place.
        EXPECT_EQ(node("/run/nat_info/dynamic/snat_max"), 2048u);
    });
}

// A size the operator writes at run time is the one the next bring-up
// builds with, whether or not the configuration file names the key: the
// file gives the nodes their first value only.
TEST_F(module, WrittenSizeOutlivesTheFileAtTheNextBringUp)
{
    // Each row uses one of the two member pointers, chosen by rflx, and leaves the other null;
    // built() must follow the same flag, or it would read through a null one.
    struct Case {
        const char *key;
        bool rflx;
        uint32_t hal_brx_nat_config::*nat_size;
        uint32_t hal_brx_rflx_config::*rflx_size;
        const char *written;
        uint32_t from_file, after;
    };
    // The written size differs from the file's in each row, so the size found after the rebuild
    // tells which of the two won.
    const Case cases[] = {
        {"nat/table_size", false, &hal_brx_nat_config::rules_max, nullptr, "2048", 4096, 2048},
        {"nat/config_table_size", false, &hal_brx_nat_config::config_rules_max, nullptr, "256", 512, 256},
        {"rflx/table_size", true, nullptr, &hal_brx_rflx_config::rules_max, "2048", 4096, 2048},
        {"rflx/config_table_size", true, nullptr, &hal_brx_rflx_config::config_rules_max, "20", 30, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        isolated([&] {
            file("/etc/velorin/kestd.conf", std::string(c.key) + " = " + std::to_string(c.from_file) + "\n");
            // Switched on for the NAT rows too; only the rflx rows depend on it.
            kestd_reflexive_acls_set(1);
            ASSERT_NE(up(), nullptr);
            // Returns the slot's answer, 1 for success, so that the same steps serve both
            // features. The rflx init takes an extra argument, passed as null.
            auto bring_up = [&] {
                if (c.rflx)
                    return hal_brx::backend_slot<slot::rflx_hw_init>(handle_)(handle_, nullptr);
                return hal_brx::backend_slot<slot::nat_hw_init>(handle_)(handle_);
            };
            auto take_down = [&] {
                if (c.rflx)
                    return hal_brx::backend_slot<slot::rflx_hw_deinit>(handle_)(handle_);
                return hal_brx::backend_slot<slot::nat_hw_deinit>(handle_)(handle_);
            };
            // Reads the size from the feature's configuration in the daemon, not from the chip's
            // region.
            auto built = [&] {
                return c.rflx ? hal_brx_rflx_config_get(handle_)->*c.rflx_size : data()->nat.config.*c.nat_size;
            };
            // The NAT rows skip this because up() has already built their instance.
            if (c.rflx) {
                ASSERT_EQ(bring_up(), 1) << "reflexive ACLs are brought up by the daemon after the switch";
            }
            EXPECT_EQ(built(), c.from_file) << "the file's size at the first bring-up";
            const std::string path = std::string("/config/") + c.key;
            // Written while the instance stands, so the new size can take effect only through the
            // tear-down and bring-up that follow.
            ASSERT_EQ(kestd_zof_write(path.c_str(), c.written, nullptr), 0);
            ASSERT_EQ(take_down(), 1);
            ASSERT_EQ(bring_up(), 1);
            // Finding from_file here would mean that the bring-up had read the file again and
            // overwritten the operator's value.
            EXPECT_EQ(built(), c.after);
            EXPECT_EQ(node(path.c_str()), c.after) << "the node keeps the written size";
        });
    }
}

} // namespace
} // namespace nat
