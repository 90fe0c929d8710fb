// hal_brx_library_reset: the library's globals back at their start, so a
// second bring-up in the same process does what the first one did.
#include <regex>

#include <kq_rm.h>

#include "core/hal_brx.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "spine_fixture.h"

namespace spine {
namespace {

// What one bring-up did: the SDK and driver calls with their arguments, the
// log lines, and the state-tree nodes it left.
struct bring_up_record {
    uint8_t result = 0;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
    std::vector<std::string> nodes;
};

class library_reset : public switch_test {
protected:
    bring_up_record run_once()
    {
        // Addresses of allocations differ from run to run.
        static const std::regex address{"0x[0-9a-f]{6,}"};
        bring_up_record r;
        kq_sim_calls_clear();
        kestd_log_clear();
        enumeration e = enumerate();
        std::free(e.ports);
        r.result = e.found == 1 && hal_brx_backend_init(e.handle, 0) == 1;
        for (size_t i = 0; i < kq_sim_call_count(); ++i) {
            kq_sim_call_t call;
            if (kq_sim_call_get(i, &call) == 0)
                r.calls.push_back(std::string(call.func) + " " + (call.args ? call.args : ""));
        }
        for (size_t i = 0; i < kestd_log_count(); ++i) {
            kestd_log_line line;
            if (kestd_log_get(i, &line) == 0)
                r.lines.push_back(std::regex_replace(line.text, address, "<address>"));
        }
        kestd_zof_walk(
            "/", [](const char *path, void *arg) { static_cast<std::vector<std::string> *>(arg)->emplace_back(path); },
            &r.nodes);
        if (e.handle)
            hal_brx_backend_fini(e.handle);
        return r;
    }

    // The stand-ins and the library back at their start, on the same board
    // and root.
    void restart()
    {
        hal_brx_library_reset();
        kestd_test_reset();
        kq_sim_reset();
        rm_resources_reset();
        ASSERT_EQ(kestd_root_set(root_.c_str()), 0);
    }
};

TEST_F(library_reset, second_bring_up_in_one_process_repeats_the_first)
{
    for (const char *name : {"corvane", "corvane2", "corvane5"}) {
        SCOPED_TRACE(name);
        isolated([&] {
            board(name);
            bring_up_record first = run_once();
            ASSERT_EQ(first.result, 1);
            restart();
            bring_up_record second = run_once();
            EXPECT_EQ(second.result, 1);
            EXPECT_EQ(second.calls, first.calls);
            EXPECT_EQ(second.lines, first.lines);
            EXPECT_EQ(second.nodes, first.nodes);
        });
    }
}

TEST_F(library_reset, globals_changed_by_a_bring_up_go_back_to_their_start)
{
    isolated([&] {
        const uint32_t start_mode = sdk_mode;
        const uint64_t start_logging = hal_brx_logging;
        sdk_mode = 5;
        div_by = 3;
        hal_brx_logging = 0;
        hal_brx_library_reset();
        EXPECT_EQ(sdk_mode, start_mode);
        EXPECT_EQ(div_by, 1u);
        EXPECT_EQ(hal_brx_logging, start_logging);
    });
}

} // namespace
} // namespace spine
