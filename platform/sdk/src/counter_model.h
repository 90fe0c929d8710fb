// Where the counter model meets the other object models of the SDK: a flow
// counter named by an object exists, the next-hop counters an ECMP container
// holds count as bindings (a bound counter cannot be destroyed), a bridge
// named by a binding exists, and a RIF or vport takes its binding with it.
#ifndef KQSDK_COUNTER_MODEL_H
#define KQSDK_COUNTER_MODEL_H

#include <cstdint>

#include <kq_api.h>

namespace kqsdk {

bool flow_counter_exists(uint32_t id);
// The running totals of a flow counter (false when it is no counter).
bool flow_counter_totals(uint32_t id, uint64_t *packets, uint64_t *bytes);

// Another model's object names flow counter id (delta 1) or stops naming it
// (-1): a named counter cannot be destroyed.
void flow_counter_use(uint32_t id, int delta);

// Defined by the layer-2 model: a counter is bound only to a bridge that
// exists.
bool bridge_exists(uint32_t bridge_id);

// Replaces the counters bound to an ECMP container's next hops with ids
// (0 entries skipped): all or nothing, ENTRY_NOT_FOUND when one of them is
// no counter.
kq_status_t ecmp_counters_bind(uint32_t ecmp_id, const uint32_t *ids, uint32_t count);
// Releases every counter bound to the container (none: nothing happens).
void ecmp_counters_unbind(uint32_t ecmp_id);

// A RIF or a vport is deleted: the counter bound to it (none: nothing
// happens) is bound no more, and may be destroyed.
void rif_counter_release(uint16_t rif);
void vport_counter_release(uint32_t vport);

// A tunnel of that type is created: its counters start at 0 and read back
// with its type (tunnel.cpp; kq_sim_tunnel_forget drops them).
void tunnel_counters_open(uint32_t tunnel_id, uint32_t type);

}  // namespace kqsdk

#endif  // KQSDK_COUNTER_MODEL_H
