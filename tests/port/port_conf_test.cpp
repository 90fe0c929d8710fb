// The porttab, ports.conf and ports_width.conf readers.
#include "port_fixture.h"
#include "backend/brx/port/hal_brx_port_conf.h"

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::log_count;
using port_test::PortWorld;

// Feeds small configuration files to the three readers and checks the tables and log lines that
// come out. A label in ports.conf or ports_width.conf is turned into a local port through the lane
// cache, so the cache is filled before a read, and the result lands at local_port - 1 in
// ports_conf_tab or ports_width_tab: label 5 is local port 17, index 16. Tables, cache and log are
// shared by successive reads, so the tests seed or clear them between cases.
// hal_brx_port_info_init() starts a new bring-up and empties the tables.
constexpr const char *kPortsConf = "/etc/velorin/ports.conf";
constexpr const char *kPortsConfTmp = "/tmp/validate_ports.conf";
constexpr const char *kWidthConf = "/etc/velorin/ports_width.conf";
constexpr const char *kWidthConfTmp = "/tmp/validate_ports_width.conf";

class PortConf : public PortWorld {
protected:
    // Label 5 exists in slot 0 and in slot 2, so a key that lost its slot would change the wrong
    // entry. Labels such as 7 are not cached and serve as unknown ports.
    void SetUp() override
    {
        PortWorld::SetUp();
        cache_label(17, 0, 5);   // label 5 of slot 0 on local port 17
        cache_label(21, 0, 6);
        cache_label(33, 2, 5);   // label 5 of slot 2
    }
};

// One input line and its effect on a single table entry. The entry is seeded with before, so a
// skipped line (3 stays 3) can be told from one that wrote a value.
struct ConfCase {
    const char *line;
    uint32_t local_port;   // entry checked
    uint8_t before;
    uint8_t after;
    const char *message;   // a log line expected, or nullptr
};

TEST_F(PortConf, PortsConfLines)
{
    // A split such as 4x25G stores its count, a bare speed such as 100G stores 1, and disabled
    // stores 0. A key of the form m2p5 names slot 2, label 5, hence local port 33; the row after
    // it checks that slot 0 is untouched.
    const ConfCase cases[] = {
        {"5=4x25G\n", 17, 0, 4, nullptr},
        {"5=100G\n", 17, 0, 1, nullptr},
        {"5=disabled\n", 17, 3, 0, nullptr},
        {"5=9x10G\n", 17, 0, 1, "WARN /tmp/validate_ports.conf:1: bad value \"9x10G\", read as 1, port not broken out"},
        {"m2p5=2x50G\n", 33, 0, 2, nullptr},
        {"m2p5=2x50G\n", 17, 0, 0, nullptr},
        {"6=8x10G", 21, 0, 8, nullptr},
        // blanks around the key or the value are not part of them
        {"5= 4x25G\n", 17, 0, 4, nullptr},
        {"5 =\t2x50G \r\n", 17, 0, 2, nullptr},
        {"m2p5 = 2x50G\n", 33, 0, 2, nullptr},
        {"# 5=4x25G\n", 17, 3, 3, nullptr},
        {" 5=4x25G\n", 17, 3, 3, nullptr},
        {"7=4x25G\n", 17, 3, 3, "WARN could not extract local port for slot 0 label port = 7"},
        {"m3p5=4x25G\n", 33, 3, 3, "WARN could not extract local port for slot 3 label port = 5"},
        {"5\n", 17, 3, 3, "WARN /tmp/validate_ports.conf:1: bad line skipped"},
        {"m2=4x25G\n", 33, 3, 3, "WARN /tmp/validate_ports.conf:1: bad line skipped"},
        {"5=\n", 17, 3, 3, "WARN /tmp/validate_ports.conf:1: bad line skipped"},
        {"5=-1\n", 17, 3, 3, "WARN /tmp/validate_ports.conf:1: bad line skipped"},
        {"five=4\n", 17, 3, 3, "WARN /tmp/validate_ports.conf:1: bad line skipped"},
        {"99999999999=4\n", 17, 3, 3, "WARN /tmp/validate_ports.conf:1: bad line skipped"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        kestd_log_clear();
        // Tables count from 0 and local ports from 1, hence the - 1 here and in the check below.
        ports_conf_tab[c.local_port - 1] = c.before;
        // Written to the /tmp candidate, which is why the expected messages name that path.
        // Several cases expect the same "bad line skipped" text although no new bring-up starts
        // between them, so a warning must come again for new file content.
        file(kPortsConfTmp, c.line);
        // A bad line does not fail the read: the reader skips it and still returns 1.
        EXPECT_EQ(1, hal_brx_ports_conf_read());
        EXPECT_EQ(c.after, ports_conf_tab[c.local_port - 1]);
        if (c.message) {
            EXPECT_EQ(1u, log_count(c.message));
        } else {
            // A row without a message must be quiet altogether, including the comment line and the
            // line that starts with a blank.
            EXPECT_EQ(0u, kestd_log_find(-1, KESTD_LOG_WARN, "WARN"));
        }
    }
}

TEST_F(PortConf, PortsWidthLines)
{
    // Widths from 1 to 8 are stored as written, 3 included; 0 and 9 both end as 0, the default
    // width. Unlike ports.conf, this file takes no slot form, so m2p5 is a bad line.
    const ConfCase cases[] = {
        {"5=2\n", 17, 0, 2, nullptr},
        {"5=9\n", 17, 4, 0, nullptr},
        {"5=0\n", 17, 4, 0, nullptr},
        {"5=3\n", 17, 0, 3, nullptr},   // refused later, by the breakout
        {"5 = 2\n", 17, 0, 2, nullptr},
        {"m2p5=2\n", 33, 0, 0, "WARN /tmp/validate_ports_width.conf:1: bad line skipped"},
        {"7=2\n", 17, 1, 1, "WARN could not extract local port for slot 0 label port = 7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        kestd_log_clear();
        ports_width_tab[c.local_port - 1] = c.before;
        file(kWidthConfTmp, c.line);
        EXPECT_EQ(1, hal_brx_ports_width_read());
        EXPECT_EQ(c.after, ports_width_tab[c.local_port - 1]);
        // Rows without a message are not checked for silence, because some of them do warn: "5=9"
        // logs a bad value, as the next test spells out.
        if (c.message) {
            EXPECT_EQ(1u, log_count(c.message));
        }
    }
}

// A value that reads as something the operator did not write is told, by
// file, line and value, and is then used as it always was: a ports.conf value
// without a number (a typo, a NUL) disables the port, a split past 8 leaves it
// unsplit, a width that is not a lane count from 1 to 8 gives the default
// width, and text after a value is passed over.  The words and numbers the
// files are made of stay quiet.
TEST_F(PortConf, ValuesReadOtherThanWrittenAreToldByFileLineAndValue)
{
    struct Case {
        const char *file;
        // A std::string rather than a C string, because some lines contain a NUL:
        // std::string("5=\0", 3) keeps all three bytes.
        std::string line;       // line 2, after a comment
        uint32_t local_port;
        uint8_t after;          // before is 3
        const char *warning;    // the WARN expected, or nullptr for none
    };
    const Case cases[] = {
        {kPortsConf, "5 = banana", 17, 0,
         "WARN /etc/velorin/ports.conf:2: bad value \"banana\", read as 0, port disabled"},
        {kPortsConf, std::string("5=\0", 3), 17, 0,
         "WARN /etc/velorin/ports.conf:2: bad value \"\\x00\", read as 0, port disabled"},
        // Spaces stay as written; a quote, a backslash and DEL are escaped.
        {kPortsConf, "5 = no \"port\"\\\x7f", 17, 0,
         "WARN /etc/velorin/ports.conf:2: bad value \"no \\x22port\\x22\\x5c\\x7f\", read as 0, port disabled"},
        {kPortsConf, "m2p5 = x25G", 33, 0,
         "WARN /etc/velorin/ports.conf:2: bad value \"x25G\", read as 0, port disabled"},
        // A split past 8 leaves the port unsplit; text after the value is
        // passed over.
        {kPortsConf, "5=16x", 17, 1,
         "WARN /etc/velorin/ports.conf:2: bad value \"16x\", read as 1, port not broken out"},
        {kPortsConf, "5=9", 17, 1, "WARN /etc/velorin/ports.conf:2: bad value \"9\", read as 1, port not broken out"},
        {kPortsConf, "5=1x junk", 17, 1,
         "WARN /etc/velorin/ports.conf:2: bad value \"1x junk\", read as 1, port not broken out"},
        {kPortsConf, "5=4x25Gb", 17, 4, "WARN /etc/velorin/ports.conf:2: bad value \"4x25Gb\", read as 4"},
        {kPortsConf, "5 = disabled", 17, 0, nullptr},
        {kPortsConf, "5 = 2x50G", 17, 2, nullptr},
        {kPortsConf, "5 = 8", 17, 8, nullptr},
        {kPortsConf, "5 = 1x", 17, 1, nullptr},
        {kPortsConf, "5 = 400G", 17, 1, nullptr},
        {kWidthConf, "5=9", 17, 0, "WARN /etc/velorin/ports_width.conf:2: bad value \"9\", default width used"},
        {kWidthConf, "5 = two", 17, 0,
         "WARN /etc/velorin/ports_width.conf:2: bad value \"two\", default width used"},
        {kWidthConf, std::string("5=\0\0", 4), 17, 0,
         "WARN /etc/velorin/ports_width.conf:2: bad value \"\\x00\\x00\", default width used"},
        // No lane count gives the default width; text after one is passed
        // over.
        {kWidthConf, "5=0", 17, 0, "WARN /etc/velorin/ports_width.conf:2: bad value \"0\", default width used"},
        {kWidthConf, "5=4 junk", 17, 4, "WARN /etc/velorin/ports_width.conf:2: bad value \"4 junk\", read as 4"},
        {kWidthConf, "5=2x", 17, 2, "WARN /etc/velorin/ports_width.conf:2: bad value \"2x\", read as 2"},
        {kWidthConf, "5 = 1", 17, 1, nullptr},
        {kWidthConf, "5 = 8", 17, 8, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.line);
        kestd_log_clear();
        // Compares the text of the paths, not the pointers, to choose the reader and the table
        // that belong to the file.
        const bool width = std::string(c.file) == kWidthConf;
        uint8_t *table = width ? ports_width_tab : ports_conf_tab;
        // None of the cases ends in 3, so each one also shows that the reader really stored a
        // value.
        table[c.local_port - 1] = 3;
        file(c.file, "# front panel\n" + c.line + "\n");
        EXPECT_EQ(1, width ? hal_brx_ports_width_read() : hal_brx_ports_conf_read());
        EXPECT_EQ(c.after, table[c.local_port - 1]);
        if (c.warning) {
            EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_WARN, c.warning));
        }
        // Together with the exact match this allows no second warning, and none at all for a
        // well-formed value.
        EXPECT_EQ(c.warning ? 1u : 0u, kestd_log_find(-1, KESTD_LOG_WARN, "WARN"));
    }
}

// Bring-up reads the files more than once: a bad line is told at the first
// read of a bring-up only, and again at the next bring-up.
TEST_F(PortConf, ABadLineIsToldOncePerBringUp)
{
    const std::string warnings[] = {
        "WARN /etc/velorin/ports.conf:1: bad value \"16x\", read as 1, port not broken out",
        "WARN /etc/velorin/ports.conf:2: bad line skipped",
        "WARN could not extract local port for slot 0 label port = 999",
        "WARN /etc/velorin/ports.conf:4: slot 0 label port 5 set again (line 1), the last value used",
        "WARN /etc/velorin/ports.conf:5: slot 0 label port 5 set again (line 4), the last value used",
        "WARN /etc/velorin/ports.conf:5: bad value \"4x25Gb\", read as 4",
        "WARN /etc/velorin/ports_width.conf:1: bad value \"2x\", read as 2",
    };
    // Both files are written once and left alone, so the reads of both rounds see the same content
    // and just the new bring-up can bring the warnings back.
    file(kPortsConf, "5=16x\n6\n999=1\n5=2x50G\n5=4x25Gb\n");
    file(kWidthConf, "5=2x\n");
    for (int bring_up = 0; bring_up < 2; ++bring_up) {
        SCOPED_TRACE(bring_up);
        kestd_log_clear();
        if (bring_up) {
            ASSERT_EQ(1, hal_brx_port_info_init(nullptr));
            cache_label(17, 0, 5);
        }
        for (int read = 0; read < 3; ++read) {
            EXPECT_EQ(1, hal_brx_ports_conf_read());
            EXPECT_EQ(1, hal_brx_ports_width_read());
        }
        for (const std::string &w : warnings) {
            EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_WARN, w.c_str())) << w;
        }
        // Seven in total after three reads of each file: nothing is told twice, and nothing beyond
        // the list is told.
        EXPECT_EQ(7u, kestd_log_find(-1, KESTD_LOG_WARN, "WARN"));
        EXPECT_EQ(4, ports_conf_tab[16]) << "the last value of a repeated label is used";
    }
}

// A layout file the reader refuses (not a regular file, past a bound) is
// named at the first read of a bring-up only, and is remembered as refused
// until a read takes a file again, so the layout it stands for is refused
// rather than read as empty; a missing file is told once as well.
TEST_F(PortConf, ARefusedFileIsToldOncePerBringUpAndRemembered)
{
    struct Reader {
        const char *path;
        uint8_t (*read)(void);
    } const readers[] = {{kPortsConf, hal_brx_ports_conf_read}, {kWidthConf, hal_brx_ports_width_read}};
    for (const Reader &r : readers) {
        SCOPED_TRACE(r.path);
        struct Case {
            const char *name;
            // Puts the path into the state under test. It runs afresh in each round, after the
            // previous state was removed.
            std::function<void()> make;
            std::string told;
            int level;
            bool refused;
        };
        const Case cases[] = {
            {"long line", [&] { file(r.path, "5=2\n#" + std::string(5000, 'x') + "\n"); },
             std::string("ERR ") + r.path + ":2: line longer than 4096 bytes, file not read", KESTD_LOG_ERR, true},
            {"directory", [&] { std::filesystem::create_directory(full(r.path)); },
             std::string("ERR ") + r.path + " is not a regular file", KESTD_LOG_ERR, true},
            {"missing", [] {}, std::string("WARN unable to open ") + r.path + " (2): No such file or directory",
             KESTD_LOG_WARN, false},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Two rounds show that the message falls silent after the first read and returns with
            // the next bring-up.
            for (int bring_up = 0; bring_up < 2; ++bring_up) {
                // remove_all is used because the path may be a directory, a file or absent at this
                // point.
                std::filesystem::remove_all(full(r.path));
                c.make();
                kestd_log_clear();
                ASSERT_EQ(1, hal_brx_port_info_init(nullptr));
                cache_label(17, 0, 5);
                for (int read = 0; read < 3; ++read) {
                    // Returns 0 on each read, including the silent ones, so a caller can't mistake
                    // the missing message for success.
                    EXPECT_EQ(0, r.read());
                }
                EXPECT_EQ(1u, kestd_log_find_exact(-1, c.level, c.told.c_str())) << c.told;
                EXPECT_EQ(1u, kestd_log_find(-1, KESTD_LOG_WARN, "") + kestd_log_find(-1, KESTD_LOG_ERR, ""));
                EXPECT_EQ(0, ports_conf_tab[16] + ports_width_tab[16]) << "nothing of the file is taken";
                // Null means that no file is refused. It is replaced by "none" because a
                // std::string can't be built from a null pointer.
                const char *refused = hal_brx_ports_conf_refused();
                EXPECT_EQ(c.refused ? std::string(r.path) : "none", refused ? refused : "none");
            }
            std::filesystem::remove_all(full(r.path));
            // No new bring-up comes before this read, so taking a good file is by itself enough to
            // clear the refusal.
            file(r.path, "5=2\n");
            EXPECT_EQ(1, r.read());
            EXPECT_EQ(nullptr, hal_brx_ports_conf_refused()) << "a file read again is no longer refused";
        }
    }
}

// Which file is read when: the candidate under /tmp wins only when it is a
// regular file owned by root.
TEST_F(PortConf, CandidateFilePrecedence)
{
    struct Reader {
        const char *name;
        const char *etc_path;
        const char *tmp_path;
        uint8_t (*read)(void);
        // The address of the table pointer, not a copy of it, so each use goes through the
        // pointer's current value.
        uint8_t *const *table;
    } const readers[] = {
        {"ports.conf", kPortsConf, kPortsConfTmp, hal_brx_ports_conf_read, &ports_conf_tab},
        {"ports_width.conf", kWidthConf, kWidthConfTmp, hal_brx_ports_width_read, &ports_width_tab},
    };
    enum Tmp { kNone, kRegular, kSymlink, kNotRoot };
    struct {
        const char *name;
        Tmp tmp;
        uint8_t want;   // 2 from /etc, 4 from /tmp
        const char *warning;
    } const cases[] = {
        {"only /etc", kNone, 2, nullptr},
        {"/tmp candidate", kRegular, 4, nullptr},
        {"/tmp symlink", kSymlink, 2, "ignoring"},
        {"/tmp not owned by root", kNotRoot, 2, "ignoring"},
    };
    for (const auto &r : readers) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(r.name) + ": " + c.name);
            kestd_log_clear();
            // Clears what the previous case left, since create_symlink fails on an existing path.
            // Removing a link leaves its target, so that file is removed separately.
            std::filesystem::remove(full(r.tmp_path));
            std::filesystem::remove(full("/tmp/elsewhere"));
            file(r.etc_path, "5=2\n");
            if (c.tmp == kRegular || c.tmp == kNotRoot)
                file(r.tmp_path, "5=4\n");
            if (c.tmp == kNotRoot) {
                // Changing the owner needs privilege, and the plain /tmp case needs a file owned
                // by root, so the test has to run as root.
                ASSERT_EQ(0, chown(full(r.tmp_path).c_str(), 1000, 1000));
            }
            if (c.tmp == kSymlink) {
                // The target is a regular file with a valid line, so a 4 in the table would mean
                // that the link had been followed.
                file("/tmp/elsewhere", "5=4\n");
                std::filesystem::create_symlink(full("/tmp/elsewhere"), full(r.tmp_path));
            }
            (*r.table)[16] = 0;
            // A rejected candidate is no failure: the reader falls back to the file under /etc and
            // returns 1.
            EXPECT_EQ(1, r.read());
            EXPECT_EQ(c.want, (*r.table)[16]);
            // The log has to name the file that was really opened, derived here from the expected
            // value: 4 means /tmp, 2 means /etc.
            const std::string opened = std::string(" open ") + (c.want == 4 ? r.tmp_path : r.etc_path) + " for read";
            EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_INFO, opened.c_str()));
            if (c.warning) {
                EXPECT_EQ(1u, kestd_log_find(-1, KESTD_LOG_WARN, c.warning));
                EXPECT_EQ(1u, kestd_log_find(-1, KESTD_LOG_WARN, r.tmp_path));
            }
        }
    }
}

TEST_F(PortConf, MissingFilesChangeNothing)
{
    // Nonzero seeds, different for each table, so that a reader clearing its table before opening
    // the file would be caught.
    ports_conf_tab[16] = 3;
    ports_width_tab[16] = 2;
    EXPECT_EQ(0, hal_brx_ports_conf_read());
    EXPECT_EQ(0, hal_brx_ports_width_read());
    EXPECT_EQ(3, ports_conf_tab[16]);
    EXPECT_EQ(2, ports_width_tab[16]);
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_WARN,
                                       "WARN unable to open /etc/velorin/ports.conf (2): No such file or directory"));
    EXPECT_EQ(1u, kestd_log_find_exact(
                      -1, KESTD_LOG_WARN,
                      "WARN unable to open /etc/velorin/ports_width.conf (2): No such file or directory"));
}

TEST_F(PortConf, TablesAreNotClearedBeforeARead)
{
    file(kPortsConf, "5=4x25G\n");
    ASSERT_EQ(1, hal_brx_ports_conf_read());
    // The second file no longer mentions label 5, yet its 4 stays at index 16 while label 6 adds 2
    // at index 20. Dropping a line therefore does not reset a port within a bring-up.
    file(kPortsConf, "6=2x50G\n");
    ASSERT_EQ(1, hal_brx_ports_conf_read());
    EXPECT_EQ(4, ports_conf_tab[16]);
    EXPECT_EQ(2, ports_conf_tab[20]);
}

TEST_F(PortConf, TooManyEntriesAreReported)
{
    // The limit is lowered before the init, which sets up the tables for it; the labels are then
    // cached anew for the two ports left.
    hal_num_ports_max = 2;
    ASSERT_TRUE(hal_brx_port_info_init(nullptr));
    cache_label(1, 0, 1);
    cache_label(2, 0, 2);
    // Entries are counted by line, not by port: the third line repeats label 1 and goes past the
    // limit of 2. It is still applied, so index 0 ends as 4, and the warning comes at 3 and not at
    // 2.
    file(kPortsConf, "1=1\n2=2x50G\n1=4x25G\n");
    EXPECT_EQ(1, hal_brx_ports_conf_read());
    EXPECT_EQ(4, ports_conf_tab[0]);
    EXPECT_EQ(1u, log_count("WARN too many entries 3"));
    EXPECT_EQ(0u, log_count("WARN too many entries 2"));
}

TEST_F(PortConf, EnabledIndexOutsideTheTableIsZero)
{
    // Sets the first and the last entry, so that the checks at -1 and at hal_num_ports_max fall
    // just outside two enabled ones.
    ports_conf_tab[0] = 1;
    ports_conf_tab[hal_num_ports_max - 1] = 1;
    EXPECT_EQ(1, hal_brx_ports_conf_enabled(0));
    EXPECT_EQ(1, hal_brx_ports_conf_enabled(static_cast<int32_t>(hal_num_ports_max) - 1));
    EXPECT_EQ(0, hal_brx_ports_conf_enabled(-1));
    EXPECT_EQ(0, hal_brx_ports_conf_enabled(static_cast<int32_t>(hal_num_ports_max)));
}

TEST_F(PortConf, LaneCacheFindTakesTheFirstValidMatch)
{
    // Local port 9 is index 8, below the 16 of the entry from SetUp, so the result tells which of
    // the two was chosen.
    cache_label(9, 0, 5);   // a second entry for label 5, lower index
    port_lane_cache[8].valid = 0;
    // 99 is neither index, so a find that returned true without storing a result would be noticed.
    uint32_t i = 99;
    ASSERT_TRUE(hal_brx_port_lane_cache_find(0, 5, &i));
    EXPECT_EQ(16u, i);
    port_lane_cache[8].valid = 1;   // valid again, and indexed again as the cache does
    hal_brx_port_lane_cache_indexed(8);
    ASSERT_TRUE(hal_brx_port_lane_cache_find(0, 5, &i));
    EXPECT_EQ(8u, i);
    // Both entries for slot 0, label 5 are now invalid. Slot 2 keeps its own, and slot 1 never had
    // one, so a match has to take both slot and label into account.
    port_lane_cache[16].valid = 0;
    port_lane_cache[8].valid = 0;
    EXPECT_FALSE(hal_brx_port_lane_cache_exists(0, 5)) << "no valid entry is left";
    EXPECT_TRUE(hal_brx_port_lane_cache_exists(2, 5));
    EXPECT_FALSE(hal_brx_port_lane_cache_exists(1, 5));
}

TEST_F(PortConf, PorttabRowsAndLookups)
{
    file(porttab_path,
               "# porttab file auto created by kestd\n"
               "swp1 xe1 0\n"
               "swp2 #xe5 0\n"
               "swp3 xe9\n"
               "\n"
               "swp4 xe13 1\n"
               "swp4b xe13 1\n"
               "sw3p1 xe17 0\n");
    ASSERT_EQ(1, hal_brx_porttab_read());
    ASSERT_EQ(4u, num_porttab);
    EXPECT_EQ(1u, log_count("WARN /var/lib/velorin/porttab:4: bad line skipped"));
    EXPECT_EQ(1u, kestd_log_find(-1, KESTD_LOG_WARN, "WARN"));

    // Two rows share xe13 and unit 1, and the lookup returns the earlier one, swp4. The unit is
    // part of the key, so the same name with unit 0 finds nothing.
    const hal_brx_porttab_entry *row = hal_brx_porttab_find_by_sdk_intf("xe13", 1);
    ASSERT_NE(nullptr, row);
    EXPECT_STREQ("swp4", row->linux_intf);
    EXPECT_EQ(1u, row->row);
    EXPECT_EQ(1u, row->unit);
    EXPECT_EQ(nullptr, hal_brx_porttab_find_by_sdk_intf("xe13", 0));
    EXPECT_EQ(nullptr, hal_brx_porttab_find_by_sdk_intf("xe5", 0));
    row = hal_brx_porttab_find_by_linux_intf("sw3p1");
    ASSERT_NE(nullptr, row);
    EXPECT_STREQ("xe17", row->sdk_intf);
    EXPECT_EQ(3u, row->row);

    // a missing file leaves the rows in place
    std::filesystem::remove(full(porttab_path));
    // The reader returns 0 and the earlier rows stay usable; a count of 4 shows that they were not
    // cleared before the open.
    EXPECT_EQ(0, hal_brx_porttab_read());
    EXPECT_EQ(4u, num_porttab);
    EXPECT_EQ(1u, log_count("WARN unable to open /var/lib/velorin/porttab (2): No such file or directory"));
}

TEST_F(PortConf, PorttabLongerThanTheTableIsReadSafely)
{
    hal_num_ports_max = 4;
    ASSERT_TRUE(hal_brx_port_info_init(nullptr));
    std::string text;
    // Twelve rows for a table of four. The first four are kept, the rest are passed over with a
    // single warning, and the read still returns 1.
    for (int i = 1; i <= 12; ++i)
        text += "swp" + std::to_string(i) + " xe" + std::to_string(i) + " 0\n";
    file(porttab_path, text);
    ASSERT_EQ(1, hal_brx_porttab_read());
    EXPECT_EQ(4u, num_porttab);
    EXPECT_STREQ("swp4", porttab[3].linux_intf);
    EXPECT_EQ(1u, kestd_log_find(-1, KESTD_LOG_WARN, "more than 4 entries"));
    // xe5 is the first name past the limit, so finding it would mean that a row had been kept
    // beyond the table.
    EXPECT_EQ(nullptr, hal_brx_porttab_find_by_sdk_intf("xe5", 0));
}

TEST_F(PortConf, LongNamesAreCutAtFifteen)
{
    // The first 15 characters are swp123456789012, which leaves 3456 to be read as the next name
    // and xe... where the unit number belongs.
    file(porttab_path, "swp1234567890123456 xe1234567890123456 0\n");
    ASSERT_EQ(1, hal_brx_porttab_read());
    // %15s stops inside the name; the rest of the line no longer parses
    EXPECT_EQ(0u, num_porttab);
}

}  // namespace
