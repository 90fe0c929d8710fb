// Simulator core shared by the SDK and the driver stand-ins: the model lock,
// call recording with fault injection, the board, channels, reset hooks.
#ifndef KQSIM_CORE_H
#define KQSIM_CORE_H

#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <kq_sim.h>
#include <kqd.h>

namespace kqsim {

// One lock for the whole model: calls come from the daemon's loop and from
// the host-interface receive thread.
std::recursive_mutex &model_mutex();

// Registers the names of the calls one file of a stand-in defines (at load
// time, beside their definitions): a fault may only target a registered
// name, and a call that records itself under another name aborts the test
// run, so the list cannot fall behind.
void calls_add(std::initializer_list<const char *> names);

// Registers a function kq_sim_reset runs (each library registers its own
// state's reset at load time).
void reset_hook_add(void (*fn)());

// One SDK or driver call: takes the model lock, answers an injected fault,
// and appends the call to the log when it finishes.
//
//   Call c("kq_api_x_set");
//   c.args("cmd=%d", cmd);
//   if (c.faulted()) return c.fault_status<kq_status_t>();
//   ...
//   return c.done(status);
class Call {
public:
    explicit Call(const char *func, std::string_view fault_target = {});
    ~Call();
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // Formats the argument text; skipped while recording is off.
    void args(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Keeps a copy of a record passed or answered.
    void record(const void *data, size_t len);

    // False while the call log is off: skip building argument text.
    bool recording() const { return recording_; }
    bool faulted() const { return fault_; }
    bool fault_is_errno() const { return fault_errno_; }
    int fault_value() const { return fault_value_; }

    // Finishes a status call.
    template <class S> S done(S status) { finish(static_cast<int>(status), 0); return status; }
    template <class S> S fault_status() { return done(static_cast<S>(fault_value_)); }
    // Finishes a -1/errno call: 0 on success, else -1 with errno = err.
    int done_errno(int err);

    // Runs f without the model lock (a blocking read must not stall others).
    template <class F> auto unlocked(F f)
    {
        lock_.unlock();
        struct Relock {
            std::unique_lock<std::recursive_mutex> &l;
            ~Relock() { l.lock(); }
        } relock{lock_};
        return f();
    }

private:
    void finish(int status, int err);

    std::unique_lock<std::recursive_mutex> lock_;
    const char *func_;
    bool recording_;
    bool fault_ = false;
    bool fault_errno_ = false;
    int fault_value_ = 0;
    bool finished_ = false;
    std::string args_;
    std::vector<uint8_t> record_;
};

// ---- transceiver modules -------------------------------------------------

// The model of the modules' EEPROMs behind MCIA reads (the SDK stand-in's
// module file installs it at load time): answers a read of a device's MCIA
// record in place, keeping its addressing, and returns the driver status.
// Without it, or for a module whose register a test wrote directly
// (kq_sim_reg_write), a read answers the register's contents.
using mcia_read_fn = kqd_status_t (*)(uint8_t dev_id, kqd_reg_mcia_t *reg);
void mcia_model_set(mcia_read_fn fn);
mcia_read_fn mcia_model();

// ---- board ---------------------------------------------------------------

struct Device {
    uint8_t id = 1;
    uint32_t modules = 0;
    uint32_t lanes = 0;
    uint32_t speeds = 0;
    // The chip's local ports; those past the modules' lanes are internal
    // ports no module carries.  0: as many as the modules have lanes.
    uint32_t local_ports = 0;
    uint32_t front_panel_ports() const { return modules * lanes; }
    uint32_t num_ports() const { return local_ports > modules * lanes ? local_ports : modules * lanes; }
};

struct Board {
    std::string name;
    std::string chip;
    uint32_t sdk_chip_type = 0;
    uint16_t mgir_device_id = 0;
    uint16_t hw_revision = 0;
    int32_t fw_status = 0;
    std::vector<Device> devices;
};

const Board &board();
// The device with this id (255: the first device), or nullptr.
const Device *board_device(uint8_t dev_id);

// ---- channels ------------------------------------------------------------

// A channel is a datagram socket pair: the library reads one end (fd.fd),
// the simulator writes messages into the other.
bool channel_open(kqd_fd_t *fd);
bool channel_close(const kqd_fd_t *fd);
bool channel_is_open(const kqd_fd_t *fd);
// Queues one message (header + receive fields + event + data).
bool channel_send(int read_fd, const void *msg, size_t len);

}  // namespace kqsim

#endif  // KQSIM_CORE_H
