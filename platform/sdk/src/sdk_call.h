// The shape every SDK call shares: record the call, answer an injected fault,
// refuse a handle that is not open, run the model, record the status.
#ifndef KQSDK_SDK_CALL_H
#define KQSDK_SDK_CALL_H

#include <kq_api.h>
#include <kq_api_port.h>

#include <source_location>

#include "kqsim_core.h"
#include "registry.h"

namespace kqsdk {

using kqsim::Call;

// True while the handle is open (kq_api_open .. kq_api_close).
bool handle_open(kq_api_handle_t handle);

template <class Body>
kq_status_t api_call(Call &c, kq_api_handle_t handle, Body body)
{
    if (c.faulted())
        return c.fault_status<kq_status_t>();
    if (!handle_open(handle))
        return c.done(KQ_STATUS_INVALID_HANDLE);
    return c.done(static_cast<kq_status_t>(body()));
}

// The port model's lane mapping of a logical port, as device registration
// maps the ports it is given (sim_port.cpp).
void port_mapping_store(uint32_t log_port, const kq_port_mapping_t &mapping);
void port_mapping_forget(uint32_t log_port);
// The partition a port is bound to (KQ_SWID_ID_DONTCARE when none), and
// whether the chip holds a lane mapping for it.
uint8_t port_swid_bound(uint32_t log_port);
bool port_mapped(uint32_t log_port);
// What the port model was last given as rate set and legacy speed set
// (all flags clear when nothing was).
kq_port_rate_bitmask_t port_rate_admin(uint32_t log_port);
kq_port_speed_capability_t port_speed_admin(uint32_t log_port);
// A port's de-initialisation takes its storm-control policers with it
// (sim_port_storm.cpp).
void port_storm_controls_drop(uint32_t log_port);
// ... and its source-miss protection (sim_port_settings.cpp): a port
// initialised again learns on its own until protection is set anew.
void port_src_miss_protect_drop(uint32_t log_port);
// A destroyed LAG's own hash settings go with it (port_hash.cpp): a new LAG
// under the same lid starts without them.
void lag_port_hash_drop(uint32_t lag_lid);
// Whether the port's link is up, and the lane count of its mapping (0
// without one).
bool port_oper_up(uint32_t log_port);
uint32_t port_width(uint32_t log_port);

// Registers a reset of one file's state at load time:
//   const bool kReset = kqsdk::on_reset([] { state() = State{}; });
inline bool on_reset(void (*fn)())
{
    kqsim::reset_hook_add(fn);
    return true;
}

// Registers the calls one file defines (the names a fault may target):
//   const bool kCalls = kqsdk::calls({"kq_api_x_set", "kq_api_x_get"});
inline bool calls(std::initializer_list<const char *> names,
                  std::source_location at = std::source_location::current())
{
    kqsim::calls_add(names);
    registry::calls_defined(names, at);
    return true;
}

// The entry count a count-first list call fills on its second call: the
// caller's, or less when a test lowered the next answer of function
// (kq_sim_list_count_lower).
uint32_t list_count_lowered(const char *function, uint32_t count);

}  // namespace kqsdk

#endif  // KQSDK_SDK_CALL_H
