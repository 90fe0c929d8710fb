// Log sink, trace functions and the capture of log lines for tests.
#include "kestd_log.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include <unistd.h>

#include "kestd_crash.h"
#include "kestd_env.h"
#include "kestd_internal.h"
#include "kestd_test.h"

// Limits only which trace lines reach the stream. Capture ignores it, and so does _log_log. Lower
// numbers are more severe, so a line passes when its level is at or below this.
int _min_log_level = KESTD_LOG_WARN;
// Master switch for LTTng output and for both "enabled" queries. At 0 the trace functions still
// write and capture their lines.
int lttng_logging = 0;

namespace {

struct Captured {
    int category;
    int level;
    std::string text;
};

// Bounded so a long-running stand-in daemon does not grow without end.
constexpr size_t kCaptureMax = 200000;

std::mutex g_mu; // guards everything below
// Null means that nothing is written out; capturing goes on regardless.
FILE *g_stream = stderr;
std::deque<Captured> g_lines;

// One name more than there are trace categories: index KESTD_CAT_COUNT yields "log".
constexpr std::array<const char *, KESTD_CAT_COUNT + 1> kCategoryNames = {
#define KESTD_CAT_NAME_(c) #c,
    KESTD_TRACE_CATEGORIES(KESTD_CAT_NAME_)
#undef KESTD_CAT_NAME_
    "log"};

// Forced tracepoint switches (used when LTTng-UST is not there, and by tests).
std::array<std::array<std::atomic<bool>, 5>, KESTD_CAT_COUNT> g_forced{};
// Atomic, like the table above, because the enabled queries read the switches without taking g_mu.
std::atomic<bool> g_forced_sdk_api{false};

// "a/b/log.cpp" gives "log.cpp", a name without a slash is returned whole, and null gives "?".
const char *base_name(const char *file)
{
    const char *slash = file ? std::strrchr(file, '/') : nullptr;
    return slash ? slash + 1 : (file ? file : "?");
}

// The caller holds g_mu and has checked that g_stream is not null. A newline is added only when
// the line lacks one, and the flush makes each line visible at once.
void write_line(const std::string &line)
{
    std::fputs(line.c_str(), g_stream);
    if (line.empty() || line.back() != '\n')
        std::fputc('\n', g_stream);
    std::fflush(g_stream);
}

// The caller holds g_mu. Trailing newlines are stripped so that an exact search need not include
// them. Once the capture is full the oldest line is dropped, which shifts the index of each
// remaining line down by one.
void capture(int category, int level, std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (g_lines.size() >= kCaptureMax)
        g_lines.pop_front();
    g_lines.push_back({category, level, std::move(text)});
}

// A trace line: written with its date stamp and position when its level
// passes _min_log_level and there is a stream to write to (the stamped copy
// costs as much as the line itself, so it is built only then), and captured.
void sink_trace(int category, int level, const char *file, int line, std::string text)
{
    std::lock_guard lk(g_mu);
    if (g_stream && level <= _min_log_level)
        write_line(kestd_internal::format("%s %s:%d %s", _log_datestamp(), base_name(file), line,
                                          text.c_str()));
    capture(category, level, std::move(text));
}

// The body shared by every _kestd_tracelog_<category>_<level>.
void trace(int category, int level, const char *file, const char *func, int line,
           const char *fmt, va_list ap)
{
    // Formatting is done before sink_trace takes g_mu, so a long message does not hold up other
    // threads.
    std::string text = kestd_internal::vformat(fmt ? fmt : "", ap);
    // Only LTTng's own state decides on emission; the forced switches change just what the enabled
    // queries answer.
    if (lttng_logging && kestd_internal::lttng_event_enabled(category, level))
        kestd_internal::lttng_emit(category, level, file, func, line, text.c_str());
    sink_trace(category, level, file, line, std::move(text));
}

// Also the bounds check for using a level as the second index of g_forced.
bool level_ok(int level)
{
    return level >= 0 && level <= KESTD_LOG_DBG;
}

} // namespace

namespace kestd_internal {

// Formats into a stack buffer first and goes to the heap only when the text does not fit. 511
// characters still fit beside the NUL; 512 make n equal to the buffer size, so 513 bytes are
// allocated and the string is then cut back to 512. A formatting error gives an empty string.
std::string vformat(const char *fmt, va_list ap)
{
    va_list copy;
    // The first vsnprintf uses up its argument list, so it works on a copy and leaves ap for the
    // second pass.
    va_copy(copy, ap);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), fmt, ap);
    s.resize(static_cast<size_t>(n));
    return s;
}

std::string format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

std::string log_tail(size_t n)
{
    std::lock_guard lk(g_mu);
    std::string out;
    // With 5 lines captured and n = 2 this starts at index 3; when n exceeds the count, it starts
    // at 0 and returns them all.
    size_t first = g_lines.size() > n ? g_lines.size() - n : 0;
    for (size_t i = first; i < g_lines.size(); ++i)
        out += std::string(kCategoryNames[static_cast<size_t>(g_lines[i].category)]) + " " +
               std::to_string(g_lines[i].level) + " " + g_lines[i].text + "\n";
    return out;
}

void log_reset()
{
    std::lock_guard lk(g_mu);
    g_lines.clear();
    for (auto &row : g_forced)
        for (auto &b : row)
            b.store(false);
    g_forced_sdk_api.store(false);
    // The variable only has to exist, whatever its value. A stream set through
    // kestd_log_set_stream is dropped here.
    g_stream = std::getenv("KESTD_LOG_STDERR") ? stderr : nullptr;
    // Opens the stream to every trace level, unlike the WARN default at start-up.
    _min_log_level = KESTD_LOG_DBG;
    lttng_logging = 0;
}

} // namespace kestd_internal

extern "C" {

// Written as it stands, with no date stamp and no level check, then captured under KESTD_CAT_LOG.
void _log_log(int level, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = kestd_internal::vformat(fmt ? fmt : "", ap);
    va_end(ap);
    std::lock_guard lk(g_mu);
    if (g_stream)
        write_line(text);
    capture(KESTD_CAT_LOG, level, std::move(text));
}

const char *_log_datestamp(void)
{
    // One buffer per thread: the returned text lasts until the same thread calls again.
    thread_local char buf[64];
    struct timespec ts;
    kestd_realtime(&ts);
    struct tm tm;
    gmtime_r(&ts.tv_sec, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    // Nanoseconds are cut to microseconds, so 1500000 ns prints as .001500. The offset is fixed
    // because gmtime_r yields UTC.
    std::snprintf(buf, sizeof buf, "%s.%06ld+00:00", date, ts.tv_nsec / 1000);
    return buf;
}

// Writes the captured lines from index from onwards whose level is at or below level, using
// write() directly instead of stdio. Returns the number of lines written in full, or -1 when the
// log is locked. The index counts all captured lines, not just the matching ones.
int kestd_log_write_fd(int fd, int level, size_t from)
{
    // try_lock: the thread that aborted may hold the log itself.
    std::unique_lock lk(g_mu, std::try_to_lock);
    if (!lk.owns_lock())
        return -1;
    int written = 0;
    for (size_t i = from; i < g_lines.size(); ++i) {
        const Captured &c = g_lines[i];
        if (c.level > level)
            continue;
        for (std::string_view part : {std::string_view(c.text), std::string_view("\n")}) {
            // write() may take only part of the data, so the rest is retried from where it
            // stopped. An error or a zero return ends the whole dump, and the line in progress is
            // not counted.
            while (!part.empty()) {
                const ssize_t n = ::write(fd, part.data(), part.size());
                if (n <= 0)
                    return written;
                part.remove_prefix(static_cast<size_t>(n));
            }
        }
        ++written;
    }
    return written;
}

// Null silences the stream. The previous stream is neither flushed nor closed here.
void kestd_log_set_stream(FILE *stream)
{
    std::lock_guard lk(g_mu);
    g_stream = stream;
}

// A valid level argument wins over the one in the function's name; n is only the fallback. An _err
// function called with level 9 records 1, but called with 3 it records 3.
#define KESTD_TRACE_DEF_LVL_(c, l, n) \
    void _kestd_tracelog_##c##_##l(int level, const char *file, const char *func, int line, \
                                   const char *fmt, ...) \
    { \
        va_list ap; \
        va_start(ap, fmt); \
        trace(KESTD_CAT_##c, level_ok(level) ? level : n, file, func, line, fmt, ap); \
        va_end(ap); \
    }
#define KESTD_TRACE_DEF_(c) \
    KESTD_TRACE_DEF_LVL_(c, crit, 0) KESTD_TRACE_DEF_LVL_(c, err, 1) \
    KESTD_TRACE_DEF_LVL_(c, warn, 2) KESTD_TRACE_DEF_LVL_(c, info, 3) \
    KESTD_TRACE_DEF_LVL_(c, dbg, 4)
KESTD_TRACE_CATEGORIES(KESTD_TRACE_DEF_)

void _kestd_tracelog_sdk_api_tp_sdk_set_api_dbg(int level, const char *file, const char *func,
                                                int line, uint32_t api_id, uint32_t cmd,
                                                int status)
{
    if (lttng_logging && kestd_internal::lttng_sdk_api_enabled())
        kestd_internal::lttng_emit_sdk_api(file, func, line, api_id, cmd, status);
    // Built and captured whether or not LTTng is on, so tests can search for text such as "sdk api
    // 7 cmd 2 status 0 func f".
    std::string text =
        kestd_internal::format("sdk api %u cmd %u status %d func %s", api_id, cmd, status, func);
    sink_trace(KESTD_CAT_sdk_api, level_ok(level) ? level : KESTD_LOG_DBG, file, line,
               std::move(text));
}

int kestd_tracelog_enabled(enum kestd_trace_category category, int level)
{
    // The range checks must come before the look-up, since both values index g_forced.
    if (!lttng_logging || category < 0 || category >= KESTD_CAT_COUNT || !level_ok(level))
        return 0;
    return g_forced[static_cast<size_t>(category)][static_cast<size_t>(level)].load() ||
           kestd_internal::lttng_event_enabled(category, level);
}

int kestd_tracelog_sdk_set_api_enabled(void)
{
    return lttng_logging &&
           (g_forced_sdk_api.load() || kestd_internal::lttng_sdk_api_enabled());
}

// Passing KESTD_CAT_COUNT as the category switches the level in every category. A level out of
// range is ignored, and any other unknown category matches nothing.
void kestd_tracelog_enable(enum kestd_trace_category category, int level, int on)
{
    if (!level_ok(level))
        return;
    for (size_t c = 0; c < KESTD_CAT_COUNT; ++c)
        if (category == KESTD_CAT_COUNT || static_cast<size_t>(category) == c)
            g_forced[c][static_cast<size_t>(level)].store(on != 0);
}

void kestd_tracelog_sdk_set_api_enable(int on)
{
    g_forced_sdk_api.store(on != 0);
}

// ---- captured lines ----

size_t kestd_log_count(void)
{
    std::lock_guard lk(g_mu);
    return g_lines.size();
}

// The text is not copied: line->text points into the stored capture and lasts until that line is
// dropped for room, cleared or reset. Returns -1 for an index past the end or a null line.
int kestd_log_get(size_t i, kestd_log_line *line)
{
    std::lock_guard lk(g_mu);
    if (i >= g_lines.size() || !line)
        return -1;
    *line = {g_lines[i].category, g_lines[i].level, g_lines[i].text.c_str()};
    return 0;
}

// A negative category or level matches any. A null needle counts as empty text, which matches
// every line in a substring search but only empty lines in an exact one.
static size_t find_lines(int category, int level, const char *needle, bool exact)
{
    std::lock_guard lk(g_mu);
    std::string_view n = needle ? needle : "";
    size_t hits = 0;
    for (const auto &l : g_lines) {
        if ((category >= 0 && l.category != category) || (level >= 0 && l.level != level))
            continue;
        if (exact ? l.text == n : l.text.find(n) != std::string::npos)
            ++hits;
    }
    return hits;
}

size_t kestd_log_find(int category, int level, const char *needle)
{
    return find_lines(category, level, needle, false);
}

size_t kestd_log_find_exact(int category, int level, const char *text)
{
    return find_lines(category, level, text, true);
}

void kestd_log_clear(void)
{
    std::lock_guard lk(g_mu);
    g_lines.clear();
}

const char *kestd_log_category_name(int category)
{
    // KESTD_CAT_COUNT itself is allowed, as the table has the extra "log" entry there.
    return category >= 0 && category <= KESTD_CAT_COUNT
               ? kCategoryNames[static_cast<size_t>(category)]
               : "?";
}

} // extern "C"
