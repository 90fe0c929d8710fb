/* The corvane SDK API: handle, statuses, access commands, the text functions,
 * initialisation and the object calls (kq_api_<object>_<verb>).
 *
 * Conventions every call keeps:
 * - the handle from kq_api_open comes first; a call on a closed or unknown
 *   handle answers KQ_STATUS_INVALID_HANDLE;
 * - a NULL pointer where a record is needed answers KQ_STATUS_PARAM_NULL,
 *   an out-of-range value KQ_STATUS_PARAM_ERROR, an unknown command
 *   KQ_STATUS_CMD_UNSUPPORTED;
 * - deleting a missing object answers KQ_STATUS_ENTRY_NOT_FOUND (21), adding
 *   an existing one KQ_STATUS_ENTRY_ALREADY_EXISTS (22);
 * - lists are read count-first: a NULL list and a count of 0 answer the count;
 * - iterations: KQ_ACCESS_CMD_GET_FIRST (27), then KQ_ACCESS_CMD_GET_NEXT (18)
 *   from the last key returned; the end answers 21 with a count of 0;
 * - batched reads take at most KQ_API_PAGE_MAX entries per call. */
#ifndef KQ_API_H
#define KQ_API_H

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include <kqd.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- handle, callback -------------------------------------------------- */

typedef unsigned long kq_api_handle_t;

/* Log callback of the SDK and the driver: severity (1 error, 3 warning,
 * 15 info, 31 debug), SDK module name, message. */
typedef void (*kq_log_cb_t)(uint32_t severity, const char *module_name, const char *msg);

#define KQ_API_PAGE_MAX 128

/* ---- statuses ---------------------------------------------------------- */

enum kq_status {
    KQ_STATUS_SUCCESS = 0,
    KQ_STATUS_ERROR = 1,
    KQ_STATUS_NO_MEMORY = 2,
    KQ_STATUS_NOT_INITIALIZED = 3,
    KQ_STATUS_BAD_STATE = 4,
    KQ_STATUS_NO_RESOURCES = 5,
    KQ_STATUS_TIMEOUT = 6,
    KQ_STATUS_MSG_TOO_LONG = 7,
    KQ_STATUS_DEVICE_ERROR = 8,
    KQ_STATUS_COMM_ERROR = 9,
    KQ_STATUS_CMD_UNSUPPORTED = 10,
    KQ_STATUS_INVALID_HANDLE = 11,
    KQ_STATUS_PARAM_NULL = 12,
    KQ_STATUS_PARAM_ERROR = 13,
    KQ_STATUS_PARAM_RANGE = 14,
    KQ_STATUS_INVALID_SWID = 15,
    KQ_STATUS_INVALID_DEVICE = 16,
    KQ_STATUS_INVALID_PORT = 17,
    KQ_STATUS_DRIVER_ERROR = 18,
    KQ_STATUS_BUSY = 19,
    KQ_STATUS_NOT_EMPTY = 20,
    KQ_STATUS_ENTRY_NOT_FOUND = 21,
    KQ_STATUS_ENTRY_ALREADY_EXISTS = 22,
    KQ_STATUS_ENTRY_NOT_BOUND = 23,
    KQ_STATUS_ENTRY_ALREADY_BOUND = 24,
    KQ_STATUS_WRONG_TYPE = 25,
    KQ_STATUS_NOT_PERMITTED = 26,
    KQ_STATUS_NOT_CONFIGURED = 27,
    KQ_STATUS_CHANNEL_CLOSED = 28,
    KQ_STATUS_RESOURCE_IN_USE = 29,
    KQ_STATUS_ALREADY_REGISTERED = 30,
    KQ_STATUS_ALREADY_INITIALIZED = 31,
    KQ_STATUS_PARTIAL = 32,
    KQ_STATUS_MODULE_DISABLED = 33,
    KQ_STATUS_UNSUPPORTED = 34,
    KQ_STATUS_CONFLICT = 35,
    KQ_STATUS_RETRY = 36,
    KQ_STATUS_ACCEPTED = 37,
    KQ_STATUS_FW_INIT_FAILURE = 100,
    KQ_STATUS_FW_BOOT_FAILURE = 101,
    KQ_STATUS_MAX = 101
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef int kq_status_t;

/* Marks a call that answers a status.  A caller that compiles with
 * KQ_STATUS_CHECKED defined (the backend library) is warned when it drops
 * the answer; in C++ also when it casts it to void, so a status is only ever
 * dropped through a named helper.  The stand-ins' own code and the tests,
 * which may set up or tear down without looking, build without it. */
#ifndef KQ_NODISCARD
#if defined(KQ_STATUS_CHECKED) && defined(__cplusplus)
#define KQ_NODISCARD [[nodiscard, gnu::warn_unused_result]]
#elif defined(KQ_STATUS_CHECKED)
#define KQ_NODISCARD __attribute__((warn_unused_result))
#else
#define KQ_NODISCARD
#endif
#endif

/* Text of every status; "Unknown status" for a number that is none. */
const char *kq_status_str(int status);

/* ---- access commands --------------------------------------------------- */

enum kq_access_cmd {
    KQ_ACCESS_CMD_NONE = 0,
    KQ_ACCESS_CMD_ADD = 1,
    KQ_ACCESS_CMD_EDIT = 2,
    KQ_ACCESS_CMD_DELETE = 3,
    KQ_ACCESS_CMD_DELETE_ALL = 4,
    KQ_ACCESS_CMD_ENABLE = 10,
    KQ_ACCESS_CMD_DISABLE = 11,
    KQ_ACCESS_CMD_CREATE = 12,
    KQ_ACCESS_CMD_DESTROY = 13,
    KQ_ACCESS_CMD_SET = 15,
    KQ_ACCESS_CMD_UNSET = 16,
    KQ_ACCESS_CMD_GET = 17,
    KQ_ACCESS_CMD_GET_NEXT = 18,
    KQ_ACCESS_CMD_REGISTER = 19,
    KQ_ACCESS_CMD_DEREGISTER = 20,
    KQ_ACCESS_CMD_ADD_PORTS = 23,
    KQ_ACCESS_CMD_DELETE_PORTS = 24,
    KQ_ACCESS_CMD_BIND = 25,
    KQ_ACCESS_CMD_UNBIND = 26,
    KQ_ACCESS_CMD_GET_FIRST = 27,
    KQ_ACCESS_CMD_READY = 30,
    KQ_ACCESS_CMD_READ = 31,
    KQ_ACCESS_CMD_READ_CLEAR = 32,
    KQ_ACCESS_CMD_MAX = 32
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef int kq_access_cmd_t;

const char *kq_access_cmd_str(int cmd);

/* ---- chip types (as the SDK numbers them) ------------------------------ */

enum kq_chip_types {
    KQ_CHIP_TYPE_UNKNOWN = 0,
    KQ_CHIP_TYPE_CORVANE = 6,
    KQ_CHIP_TYPE_CORVANE_A1 = 8,
    KQ_CHIP_TYPE_CORVANE2 = 9,
    KQ_CHIP_TYPE_CORVANE3 = 11,
    KQ_CHIP_TYPE_CORVANE4 = 13,
    KQ_CHIP_TYPE_CORVANE5 = 15,
    KQ_CHIP_TYPE_MAX = 15
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef int kq_chip_types_t;

/* "CORVANE", "CORVANE_A1", ..., "UNKNOWN" for any other number. */
const char *kq_chip_types_str(int chip_type);

/* ---- router actions (texts) -------------------------------------------- */

enum kq_router_action {
    KQ_ROUTER_ACTION_DROP = 0,
    KQ_ROUTER_ACTION_TRAP = 1,
    KQ_ROUTER_ACTION_FORWARD = 2,
    KQ_ROUTER_ACTION_TRAP_FORWARD = 3,
    KQ_ROUTER_ACTION_SPAN = 4,
    KQ_ROUTER_ACTION_MAX = 4
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef int kq_router_action_t;

const char *kq_router_action_str(int action);

/* ---- open, close, version, hardware information ----------------------- */

/* Opens the SDK: *handle becomes non-zero.  The callback receives the SDK's
 * log lines (may be NULL).  PARAM_NULL without a handle pointer. */
KQ_NODISCARD kq_status_t kq_api_open(kq_log_cb_t log_cb, kq_api_handle_t *handle);
/* Closes the SDK and sets *handle to 0; INVALID_HANDLE for a handle not open. */
KQ_NODISCARD kq_status_t kq_api_close(kq_api_handle_t *handle);

typedef struct kq_api_sdk_version {
    char kq_sdk[64];
    char kq_api[64];
    char kq_kqd[64];
    uint32_t reserved;
} kq_api_sdk_version_t;

KQ_NODISCARD kq_status_t kq_api_kq_sdk_version_get(kq_api_handle_t handle, kq_api_sdk_version_t *version);
/* Simulator: the texts kq_api_kq_sdk_version_get answers ("1.0.0" each after
 * a reset); a text of 64 bytes or more fills its field without a NUL. */
void kq_sim_sdk_version_set(const char *sdk, const char *api, const char *kqd);

/* Hardware information: the chip type the firmware reports. */
typedef struct kq_device_hw_info {
    uint32_t chip_type;     /* kq_chip_types_t */
} kq_device_hw_info_t;

/* 0 when the firmware booted; KQ_STATUS_FW_INIT_FAILURE or
 * KQ_STATUS_FW_BOOT_FAILURE when it did not (the board's firmware status). */
KQ_NODISCARD kq_status_t kq_api_device_hw_info_get(kq_api_handle_t handle, kq_device_hw_info_t *hw_info);

/* ---- SDK initialisation ------------------------------------------------ */

/* Size of the SDK initialisation block; its layout (device profile, PCI
 * profile, resource figures, flags) is given by byte offsets the caller
 * writes.  The SDK keeps a copy of the whole block. */
#define KQ_API_SDK_INIT_SIZE 2368

/* Keeps a copy of the block (kq_sim_sdk_init_block reads it back); PARAM_NULL
 * for NULL. */
KQ_NODISCARD kq_status_t kq_api_sdk_init_set(kq_api_handle_t handle, const void *init_params);

/* Warm restart bracket. */
KQ_NODISCARD kq_status_t kq_api_issu_start_set(kq_api_handle_t handle);
KQ_NODISCARD kq_status_t kq_api_issu_end_set(kq_api_handle_t handle);

/* ---- debug: API logger, dumps ------------------------------------------ */

enum kq_dbg_api_logger_mode {
    KQ_DBG_API_LOGGER_MODE_NONE = 0,
    KQ_DBG_API_LOGGER_MODE_FILE = 1,
    KQ_DBG_API_LOGGER_MODE_PCAP = 2,
    KQ_DBG_API_LOGGER_MODE_MAX = 2
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kq_dbg_api_logger_mode_t;

const char *kq_dbg_api_logger_mode_str(int mode);

typedef struct kq_dbg_api_logger_params {
    uint32_t mode;              /* kq_dbg_api_logger_mode_t */
    uint32_t size_limit;        /* bytes */
    uint16_t file_count;
    uint8_t reserved0[2];
    char log_dir[1024];
    uint32_t rotate_policy;
    uint32_t flush_interval_ms;
    char filter_path[1024];
    uint8_t reserved1[8];
} kq_dbg_api_logger_params_t;

/* cmd KQ_ACCESS_CMD_ENABLE (10) with the parameters, KQ_ACCESS_CMD_DISABLE
 * (11) with a zeroed record. */
KQ_NODISCARD kq_status_t kq_api_dbg_api_logger_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                      const kq_dbg_api_logger_params_t *params);

/* Records the request; the model writes no file. */
KQ_NODISCARD kq_status_t kq_api_dbg_generate_dump(kq_api_handle_t handle, const char *path);

/* ---- log verbosity ----------------------------------------------------- */

enum kq_log_verbosity_target {
    KQ_LOG_VERBOSITY_TARGET_API = 0,
    KQ_LOG_VERBOSITY_TARGET_MODULE = 1,
    KQ_LOG_VERBOSITY_TARGET_BOTH = 2
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kq_log_verbosity_target_t;

enum kq_verbosity_level {
    KQ_VERBOSITY_LEVEL_NONE = 0,
    KQ_VERBOSITY_LEVEL_ERROR = 1,
    KQ_VERBOSITY_LEVEL_WARNING = 2,
    KQ_VERBOSITY_LEVEL_NOTICE = 3,
    KQ_VERBOSITY_LEVEL_INFO = 4,
    KQ_VERBOSITY_LEVEL_DEBUG = 5,
    KQ_VERBOSITY_LEVEL_FUNCS = 6,
    KQ_VERBOSITY_LEVEL_FRAMES = 7,
    KQ_VERBOSITY_LEVEL_MAX = 7
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kq_verbosity_level_t;

/* (handle, target, module level, API level); PARAM_ERROR above level 7. */
#define KQ_API_VERBOSITY_SETTERS(X) \
    X(system) X(port) X(span) X(lag) X(acl) X(router) X(vlan) X(bridge) X(fdb) X(mstp) \
    X(policer) X(flow_counter) X(cos) X(host_ifc) X(tunnel) X(topo) X(mc_container) X(mpls)
#define KQ_API_VERBOSITY_DECL(m) \
    kq_status_t kq_api_##m##_log_verbosity_level_set(kq_api_handle_t handle, \
        kq_log_verbosity_target_t target, kq_verbosity_level_t module_level, \
        kq_verbosity_level_t api_level);
KQ_API_VERBOSITY_SETTERS(KQ_API_VERBOSITY_DECL)
#undef KQ_API_VERBOSITY_DECL

/* ---- host interface ---------------------------------------------------- */

/* A host-interface channel descriptor (the driver's record). */
typedef kqd_fd_t kq_fd_t;

/* Where a trap is delivered. */
enum kq_user_channel_type {
    KQ_USER_CHANNEL_TYPE_FD = 0,
    KQ_USER_CHANNEL_TYPE_L2_NETDEV = 1,
    KQ_USER_CHANNEL_TYPE_L3_NETDEV = 3,
    KQ_USER_CHANNEL_TYPE_PSAMPLE = 5
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kq_user_channel_type_t;

typedef struct kq_user_channel {
    uint32_t type;          /* kq_user_channel_type_t */
    uint32_t reserved;
    kq_fd_t fd;             /* for KQ_USER_CHANNEL_TYPE_FD */
} kq_user_channel_t;

/* Opens a channel: fd->fd becomes a readable OS descriptor (kqd_fd_get). */
KQ_NODISCARD kq_status_t kq_api_host_ifc_open(kq_api_handle_t handle, kq_fd_t *fd);
KQ_NODISCARD kq_status_t kq_api_host_ifc_close(kq_api_handle_t handle, kq_fd_t *fd);

/* cmd KQ_ACCESS_CMD_REGISTER (19) or KQ_ACCESS_CMD_DEREGISTER (20): deliver
 * trap_id of partition swid to the channel.  Deregistering a trap that is not
 * registered to that channel answers ENTRY_NOT_FOUND. */
KQ_NODISCARD kq_status_t kq_api_host_ifc_trap_id_register_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                 uint8_t swid, uint32_t trap_id,
                                                 const kq_user_channel_t *channel);

/* ---- router: unicast routes -------------------------------------------- */

typedef uint16_t kq_router_id_t;
#define KQ_ROUTER_ID_MAX 4095
typedef uint16_t kq_router_interface_t;
typedef uint32_t kq_ecmp_id_t;

enum kq_ip_version {
    KQ_IP_VERSION_NONE = 0,
    KQ_IP_VERSION_IPV4 = 1,
    KQ_IP_VERSION_IPV6 = 2
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kq_ip_version_t;

typedef struct kq_ip_addr {
    uint32_t version;       /* kq_ip_version_t */
    union {
        struct in_addr ipv4;
        struct in6_addr ipv6;
    } addr;
} kq_ip_addr_t;

typedef struct kq_ip_prefix {
    uint32_t version;       /* kq_ip_version_t */
    union {
        struct { struct in_addr addr, mask; } ipv4;
        struct { struct in6_addr addr, mask; } ipv6;
    } prefix;
} kq_ip_prefix_t;

enum kq_uc_route_type {
    KQ_UC_ROUTE_TYPE_NEXT_HOP = 0,
    KQ_UC_ROUTE_TYPE_LOCAL = 1,
    KQ_UC_ROUTE_TYPE_IP2ME = 2,
    KQ_UC_ROUTE_TYPE_MAX = 2
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kq_uc_route_type_t;

#define KQ_ROUTE_NEXT_HOPS_MAX 64

typedef struct kq_uc_route_data {
    uint32_t action;            /* kq_router_action_t */
    uint32_t next_hop_cnt;
    uint32_t trap_prio;
    kq_ip_addr_t next_hop_list[KQ_ROUTE_NEXT_HOPS_MAX];
    uint32_t type;              /* kq_uc_route_type_t */
    union {
        kq_ecmp_id_t ecmp_id;           /* KQ_UC_ROUTE_TYPE_NEXT_HOP */
        kq_router_interface_t erif;     /* KQ_UC_ROUTE_TYPE_LOCAL */
    } uc_route_param;
    uint64_t cookie;            /* echoed in the asynchronous completion */
} kq_uc_route_data_t;

/* Route filter: criteria with a zero flag are off. */
typedef struct kq_uc_route_filter {
    uint32_t filter_by_type;    /* 1: only routes of type */
    uint32_t type;              /* kq_uc_route_type_t */
    uint32_t filter_by_erif;    /* 1: only local routes through erif */
    kq_router_interface_t erif;
    uint16_t reserved;
} kq_uc_route_filter_t;

typedef struct kq_uc_route_get_entry {
    kq_ip_prefix_t network_addr;
    kq_uc_route_data_t route_data;
} kq_uc_route_get_entry_t;

/* cmd: ADD (22 when present), EDIT (21 when missing), SET (add or replace),
 * DELETE (21 when missing), DELETE_ALL (every route of vrid; network_addr and
 * route_data may be NULL).  The prefix's host bits must be clear; a prefix
 * whose version is neither IPv4 nor IPv6 answers PARAM_ERROR. */
KQ_NODISCARD kq_status_t kq_api_router_uc_route_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                       kq_router_id_t vrid, const kq_ip_prefix_t *network_addr,
                                       const kq_uc_route_data_t *route_data);

/* cmd GET (17): the route of network_addr, *count 1.  GET_FIRST (27) and
 * GET_NEXT (18): up to *count (at most KQ_API_PAGE_MAX) routes of vrid of the
 * key's IP version that pass the filter (may be NULL), in prefix order,
 * after network_addr for GET_NEXT; *count becomes the number returned; the end
 * answers ENTRY_NOT_FOUND with *count 0.  With entries NULL and *count 0, any
 * command answers the number of such routes. */
KQ_NODISCARD kq_status_t kq_api_router_uc_route_get(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                       kq_router_id_t vrid, const kq_ip_prefix_t *network_addr,
                                       const kq_uc_route_filter_t *filter,
                                       kq_uc_route_get_entry_t *entries, uint32_t *count);

#ifdef __cplusplus
}

static_assert(sizeof(kq_device_hw_info_t) == 4);
static_assert(sizeof(kq_api_sdk_version_t) == 196 && offsetof(kq_api_sdk_version_t, kq_api) == 64 &&
              offsetof(kq_api_sdk_version_t, kq_kqd) == 128);
static_assert(sizeof(kq_dbg_api_logger_params_t) == 2076 &&
              offsetof(kq_dbg_api_logger_params_t, size_limit) == 4 &&
              offsetof(kq_dbg_api_logger_params_t, file_count) == 8 &&
              offsetof(kq_dbg_api_logger_params_t, log_dir) == 12 &&
              offsetof(kq_dbg_api_logger_params_t, rotate_policy) == 1036 &&
              offsetof(kq_dbg_api_logger_params_t, flush_interval_ms) == 1040 &&
              offsetof(kq_dbg_api_logger_params_t, filter_path) == 1044);
static_assert(sizeof(kq_user_channel_t) == 24 && offsetof(kq_user_channel_t, fd) == 8);
#endif

#endif /* KQ_API_H */
