// The statistics module's data record, apart from hal_brx_stat.h so that the
// files that only bind or read counters do not pay for its ordered index.
#pragma once

#include <map>
#include <vector>

#include "hal_brx_stat.h"

extern "C" {

// A counter whose release the chip refused (it still binds it, or would not
// destroy it): kept, by the object that bound it, until that object is gone.
struct hal_brx_stats_kept_counter {
    uint32_t counter_type;
    uint32_t counter_id;
};

struct hal_brx_stat_module_data {
    hash_table_t *dev_ht;          // hal_brx_stats_dev_entry by ifindex (not in the state tree)
    dll_list intf_list;            // hal_brx_stats_intf_entry, ascending (type, id)
    hal_brx_stats_intf_key resume; // where a walk in progress goes on; {0, 0}: from the first
    uint32_t poll_count;
    uint32_t poll_period;
    uint32_t poll_flags;           // HAL_BRX_STATS_POLL_WALKING
    hash_table_t *bridge_ht;       // "Backend Bridge Counter Table"
    hash_table_t *vport_ht;        // "Backend VPort Counter Table"
    hash_table_t *rif_ht;          // "Backend Router Interface Counter Table"
    hash_table_t *route_ht;        // "Backend Route Counter Table"
    // The list's ordered index: a walk resumes and an insert finds its place
    // by key, never by walking the list from its head.
    std::map<uint64_t, hal_brx_stats_intf_entry *> intf_index;
    // Counters a refused release kept, by RIF id, by vport lid and by vFID.
    std::multimap<uint32_t, hal_brx_stats_kept_counter> rif_kept;
    std::multimap<uint32_t, hal_brx_stats_kept_counter> vport_kept;
    std::multimap<uint32_t, hal_brx_stats_kept_counter> bridge_kept;
    // Next-hop counters the chip would not destroy once no container bound
    // them: the next next hop to count takes one over.
    std::vector<uint32_t> ecmp_kept;
};
#define HAL_BRX_STATS_POLL_WALKING 0x1u
#define HAL_BRX_STATS_POLL_PERIOD 100u
// Interfaces read by one poll call at most.
#define HAL_BRX_STATS_POLL_BATCH 101u

} // extern "C"
