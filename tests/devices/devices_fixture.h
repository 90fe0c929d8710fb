// Shared pieces of the device tests: a scratch root directory, an open SDK
// handle on the simulated board, and readers of the SDK model's call log.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <hal_core.h>
#include <kestd_env.h>
#include <kestd_test.h>
#include <kq_api.h>
#include <kq_sim.h>

#include "backend/brx/hal_brx_log.h"
#include "backend/brx/hal_brx_platform_kqd.h"
#include "backend/brx/hal_brx_reset.h"

namespace devices_test {

inline size_t log_count(const char *needle)
{
    return kestd_log_find(-1, -1, needle);
}

inline std::vector<kq_sim_call_t> sdk_calls_of(const char *func)
{
    std::vector<kq_sim_call_t> out;
    for (size_t i = 0; i < kq_sim_call_count(); ++i) {
        kq_sim_call_t c{};
        kq_sim_call_get(i, &c);
        if (std::strcmp(c.func, func) == 0)
            out.push_back(c);
    }
    return out;
}

// "func(args)" of every call whose name starts with prefix, in order.
inline std::vector<std::string> sdk_call_texts(const char *prefix)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < kq_sim_call_count(); ++i) {
        kq_sim_call_t c{};
        kq_sim_call_get(i, &c);
        if (std::strncmp(c.func, prefix, std::strlen(prefix)) == 0)
            out.push_back(std::string(c.func) + "(" + c.args + ")");
    }
    return out;
}

inline std::string read_file(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class DevicesWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        hal_brx_library_reset();
        kestd_test_reset();
        ASSERT_EQ(0, kq_sim_board_select("corvane2"));
        char tmpl[] = "/tmp/devices_test_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        root_ = tmpl;
        ASSERT_EQ(0, kestd_root_set(root_.c_str()));
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &brx_handle));
        kq_sim_calls_clear();
        kestd_log_clear();
    }

    void TearDown() override
    {
        if (brx_handle)
            kq_api_close(&brx_handle);
        hal_brx_library_reset();
        issu_start = 0;
        kestd_root_set(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Writes a file under the root (parents made).
    void write_file(const std::string &path, const std::string &text)
    {
        std::filesystem::path full = root_ + path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << text;
    }

    std::string under_root(const std::string &path) const { return root_ + path; }

    std::string root_;
};

}  // namespace devices_test
