// What other object models of the SDK need of the counter model: a flow
// counter named by an object exists, and the next-hop counters an ECMP
// container holds count as bindings (a bound counter cannot be destroyed).
#ifndef KQSDK_COUNTER_MODEL_H
#define KQSDK_COUNTER_MODEL_H

#include <cstdint>

#include <kq_api.h>

namespace kqsdk {

bool flow_counter_exists(uint32_t id);

// Replaces the counters bound to an ECMP container's next hops with ids
// (0 entries skipped): all or nothing, ENTRY_NOT_FOUND when one of them is
// no counter.
kq_status_t ecmp_counters_bind(uint32_t ecmp_id, const uint32_t *ids, uint32_t count);
// Releases every counter bound to the container (none: nothing happens).
void ecmp_counters_unbind(uint32_t ecmp_id);

}  // namespace kqsdk

#endif  // KQSDK_COUNTER_MODEL_H
