// What the library finds where it opens files: a FIFO, a directory or a link
// planted in a folder others can write to never blocks it, never redirects
// it and is named in a warning; an input file that never ends, a directory,
// an over-long line or too many lines is refused with an error naming the
// file; a dump file is always created afresh.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <kestd_env.h>
#include <kestd_test.h>
#include <kq_sim.h>
#include <zof.h>

#include "backend/brx/core/hal_brx.h"
#include "backend/brx/l2/hal_brx_bond_issu.h"
#include "backend/brx/datapath/hal_brx_datapath_init_params.h"
#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/core/hal_brx_device_config_parser.h"
#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/port/hal_brx_lane_cache.h"
#include "backend/brx/core/hal_brx_kestd_conf.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_conf.h"
#include "backend/brx/core/hal_brx_start_mode.h"
#include "tests/support/sim_switch.h"

namespace {

using testsupport::logged_containing;

// Plants something awkward at a path the library opens, runs the opening call and checks that it
// is refused, ignored or replaced as expected. The three parameterised suites below share this
// fixture. Each case forks through bounded_child and checks log lines, error text and call counts
// inside the child, since what the call changes in memory does not reach the parent. What must
// survive on disk is checked by the parent afterwards. Suites that loop over several plants in one
// test call TearDown and SetUp again between them, so a plant never meets the one before it.
class files_world : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        // Made up front because mkfifo, create_symlink and create_directory do not create missing
        // parents, and the cases plant straight into these folders.
        for (const char *dir : {"/tmp", "/var/tmp", "/var/lib/velorin", "/etc/brx/datapath"})
            std::filesystem::create_directories(full(dir));
    }
};

// Runs body in a child process that an alarm ends: a call that blocks (on a
// FIFO, or reading /dev/zero for ever) shows as a child killed by SIGALRM.
template <class F>
void bounded_child(F &&body)
{
    // Text still buffered at the fork would be copied into the child and printed twice, so the
    // buffers are emptied first.
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The parent waits without a time limit of its own, so this alarm is what ends a blocked
        // call: after 20 seconds SIGALRM, left at its default action, kills the child.
        alarm(20);
        body();
        std::fflush(nullptr);
        // Failures recorded in the child are invisible to the parent's test, so the exit status
        // carries them over. _exit skips exit handlers and stdio flushing, hence the flush just
        // before. A fatal assertion in body returns from body alone and still arrives here.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the call blocked";
    // A child killed by SIGALRM fails this check as well as the one above; a crash or a failed
    // assertion fails this one alone, which tells the two apart.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed; wait status " << status;
}

// ---- folders others can write to ----------------------------------------------

enum class plant { fifo, directory, link };
// The order matters: index k of the test loop picks the plant here, its name in kPlantNames and
// its line in shared_case::outcome, so a new plant needs an entry in all three.
constexpr plant kPlants[] = {plant::fifo, plant::directory, plant::link};
const char *const kPlantNames[] = {"FIFO", "directory", "link"};

// The link's target: a file that would be taken if the link were followed.
constexpr const char *kTarget = "/etc/planted";

struct shared_case {
    const char *name;
    const char *path;
    const char *target_text;  // what the link points at
    // Expected for all three plants and matched as a substring of the log.
    const char *warning;
    // the call; outcome[plant] a line it logs when nothing was followed
    void (*call)();
    const char *outcome[3];
};

// Most rows expect the same outcome for all plants. boot_marker differs: a directory in the way
// ends in a "File exists" error, while with a FIFO or a link the fast start goes on. The two
// validate_ rows show the fallback instead, by the line logged when the file under /etc/velorin is
// opened.
const shared_case kShared[] = {
    {"boot_marker", "/tmp/.kestd_boot_start", "kestd running",
     "WARN Ignoring kestd state file /tmp/.kestd_boot_start not owned by the daemon",
     [] { hal_set_start_mode(KESTD_MODE_FAST); },
     {"ISSU: Kestd service fast started with FAST_E",
      "ERR Failed to create kestd state file /tmp/.kestd_boot_start (File exists)",
      "ISSU: Kestd service fast started with FAST_E"}},
    {"prewarm_marker", "/var/tmp/.kestd_prewarm", "",
     "WARN Ignoring kestd state file /var/tmp/.kestd_prewarm not owned by the daemon",
     [] { hal_set_start_mode(KESTD_MODE_WARM); },
     {"ISSU: KestD starting in warm mode", "ISSU: KestD starting in warm mode", "ISSU: KestD starting in warm mode"}},
    {"saved_bond_state", "/var/tmp/.issu_lag_state", "002\n!\n",
     "WARN ISSU: ignoring saved LAG state /var/tmp/.issu_lag_state: not a regular file owned by the daemon",
     [] { EXPECT_EQ(hal_brx_issu_bond_restore_state(), 0); },
     {"ERR ISSU: Unable to open file /var/tmp/.issu_lag_state to restore LAGs",
      "ERR ISSU: Unable to open file /var/tmp/.issu_lag_state to restore LAGs",
      "ERR ISSU: Unable to open file /var/tmp/.issu_lag_state to restore LAGs"}},
    {"ports_conf_candidate", "/tmp/validate_ports.conf", "1=4x25G\n",
     "WARN ignoring /tmp/validate_ports.conf: not a regular file owned by root",
     [] {
         ASSERT_EQ(hal_brx_port_info_init(nullptr), 1);
         // Still 1 although the candidate was ignored, because the reader goes on to the empty
         // /etc/velorin/ports.conf that the test has written.
         EXPECT_EQ(hal_brx_ports_conf_read(), 1);
     },
     {" open /etc/velorin/ports.conf for read", " open /etc/velorin/ports.conf for read",
      " open /etc/velorin/ports.conf for read"}},
    {"ports_width_candidate", "/tmp/validate_ports_width.conf", "1=1\n",
     "WARN ignoring /tmp/validate_ports_width.conf: not a regular file owned by root",
     [] {
         ASSERT_EQ(hal_brx_port_info_init(nullptr), 1);
         EXPECT_EQ(hal_brx_ports_width_read(), 1);
     },
     {" open /etc/velorin/ports_width.conf for read", " open /etc/velorin/ports_width.conf for read",
      " open /etc/velorin/ports_width.conf for read"}},
};

class shared_paths : public files_world, public ::testing::WithParamInterface<shared_case> {};

TEST_P(shared_paths, a_planted_fifo_directory_or_link_is_ignored_with_a_warning)
{
    const shared_case &c = GetParam();
    for (size_t k = 0; k < std::size(kPlants); ++k) {
        SCOPED_TRACE(kPlantNames[k]);
        // gtest calls SetUp and TearDown once per test, not per loop turn. Starting with TearDown
        // closes the SetUp already done, and the last SetUp here is closed by gtest, so the calls
        // stay paired. Without this the second plant would find the first still at the path.
        TearDown();
        SetUp();
        // what the other rows' calls need to get as far as the planted path
        file("/sys/module/kq_core/parameters/fast_boot", "1\n");
        file("/etc/velorin/ports.conf", "");
        file("/etc/velorin/ports_width.conf", "");
        // Written for every plant, not just the link, so the comparison after the child has run
        // holds for the FIFO and the directory too.
        file(kTarget, c.target_text);
        switch (kPlants[k]) {
        case plant::fifo:
            // Nothing ever opens the other end, so an ordinary blocking open of this FIFO would
            // wait until the child's alarm.
            ASSERT_EQ(mkfifo(full(c.path).c_str(), 0666), 0);
            break;
        case plant::directory:
            std::filesystem::create_directory(full(c.path));
            break;
        case plant::link:
            std::filesystem::create_symlink(full(kTarget), full(c.path));
            break;
        }
        bounded_child([&] {
            c.call();
            EXPECT_TRUE(logged_containing(c.warning)) << c.warning;
            EXPECT_TRUE(logged_containing(c.outcome[k])) << c.outcome[k];
        });
        // Read by the parent from disk. A call that created or truncated its state file through
        // the link would show up here as changed text.
        EXPECT_EQ(read(kTarget), c.target_text) << "the link's target was not touched";
    }
}

INSTANTIATE_TEST_SUITE_P(paths, shared_paths, ::testing::ValuesIn(kShared),
                         [](const auto &i) { return std::string(i.param.name); });

// ---- input files ----------------------------------------------------------------

enum class bad_input { dev_zero_link, directory, long_line, too_many_lines, too_large };

// read_board is the one reader that uses its argument; the others name a fixed path or leave the
// choice to the library, and ignore it.
struct input_case {
    const char *name;
    const char *path;
    bool (*read)(const std::string &full_path);  // true when the file was taken
    bool board = false;                           // errors come through kq_sim_last_error
    bool lines = true;                            // read by lines (else only its size is bounded)
};

bool read_ports_conf(const std::string &)
{
    // A failed init also yields false, which would look like a refusal; the test therefore demands
    // the error naming the file as well.
    return hal_brx_port_info_init(nullptr) == 1 && hal_brx_ports_conf_read() == 1;
}
bool read_ports_width(const std::string &)
{
    return hal_brx_port_info_init(nullptr) == 1 && hal_brx_ports_width_read() == 1;
}
bool read_porttab(const std::string &)
{
    return hal_brx_port_info_init(nullptr) == 1 && hal_brx_porttab_read() == 1;
}
bool read_lane_cache(const std::string &)
{
    hal_brx_device device{};
    return hal_brx_port_info_init(nullptr) == 1 && hal_brx_ports_read_port_cache(&device) == 1;
}
bool read_conf_value(const char *file)
{
    // Starts as null so that free is harmless when the lookup fails without setting it; on success
    // the caller owns the string.
    char *value = nullptr;
    const int rc = zof_config_get(file, "tcam_resource/profile", &value);
    std::free(value);
    return rc == 0;
}
bool read_tcam(const std::string &) { return read_conf_value(HAL_BRX_TCAM_PROFILE_CONF); }
bool read_broadcast(const std::string &) { return read_conf_value(HAL_BRX_BROADCAST_DOMAINS_CONF); }
// Success here is any result that is not negative, unlike zof_config_get, where it is 0.
bool read_kestd_conf(const std::string &) { return zof_config_load(HAL_BRX_KESTD_CONF, "/config/", "hal/brx") >= 0; }
bool read_board(const std::string &full_path) { return kq_sim_board_load(full_path.c_str()) == 0; }
bool read_switch_config(const std::string &)
{
    hal_brx_platform_config cfg{};
    const bool ok = hal_brx_device_config_parse("/etc/brx/switch_config.xml", &cfg) == 1;
    // Runs after a refused parse too, so the result is saved first.
    hal_brx_device_config_release();
    return ok;
}

const input_case kInputs[] = {
    {"ports_conf", "/etc/velorin/ports.conf", read_ports_conf},
    {"ports_width_conf", "/etc/velorin/ports_width.conf", read_ports_width},
    {"porttab", "/var/lib/velorin/porttab", read_porttab},
    {"lane_cache", "/etc/brx/dev_port_cache", read_lane_cache},
    {"tcam_profile", HAL_BRX_TCAM_PROFILE_CONF, read_tcam},
    {"broadcast_domains", HAL_BRX_BROADCAST_DOMAINS_CONF, read_broadcast},
    {"kestd_conf", HAL_BRX_KESTD_CONF, read_kestd_conf},
    {"board_file", "/etc/board", read_board, true},
    {"switch_config", "/etc/brx/switch_config.xml", read_switch_config, false, false},
};

struct bad_case {
    bad_input kind;
    const char *name;
    // Joined directly to the path, so a line number comes first where there is one: "ERR
    // /var/lib/velorin/porttab:2: line longer than 4096 bytes".
    const char *log_suffix;    // after "ERR <path>"
    const char *board_words;   // in the board loader's error
};

const bad_case kBad[] = {
    {bad_input::dev_zero_link, "dev_zero_link", " is not a regular file", "is not a regular file"},
    {bad_input::directory, "directory", " is not a regular file", "is not a regular file"},
    {bad_input::long_line, "long_line", ":2: line longer than 4096 bytes", "line 2 is longer than 4096 bytes"},
    {bad_input::too_many_lines, "too_many_lines", ": more than 65536 lines", "has more than 65536 lines"},
    {bad_input::too_large, "too_large", ": larger than 1048576 bytes", "is larger than 1 MiB"},
};

class input_files : public files_world, public ::testing::WithParamInterface<input_case> {};

TEST_P(input_files, endless_irregular_or_oversized_input_is_refused_naming_the_file)
{
    const input_case &c = GetParam();
    for (const bad_case &b : kBad) {
        // For switch_config this leaves three kinds: the /dev/zero link, the directory and the too
        // large file.
        if (!c.lines && (b.kind == bad_input::long_line || b.kind == bad_input::too_many_lines))
            continue;
        SCOPED_TRACE(b.name);
        TearDown();
        SetUp();
        std::filesystem::create_directories(std::filesystem::path(full(c.path)).parent_path());
        // Clears anything the setup left at the path, since creating a link fails on an existing
        // name; a missing file is no error here.
        std::filesystem::remove(full(c.path));
        switch (b.kind) {
        case bad_input::dev_zero_link:
            // The target is the real device, not a path under full(). Its reported size is 0, so a
            // size check up front would let it through; the file type has to be checked.
            std::filesystem::create_symlink("/dev/zero", full(c.path));
            break;
        case bad_input::directory:
            std::filesystem::create_directory(full(c.path));
            break;
        case bad_input::long_line:
            file(c.path, "# a comment\n#" + std::string(4096, 'x') + "\n");
            break;
        case bad_input::too_many_lines: {
            std::string text;
            // Counts 0 to 65536, which gives 65537 lines, one too many. At 2 bytes each that is
            // 131074 bytes, so the size limit is not what refuses the file.
            for (int i = 0; i <= 65536; ++i)
                text += "#\n";
            file(c.path, text);
            break;
        }
        case bad_input::too_large: {
            const std::string line = "#" + std::string(1022, 'x') + "\n";
            std::string text;
            // Each line is 1024 bytes. After 1024 lines the text is exactly 1048576 bytes, which
            // still satisfies the condition, so one more is added: 1025 lines and 1049600 bytes,
            // within both line limits.
            while (text.size() <= (1u << 20))
                text += line;
            file(c.path, text);
            break;
        }
        }
        bounded_child([&] {
            EXPECT_FALSE(c.read(full(c.path)));
            if (c.board) {
                const std::string err = kq_sim_last_error();
                // The board loader was handed the path on disk and reports that one, while the log
                // lines in the other branch carry the path without the test's root.
                EXPECT_NE(err.find(full(c.path)), std::string::npos) << err;
                EXPECT_NE(err.find(b.board_words), std::string::npos) << err;
            } else {
                const std::string want = std::string("ERR ") + c.path + b.log_suffix;
                EXPECT_TRUE(logged_containing(want)) << want;
            }
        });
    }
}

INSTANTIATE_TEST_SUITE_P(files, input_files, ::testing::ValuesIn(kInputs),
                         [](const auto &i) { return std::string(i.param.name); });

// ---- dump files ---------------------------------------------------------------

enum class dump_plant { regular, link, fifo, directory };

struct dump_case {
    const char *name;
    dump_plant kind;
};

class dump_files : public files_world, public ::testing::WithParamInterface<dump_case> {};

// Whatever was planted at the dump path is never written through: a file,
// link or FIFO is replaced by a new file only the daemon can read, a
// directory fails the dump with the path named.
TEST_P(dump_files, a_planted_file_is_never_reused)
{
    const dump_case &c = GetParam();
    const std::string dump = full("/tmp/sdkdump-0");
    file(kTarget, "precious");
    struct stat planted{};
    switch (c.kind) {
    case dump_plant::regular:
        file("/tmp/sdkdump-0", "planted");
        // The mode given at creation is cut by the umask; setting 0666 outright ensures that the
        // 0600 found later cannot be left over from the planted file.
        ASSERT_EQ(chmod(dump.c_str(), 0666), 0);
        break;
    case dump_plant::link:
        std::filesystem::create_symlink(full(kTarget), dump);
        break;
    case dump_plant::fifo:
        ASSERT_EQ(mkfifo(dump.c_str(), 0666), 0);
        break;
    case dump_plant::directory:
        std::filesystem::create_directory(dump);
        break;
    }
    // lstat describes a planted link itself rather than its target. The inode number is compared
    // later for the regular file.
    ASSERT_EQ(lstat(dump.c_str(), &planted), 0);
    // another open of the planted file would see what the dump writes
    const int held = c.kind == dump_plant::regular ? ::open(dump.c_str(), O_RDONLY) : -1;
    bounded_child([&] {
        // Reset so that the dump goes to number 0, the path planted above.
        hal_brx_sdk_dump_count = 0;
        hal_brx_debug_capture(nullptr, nullptr);
        // Checked before the kinds part ways: the count goes up even when the dump file cannot be
        // opened.
        EXPECT_EQ(hal_brx_sdk_dump_count, 1u);
        if (c.kind == dump_plant::directory) {
            EXPECT_TRUE(logged_containing("ERR Failed to open SDK dump file /tmp/sdkdump-0 (File exists)"));
            // With no file opened, the SDK is not asked for a dump at all.
            EXPECT_EQ(kq_sim_call_count_of("kq_api_dbg_generate_dump"), 0u);
            return;
        }
        EXPECT_EQ(kq_sim_call_count_of("kq_api_dbg_generate_dump"), 1u);
        struct stat now{};
        // Again lstat, so a link left in place would fail the regular-file check instead of
        // passing through its target.
        ASSERT_EQ(lstat(dump.c_str(), &now), 0);
        EXPECT_TRUE(S_ISREG(now.st_mode));
        EXPECT_EQ(now.st_mode & 0777, 0600u);
        if (c.kind == dump_plant::regular) { // still open above, so its inode cannot be handed out again
            EXPECT_NE(now.st_ino, planted.st_ino) << "a new file, not the planted one";
        }
    });
    EXPECT_EQ(read(kTarget), "precious");
    if (held >= 0) {
        char buf[16] = {};
        // The :: is needed because the fixture's own read hides the system call. "planted" is 7
        // bytes, and reading at most 15 into the zeroed buffer keeps it terminated for the
        // comparison below.
        EXPECT_EQ(::read(held, buf, sizeof buf - 1), 7);
        EXPECT_STREQ(buf, "planted") << "the planted file kept its own content";
        ::close(held);
    }
}

INSTANTIATE_TEST_SUITE_P(plants, dump_files,
                         ::testing::Values(dump_case{"regular_file", dump_plant::regular},
                                           dump_case{"link", dump_plant::link}, dump_case{"fifo", dump_plant::fifo},
                                           dump_case{"directory", dump_plant::directory}),
                         [](const auto &i) { return std::string(i.param.name); });

} // namespace
