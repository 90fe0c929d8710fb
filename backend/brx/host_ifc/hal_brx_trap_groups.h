// The 34 CPU trap groups: what each group is called, how its receive queue
// is sized and how its CPU policer starts.  The trap table, the receive-queue
// sizing and the CPU policers all read and update these rows.
#pragma once

#include <cstdint>

#include <kq_api_acl.h>
#include <kq_api_port_feature.h>

extern "C" {

#define HAL_BRX_TRAP_GROUP_COUNT 34u
#define HAL_BRX_POLICER_ID_NONE 0xFFFFFFFFull

// Group ids with a role of their own.
enum hal_brx_trap_group_id : uint32_t {
    HAL_BRX_L2_LOCAL_TRAP_GROUP = 0,
    HAL_BRX_FDB_EVENT_TRAP_GROUP = 1,
    HAL_BRX_L3_MTU_TTL_TRAP_GROUP = 6,
    HAL_BRX_L3_IP2ME_TRAP_GROUP = 8,
    HAL_BRX_L2ADDR_UNIQUE_TRAP_GROUP = 12,
    HAL_BRX_SFLOW_TRAP_GROUP = 24,
    HAL_BRX_ZAV_TRAP_GROUP = 29,
    HAL_BRX_SPAN_TRAP_GROUP = 31,
    HAL_BRX_TRAP_GROUP5_CORVANE_MIRROR_AGENT = 32,
    HAL_BRX_TRAP_GROUP5_CORVANE_CONTROL = 33,
};

// Policer flags of a group row.
#define HAL_BRX_TRAP_POL_CPU_POLICED 0x01u   // the group takes part in CPU policing
#define HAL_BRX_TRAP_POL_SW_LIMITER_OFF 0x02u // the driver's software limiter is switched off at start
#define HAL_BRX_TRAP_POL_BOUND 0x04u         // the group's policer is bound
#define HAL_BRX_TRAP_POL_UPDATED 0x08u       // set by a policer update since start
#define HAL_BRX_TRAP_POL_OWN 0x10u           // keeps a policer of its own, never the catch-all

struct hal_brx_trap_policer_info {
    const char *name;                       // long group name, NULL for an empty row
    uint32_t group;
    const char *copp_name;                  // state-tree name, NULL when the group has none
    kq_policer_attributes_t attr;           // configured attributes
    kq_policer_attributes_t sdk_attr;       // attributes in force in the SDK
    uint64_t policer_id;                    // HAL_BRX_POLICER_ID_NONE when none
    uint32_t rdq_entries;                   // 0: the receive queue keeps a default size
    uint32_t rdq_entry_size;
    uint8_t priority;
    uint8_t flags;                          // HAL_BRX_TRAP_POL_*
};

// One row per group, indexed by group id; back at its start on library reset.
extern hal_brx_trap_policer_info brx_trap_policer_info_tbl[HAL_BRX_TRAP_GROUP_COUNT];

} // extern "C"
