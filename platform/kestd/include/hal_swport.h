/* The daemon's switch-port record of a port, found by the port's kernel
 * name: the counter block the bulk port counters fill, its timestamp, and
 * the PFC watchdog's ring position and sample count.  Only the byte offsets
 * the backend relies on are fixed; the rest of the record is the daemon's.
 * Also the two PFC watchdog settings the daemon configures. */
#ifndef KESTD_HAL_SWPORT_H
#define KESTD_HAL_SWPORT_H

#include <stddef.h>
#include <stdint.h>

#include "hal_swp_port.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HAL_SW_PORT_COUNTERS 172
/* fc_wd_idx when no PFC watchdog sample was taken yet */
#define HAL_SW_PORT_FC_WD_NONE 10

typedef struct hal_sw_port {
    char name[24];
    uint32_t port_id;                        /* byte 24: the daemon's id of the port */
    uint8_t reserved_id[4];
    uint64_t counters[HAL_SW_PORT_COUNTERS]; /* byte 32: 64-bit counter slots */
    int64_t ts_sec;                          /* byte 1408: counters' time, seconds */
    int64_t ts_nsec;                         /* byte 1416: nanoseconds */
    int32_t fc_wd_idx;                       /* byte 1424: newest PFC watchdog sample */
    uint8_t reserved0[12];
    uint64_t fc_wd_count;                    /* byte 1440: samples taken (the daemon counts) */
    uint8_t sflow_configured;                /* byte 1448: sFlow configured on the port */
    uint8_t reserved_sflow[3];
    uint32_t sflow_rate_hsflowd;             /* byte 1452: rate the host sFlow daemon asked for */
    uint32_t sflow_rate_config;              /* byte 1456: configured rate */
    uint8_t reserved_pfc[4];
    uint32_t *pfc_storm_deadlock;            /* byte 1464: 8 per-class pause-storm deadlock counts, or NULL */
    uint16_t *pfc_storm_robustness;          /* byte 1472: 8 per-class robustness values, or NULL */
    uint8_t reserved1[9013];
    uint8_t media_linkup_req;                /* byte 10493: media-dependent link-up flow wanted */
    uint8_t short_tuning_req;                /* byte 10494: short tuning wanted */
    uint8_t reserved2[9];
} hal_sw_port;

/* The switch-port record of a kernel port name, or NULL. */
hal_sw_port *tap_to_sw_port(const char *name);

/* Copies the host port record of hal_port into out; 1, or 0 when the port
 * is out of range (out untouched).  The stand-in keeps only the record's
 * administrative-up flag. */
uint8_t hal_get_port(uint32_t hal_port, hal_swp_port *out);

/* PFC watchdog settings: the storm threshold, percent of the elapsed time
 * spent paused, and the override that reports a storm (and no end of one)
 * as soon as two samples exist.  Start at 0; tests and the stand-in daemon
 * write them. */
extern uint16_t fc_wd_pause_percentage;
extern uint8_t pfc_wd_storm_detect_override;

/* ---- stand-in controls (tests, kestd-sim) ----------------------------- */

/* Makes (or returns the existing) zeroed record of a name, fc_wd_idx at
 * HAL_SW_PORT_FC_WD_NONE; NULL for a name that does not fit. */
hal_sw_port *kestd_sw_port_add(const char *name);
/* Forgets a name's record (its pointer becomes invalid). */
void kestd_sw_port_remove(const char *name);
/* The host's administrative-up flag of a hal port (all ports start down). */
void kestd_port_admin_up_set(uint32_t hal_port, uint8_t up);

#ifdef __cplusplus
}
static_assert(offsetof(hal_sw_port, counters) == 32 && offsetof(hal_sw_port, ts_sec) == 1408 &&
                  offsetof(hal_sw_port, ts_nsec) == 1416 && offsetof(hal_sw_port, fc_wd_idx) == 1424 &&
                  offsetof(hal_sw_port, fc_wd_count) == 1440 && offsetof(hal_sw_port, port_id) == 24 &&
                  offsetof(hal_sw_port, media_linkup_req) == 10493 &&
                  offsetof(hal_sw_port, short_tuning_req) == 10494 &&
                  offsetof(hal_sw_port, sflow_configured) == 1448 && offsetof(hal_sw_port, pfc_storm_deadlock) == 1464,
              "switch-port record offsets");
#endif

#endif /* KESTD_HAL_SWPORT_H */
