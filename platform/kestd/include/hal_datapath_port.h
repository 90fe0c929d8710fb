/* The daemon's per-port datapath configuration of flow control: one record
 * per hal port, written by the daemon's PFC, link-pause and PFC-watchdog
 * code and read by the backend's buffer code.  The host object
 * hal_datapath_port_config reaches the records of every port: its first
 * word is a function that answers the record array when called with the
 * object. */
#ifndef KESTD_HAL_DATAPATH_PORT_H
#define KESTD_HAL_DATAPATH_PORT_H

#include <stdint.h>

#include "hal_datapath_infra.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HAL_DP_FC_PFC 0x1u        /* flags: priority flow control */
#define HAL_DP_FC_LINK_PAUSE 0x2u /* flags: link pause */
#define HAL_DP_TC_COUNT 16
#define HAL_DP_PFC_WD_DEADLOCK 3  /* a traffic class stormed by pause frames */

typedef struct hal_datapath_port_fc {
    uint32_t flags;
    int32_t xon_th;     /* bytes */
    int32_t xoff_th;    /* bytes */
    int32_t res_bytes;  /* headroom, bytes */
    uint8_t tx_enable;
    uint8_t rx_enable;
    uint8_t unlimited_egress;
    uint8_t fc_attr_modified;
    uint8_t fc_attr_overwrite;  /* the three values are the user's: nothing computed */
    int32_t cable_len;          /* as configured */
    hal_int_list pfc_list;              /* PFC switch priorities */
    hal_int_list unlimited_egress_list; /* switch priorities; empty: all */
    uint32_t pfc_wd_state[HAL_DP_TC_COUNT];
} hal_datapath_port_fc;

typedef struct hal_datapath_port_config_class {
    hal_datapath_port_fc *(*records_get)(struct hal_datapath_port_config_class *self);
    hal_datapath_port_fc *records; /* hal_num_ports_max records once made */
    uint32_t count;
} hal_datapath_port_config_class;

extern hal_datapath_port_config_class hal_datapath_port_config;

/* The record of a hal port (made zeroed, for every port, at first use); NULL
 * for a port at or past hal_num_ports_max.  The lists belong to the records
 * and are freed with them. */
hal_datapath_port_fc *hal_datapath_port_fc_get(uint32_t hal_port);
/* Replaces a record's list with count items. */
void hal_datapath_port_fc_list_set(hal_int_list *list, const int32_t *items, int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_DATAPATH_PORT_H */
