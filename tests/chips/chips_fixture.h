// Fixtures of the chip bring-up tests: a daemon stand-in reset to its start,
// a scratch root directory, and, for tests that bring a switch up, a child
// process per bring-up (the library keeps one backend per process).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <kestd_env.h>
#include <kestd_test.h>
#include <kq_rm.h>
#include <kq_sim.h>
#include <zof.h>

#include "hal_brx.h"
#include "hal_brx_backend.h"
#include "hal_brx_datapath_init_params.h"
#include "hal_brx_log.h"
#include "hal_brx_reset.h"
#include "tests/support/isolated.h"
#include "tools/kestd-sim/sim_root.h"

namespace chips {

using testsupport::isolated;

inline bool logged(const char *text, int level = -1)
{
    return kestd_log_find_exact(-1, level, text) > 0;
}

inline bool logged_containing(const char *text)
{
    return kestd_log_find(-1, -1, text) > 0;
}

// Functions of the SDK call log, in order (from index `from`).
inline std::vector<std::string> sdk_calls(size_t from = 0)
{
    std::vector<std::string> names;
    for (size_t i = from; i < kq_sim_call_count(); ++i) {
        kq_sim_call_t call;
        if (kq_sim_call_get(i, &call) == 0)
            names.emplace_back(call.func);
    }
    return names;
}

inline std::vector<std::string> call_args_of(const char *func)
{
    std::vector<std::string> args;
    for (size_t i = 0; i < kq_sim_call_count(); ++i) {
        kq_sim_call_t call;
        if (kq_sim_call_get(i, &call) == 0 && std::string(call.func) == func)
            args.emplace_back(call.args ? call.args : "");
    }
    return args;
}

// The daemon stand-in and the simulator at their start, a scratch root, and
// the library's globals back at their start (hal_brx_library_reset).
class rooted_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        hal_brx_library_reset();
        kestd_test_reset();
        kq_sim_reset();
        rm_resources_reset();
        root_ = kestd_sim::make_temp_root("chips");
        ASSERT_FALSE(root_.empty());
        ASSERT_TRUE(kestd_sim::seed_root(root_));
        ASSERT_EQ(kestd_root_set(root_.c_str()), 0);
    }

    void TearDown() override
    {
        kestd_root_set(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    void file(const std::string &path, const std::string &text)
    {
        ASSERT_TRUE(kestd_sim::write_file(root_, path, text)) << path;
    }
    std::string full(const std::string &path) const { return root_ + path; }
    bool exists(const std::string &path) const
    {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(root_ + path, ec));
    }
    std::string read(const std::string &path) const
    {
        std::string text;
        if (FILE *f = std::fopen((root_ + path).c_str(), "r")) {
            char buf[256];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                text.append(buf, n);
            std::fclose(f);
        }
        return text;
    }

    // Enumeration and slot 0 on the selected board; nullptr when either fails.
    hal_brx_backend *bring_up(int32_t host_arg = 0)
    {
        int32_t found = -1;
        hal_brx_backend *handle = nullptr;
        void *ports = nullptr;
        hal_brx_enum_backends(&found, &handle, 0, 0, &ports);
        std::free(ports);
        EXPECT_EQ(found, 1);
        if (found != 1)
            return nullptr;
        if (hal_brx_backend_init(handle, host_arg) != 1)
            return nullptr;
        return handle;
    }

    std::string root_;
};

} // namespace chips
