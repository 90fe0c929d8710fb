// Enumeration on every built-in board, and its failure paths.
#include <malloc.h>

#include <cstring>

#include "core/hal_brx_platform.h"
#include "core/hal_brx_platform_kqd.h"
#include "core/hal_brx_platform_module.h"
#include "spine_fixture.h"

namespace spine {
namespace {

// Runs backend enumeration on each built-in board and then on broken set-ups, checking the out
// pointers, the library's globals, the module registry and the simulated SDK's call counts.
// Boards, files and call faults are set before the isolated() body, because enumerate() inside it
// must already meet them. The return value and the number found are separate answers: a call can
// return 1 and still find no backend. The port array is the caller's to free either way.
struct board_case {
    const char *board;
    uint32_t chip_type;
    uint32_t ports_max;
    // Expected length of the platform module list: 24 on the two boards without NAT, 25 on the
    // four with it.
    uint32_t rows;
    bool has_nat;
};

class every_board : public switch_test, public ::testing::WithParamInterface<board_case> {};

TEST_P(every_board, enumerates_one_backend_with_the_chips_modules)
{
    const board_case &c = GetParam();
    board(c.board);
    isolated([&] {
        enumeration e = enumerate();
        EXPECT_EQ(e.result, 1);
        ASSERT_EQ(e.found, 1);
        ASSERT_NE(e.handle, nullptr);
        EXPECT_EQ(e.handle, hal_brx_backend_get());
        EXPECT_EQ(e.handle->backend_ops, &hal_brx_backend_ops);
        EXPECT_EQ(e.handle->self, e.handle);
        EXPECT_EQ(brx_chip_type, c.chip_type);

        EXPECT_EQ(hal_num_ports_max, c.ports_max);
        EXPECT_EQ(hal_num_lags_max, 64u);
        EXPECT_EQ(hal_num_ports_per_lag_max, 32u);
        ASSERT_NE(e.ports, nullptr);
        const size_t bytes = size_t{c.ports_max} * HAL_BRX_HOST_PORT_RECORD_SIZE;
        // malloc_usable_size() may report more than was asked for, so only a lower bound can be
        // checked.
        EXPECT_GE(malloc_usable_size(e.ports), bytes);
        std::vector<uint8_t> zeros(bytes, 0);
        EXPECT_EQ(std::memcmp(e.ports, zeros.data(), bytes), 0);

        const hal_brx_platform_module_list *list = hal_brx_platform_module_list_get();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, c.rows);
        EXPECT_EQ(hal_brx_module_is_registered(HAL_BRX_MODULE_NAT), c.has_nat);
        for (uint32_t i = 0; i < list->count; ++i) {
            hal_brx_module *m = hal_brx_module_get(list->platform_module_list[i].type);
            ASSERT_NE(m, nullptr) << list->platform_module_list[i].name;
            // A module's index has to equal its row in the platform list, so on corvane the
            // indexes run from 0 to 23.
            EXPECT_EQ(m->index, i);
            EXPECT_EQ(m->state, 0);
            EXPECT_STREQ(m->name, list->platform_module_list[i].name);
        }
        EXPECT_EQ(hal_brx_platform_chip_get(e.handle)->chip_type, c.chip_type);

        // A second call hands out a new port array and leaves the SDK alone.
        const size_t calls = kq_sim_call_count();
        enumeration again = enumerate();
        EXPECT_EQ(again.result, 1);
        EXPECT_EQ(again.found, 1);
        // e.ports must still be allocated here: had it been freed before the second call, its
        // address could be reused and this comparison would fail.
        EXPECT_NE(again.ports, e.ports);
        EXPECT_EQ(kq_sim_call_count(), calls);
        std::free(e.ports);
        std::free(again.ports);
    });
}

// Columns are board, chip type, port maximum, module rows and NAT. The lambda makes the board name
// the test's suffix, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(boards, every_board,
                         ::testing::Values(board_case{"corvane", 6, 64, 24, false},
                                           board_case{"corvane_a1", 8, 64, 24, false},
                                           board_case{"corvane2", 9, 128, 25, true},
                                           board_case{"corvane3", 11, 128, 25, true},
                                           board_case{"corvane4", 13, 258, 25, true},
                                           board_case{"corvane5", 15, 516, 25, true}),
                         [](const auto &info) { return std::string(info.param.board); });

class enumeration_failure : public switch_test {};

// The SDK's version fields hold 64 bytes each and a text that fills its
// field has no terminator: each is printed bounded by its field.
TEST_F(switch_test, sdk_version_texts_are_printed_bounded_by_their_fields)
{
    isolated([&] {
        // Two texts fill their 64 bytes exactly; the third is 70 long, so its last six characters
        // must not be printed.
        const std::string sdk(64, 's'), api(64, 'a'), kqd(70, 'k');
        kq_sim_sdk_version_set(sdk.c_str(), api.c_str(), kqd.c_str());
        enumeration e = enumerate();
        // Freed before the assertion, which on failure would leave the lambda and leak the array.
        std::free(e.ports);
        ASSERT_EQ(e.found, 1);
        // The text after the kqd part pins its end: a 65th k would stand before the space and
        // break the match.
        const std::string want = "kq_sdk " + sdk + " kq_api " + api + " kq_kqd " + kqd.substr(0, 64) + " vlan_xlate_en ";
        EXPECT_TRUE(logged_containing(want.c_str())) << want;
    });
}

// The handle the platform freed is not handed to the daemon.
TEST_F(enumeration_failure, leaves_no_handle_in_the_out_pointer)
{
    file("/etc/brx/switch_config.xml", "<not-closed>");
    isolated([&] {
        enumeration e = enumerate();
        EXPECT_EQ(e.result, 1);
        EXPECT_EQ(e.found, 0);
        EXPECT_EQ(e.handle, nullptr);
        EXPECT_EQ(hal_brx_backend_get(), nullptr);
        EXPECT_NE(e.ports, nullptr);
        std::free(e.ports);
    });
}

TEST_F(enumeration_failure, refuses_missing_out_pointers_without_side_effects)
{
    isolated([&] {
        // Starts at a value no check accepts, so the 1 seen at the end must have been written by
        // the last call.
        int32_t found = -1;
        void *ports = nullptr;
        EXPECT_EQ(hal_brx_enum_backends(nullptr, nullptr, 0, 0, &ports), 0);
        EXPECT_EQ(hal_brx_enum_backends(&found, nullptr, 0, 0, nullptr), 0);
        EXPECT_EQ(kq_sim_call_count(), 0u);
        // Without a handle pointer the enumeration still works.
        EXPECT_EQ(hal_brx_enum_backends(&found, nullptr, 0, 0, &ports), 1);
        EXPECT_EQ(found, 1);
        std::free(ports);
    });
}

// A basic-initialisation failure closes the SDK again.
TEST_F(enumeration_failure, sdk_open_failure_closes_everything)
{
    kq_sim_fault_set("kq_api_open", 1, KQ_SIM_FAULT_ALWAYS, 0);
    isolated([&] {
        enumeration e = enumerate();
        EXPECT_EQ(e.found, 0);
        EXPECT_TRUE(logged_containing("ERR Failed to open KQ-API, error: "));
        EXPECT_TRUE(logged("ERR *** failed to configure the requested setup ***"));
        EXPECT_EQ(brx_handle, 0u);
        // The failure path has to close the log although the open failed, and must not close it
        // twice.
        EXPECT_EQ(kq_sim_call_count_of("kq_log_close"), 1u);
        std::free(e.ports);
    });
}

} // namespace
} // namespace spine
