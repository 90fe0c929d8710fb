/* The SDK's kernel-network layer: the network devices the SDK creates for
 * ports and partitions. */
#ifndef KQ_NET_H
#define KQ_NET_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the layer; (log callback, with netdevs, with partitions).  Answers
 * 0, or ALREADY_INITIALIZED when started twice. */
KQ_NODISCARD kq_status_t kq_net_init(kq_log_cb_t log_cb, uint8_t with_netdevs, uint8_t with_partitions);
/* Stops the layer and forgets every interface; NOT_INITIALIZED when stopped. */
KQ_NODISCARD kq_status_t kq_net_deinit(void);

typedef struct kq_net_interface {
    char name[16];
    uint32_t log_port;
    uint8_t swid;
    uint8_t mac[6];
    uint8_t reserved;
} kq_net_interface_t;

/* cmd ADD (22 when the name exists), DELETE (21 when missing), DELETE_ALL
 * (interface may be NULL).  NOT_INITIALIZED before kq_net_init. */
KQ_NODISCARD kq_status_t kq_net_interface_set(kq_access_cmd_t cmd, kq_net_interface_t *interface);

#ifdef __cplusplus
}
static_assert(sizeof(kq_net_interface_t) == 28);
#endif

#endif /* KQ_NET_H */
