// The stand-in daemon with the asynchronous route mode asked for in its
// configuration file.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace routes {
namespace {

TEST(kestd_sim_routes, AsyncRouteKeyOfTheConfigurationFileIsShown)
{
    const std::string conf =
        (std::filesystem::temp_directory_path() / ("routes_kestd_" + std::to_string(::getpid()) + ".conf")).string();
    {
        std::FILE *f = std::fopen(conf.c_str(), "w");
        ASSERT_NE(nullptr, f);
        std::fputs("hal/brx/async/route/enable = 1\n", f);
        std::fclose(f);
    }
    const testsupport::sim_run r = testsupport::run_kestd_sim(
        {"--board", "corvane2", "--conf", conf, "--show", "/config/hal/brx/async/route/enable"});
    std::filesystem::remove(conf);
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("/config/hal/brx/async/route/enable:\n1\n")) << r.out;
}

} // namespace
} // namespace routes
