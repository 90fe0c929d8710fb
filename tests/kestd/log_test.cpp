// Log sink and trace functions: capture, gating, thread safety.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kestd/fixture.h"
#include "kestd_log.h"

namespace {

using KestdLog = KestdTest;

// The count is asserted before any kestd_log_get call because the records are then read by
// position: index 0 is the pd error and index 1 the route line.
TEST_F(KestdLog, TraceFunctionsAreCapturedWithCategoryLevelAndText)
{
    _kestd_tracelog_pd_err(1, "hal_brx_port.cpp", "f", 10, "ERR unallocated port 0x%x", 7);
    _kestd_tracelog_tp_route_dbg(4, "r.cpp", "g", 11, "route %s\n", "10.0.0.0/8");
    // This tracer takes no format string. The values 50, 1 and 0 and the function name "h" become
    // the text "sdk api 50 cmd 1 status 0 func h".
    _kestd_tracelog_sdk_api_tp_sdk_set_api_dbg(4, "w.cpp", "h", 12, 50, 1, 0);
    // "%-20s" pads PORT with 16 blanks, so the search below must carry them before the closing
    // bracket.
    _log_log(1, "%s %s:%d [%-20s]: %s", "date", "hal_brx_log", 3, "PORT", "msg");
    ASSERT_EQ(kestd_log_count(), 4u);
    kestd_log_line l{};
    ASSERT_EQ(kestd_log_get(0, &l), 0);
    EXPECT_EQ(l.category, KESTD_CAT_pd);
    EXPECT_EQ(l.level, 1);
    EXPECT_STREQ(l.text, "ERR unallocated port 0x7");
    ASSERT_EQ(kestd_log_get(1, &l), 0);
    EXPECT_STREQ(l.text, "route 10.0.0.0/8") << "trailing newline kept";
    EXPECT_EQ(kestd_log_find_exact(KESTD_CAT_sdk_api, 4, "sdk api 50 cmd 1 status 0 func h"), 1u);
    EXPECT_EQ(kestd_log_find(KESTD_CAT_LOG, 1, "[PORT                ]: msg"), 1u);
    // The one text holding ERR was logged under pd, so a search in another category must not see
    // it.
    EXPECT_EQ(kestd_log_find(KESTD_CAT_pi, -1, "ERR"), 0u);
    kestd_log_clear();
    EXPECT_EQ(kestd_log_count(), 0u);
}

// Each row sets the gates, then traces once at debug and once at error. The error is wanted in
// every row; the debug line passes at minimum level 4, or at level 1 only when LTTng logging and
// the debug tracepoint are both on.
TEST_F(KestdLog, GatingMacroHonoursLevelAndEnabledTracepoints)
{
    struct Case {
        int min_level;
        int lttng;
        bool force_dbg;
        size_t want_dbg;
        size_t want_err;
    };
    const Case cases[] = {
        {4, 0, false, 1, 1}, // everything
        {1, 0, false, 0, 1}, // errors only
        {1, 1, false, 0, 1}, // LTTng on, debug tracepoint not enabled
        {1, 1, true, 1, 1},  // LTTng on and debug tracepoint enabled
        {1, 0, true, 0, 1},  // enabled tracepoint without LTTng logging
    };
    for (const Case &c : cases) {
        // Without the clear, matches from earlier rows would add to this row's counts.
        kestd_log_clear();
        _min_log_level = c.min_level;
        lttng_logging = c.lttng;
        kestd_tracelog_enable(KESTD_CAT_tp_acl, KESTD_LOG_DBG, c.force_dbg);
        KESTD_TRACE(tp_acl, dbg, "acl %d", 1);
        KESTD_TRACE(tp_acl, err, "ERR acl %d", 2);
        EXPECT_EQ(kestd_log_find(KESTD_CAT_tp_acl, KESTD_LOG_DBG, "acl 1"), c.want_dbg)
            << c.min_level << " " << c.lttng << " " << c.force_dbg;
        EXPECT_EQ(kestd_log_find(KESTD_CAT_tp_acl, KESTD_LOG_ERR, "ERR acl 2"), c.want_err);
    }
    // No row enabled anything for pd, so switching tp_acl must not reach it.
    EXPECT_EQ(kestd_tracelog_enabled(KESTD_CAT_pd, KESTD_LOG_DBG), 0);
}

TEST_F(KestdLog, SinkWritesDateAndPositionAndIsThreadSafe)
{
    // A fixed clock gives every written line the same date, which lets the loop below compare a
    // whole prefix.
    kestd_clock_set_manual(0);
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    kestd_log_set_stream(f);
    EXPECT_STREQ(_log_datestamp(), "2026-01-01T00:00:00.000000+00:00");
    constexpr int threads = 8, per = 500;
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([t] {
            // The directory is dropped on output: "/src/hal_sh_datapath.cpp" at 42 is written as
            // "hal_sh_datapath.cpp:42".
            for (int i = 0; i < per; ++i)
                _kestd_tracelog_hal_info(3, "/src/hal_sh_datapath.cpp", "fn", 42, "t%d i%d", t, i);
        });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(kestd_log_count(), size_t{threads * per});
    rewind(f);
    char line[256];
    int lines = 0;
    while (fgets(line, sizeof line, f)) {
        ++lines;
        // rfind with position 0 matches only at the line's start, so output mixed between threads
        // would fail here or in the line count of 8 * 500 = 4000.
        ASSERT_EQ(std::string(line).rfind("2026-01-01T00:00:00.000000+00:00 hal_sh_datapath.cpp:42 t", 0), 0u)
            << line;
    }
    EXPECT_EQ(lines, threads * per);
    // The sink must let go of the stream before fclose, or it would keep a closed FILE.
    kestd_log_set_stream(nullptr);
    fclose(f);
}

TEST_F(KestdLog, LevelsAboveTheMinimumAreCapturedButNotWritten)
{
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    kestd_log_set_stream(f);
    _min_log_level = KESTD_LOG_WARN;
    _kestd_tracelog_pd_dbg(4, "x.cpp", "f", 1, "quiet");
    _kestd_tracelog_pd_warn(2, "x.cpp", "f", 2, "WARN loud");
    kestd_log_set_stream(nullptr);
    EXPECT_EQ(kestd_log_count(), 2u);
    EXPECT_EQ(ftell(f) > 0, true);
    // Besides going back to the start, the rewind is required by stdio between writing a stream
    // and reading it.
    rewind(f);
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_NE(std::string(line).find("x.cpp:2 WARN loud"), std::string::npos);
    // End of file right after the warning proves that "quiet" was captured but not written.
    EXPECT_EQ(fgets(line, sizeof line, f), nullptr);
    fclose(f);
}

} // namespace
