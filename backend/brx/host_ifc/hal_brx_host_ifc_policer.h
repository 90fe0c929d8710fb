// CPU policers of the trap groups: one catch-all policer shared by every
// group without a policer of its own, the groups that keep their own, and
// the run-time changes from the "/config/copp/" nodes, the reflexive ACLs
// and ACL mirroring to the CPU.  All of it runs on the daemon's main loop.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"

#include <kq_api_acl.h>

#include "hal_brx_trap_groups.h"

extern "C" {

// A shared policer: the catch-all (group 0's) and the ip2me one (group 8's,
// recorded once group 8 gets a policer of its own through an update).
struct hal_brx_shared_policer {
    uint64_t id;                    // HAL_BRX_POLICER_ID_NONE when none
    kq_policer_attributes_t attr;   // its attributes in SDK units
};
extern hal_brx_shared_policer catch_all_policer;
extern hal_brx_shared_policer ip2me_policer;

// The values of the rate (cir word) and burst (cbs word) nodes, and the
// enable nodes, per group.
extern kq_policer_attributes_t brx_trap_grp_pol_attrib[HAL_BRX_TRAP_GROUP_COUNT];
extern uint8_t trap_group_en[HAL_BRX_TRAP_GROUP_COUNT];
// "/config/disable_catch_all_policer": read when the policers settle at
// start (the host-interface start registers the node).
extern uint8_t disable_catch_all;

// The group's CPU policer from already converted attributes: a group with a
// policer of its own has it edited when the attributes differ (unless an
// update since start already set it), any other gets a new one; either is
// then bound.  Attributes of another meter than the group's change nothing
// (1).  0 for an unknown group, a failed edit (nothing changes), a failed
// create or a refused bind (the group keeps the policer it had, with its
// rates; a policer made for it is destroyed again).
HAL_BRX_NODISCARD uint8_t hal_brx_trap_policer_update(uint32_t group, const kq_policer_attributes_t *attr);
// Makes the next update of the span-to-CPU group program its policer.
void hal_brx_span_to_cpu_trap_policer_update(void);

// The trap group's CPU policer from the attributes: 1 done, 0 failed (logged).
HAL_BRX_NODISCARD uint8_t hal_brx_trap_policer_update(uint32_t group, const kq_policer_attributes_t *attr);
void hal_brx_span_to_cpu_trap_policer_update(void);

} // extern "C"
