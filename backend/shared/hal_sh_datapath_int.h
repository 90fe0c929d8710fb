// What the shared datapath layer's own files share.
#pragma once

#include "hal_sh_datapath.h"

namespace hal_sh {

// Ports the queue-map array of the state block holds.
uint32_t port_map_count();
// The queue map of a port (-1: the CPU port); NULL for a port the array
// does not hold or without a state block.
hal_sh_port_queue_map *queue_map(hal_sh_datapath_state *st, int32_t port);
// Frees every group's CoS list and the group array; the groups are empty after.
void groups_free(hal_sh_priority_group_info *info);

} // namespace hal_sh
