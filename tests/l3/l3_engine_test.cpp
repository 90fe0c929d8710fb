// The layer-3 engine: start-up (SDK router, virtual routers), kernel table
// ids to virtual routers, address conversions, adaptive routing.
#include <arpa/inet.h>

#include <kq_api_ar.h>

#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/core/hal_brx_sdk_init_block.h"
#include "tests/l3/l3_fixture.h"

namespace slot = hal_brx::slot;

namespace l3 {
namespace {

using engine = l3_switch;

// The start asks the SDK for 2000 virtual routers in one init call, then makes 1998 of them one by
// one, two fewer than the configured number. The init must come before the first
// kq_api_router_set.
TEST_F(engine, ColdStartMakesTheRouterThenEveryVirtualRouter)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle_);
        const uint32_t vr_num = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_VIRTUAL_ROUTERS);
        const auto init = calls_of("kq_api_router_init_set");
        ASSERT_EQ(1u, init.size());
        EXPECT_EQ(vr_num, call_arg_num(init[0], "vrs"));
        EXPECT_EQ(2000u, vr_num);
        EXPECT_EQ(1998u, calls_of("kq_api_router_set").size());
        EXPECT_LT(kq_sim_call_find("kq_api_router_init_set", 0), kq_sim_call_find("kq_api_router_set", 0));
        EXPECT_EQ(1998u, kq_sim_vr_count());
        // Both modes start at -1, so a get that wrote nothing could not pass for the expected 2.
        int v4 = -1, v6 = -1;
        ASSERT_EQ(0, kestd_table_mode_get(&v4, &v6));
        EXPECT_EQ(2, v4);
        EXPECT_EQ(2, v6);
    });
}

// A router the SDK holds already (31) is taken as it is; another refusal
// fails the start.
TEST_F(engine, RouterAlreadyInitialisedIsTaken)
{
    isolated([&] {
        // The test opens its own SDK handle and initialises the router before up(), so the start
        // meets a router that already exists. The 4000 virtual routers asked for here differ from
        // the start's own 2000.
        kq_api_handle_t h = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &h));
        kq_router_general_param_t general{};
        kq_router_resources_param_t res{};
        res.vr_count = 4000;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_init_set(h, &general, &res));
        ASSERT_TRUE(up());
        const auto init = calls_of("kq_api_router_init_set");
        // init[0] is the call the test made itself and init[1] the start's, so the status looked
        // at is that of the second call.
        ASSERT_EQ(2u, init.size());
        EXPECT_EQ(KQ_STATUS_ALREADY_INITIALIZED, init[1].status);
        EXPECT_EQ(1998u, kq_sim_vr_count());
        EXPECT_FALSE(logged_containing("ERR Router init set failed"));
    });
}

TEST_F(engine, RouterInitRefusedFailsTheStart)
{
    isolated([&] {
        // The fault strikes one call, the start's router init. The start must give up there: no
        // handle comes back and no virtual router is asked for.
        kq_sim_fault_set("kq_api_router_init_set", 5, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(nullptr, bring_up());
        EXPECT_TRUE(logged_containing("ERR Router init set failed: "));
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_set"));
    });
}

// A VRF capacity of 64 with 2 reserved: VRF table ids 0 and 1001..1061.
void small_vrf_table(hal_brx_backend *handle, hal_brx_l3_module_data *d)
{
    hash_table_clear(d->tableid_ht);
    // The walk frees each record and has its entry removed in the same step, so the table keeps no
    // pointer to freed memory.
    hash_table_foreach(
        d->vrf_ht,
        [](void *v, void *) {
            std::free(v);
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    d->vrf_capacity = 64;
    d->flags &= static_cast<uint8_t>(~HAL_BRX_L3_FLAG_DEFAULT_VRID);
    // 64 less the 2 reserved leaves 62 entries, indexes 0 to 61. Index 0 answers for table 0 and a
    // higher index i for table 1000 + i, so the last one, 61, is table 1061.
    for (uint32_t i = 0; i < 62; ++i)
        hal_brx_add_vrid(handle, static_cast<uint16_t>(i), i);
}

TEST_F(engine, TableIdsMapToVirtualRouters)
{
    isolated([&] {
        ASSERT_TRUE(up());
        small_vrf_table(handle_, data());
        struct row {
            uint32_t table_id;
            uint8_t ok;
            uint32_t vrid;
            const char *error;
        };
        // With a capacity of 64 the VRF tables span 1001 to 1064, but entries exist up to 1061.
        // Table 1062 therefore lies in the span without an entry: the lookup fails, logs, and
        // leaves the caller's value alone. Table 1065 is past the span and comes back as its own
        // number. Table 254 also answers 0, yet it does write vrid 0 and its row expects no
        // particular error.
        const row rows[] = {
            {0, 1, 0, nullptr},
            {254, 0, 0, nullptr},
            {1001, 1, 1, nullptr},
            {1061, 1, 61, nullptr},
            {1062, 0, 0xffffffff, "ERR Can't find in hashtable table_id=1062"},
            {1065, 1, 1065, nullptr},
            // Policy tables past 16 bits keep their whole number.
            {65536, 1, 65536, nullptr},
            {65537, 1, 65537, nullptr},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.table_id);
            kestd_log_clear();
            // The start value is one that no successful row expects, so it shows whether the
            // lookup wrote a result: it must survive for 1062 and be replaced for the other rows.
            uint32_t vrid = 0xffffffff;
            EXPECT_EQ(r.ok, hal_brx_get_vrid(handle_, r.table_id, &vrid));
            EXPECT_EQ(r.vrid, vrid);
            if (r.error) {
                EXPECT_TRUE(logged(r.error));
            }
        }
        struct vrf_row {
            uint32_t table_id;
            uint8_t ok;
        };
        // add_vrf checks the table id against the capacity, not against the entries present: 1064
        // is accepted although small_vrf_table made nothing for it. 1000 and 1065 are the nearest
        // ids outside on either side.
        for (const vrf_row r : {vrf_row{1001, 1}, vrf_row{1064, 1}, vrf_row{1000, 0}, vrf_row{1065, 0}}) {
            SCOPED_TRACE(r.table_id);
            kestd_log_clear();
            hal_vrf vrf{};
            vrf.table_id = r.table_id;
            EXPECT_EQ(r.ok, hal_brx::backend_slot<slot::add_vrf>(handle_)(handle_, &vrf));
            // The comparison works both ways: a refused id must log the error and an accepted one
            // must not.
            EXPECT_EQ(!r.ok, logged("ERR Invalid table id: must be between 1001 and 1064"));
        }
        EXPECT_EQ(0u, hal_brx_default_vrid(handle_));
        EXPECT_EQ(0u, hal_brx_default_tableid(handle_));
    });
}

TEST(l3_conversions, PrefixesConvertBothWays)
{
    struct row {
        uint8_t family;
        const char *text;
        uint8_t len;
        uint32_t version;
        uint32_t addr[4];
        uint32_t mask[4];
    };
    // The length fills the mask word by word from the left. Length 47 is one full word plus 15
    // bits, hence ~0 and 0xfffe0000; length 97 is three full words plus one bit, hence 0x80000000
    // in the last. The texts must be in the shortest IPv6 spelling, because the string made from
    // the SDK form is compared with them.
    const row rows[] = {
        {HAL_AF_INET, "10.0.0.0", 8, 1, {0x0a000000}, {0xff000000}},
        {HAL_AF_INET6, "fe80::", 64, 2, {0xfe800000, 0, 0, 0}, {0xffffffff, 0xffffffff, 0, 0}},
        {HAL_AF_INET6, "2001:db8::1", 128, 2, {0x20010db8, 0, 0, 1}, {~0u, ~0u, ~0u, ~0u}},
        // Masks that end inside a word, or take none of it.
        {HAL_AF_INET6, "::", 0, 2, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {HAL_AF_INET6, "2001:db8::", 33, 2, {0x20010db8, 0, 0, 0}, {~0u, 0x80000000, 0, 0}},
        {HAL_AF_INET6, "2001:db8:fffe::", 47, 2, {0x20010db8, 0xfffe0000, 0, 0}, {~0u, 0xfffe0000, 0, 0}},
        {HAL_AF_INET6, "2001:db8::8000:0", 97, 2, {0x20010db8, 0, 0, 0x80000000}, {~0u, ~0u, ~0u, 0x80000000}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        uint8_t addr[16] = {};
        ASSERT_EQ(1, inet_pton(r.family == HAL_AF_INET ? AF_INET : AF_INET6, r.text, addr));
        kq_ip_prefix_t p;
        // The pattern makes a word the conversion forgets to write show up as a mismatch, above
        // all where zero is expected.
        std::memset(&p, 0xab, sizeof p);
        hal_ip_prefix_to_hw(r.family, addr, r.len, &p);
        EXPECT_EQ(r.version, p.version);
        if (r.version == 1) {
            EXPECT_EQ(r.addr[0], p.prefix.ipv4.addr.s_addr);
            EXPECT_EQ(r.mask[0], p.prefix.ipv4.mask.s_addr);
        } else {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(r.addr[i], p.prefix.ipv6.addr.s6_addr32[i]);
                EXPECT_EQ(r.mask[i], p.prefix.ipv6.mask.s6_addr32[i]);
            }
        }
        // back is left uninitialised while addr was zeroed, and all 16 bytes are compared below.
        // For IPv4 the way back must therefore also clear the 12 bytes after the address.
        uint8_t family = 0, back[16], len = 0;
        hw_ip_prefix_to_hal(&family, back, &len, &p);
        EXPECT_EQ(r.family, family);
        EXPECT_EQ(r.len, len);
        EXPECT_EQ(0, std::memcmp(addr, back, 16));
        char text[48];
        hw_ip_prefix_to_str(&p, text);
        EXPECT_EQ(std::string(r.text) + "/" + std::to_string(r.len), text);
    }
}

// The count is the table's use less the reserved entries, and 0 when the use is below the reserve
// or cannot be read.
TEST_F(engine, EcmpCountNeverWraps)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const uint32_t reserved = static_cast<uint32_t>(hal_brx_rm_ecmp_reserved_size_get(handle_));
        kq_sim_rm_table_use_set(11, reserved + 7, reserved + 100);
        EXPECT_EQ(7u, hal_brx::backend_slot<slot::get_ecmp_count>(handle_)(handle_));
        // With nothing reserved, reserved - 1 would itself wrap to a huge use, so the case is left
        // out.
        if (reserved) {
            kq_sim_rm_table_use_set(11, reserved - 1, reserved + 100);
            EXPECT_EQ(0u, hal_brx::backend_slot<slot::get_ecmp_count>(handle_)(handle_));
        }
        // The use goes back to 7 above the reserve, so the 0 expected next can come from the
        // refused read alone.
        kq_sim_rm_table_use_set(11, reserved + 7, reserved + 100);
        kq_sim_fault_set("kq_api_rm_sdk_table_utilization_get", 1, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0u, hal_brx::backend_slot<slot::get_ecmp_count>(handle_)(handle_));
        EXPECT_TRUE(logged_containing("ERR Failed to get Resources : "));
    });
}

// A refused profile is logged and the set-up carries on: the later steps still run,
// profile_configured still ends as 1 and the start succeeds. The group size of 96 is brought down
// to 64 in the configuration itself.
TEST_F(engine, AdaptiveRoutingIsConfiguredInOrderOnCorvane4)
{
    board("corvane4");
    isolated([&] {
        ar_config.enabled = 1;
        ar_config.ecmp_group_size = 96;
        ar_config.shaper_rate[0] = 0x12345;
        kq_sim_fault_set("kq_api_ar_profile_set", 1, KQ_SIM_FAULT_ONCE, 0);
        ASSERT_TRUE(up());
        const char *order[] = {"kq_api_ar_init_set", "kq_api_ar_profile_set",
                               "kq_api_ar_default_classification_set", "kq_api_ar_classifier_set",
                               "kq_api_ar_classifier_set", "kq_api_ar_congestion_threshold_set",
                               "kq_api_ar_shaper_rate_set"};
        long at = 0;
        // Each search begins just after the previous hit, so the classifier call listed twice has
        // to be found twice. Other calls may lie in between.
        for (const char *f : order) {
            const long i = kq_sim_call_find(f, static_cast<size_t>(at));
            ASSERT_GE(i, at) << f;
            at = i + 1;
        }
        EXPECT_EQ(64, ar_config.ecmp_group_size);
        EXPECT_TRUE(logged_containing("ERR Failed to set adaptive-routing profile, rc:"));
        EXPECT_EQ(1, ar_config.sdk_init_done);
        EXPECT_EQ(1, ar_config.profile_configured);
        const auto shaper = calls_of("kq_api_ar_shaper_rate_set");
        ASSERT_EQ(1u, shaper.size());
        // The low 16 bits of the configured rate reach the SDK: 0x12345 arrives as 0x2345.
        EXPECT_EQ(0x2345u, call_arg_num(shaper[0], "to_up"));
        struct classifier {
            uint32_t id;
            size_t width_at;
            size_t value_at;
        };
        // The two classifiers use different fields of the same structure, read here by byte
        // offset, so a change in the structure's layout means new offsets.
        for (const classifier c : {classifier{0, 2174, 2176}, classifier{1, 2175, 2180}}) {
            kq_ar_classifier_attr_t attr;
            ASSERT_EQ(0, kq_sim_ar_classifier_get(c.id, &attr));
            const auto *b = reinterpret_cast<const uint8_t *>(&attr);
            uint32_t value = 0, action = 0;
            std::memcpy(&value, b + c.value_at, 4);
            std::memcpy(&action, b + 2184, 4);
            EXPECT_EQ(8, b[c.width_at]);
            EXPECT_EQ(2u, value);
            EXPECT_EQ(c.id, action);
            size_t nonzero = 0;
            for (size_t i = 0; i < sizeof attr; ++i)
                nonzero += b[i] != 0;
            // Width 8 and value 2 take one nonzero byte each. Classifier 1 adds its action, 1,
            // while classifier 0's action is 0, which gives 3 and 2. A higher count means that
            // some other field was set as well.
            EXPECT_EQ(c.id ? 3u : 2u, nonzero);
        }
        // The buffer is zeroed and one byte longer than the name length, so a name of full length
        // still ends in a terminator.
        char name[HAL_BRX_AR_PROFILE_NAME_LEN + 1] = {};
        hal_brx::backend_slot<slot::l3_ar_profile_name_get>(handle_)(handle_, name);
        EXPECT_STREQ("profile-2", name);
    });
}

// Passes 0 and 2 do nothing; a repeated pass 1 and a reinit run only the
// chip hook and the AR set-up again.
TEST_F(engine, RepeatedInitRunsOnlyTheHookAndAdaptiveRouting)
{
    board("corvane4");
    isolated([&] {
        ar_config.enabled = 1;
        ASSERT_TRUE(up());
        hal_brx_module *m = hal_brx_module_get(HAL_BRX_MODULE_L3);
        ASSERT_NE(nullptr, m);
        // Clearing the record of calls leaves the counts below to the repeated passes, without
        // those of the cold start.
        kq_sim_calls_clear();
        for (uint32_t pass : {0u, 2u}) {
            hal_brx_module_init_ctx ctx{handle_, m, 0, pass};
            EXPECT_EQ(1, hal_brx_l3_module_init(&ctx));
        }
        EXPECT_EQ(0u, kq_sim_call_count());
        hal_brx_module_init_ctx ctx{handle_, m, 0, 1};
        EXPECT_EQ(1, hal_brx_l3_module_init(&ctx));
        hal_brx_module_ctx rctx{handle_, m};
        EXPECT_EQ(1, hal_brx_l3_module_reinit(&rctx));
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_init_set"));
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_set"));
        // The SDK's AR is up already: only the configuration runs again.
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_ar_init_set"));
        // The repeated pass 1 and the reinit set one profile and two classifiers each, hence 2 and
        // 4.
        EXPECT_EQ(2u, kq_sim_call_count_of("kq_api_ar_profile_set"));
        EXPECT_EQ(4u, kq_sim_call_count_of("kq_api_ar_classifier_set"));
    });
}

// Unlike a refused profile, a refused AR init is fatal: the start returns no handle and stops
// before the profile is set.
TEST_F(engine, AdaptiveRoutingInitRefusedFailsTheStart)
{
    board("corvane4");
    isolated([&] {
        ar_config.enabled = 1;
        kq_sim_fault_set("kq_api_ar_init_set", 5, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(nullptr, bring_up());
        EXPECT_TRUE(logged_containing("ERR AR init set failed: "));
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_ar_profile_set"));
    });
}

} // namespace
} // namespace l3
