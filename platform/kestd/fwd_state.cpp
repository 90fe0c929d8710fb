// Names of the daemon's spanning-tree forwarding states.
#include "hal_fwd_state.h"

extern "C" const char *hal_fwd_state_to_str(uint32_t state)
{
    static const char *const names[] = {"disabled", "listening", "learning", "forwarding", "blocking"};
    return state < sizeof(names) / sizeof(names[0]) ? names[state] : "unknown";
}
