// The state tree: node types, callbacks, subtree removal, configuration loads.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "kestd/fixture.h"
#include "zof.h"

namespace {

using KestdZof = KestdTest;

// Starts from a zeroed descriptor, so fields not passed in, such as dflt, min, max and
// enum_values, are 0 or null until the caller sets them. Without a value pointer the node has no
// variable behind it.
zof_node_desc desc_of(uint32_t type, uint32_t mode, void *value = nullptr)
{
    zof_node_desc d{};
    d.type = type;
    d.help = "help";
    d.mode = mode;
    d.value = value;
    return d;
}

// Collects the node paths that the walk reports, in its order. The lambda captures nothing, so it
// can serve as a plain callback, and the vector travels through the void * argument.
std::vector<std::string> paths_under(const char *prefix)
{
    std::vector<std::string> out;
    kestd_zof_walk(prefix, [](const char *p, void *arg) {
        static_cast<std::vector<std::string> *>(arg)->emplace_back(p);
    }, &out);
    return out;
}

// The node works on the caller's variable through the pointer in the descriptor. A write changes
// flag, and a read shows what flag holds at that moment, followed by a newline.
TEST_F(KestdZof, BooleanNodeKeepsItsVariableInStepWithWrites)
{
    uint8_t flag = 1; // start value; the descriptor's default 0 must not touch it
    zof_node_desc d = desc_of(ZOF_TYPE_BOOL, 0644, &flag);
    d.dflt = 0;
    // zof_add answers 1 for success and 0 for failure, while zof_write answers 0 for success and
    // an error code otherwise.
    ASSERT_EQ(zof_add("/config/sdk_pcap_enable", &d, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(kestd::zof_read("/config/sdk_pcap_enable"), "1\n");

    struct Step {
        const char *text;
        int rc;
        uint8_t after;
    };
    // The rows run in order on one variable, so the value wanted after a refused text is what the
    // row before it left: "maybe" and "2" keep the 0 written by "off". Blanks around a value are
    // accepted, as " 1 " shows.
    const Step steps[] = {{"0", 0, 0},     {"true", 0, 1}, {"off", 0, 0},
                          {"maybe", ZOF_ERR_INVAL, 0}, {"2", ZOF_ERR_INVAL, 0}, {" 1 ", 0, 1}};
    for (const Step &s : steps) {
        EXPECT_EQ(kestd::zof_write("/config/sdk_pcap_enable", s.text), s.rc) << s.text;
        EXPECT_EQ(flag, s.after) << s.text;
        EXPECT_EQ(kestd::zof_read("/config/sdk_pcap_enable"), std::to_string(s.after) + "\n");
    }
    // Writing the variable directly shows on the next read.
    flag = 0;
    EXPECT_EQ(kestd::zof_read("/config/sdk_pcap_enable"), "0\n");
}

// Adding an existing path is no error. The second descriptor takes over: other starts at 0 and can
// become 1 only if the node now writes through the new pointer.
TEST_F(KestdZof, ReAddAnswersOneAndKeepsTheValue)
{
    uint8_t flag = 0;
    zof_node_desc d = desc_of(ZOF_TYPE_BOOL, 0644, &flag);
    ASSERT_EQ(zof_add("/config/a/b", &d, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(kestd::zof_write("/config/a/b", "1"), 0);
    uint8_t other = 0;
    zof_node_desc d2 = desc_of(ZOF_TYPE_BOOL, 0644, &other);
    EXPECT_EQ(zof_add("/config/a/b", &d2, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(kestd::zof_write("/config/a/b", "1"), 0);
    EXPECT_EQ(other, 1) << "re-added node still writes the old variable";
}

TEST_F(KestdZof, BadPathsDescriptorsAndTheArmedFaultFailTheAdd)
{
    zof_node_desc d = desc_of(ZOF_TYPE_ACTION, 0644);
    // In turn: an empty path, one with no leading slash, one with an empty component, and one with
    // a slash at the end.
    for (const char *bad : {"", "relative/path", "/double//slash", "/trailing/"})
        EXPECT_EQ(zof_add(bad, &d, nullptr, nullptr, nullptr), 0) << bad;
    EXPECT_EQ(zof_add("/ok", nullptr, nullptr, nullptr, nullptr), 0);
    // The first type is one past ZOF_TYPE_U64 and the second is the largest 32-bit value. With U64
    // itself accepted below, this pins the upper end of the valid types. A refused add must also
    // leave no node behind.
    for (uint32_t type : {static_cast<uint32_t>(ZOF_TYPE_U64) + 1, 0xffffffffu}) {
        zof_node_desc unknown = desc_of(ZOF_TYPE_U32, 0644);
        unknown.type = type;
        EXPECT_EQ(zof_add("/config/unknown", &unknown, nullptr, nullptr, nullptr), 0) << type;
        EXPECT_FALSE(zof_exists("/config/unknown")) << type;
    }
    zof_node_desc last = desc_of(ZOF_TYPE_U64, 0644);
    EXPECT_EQ(zof_add("/config/u64", &last, nullptr, nullptr, nullptr), 1);

    // Counting starts when the fault is armed, so the earlier adds do not matter: n1 and n2
    // succeed, n3 is the third and fails, and n4 succeeds again.
    kestd_zof_add_fail_nth(3);
    EXPECT_EQ(zof_add("/ctrl/n1", &d, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(zof_add("/ctrl/n2", &d, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(zof_add("/ctrl/n3", &d, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(zof_exists("/ctrl/n3"));
    EXPECT_EQ(zof_add("/ctrl/n4", &d, nullptr, nullptr, nullptr), 1) << "fault fires once";
}

TEST_F(KestdZof, ShowNodePrintsThroughItsReadCallback)
{
    // seen_value starts as "unset" so that the null wanted later can only come from the callback
    // having run.
    struct Ctx {
        int reads = 0;
        const char *seen_value = "unset";
    } ctx;
    zof_node_desc d = desc_of(ZOF_TYPE_SHOW, 0444);
    // The callback writes to one output in three ways, and the reply must keep their order. Width
    // 2 with an empty string gives two blanks, and the blank after it in the format makes three.
    // zof_put is given its length: 2 covers the digit and the newline.
    ASSERT_EQ(zof_add("/run/hw/port", &d, [](const char *path, zof_out *out, void *c) {
        auto *x = static_cast<Ctx *>(c);
        ++x->reads;
        x->seen_value = zof_get(out);
        zof_printf(out, "%*s %s read %d\n", 2, "", path, x->reads);
        zof_put(out, "7\n", 2);
        std::fprintf(out, "via stdio\n"); // printers may print with fprintf too
        return 0;
    }, nullptr, &ctx), 1);
    EXPECT_EQ(kestd::zof_read("/run/hw/port"), "   /run/hw/port read 1\n7\nvia stdio\n");
    EXPECT_EQ(ctx.seen_value, nullptr) << "a read has no request value";
    // Mode 0444 has no write bits, so the write is refused. The read count staying at 1 shows that
    // the callback was not run for it.
    EXPECT_EQ(kestd::zof_write("/run/hw/port", "1"), ZOF_ERR_PERM);
    EXPECT_EQ(ctx.reads, 1);
}

TEST_F(KestdZof, WriteCallbackSeesTheStoredValueAndReplies)
{
    uint16_t interval = 2;
    // var points to the same variable as the descriptor, which is how the callback can tell
    // whether the new value was already stored when it was called.
    struct Ctx {
        uint16_t *var;
        uint16_t seen = 0;
        std::string text;
    } ctx{&interval, 0, {}};
    zof_node_desc d = desc_of(ZOF_TYPE_U16, 0644, &interval);
    d.min = 1;
    d.max = 36000;
    // A write stores the parsed number first and then calls back. For "30" the callback finds 30
    // in the variable and the raw text "30" in zof_get, and what it prints becomes the writer's
    // reply.
    ASSERT_EQ(zof_add("/config/hal/brx/fdb/poll_interval", &d, nullptr,
                      [](const char *, zof_out *out, void *c) {
                          auto *x = static_cast<Ctx *>(c);
                          x->seen = *x->var;
                          x->text = zof_get(out);
                          zof_printf(out, "poll interval is %u\n", x->seen);
                          return 0;
                      },
                      &ctx),
              1);
    std::string reply;
    EXPECT_EQ(kestd::zof_write("/config/hal/brx/fdb/poll_interval", "30", &reply), 0);
    EXPECT_EQ(ctx.seen, 30) << "variable stored before the callback runs";
    EXPECT_EQ(ctx.text, "30");
    EXPECT_EQ(reply, "poll interval is 30\n");
    // 0 and 36001 lie just outside the range 1 to 36000. "-1" must not wrap to a large unsigned
    // number, "12x" must not be read as 12, and empty text is no number. None of them may disturb
    // the stored 30.
    for (const char *bad : {"0", "36001", "-1", "12x", ""})
        EXPECT_EQ(kestd::zof_write("/config/hal/brx/fdb/poll_interval", bad), ZOF_ERR_INVAL)
            << bad;
    EXPECT_EQ(interval, 30);
    EXPECT_EQ(kestd::zof_write("/config/none", "1"), ZOF_ERR_NOENT);
}

TEST_F(KestdZof, EnumerationNodeUsesItsValueTable)
{
    // The entry with a null name ends the table; its 0 cannot, as "off" has the value 0 too. The
    // descriptor holds a pointer to the table, and static storage keeps it valid beyond the test
    // body.
    static const zof_enum_value levels[] = {{0, "off"}, {1, "on"}, {2, "verbose"}, {0, nullptr}};
    int32_t level = 1;
    zof_node_desc d = desc_of(ZOF_TYPE_ENUM, 0644, &level);
    d.enum_values = levels;
    ASSERT_EQ(zof_add("/config/hal/brx/logging/port", &d, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(kestd::zof_read("/config/hal/brx/logging/port"), "on\n");
    // Reads show the name, while writes take either a name or a number from the table. Here
    // "verbose" stores 2 and "0" stores 0; 3 and "loud" are not in the table and change nothing.
    EXPECT_EQ(kestd::zof_write("/config/hal/brx/logging/port", "verbose"), 0);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(kestd::zof_write("/config/hal/brx/logging/port", "0"), 0);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(kestd::zof_write("/config/hal/brx/logging/port", "3"), ZOF_ERR_INVAL);
    EXPECT_EQ(kestd::zof_write("/config/hal/brx/logging/port", "loud"), ZOF_ERR_INVAL);
    EXPECT_EQ(level, 0);
}

TEST_F(KestdZof, DelRemovesTheWholeSubtreeAndNothingBeside)
{
    // The neighbours /run/hw-extra and /run/hwx/y begin with the same letters as /run/hw but are
    // not below it, so a plain string prefix test would wrongly remove them.
    zof_node_desc d = desc_of(ZOF_TYPE_SHOW, 0444);
    for (const char *p : {"/run/hw", "/run/hw/port", "/run/hw/port/1", "/run/hw/lag",
                          "/run/hw-extra", "/run/hwx/y", "/run/stats/port"})
        ASSERT_EQ(zof_add(p, &d, nullptr, nullptr, nullptr), 1) << p;
    // The 1 means that something was removed and is no count: /run/hw, its port, port/1 and lag
    // all go in this one call.
    EXPECT_EQ(zof_del("/run/hw"), 1);
    EXPECT_EQ(paths_under("/run"),
              (std::vector<std::string>{"/run/hw-extra", "/run/hwx/y", "/run/stats/port"}));
    // A path with no node of its own still removes what lies below it.
    EXPECT_EQ(zof_del("/run/stats"), 1);
    EXPECT_FALSE(zof_exists("/run/stats/port"));
    EXPECT_EQ(zof_del("/run/nothing"), 0);
}

TEST_F(KestdZof, ActionNodeRequestValueAndModes)
{
    struct Ctx {
        std::vector<std::string> calls;
    } ctx;
    // One callback serves both reads and writes and tells them apart by zof_get, which is null on
    // a read. The null must be replaced before it reaches the vector, since a std::string cannot
    // be built from it.
    zof_cb cb = [](const char *, zof_out *out, void *c) {
        const char *v = zof_get(out);
        static_cast<Ctx *>(c)->calls.emplace_back(v ? v : "(none)");
        return 0;
    };
    zof_node_desc d = desc_of(ZOF_TYPE_ACTION, 0600);
    d.flag = 1;
    d.dflt = 1;
    ASSERT_EQ(zof_add("/ctrl/hal/brx/sdk_debug_dump", &d, cb, cb, &ctx), 1);
    kestd::zof_read("/ctrl/hal/brx/sdk_debug_dump");
    EXPECT_EQ(kestd::zof_write("/ctrl/hal/brx/sdk_debug_dump", "1"), 0);
    EXPECT_EQ(ctx.calls, (std::vector<std::string>{"(none)", "1"}));

    // Mode 0222 has no read bits. The read function used here returns an allocated text or null,
    // so a refused read differs from an empty one, and free accepts the null.
    zof_node_desc wo = desc_of(ZOF_TYPE_ACTION, 0222);
    ASSERT_EQ(zof_add("/ctrl/clear", &wo, nullptr, nullptr, nullptr), 1);
    char *text = kestd_zof_read("/ctrl/clear");
    EXPECT_EQ(text, nullptr) << "write-only node was readable";
    std::free(text);
}

TEST_F(KestdZof, ConfigLoadAppliesValuesAsWrites)
{
    // The file mixes keys under hal/brx with others. One key has no node, one shares only the
    // leading letters, and one value has blanks after it that must not spoil the number.
    write_file("/etc/velorin/kestd.conf",
               "# daemon configuration\n"
               "\n"
               "hal/brx/async/enable = 0\n"
               "sdk_pcap_enable=1\n"
               "hal/brx/fdb/poll_interval = 40   \n"
               "hal/brx/unknown = 5\n"
               "hal/brxother = 1\n");
    uint8_t async_en = 1, pcap = 0;
    uint16_t interval = 2;
    int writes = 0;
    // The comma expression counts the call and then returns 0, the callback's success value.
    zof_cb count = [](const char *, zof_out *, void *c) { return ++*static_cast<int *>(c), 0; };
    zof_node_desc d1 = desc_of(ZOF_TYPE_BOOL, 0444, &async_en); // read-only to operators
    zof_node_desc d2 = desc_of(ZOF_TYPE_BOOL, 0644, &pcap);
    zof_node_desc d3 = desc_of(ZOF_TYPE_U16, 0644, &interval);
    // This node shares pcap with the second one. If hal/brxother were taken for a key under
    // hal/brx, pcap would become 1 and the write count 3.
    zof_node_desc d4 = desc_of(ZOF_TYPE_BOOL, 0644, &pcap);
    ASSERT_EQ(zof_add("/config/hal/brx/async/enable", &d1, nullptr, count, &writes), 1);
    ASSERT_EQ(zof_add("/config/sdk_pcap_enable", &d2, nullptr, count, &writes), 1);
    ASSERT_EQ(zof_add("/config/hal/brx/fdb/poll_interval", &d3, nullptr, count, &writes), 1);
    ASSERT_EQ(zof_add("/config/hal/brxother", &d4, nullptr, count, &writes), 1);

    // The node path is the second argument followed by the key, and the last argument picks the
    // keys. Only async/enable and poll_interval both match and have a node, hence 2. The 0444 mode
    // of the first does not stop a load, and each applied value runs the write callback.
    EXPECT_EQ(zof_config_load("/etc/velorin/kestd.conf", "/config/", "hal/brx"), 2);
    EXPECT_EQ(async_en, 0);
    EXPECT_EQ(interval, 40);
    EXPECT_EQ(pcap, 0) << "key outside hal/brx applied";
    EXPECT_EQ(writes, 2);

    // The last argument may also be one whole key. Its single match raises the write count from 2
    // to 3.
    EXPECT_EQ(zof_config_load("/etc/velorin/kestd.conf", "/config/", "sdk_pcap_enable"), 1);
    EXPECT_EQ(pcap, 1);
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(zof_config_load("/etc/velorin/missing.conf", "/config/", "hal/brx"), -1);
    // hal/brx/unknown has no node, yet a load of this file passes over it without a warning.
    EXPECT_EQ(kestd_log_find(-1, KESTD_LOG_WARN, "WARN"), 0u) << "clean file reported";
}

// The trap switches and the trap-group policers have files of their own:
// every line there is meant for a node, so one that reaches none (a
// misspelt trap or group, a key of another part) is told; the known keys
// still load.  The daemon's configuration file, loaded piecemeal, stays
// quiet about keys of nodes not made yet.
TEST_F(KestdZof, UnknownKeysOfTheTrapAndPolicerFilesAreTold)
{
    // The told flag marks the files whose unknown keys must be reported. The third row puts the
    // same kinds of line in the daemon's own file and expects silence.
    const struct {
        const char *file;
        const char *key;
        const char *node;      // the one node of the part
        const char *known;     // its key
        bool told;
    } cases[] = {
        {"/etc/velorin/kestd.d/trap.conf", "trap", "/config/trap/bgp/enable", "trap/bgp/enable", true},
        {"/etc/velorin/control-plane/policers.conf", "copp", "/config/copp/bgp/rate", "copp/bgp/rate", true},
        {"/etc/velorin/kestd.conf", "hal/brx", "/config/hal/brx/bgp/rate", "hal/brx/bgp/rate", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        kestd_log_clear();
        uint32_t value = 0;
        zof_node_desc d = desc_of(ZOF_TYPE_U32, 0644, &value);
        ASSERT_EQ(zof_add(c.node, &d, nullptr, nullptr, nullptr), 1);
        const std::string key = c.key;
        write_file(c.file, "# operator's file\n" + std::string(c.known) + " = 5\n" + key + "/bpg/enable = 0\n" +
                               "other/" + key + " = 1\n");
        EXPECT_EQ(zof_config_load(c.file, "/config/", c.key), 1);
        EXPECT_EQ(value, 5u);
        const std::string misspelt = "WARN " + std::string(c.file) + ":3: unknown key " + key +
                                     "/bpg/enable (value \"0\"), ignored";
        const std::string elsewhere =
            "WARN " + std::string(c.file) + ":4: unknown key other/" + key + " (value \"1\"), ignored";
        EXPECT_EQ(kestd_log_find_exact(KESTD_CAT_LOG, KESTD_LOG_WARN, misspelt.c_str()), c.told ? 1u : 0u);
        EXPECT_EQ(kestd_log_find_exact(KESTD_CAT_LOG, KESTD_LOG_WARN, elsewhere.c_str()), c.told ? 1u : 0u);
        EXPECT_EQ(kestd_log_find(-1, KESTD_LOG_WARN, ""), c.told ? 2u : 0u);
        // The tree is emptied so that the next row starts without this row's node.
        zof_del("/config");
    }
}

// The raw bytes of a garbage key (a NUL, a control byte, a quote) are shown
// escaped, so the warning neither ends early nor carries them into the log.
TEST_F(KestdZof, AGarbageKeyIsToldWithItsBytesEscaped)
{
    for (const char *file : {"/etc/velorin/kestd.d/trap.conf", "/etc/velorin/control-plane/policers.conf"}) {
        SCOPED_TRACE(file);
        kestd_log_clear();
        const std::string root = std::string(file).find("trap") != std::string::npos ? "trap" : "copp";
        // The literal is split after \x01 because the letter a is a hex digit and would be read as
        // part of the escape. The second line is built with an explicit length, as a plain literal
        // would end at its NUL.
        write_file(file, root + "/b\x01" "a\"d\\ = \x1b\n" + root + std::string("/nul\0key = 1\n", 14));
        // No node was added, so nothing can be applied and both keys count as unknown.
        EXPECT_EQ(zof_config_load(file, "/config/", root.c_str()), 0);
        const std::string head = "WARN " + std::string(file);
        // The quote appears as \x22 and the backslash as \x5c. Escaping the backslash keeps a key
        // that really contains one apart from an escaped byte.
        for (const std::string &warn : {head + ":1: unknown key " + root + "/b\\x01a\\x22d\\x5c (value \"\\x1b\"), ignored",
                                        head + ":2: unknown key " + root + "/nul\\x00key (value \"1\"), ignored"})
            EXPECT_EQ(kestd_log_find_exact(KESTD_CAT_LOG, KESTD_LOG_WARN, warn.c_str()), 1u) << warn;
    }
}

// A NUL byte inside a value is no end of it: the node keeps what it had and
// the value is told bad, with its bytes escaped, as any other bad value.
TEST_F(KestdZof, AValueWithANulByteIsABadValue)
{
    const struct {
        const char *file;
        const char *key;
        const char *node;
        const char *known;
    } cases[] = {
        {"/etc/velorin/kestd.d/trap.conf", "trap", "/config/trap/bgp/rate", "trap/bgp/rate"},
        {"/etc/velorin/control-plane/policers.conf", "copp", "/config/copp/arp/rate", "copp/arp/rate"},
        {"/etc/velorin/kestd.conf", "hal/brx", "/config/hal/brx/arp/rate", "hal/brx/arp/rate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        kestd_log_clear();
        // Starting at 7 makes a wrong store visible: reading the first value as a C string would
        // give 3000, and the lone NUL must not count as 0.
        uint32_t value = 7;
        zof_node_desc d = desc_of(ZOF_TYPE_U32, 0644, &value);
        ASSERT_EQ(zof_add(c.node, &d, nullptr, nullptr, nullptr), 1);
        // Explicit lengths of 13 and 5 carry the NUL bytes into the file, giving one value with a
        // NUL in its middle and one that is nothing else.
        write_file(c.file, std::string(c.known) + std::string(" = 3000\0junk\n", 13) + c.known +
                               std::string(" = \0\n", 5));
        EXPECT_EQ(zof_config_load(c.file, "/config/", c.key), 0);
        EXPECT_EQ(value, 7u);
        const std::string head = "WARN " + std::string(c.file);
        // A bad value is reported with the full node path, such as /config/trap/bgp/rate, whereas
        // an unknown key is reported as written in the file.
        for (const std::string &warn : {head + ":1: bad value \"3000\\x00junk\" for " + c.node,
                                        head + ":2: bad value \"\\x00\" for " + c.node})
            EXPECT_EQ(kestd_log_find_exact(KESTD_CAT_LOG, KESTD_LOG_WARN, warn.c_str()), 1u) << warn;
        zof_del("/config");
    }
}

// The daemon's configuration file is loaded once per key it carries: each
// malformed line is told once, not once per key, and a changed text again.
TEST_F(KestdZof, AFileLoadedKeyByKeyTellsEachMalformedLineOnce)
{
    write_file("/etc/velorin/kestd.conf", "garbage\na/one = 1\nmore garbage\n");
    uint32_t one = 0;
    zof_node_desc d = desc_of(ZOF_TYPE_U32, 0644, &one);
    zof_add("/config/a/one", &d, nullptr, nullptr, nullptr);
    for (const char *key : {"a/one", "a/two", "b", "a/one"})
        zof_config_load("/etc/velorin/kestd.conf", "/config/", key);
    EXPECT_EQ(one, 1u);
    for (const char *warn : {"WARN /etc/velorin/kestd.conf:1: malformed line, expected \"key = value\"",
                             "WARN /etc/velorin/kestd.conf:3: malformed line, expected \"key = value\""})
        EXPECT_EQ(kestd_log_find_exact(KESTD_CAT_LOG, KESTD_LOG_WARN, warn), 1u) << warn;
    EXPECT_EQ(kestd_log_find(-1, KESTD_LOG_WARN, ""), 2u);

    write_file("/etc/velorin/kestd.conf", "a/one = 1\ngarbage\n");
    zof_config_load("/etc/velorin/kestd.conf", "/config/", "a/one");
    zof_config_load("/etc/velorin/kestd.conf", "/config/", "a/two");
    EXPECT_EQ(kestd_log_find_exact(KESTD_CAT_LOG, KESTD_LOG_WARN,
                                   "WARN /etc/velorin/kestd.conf:2: malformed line, expected \"key = value\""),
              1u);
    EXPECT_EQ(kestd_log_find(-1, KESTD_LOG_WARN, ""), 3u);
}

// A refused configuration file (no regular file, a line past its bound) is
// loaded once per key as well: its refusal is told once, with errno saying
// why; once the file has been read, a new refusal is told again.
TEST_F(KestdZof, AFileRefusedAtEveryKeyIsToldOnce)
{
    // The loader and write_file take the path as the daemon sees it, while direct file system
    // calls need the same file below the test's root.
    const std::string conf = "/etc/velorin/kestd.conf";
    const std::string path = root_ + conf;
    // err is both the errno wanted from the loader and the switch that picks which kind of bad
    // file the loop builds.
    struct Case {
        const char *name;
        int err;
        const char *told;
    };
    // The last row's file is (1 << 20) + 1 = 1048577 bytes, one past the limit named in its
    // message.
    const Case cases[] = {
        {"directory", EISDIR, "ERR /etc/velorin/kestd.conf is not a regular file"},
        {"fifo", ENODEV, "ERR /etc/velorin/kestd.conf is not a regular file"},
        {"long line", EMSGSIZE, "ERR /etc/velorin/kestd.conf:2: line longer than 4096 bytes, file not read"},
        {"large", EFBIG, "ERR /etc/velorin/kestd.conf: larger than 1048576 bytes, not read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The second round proves that the report comes back: the log is cleared at its start, so
        // its one error must be a new one, made possible by the good read that ended the first
        // round.
        for (int round = 0; round < 2; ++round) {
            kestd_log_clear();
            std::filesystem::remove_all(path);
            // Nothing opens the FIFO for writing, so a loader that waited for a writer would hang
            // here instead of answering ENODEV.
            if (c.err == EISDIR)
                std::filesystem::create_directories(path);
            else if (c.err == ENODEV)
                ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
            else if (c.err == EMSGSIZE)
                write_file(conf, "a/one = 1\n# " + std::string(102400, 'x') + "\n");
            else
                write_file(conf, std::string((1u << 20) + 1, '#'));
            // Each of the four keys is tried through both zof_config_load and zof_config_get,
            // which makes eight refusals for one logged error.
            for (const char *key : {"a/one", "a/two", "b", "a/one"}) {
                // Clearing errno ensures that the value checked next was set by this load and not
                // left from an earlier call.
                errno = 0;
                EXPECT_EQ(-1, zof_config_load(conf.c_str(), "/config/", key));
                EXPECT_EQ(c.err, errno);
                char *value = nullptr;
                EXPECT_EQ(-1, zof_config_get(conf.c_str(), key, &value));
            }
            EXPECT_EQ(1u, kestd_log_find_exact(KESTD_CAT_LOG, KESTD_LOG_ERR, c.told)) << c.told;
            EXPECT_EQ(1u, kestd_log_find(-1, KESTD_LOG_ERR, ""));
            // read once whole: the next refusal is a new one
            std::filesystem::remove_all(path);
            write_file(conf, "a/one = 1\n");
            // The answer is 0 and not -1: the file was read, but no node exists for a/one.
            EXPECT_EQ(0, zof_config_load(conf.c_str(), "/config/", "a/one"));
        }
    }
    std::filesystem::remove_all(path);
    errno = 0;
    EXPECT_EQ(-1, zof_config_load(conf.c_str(), "/config/", "a"));
    EXPECT_EQ(ENOENT, errno) << "a missing file answers the open's errno";
}

TEST_F(KestdZof, BadConfigLinesAreReportedByNumberAndTheRestLoads)
{
    write_file("/etc/velorin/kestd.conf",
               "a/one = 1\n"
               "this line has no equals sign\n"
               "= 3\n"
               "a/two = notanumber\n"
               "a/three = 3\n");
    uint32_t one = 0, two = 0, three = 0;
    zof_node_desc d1 = desc_of(ZOF_TYPE_U32, 0644, &one);
    zof_node_desc d2 = desc_of(ZOF_TYPE_U32, 0644, &two);
    zof_node_desc d3 = desc_of(ZOF_TYPE_U32, 0644, &three);
    zof_add("/config/a/one", &d1, nullptr, nullptr, nullptr);
    zof_add("/config/a/two", &d2, nullptr, nullptr, nullptr);
    zof_add("/config/a/three", &d3, nullptr, nullptr, nullptr);
    EXPECT_EQ(zof_config_load("/etc/velorin/kestd.conf", "/config/", "a"), 2);
    EXPECT_EQ(one, 1u);
    EXPECT_EQ(two, 0u);
    EXPECT_EQ(three, 3u);
    EXPECT_EQ(kestd_log_find(KESTD_CAT_LOG, KESTD_LOG_WARN, "/etc/velorin/kestd.conf:2:"), 1u);
    EXPECT_EQ(kestd_log_find(KESTD_CAT_LOG, KESTD_LOG_WARN, "/etc/velorin/kestd.conf:3:"), 1u);
    EXPECT_EQ(kestd_log_find(KESTD_CAT_LOG, KESTD_LOG_WARN, "/etc/velorin/kestd.conf:4:"), 1u);
    // The total of 3 shows that the good lines caused no warning and that no bad line was reported
    // twice.
    EXPECT_EQ(kestd_log_find(KESTD_CAT_LOG, KESTD_LOG_WARN, "WARN"), 3u);
}

TEST_F(KestdZof, ConfigGetAndMakePath)
{
    write_file("/etc/brx/datapath/tcam_profile.conf",
               "tcam_resource/profile = acl-heavy\ntcam_resource/max_acl = 12\n");
    // On success zof_config_get answers 0 and hands over an allocated string that the caller
    // frees.
    char *v = nullptr;
    ASSERT_EQ(zof_config_get("/etc/brx/datapath/tcam_profile.conf", "tcam_resource/profile", &v),
              0);
    EXPECT_STREQ(v, "acl-heavy");
    std::free(v);
    // v still holds the address just freed. A failed lookup must set it to null, so a caller who
    // frees it without looking at the result does no harm.
    EXPECT_EQ(zof_config_get("/etc/brx/datapath/tcam_profile.conf", "tcam_resource/mode", &v), -1);
    EXPECT_EQ(v, nullptr);

    // The path is formatted as printf would do it, here "/run/nat_info" followed by "_max", and
    // the result belongs to the caller. A format that yields empty text gives null instead of an
    // empty string.
    char *p = zof_make_path("/run/nat_info%s", "_max");
    EXPECT_STREQ(p, "/run/nat_info_max");
    std::free(p);
    EXPECT_EQ(zof_make_path("%s", ""), nullptr);
}

} // namespace
