// Typed operations slots: what a row accepts, and the one accessor the daemon
// side reads slots through.  (That a wrong function does not compile is
// shown by the compile checks of this suite.)
#include <gtest/gtest.h>

#include "core/hal_brx_backend.h"
#include "core/hal_brx_backend_slots_backend.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "port/hal_brx_backend_slots_port.h"
#include "stats/hal_brx_backend_slots_stat.h"
#include "datapath/hal_brx_datapath.h"
#include "port/hal_brx_port.h"

namespace {

static_assert(std::is_same_v<hal_brx::backend_slot_fn<0>, uint8_t (*)(hal_brx_backend *, int32_t)>);
static_assert(std::is_same_v<hal_brx::backend_slot_fn<104>, void (*)(hal_brx_backend *, ...)>);
static_assert(hal_brx::backend_slot_takes<decltype(&hal_brx_port_max_get), 7>());
static_assert(!hal_brx::backend_slot_takes<int (*)(hal_brx_backend *), 7>(), "another result");
static_assert(!hal_brx::backend_slot_takes<uint32_t (*)(const hal_brx_backend *), 7>(), "another argument");
static_assert(!hal_brx::backend_slot_takes<decltype(&hal_brx_port_max_get), 263>(), "slot 263 has no row");
static_assert(hal_brx::backend_ops_second_slot_of("hal_brx_vlan_dump_all") == 93);
static_assert(hal_brx::backend_ops_second_slot_of("hal_brx_port_max_get") == -1);

// A row names its slot after its operation; the two names that stand in two
// slots name their second slot <name>_second.
namespace slot = hal_brx::slot;
static_assert(slot::backend_init == 0 && slot::port_max_get == 7);
static_assert(slot::vlan_dump_all == 92 && slot::vlan_dump_all_second == 93);
static_assert(slot::stat_dump == 84 && slot::stat_dump_second == 105);
static_assert(std::is_same_v<hal_brx::backend_slot_fn<slot::port_max_get>, uint32_t (*)(hal_brx_backend *)>);
static_assert(std::is_same_v<hal_brx::backend_slot_fn<slot::vlan_dump_all_second>,
                             hal_brx::backend_slot_fn<slot::vlan_dump_all>>);
static_assert(hal_brx::backend_slot_row<slot::stat_dump_second>::name == "hal_brx_stat_dump");

TEST(slot_types, the_accessor_reads_slots_typed_by_their_rows)
{
    hal_brx_backend_ops_t ops{};
    hal_brx_backend handle{&ops, nullptr, nullptr, nullptr, nullptr, nullptr};
    handle.self = &handle;
    EXPECT_EQ(hal_brx::backend_slot<7>(&handle), nullptr) << "an empty slot";
    ops.slot[7] = reinterpret_cast<hal_brx_ops_fn>(&hal_brx_port_max_get);
    EXPECT_EQ(hal_brx::backend_slot<7>(&handle), &hal_brx_port_max_get);
    EXPECT_EQ(hal_brx::backend_slot<7>(ops), &hal_brx_port_max_get);

    // Slots 189 and 190 hold tables: NULL while marked or empty.
    EXPECT_EQ(hal_brx::backend_table<189>(ops), nullptr);
    EXPECT_FALSE(hal_brx::backend_table_unset<189>(ops));
    ops.slot[189] = reinterpret_cast<hal_brx_ops_fn>(HAL_BRX_BACKEND_OPS_UNSET_MARK);
    EXPECT_TRUE(hal_brx::backend_table_unset<189>(ops));
    EXPECT_EQ(hal_brx::backend_table<189>(ops), nullptr);
    hal_brx_datapath_ops datapath{};
    ops.slot[189] = reinterpret_cast<hal_brx_ops_fn>(&datapath);
    EXPECT_EQ(hal_brx::backend_table<189>(ops), &datapath);
    hal_brx_port_ops port{};
    ops.slot[190] = reinterpret_cast<hal_brx_ops_fn>(&port);
    EXPECT_EQ(hal_brx::backend_table<190>(ops), &port);
}

} // namespace
