// Fixture of the spine tests: a simulated switch of a chosen board under a
// scratch root directory, and runs in a child process, because the library
// keeps one backend per process.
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
#include <kq_sim.h>
#include <zof.h>

#include "hal_brx_backend.h"
#include "hal_brx_module.h"
#include "tests/support/isolated.h"
#include "tools/kestd-sim/sim_root.h"

namespace spine {

using testsupport::isolated;

struct enumeration {
    uint8_t result = 0;
    int32_t found = -1;
    hal_brx_backend *handle = nullptr;
    void *ports = nullptr;
};

inline enumeration enumerate()
{
    enumeration e;
    e.result = hal_brx_enum_backends(&e.found, &e.handle, 0, 0, &e.ports);
    return e;
}

inline bool logged(const char *text, int level = -1)
{
    return kestd_log_find_exact(KESTD_CAT_pd, level, text) > 0;
}

inline bool logged_containing(const char *text)
{
    return kestd_log_find(-1, -1, text) > 0;
}

// Driver command numbers sent through kqd_ioctl, in call-log order.
inline std::vector<unsigned> ioctl_commands()
{
    std::vector<unsigned> cmds;
    for (size_t i = 0; i < kq_sim_call_count(); ++i) {
        kq_sim_call_t call;
        if (kq_sim_call_get(i, &call) != 0 || std::string(call.func) != "kqd_ioctl")
            continue;
        unsigned cmd = 0;
        if (std::sscanf(call.args, "cmd=%u", &cmd) == 1)
            cmds.push_back(cmd);
    }
    return cmds;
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

// A simulated switch: daemon stand-in reset, a board, a seeded root.
class switch_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        kestd_test_reset();
        root_ = kestd_sim::make_temp_root("spine");
        ASSERT_FALSE(root_.empty());
        ASSERT_TRUE(kestd_sim::seed_root(root_));
        ASSERT_EQ(kestd_root_set(root_.c_str()), 0);
        ASSERT_EQ(kq_sim_board_select("corvane2"), 0);
    }

    void TearDown() override
    {
        kestd_root_set(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    void board(const char *name) { ASSERT_EQ(kq_sim_board_select(name), 0) << name; }
    void board_text(const std::string &text) { ASSERT_EQ(kq_sim_board_parse(text.c_str()), 0) << kq_sim_last_error(); }
    void file(const std::string &path, const std::string &text) { ASSERT_TRUE(kestd_sim::write_file(root_, path, text)); }
    bool exists(const std::string &path) const { return std::filesystem::exists(root_ + path); }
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

    // Enumeration and slot 0, expecting both to succeed.
    hal_brx_backend *bring_up(int32_t host_arg = 0)
    {
        enumeration e = enumerate();
        EXPECT_EQ(e.found, 1);
        std::free(e.ports);
        if (e.found != 1)
            return nullptr;
        EXPECT_EQ(hal_brx_backend_init(e.handle, host_arg), 1);
        return e.handle;
    }

    std::string root_;
};

} // namespace spine
