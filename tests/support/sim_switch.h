// The simulated switch every backend test starts from: the daemon stand-in,
// the simulated ASIC and the library's globals (hal_brx_library_reset) back
// at their start, a fresh root directory seeded with the files a
// bring-up reads, and a board.  A test then brings the switch up through
// enumeration and operations slot 0, or brings up only a subset of the
// modules, inside isolated() (the library keeps one backend per process), and
// reads what happened from the captured log and the call log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <kestd_env.h>
#include <kestd_test.h>
#include <kq_rm.h>
#include <kq_sim.h>
#include <rtnl_kq_netdev.h>

#include "backend/brx/core/hal_brx.h"
#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/datapath/hal_brx_datapath_init_params.h"
#include "backend/brx/core/hal_brx_log.h"
#include "backend/brx/core/hal_brx_module.h"
#include "backend/brx/core/hal_brx_platform_module.h"
#include "backend/brx/core/hal_brx_reset.h"
#include "tests/support/call_log.h"
#include "tests/support/isolated.h"
#include "tools/kestd-sim/sim_root.h"

namespace testsupport {

// ---- the captured log ---------------------------------------------------

// A line equal to text was logged (level and category -1: any).
inline bool logged(const std::string &text, int level = -1, int category = -1)
{
    return kestd_log_find_exact(category, level, text.c_str()) > 0;
}

// Number of captured lines containing needle.
inline size_t log_count(const std::string &needle)
{
    return kestd_log_find(-1, -1, needle.c_str());
}

inline bool logged_containing(const std::string &needle)
{
    return log_count(needle) > 0;
}

// The commands run so far, each as its argument vector joined by blanks.
inline std::vector<std::string> commands()
{
    std::vector<std::string> out;
    for (size_t i = 0; i < kestd_cmd_count(); ++i)
        out.emplace_back(kestd_cmd_get(i));
    return out;
}

// The whole contents of an open file, read from its start.
inline std::string read_stream(FILE *f)
{
    std::string text;
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    return text;
}

// The whole contents of a file ("" when it cannot be read).
inline std::string read_file(const std::filesystem::path &path)
{
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        text = read_stream(f);
        std::fclose(f);
    }
    return text;
}

// ---- the library --------------------------------------------------------

struct enumeration {
    uint8_t result = 0;
    int32_t found = -1;
    hal_brx_backend *handle = nullptr;
    void *ports = nullptr;
};

// The daemon's first call: enumeration of the backends (ports freed by the
// caller).
inline enumeration enumerate()
{
    enumeration e;
    e.result = hal_brx_enum_backends(&e.found, &e.handle, 0, 0, &e.ports);
    kestd_backend_set(e.found == 1 ? e.handle : nullptr);
    return e;
}

// Enumeration and slot 0, as the daemon brings a switch up; the handle, or
// nullptr when either fails.
inline hal_brx_backend *bring_up(int32_t host_arg = 0)
{
    enumeration e = enumerate();
    std::free(e.ports);
    if (e.found != 1)
        return nullptr;
    return hal_brx_backend_init(e.handle, host_arg) == 1 ? e.handle : nullptr;
}

// ---- the fixture --------------------------------------------------------

class sim_switch : public ::testing::Test {
protected:
    void SetUp() override
    {
        hal_brx_library_reset();
        kestd_test_reset();
        kq_sim_reset();
        rm_resources_reset();
        root_ = kestd_sim::make_temp_root("sim_switch");
        ASSERT_FALSE(root_.empty());
        ASSERT_TRUE(kestd_sim::seed_root(root_));
        ASSERT_EQ(kestd_root_set(root_.c_str()), 0);
        board("corvane2");
    }

    void TearDown() override
    {
        // four_ports(true) started the kernel's link recorder.
        kq_netdev_recorder_stop();
        kq_netdev_recorder_clear();
        drop_modules();
        hal_brx_library_reset();
        kestd_root_set(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // A built-in board, or a board text (see kq_sim.h); both reset the ASIC.
    void board(const char *name) { ASSERT_EQ(kq_sim_board_select(name), 0) << name; }
    void board_text(const std::string &text) { ASSERT_EQ(kq_sim_board_parse(text.c_str()), 0) << kq_sim_last_error(); }

    // Files under the root ("/etc/brx/..." names root + "/etc/brx/...").
    void file(const std::string &path, const std::string &text)
    {
        ASSERT_TRUE(kestd_sim::write_file(root_, path, text)) << path;
    }
    std::string full(const std::string &path) const { return root_ + path; }

    // ports.conf with the given first modules ("1=1x", "5=4x25G", ...) and
    // every later module of the board's 32 disabled.
    void ports_conf(std::initializer_list<const char *> first)
    {
        std::string conf;
        for (const char *entry : first)
            conf += std::string(entry) + "\n";
        for (size_t label = first.size() + 1; label <= 32; ++label)
            conf += std::to_string(label) + "=disabled\n";
        file("/etc/velorin/ports.conf", conf);
    }
    // The first four modules unsplit and the others disabled; with
    // netdevs, swp1 to swp4 as the kernel has them (an address each) and the
    // kernel's links recorded.
    void four_ports(bool netdevs = false)
    {
        ports_conf({"1=1x", "2=1x", "3=1x", "4=1x"});
        if (!netdevs)
            return;
        for (int i = 1; i <= 4; ++i)
            file("/sys/class/net/swp" + std::to_string(i) + "/address", "02:00:00:00:00:0" + std::to_string(i) + "\n");
        kq_netdev_recorder_start();
    }
    bool exists(const std::string &path) const
    {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(root_ + path, ec));
    }
    std::string read(const std::string &path) const { return read_file(root_ + path); }

    // A subset of the modules instead of the chip's whole list (e.g. one
    // "RM" row): the list is registered and its records created on the
    // fixture's own backend record; run_pass() runs one initialisation pass;
    // the records are finished and the list dropped when the test ends.
    void modules(std::vector<hal_brx_platform_module_entry> rows)
    {
        module_rows_ = std::move(rows);
        module_list_ = {module_rows_.data(), static_cast<uint32_t>(module_rows_.size())};
        hal_brx_platform_module_list_register(&module_list_);
        modules_registered_ = true;
        hal_brx_module_new_ctx nctx{&backend_};
        ASSERT_EQ(hal_brx_platform_module_new(&nctx), 1);
    }
    uint8_t run_pass(uint32_t pass)
    {
        hal_brx_module_init_ctx ictx{&backend_, nullptr, 0, pass};
        return hal_brx_platform_module_init(&ictx);
    }
    // Finishes the records of modules() and drops the list (TearDown does it
    // too).
    void drop_modules()
    {
        if (!modules_registered_)
            return;
        hal_brx_module_ctx ctx{&backend_, nullptr};
        hal_brx_platform_module_finish(&ctx);
        hal_brx_platform_module_list_deregister();
        modules_registered_ = false;
    }
    hal_brx_backend *backend() { return &backend_; }

    std::string root_;
    hal_brx_backend backend_{};

private:
    std::vector<hal_brx_platform_module_entry> module_rows_;
    hal_brx_platform_module_list module_list_{};
    bool modules_registered_ = false;
};

} // namespace testsupport
