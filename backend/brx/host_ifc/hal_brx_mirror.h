// Port mirroring sessions: the daemon's SPAN sessions (copies of source
// ports' traffic in one direction to a local analyzer port or to the CPU)
// and ERSPAN sessions (copies encapsulated in IPv4 towards a collector,
// through the next hop the routing table gives for it).  Sources are ports,
// or bonds whose members are added one by one.  An ERSPAN session whose
// collector cannot be reached yet is remembered (SDK id
// HAL_BRX_MIRROR_SDK_ID_NONE) and programmed by the re-sync.
//
// The sessions are process-wide records outside any module, in the slots
// the daemon numbers 0 to HAL_BRX_MIRROR_SESSIONS - 1; every entry runs on
// the daemon's main loop.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"
#include <cstdio>

#include <hal_acl.h>
#include <hal_if.h>

extern "C" {

struct hal_brx_backend;
struct hal_brx_port_info_entry;

#define HAL_BRX_MIRROR_SESSIONS 28
#define HAL_BRX_MIRROR_SOURCES_MAX 200
#define HAL_BRX_MIRROR_NAME_LEN 17
// SDK id of a remembered ERSPAN session (nothing programmed).
#define HAL_BRX_MIRROR_SDK_ID_NONE 255
// The library's own failure result of the mirror slots.
#define HAL_BRX_MIRROR_FAILED 0xFFFFFFFFu
// Hal port recorded for an analyzer that never goes away (the CPU).
#define HAL_BRX_MIRROR_HAL_PORT_NONE 0xFFFFFFFFu

#define HAL_BRX_MIRROR_TYPE_SPAN 1u
#define HAL_BRX_MIRROR_TYPE_ERSPAN 2u
#define HAL_BRX_MIRROR_DIR_INGRESS 1u
#define HAL_BRX_MIRROR_DIR_EGRESS 2u

struct hal_brx_mirror_session {
    int32_t port_cnt;   // sources (of a remembered ERSPAN session: its names)
    int32_t bond_cnt;
    uint8_t sdk_id;     // HAL_BRX_MIRROR_SDK_ID_NONE while only remembered
    uint32_t type;      // HAL_BRX_MIRROR_TYPE_*
    uint32_t direction; // HAL_BRX_MIRROR_DIR_*, passed to the SDK unchanged
    uint32_t log_ports[HAL_BRX_MIRROR_SOURCES_MAX];
    uint32_t hal_ports[HAL_BRX_MIRROR_SOURCES_MAX]; // same index as log_ports
    uint32_t bond_ids[HAL_BRX_MIRROR_SOURCES_MAX];
    uint32_t analyzer_lid;      // 0 none
    uint32_t analyzer_hal_port; // the port whose loss ends the session; HAL_BRX_MIRROR_HAL_PORT_NONE: none
    hal_ip_addr_t src_ip;       // ERSPAN
    hal_ip_addr_t dst_ip;
    uint8_t nh_mac[6];          // ERSPAN: the next hop's MAC the session was built with
    char names[HAL_BRX_MIRROR_SOURCES_MAX][HAL_BRX_MIRROR_NAME_LEN]; // source names as the daemon gave them
    uint8_t err;                // a source port could not be added
    uint8_t truncate;
    uint32_t truncate_size;
};

extern struct hal_brx_mirror_session *session_info[HAL_BRX_MIRROR_SESSIONS];
extern uint32_t num_active_erspan_sess;

// Slot 228: adds a source (and, for a new session, the session) of type
// 1 SPAN (to the analyzer key; port or bond id -1 is the CPU) or 2 ERSPAN
// (from src_ip to dst_ip).  0 when programmed or remembered; an SDK status
// or HAL_BRX_MIRROR_FAILED otherwise, with what this call created undone.
HAL_BRX_NODISCARD uint32_t hal_brx_port_mirror_add(struct hal_brx_backend *backend, uint32_t type, const char *name,
                                 const struct hal_if_key *analyzer, const hal_ip_addr_t *src_ip,
                                 const hal_ip_addr_t *dst_ip, uint32_t direction, uint32_t index,
                                 uint8_t truncate, uint32_t truncate_size);
// Slot 229: removes session index with all its sources; 0 also for an empty
// slot; an SDK status (the record kept) or HAL_BRX_MIRROR_FAILED.
HAL_BRX_NODISCARD uint32_t hal_brx_port_mirror_del(struct hal_brx_backend *backend, uint32_t type, uint32_t index, const char *name,
                                 const hal_ip_addr_t *src_ip, const hal_ip_addr_t *dst_ip, uint32_t direction);
// Slot 318: the chip's minimum mirror truncate size; 0 when unknown.
uint32_t hal_brx_get_mirror_truncate_size_min(struct hal_brx_backend *backend);

HAL_BRX_NODISCARD uint32_t hal_brx_add_span(struct hal_brx_backend *backend, const char *name, const struct hal_if_key *analyzer,
                          uint32_t direction, uint32_t index, uint8_t truncate, uint32_t truncate_size);
// name "" adds the logical port lport instead.
HAL_BRX_NODISCARD uint32_t hal_brx_add_erspan(struct hal_brx_backend *backend, const char *name, uint32_t lport, uint32_t direction,
                            const hal_ip_addr_t *src_ip, const hal_ip_addr_t *dst_ip, uint32_t index,
                            uint8_t truncate, uint32_t truncate_size);
HAL_BRX_NODISCARD uint32_t hal_brx_save_erspan_info(uint32_t index, uint32_t direction, const hal_ip_addr_t *src_ip,
                                  const hal_ip_addr_t *dst_ip, const char *name, uint8_t truncate,
                                  uint32_t truncate_size);
// Adds one port to session index's SDK session and source lists: 0 (also
// when it is a source already) or the failure.
HAL_BRX_NODISCARD uint32_t hal_brx_source_port_update(struct hal_brx_backend *backend, struct hal_brx_port_info_entry *port,
                                    uint32_t index);
bool hal_brx_check_mirror_src_port_exist(uint32_t index, uint32_t lid);
// A programmed session of that type and direction is in the slot.
bool hal_brx_mirror_session_match(uint32_t index, uint32_t direction, uint32_t type);

} // extern "C"

namespace hal_brx {

// Frees session index's record and empties its slot (counting a gone
// ERSPAN session out).
void mirror_session_free(uint32_t index);
// Takes session index out of the SDK (sources, state, analyzer, session);
// 0 or the failing status, the record then holding what is left.
HAL_BRX_NODISCARD uint32_t mirror_session_teardown(uint32_t index);
// Source i leaves both source lists (the later ones move up).
void mirror_source_remove_at(hal_brx_mirror_session *s, int32_t i);

} // namespace hal_brx
