/* Host-interface library: the channels trapped packets and SDK events are
 * read from, and the packet send path.
 *
 * A channel is a real OS descriptor (readable by select()/poll(), one message
 * per read): what the simulator injects for a trap registered to a channel
 * (kq_api_host_ifc_trap_id_register_set, kq_sim_event_inject) arrives here. */
#ifndef KQ_LIB_HOST_IFC_H
#define KQ_LIB_HOST_IFC_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api.h>
#include <kq_api_bulk_counter.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Receive information of one message.  trap_id is always set; the packet
 * fields for trapped packets; event[] holds the event record of SDK events
 * (port state, module state, FDB notification, completion, health), whose
 * layouts belong to the events' owners. */
#define KQ_RECEIVE_INFO_SIZE 10344
#define KQ_RECEIVE_EVENT_SIZE (KQ_RECEIVE_INFO_SIZE - 20)
typedef struct kq_receive_info {
    uint32_t trap_id;
    uint32_t source_log_port;
    uint32_t is_lag;
    uint32_t lag_id;
    uint32_t event_len;         /* bytes of event[] in use */
    uint8_t event[KQ_RECEIVE_EVENT_SIZE];
} kq_receive_info_t;

/* Opens a channel descriptor (kq_api_host_ifc_open does the same for a
 * handle).  PARAM_NULL for NULL, NO_RESOURCES when the OS refuses one. */
KQ_NODISCARD kq_status_t kq_lib_host_ifc_open(kq_fd_t *fd);
KQ_NODISCARD kq_status_t kq_lib_host_ifc_close(kq_fd_t *fd);

/* Reads one message: the packet or event buffer into buf (*size: capacity on
 * entry, bytes on return) and its receive information.  A non-blocking
 * descriptor with nothing queued answers RETRY; a buffer too small for the
 * message answers MSG_TOO_LONG (the message is lost); NULL arguments
 * PARAM_NULL; a descriptor not opened here PARAM_ERROR. */
KQ_NODISCARD kq_status_t kq_lib_host_ifc_recv(const kq_fd_t *fd, void *buf, uint32_t *size,
                                 kq_receive_info_t *recv_info);

/* Channel attributes. */
typedef struct kq_fd_attributes {
    uint32_t queue_completions;  /* 1: the channel carries completion events */
} kq_fd_attributes_t;

KQ_NODISCARD kq_status_t kq_lib_host_ifc_fd_attributes_set(const kq_fd_t *fd, const kq_fd_attributes_t *attr);

/* Sends a packet out of a port: (channel, data, length, partition, egress
 * logical port, flags 0).  The simulator records the packet (kq_sim.h). */
KQ_NODISCARD kq_status_t kq_lib_host_ifc_unicast_ctrl_send(const kq_fd_t *fd, const void *data, uint32_t len,
                                              uint8_t swid, uint32_t egress_log_port,
                                              uint32_t flags);

/* Event records (kq_receive_info_t.event) of the SDK events:
 * port state change (trap 8), transceiver module state (trap 9, at most
 * KQ_MODULE_EVENT_PORTS ports); the bulk-counter done event (trap 1044) is
 * kq_bulk_cntr_done_event_t of kq_api_bulk_counter.h. */
typedef struct kq_port_state_event {
    uint32_t log_port;
    uint32_t oper_state;        /* kq_port_oper_state_t */
} kq_port_state_event_t;

#define KQ_MODULE_EVENT_PORTS 8
typedef struct kq_port_module_event {
    uint32_t count;
    uint32_t log_port[KQ_MODULE_EVENT_PORTS];
    uint32_t module_state;      /* kq_port_module_state_t */
} kq_port_module_event_t;


#ifdef __cplusplus
}
static_assert(sizeof(kq_receive_info_t) == KQ_RECEIVE_INFO_SIZE);
static_assert(sizeof(kq_fd_attributes_t) == 4);
#endif

#endif /* KQ_LIB_HOST_IFC_H */
