/* The daemon's HAL core as the backend sees it: process globals, port
 * states, the health checker, debug capture and the fatal-invariant path,
 * typed configuration readers, settings getters and allocation wrappers. */
#ifndef KESTD_HAL_CORE_H
#define KESTD_HAL_CORE_H

#include <stddef.h>
#include <stdint.h>

#include "kestd_log.h"
#include "zof.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- process globals --------------------------------------------------- */

/* 1 while an in-service upgrade (warm) start is in progress; starts at 0. */
extern int issu_start;
/* Set to 1 by the backend once every bond member saved before a warm start
 * has been added again; starts at 0. */
extern uint8_t issu_bond_handled;
/* Requested start mode: 0x1 cold, 0x2 fast, 0x4 warm, 0x100 maintenance,
 * 0x200 upgrade; starts at 0x1 (cold). */
extern uint32_t my_mode;
#define KESTD_MODE_COLD 0x1u
#define KESTD_MODE_FAST 0x2u
#define KESTD_MODE_WARM 0x4u
#define KESTD_MODE_MAINTENANCE 0x100u
#define KESTD_MODE_UPGRADE 0x200u
/* Sizes of the daemon's port and bond tables (start at 256, 128 and 64). */
extern uint32_t hal_num_ports_max;
extern uint32_t hal_num_lags_max;
extern uint32_t hal_num_ports_per_lag_max;
/* 1 when IP multicast is enabled (starts at 1). */
extern int hal_ipmc_enable;
/* VXLAN flooding mode: 1 underlay multicast, anything else ingress
 * replication (starts at 0). */
extern int hal_vxlan_flood_ctrl;
/* 1 when the daemon runs against the chip simulator rather than a chip
 * (starts at 0). */
extern int brx_pemsa;
/* Least number of seconds between two reports of the same resource running
 * out (the host's setting; starts at 60). */
extern uint16_t res_warn_msg_int;

/* Linux name of an interface index, at most KESTD_IFNAMSIZ bytes with the
 * terminator, into name; returns name, or NULL (name "") for an unknown
 * index.  Names come from kestd_ifname_set (kestd_test.h). */
#define KESTD_IFNAMSIZ 16
char *get_ifname(int32_t ifindex, char *name);

/* ---- port states ------------------------------------------------------- */

/* A hal port (index 0 .. hal_num_ports_max - 1) is idle, being allocated,
 * active or being released; independently it is mapped or not.  All ports
 * start idle and unmapped.  Indexes out of range answer 0. */
enum hal_port_state_e {
    HAL_PORT_STATE_IDLE = 0,
    HAL_PORT_STATE_ALLOC = 1,
    HAL_PORT_STATE_ACTIVE = 2,
    HAL_PORT_STATE_RELEASING = 3,
};
uint8_t hal_port_idle(uint32_t port);
uint8_t hal_port_alloc(uint32_t port);
uint8_t hal_port_active(uint32_t port);
uint8_t hal_port_releasing(uint32_t port);
uint8_t hal_port_mapped(uint32_t port);
/* The port's state (enum hal_port_state_e), for log lines; -1 out of range. */
int hal_port_state(uint32_t port);
/* Text of a state: "idle", "alloc", "active", "releasing", "unknown". */
const char *hal_port_state_str(int state);
/* The backend tells the daemon a port has been mapped / unmapped: sets the
 * port's mapped flag and records the notification (kestd_test.h).  A port
 * being allocated becomes active when mapped; one being released becomes
 * idle when unmapped. */
void hal_port_map(uint32_t port);
void hal_port_unmap(uint32_t port);
/* The backend tells the daemon a port is configured (its front-panel layout
 * is known); recorded for tests (kestd_port_configured).  The daemon
 * allocates an idle port it is told of. */
void hal_port_conf(uint32_t port);

/* ---- adaptive routing -------------------------------------------------- */

/* The daemon's adaptive-routing configuration (one layout for every reader).
 * Starts zeroed (AR off); tests and the stand-in daemon write it. */
typedef struct hal_ar_config {
    uint8_t enabled;                      /* byte 0: AR on for the switch */
    uint8_t sdk_init_done;                /* byte 1: SDK AR initialised */
    uint8_t base_mac_check;               /* byte 2: report AR ports without the base MAC */
    uint8_t link_util_threshold_disabled; /* byte 3 */
    uint32_t profile_mode;
    uint16_t profile_u16[2];
    uint8_t profile_u8[3];
    uint8_t reserved0;
    uint32_t profile_u32;
    uint32_t congestion_threshold[3];
    uint32_t shaper_rate[2];
    uint16_t ecmp_group_size;             /* AR ECMP group size */
    uint8_t ingress_buffer_mode;
    uint8_t reserved1;
    uint32_t ecmp_type;                   /* AR ECMP type value: 1 stateless, else 0 */
    uint8_t profile_configured;
    uint8_t reserved2[66];
    uint8_t packet_hash_acl;              /* byte 115: AR packet-hash ACL wanted */
} hal_ar_config_t;
extern hal_ar_config_t ar_config;

/* ---- health checker, debug capture, fatal invariants ------------------- */

/* Heavy churn: asks the health checker to refresh; every call is recorded. */
void hal_health_chk_need_update(int weight);

/* Writes a debug dump file under the root directory: dir + name + ".txt"
 * (e.g. "/var/log/hal_debug_dump.txt"), holding the time, the last log lines
 * and the state-tree paths; every call is recorded. */
void hal_debug_capture(const char *dir, const char *name);

/* Ends the daemon's process with status, as the daemon does when the
 * backend asks it to restart: the log line "process exit <status>" is
 * written, the standard streams are flushed and the process ends at once
 * (no exit handlers run: the restarting daemon leaves its state to the
 * next start). */
void kestd_process_exit(int status) __attribute__((noreturn));

/* The broken-invariant path: captures hal_debug_capture("/var/log/",
 * "hal_debug_dump"), logs "CRIT assertion failed: <expr> at <file>:<line>"
 * and aborts the process. */
void kestd_fatal_assert_fail(const char *expr, const char *file, int line, const char *func)
    __attribute__((noreturn));
#define KESTD_FATAL_ASSERT(cond) \
    do { \
        if (!(cond)) \
            kestd_fatal_assert_fail(#cond, __FILE__, __LINE__, __func__); \
    } while (0)

/* ---- typed configuration readers -------------------------------------- */

/* Read key of a "key = value" file (resolved under the root directory; the
 * format of kestd.conf, see zof_config_get) into dest.  When the file or the
 * key is missing, or the value does not parse, dest gets the default and the
 * result is 0; when the key was read, 1.  A value that does not parse is
 * logged as "WARN <file>: bad value \"<value>\" for <key>, ignored"; a line
 * that is no "key = value" as "WARN <file>:<line>: malformed line, expected
 * \"key = value\"", once for each text of the file.  Booleans
 * accept 1/0, true/false, yes/no, on/off (in any case).  The string reader stores a malloc'd copy that belongs to
 * the caller, or a copy of the default (NULL when the default is NULL). */
int hal_datapath_read_int_config_value(const char *file, const char *key, int *dest, int dflt);
int hal_datapath_read_uint32_config_value(const char *file, const char *key, uint32_t *dest,
                                          uint32_t dflt);
int hal_datapath_read_uint64_config_value(const char *file, const char *key, uint64_t *dest,
                                          uint64_t dflt);
int hal_datapath_read_float_config_value(const char *file, const char *key, float *dest,
                                         float dflt);
int hal_datapath_read_bool_config_value(const char *file, const char *key, uint8_t *dest,
                                        uint8_t dflt);
int hal_datapath_read_str_config_value(const char *file, const char *key, char **dest,
                                       const char *dflt);

/* ---- settings getters --------------------------------------------------- */

/* Forwarding (KVD) profile chosen by the operator (0 when unset). */
uint32_t hal_datapath_forwarding_profile_get(void);
/* 1 when symmetric hashing is configured. */
uint8_t hal_datapath_symmetric_hash_get(void);
/* 1 when PTP is enabled. */
uint8_t hal_ptp_enable_get(void);
/* 1 when EVPN multihoming is configured. */
uint8_t hal_evpn_multihoming_config_enabled(void);
/* 1 when EVPN multihoming split-horizon filters drop only BUM traffic. */
uint8_t hal_evpn_multihoming_bum_sph_filter_enabled(void);
/* 1 when a bond's MACs reach its backup group through the chip's fast local
 * protection instead of rewritten FDB entries (start 0). */
uint8_t hal_evpn_multihoming_fast_local_protect_enabled(void);
/* 1 when multicast snooping is on. */
uint8_t hal_mc_snoop_is_enabled(void);
/* 1 when pruning of unregistered IPv4 / IPv6 multicast is configured. */
uint8_t hal_unreg_v4_mc_prune_zof_enabled(void);
uint8_t hal_unreg_v6_mc_prune_zof_enabled(void);
/* Tests and the stand-in daemon set them (all start at 0). */
void kestd_settings_set_forwarding_profile(uint32_t profile);
void kestd_settings_set_symmetric_hash(uint8_t on);
void kestd_settings_set_ptp_enable(uint8_t on);
void kestd_settings_set_evpn_multihoming(uint8_t on);
void kestd_settings_set_evpn_mh_fast_local_protect(uint8_t on);
void kestd_settings_set_mc_snoop(uint8_t on);
void kestd_settings_set_evpn_mh_bum_sph_filter(uint8_t on);
void kestd_settings_set_unreg_v4_mc_prune(uint8_t on);
void kestd_settings_set_unreg_v6_mc_prune(uint8_t on);
/* 1 when the daemon delivers trapped packets through its own tun/tap
 * devices (the backend then reads them); 0 when the SDK's kernel network
 * devices carry them.  Starts at 0; "kestd/use_tuntap" sets it. */
uint8_t hal_get_use_tuntap(void);
void kestd_settings_set_use_tuntap(uint8_t on);
/* 1 while the daemon's port configuration is idle, 0 while it is adding or
 * removing ports (events of ports it does not know yet are expected then).
 * Starts at 1. */
uint8_t portconfig_idle(void);
void kestd_settings_set_portconfig_idle(uint8_t idle);
/* Applies the daemon's own keys of a configuration file (resolved under the
 * root directory; the format of kestd.conf): "kestd/forwarding_profile"
 * (a number), "kestd/symmetric_hash", "kestd/ptp_enable",
 * "kestd/evpn_multihoming", "kestd/ipmc_enable", "kestd/pemsa" and "kestd/use_tuntap"
 * (booleans).  A key that is absent or does not parse (the reader's WARN
 * names it) leaves its setting as it is.  Answers the number of keys applied, -1 when the file cannot be
 * read. */
int kestd_settings_load(const char *file);

/* ---- packets ------------------------------------------------------------- */

/* Looks at an Ethernet frame of len bytes: 1 when it carries an 802.1Q tag
 * (ethertype 0x8100 after the two addresses, and room for the tag and the
 * inner ethertype), with the tag control word in *tci and the inner
 * ethertype in *ethertype (host byte order; either may be NULL); 0 for an
 * untagged, short or NULL frame (*tci and *ethertype untouched).  flags are
 * not used (0). */
uint8_t hal_packet_hdr_parse(const uint8_t *data, uint32_t len, uint32_t flags, uint16_t *tci,
                             uint16_t *ethertype);

/* ---- the enumerated backend -------------------------------------------- */

/* The backend handle the daemon enumerated (its first word points to the
 * backend's operations table), or NULL to forget it. */
void kestd_backend_set(void *backend);
/* Fast link-up of a port: the daemon asks the backend's port operations
 * table (operations slot 190) to enable or disable the media-dependent
 * link-up flow (port operation 10) or short tuning (port operation 11) of
 * hal_port.  Answers the operation's result (0 success), or -1 when no
 * backend is set or its port operations table is not there yet. */
int hal_port_enable_media_depended_linkup_flow(uint32_t hal_port, uint8_t enable);
int hal_port_enable_short_tuning(uint32_t hal_port, uint8_t enable);

/* A state-tree write callback hands its first three arguments here so the
 * daemon logs the change ("config change <path> = <value>" at information
 * level). */
void config_change_log(const char *path, zof_out *out, void *ctx);

/* ---- allocation wrappers ------------------------------------------------ */

/* Out of memory is fatal: they log "%s %s:%d CRIT calloc returned NULL at
 * %s:%d" (date stamp, caller's file and line twice; malloc and realloc
 * forms alike) and abort.  file/line name the caller. */
void *kestd_calloc(size_t nmemb, size_t size, const char *file, int line);
void *kestd_malloc(size_t size, const char *file, int line);
void *kestd_realloc(void *ptr, size_t size, const char *file, int line);
#define KESTD_CALLOC(n, s) kestd_calloc((n), (s), __FILE__, __LINE__)
#define KESTD_MALLOC(s) kestd_malloc((s), __FILE__, __LINE__)
#define KESTD_REALLOC(p, s) kestd_realloc((p), (s), __FILE__, __LINE__)

#ifdef __cplusplus
}

static_assert(offsetof(hal_ar_config_t, base_mac_check) == 2 &&
              offsetof(hal_ar_config_t, link_util_threshold_disabled) == 3 &&
              offsetof(hal_ar_config_t, ecmp_group_size) == 40 && offsetof(hal_ar_config_t, ecmp_type) == 44 &&
              offsetof(hal_ar_config_t, packet_hash_acl) == 115 && sizeof(hal_ar_config_t) == 116);
#endif

#endif /* KESTD_HAL_CORE_H */
