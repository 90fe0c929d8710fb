// The state and configuration tree.
#include "zof.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kestd_env.h"
#include "kestd_internal.h"
#include "kestd_log.h"
#include "kestd_test.h"

namespace {
// zof_printf calls since the last reset (kestd_zof_printf_count).
std::atomic<size_t> g_printf_count{0};
} // namespace

namespace {

// A node's value lives in one of three places: the variable at desc.value, own when a typed node
// has no variable, or text for a string node. A node of another type has no value and works
// through its callbacks alone. The whole struct is guarded by g_mu.
struct Node {
    zof_node_desc desc{};
    zof_cb read_cb = nullptr;
    zof_cb write_cb = nullptr;
    // Handed unchanged to both callbacks and returned by zof_node_ctx; the tree does not free it.
    void *ctx = nullptr;
    int64_t own = 0;  // the value of a typed node without a variable
    std::string text; // the value of a string node
};

// The tree itself is ordered so a subtree is a contiguous range.
std::mutex g_mu;
// The transparent comparator lets lookups take a string_view without building a string.
std::map<std::string, Node, std::less<>> g_nodes;
// Guarded by g_mu and counted down by zof_add.
unsigned g_add_fail_nth = 0; // 0: no fault armed

// A request in progress on this thread: its output and the written value.
struct Request {
    zof_out *out;
    const char *value;
};
// A stack, because a callback may itself read or write another node on the same thread. Each
// thread has its own, so it needs no lock.
thread_local std::vector<Request> t_requests;

// Ties the entry to a C++ scope, so it is popped even if the callback throws. Copying is barred
// because each copy would pop once more than was pushed.
struct RequestScope {
    RequestScope(zof_out *out, const char *value) { t_requests.push_back({out, value}); }
    ~RequestScope() { t_requests.pop_back(); }
    RequestScope(const RequestScope &) = delete;
    RequestScope &operator=(const RequestScope &) = delete;
};

// An in-memory output stream; str() closes it and hands back its text.
class Output {
public:
    // Members are initialised in declaration order, so buf_ and len_ must stay declared before f_:
    // their own initialisers then run before the stream takes their addresses.
    Output() : f_(open_memstream(&buf_, &len_)) {}
    ~Output()
    {
        // Close before free: closing flushes the stream and may still move or resize the buffer
        // behind buf_.
        if (f_)
            std::fclose(f_);
        std::free(buf_);
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    zof_out *get() { return f_; }
    std::string str()
    {
        if (f_)
            std::fclose(f_);
        // Keeps the destructor from closing the stream a second time. After str(), get() returns
        // null.
        f_ = nullptr;
        // Built from the length, so NUL bytes in the output survive.
        return buf_ ? std::string(buf_, len_) : std::string();
    }

private:
    char *buf_ = nullptr;
    size_t len_ = 0;
    FILE *f_;
};

// Accepts "/a" and "/a/b"; refuses "/", "a/b", "/a/", "/a//b" and paths over 1024 bytes. Since
// add_node checks this, no stored path is empty or ends in a slash.
bool path_ok(std::string_view p)
{
    if (p.size() < 2 || p.front() != '/' || p.back() == '/' || p.size() > 1024)
        return false;
    return p.find("//") == std::string_view::npos;
}

// Drops trailing slashes, so "/a/b//" becomes "/a/b" while "/" stays as it is. A null path becomes
// the empty string.
std::string normalise(const char *path)
{
    std::string p = path ? path : "";
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// True for the types whose value travels as an int64_t through load_value, store_value and
// parse_value. Strings and nodes without a value are left out.
bool is_typed(uint32_t type)
{
    switch (type) {
    case ZOF_TYPE_BOOL: case ZOF_TYPE_U16: case ZOF_TYPE_U32: case ZOF_TYPE_INT:
    case ZOF_TYPE_ENUM: case ZOF_TYPE_U64:
        return true;
    default:
        return false;
    }
}

int64_t load_value(const Node &n)
{
    const void *v = n.desc.value;
    if (!v)
        return n.own;
    switch (n.desc.type) {
    // The descriptor's type alone decides how many bytes are read or written at the variable, so
    // it must match the variable's real width; a bool is one byte.
    case ZOF_TYPE_BOOL: return *static_cast<const uint8_t *>(v);
    case ZOF_TYPE_U16: return *static_cast<const uint16_t *>(v);
    case ZOF_TYPE_U32: return *static_cast<const uint32_t *>(v);
    case ZOF_TYPE_INT:
    case ZOF_TYPE_ENUM: return *static_cast<const int32_t *>(v);
    // Large unsigned values keep their bits but turn negative here: UINT64_MAX becomes -1.
    // value_text casts back before printing.
    case ZOF_TYPE_U64: return static_cast<int64_t>(*static_cast<const uint64_t *>(v));
    default: return 0;
    }
}

// The narrowing casts lose nothing for values from parse_value, which has already held them to the
// type's range.
void store_value(Node &n, int64_t x)
{
    void *v = n.desc.value;
    if (!v) {
        n.own = x;
        return;
    }
    switch (n.desc.type) {
    case ZOF_TYPE_BOOL: *static_cast<uint8_t *>(v) = static_cast<uint8_t>(x); break;
    case ZOF_TYPE_U16: *static_cast<uint16_t *>(v) = static_cast<uint16_t>(x); break;
    case ZOF_TYPE_U32: *static_cast<uint32_t *>(v) = static_cast<uint32_t>(x); break;
    case ZOF_TYPE_INT:
    case ZOF_TYPE_ENUM: *static_cast<int32_t *>(v) = static_cast<int32_t>(x); break;
    case ZOF_TYPE_U64: *static_cast<uint64_t *>(v) = static_cast<uint64_t>(x); break;
    default: break;
    }
}

// An enum value prints as its first matching name, or as a number if no name matches. A bool
// prints as 1 or 0, whatever word was written.
std::string value_text(const Node &n)
{
    if (n.desc.type == ZOF_TYPE_STRING)
        return n.text;
    int64_t x = load_value(n);
    if (n.desc.type == ZOF_TYPE_ENUM && n.desc.enum_values)
        for (const zof_enum_value *e = n.desc.enum_values; e->name; ++e)
            if (e->value == x)
                return e->name;
    if (n.desc.type == ZOF_TYPE_U64)
        return std::to_string(static_cast<uint64_t>(x));
    return std::to_string(x);
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' ||
                          s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast to unsigned char is needed because std::tolower is undefined for
               // negative values, which a plain char can hold for bytes above 0x7f.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Parses text for node n; false when the node's type or range refuses it.
bool parse_value(const Node &n, std::string_view text, int64_t *out)
{
    text = trim(text);
    const uint32_t type = n.desc.type;
    if (type == ZOF_TYPE_BOOL) {
        // Matched without regard to case, so "TRUE" and "on" both give 1. Any other text is
        // refused, including numbers such as "2".
        static constexpr std::string_view yes[] = {"1", "true", "yes", "on"};
        static constexpr std::string_view no[] = {"0", "false", "no", "off"};
        for (auto w : yes)
            if (iequals(text, w))
                return *out = 1, true;
        for (auto w : no)
            if (iequals(text, w))
                return *out = 0, true;
        return false;
    }
    // Names are matched with exact case. Text that matches none goes on to the number parsing
    // below, so with a single entry up = 1, both "up" and "1" are accepted.
    if (type == ZOF_TYPE_ENUM && n.desc.enum_values) {
        for (const zof_enum_value *e = n.desc.enum_values; e->name; ++e)
            if (text == e->name)
                return *out = e->value, true;
    }
    // The range each type's variable can hold; lo stays 0 for the unsigned types, so "-1" is
    // refused for them.
    int64_t lo = 0, hi = 0;
    switch (type) {
    case ZOF_TYPE_U16: hi = UINT16_MAX; break;
    case ZOF_TYPE_U32: hi = UINT32_MAX; break;
    case ZOF_TYPE_INT:
    case ZOF_TYPE_ENUM: lo = INT32_MIN; hi = INT32_MAX; break;
    case ZOF_TYPE_U64: break;
    default: return false;
    }
    if (text.empty())
        return false;
    // Parsed apart because the upper half of the range does not fit an int64_t. It returns before
    // the descriptor's min and max are looked at, so those do not limit a 64-bit node.
    if (type == ZOF_TYPE_U64) {
        uint64_t u = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), u);
        if (ec != std::errc() || p != text.data() + text.size())
            return false;
        *out = static_cast<int64_t>(u);
        return true;
    }
    int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end pointer must reach the end of the text: "12abc" and "0x10" both stop early and are
    // refused rather than read as 12 and 0.
    if (ec != std::errc() || p != text.data() + text.size() || v < lo || v > hi)
        return false;
    // The bounds count only when max is above min, so a descriptor with both left at 0 sets no
    // limit beyond the type's own.
    if (n.desc.max > n.desc.min && (v < n.desc.min || v > n.desc.max))
        return false;
    // A number must belong to a listed entry: with up = 1 alone in the list, "2" is refused.
    if (type == ZOF_TYPE_ENUM && n.desc.enum_values) {
        bool listed = false;
        for (const zof_enum_value *e = n.desc.enum_values; e->name; ++e)
            listed = listed || e->value == v;
        if (!listed)
            return false;
    }
    *out = v;
    return true;
}

uint8_t add_node(const char *path, const zof_node_desc *desc, zof_cb rd, zof_cb wr, void *ctx)
{
    // A type the service does not know has no width to read or write the
    // variable with.
    if (!path || !desc || !path_ok(path) || desc->type > ZOF_TYPE_U64)
        return 0;
    std::lock_guard lk(g_mu);
    // Adding a path that exists replaces its descriptor, callbacks and context but keeps the value
    // it holds.
    auto [it, added] = g_nodes.try_emplace(path);
    Node &n = it->second;
    if (added) {
        // The default goes to the node's own storage only. A node backed by a variable shows
        // whatever that variable already contains.
        n.own = desc->dflt;
        n.text = desc->dflt_str ? desc->dflt_str : "";
    }
    // The struct is copied, but what it points to is not: the variable, the enum list and the help
    // text must outlive the node.
    n.desc = *desc;
    n.read_cb = rd;
    n.write_cb = wr;
    n.ctx = ctx;
    return 1;
}

// The write request shared by operators and configuration loads.
int write_node(const std::string &path, const char *value, bool check_mode, std::string *reply)
{
    // Copied out under the lock so the callback can run after it is released. A callback that
    // calls back into the tree would otherwise lock g_mu twice on one thread.
    zof_cb cb;
    void *ctx;
    {
        std::lock_guard lk(g_mu);
        auto it = g_nodes.find(path);
        if (it == g_nodes.end())
            return ZOF_ERR_NOENT;
        Node &n = it->second;
        // Any one of the three write bits is enough. Configuration loads pass check_mode as false
        // and so can set nodes that operators may only read.
        if (check_mode && !(n.desc.mode & 0222))
            return ZOF_ERR_PERM;
        if (is_typed(n.desc.type)) {
            int64_t x;
            // Parsing comes before storing, so refused text leaves the old value in place.
            if (!parse_value(n, value ? value : "", &x))
                return ZOF_ERR_INVAL;
            // Stored before the callback runs, so the callback finds the new value in the
            // variable. An error it returns does not bring the old value back.
            store_value(n, x);
        } else if (n.desc.type == ZOF_TYPE_STRING) {
            n.text = std::string(trim(value ? value : ""));
        }
        cb = n.write_cb;
        ctx = n.ctx;
    }
    // Without a callback the write is complete here, and reply is left as the caller set it.
    if (!cb)
        return 0;
    Output out;
    int rc;
    {
        // The callback sees the value as it was passed in, not trimmed, through zof_get. The inner
        // block ends the request before str() closes the stream it refers to.
        RequestScope scope(out.get(), value ? value : "");
        rc = cb(path.c_str(), out.get(), ctx);
    }
    std::string text = out.str();
    if (reply)
        *reply = std::move(text);
    return rc;
}

// Allocated with malloc because the result goes out through the C interface; the caller frees it.
// Null means out of memory.
char *dup_string(const std::string &s)
{
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (p)
        std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// The files read key by key (the typed readers, zof_config_get) are read
// whole for every key, dozens of times for one file: their malformed lines
// are told once for each text of the file, not at every key.  By file, the
// hash of the text last told.
std::mutex g_told_mu;
std::map<std::string, size_t> g_told;

// The lines of a configuration file that are no "key = value" and no
// comment, told once for each text of the file.
void tell_malformed_once(const char *file, const std::vector<std::string> &lines,
                         const std::vector<unsigned> &malformed)
{
    {
        std::lock_guard lk(g_told_mu);
        // A clean text also forgets the file's record, which is why callers pass the list even
        // when it is empty.
        if (malformed.empty()) {
            // a later text with the same faults is told again
            if (!g_told.empty())
                g_told.erase(file);
            return;
        }
        // The hash covers all lines, not just the faulty ones, so editing a good line makes the
        // remaining faults be told again.
        std::string text;
        for (const std::string &line : lines)
            text.append(line).push_back('\n');
        const size_t hash = std::hash<std::string>{}(text);
        auto [it, added] = g_told.try_emplace(file, hash);
        if (!added && it->second == hash)
            return;
        it->second = hash;
    }
    // Logged after the lock is released, so slow logging does not hold up other readers.
    for (unsigned lineno : malformed)
        _log_log(KESTD_LOG_WARN, "WARN %s:%u: malformed line, expected \"key = value\"", file, lineno);
}

// A file read key by key is read again for every key: its refusal (not a
// regular file, past a bound) is told once while it stands, not at every key,
// and told again once the file was read and is refused anew.  By file, the
// refusal last told.
std::map<std::string, std::string> g_refused;

// Logs the refusal of file unless it is the one told last, sets errno to err
// and answers false.
__attribute__((format(printf, 3, 4))) bool refuse_once(const char *file, int err, const char *fmt, ...)
{
    // Longer messages are cut to fit, and the comparison below works on the cut text.
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    bool tell = false;
    {
        std::lock_guard lk(g_told_mu);
        // A file seen for the first time gets an empty entry, which differs from the message, so
        // its first refusal is logged.
        std::string &told = g_refused[file];
        tell = told != text;
        // Only the last message is kept, so a file refused for a different reason is told again.
        told = text;
    }
    if (tell)
        _log_log(KESTD_LOG_ERR, "%s", text);
    // Set last, because the calls above may change errno.
    errno = err;
    return false;
}

} // namespace

namespace kestd_internal {

// Keeps control bytes and quotes from a file out of the log line: a newline becomes \x0a and a
// double quote \x22. The backslash is escaped too, so the result stays unambiguous.
std::string escaped(std::string_view text)
{
    std::string out;
    // Taking each byte as unsigned keeps those above 0x7f positive, so each prints as two hex
    // digits and fits esc with its NUL.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

// key and value are views into line, so the caller's string must outlive them. They are meaningful
// only when the answer is Pair.
ConfLine conf_parse_line(std::string_view line, std::string_view *key, std::string_view *value)
{
    line = trim(line);
    // A # starts a comment only at the front of a line: "a = 1 # x" has the value "1 # x".
    if (line.empty() || line.front() == '#')
        return ConfLine::Skip;
    // The first = splits the line, so "a = b = c" gives key "a" and value "b = c".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return ConfLine::Bad;
    *key = trim(line.substr(0, eq));
    *value = trim(line.substr(eq + 1));
    // An empty key or one with a blank inside is malformed; an empty value is allowed.
    if (key->empty() || key->find_first_of(" \t") != std::string_view::npos)
        return ConfLine::Bad;
    return ConfLine::Pair;
}

// All or nothing: on failure lines is empty and errno tells why. Blank and comment lines are kept,
// so index + 1 is the line number in the file.
bool conf_read_lines(const char *file, std::vector<std::string> *lines)
{
    constexpr size_t kMaxBytes = 1u << 20, kMaxLine = 4096, kMaxLines = 65536;
    lines->clear();
    // O_NONBLOCK matters for a FIFO, where a plain read-only open would wait for a writer before
    // fstat could turn it down.
    const int fd = file ? kestd_open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        // Saved first, since the locking and erasing below may change errno. Forgetting the
        // refusal means a file that disappears and comes back unfit is told again.
        const int err = file ? errno : EINVAL;
        if (file) {
            std::lock_guard lk(g_told_mu);
            g_refused.erase(file);
        }
        errno = err;
        return false;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        return refuse_once(file, err, "ERR %s is not a regular file", file);
    }
    std::string text;
    char buf[8192];
    ssize_t n = 0;
    // Reads at most one buffer past the bound, just enough to see that the file is too large. A
    // file of exactly 1048576 bytes still passes, as the next read returns 0.
    while (text.size() <= kMaxBytes && (n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    // Taken before close, which may overwrite errno.
    const int read_err = errno;
    ::close(fd);
    if (n < 0)
        return refuse_once(file, read_err, "ERR %s: read failed: %s", file, std::strerror(read_err));
    if (text.size() > kMaxBytes)
        return refuse_once(file, EFBIG, "ERR %s: larger than %zu bytes, not read", file, kMaxBytes);
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.size() > kMaxLine) {
            // The line number must be worked out before the list is cleared.
            const size_t lineno = lines->size() + 1;
            lines->clear();
            return refuse_once(file, EMSGSIZE, "ERR %s:%zu: line longer than %zu bytes, file not read", file,
                               lineno, kMaxLine);
        }
        // Checked before adding, so 65536 lines are accepted and one more refuses the file.
        if (lines->size() == kMaxLines) {
            lines->clear();
            return refuse_once(file, EFBIG, "ERR %s: more than %zu lines, file not read", file, kMaxLines);
        }
        lines->emplace_back(line);
        // With no newline left the rest is used up. A final newline adds no extra line: "a\nb\n"
        // gives two.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    {
        std::lock_guard lk(g_told_mu);
        g_refused.erase(file);
    }
    return true;
}

// Reads and parses the whole file on each call. False covers both an unreadable file and an absent
// key.
bool conf_lookup(const char *file, const char *key, std::string *value)
{
    std::vector<std::string> lines;
    if (!file || !key || !conf_read_lines(file, &lines))
        return false;
    bool found = false;
    std::vector<unsigned> malformed;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view k, v;
        switch (conf_parse_line(lines[i], &k, &v)) {
        case ConfLine::Skip:
            break;
        case ConfLine::Bad:
            malformed.push_back(static_cast<unsigned>(i + 1));
            break;
        case ConfLine::Pair:
            if (k == key) {
                *value = std::string(v); // the last one wins, as in a load
                found = true;
            }
            break;
        }
    }
    tell_malformed_once(file, lines, malformed);
    return found;
}

// Goes straight to add_node, so it neither counts towards nor trips the failure armed by
// kestd_zof_add_fail_nth.
uint8_t zof_add_internal(const char *path, const zof_node_desc *desc, zof_cb read_cb,
                         zof_cb write_cb, void *ctx)
{
    return add_node(path, desc, read_cb, write_cb, ctx);
}

// Null means either no such node or a node whose context is null.
void *zof_node_ctx(const char *path)
{
    std::lock_guard lk(g_mu);
    auto it = g_nodes.find(std::string_view(path ? path : ""));
    return it == g_nodes.end() ? nullptr : it->second.ctx;
}

std::string zof_paths()
{
    std::lock_guard lk(g_mu);
    std::string out;
    for (const auto &[p, n] : g_nodes)
        out += p + "\n";
    return out;
}

// The two locks are taken one after the other, not nested, so no lock order arises between them.
void zof_reset()
{
    {
        std::lock_guard lk(g_told_mu);
        g_told.clear();
        g_refused.clear();
    }
    std::lock_guard lk(g_mu);
    g_nodes.clear();
    g_add_fail_nth = 0;
    g_printf_count.store(0);
}

} // namespace kestd_internal

extern "C" {

uint8_t zof_add(const char *path, const zof_node_desc *desc, zof_cb read_cb, zof_cb write_cb,
                void *ctx)
{
    {
        std::lock_guard lk(g_mu);
        // Armed with 3, the first two adds go through and the third returns 0, which also disarms
        // it. The block then releases the lock because add_node takes it itself.
        if (g_add_fail_nth && --g_add_fail_nth == 0)
            return 0;
    }
    return add_node(path, desc, read_cb, write_cb, ctx);
}

uint8_t zof_del(const char *path)
{
    std::string p = normalise(path);
    if (p.empty() || p.front() != '/')
        return 0;
    std::lock_guard lk(g_mu);
    // The node is erased apart from its subtree because names such as "/a/b-c" sort between "/a/b"
    // and "/a/b/". They are not children and must stay.
    size_t removed = g_nodes.erase(p);
    // The slash keeps "/a/b" from matching "/a/bc". For "/" the prefix matches every path, so the
    // whole tree goes.
    std::string prefix = p == "/" ? "/" : p + "/";
    auto it = g_nodes.lower_bound(prefix);
    while (it != g_nodes.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
        it = g_nodes.erase(it);
        ++removed;
    }
    // Succeeds if anything went, even when only nodes below the path existed.
    return removed ? 1 : 0;
}

// Looks for the exact path without normalising it, so "/a/" is not found even when "/a" exists.
uint8_t zof_exists(const char *path)
{
    std::lock_guard lk(g_mu);
    return g_nodes.count(std::string_view(path ? path : "")) ? 1 : 0;
}

// Searches the newest request first. A read gives null, as does an out that belongs to no request
// on this thread. The text belongs to the running request and must not be kept after the callback
// returns.
const char *zof_get(zof_out *out)
{
    for (auto it = t_requests.rbegin(); it != t_requests.rend(); ++it)
        if (it->out == out)
            return it->value;
    return nullptr;
}

size_t kestd_zof_printf_count(void)
{
    return g_printf_count.load();
}

int zof_printf(zof_out *out, const char *fmt, ...)
{
    // Counted before the arguments are checked, so refused calls count as well.
    g_printf_count.fetch_add(1);
    if (!out || !fmt)
        return -1;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vfprintf(out, fmt, ap);
    va_end(ap);
    return n;
}

// Writes raw bytes, so the text may contain NULs and needs no terminator. A short write gives -1.
int zof_put(zof_out *out, const char *text, size_t len)
{
    if (!out || (!text && len))
        return -1;
    return std::fwrite(text, 1, len, out) == len ? static_cast<int>(len) : -1;
}

// The caller frees the result. An empty result gives null, just like a missing format.
char *zof_make_path(const char *fmt, ...)
{
    if (!fmt)
        return nullptr;
    va_list ap;
    va_start(ap, fmt);
    std::string s = kestd_internal::vformat(fmt, ap);
    va_end(ap);
    return s.empty() ? nullptr : dup_string(s);
}

} // extern "C"

namespace {

// The files the daemon keeps for one part of the tree alone, each loaded
// whole under its one key: every line of them is meant for a node there, so
// a line that reaches none (a misspelt trap or trap group) is told rather
// than passed over.  kestd.conf is loaded piecemeal, part of it before its
// nodes exist, so there a key without a node says nothing.
struct NodeFile {
    std::string_view file;
    std::string_view key;
};
constexpr NodeFile kNodeFiles[] = {
    {"/etc/velorin/kestd.d/trap.conf", "trap"},
    {"/etc/velorin/control-plane/policers.conf", "copp"},
};

// Both must match exactly: one of these files loaded under another key is treated like any other
// file.
bool node_file(std::string_view file, std::string_view key)
{
    return std::any_of(std::begin(kNodeFiles), std::end(kNodeFiles),
                       [&](const NodeFile &f) { return f.file == file && f.key == key; });
}

} // namespace

extern "C" {

// Returns the number of lines applied, or -1 when the file cannot be read. A bad line is passed
// over and the rest still load.
int zof_config_load(const char *file, const char *root, const char *key)
{
    if (!file || !root)
        return -1;
    std::vector<std::string> lines;
    if (!kestd_internal::conf_read_lines(file, &lines))
        return -1;
    std::string want = key ? key : "";
    while (!want.empty() && want.back() == '/')
        want.pop_back();
    // With root "/x" or "/x/" the base is "/x/", so the key "copp/a" becomes "/x/copp/a".
    std::string base = root;
    if (base.empty() || base.back() != '/')
        base += '/';
    const bool every_key_a_node = node_file(file, want);
    auto unknown = [&](unsigned lineno, std::string_view k, std::string_view v) {
        if (every_key_a_node)
            _log_log(KESTD_LOG_WARN, "WARN %s:%u: unknown key %s (value \"%s\"), ignored", file, lineno,
                     kestd_internal::escaped(k).c_str(), kestd_internal::escaped(v).c_str());
    };
    // A file loaded key by key (one load per key of kestd.conf) is told its
    // malformed lines once, like the key-by-key readers.
    std::vector<unsigned> malformed;
    // A pass of its own, so malformed lines are reported before any callback runs.
    // tell_malformed_once needs them all together.
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view k, v;
        if (kestd_internal::conf_parse_line(lines[i], &k, &v) == kestd_internal::ConfLine::Bad)
            malformed.push_back(static_cast<unsigned>(i + 1));
    }
    tell_malformed_once(file, lines, malformed);
    unsigned lineno = 0;
    int applied = 0;
    for (const std::string &line : lines) {
        // Counted before any continue, so skipped and malformed lines keep the numbers in step
        // with the file.
        ++lineno;
        std::string_view k, v;
        switch (kestd_internal::conf_parse_line(line, &k, &v)) {
        case kestd_internal::ConfLine::Skip:
        case kestd_internal::ConfLine::Bad:
            continue;
        case kestd_internal::ConfLine::Pair:
            break;
        }
        // A whole-component match: "copp" takes "copp" and "copp/a" but not "copper". The size
        // test must come first, since it keeps the index inside the key.
        bool match = want.empty() || k == want ||
                     (k.size() > want.size() && k.substr(0, want.size()) == want &&
                      k[want.size()] == '/');
        if (!match) {
            unknown(lineno, k, v);
            continue;
        }
        std::string path = base + std::string(k);
        std::string val(v);
        // A NUL byte is no end of the value: a node never takes a value cut
        // short of what the file says.
        const bool nul = val.find('\0') != std::string::npos;
        // write_node takes a C string and would stop at the NUL, so such a value is not written.
        // The type lookup only decides whether the line is told as an unknown key or a bad value.
        int rc = !nul ? write_node(path, val.c_str(), false, nullptr)
                      : kestd_zof_type(path.c_str()) < 0 ? ZOF_ERR_NOENT : ZOF_ERR_INVAL;
        if (rc == ZOF_ERR_NOENT) {
            unknown(lineno, k, v);
            continue;
        }
        if (rc == ZOF_ERR_INVAL) {
            _log_log(KESTD_LOG_WARN, "WARN %s:%u: bad value \"%s\" for %s", file, lineno,
                     kestd_internal::escaped(val).c_str(), path.c_str());
            continue;
        }
        ++applied;
    }
    return applied;
}

int zof_config_get(const char *file, const char *key, char **value)
{
    // Cleared first, so value is null after any failure. On success the caller frees it.
    if (value)
        *value = nullptr;
    std::string v;
    if (!value || !kestd_internal::conf_lookup(file, key, &v))
        return -1;
    *value = dup_string(v);
    return *value ? 0 : -1;
}

char *kestd_zof_read(const char *path)
{
    // The result is the caller's to free. A node that is missing or has no read bit gives null;
    // one with nothing to show gives an empty string.
    std::string p = path ? path : "";
    zof_cb cb;
    void *ctx;
    std::string text;
    {
        std::lock_guard lk(g_mu);
        auto it = g_nodes.find(p);
        if (it == g_nodes.end() || !(it->second.desc.mode & 0444))
            return nullptr;
        const Node &n = it->second;
        cb = n.read_cb;
        ctx = n.ctx;
        if (!cb && (is_typed(n.desc.type) || n.desc.type == ZOF_TYPE_STRING))
            text = value_text(n) + "\n";
    }
    // Runs without the lock, so the callback may use the tree itself.
    if (cb) {
        Output out;
        {
            // The null value is what tells a callback, through zof_get, that this is a read.
            RequestScope scope(out.get(), nullptr);
            cb(p.c_str(), out.get(), ctx);
        }
        text = out.str();
        // A typed node's callback may only refresh its variable: the value
        // is then what the read shows.
        if (text.empty()) {
            // Looked up again because the node may have been removed while the lock was free; an
            // iterator from before could be stale.
            std::lock_guard lk(g_mu);
            auto it = g_nodes.find(p);
            if (it != g_nodes.end() && is_typed(it->second.desc.type))
                text = value_text(it->second) + "\n";
        }
    }
    return dup_string(text);
}

int kestd_zof_write(const char *path, const char *value, char **reply)
{
    std::string r;
    int rc = write_node(path ? path : "", value, true, reply ? &r : nullptr);
    // Set on failure too, then to an empty string, so the caller has one to free whatever the
    // return code.
    if (reply)
        *reply = dup_string(r);
    return rc;
}

void kestd_zof_walk(const char *prefix, void (*cb)(const char *path, void *arg), void *arg)
{
    if (!cb)
        return;
    std::string p = normalise(prefix ? prefix : "/");
    // Paths are copied under the lock and the callbacks run after it, so cb may add or delete
    // nodes. It may therefore be given a path that has since been removed.
    std::vector<std::string> paths;
    {
        std::lock_guard lk(g_mu);
        std::string sub = p == "/" ? "/" : p + "/";
        if (p != "/" && g_nodes.count(p))
            paths.push_back(p);
        // "/a/b-c" sorts between "/a/b" and "/a/b/...", so start at "/a/b/".
        for (auto it = g_nodes.lower_bound(sub); it != g_nodes.end(); ++it) {
            if (it->first.compare(0, sub.size(), sub) != 0)
                break;
            paths.push_back(it->first);
        }
    }
    for (const auto &s : paths)
        cb(s.c_str(), arg);
}

// The text belongs to whoever registered the node and must not be freed.
const char *kestd_zof_help(const char *path)
{
    std::lock_guard lk(g_mu);
    auto it = g_nodes.find(std::string_view(path ? path : ""));
    return it == g_nodes.end() ? nullptr : it->second.desc.help;
}

// Takes g_mu, so it must not be called with that lock held. zof_config_load uses the -1 to tell a
// missing node from a bad value.
int kestd_zof_type(const char *path)
{
    std::lock_guard lk(g_mu);
    auto it = g_nodes.find(std::string_view(path ? path : ""));
    return it == g_nodes.end() ? -1 : static_cast<int>(it->second.desc.type);
}

int kestd_zof_mode(const char *path)
{
    std::lock_guard lk(g_mu);
    auto it = g_nodes.find(std::string_view(path ? path : ""));
    return it == g_nodes.end() ? -1 : static_cast<int>(it->second.desc.mode);
}

// Counts from the next zof_add, so 1 fails the very next call; 0 disarms it.
void kestd_zof_add_fail_nth(unsigned n)
{
    std::lock_guard lk(g_mu);
    g_add_fail_nth = n;
}

} // extern "C"
