// The simulated board: chip generation and revision, devices, modules, lanes
// and speeds.  Built-in boards by name, others from a small text format.
#include "kqsim_core.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sstream>
#include <string>

namespace kqsim {
namespace {

// Defaults of one chip generation, from which from_generation builds a Board. modules x lanes is
// the front panel; local_ports may be larger, and the difference is internal ports: corvane4 has
// 32 x 8 = 256 of its 258 ports on the front.
struct Generation {
    std::string_view name;
    uint32_t sdk_chip_type;     // kq_chip_types_t
    uint16_t mgir_device_id;
    uint16_t hw_revision;
    uint32_t modules;
    uint32_t lanes;
    uint32_t speeds;
    uint32_t local_ports;       // the chip's port count, front panel and internal ports
};

// Speeds shared by the generations up to 100G; later table rows add bits or take 1G away. The mask
// is 0x372, so corvane3 gets 0x370 plus the 200G and 400G bits, 0x9370.
constexpr uint32_t kSpeeds100G = KQD_SPEED_1G | KQD_SPEED_10G | KQD_SPEED_25G | KQD_SPEED_40G |
                                 KQD_SPEED_50G | KQD_SPEED_100G;

// corvane and corvane_a1 share one MGIR device id, so only the revision and the SDK chip type tell
// them apart. KQ_SIM_DEFAULT_BOARD must name a row here, because state() dereferences that lookup
// without a test.
constexpr std::array<Generation, 6> kGenerations{{
    {"corvane", 6, KQ_SIM_MGIR_DEVID_CORVANE, 0xA0, 16, 4, kSpeeds100G, 64},
    {"corvane_a1", 8, KQ_SIM_MGIR_DEVID_CORVANE, 0xA1, 16, 4, kSpeeds100G, 64},
    {"corvane2", 9, KQ_SIM_MGIR_DEVID_CORVANE2, 0xA0, 32, 4, kSpeeds100G | KQD_SPEED_200G, 128},
    {"corvane3", 11, KQ_SIM_MGIR_DEVID_CORVANE3, 0xA0, 32, 4,
     (kSpeeds100G & ~KQD_SPEED_1G) | KQD_SPEED_200G | KQD_SPEED_400G, 128},
    {"corvane4", 13, KQ_SIM_MGIR_DEVID_CORVANE4, 0xA0, 32, 8,
     (kSpeeds100G & ~KQD_SPEED_1G) | KQD_SPEED_200G | KQD_SPEED_400G | KQD_SPEED_800G, 258},
    {"corvane5", 15, KQ_SIM_MGIR_DEVID_CORVANE5, 0xA0, 64, 8,
     KQD_SPEED_25G | KQD_SPEED_50G | KQD_SPEED_100G | KQD_SPEED_200G | KQD_SPEED_400G | KQD_SPEED_800G, 516},
}};

constexpr uint32_t kMaxLocalPorts = 1024;  // 8 bits plus the two lp_msb bits
// The lane and module arrays of kqd_reg_pmlp_t have eight entries per port, so a wider module
// would not fit them.
constexpr uint32_t kMaxLanes = 8;

// Exact, case-sensitive match; nullptr for an unknown name. The pointer refers to the constant
// table and stays valid for the whole run.
const Generation *find_generation(std::string_view name)
{
    for (const Generation &g : kGenerations)
        if (g.name == name)
            return &g;
    return nullptr;
}

// name and chip are separate because a board file may give its own name to a known chip; for a
// built-in board both are the same.
Board from_generation(const Generation &g, std::string_view name)
{
    Board b;
    b.name = name;
    b.chip = g.name;
    b.sdk_chip_type = g.sdk_chip_type;
    b.mgir_device_id = g.mgir_device_id;
    b.hw_revision = g.hw_revision;
    b.devices.push_back(Device{1, g.modules, g.lanes, g.speeds, g.local_ports});
    return b;
}

// A board file read whole within bounds, so a file that never ends (a link
// to /dev/zero) or a FIFO cannot hang the process: only a regular file of
// at most 1 MiB, lines of at most 4096 bytes and 65536 lines.  False with
// err saying why.
bool read_board_file(const char *path, std::string &text, std::string &err)
{
    constexpr size_t kMaxBytes = 1u << 20, kMaxLine = 4096, kMaxLines = 65536;
    const std::string name = path ? path : "(null)";
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the file type
    // test below is reached.
    const int fd = path ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        err = "cannot read board file '" + name + "'";
        return false;
    }
    // The type is tested on the open descriptor rather than on the path, so the file tested is the
    // one that is read.
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        err = "board file '" + name + "' is not a regular file";
        return false;
    }
    text.clear();
    char buf[8192];
    ssize_t n = 0;
    // Reading stops once the text has passed the limit, by at most one buffer. A file of exactly 1
    // MiB is still read to its end and accepted.
    while (text.size() <= kMaxBytes && (n = ::read(fd, buf, sizeof buf)) != 0) {
        // After an interrupted read the text has not grown, so the loop condition holds again and
        // the next read replaces the -1 in n.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // n is negative here only after a real read error; end of file leaves 0, and stopping at the
    // size limit leaves a positive count.
    if (n < 0) {
        err = "cannot read board file '" + name + "'";
        return false;
    }
    if (text.size() > kMaxBytes) {
        err = "board file '" + name + "' is larger than 1 MiB";
        return false;
    }
    size_t lines = 0;
    // Counts lines and checks their length without the newline. A final newline adds no line:
    // "a\n" is one line, "a\nb" is two.
    for (size_t at = 0; at < text.size(); ++lines) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (end - at > kMaxLine) {
            err = "board file '" + name + "' line " + std::to_string(lines + 1) + " is longer than 4096 bytes";
            return false;
        }
        at = end + 1;
    }
    if (lines > kMaxLines) {
        err = "board file '" + name + "' has more than 65536 lines";
        return false;
    }
    return true;
}

// The current board and the text of the last failure. Success does not clear last_error, so it is
// meaningful only after a call that answered -1.
struct BoardState {
    Board board;
    std::string last_error;
};

bool parse_board(std::string_view text, Board &out, std::string &err);

// Built on first use, which is the only time KQ_SIM_BOARD is read. The object is never deleted, so
// references to it stay usable while the process exits.
BoardState &state()
{
    static BoardState *s = [] {
        auto *st = new BoardState;
        st->board = from_generation(*find_generation(KQ_SIM_DEFAULT_BOARD), KQ_SIM_DEFAULT_BOARD);
        if (const char *env = std::getenv("KQ_SIM_BOARD"); env && *env) {
            std::string_view v(env);
            if (const Generation *g = find_generation(v)) {
                st->board = from_generation(*g, v);
            } else {
                std::string text;
                Board b;
                // When the file cannot be read or parsed, the default board set above stays in use
                // and the reason is left in last_error.
                if (read_board_file(env, text, st->last_error) && parse_board(text, b, st->last_error))
                    st->board = std::move(b);
            }
        }
        return st;
    }();
    return *s;
}

// Accepts a whole token only: "12ab", "-1", a bare "0x" and values beyond 64 bits are refused. A
// leading zero does not mean octal, so "010" is ten. v may have been changed even when the answer
// is false.
bool parse_number(std::string_view s, uint64_t &v)
{
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

// Parses into a local Board and moves it to out only at the end, so a failure at any line leaves
// out untouched. err is written only on failure.
bool parse_board(std::string_view text, Board &out, std::string &err)
{
    Board b;
    const Generation *gen = nullptr;
    bool have_name = false;
    bool no_devices = false;
    std::istringstream in{std::string(text)};
    std::string line;
    unsigned lineno = 0;
    // Captures lineno by reference, so the message carries the line being parsed at the time of
    // the failure.
    auto fail = [&](const std::string &what) {
        err = "line " + std::to_string(lineno) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineno;
        // A comment may also follow values on the same line. Lines left without tokens are skipped
        // but still counted, which keeps reported numbers equal to those in the file.
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream ls(line);
        std::vector<std::string> tok;
        for (std::string t; ls >> t;)
            tok.push_back(t);
        if (tok.empty())
            continue;
        const std::string &key = tok[0];
        if (!have_name && key != "board")
            return fail("'board <name>' must come first");
        uint64_t v = 0;
        if (key == "board") {
            if (have_name || tok.size() != 2)
                return fail("one 'board <name>' line expected");
            b.name = tok[1];
            have_name = true;
        } else if (key == "chip") {
            if (tok.size() != 2 || !(gen = find_generation(tok[1])))
                return fail("unknown chip '" + (tok.size() > 1 ? tok[1] : std::string()) + "'");
            // Copies the identity fields only; devices are filled in after the loop if no line
            // gave them. The copy overwrites the device id and revision, which is why their
            // override lines are refused before a chip line.
            Board defaults = from_generation(*gen, b.name);
            b.chip = defaults.chip;
            b.sdk_chip_type = defaults.sdk_chip_type;
            b.mgir_device_id = defaults.mgir_device_id;
            b.hw_revision = defaults.hw_revision;
        } else if (key == "mgir_device_id" || key == "hw_revision") {
            if (!gen)
                return fail("'chip' must come before '" + key + "'");
            if (tok.size() != 2 || !parse_number(tok[1], v) || v > 0xffff)
                return fail("bad 16-bit number for '" + key + "'");
            (key == "hw_revision" ? b.hw_revision : b.mgir_device_id) = static_cast<uint16_t>(v);
        } else if (key == "fw_status") {
            // Needs no chip line before it, as the chip defaults do not touch fw_status.
            if (tok.size() != 2 || !parse_number(tok[1], v) || v > 0xffff)
                return fail("bad number for 'fw_status'");
            b.fw_status = static_cast<int32_t>(v);
        } else if (key == "devices") {
            // devices none: a driver that lists no device
            if (tok.size() != 2 || tok[1] != "none")
                return fail("expected 'devices none'");
            // The clash is tested here and again under 'device', so it is caught in either order
            // of the lines.
            if (!b.devices.empty())
                return fail("'devices none' with 'device' lines");
            no_devices = true;
        } else if (key == "device") {
            // device <id> modules <n> lanes <n> [speeds <mask>]
            if (!gen)
                return fail("'chip' must come before 'device'");
            if (no_devices)
                return fail("'devices none' with 'device' lines");
            if ((tok.size() != 6 && tok.size() != 8) || tok[2] != "modules" || tok[4] != "lanes" ||
                (tok.size() == 8 && tok[6] != "speeds"))
                return fail("expected 'device <id> modules <n> lanes <n> [speeds <mask>]'");
            Device d;
            // speeds starts as the chip's mask and is replaced only when the line has the optional
            // eight-token form.
            uint64_t id, modules, lanes, speeds = gen->speeds;
            if (!parse_number(tok[1], id) || id < 1 || id > 127)
                return fail("device id must be 1..127");
            if (!parse_number(tok[3], modules) || !parse_number(tok[5], lanes) || modules == 0 ||
                lanes == 0 || lanes > kMaxLanes || modules * lanes > kMaxLocalPorts)
                return fail("modules and lanes must be positive, lanes at most 8, ports at most 1024");
            if (tok.size() == 8 && (!parse_number(tok[7], speeds) || speeds > 0xffffffffu))
                return fail("bad speed mask");
            // Ids must be unique because board_device answers the first match, which would hide a
            // second device.
            for (const Device &o : b.devices)
                if (o.id == id)
                    return fail("device " + tok[1] + " given twice");
            // Unlike from_generation, this leaves out the fifth member, the chip's port count: a
            // device line describes front-panel ports only.
            b.devices.push_back(Device{static_cast<uint8_t>(id), static_cast<uint32_t>(modules),
                                       static_cast<uint32_t>(lanes), static_cast<uint32_t>(speeds)});
        } else {
            return fail("unknown key '" + key + "'");
        }
    }
    // These two errors concern the whole text, so they carry no line number.
    if (!have_name || !gen) {
        err = have_name ? "no 'chip' line" : "no 'board' line";
        return false;
    }
    // Only a text with neither 'device' lines nor 'devices none' gets the chip's built-in device;
    // an empty list asked for explicitly stays empty.
    if (b.devices.empty() && !no_devices)
        b.devices = from_generation(*gen, b.name).devices;
    out = std::move(b);
    return true;
}

// Installs the board and then resets, so the reset already runs with the new board in place.
void use_board(Board b)
{
    {
        // kq_sim_board_parse and kq_sim_board_load arrive here already holding model_mutex, so it
        // must be a mutex that its holder can lock again.
        std::lock_guard g(model_mutex());
        state().board = std::move(b);
    }
    kq_sim_reset();
}

}  // namespace

// Refers to the one shared Board, which use_board overwrites in place. No lock is taken here, so a
// caller that can race with a board change must hold model_mutex while it uses the reference.
const Board &board() { return state().board; }

// The pointer leads into the board's device vector and is invalid after the next board change.
const Device *board_device(uint8_t dev_id)
{
    const auto &devs = state().board.devices;
    // 255 cannot clash with a real device, as board files allow ids 1 to 127 and built-in boards
    // use 1.
    if (dev_id == 255)
        return devs.empty() ? nullptr : &devs.front();
    for (const Device &d : devs)  // at most a handful of devices
        if (d.id == dev_id)
            return &d;
    return nullptr;
}

}  // namespace kqsim

using namespace kqsim;

extern "C" {

// An unknown or NULL name leaves the current board and everything programmed on it as they were;
// only last_error changes.
int kq_sim_board_select(const char *name)
{
    const Generation *g = name ? find_generation(name) : nullptr;
    if (!g) {
        std::lock_guard lk(model_mutex());
        state().last_error = std::string("unknown board '") + (name ? name : "(null)") + "'";
        return -1;
    }
    use_board(from_generation(*g, g->name));
    return 0;
}

int kq_sim_board_parse(const char *text)
{
    std::lock_guard lk(model_mutex());
    Board b;
    if (!text) {
        state().last_error = "no board text";
        return -1;
    }
    // The reset happens only after a successful parse, so a bad text costs the caller nothing that
    // was already set up.
    if (!parse_board(text, b, state().last_error))
        return -1;
    use_board(std::move(b));
    return 0;
}

// Reading, parsing and installing all happen under one hold of the lock. Read errors name the
// file, whereas errors in a line's content give only the line number.
int kq_sim_board_load(const char *path)
{
    std::lock_guard lk(model_mutex());
    std::string text;
    if (!read_board_file(path, text, state().last_error))
        return -1;
    Board b;
    if (!parse_board(text, b, state().last_error))
        return -1;
    use_board(std::move(b));
    return 0;
}

// The pointer belongs to last_error and is valid until the next failure rewrites it; copy the text
// to keep it longer.
const char *kq_sim_last_error(void)
{
    return state().last_error.c_str();
}

// name and chip point into the current board's strings, so they must not be used after another
// board is selected or loaded.
int kq_sim_board_info_get(kq_sim_board_info_t *info)
{
    std::lock_guard lk(model_mutex());
    if (!info)
        return -1;
    const Board &b = state().board;
    *info = kq_sim_board_info_t{b.name.c_str(), b.chip.c_str(), b.sdk_chip_type, b.mgir_device_id,
                                b.hw_revision, b.fw_status, static_cast<uint32_t>(b.devices.size())};
    return 0;
}

// index is a position in the device list, not a device id: a board file whose only device has id 5
// answers it at index 0.
int kq_sim_device_info_get(uint32_t index, kq_sim_device_info_t *info)
{
    std::lock_guard lk(model_mutex());
    const auto &devs = state().board.devices;
    if (!info || index >= devs.size())
        return -1;
    const Device &d = devs[index];
    *info = kq_sim_device_info_t{d.id, d.num_ports(), d.modules, d.lanes, d.speeds};
    return 0;
}

}  // extern "C"
