// The module framework on a list of test modules built with the standard
// module helper: creation, the passes, the walks, the registry.
#include <csignal>

#include "l3/hal_brx_l3.h"
#include "core/hal_brx_platform_module.h"
#include "core/hal_brx_module.h"
#include "overlay/hal_brx_vpn.h"
#include "spine_fixture.h"

// Four test modules (types 0..3) and what they were asked to do.
namespace {

// Runs the module framework on four small modules that do no real work: each step notes itself in
// one shared record, and fields of the same record tell a chosen module to fail a chosen step. The
// modules come from one template, pass through the standard definition macro and are listed in a
// row table, which the framework walks to create, initialise, de-initialise and free them. A test
// registers the list and creates the records, runs passes or walks, then compares the noted steps,
// module states and log with what it expects. Two modules also carry a chip hook, one for
// initialisation and one for printing.
struct probe {
    std::vector<std::string> calls;      // "<module>:<step>[:<pass>]"
    int fail_new = -1;                   // module index whose new_cb answers NULL
    std::pair<int, int> fail_init{-1, -1};   // (module, pass)
    std::vector<int> fail_deinit;
    int fail_finish = -1;
    int fail_reinit = -1;
} probe_state;

bool contains(const std::vector<int> &v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

template <int N>
struct test_module {
    // The template argument serves as module type, as row index and as the number that the failure
    // fields of probe_state refer to.
    static constexpr uint32_t type = N;
    static constexpr const char *word = "test";
    using ops = hal_brx_module_chip_ops;
    using data = std::vector<int>;  // a data block with C++ members
    static constexpr bool table_types = false;  // not the blocks of the real module types 0..3
    // A bit mask with one bit per pass that is forwarded to the chip hook. Module 1 forwards
    // passes 1 and 2, which is 2 + 4 = 6; the others forward pass 1 alone.
    static constexpr unsigned hook_passes = N == 1 ? hal_brx::passes(1, 2) : hal_brx::passes(1);

    static void note(const std::string &what) { probe_state.calls.push_back(std::to_string(N) + ":" + what); }
    // Notes the call before deciding the answer, so a failing step still appears in the recorded
    // calls. The push_back needs a properly constructed vector in mdata, which zeroed memory alone
    // would not guarantee.
    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        note("init:" + std::to_string(ctx->handler_type));
        static_cast<std::vector<int> *>(ctx->module->mdata)->push_back(static_cast<int>(ctx->handler_type));
        // Fails when both the module and the pass match. The default pair of -1 and -1 matches no
        // module, so nothing fails unless a test asks for it.
        return !(probe_state.fail_init.first == N && probe_state.fail_init.second == static_cast<int>(ctx->handler_type));
    }
    static uint8_t own_reinit(hal_brx_module_ctx *) { note("reinit"); return probe_state.fail_reinit != N; }
    static uint8_t own_deinit(hal_brx_module_ctx *) { note("deinit"); return !contains(probe_state.fail_deinit, N); }
    static uint8_t own_finish(hal_brx_module_ctx *) { note("finish"); return probe_state.fail_finish != N; }
    static void own_print(hal_brx_module_print_ctx *) { note("print"); }
};

} // namespace

// Each line generates the functions named hal_brx_spine_tN_*, such as the creation, finish,
// accessor and setter functions used below. They have to exist before the row table that points to
// them.
HAL_BRX_MODULE_DEFINE(spine_t0, spine_t0, test_module<0>);
HAL_BRX_MODULE_DEFINE(spine_t1, spine_t1, test_module<1>);
HAL_BRX_MODULE_DEFINE(spine_t2, spine_t2, test_module<2>);
HAL_BRX_MODULE_DEFINE(spine_t3, spine_t3, test_module<3>);

namespace {

// new_cb of module 2 that may answer NULL.
hal_brx_module *t2_new(hal_brx_module_new_ctx *ctx)
{
    return probe_state.fail_new == 2 ? nullptr : hal_brx_spine_t2_module_new(ctx);
}
// The generated setter runs first and new_cb is replaced afterwards, so that the replacement has
// the last word. The other steps of module 2 stay as generated.
void t2_ops_set(hal_brx_platform_module_ops *ops)
{
    hal_brx_spine_t2_platform_module_ops_set(ops);
    ops->new_cb = t2_new;
}

uint8_t hook_calls;
uint32_t hook_passes_seen;
uint8_t hook(hal_brx_module_handler_arg *arg)
{
    ++hook_calls;
    // Sets one bit per pass seen, in the same layout as hal_brx::passes, so the two can be
    // compared directly.
    hook_passes_seen |= 1u << arg->handler_type;
    return 1;
}
void hook_setter(hal_brx_module_chip_ops *ops)
{
    ops->init_hook = hook;
}
int printed;
void print_hook(hal_brx_module_print_ctx *ctx)
{
    ++printed;
    // The registry's printer has no backend or word to hand on, so the hook must accept a null
    // backend and zero.
    EXPECT_EQ(ctx->backend, nullptr);
    EXPECT_EQ(ctx->word, 0u);
}
void print_hook_setter(hal_brx_module_chip_ops *ops)
{
    ops->print_hook = print_hook;
}

// The position in this table sets the order of the walks, and here it also equals the module type;
// the checks on index and type rely on that. A null third field means the module has no chip hook.
// ONE gets the initialisation hook and TWO the print hook and the replaceable new_cb.
const hal_brx_platform_module_entry rows[] = {
    {"ZERO", 0, nullptr, hal_brx_spine_t0_platform_module_ops_set},
    {"ONE", 1, hook_setter, hal_brx_spine_t1_platform_module_ops_set},
    {"TWO", 2, print_hook_setter, t2_ops_set},
    {"THREE", 3, nullptr, hal_brx_spine_t3_platform_module_ops_set},
};
const hal_brx_platform_module_list list{rows, 4};

// A row with no generic setter, used to show that creation aborts instead of calling through null.
const hal_brx_platform_module_entry row_without_setter[] = {{"X", 0, nullptr, nullptr}};
const hal_brx_platform_module_list list_without_setter{row_without_setter, 1};

class module_framework : public spine::switch_test {
protected:
    // Registers the test list and creates its records.
    static void create()
    {
        // The list has to be registered before creation, which walks it and aborts if there is
        // none.
        hal_brx_platform_module_list_register(&list);
        hal_brx_module_new_ctx ctx{nullptr};
        ASSERT_EQ(hal_brx_platform_module_new(&ctx), 1);
    }
    static uint8_t pass(uint32_t type)
    {
        hal_brx_module_init_ctx ctx{nullptr, nullptr, 0, type};
        return hal_brx_platform_module_init(&ctx);
    }
    // Picks calls by substring, so "init" also matches "deinit" and "reinit" entries such as
    // "3:deinit". Ask for "init" where neither of those has been recorded, or clear the calls
    // first.
    static std::vector<std::string> calls_of(const char *step)
    {
        std::vector<std::string> out;
        for (const auto &c : probe_state.calls)
            if (c.find(step) != std::string::npos)
                out.push_back(c);
        return out;
    }
};

TEST_F(module_framework, create_registers_one_record_per_row)
{
    spine::isolated([&] {
        create();
        EXPECT_TRUE(spine::logged("Instantiating [4] modules"));
        for (uint32_t i = 0; i < 4; ++i) {
            hal_brx_module *m = hal_brx_module_get(i);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->index, i);
            EXPECT_EQ(m->type, i);
            EXPECT_EQ(m->state, 0);
            EXPECT_STREQ(m->name, rows[i].name);
            EXPECT_EQ(m->module_ops, hal_brx_module_ops_get(i));
            EXPECT_EQ(m->mdata, hal_brx_module_data_get(i));
            EXPECT_EQ(reinterpret_cast<char *>(m->module_ops), reinterpret_cast<char *>(m) + sizeof(hal_brx_module))
                << "the operations block follows the header in the same allocation";
        }
        // Shows that creation has already run the row's chip setter, so the hook is in place
        // before the first pass.
        EXPECT_EQ(hal_brx_spine_t1_module_ops_get(nullptr)->init_hook, hook);
        EXPECT_EQ(hal_brx_spine_t1_engine_get(nullptr), hal_brx_module_get(1));
        EXPECT_EQ(hal_brx_module_get(4), nullptr);
        EXPECT_EQ(hal_brx_module_get(0xffffffffu), nullptr);
        EXPECT_FALSE(hal_brx_module_is_registered(7));
        EXPECT_NE(hal_hash_table_zof_path(hal_brx_module_ht_get()), nullptr);
    });
}

TEST_F(module_framework, failed_creation_keeps_earlier_records)
{
    spine::isolated([&] {
        probe_state.fail_new = 2;
        hal_brx_platform_module_list_register(&list);
        hal_brx_module_new_ctx ctx{nullptr};
        // Creation stops at row 2 and removes nothing: rows 0 and 1 stay registered and row 3 is
        // never tried.
        EXPECT_EQ(hal_brx_platform_module_new(&ctx), 0);
        EXPECT_TRUE(spine::logged("ERR Failed to allocate module (TWO) 2/2"));
        EXPECT_NE(hal_brx_module_get(0), nullptr);
        EXPECT_NE(hal_brx_module_get(1), nullptr);
        EXPECT_EQ(hal_brx_module_get(2), nullptr);
        EXPECT_EQ(hal_brx_module_get(3), nullptr);
    });
}

TEST_F(module_framework, passes_run_own_init_once_and_forward_to_hooks)
{
    spine::isolated([&] {
        create();
        EXPECT_EQ(pass(0), 1);
        EXPECT_TRUE(calls_of("init").empty()) << "no module works in pass 0";
        EXPECT_EQ(pass(1), 1);
        EXPECT_EQ(calls_of("init"), (std::vector<std::string>{"0:init:1", "1:init:1", "2:init:1", "3:init:1"}));
        EXPECT_TRUE(spine::logged("Initialising [4] modules"));
        EXPECT_TRUE(spine::logged("MOD: [THREE] initialised"));
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(hal_brx_module_get(i)->state, 1);
        EXPECT_EQ(pass(2), 1);
        // Passes 0, 1 and 2 have run, yet the mask is 2 + 4 = 6 without the bit for pass 0, which
        // module 1 does not forward.
        EXPECT_EQ(hook_passes_seen, hal_brx::passes(1, 2)) << "the hook sees the passes its module forwards";

        // Pass 1 again: own initialisation is skipped, the hook still runs.
        probe_state.calls.clear();
        const uint8_t hooks_before = hook_calls;
        EXPECT_EQ(pass(1), 1);
        EXPECT_TRUE(calls_of("init").empty());
        // The count grows by one because ONE is the sole row with an initialisation hook.
        EXPECT_EQ(hook_calls, hooks_before + 1);
    });
}

TEST_F(module_framework, failing_pass_stops_at_the_failing_row)
{
    spine::isolated([&] {
        create();
        // Module 1 fails in pass 1. Its call is recorded but its state stays 0, module 0 keeps
        // state 1, and module 2 is not reached.
        probe_state.fail_init = {1, 1};
        EXPECT_EQ(pass(1), 0);
        EXPECT_TRUE(spine::logged("ERR Failed to initialise module (ONE) 1/1"));
        EXPECT_EQ(calls_of("init"), (std::vector<std::string>{"0:init:1", "1:init:1"}));
        EXPECT_EQ(hal_brx_module_get(0)->state, 1);
        EXPECT_EQ(hal_brx_module_get(1)->state, 0);
        EXPECT_EQ(hal_brx_module_get(2)->state, 0);
    });
}

TEST_F(module_framework, deinit_walks_backwards_and_never_stops)
{
    spine::isolated([&] {
        create();
        ASSERT_EQ(pass(1), 1);
        // Two failures, at the first and third module of the backward walk, show that it carries
        // on after each. The answer is 0 because some modules failed, yet each module still ends
        // in state 0.
        probe_state.fail_deinit = {1, 3};
        hal_brx_module_ctx ctx{nullptr, nullptr};
        // Every module ends; the walk says that not all of them could.
        EXPECT_EQ(hal_brx_platform_module_deinit(&ctx), 0);
        EXPECT_EQ(calls_of("deinit"), (std::vector<std::string>{"3:deinit", "2:deinit", "1:deinit", "0:deinit"}));
        EXPECT_TRUE(spine::logged("ERR Failed to deinitialise module (THREE) 3/3"));
        EXPECT_TRUE(spine::logged("ERR Failed to deinitialise module (ONE) 1/1"));
        EXPECT_TRUE(spine::logged("MOD: [TWO] deinitialised"));
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(hal_brx_module_get(i)->state, 0) << i;
    });
}

TEST_F(module_framework, reinit_stops_at_the_first_failure)
{
    spine::isolated([&] {
        create();
        // No pass has run, so the states start at 0. Module 1 reaching state 1 therefore shows
        // that re-initialisation sets the state by itself.
        probe_state.fail_reinit = 2;
        hal_brx_module_ctx ctx{nullptr, nullptr};
        EXPECT_EQ(hal_brx_platform_module_reinit(&ctx), 0);
        EXPECT_TRUE(spine::logged("ERR Failed to reinitialise module (TWO) 2/2"));
        EXPECT_EQ(calls_of("reinit"), (std::vector<std::string>{"0:reinit", "1:reinit", "2:reinit"}));
        EXPECT_EQ(hal_brx_module_get(1)->state, 1);
        EXPECT_EQ(hal_brx_module_get(2)->state, 0);
    });
}

TEST_F(module_framework, finish_deinits_backwards_then_frees_forwards)
{
    spine::isolated([&] {
        create();
        ASSERT_EQ(pass(1), 1);
        probe_state.calls.clear();
        probe_state.fail_finish = 2;
        // Fetched before the walk, because the registry no longer finds the module afterwards and
        // the record would be out of reach.
        hal_brx_module *kept = hal_brx_module_get(2);
        hal_brx_module_ctx ctx{nullptr, nullptr};
        // The answer is 1 although module 2 fails to finish, unlike the de-initialisation walk,
        // which reports a failure with 0.
        EXPECT_EQ(hal_brx_platform_module_finish(&ctx), 1);
        EXPECT_EQ(probe_state.calls, (std::vector<std::string>{"3:deinit", "2:deinit", "1:deinit", "0:deinit", "0:finish",
                                                               "1:finish", "2:finish", "3:finish"}));
        EXPECT_TRUE(spine::logged("ERR Failed to deallocate module (TWO) 2/2"));
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(hal_brx_module_get(i), nullptr) << i;
        // The record whose finish failed is unregistered but not freed: a
        // second finish that succeeds releases it with its data block.
        EXPECT_EQ(kept->type, 2u);
        // Lifts the fault so that the second finish can free the record; it then clears the module
        // pointer in the context.
        probe_state.fail_finish = -1;
        hal_brx_module_ctx again{nullptr, kept};
        EXPECT_EQ(hal_brx_spine_t2_module_finish(&again), 1);
        EXPECT_EQ(again.module, nullptr);
    });
}

TEST_F(module_framework, dispatchers_call_the_chip_hooks)
{
    spine::isolated([&] {
        create();
        hal_brx_module_handler_arg arg{nullptr, hal_brx_module_get(0), 1};
        const uint8_t before = hook_calls;
        EXPECT_EQ(hal_brx_module_init(&arg), 1) << "no hook: success";
        EXPECT_EQ(hook_calls, before);
        arg.module = hal_brx_module_get(1);
        EXPECT_EQ(hal_brx_module_init(&arg), 1);
        EXPECT_EQ(hook_calls, before + 1);
        hal_brx_module_ctx ctx{nullptr, hal_brx_module_get(1)};
        // hook_setter fills in the initialisation hook alone, so these three dispatchers find no
        // hook and answer 1.
        EXPECT_EQ(hal_brx_module_reinit(&ctx), 1);
        EXPECT_EQ(hal_brx_module_deinit(&ctx), 1);
        EXPECT_EQ(hal_brx_module_finish(&ctx), 1);
    });
}

TEST_F(module_framework, print_walk_and_registry_printer)
{
    spine::isolated([&] {
        create();
        hal_brx_module_print_ctx pctx{nullptr, nullptr, nullptr, 0, 0, nullptr};
        hal_brx_platform_module_print(&pctx);
        EXPECT_EQ(calls_of("print").size(), 4u);
        // The registry's node prints the modules that have a print hook.
        std::string text = kestd::zof_read(hal_hash_table_zof_path(hal_brx_module_ht_get()));
        // One print hook call over both steps: the walk above reaches each module's own print
        // function, and TWO is the sole row with a print hook.
        EXPECT_EQ(printed, 1);
        EXPECT_NE(text.find("4 entries"), std::string::npos) << text;
    });
}

// Each statement runs in a child process, so a list or record made there does not carry over to
// the next check. The first check depends on that too: the registry must not yet exist in this
// process.
TEST_F(module_framework, broken_invariants_abort)
{
    EXPECT_EXIT(hal_brx_module_get(0), ::testing::KilledBySignal(SIGABRT), "") << "registry used before it exists";
    EXPECT_EXIT(
        {
            hal_brx_module_new_ctx ctx{nullptr};
            hal_brx_platform_module_new(&ctx);
        },
        ::testing::KilledBySignal(SIGABRT), "")
        << "no registered list";
    EXPECT_EXIT(
        {
            hal_brx_platform_module_list_register(&list_without_setter);
            hal_brx_module_new_ctx ctx{nullptr};
            hal_brx_platform_module_new(&ctx);
        },
        ::testing::KilledBySignal(SIGABRT), "")
        << "row without generic setter";
    EXPECT_EXIT(
        {
            create();
            hal_brx_module_unset(hal_brx_module_get(3));
            pass(1);
        },
        ::testing::KilledBySignal(SIGABRT), "")
        << "row without record";
}

// Another module's blocks are reached by its type; the record must be of it.
TEST_F(module_framework, checked_access_by_module_type)
{
    // The record is put together by hand on the stack, without the registry, because the accessors
    // depend on nothing but its type and its two block pointers.
    hal_brx_l3_module_data l3{};
    hal_brx_module_chip_ops chip{};
    hal_brx_module record{};
    record.type = HAL_BRX_MODULE_L3;
    record.module_ops = &chip;
    record.mdata = &l3;
    EXPECT_EQ(hal_brx::data_of<HAL_BRX_MODULE_L3>(&record), &l3);
    EXPECT_EQ(hal_brx::ops_of<HAL_BRX_MODULE_L3>(&record), &chip);
    EXPECT_EQ(hal_brx::chip_ops_of(&record), &chip);
    // A null record gives a null block, so callers can test for a module that is not there; a
    // record of the wrong type aborts, as the checks below show.
    EXPECT_EQ(hal_brx::data_of<HAL_BRX_MODULE_L3>(nullptr), nullptr);
    EXPECT_EQ(hal_brx::chip_ops_of(nullptr), nullptr);
    EXPECT_EXIT(hal_brx::data_of<HAL_BRX_MODULE_VPN>(&record), ::testing::KilledBySignal(SIGABRT), "")
        << "an L3 record read as VPN data";
    EXPECT_EXIT(hal_brx::ops_of<HAL_BRX_MODULE_ACL>(&record), ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace
