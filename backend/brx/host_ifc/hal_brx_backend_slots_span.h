// Operations-slot rows of port mirroring sessions.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include <cstdio>

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_if_key;
struct hal_ip_addr;
}
// Adds a source port or bond (by name) to mirror session index 0..27 of
// type 1 SPAN (to the analyzer interface; port or bond id -1: the CPU) or 2
// ERSPAN (src_ip to dst_ip, the daemon's addresses), creating the session
// when the slot is empty; direction 1 ingress, 2 egress.  An ERSPAN session
// whose collector cannot be reached is remembered and answers 0.  0 done;
// an SDK status or 0xFFFFFFFF failed, with what this call made undone (a
// session that existed before keeps its other sources).
HAL_BRX_BACKEND_SLOT_ROW(228, port_mirror_add,
                         uint32_t (*)(hal_brx_backend *handle, uint32_t type, const char *name,
                                      const hal_if_key *analyzer, const hal_ip_addr *src_ip,
                                      const hal_ip_addr *dst_ip, uint32_t direction, uint32_t index,
                                      uint8_t truncate, uint32_t truncate_size));
// Deletes session index with all its sources: 0 (also for an empty slot);
// an SDK status with the record kept; 0xFFFFFFFF for a bad index or
// direction (nothing changed).
HAL_BRX_BACKEND_SLOT_ROW(229, port_mirror_del,
                         uint32_t (*)(hal_brx_backend *handle, uint32_t type, uint32_t index, const char *name,
                                      const hal_ip_addr *src_ip, const hal_ip_addr *dst_ip, uint32_t direction));
// Prints every session into the state-tree output.
HAL_BRX_BACKEND_SLOT_ROW(230, port_mirror_dump_sess, void (*)(hal_brx_backend *handle, FILE *out));
// After route or neighbour changes: programs remembered ERSPAN sessions that
// became reachable, rebuilds those whose next hop's MAC changed.  1, or 0
// when the chip refused part of it: the session stays (remembered, or marked
// in error) and the next call builds it again.
HAL_BRX_BACKEND_SLOT_ROW(233, sync_erspan_mirror_sessions, uint8_t (*)(hal_brx_backend *handle));
// The chip's minimum mirror truncate size in bytes; 0 when unknown.
HAL_BRX_BACKEND_SLOT_ROW(318, get_mirror_truncate_size_min, uint32_t (*)(hal_brx_backend *handle));
