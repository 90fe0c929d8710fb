// Every file the library opens, reads or writes goes through these helpers,
// so each hazard is handled in one place:
//  - folders others can write to (/tmp, /var/tmp): a link, FIFO, device or
//    directory planted there is never followed, never blocks the daemon and
//    is never taken for the daemon's own file;
//  - dump files are created afresh, so a planted file is never reused;
//  - description files are replaced in one rename, and a failure names the
//    path that failed;
//  - input files are read within limits (size, line length, line count): a
//    file that never ends cannot hang the daemon or exhaust its memory, and
//    anything but a regular file is taken as missing, never as empty.
// Paths are the daemon's absolute paths; they are resolved under its root
// directory (kestd_path), as every file of the library is.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "core/hal_brx_status.h"

namespace hal_brx {

// A file descriptor closed when it goes out of scope.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(unique_fd &&o) noexcept : fd_(o.release()) {}
    unique_fd &operator=(unique_fd &&o) noexcept;
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    ~unique_fd();

    HAL_BRX_NODISCARD int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    HAL_BRX_NODISCARD int release();
    // Closes now; false (errno set) when close reports an error.
    HAL_BRX_NODISCARD bool close();

private:
    int fd_ = -1;
};

// ---- files in folders others can write to ---------------------------------

// Whose file the daemon accepts in a shared folder.
enum class file_owner : uint8_t {
    root,           // root's only
    root_or_daemon, // root's or the daemon's own user's
};

enum class shared_status : uint8_t {
    opened,   // a regular file owned as asked: fd is open for reading
    missing,  // nothing there
    refused,  // something else is there; the caller's warning was logged
};

struct shared_file {
    shared_status status = shared_status::missing;
    unique_fd fd;
    int err = 0;  // errno of a failed open (ELOOP for a link)
};

// Opens path for reading in a folder others can write to: never through a
// symbolic link (O_NOFOLLOW), never waiting on a FIFO (O_NONBLOCK), then
// fstat on the descriptor itself: only a regular file owned as `owner` says
// is kept.  A link, FIFO, device, directory, a file of another owner or an
// open error is refused with `warning` (a format with one %s, the path).
shared_file open_shared(const char *path, file_owner owner, const char *warning);

// Creates path afresh for writing: whatever is there is removed first (a
// link itself, never its target), then the file is created exclusively with
// mode, so a file or link planted there is never reused.  An empty
// descriptor with errno set on failure (EEXIST when something could not be
// removed, a directory for example).
unique_fd create_exclusive(const char *path, mode_t mode);

// ---- atomic writes ----------------------------------------------------------

struct write_result {
    bool ok = false;
    std::string failed_path;  // the temporary path when that one failed
    int err = 0;              // errno of the failure
    explicit operator bool() const { return ok; }
};

// The temporary path beside path: ".<name>.tmp" in the same folder.
std::string temporary_path(std::string_view path);

// Writes content to the temporary file beside path and renames it over path,
// so a reader sees the old file or the whole new one.  On failure nothing
// replaces path and the temporary file is removed; the result names the
// path that failed and why.
write_result write_atomic(const char *path, std::string_view content, mode_t mode = 0644);

// ---- appends ------------------------------------------------------------------

// Appends data to path, creating it with mode when missing (an empty data
// only creates it); never through a symbolic link.  False with errno set.
HAL_BRX_NODISCARD bool append(const char *path, std::string_view data, mode_t mode = 0644);

// ---- bounded reads ----------------------------------------------------------

// What a reader takes at most; more is refused, never truncated.
struct read_limits {
    size_t max_bytes = 1u << 20;  // the whole file
    size_t max_line = 4096;       // one line, without its end
    size_t max_lines = 65536;
    // The caller tells a refusal itself, from text_file::refusal (a file read
    // several times over tells it once); otherwise the read logs it.
    bool quiet = false;
};

enum class read_status : uint8_t {
    ok,
    missing,  // cannot be opened, or not a regular file: err says why
    refused,  // past a limit, or a read error: an ERR line named the file
};

// A text file read whole and cut into lines (without their '\n'; a last line
// without one counts).
struct text_file {
    read_status status = read_status::missing;
    int err = 0;
    std::vector<std::string> lines;
    std::string refusal;  // the ERR line of a file that is not regular or is refused
    HAL_BRX_NODISCARD bool ok() const { return status == read_status::ok; }
};

// Reads path whole within limits.  A directory, FIFO or device (also through
// a link) is logged as "ERR <path> is not a regular file" and reported as
// missing (err EISDIR for a directory, ENODEV otherwise), never read as empty
// and never waited on.  Past a limit: "ERR ..." naming the file and refused.
// Either ERR line is also kept in the result's refusal (and only kept there
// when the limits say quiet).
text_file read_lines(const char *path, const read_limits &limits = {});
// The same from a descriptor already open (open_shared); path names it in
// the messages.  The descriptor stays the caller's.
text_file read_lines_from(int fd, const char *path, const read_limits &limits = {});

// For a reader that must take the file by its name (the XML parser): true
// when path is a regular file of at most max_bytes.  Anything else answers
// false with errno set; a directory, FIFO or device is logged as read_lines
// does, a larger file as "ERR <path>: larger than ... bytes, not read".
HAL_BRX_NODISCARD bool regular_input(const char *path, size_t max_bytes = read_limits{}.max_bytes);

// The first line of a small file (a /proc or /sys value): true with the line
// without its end; false with errno set when the file cannot be read or is
// not a regular file.  At most max bytes are read.
HAL_BRX_NODISCARD bool read_first_line(const char *path, std::string &line, size_t max = 4096);

// The first max bytes of a small file (a /proc value), whatever follows them:
// true with them (possibly none); false with errno set when the file cannot
// be read or is not a regular file.
HAL_BRX_NODISCARD bool read_head(const char *path, std::string &text, size_t max);

// The white-space separated words of a line, in order (views into it).
std::vector<std::string_view> words_of(std::string_view line);

// A file's text as a log line can show it: a byte that is not printable
// ASCII (a NUL), a quote or a backslash is written \xNN rather than ending
// or garbling the line.
std::string printable(std::string_view text);

} // namespace hal_brx
