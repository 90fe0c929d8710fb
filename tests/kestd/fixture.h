// Common fixture: a fresh stand-in and a scratch root directory per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kestd_test.h"

class KestdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kestd_test_reset();
        // A death-test child (re-run of the test in a new process) works in
        // its parent's root, so the parent sees what it wrote.
        if (const char *inherited = std::getenv(kDeathRootVar)) {
            root_ = inherited;
        } else {
            char tmpl[] = "/tmp/kestd-test-XXXXXX";
            ASSERT_NE(mkdtemp(tmpl), nullptr);
            root_ = tmpl;
            owner_ = true;
        }
        ASSERT_EQ(kestd_root_set(root_.c_str()), 0);
    }
    void TearDown() override
    {
        kestd_test_reset();
        if (owner_) {
            unsetenv(kDeathRootVar);
            std::filesystem::remove_all(root_);
        }
    }

    // Call before EXPECT_DEATH when the child must use this test's root.
    void share_root_with_death_child() { setenv(kDeathRootVar, root_.c_str(), 1); }

    // Writes a file at path under the root (parents created).
    void write_file(const std::string &path, const std::string &text)
    {
        std::filesystem::path p = root_ + path;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    std::string read_file(const std::string &path)
    {
        std::ifstream f(root_ + path);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    static constexpr const char *kDeathRootVar = "KESTD_TEST_DEATH_ROOT";
    std::string root_;
    bool owner_ = false;
};
