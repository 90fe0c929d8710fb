// Opening, reading and writing files: see the header.
#include "hal_brx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <kestd_env.h>

#include "core/hal_brx_log.h"
#include "core/hal_brx_status.h"

namespace hal_brx {

// Takes over o's descriptor. The one held so far is closed first so that it does not leak, and
// release() leaves o at -1, so one object alone closes the number.
unique_fd &unique_fd::operator=(unique_fd &&o) noexcept
{
    // Without this test a self-move would close the descriptor and then take over the -1 left
    // behind.
    if (this != &o) {
        // An assignment has no result to report a close error through; a writer that must know
        // calls close() itself first, as write_atomic and append do.
        hal_brx::dropped(close(), hal_brx::why::best_effort_cleanup);
        fd_ = o.release();
    }
    return *this;
}

unique_fd::~unique_fd()
{
    hal_brx::dropped(close(), hal_brx::why::best_effort_cleanup);
}

int unique_fd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool unique_fd::close()
{
    if (fd_ < 0)
        return true;
    // release() sets fd_ to -1 before the system call runs, so the destructor does not close the
    // same number again, which may by then belong to another open file.
    const int rc = ::close(release());
    return rc == 0;
}

namespace {

// A file of root's passes under either setting; root_or_daemon also takes one of the process's
// effective user.
bool owned_as(const struct stat &st, file_owner owner)
{
    if (st.st_uid == 0)
        return true;
    return owner == file_owner::root_or_daemon && st.st_uid == geteuid();
}

// Writes all of data; false with errno set.
HAL_BRX_NODISCARD bool write_all(int fd, std::string_view data)
{
    // write may take fewer bytes than offered: of 10000 bytes with 4096 taken, the next round
    // offers the remaining 5904. Empty data succeeds without a write.
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // A write of 0 bytes sets no errno, so one is supplied here; going round again could
            // loop for ever.
            errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads up to max + 1 bytes, so a caller can tell "more than max".
HAL_BRX_NODISCARD bool read_upto(int fd, size_t max, std::string &out)
{
    out.clear();
    char buf[8192];
    // With max 4096 the first read asks for min(8192, 4097) bytes. Once out holds 4097 the loop
    // ends, so a file that has no end still costs a bounded amount of memory.
    while (out.size() <= max) {
        const size_t want = std::min(sizeof(buf), max + 1 - out.size());
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// Taken as missing: anything but a regular file, told in *why.
bool regular(int fd, const char *path, int *err, std::string *why)
{
    struct stat st{};
    // A failed fstat leaves *why empty; callers log just when it has text, so that case is told by
    // *err alone.
    if (fstat(fd, &st) != 0) {
        *err = errno;
        return false;
    }
    if (S_ISREG(st.st_mode))
        return true;
    *why = std::string("ERR ") + path + " is not a regular file";
    *err = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    return false;
}

HAL_BRX_NODISCARD bool regular_or_log(int fd, const char *path, int *err)
{
    std::string why;
    if (regular(fd, path, err, &why))
        return true;
    if (!why.empty())
        HAL_BRX_ERR("%s", why.c_str());
    return false;
}

// Keeps the refusal's ERR line in out and logs it unless the caller tells it.
__attribute__((format(printf, 3, 4))) void refuse(text_file &out, const read_limits &limits, const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    // Text past 511 characters is cut here, the same in the kept refusal and in the log.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    out.refusal = text;
    if (!limits.quiet)
        HAL_BRX_ERR("%s", text);
}

} // namespace

shared_file open_shared(const char *path, file_owner owner, const char *warning)
{
    shared_file out;
    unique_fd fd(kestd_open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        out.err = errno;
        // Nothing there is an ordinary answer: the status stays missing and no warning is logged.
        // Other open errors go on to the refusal below.
        if (out.err == ENOENT)
            return out;
    } else {
        struct stat st{};
        // The checks look at the open descriptor, so the file that was checked is the one handed
        // out even if the path is replaced meanwhile.
        if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && owned_as(st, owner)) {
            out.status = shared_status::opened;
            out.fd = std::move(fd);
            return out;
        }
        out.err = S_ISDIR(st.st_mode) ? EISDIR : EPERM;
    }
    out.status = shared_status::refused;
    HAL_BRX_WARN(warning, path);
    return out;
}

unique_fd create_exclusive(const char *path, mode_t mode)
{
    // unlink removes a link itself, never its target.  Whatever cannot be
    // removed (a directory, another user's file in a sticky folder) makes
    // the exclusive creation below fail.
    kestd_unlink(path);
    // O_EXCL covers the moment between the removal and this open: a file put there in between
    // makes the open fail instead of being written to.
    return unique_fd(kestd_open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

std::string temporary_path(std::string_view path)
{
    const size_t slash = path.rfind('/');
    // For "/etc/app/x.conf" the last slash is at 8 and the name starts at 9, giving
    // "/etc/app/.x.conf.tmp"; without a slash the name starts at 0. Staying in the same folder
    // matters because rename does not work across file systems.
    const size_t name = slash == std::string_view::npos ? 0 : slash + 1;
    std::string tmp(path.substr(0, name));
    tmp += '.';
    tmp += path.substr(name);
    tmp += ".tmp";
    return tmp;
}

write_result write_atomic(const char *path, std::string_view content, mode_t mode)
{
    write_result out;
    const std::string tmp = temporary_path(path);
    unique_fd fd = create_exclusive(tmp.c_str(), mode);
    if (!fd) {
        out.err = errno;
        out.failed_path = tmp;
        return out;
    }
    // The close is checked before the rename, since some file systems report a failed write only
    // then; a bad file must not replace the good one.
    if (!write_all(fd.get(), content) || !fd.close()) {
        // errno is saved before the unlink, which may change it.
        out.err = errno;
        out.failed_path = tmp;
        kestd_unlink(tmp.c_str());
        return out;
    }
    if (kestd_rename(tmp.c_str(), path) != 0) {
        out.err = errno;
        out.failed_path = path;
        kestd_unlink(tmp.c_str());
        return out;
    }
    out.ok = true;
    return out;
}

bool append(const char *path, std::string_view data, mode_t mode)
{
    unique_fd fd(kestd_open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd)
        return false;
    return write_all(fd.get(), data) && fd.close();
}

text_file read_lines_from(int fd, const char *path, const read_limits &limits)
{
    text_file out;
    if (!regular(fd, path, &out.err, &out.refusal)) {
        if (!out.refusal.empty() && !limits.quiet)
            HAL_BRX_ERR("%s", out.refusal.c_str());
        return out;
    }
    // Set ahead of the checks: each return from here until the last line is accepted is a refusal.
    out.status = read_status::refused;
    std::string text;
    if (!read_upto(fd, limits.max_bytes, text)) {
        out.err = errno;
        refuse(out, limits, "ERR %s: read failed (%d): %s", path, out.err, std::strerror(out.err));
        return out;
    }
    // Serves the three limits below and is cleared once they have been passed.
    out.err = EFBIG;
    if (text.size() > limits.max_bytes) {
        refuse(out, limits, "ERR %s: larger than %zu bytes, not read", path, limits.max_bytes);
        return out;
    }
    std::string_view rest(text);
    while (!rest.empty()) {
        // Without a '\n' end is npos and substr takes the whole rest. "a\n\nb" gives "a", "" and
        // "b"; "a\n" gives just "a", because nothing is left after it.
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.size() > limits.max_line) {
            refuse(out, limits, "ERR %s:%zu: line longer than %zu bytes, file not read", path, out.lines.size() + 1,
                   limits.max_line);
            // A refused file hands out no lines, so a caller cannot act on its first part.
            out.lines.clear();
            return out;
        }
        // Tested before the line is added: exactly max_lines lines pass and one more refuses the
        // file.
        if (out.lines.size() == limits.max_lines) {
            refuse(out, limits, "ERR %s: more than %zu lines, file not read", path, limits.max_lines);
            out.lines.clear();
            return out;
        }
        out.lines.emplace_back(line);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    out.err = 0;
    out.status = read_status::ok;
    return out;
}

text_file read_lines(const char *path, const read_limits &limits)
{
    // Links are followed here, unlike in open_shared. O_NONBLOCK lets the open of a FIFO return at
    // once, so that the type check can turn it down.
    unique_fd fd(kestd_open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        text_file out;
        out.err = errno;
        return out;
    }
    return read_lines_from(fd.get(), path, limits);
}

bool regular_input(const char *path, size_t max_bytes)
{
    unique_fd fd(kestd_open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return false;
    int err = 0;
    if (!regular_or_log(fd.get(), path, &err)) {
        // Set after the logging, which may change errno.
        errno = err;
        return false;
    }
    struct stat st{};
    if (fstat(fd.get(), &st) != 0)
        return false;
    if (static_cast<size_t>(st.st_size) > max_bytes) {
        HAL_BRX_ERR("ERR %s: larger than %zu bytes, not read", path, max_bytes);
        errno = EFBIG;
        return false;
    }
    return true;
}

bool read_first_line(const char *path, std::string &line, size_t max)
{
    line.clear();
    unique_fd fd(kestd_open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int err = 0;
    if (!fd)
        return false;
    if (!regular_or_log(fd.get(), path, &err)) {
        errno = err;
        return false;
    }
    std::string text;
    if (!read_upto(fd.get(), max, text))
        return false;
    // An empty file fails, while a file holding just "\n" succeeds with an empty line.
    if (text.empty()) {
        errno = ENODATA;
        return false;
    }
    const size_t end = text.find('\n');
    // With max 4, "abcd" is a whole line and passes, "abcd\n" passes with end 4, and "abcde" fails
    // because its end was not seen.
    if (end == std::string::npos && text.size() > max) {
        errno = EFBIG;
        return false;
    }
    line = text.substr(0, std::min(end, max));
    return true;
}

bool read_head(const char *path, std::string &text, size_t max)
{
    text.clear();
    unique_fd fd(kestd_open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int err = 0;
    if (!fd)
        return false;
    if (!regular_or_log(fd.get(), path, &err)) {
        errno = err;
        return false;
    }
    if (!read_upto(fd.get(), max, text))
        return false;
    // Drops the one extra byte that read_upto fetches.
    if (text.size() > max)
        text.resize(max);
    return true;
}

// For " a  bc\n" the words start at 1 and 4 and end at 2 and 6, giving "a" and "bc". The views are
// valid only as long as the memory behind line.
std::vector<std::string_view> words_of(std::string_view line)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    std::vector<std::string_view> words;
    size_t at = line.find_first_not_of(blanks);
    while (at != std::string_view::npos) {
        const size_t end = line.find_first_of(blanks, at);
        words.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        at = end == std::string_view::npos ? end : line.find_first_not_of(blanks, end);
    }
    return words;
}

std::string printable(std::string_view text)
{
    std::string out;
    // unsigned char keeps a byte such as 0xe9 from turning negative, which would print as more
    // than two hex digits. A backslash itself becomes \x5c, so an escape cannot be mistaken for
    // text of the file.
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

} // namespace hal_brx
