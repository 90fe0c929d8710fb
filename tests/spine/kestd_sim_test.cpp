// kestd-sim, the stand-in daemon program, run as a separate process.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace {

using run_result = testsupport::sim_run;

// Standard error apart: the daemon's log lines go there.
run_result run(std::vector<std::string> args, const std::vector<std::string> &env = {})
{
    return testsupport::run_kestd_sim(std::move(args), env, true);
}

// A scratch directory removed at the end of a test.
struct scratch_dir {
    std::filesystem::path path;
    scratch_dir()
    {
        char tpl[] = "/tmp/spine-sim-root.XXXXXX";
        if (mkdtemp(tpl))
            path = tpl;
    }
    ~scratch_dir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(std::string_view rel) const { return (path / rel).string(); }
};

std::string read_text(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::filesystem::path &p, std::string_view text)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

TEST(kestd_sim, brings_the_default_board_up)
{
    run_result r = run({"--board", "corvane2", "--summary", "--fini"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("modules (25):"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MOD: [MC_CONTAINER] initialised"), std::string::npos) << r.out;
}

TEST(kestd_sim, reports_a_failed_bring_up)
{
    run_result r = run({"--board", "corvane3", "--fail", "kq_api_sdk_init_set=13"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERR Failed to initialize SDK"), std::string::npos) << r.err;
}

TEST(kestd_sim, lists_and_shows_nodes)
{
    run_result r = run({"--list", "--show", "/config/hal/brx/async/enable"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/run/hal/tables/Backend_Module_Table\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/config/hal/brx/async/enable:\n1\n"), std::string::npos) << r.out;
}

TEST(kestd_sim, applies_the_configuration_file_and_writes)
{
    std::string conf = "/tmp/spine-kestd-conf." + std::to_string(getpid());
    {
        FILE *f = std::fopen(conf.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("hal/brx/async/enable = 0\n", f);
        std::fclose(f);
    }
    run_result r = run({"--conf", conf, "--set", "/ctrl/hw/enable=1", "--show", "/config/hal/brx/async/enable",
                        "--show", "/ctrl/hw/enable"});
    std::remove(conf.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/config/hal/brx/async/enable:\n0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("#Hardware object dumps is enabled"), std::string::npos) << r.out;
}

TEST(kestd_sim, refuses_bad_arguments)
{
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--board"}, {"--fail", "kq_api_open"}, {"--fail", "kq_api_open=x"},
             {"--fail", "kq_api_open=1@0"}, {"--log", "loud"}, {"--set", "novalue"}, {"--board", "no-such-board"},
             {"--conf", "/nonexistent/kestd.conf"}, {"--fail", "kqd_ioctl=0"},
             // status 0 is success: the call would do nothing and say it did
             {"--fail", "kq_api_tunnel_set=0"}, {"--fail", "kq_api_open=0@3"}, {"--fail", "kq_api_open=-0"},
             {"--fail", "no_such_call=1"},
             // numbers past their range, refused rather than cut to another
             {"--fail", "kq_api_open=1@4294967297"}, {"--fail", "kq_api_open=1@99999999999999999999"},
             {"--fail", "kq_api_open=4294967296"}, {"--fail", "kq_api_open=-2147483649"},
             // numbers in decimal only, written plainly
             {"--fail", "kq_api_open=1@010"}, {"--fail", "kq_api_open=1@0x10"}, {"--fail", "kq_api_open=1@ 5"},
             {"--fail", "kq_api_open=1@+5"}, {"--fail", "kq_api_open=0x10"}, {"--fail", "kq_api_open=+1"},
             {"--fail", "kq_api_open=010"}}) {
        SCOPED_TRACE(args.back());
        run_result r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("usage: kestd-sim"), std::string::npos) << args[0] << ": " << r.err;
    }
}

// A driver call is one --fail takes, as an SDK call is: the driver's calls
// are known once the library that brings the driver in is loaded.
TEST(kestd_sim, fails_driver_calls)
{
    const struct {
        const char *fault;
        const char *told;
    } cases[] = {
        {"kqd_access_reg_pmlp=1@1", "ERR Failed in PMLP get error: ERROR, local_port = 1"},
        {"kqd_ioctl:23=5", "ERR KDPT: device 1 is not present"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        run_result r = run({"--board", "corvane2", "--log", "err", "--fail", c.fault});
        EXPECT_EQ(r.err.find("bad fault"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    }
}

TEST(kestd_sim, prints_log_lines_at_the_asked_level)
{
    run_result r = run({"--log", "info"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("MOD: [LOGGER] initialised"), std::string::npos);
    run_result quiet = run({"--log", "err"});
    EXPECT_EQ(quiet.err.find("MOD: [LOGGER] initialised"), std::string::npos);
    // Written by the daemon's sink as they happen: date stamp and position.
    EXPECT_TRUE(std::regex_search(r.err, std::regex(R"((^|\n)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00 )"
                                                    R"([a-z_0-9]+\.cpp:\d+ MOD: \[LOGGER\] initialised\n)")))
        << r.err;
}

// The options an operator uses, each with the exit status it ends in and the
// line that says why.  Status 1 and 3 come from the library's own exit in the
// middle of bring-up: the last lines still show, once.
TEST(kestd_sim, options_end_in_their_exit_statuses)
{
    scratch_dir dir;
    write_text(dir / "big.conf", std::string((1u << 20) + 1, '#'));
    write_text(dir / "plain", "x\n");
    // Eight ports on a module of four lanes: a layout corvane2 cannot make.
    write_text(dir / "bad-layout/etc/velorin/ports.conf", "1=8x\n");
    struct row {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const row rows[] = {
        {{"--start", "sideways"}, 2, "usage: kestd-sim"},
        {{"--start"}, 2, "usage: kestd-sim"},
        {{"--calls"}, 2, "usage: kestd-sim"},
        {{"--calls", dir / "no-such-dir/calls"}, 2, "kestd-sim: cannot write " + dir / "no-such-dir/calls"},
        // opens, and fails only as it is written; told also when the
        // library's own exit ends the run
        {{"--calls", "/dev/full"}, 2, "kestd-sim: cannot write /dev/full: the call log is incomplete"},
        {{"--calls", "/dev/full", "--root", dir / "bad-layout"}, 3, "kestd-sim: cannot write /dev/full"},
        {{"--conf", dir.path.string()}, 2, "kestd-sim: cannot read " + dir.path.string() + ": not a regular file"},
        {{"--conf", "/dev/zero"}, 2, "kestd-sim: cannot read /dev/zero: not a regular file"},
        {{"--conf", dir / "big.conf"}, 2, "larger than 1 MiB"},
        {{"--root", dir / "no-such-dir"}, 2, "is not a directory"},
        {{"--root", dir / "plain"}, 2, "is not a directory"},
        {{"--root", "/"}, 2, "is the machine's own root"},
        {{"--start", "cold", "--log", "info"}, 0, "ISSU: Kestd service cold started with NORMAL_E"},
        {{"--start", "fast", "--log", "info"}, 0, "ISSU: Kestd service fast started with FAST_E"},
        {{"--lttng"}, 0, ""},
        // A fresh root has no lane cache for a warm start.
        {{"--start", "warm"}, 1, "ERR Retrieving port lane cache info failed, exiting"},
        {{"--start", "warm", "--log", "err"}, 1, "ERR Retrieving port lane cache info failed, exiting"},
        {{"--root", dir / "bad-layout"}, 3, "ERR ports.conf settings invalid, kestd bailing out"},
        {{"--root", dir / "bad-layout", "--log", "err"}, 3, "ERR ports.conf settings invalid, kestd bailing out"},
    };
    for (const row &r : rows) {
        std::string name;
        for (const auto &a : r.args)
            name += a + " ";
        SCOPED_TRACE(name);
        run_result got = run(r.args);
        EXPECT_EQ(got.status, r.status) << got.err;
        if (!r.err.empty()) {
            EXPECT_EQ(count_of(got.err, r.err), 1u) << got.err;
        }
    }
}

TEST(kestd_sim, seeds_what_the_root_lacks_and_never_overwrites)
{
    scratch_dir dir;
    const std::string config = dir / "etc/brx/switch_config.xml", ports = dir / "etc/velorin/ports.conf";
    run_result first = run({"--board", "corvane3", "--root", dir.path.string(), "--log", "warn"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(count_of(first.err, "kestd-sim: seeded " + config + "\n"), 1u) << first.err;
    EXPECT_EQ(count_of(first.err, "kestd-sim: seeded " + ports + "\n"), 1u) << first.err;
    // Besides the board's files, the empty port widths, the sample datapath,
    // traffic and QoS files (which bring the switch up without the
    // missing-configuration lines), the daemon's configuration, trap and
    // policer files, the kernel's command line and the address of each of
    // corvane3's 32 front-panel interfaces.
    EXPECT_EQ(count_of(first.err, "kestd-sim: seeded"), 10u + 32u) << first.err;
    EXPECT_EQ(count_of(first.err, "/address\n"), 32u) << first.err;
    EXPECT_NE(read_text(ports).find("\n32=1x\n"), std::string::npos);
    EXPECT_NE(read_text(dir / "etc/brx/datapath/qos/qos_infra.conf").find("priority_group/bulk/cos_list"),
              std::string::npos);
    for (const char *missing : {"could not load config file /etc/brx/datapath/datapath.conf",
                                "No scheduling algorithm defined", "No priority group list defined",
                                "not mapped to any PG"})
        EXPECT_EQ(count_of(first.err, missing), 0u) << first.err;
    EXPECT_EQ(count_of(first.err, "unable to open /etc/velorin/ports_width.conf"), 0u) << first.err;

    // A hand-edited file stays as it is; a removed one is seeded again.
    const std::string edited = read_text(ports) + "# edited by hand\n";
    write_text(ports, edited);
    std::filesystem::remove(config);
    run_result second = run({"--board", "corvane3", "--root", dir.path.string()});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(count_of(second.err, "kestd-sim: seeded"), 1u) << second.err;
    EXPECT_EQ(count_of(second.err, "kestd-sim: seeded " + config + "\n"), 1u) << second.err;
    EXPECT_EQ(read_text(ports), edited);

    // A link in a file's place is neither followed nor replaced.
    std::filesystem::remove(config);
    std::filesystem::create_symlink(dir / "elsewhere.xml", config);
    run_result linked = run({"--board", "corvane3", "--root", dir.path.string()});
    EXPECT_EQ(count_of(linked.err, "kestd-sim: seeded"), 0u) << linked.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.xml"));
    EXPECT_TRUE(std::filesystem::is_symlink(config));
}

// Every built-in board comes up from an empty root with its whole front
// panel: the porttab has a row for every front-panel module.
TEST(kestd_sim, every_board_brings_up_its_whole_front_panel_from_an_empty_root)
{
    struct board_case {
        const char *name;
        uint32_t modules, lanes;
    };
    for (const board_case b : {board_case{"corvane", 16, 4}, board_case{"corvane_a1", 16, 4},
                               board_case{"corvane2", 32, 4}, board_case{"corvane3", 32, 4},
                               board_case{"corvane4", 32, 8}, board_case{"corvane5", 64, 8}}) {
        SCOPED_TRACE(b.name);
        scratch_dir dir;
        run_result r = run({"--board", b.name, "--root", dir.path.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> rows;
        std::istringstream porttab(read_text(dir / "var/lib/velorin/porttab"));
        for (std::string line; std::getline(porttab, line);) {
            std::istringstream row(line);
            std::string linux_name, sdk_name;
            if (row >> linux_name >> sdk_name && linux_name[0] != '#')
                rows[linux_name] = sdk_name;
        }
        EXPECT_EQ(rows.size(), b.modules);
        for (uint32_t label = 1; label <= b.modules; ++label)
            EXPECT_EQ(rows["swp" + std::to_string(label)], "xe" + std::to_string((label - 1) * b.lanes + 1)) << label;
    }
}

// One line a call, numbered from 0 in order, with the status answered;
// written as the calls happen, so a bring-up ended by the library's own exit
// keeps them.
TEST(kestd_sim, writes_the_call_log_one_call_a_line)
{
    scratch_dir dir;
    write_text(dir / "bad-layout/etc/velorin/ports.conf", "1=8x\n");
    const std::regex line_form(R"((\d+) ([a-z_0-9]+)\((.*)\) = (-?\d+)( errno .+)?)");
    struct row {
        std::vector<std::string> args;
        int status;
        const char *faulted; // "<function>" answering 13, or nullptr
    };
    const row rows[] = {
        {{"--calls", dir / "up"}, 0, nullptr},
        {{"--calls", dir / "failed", "--fail", "kq_api_sdk_init_set=13"}, 1, "kq_api_sdk_init_set"},
        {{"--calls", dir / "exit3", "--root", dir / "bad-layout"}, 3, nullptr},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.args[1]);
        run_result got = run(r.args);
        EXPECT_EQ(got.status, r.status) << got.err;
        std::istringstream in(read_text(r.args[1]));
        std::string line;
        uint64_t seq = 0;
        size_t sdk = 0, driver = 0, faulted = 0;
        while (std::getline(in, line)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, line_form)) << line;
            EXPECT_EQ(std::stoull(m[1]), seq++) << line;
            sdk += m[2].str().starts_with("kq_api_");
            driver += m[2].str().starts_with("kqd_");
            faulted += r.faulted && m[2] == r.faulted && m[4] == "13";
        }
        EXPECT_GT(sdk, 0u);
        EXPECT_GT(driver, 0u);
        EXPECT_EQ(faulted, r.faulted ? 1u : 0u);
    }
}

TEST(kestd_sim, summary_counts_the_lines_captured_at_the_asked_level)
{
    const std::regex counts(R"(bring-up log: (\d+) lines captured at or above ([A-Z]+) \(CRIT (\d+), ERR (\d+), )"
                            R"(WARN (\d+)(, INFO (\d+))?(, DBG (\d+))?\))");
    struct row {
        std::vector<std::string> args;
        const char *level;
        bool milestones;
    };
    const row rows[] = {
        {{"--summary"}, "INFO", true},
        {{"--summary", "--log", "warn"}, "WARN", false},
        {{"--summary", "--log", "dbg"}, "DBG", true},
    };
    uint64_t previous = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.level);
        run_result got = run(r.args);
        EXPECT_EQ(got.status, 0) << got.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(got.out, m, counts)) << got.out;
        EXPECT_EQ(m[2], r.level);
        uint64_t sum = 0;
        for (int i : {3, 4, 5, 7, 9})
            sum += m[i].matched ? std::stoull(m[i]) : 0;
        EXPECT_EQ(std::stoull(m[1]), sum);
        EXPECT_EQ(got.out.find("INFO MOD: [MC_CONTAINER] initialised") != std::string::npos, r.milestones);
        if (std::string_view(r.level) == "DBG") {
            EXPECT_GT(sum, previous) << "debug lines are made only when asked for";
        } else {
            previous = std::max(previous, sum);
        }
    }
}

// The scratch root kestd-sim makes for itself goes away however it ends,
// the library's own exit included.
TEST(kestd_sim, removes_its_scratch_root_however_it_ends)
{
    scratch_dir tmp;
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{}, {"--start", "warm"}}) {
        run_result got = run(args, {"TMPDIR=" + tmp.path.string()});
        EXPECT_EQ(got.status, args.empty() ? 0 : 1) << got.err;
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path)) << got.err;
    }
}

} // namespace
