// Fixture of the device bring-up tests: a simulated switch (a board, a
// scratch root with the switch configuration and the port layout files)
// brought up through the library's entry points in a forked child, because
// the library keeps one backend per process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <kestd_env.h>
#include <kestd_test.h>
#include <kq_api_device.h>
#include <kq_sim.h>

#include "backend/brx/hal_brx_backend.h"
#include "backend/brx/hal_brx_device.h"
#include "backend/brx/hal_brx_device_init.h"
#include "backend/brx/hal_brx_platform.h"
#include "backend/brx/hal_brx_platform_kqd.h"
#include "backend/brx/hal_brx_port.h"
#include "backend/brx/hal_brx_portsconf_validate.h"
#include "tests/support/isolated.h"
#include "tools/kestd-sim/sim_root.h"

namespace devinit {

using testsupport::isolated;

inline bool logged(const std::string &text)
{
    return kestd_log_find(-1, -1, text.c_str()) > 0;
}

// The commands run so far, each as its argument vector joined by blanks.
inline std::vector<std::string> commands()
{
    std::vector<std::string> out;
    for (size_t i = 0; i < kestd_cmd_count(); ++i)
        out.emplace_back(kestd_cmd_get(i));
    return out;
}

// Eight front-panel modules of eight lanes: local ports 8m+1 .. 8m+8 on
// module m, label port m+1; the chip's port count (64) matches the board.
constexpr const char *kBoard = "board eight\nchip corvane\ndevice 1 modules 8 lanes 8\n";
constexpr uint32_t kPorts = 64;
constexpr uint32_t kLanes = 8;

class device_world : public ::testing::Test {
protected:
    void SetUp() override
    {
        kestd_test_reset();
        root_ = kestd_sim::make_temp_root("devinit");
        ASSERT_FALSE(root_.empty());
        ASSERT_TRUE(kestd_sim::seed_root(root_));
        ASSERT_EQ(kestd_root_set(root_.c_str()), 0);
        ASSERT_EQ(kq_sim_board_parse(kBoard), 0) << kq_sim_last_error();
        for (const char *dir : {"/var/lib/dovrel/policy.d", "/proc"})
            std::filesystem::create_directories(root_ + dir);
    }

    void TearDown() override
    {
        kestd_root_set(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    void file(const std::string &path, const std::string &text) { ASSERT_TRUE(kestd_sim::write_file(root_, path, text)); }
    std::string read(const std::string &path) const
    {
        std::ifstream in(root_ + path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Enumeration and slot 0; the handle, or NULL when either failed.
    static hal_brx_backend *bring_up()
    {
        int32_t found = 0;
        hal_brx_backend *handle = nullptr;
        void *ports = nullptr;
        hal_brx_enum_backends(&found, &handle, 0, 0, &ports);
        std::free(ports);
        if (found != 1)
            return nullptr;
        return hal_brx_backend_init(handle, 0) == 1 ? handle : nullptr;
    }

    static hal_brx_device *device() { return hal_brx_device_get(hal_brx_backend_get(), 1); }

    std::string root_;
};

} // namespace devinit
