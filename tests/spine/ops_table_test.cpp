// The 319-slot operations table: slot names, and which slots are filled.
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "core/hal_brx_backend_slots.h"
#include "spine_fixture.h"

namespace spine {
namespace {

// Checks the table of operation pointers against its list of slot names, partly at compile time
// and partly on the live table. The static asserts pin the lookup from name to slot, and kRowBuilt
// records which slots have a typed row. At run time that record must agree with the pointers, and
// the dynamic linker must report each filled slot's function under the slot's own name. One test
// writes to the shared table, so it puts the old pointer back before it ends.
static_assert(hal_brx::backend_ops_slot_of("hal_brx_backend_init") == 0);
static_assert(hal_brx::backend_ops_slot_of("hal_brx_route_add") == 47);
static_assert(hal_brx::backend_ops_slot_of("hal_brx_vlan_dump_all") == 92);
static_assert(hal_brx::backend_ops_slot_of("hal_brx_get_mirror_truncate_size_min") == 318);
// An unknown name gives -1, which cannot be mistaken for a slot because slot 0 is a real one.
static_assert(hal_brx::backend_ops_slot_of("hal_brx_no_such_operation") == -1);
static_assert(hal_brx::backend_ops_slot_of("") == -1);

// Expands to one bool per index, row 0 first, so the array can be indexed by slot number.
template <size_t... I>
constexpr std::array<bool, sizeof...(I)> rows_built(std::index_sequence<I...>)
{
    return {hal_brx::backend_slot_row<static_cast<int>(I)>::built...};
}
// Which slots have a typed row in hal_brx_backend_slots.h.
constexpr auto kRowBuilt = rows_built(std::make_index_sequence<HAL_BRX_BACKEND_OPS_COUNT>());

TEST(ops_table, slot_names_follow_the_table_order)
{
    EXPECT_STREQ(hal_brx_backend_ops_slot_name(0), "hal_brx_backend_init");
    EXPECT_STREQ(hal_brx_backend_ops_slot_name(4), "hal_brx_backend_fini");
    EXPECT_STREQ(hal_brx_backend_ops_slot_name(36), "hal_brx_rx_cb_register");
    EXPECT_STREQ(hal_brx_backend_ops_slot_name(150), "hal_brx_restart_cb_register");
    // Slots 92 and 93 share a name, as do 84 and 105. Lookup by name gives the lower one, 92 in
    // the assert above.
    EXPECT_STREQ(hal_brx_backend_ops_slot_name(92), hal_brx_backend_ops_slot_name(93));
    EXPECT_STREQ(hal_brx_backend_ops_slot_name(84), hal_brx_backend_ops_slot_name(105));
    EXPECT_STREQ(hal_brx_backend_ops_slot_name(189), "");
    EXPECT_STREQ(hal_brx_backend_ops_slot_name(190), "");
    EXPECT_STREQ(hal_brx_backend_ops_slot_name(318), "hal_brx_get_mirror_truncate_size_min");
    // 319 is one past the last slot and must give null, not a read beyond the names.
    EXPECT_EQ(hal_brx_backend_ops_slot_name(319), nullptr);
    // Every other name appears once.
    for (uint32_t i = 0; i < HAL_BRX_BACKEND_OPS_COUNT; ++i) {
        std::string_view name = hal_brx::backend_ops_slot_names[i];
        if (name.empty() || i == 92 || i == 93 || i == 84 || i == 105)
            continue;
        // The inner loop also visits the slots the outer one skips, so a unique name is compared
        // with the shared ones too.
        for (uint32_t j = 0; j < HAL_BRX_BACKEND_OPS_COUNT; ++j) {
            if (j != i) {
                EXPECT_NE(hal_brx::backend_ops_slot_names[j], name) << i << " and " << j;
            }
        }
    }
}

// Lists the filled slots (progress of the backend) and checks that each
// holds the exported function of its own name.
TEST(ops_table, filled_slots_hold_their_own_functions)
{
    std::string filled;
    unsigned count = 0;
    for (uint32_t i = 0; i < HAL_BRX_BACKEND_OPS_COUNT; ++i) {
        hal_brx_ops_fn fn = hal_brx_backend_ops.slot[i];
        // These two slots hold a mark, not a function, and must not reach dladdr.
        if (i == 189 || i == 190) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(fn), HAL_BRX_BACKEND_OPS_UNSET_MARK) << "before initialisation";
            continue;
        }
        EXPECT_EQ(fn != nullptr, kRowBuilt[i]) << "slot " << i << ": filled exactly when it has a typed row";
        if (!fn)
            continue;
        ++count;
        filled += " " + std::to_string(i);
        Dl_info info{};
        // dladdr returns 0 on failure, and info would then hold no name to compare.
        ASSERT_NE(dladdr(reinterpret_cast<void *>(fn), &info), 0) << i;
        EXPECT_STREQ(info.dli_sname, hal_brx_backend_ops_slot_name(i)) << "slot " << i;
    }
    std::printf("filled slots (%u of 317):%s\n", count, filled.c_str());
    ::testing::Test::RecordProperty("filled_slots", filled);
    // The comparison with kRowBuilt also passes when row and pointer are both absent, so these
    // slots are required by number.
    for (unsigned spine_slot : {0u, 1u, 2u, 4u, 36u, 37u, 150u, 231u, 232u, 262u, 313u})
        EXPECT_NE(hal_brx_backend_ops.slot[spine_slot], nullptr) << spine_slot;
}

TEST(ops_table, fill_by_name)
{
    hal_brx_ops_fn before = hal_brx_backend_ops.slot[92];
    // The unary plus turns the captureless lambda into a plain function pointer, which the cast
    // needs.
    auto fn = reinterpret_cast<hal_brx_ops_fn>(+[] {});
    // The result counts the slots written: 2 for the shared name, 0 for an unknown one.
    EXPECT_EQ(hal_brx_backend_ops_slot_fill("hal_brx_vlan_dump_all", fn), 2u);
    EXPECT_EQ(hal_brx_backend_ops.slot[92], fn);
    EXPECT_EQ(hal_brx_backend_ops.slot[93], fn);
    EXPECT_EQ(hal_brx_backend_ops_slot_fill("no_such_slot", fn), 0u);
    EXPECT_EQ(hal_brx_backend_ops_slot_fill("", fn), 0u);
    hal_brx_backend_ops_slot_fill("hal_brx_vlan_dump_all", before);
}

TEST(ops_table, small_queries)
{
    EXPECT_EQ(hal_brx_num_backends_get(), 1);
    EXPECT_EQ(hal_brx_is_dscp_pcp_combination_supported(nullptr), 1);
    EXPECT_EQ(hal_brx_need_per_link_route_cleanup(nullptr), 1);
}

} // namespace
} // namespace spine
