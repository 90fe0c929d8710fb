/* The SDK's topology interface: the devices (ASICs) of a multi-device switch
 * and the forwarding trees that join them.
 *
 * A device is added (command 1) with its node type, its list of tree handles
 * is replaced (command 2), and it is declared ready (command 30).  A tree is
 * added (command 1: the handle field carries the caller's key on input and
 * the tree's new handle on return, never 0) or replaced (command 2: the
 * handle field names it).  Every array a tree record points to holds exactly
 * its count of entries; the SDK copies what it is given. */
#ifndef KQ_API_TOPO_H
#define KQ_API_TOPO_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KQ_TOPO_TREE_HANDLES_MAX 5

typedef uint16_t kq_topo_tree_handle_t;

enum kq_dev_node_type {
    KQ_DEV_NODE_TYPE_UNKNOWN = 0,
    KQ_DEV_NODE_TYPE_SPINE = 1,
    KQ_DEV_NODE_TYPE_LEAF = 2,
    KQ_DEV_NODE_TYPE_STANDALONE = 3,
    KQ_DEV_NODE_TYPE_MAX = 3
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kq_dev_node_type_t;

/* "UNKNOWN", "SPINE", "LEAF", "STANDALONE"; "N/A" for any other number. */
const char *kq_dev_node_type_str(uint32_t node_type);

typedef struct kq_topo_device {
    uint8_t dev_id;
    uint8_t reserved[3];
    uint32_t node_type;                     /* kq_dev_node_type_t */
    uint16_t tree_hndl_num;                 /* entries of tree_hndl_arr in use */
    kq_topo_tree_handle_t tree_hndl_arr[KQ_TOPO_TREE_HANDLES_MAX];
} kq_topo_device_t;

/* One link of a device towards a peer device: local_port_arr[i] on this
 * device faces peer_local_port_arr[i] on the peer. */
typedef struct kq_topo_tree_node {
    uint8_t peer_dev_id;
    uint16_t *local_port_arr;
    uint16_t *peer_local_port_arr;
    uint16_t local_port_num;
} kq_topo_tree_node_t;

/* One device of a tree with its links. */
typedef struct kq_topo_tree_neigh {
    uint8_t dev_id;
    uint16_t dirty;
    kq_topo_tree_node_t *node_arr;
    uint16_t node_num;
} kq_topo_tree_neigh_t;

typedef struct kq_topo_tree {
    uint16_t tree_qos;
    kq_topo_tree_handle_t tree_hndl;        /* in: key (add) or handle (edit); out: handle */
    uint8_t mc_root_dev_id;
    kq_topo_tree_neigh_t *neigh_arr;
    uint16_t neigh_num;
} kq_topo_tree_t;

/* cmd ADD (1): ENTRY_ALREADY_EXISTS for a device added before; EDIT (2):
 * replaces the tree handles, every one a tree the SDK handed out
 * (ENTRY_NOT_FOUND otherwise, or for a device not added); READY (30)
 * declares an added device ready.  PARAM_NULL without a record, PARAM_ERROR
 * for more than KQ_TOPO_TREE_HANDLES_MAX handles, CMD_UNSUPPORTED for other
 * commands. */
KQ_NODISCARD kq_status_t kq_api_topo_device_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                   kq_topo_device_t *device);

/* cmd ADD (1) or EDIT (2) as above.  Every neighbour and peer device must
 * have been added (INVALID_DEVICE otherwise); PARAM_NULL for a NULL array
 * with a non-zero count; ENTRY_NOT_FOUND for an edit of an unknown handle;
 * CMD_UNSUPPORTED for other commands. */
KQ_NODISCARD kq_status_t kq_api_topo_tree_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_topo_tree_t *tree);

#ifdef __cplusplus
}

static_assert(sizeof(kq_topo_device_t) == 20 && offsetof(kq_topo_device_t, node_type) == 4 &&
              offsetof(kq_topo_device_t, tree_hndl_num) == 8 &&
              offsetof(kq_topo_device_t, tree_hndl_arr) == 10);
static_assert(sizeof(kq_topo_tree_node_t) == 32 && offsetof(kq_topo_tree_node_t, local_port_arr) == 8 &&
              offsetof(kq_topo_tree_node_t, peer_local_port_arr) == 16 &&
              offsetof(kq_topo_tree_node_t, local_port_num) == 24);
static_assert(sizeof(kq_topo_tree_neigh_t) == 24 && offsetof(kq_topo_tree_neigh_t, dirty) == 2 &&
              offsetof(kq_topo_tree_neigh_t, node_arr) == 8 && offsetof(kq_topo_tree_neigh_t, node_num) == 16);
static_assert(sizeof(kq_topo_tree_t) == 24 && offsetof(kq_topo_tree_t, tree_hndl) == 2 &&
              offsetof(kq_topo_tree_t, mc_root_dev_id) == 4 && offsetof(kq_topo_tree_t, neigh_arr) == 8 &&
              offsetof(kq_topo_tree_t, neigh_num) == 16);
#endif

#endif /* KQ_API_TOPO_H */
