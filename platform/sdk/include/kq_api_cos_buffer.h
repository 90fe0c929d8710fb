/*
 * kq_api_cos_buffer.h - the packet buffer of the SDK: shared buffer pools,
 * each logical port's reserved and shared buffer lists, the switch-priority
 * to priority-group map, the switch-priority to IEEE priority map and the
 * buffer consumption report.
 *
 * Sizes of data pools and data entries are cells, of descriptor pools and
 * descriptor entries packets.  The SDK keeps its own default pools (pool
 * types 1 to 7) from the start; pools the user creates have type 0.
 */
#ifndef KQ_API_COS_BUFFER_H
#define KQ_API_COS_BUFFER_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- shared pools ------------------------------------------------------ */

#define KQ_COS_POOL_DIR_INGRESS 0
#define KQ_COS_POOL_DIR_EGRESS 1

#define KQ_COS_POOL_MODE_STATIC 0
#define KQ_COS_POOL_MODE_DYNAMIC 1
#define KQ_COS_POOL_MODE_BUFFER_UNITS 2

#define KQ_COS_POOL_BUFFER_DATA 0
#define KQ_COS_POOL_BUFFER_DESCRIPTOR 1

/* Pool types (read only). */
#define KQ_COS_POOL_TYPE_USER 0
#define KQ_COS_POOL_TYPE_INGRESS_DATA 1
#define KQ_COS_POOL_TYPE_EGRESS_DATA 2
#define KQ_COS_POOL_TYPE_INGRESS_DESC 3
#define KQ_COS_POOL_TYPE_EGRESS_DESC 4
#define KQ_COS_POOL_TYPE_INGRESS_MGMT 5
#define KQ_COS_POOL_TYPE_EGRESS_MGMT 6
#define KQ_COS_POOL_TYPE_MC 7

/* The ids of the SDK's default pools: type + this base. */
#define KQ_COS_DEFAULT_POOL_ID_BASE 100
/* User pools the chip can hold at once. */
#define KQ_COS_USER_POOL_MAX 64

typedef struct kq_cos_pool_attr {
    uint32_t pool_dir;       /* 0 ingress, 1 egress */
    uint32_t pool_size;      /* cells (data) or packets (descriptors) */
    uint32_t mode;           /* 0 static, 1 dynamic, 2 buffer units */
    uint32_t buffer_type;    /* 0 data, 1 descriptor */
    uint32_t infinite_size;  /* 0 bounded, 1 infinite */
    uint32_t pool_type;      /* read only */
} kq_cos_pool_attr_t;

/* CREATE (12): a new user pool, its id into *pool_id (NO_RESOURCES past
 * KQ_COS_USER_POOL_MAX); EDIT (2): the pool *pool_id takes the new size,
 * mode and infinite flag (its direction and buffer type cannot change:
 * PARAM_ERROR); DESTROY (13): removes the user pool *pool_id
 * (RESOURCE_IN_USE while a port buffer entry names it, PARAM_ERROR for a
 * default pool).  A missing pool answers ENTRY_NOT_FOUND; a direction,
 * mode or buffer type out of range PARAM_ERROR; other commands
 * CMD_UNSUPPORTED. */
KQ_NODISCARD kq_status_t kq_api_cos_shared_buff_pool_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_cos_pool_attr_t *attr,
                                            uint32_t *pool_id);
KQ_NODISCARD kq_status_t kq_api_cos_shared_buff_pool_get(kq_api_handle_t handle, uint32_t pool_id, kq_cos_pool_attr_t *attr);
/* Count first: NULL ids or *count 0 answer the number of pools; otherwise
 * up to *count ids, default pools first, then user pools in creation
 * order, *count lowered to the number written. */
KQ_NODISCARD kq_status_t kq_api_cos_pools_list_get(kq_api_handle_t handle, uint32_t *count, uint32_t *pool_ids);

/* ---- port buffer lists ------------------------------------------------- */

/* Entry types. */
#define KQ_COS_BUFF_INGRESS_PORT 0
#define KQ_COS_BUFF_INGRESS_PG 1
#define KQ_COS_BUFF_EGRESS_PORT 2
#define KQ_COS_BUFF_EGRESS_TC 3
#define KQ_COS_BUFF_MC_SP 4
#define KQ_COS_BUFF_MC_PORT 5
#define KQ_COS_BUFF_INGRESS_PORT_DESC 8
#define KQ_COS_BUFF_INGRESS_PG_DESC 9
#define KQ_COS_BUFF_EGRESS_PORT_DESC 10
#define KQ_COS_BUFF_EGRESS_TC_DESC 11
/* Read only (reserved list): the port's headroom limit in cells. */
#define KQ_COS_BUFF_PORT_HEADROOM_LIMIT 12

/* The multicast switch-priority region, programmed like a port. */
#define KQ_COS_MC_SP_PORT 0xfffff1fu

/* Commands of the two list set calls besides SET (15), which replaces the
 * entries of the same key (type, index and, for the per-pool types 0, 2, 8
 * and 10, pool) and adds the others: DELETE_ALL (4) removes the port's
 * data entries (types 0 to 5), this one its descriptor entries (8 to 11). */
#define KQ_COS_BUFF_CMD_DESC_DELETE_ALL 7

#define KQ_COS_POOL_NONE 0xffffffffu

/* One reserved entry.  index: the PG (1, 9), the TC (3, 11) or the switch
 * priority (4); pool_id KQ_COS_POOL_NONE for the types that take none. */
typedef struct kq_cos_port_buff_attr {
    uint32_t type;
    uint32_t size;
    uint32_t index;
    uint32_t pool_id;
    uint8_t is_lossy;           /* type 1 */
    uint8_t headroom_override;  /* type 1 */
    uint8_t reserved[2];
    uint32_t xon;               /* type 1, cells */
    uint32_t xoff;              /* type 1, cells */
    uint32_t headroom;          /* type 1, cells */
} kq_cos_port_buff_attr_t;

/* One shared entry: value is an alpha (dynamic pools) or cells / a share
 * (other modes); 0xffffffff means unlimited. */
typedef struct kq_cos_port_shared_buff_attr {
    uint32_t type;
    uint32_t mode;
    uint32_t value;
    uint32_t index;
    uint32_t pool_id;
} kq_cos_port_shared_buff_attr_t;

/* A pool named by an entry must exist (ENTRY_NOT_FOUND) and, for descriptor
 * types, be a descriptor pool (PARAM_ERROR); a type outside the table,
 * PG above 9, TC above 16 or switch priority above 15 answers PARAM_ERROR
 * and nothing is written.  Lists of more than 100 entries PARAM_RANGE. */
KQ_NODISCARD kq_status_t kq_api_cos_port_buff_type_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                          const kq_cos_port_buff_attr_t *attrs, uint32_t count);
KQ_NODISCARD kq_status_t kq_api_cos_port_shared_buff_type_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                                 const kq_cos_port_shared_buff_attr_t *attrs, uint32_t count);
/* Count first (NULL list or *count 0: the list's length), then the entries
 * in the order they were first set.  A reserved read whose first entry asks
 * type 12 answers that one entry with the port's headroom limit. */
KQ_NODISCARD kq_status_t kq_api_cos_port_buff_type_get(kq_api_handle_t handle, uint32_t log_port, kq_cos_port_buff_attr_t *attrs,
                                          uint32_t *count);
KQ_NODISCARD kq_status_t kq_api_cos_port_shared_buff_type_get(kq_api_handle_t handle, uint32_t log_port,
                                                 kq_cos_port_shared_buff_attr_t *attrs, uint32_t *count);

/* ---- priority maps ------------------------------------------------------ */

/* Switch priority prios[i] (0..15) to priority group pgs[i] (0..9); SET
 * (15) only.  Every priority maps to PG 0 until set. */
KQ_NODISCARD kq_status_t kq_api_cos_port_prio_buff_map_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                              const uint8_t *prios, const uint8_t *pgs, uint32_t count);
/* *count in: the room; out: priorities 0..15 written in order (count first
 * for NULL lists). */
KQ_NODISCARD kq_status_t kq_api_cos_port_prio_buff_map_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *prios,
                                              uint8_t *pgs, uint32_t *count);
/* Switch priority prios[i] (0..15) to IEEE priority ieee[i] (0..7). */
KQ_NODISCARD kq_status_t kq_api_cos_prio_to_ieeeprio_set(kq_api_handle_t handle, const uint8_t *prios, const uint8_t *ieee,
                                            uint32_t count);

/* ---- consumption --------------------------------------------------------- */

typedef struct kq_cos_buff_consumption {
    uint32_t reserved_ingress;    /* cells of ingress reserved entries, headroom included */
    uint32_t reserved_egress;
    uint32_t pipeline_latency;
    uint32_t management_ingress;  /* PG 9 */
    uint32_t management_egress;   /* TC 16 */
} kq_cos_buff_consumption_t;

KQ_NODISCARD kq_status_t kq_api_cos_buff_consumption_get(kq_api_handle_t handle, kq_cos_buff_consumption_t *consumption);

/* ---- simulator control (tests) ---------------------------------------- */

/* The port's headroom limit answered for type 12 (cells); the chip's value
 * until set. */
void kq_sim_cos_port_headroom_limit_set(uint32_t log_port, uint32_t cells);
/* The IEEE priority of a switch priority, or -1 when never set. */
int kq_sim_cos_ieeeprio_get(uint8_t prio);
/* The pools (default ones included) are the kind "cos_pool" of
 * kq_sim_objects.h, read back as kq_cos_pool_attr_t; a logical port's
 * reserved and shared lists are "cos_port_reserved_buffers" and
 * "cos_port_shared_buffers" (id: the port), which name the pools they take
 * from; a reserved list reads back as its number of entries (uint32_t). */

#ifdef __cplusplus
}
static_assert(sizeof(kq_cos_pool_attr_t) == 24, "pool attribute layout");
static_assert(sizeof(kq_cos_port_buff_attr_t) == 32, "reserved entry layout");
static_assert(sizeof(kq_cos_port_shared_buff_attr_t) == 20, "shared entry layout");
#endif

#endif /* KQ_API_COS_BUFFER_H */
