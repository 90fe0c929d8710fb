// The ACL engine's start-up (groups, deny region, configuration nodes, ATCAM
// decision) and the host-facing slots that dispatch through its operations.
#include <cstdlib>
#include <cstring>

#include <kq_sim_router.h>
#include <kq_sim_objects.h>

#include "backend/brx/acl/hal_brx_backend_slots_acl.h"
#include "backend/brx/acl/hal_brx_flx_acl_private.h"
#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/overlay/hal_brx_vpn.h"
#include "tests/acl/acl_fixture.h"

namespace slot = hal_brx::slot;

namespace acl {
namespace {

// What the VPN module's start reserves of the ACL resources on chips with
// VXLAN (its decapsulation entries and their count), beside the ACL's own.
int32_t vxlan_reserve()
{
    return hal_brx_vpn_vxlan_feature_supported() ? 21 : 0;
}

using engine = acl_switch;

std::string node(const char *path)
{
    char *v = kestd_zof_read(path);
    std::string s = v ? v : "";
    std::free(v);
    return s;
}

TEST_F(engine, StartUpMakesGroupsThenTheDenyRegion)
{
    isolated([&] {
        ASSERT_TRUE(up());
        std::vector<std::string> names;
        for (const kq_sim_call_t &c : calls())
            if (std::strncmp(c.func, "kq_api_acl", 10) == 0)
                names.emplace_back(c.func);
        const std::vector<std::string> want{
            "kq_api_acl_group_set",     "kq_api_acl_group_set",  "kq_api_acl_group_set",
            "kq_api_acl_group_set",     "kq_api_acl_flex_key_set", "kq_api_acl_region_set",
            "kq_api_acl_set",           "kq_api_acl_flex_rules_set", "kq_api_acl_global_attributes_set"};
        ASSERT_GE(names.size(), want.size());
        EXPECT_EQ(want, std::vector<std::string>(names.begin(), names.begin() + want.size()));

        const auto groups = calls_of("kq_api_acl_group_set");
        for (uint32_t d = 0; d < 4; ++d) {
            EXPECT_EQ(12u, call_arg_num(groups[d], "cmd"));
            EXPECT_EQ(d, call_arg_num(groups[d], "dir"));
            kq_sim_acl_group_t g{};
            EXPECT_TRUE(kq_sim_object_get("acl_group", group(d), g));
            EXPECT_EQ(0u, g.count) << "created empty";
        }
        const auto key = calls_of("kq_api_acl_flex_key_set");
        EXPECT_EQ("1", call_arg(key[0], "keys"));
        const auto region = calls_of("kq_api_acl_region_set");
        EXPECT_EQ(1u, call_arg_num(region[0], "size"));
        const auto acl = calls_of("kq_api_acl_set");
        EXPECT_EQ(0u, call_arg_num(acl[0], "dir"));
        const auto rules = calls_of("kq_api_acl_flex_rules_set");
        EXPECT_EQ("0", call_arg(rules[0], "offsets"));
        const uint32_t region_id = static_cast<uint32_t>(*call_arg_num(acl[0], "region"));
        kq_sim_acl_rule_t rule{};
        ASSERT_TRUE(kq_sim_object_get("acl_rule", kq_sim_acl_rule_id(region_id, 0), rule));
        EXPECT_EQ(1u, rule.action_count);
        const kq_flex_acl_action_t &action = rule.actions[0];
        EXPECT_EQ(KQ_FLEX_ACL_ACTION_FORWARD, action.type);
        EXPECT_EQ(KQ_ACL_FORWARD_DISCARD, action.fields.forward.action);
        kq_acl_global_attributes_t attr{};
        ASSERT_EQ(0, kq_sim_acl_global_attributes_get(&attr));
        EXPECT_EQ(1u, attr.enable);

        EXPECT_EQ(2 + vxlan_reserve(), data()->resource_subtractive) << "the deny region's entries";
        EXPECT_NE(HAL_BRX_ACL_ID_NONE, data()->deny_acl_id);
        EXPECT_EQ("1\n", node("/config/brx_inc_na_mode"));
        EXPECT_EQ("0\n", node("/config/show_non_unique_input_stats"));
        EXPECT_TRUE(logged("ATCAM supported in CVN-2 and above"));
        EXPECT_FALSE(logged_containing("ATCAM not supported"));
        // Tokens 1..4095 free, token 0 never.
        EXPECT_EQ(0, data()->user_tokens.bytes[0] & 1);
        EXPECT_EQ(0xFE, data()->user_tokens.bytes[0]);
        EXPECT_EQ(0xFF, data()->user_tokens.bytes[511]);
    });
}

TEST_F(engine, FirstGenerationHasNoAtcam)
{
    board("corvane");
    isolated([&] {
        ASSERT_TRUE(up());
        EXPECT_TRUE(logged("ATCAM not supported in CVN-1/CVN-A1"));
        EXPECT_FALSE(is_atcam_supported);
        // Decided by the module's first pass, before the modules after it
        // start: not by a later pass.
        auto first = [](const std::string &text) {
            for (size_t i = 0; i < kestd_log_count(); ++i) {
                kestd_log_line line;
                kestd_log_get(i, &line);
                if (text == line.text)
                    return i;
            }
            return kestd_log_count();
        };
        EXPECT_LT(first("ATCAM not supported in CVN-1/CVN-A1"), first("MOD: [ACL] initialised"));
        EXPECT_LT(first("MOD: [ACL] initialised"), kestd_log_count());
    });
}

// A chip hook refused once in the first pass (as an internal ACL
// registration whose token is refused), then let through: the module's next
// first pass keeps the groups and the deny region the first one made, so
// the chip holds one set, each named by the module.
uint32_t acl_hook_calls;

uint8_t acl_hook_refused_once(hal_brx_module_handler_arg *arg)
{
    return arg->handler_type != 1 || acl_hook_calls++ > 0 ? 1 : 0;
}

void acl_hook_refused_once_set(hal_brx_module_chip_ops *ops)
{
    ops->init_hook = acl_hook_refused_once;
}

TEST_F(engine, FirstPassAgainAfterARefusedChipHookKeepsTheChipSetUp)
{
    isolated([&] {
        ASSERT_NO_FATAL_FAILURE(
            modules({{"PLATFORM", HAL_BRX_MODULE_PLATFORM, nullptr, hal_brx_plat_platform_module_ops_set},
                     {"ACL", HAL_BRX_MODULE_ACL, acl_hook_refused_once_set, hal_brx_acl_platform_module_ops_set}}));
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &brx_handle));
        // The module's first pass alone (the platform's record is there for
        // it to ask, without a chip of its own).
        hal_brx_module_init_ctx ctx{backend(), hal_brx_policy_engine_get(backend()), 0, 1};
        ASSERT_NE(nullptr, ctx.module);
        EXPECT_EQ(0, hal_brx_acl_module_init(&ctx));
        EXPECT_TRUE(logged("ERR Failed to initialise platform acl module"));
        const size_t groups = kq_sim_object_count("acl_group"), regions = kq_sim_object_count("acl_region");
        EXPECT_EQ(4u, groups);
        EXPECT_LE(1u, regions);
        hal_brx_acl_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_ACL>(ctx.module);
        const uint32_t first_group = d->binding[0].group_id;
        const uint32_t deny = d->deny_acl_id;

        EXPECT_EQ(1, hal_brx_acl_module_init(&ctx));
        EXPECT_EQ(groups, kq_sim_object_count("acl_group"));
        EXPECT_EQ(regions, kq_sim_object_count("acl_region"));
        EXPECT_EQ(first_group, d->binding[0].group_id);
        EXPECT_EQ(deny, d->deny_acl_id);
    });
}

// Start-up goes on past a deny region it could not finish; a deny region
// left unmade leaves nothing of itself in the chip (its key and region would
// be named by nothing).  A group it could not make fails slot 0, which sent
// again makes it (and nothing twice).
TEST_F(engine, StartUpFailuresAreLoggedAndStartUpGoesOn)
{
    struct row {
        const char *call;
        uint32_t nth;
        const char *text;
        bool deny_made;  // the deny region's key, region and ACL are in the chip
        bool fails = false;  // slot 0 answers failure until sent again
    };
    struct deny_objects {
        uint32_t keys, regions, acls;
        bool operator==(const deny_objects &) const = default;
    };
    for (const row &r : {row{"kq_api_acl_group_set", 2, "ERR acl group egress creation failed: ", true, true},
                         row{"kq_api_acl_flex_key_set", 1, "ERR Failed to create deny acl key type :", false},
                         row{"kq_api_acl_region_set", 1, "ERR region set failed: ", false},
                         row{"kq_api_acl_set", 1, "ERR acl set failed: ", false},
                         row{"kq_api_acl_flex_rules_set", 1, "ERR rules set failed: ", true},
                         row{"kq_api_acl_global_attributes_set", 1, "ERR ACL global atttr set failed: ", true}}) {
        SCOPED_TRACE(r.call);
        isolated([&] {
            ASSERT_EQ(0, kq_sim_fault_set(r.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, r.nth));
            if (r.fails) {
                testsupport::enumeration e = testsupport::enumerate();
                std::free(e.ports);
                ASSERT_EQ(1, e.found);
                EXPECT_EQ(0, hal_brx_backend_init(e.handle, 0)) << "slot 0 fails";
                EXPECT_TRUE(logged(std::string(r.text) + kq_status_str(KQ_STATUS_ERROR)));
                kq_sim_fault_clear(nullptr);
                ASSERT_EQ(1, hal_brx_backend_init(e.handle, 0)) << "slot 0 sent again";
                handle_ = e.handle;
                EXPECT_EQ(4u, kq_sim_object_count("acl_group")) << "each direction's group, once";
                for (uint32_t d = 0; d < 4; ++d)
                    EXPECT_NE(0u, group(d));
            } else {
                ASSERT_TRUE(up()) << "slot 0 still succeeds";
            }
            EXPECT_TRUE(logged(std::string(r.text) + kq_status_str(KQ_STATUS_ERROR)));
            // The deny region counts only once it is whole.
            const bool deny_whole = std::strstr(r.call, "group_set") || std::strstr(r.call, "global");
            EXPECT_EQ((deny_whole ? 2 : 0) + vxlan_reserve(), data()->resource_subtractive);
            // The deny region's are the only key, region and ACL start-up makes.
            const uint32_t n = r.deny_made ? 1 : 0;
            EXPECT_EQ((deny_objects{n, n, n}),
                      (deny_objects{kq_sim_object_count("acl_key"), kq_sim_object_count("acl_region"),
                                    kq_sim_object_count("acl")}));
            if (!r.deny_made) {
                EXPECT_TRUE(data()->deny_acl_id == 0 || data()->deny_acl_id == HAL_BRX_ACL_ID_NONE)
                    << "the deny swap finds no deny ACL";
            }
        });
    }
}

TEST_F(engine, SlotsWithoutEngineAnswerTheirDefaults)
{
    // A module list without the ACL engine.
    modules({{"BOND", HAL_BRX_MODULE_BOND, nullptr, hal_brx_bond_platform_module_ops_set}});
    hal_brx_backend *b = backend();
    EXPECT_EQ(1, hal_brx_acl_switchover());
    EXPECT_EQ(1, hal_brx_acl_need_default_mirror_copp_acls());
    EXPECT_EQ(-1, hal_brx_acl_mirror_copp_pol_config(b, 100));
    EXPECT_EQ(0, hal_brx_acl_install(b, nullptr, nullptr));
    EXPECT_EQ(0, hal_brx_acl_cleanup(b, nullptr));
    EXPECT_EQ(0, hal_brx_acl_event_handler(b, nullptr, 0));
    EXPECT_EQ(0u, hal_brx_acl_get_features(b));
    EXPECT_EQ(0, hal_brx_acl_get_acl_heavy_tcam_status(b));
    EXPECT_TRUE(logged("ERR NULL acl engine"));
}

// Test operations stand in for the flex engine: what the slots pass on and
// what they hand the daemon.
struct fake {
    static inline int cleanups = 0;
    static inline uint8_t result = 1;
    static inline int copp = 0;
    static uint8_t install(hal_brx_backend *, hal_acl_table *, hal_acl_table *)
    {
        if (!result)
            hal_brx_acl_errlog("install refused %d", 7);
        return result;
    }
    static uint8_t cleanup(hal_brx_backend *, hal_acl_table *)
    {
        ++cleanups;
        if (!result)
            hal_brx_acl_errlog("cleanup refused");
        return result;
    }
    static int copp_config(hal_brx_backend *, uint32_t) { return copp; }
};

TEST_F(engine, SlotsHandTheErrorTextToTheDaemon)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_acl_module_ops *ops = hal_brx_acl_module_ops_get(handle_);
        ops->acl.install = fake::install;
        ops->acl.cleanup = fake::cleanup;
        ops->acl.mirror_copp_pol_config = fake::copp_config;
        char *err = hal_acl_get_hal_acl_err_str();

        fake::result = 0;
        EXPECT_EQ(0, hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, nullptr, nullptr));
        EXPECT_STREQ("install refused 7", err);
        EXPECT_TRUE(logged("ERR install refused 7"));
        fake::result = 1;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, nullptr, nullptr));
        EXPECT_STREQ("", err) << "the text of the operation just run";

        fake::result = 0;
        EXPECT_EQ(0, hal_brx::backend_slot<slot::acl_cleanup>(handle_)(handle_, nullptr));
        EXPECT_EQ(0, hal_brx::backend_slot<slot::acl_tbl_cleanup>(handle_)(handle_, nullptr));
        EXPECT_EQ(2, fake::cleanups) << "both slots run the one cleanup";
        EXPECT_STREQ("cleanup refused", err);

        fake::copp = -1;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::acl_mirror_copp_pol_config>(handle_)(handle_, 10));
        fake::copp = 0;
        EXPECT_EQ(0, hal_brx::backend_slot<slot::acl_mirror_copp_pol_config>(handle_)(handle_, 10));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::acl_switchover>(handle_)());
        EXPECT_EQ(1, hal_brx::backend_slot<slot::acl_need_default_mirror_copp_acls>(handle_)());
    });
}

TEST_F(engine, ResourceReportCopiesEachContainersPart)
{
    isolated([&] {
        ASSERT_TRUE(up());
        std::vector<uint8_t> report(sizeof(acl_brx_resource_info), 0xAA);
        hal_brx::backend_slot<slot::acl_resource_query>(handle_)(handle_, report.data());
        EXPECT_EQ(std::vector<uint8_t>(report.size(), 0), report) << "zeroed, no container yet";
        EXPECT_EQ(2u, log_count("ACL Table not yet initialized"));

        // The ACL container's part is recomputed (a container without rules
        // counts nothing, whatever stood there) and the utilisation pairs are
        // read from the SDK; the words no one writes stay zero.
        hal_acl_table table[HAL_ACL_TABLES_PER_CONTAINER] = {};
        std::strcpy(table[0].name, "acl");
        kestd_acl_table_set(table, nullptr);
        uint8_t *info = acl_brx_res_info.raw;
        const uint32_t count = 7, width = 9, util = 11, stray = 13;
        ASSERT_EQ(0, kq_sim_rm_table_use_set(29, util, 20));
        std::memcpy(info + 88 + 264 + 4, &count, 4);    // owner 0, filter, ingress, IPv4
        std::memcpy(info + 88 + 264 + 8, &stray, 4);    // a word of the cell not copied
        std::memcpy(info + 4872 + 96 + 8, &width, 4);   // its width cell
        std::memcpy(info + 88 + 2376 + 264 + 4, &stray, 4);  // owner 1 has no container
        hal_brx::backend_slot<slot::acl_resource_query>(handle_)(handle_, report.data());
        uint32_t v = 0;
        std::memcpy(&v, report.data() + 88 + 264 + 4, 4);
        EXPECT_EQ(0u, v);
        std::memcpy(&v, report.data() + 88 + 264 + 8, 4);
        EXPECT_EQ(0u, v);
        std::memcpy(&v, report.data() + 4872 + 96 + 8, 4);
        EXPECT_EQ(0u, v);
        std::memcpy(&v, report.data() + 4840, 4);
        EXPECT_EQ(util, v);
        std::memcpy(&v, report.data() + 4844, 4);
        EXPECT_EQ(20u, v) << "used plus free";
        std::memcpy(&v, report.data() + 88 + 2376 + 264 + 4, 4);
        EXPECT_EQ(0u, v);
        kestd_acl_table_set(nullptr, nullptr);
    });
}

// A chain's rules count in the width cell of its key width: 9- and
// 18-byte keys share one, 36 and 54 have their own, any other width none;
// the stage's total counts them all.
TEST(engine_resources, RulesCountInTheCellOfTheirKeyWidth)
{
    constexpr size_t kIngressTotal = 4, kIngressWidths = 4872 + 96;  // owner 0, filter, IPv4
    const struct {
        uint32_t width;
        int cell;  // byte offset in the width cells, -1 none
    } rows[] = {{9, 8}, {18, 8}, {36, 16}, {54, 24}, {27, -1}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.width);
        std::memset(&acl_brx_res_info, 0, sizeof acl_brx_res_info);
        hal_brx_flx_region_desc region{};
        region.size = 5;
        hal_brx_flx_chain_desc desc{};
        desc.region_desc = &region;
        hal_brx_flx_chain_be cbe{};
        cbe.key_width = r.width;
        cbe.desc[HAL_BRX_ACL_DIR_INGRESS] = &desc;
        hal_brx_update_rule_width_count(0, HAL_BRX_ACL_DIR_INGRESS, 0, 0, &cbe);
        const auto at = [](size_t offset) {
            uint32_t v = 0;
            std::memcpy(&v, acl_brx_res_info.raw + offset, sizeof v);
            return v;
        };
        EXPECT_EQ(5u, at(kIngressTotal));
        for (const int cell : {8, 16, 24})
            EXPECT_EQ(cell == r.cell ? 5u : 0u, at(kIngressWidths + static_cast<size_t>(cell))) << cell;
    }
    std::memset(&acl_brx_res_info, 0, sizeof acl_brx_res_info);
}

TEST_F(engine, ConfigurationNodesWrite)
{
    isolated([&] {
        ASSERT_TRUE(up());
        EXPECT_EQ(0, kestd_zof_write("/config/brx_inc_na_mode", "0", nullptr));
        EXPECT_EQ(0, brx_inc_na_mode);
        EXPECT_EQ(0, kestd_zof_write("/config/show_non_unique_input_stats", "1", nullptr));
        EXPECT_EQ(1, show_input_stats);
    });
}

} // namespace
} // namespace acl
