/* Driver library of the corvane switch ASICs: device list, device open, the
 * device path table (DPT), register access and the driver's command channel.
 *
 * Statuses: the register-access and DPT calls answer a driver status
 * (kqd_status_t, 0..19, texts from kqd_status_str).  kqd_get_dev_list,
 * kqd_open_device and kqd_ioctl follow the system-call rule instead: 0 on
 * success, -1 with errno set on failure (kqd_get_dev_list may also answer a
 * positive number when the caller's array is too small).
 *
 * Every call here is recorded in the simulator's call log (kq_sim.h) in the
 * same sequence as the SDK's calls. */
#ifndef KQD_H
#define KQD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- statuses ---------------------------------------------------------- */

enum kqd_status {
    KQD_STATUS_SUCCESS = 0,
    KQD_STATUS_ERROR = 1,
    KQD_STATUS_NO_RESOURCES = 2,
    KQD_STATUS_NO_MEMORY = 3,
    KQD_STATUS_PARAM_ERROR = 4,
    KQD_STATUS_NOT_INITIALIZED = 5,
    KQD_STATUS_DEV_OPEN_ERROR = 6,
    KQD_STATUS_DEV_CLOSE_ERROR = 7,
    KQD_STATUS_DEV_GET_ERROR = 8,
    KQD_STATUS_DEV_IOCTL_ERROR = 9,
    KQD_STATUS_HANDLE_ERROR = 10,
    KQD_STATUS_INVALID_ACCESS_CMD = 11,
    KQD_STATUS_TIMEOUT = 12,
    KQD_STATUS_ACCESS_CMD_UNSUPPORTED = 13,
    KQD_STATUS_NO_PATH = 14,
    KQD_STATUS_FW_ERROR = 15,
    KQD_STATUS_FW_BUSY = 16,
    KQD_STATUS_FW_NO_RESOURCE = 17,
    KQD_STATUS_FW_PROFILE_MEMORY_END = 18,
    KQD_STATUS_ALREADY_INITIALIZED = 19,
    KQD_STATUS_MAX = 19
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef int kqd_status_t;

/* Marks a call that answers a status; the same switch as the SDK's
 * (kq_api.h): a caller compiled with KQ_STATUS_CHECKED is warned when it
 * drops the answer or casts it to void. */
#ifndef KQ_NODISCARD
#if defined(KQ_STATUS_CHECKED) && defined(__cplusplus)
#define KQ_NODISCARD [[nodiscard, gnu::warn_unused_result]]
#elif defined(KQ_STATUS_CHECKED)
#define KQ_NODISCARD __attribute__((warn_unused_result))
#else
#define KQ_NODISCARD
#endif
#endif

/* Text of a driver status; "Unknown return code" outside 0..19. */
const char *kqd_status_str(int status);

/* ---- log callback ------------------------------------------------------ */

/* Same shape as the SDK's log callback (kq_api.h): severity, module name,
 * message.  Severities: 1 error, 3 warning, 15 info, 31 debug. */
typedef void (*kqd_log_cb_t)(uint32_t severity, const char *module_name, const char *msg);

/* ---- device list and open ---------------------------------------------- */

#define KQD_DEV_LIST_MAX 253   /* entries of the caller's name array */
#define KQD_DEV_NAME_LEN 32    /* bytes of each name buffer */

/* Driver device handle (what kqd_open_device hands out; never 0 once open). */
typedef int kqd_handle_t;

/* Fills dev_names[0 .. n-1] (each a KQD_DEV_NAME_LEN-byte buffer) with the
 * board's device names ("/dev/kqdev<id>") and sets *count to n.  *count is the
 * capacity on entry.  Answers 0 on success, -1 with errno for NULL arguments
 * or an injected errno, and the number of devices when the capacity is too
 * small (nothing is written then). */
KQ_NODISCARD int kqd_get_dev_list(char **dev_names, uint32_t *count);

/* Opens a device listed by kqd_get_dev_list; 0 and *handle set, or -1 with
 * errno (ENOENT for an unknown name, EINVAL for NULL). */
KQ_NODISCARD int kqd_open_device(const char *dev_name, kqd_handle_t *handle);
/* Closes a handle from kqd_open_device; 0 or -1 with errno EBADF. */
KQ_NODISCARD int kqd_close_device(kqd_handle_t handle);

/* ---- device path table and register access ----------------------------- */

/* Initialises the user-space device path table; 0 on success. */
KQ_NODISCARD int kqd_dpt_init(int dpt_arg, kqd_log_cb_t log_cb, uint32_t verbosity);

/* Initialises register access; a driver status. */
KQ_NODISCARD kqd_status_t kqd_access_reg_init(int reg_arg, kqd_log_cb_t log_cb, uint32_t verbosity);

/* Access control of a device's path: 1 read-only, 2 read-write. */
enum kqd_access_control {
    KQD_ACCESS_CONTROL_NONE = 0,
    KQD_ACCESS_CONTROL_READ_ONLY = 1,
    KQD_ACCESS_CONTROL_READ_WRITE = 2
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef int kqd_access_control_t;

/* A driver status; KQD_STATUS_PARAM_ERROR for an unknown device id or mode. */
KQ_NODISCARD kqd_status_t kqd_dpt_set_access_control(uint8_t dev_id, kqd_access_control_t access);

/* ---- driver command channel -------------------------------------------- */

/* Command numbers of kqd_ioctl. */
enum kqd_ioctl_cmd_num {
    KQD_CMD_SET_PCI_PROFILE = 1,     /* arg: pointer to the SDK block's PCI profile (KQD_PCI_PROFILE_SIZE bytes) */
    KQD_CMD_RESET = 10,              /* arg: device id as a plain value */
    KQD_CMD_SET_PARTITION_PORT = 13, /* arg: pointer to kqd_partition_record_t */
    KQD_CMD_ADD_DEV_PATH = 23,       /* arg: pointer to kqd_dev_path_t */
    KQD_CMD_SET_CMD_IFC_PATH = 26,   /* arg: pointer to kqd_dev_path_t or kqd_path_select_t */
    KQD_CMD_SET_EMAD_PATH = 27,      /* arg: pointer to kqd_path_select_t */
    KQD_CMD_SET_MAD_PATH = 28,       /* arg: pointer to kqd_path_select_t */
    KQD_CMD_SET_CR_ACCESS_PATH = 29  /* arg: pointer to kqd_path_select_t */
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kqd_ioctl_cmd_num_t;

/* Path kinds of the path records. */
enum kqd_path_kind {
    KQD_PATH_KIND_NONE = 0,
    KQD_PATH_KIND_PCI_PROBE = 1,
    KQD_PATH_KIND_I2C = 2,
    KQD_PATH_KIND_PCI = 3
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kqd_path_kind_t;

/* Command block: the command number, then a pointer or a plain value. */
typedef struct kqd_ioctl_cmd {
    uint32_t cmd;
    uint32_t reserved;
    uint64_t arg;
} kqd_ioctl_cmd_t;

/* Device path record (commands 23 and 26). */
typedef struct kqd_dev_path {
    uint8_t dev_id;
    uint8_t reserved0[3];
    uint32_t path_kind;     /* kqd_path_kind_t */
    uint32_t pci_location;  /* bus/device/function of the device */
    uint8_t reserved1[12];
    uint8_t is_local;
    uint8_t reserved2[7];
} kqd_dev_path_t;

/* Path selection record (commands 26..29).  It has the size of the path
 * record, so the driver can read either behind command 26. */
typedef struct kqd_path_select {
    uint8_t dev_id;
    uint8_t reserved0[3];
    uint32_t path_kind;     /* kqd_path_kind_t */
    uint8_t reserved1[24];
} kqd_path_select_t;

/* Partition record (command 13). */
typedef struct kqd_partition_record {
    uint8_t dev_id;
    uint8_t swid;
    uint16_t port;          /* the partition's port number */
} kqd_partition_record_t;

#define KQD_PCI_PROFILE_SIZE 1272

/* 0 on success; -1 with errno set otherwise (EINVAL: unknown command, NULL
 * record, unknown device; EBADF: handle not open; ENODEV: device not on the
 * board; injected errnos from kq_sim.h). */
KQ_NODISCARD int kqd_ioctl(kqd_handle_t handle, kqd_ioctl_cmd_t *cmd);

/* ---- registers --------------------------------------------------------- */

/* Register-access metadata. */
enum kqd_reg_access_cmd {
    KQD_REG_ACCESS_GET = 3,
    KQD_REG_ACCESS_SET = 4
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kqd_reg_access_cmd_t;

typedef struct kqd_reg_meta {
    uint32_t access_cmd;    /* kqd_reg_access_cmd_t */
    uint8_t dev_id;         /* 255: the first device of the board */
    uint8_t swid;
    uint8_t reserved[6];
} kqd_reg_meta_t;

/* Completion handler of an asynchronous access; every caller passes NULL and
 * the access completes before the call returns. */
typedef void (*kqd_reg_handler_t)(void *reg, kqd_status_t status, void *context);

/* MGIR: general information (read-only). */
typedef struct kqd_reg_mgir {
    uint16_t hw_revision;
    uint16_t device_id;
    uint32_t fw_major;
    uint32_t fw_minor;
    uint32_t fw_sub_minor;
    uint8_t reserved[136];
} kqd_reg_mgir_t;

/* PSPA: switch partition of a local port (swid 255: the port is not mapped). */
typedef struct kqd_reg_pspa {
    uint8_t swid;
    uint8_t local_port;     /* low 8 bits of the local port */
    uint8_t sub_port;
    uint8_t lp_msb;         /* bits 8 and 9 of the local port */
    uint8_t reserved[4];
} kqd_reg_pspa_t;

/* PTYS: port type and speed.  Capability masks use KQD_SPEED_* bits. */
typedef struct kqd_reg_ptys {
    uint8_t local_port;
    uint8_t lp_msb;
    uint8_t proto_mask;     /* 4: ethernet */
    uint8_t reserved0;
    uint32_t ext_eth_proto_capability;
    uint32_t eth_proto_capability;
    uint32_t ext_eth_proto_admin;
    uint32_t eth_proto_admin;
    uint32_t ext_eth_proto_oper;
    uint32_t eth_proto_oper;
    uint8_t reserved1[4];
} kqd_reg_ptys_t;

/* Speed bits of the extended capability mask of PTYS: the chip's extended
 * protocol bit numbers (one bit per speed and lane count). */
enum {
    KQD_SPEED_1G = 1u << 1,
    KQD_SPEED_10G = 1u << 4,
    KQD_SPEED_40G = 1u << 5,
    KQD_SPEED_25G = 1u << 6,
    KQD_SPEED_50G = 1u << 8,    /* one lane */
    KQD_SPEED_100G = 1u << 9,   /* four lanes */
    KQD_SPEED_200G = 1u << 12,  /* four lanes */
    KQD_SPEED_400G = 1u << 15,  /* eight lanes */
    KQD_SPEED_800G = 1u << 19   /* eight lanes */
};

/* PMLP: module and lanes of a local port (width 0: not mapped). */
typedef struct kqd_reg_pmlp {
    uint8_t diff_rx_tx;
    uint8_t reserved0;
    uint8_t local_port;
    uint8_t lp_msb;
    uint8_t width;
    uint8_t lane[8];
    uint8_t rx_lane[8];
    uint8_t module[8];
    uint8_t slot[8];
    uint8_t reserved1[3];
} kqd_reg_pmlp_t;

/* QUERY_RSRC_INFO: a firmware resource figure by id. */
#define KQD_RSRC_ID_MAX_PORTS 0x2002
typedef struct kqd_reg_query_rsrc_info {
    uint32_t rsrc_id;
    uint32_t reserved;
    uint64_t value;
} kqd_reg_query_rsrc_info_t;

/* PTASv2: port tuning settings of a local port. */
typedef struct kqd_reg_ptasv2 {
    uint8_t reserved0[4];
    uint8_t local_port;     /* offset 4 */
    uint8_t reserved1[6];
    uint8_t linkup_flow_a;  /* offset 11 */
    uint8_t reserved2;
    uint8_t linkup_flow_b;  /* offset 13 */
    uint8_t reserved3[6];
    uint8_t short_tuning;   /* offset 20 */
    uint8_t reserved4[11];
} kqd_reg_ptasv2_t;

/* TNGCR: tunnel global configuration. */
typedef struct kqd_reg_tngcr {
    uint8_t reserved0[15];
    uint8_t nve_enc_orig;   /* offset 15 */
    uint8_t nve_enc_orig_we;/* offset 16 */
    uint8_t reserved1[79];
} kqd_reg_tngcr_t;

/* MCIA: a chunk of a transceiver module's EEPROM. */
typedef struct kqd_reg_mcia {
    uint8_t reserved0[2];
    uint8_t module;         /* offset 2 */
    uint8_t slot;           /* offset 3 */
    uint8_t status;         /* offset 4: non-zero, no data */
    uint8_t i2c_addr;       /* offset 5: 0x50 or 0x51 */
    uint8_t page;           /* offset 6 */
    uint8_t reserved1;
    uint16_t dev_addr;      /* offset 8 */
    uint16_t size;          /* offset 10 */
    uint32_t data[12];      /* offset 12: four bytes each, first byte most significant */
} kqd_reg_mcia_t;

/* SPVC: port VLAN classification. */
typedef struct kqd_reg_spvc {
    uint8_t local_port;
    uint8_t reserved;
    uint8_t i_et0, i_et1, i_et2;
    uint8_t et0, et1, et2;
} kqd_reg_spvc_t;

/* Software rate limiter of a trap group (write-only). */
typedef struct kqd_reg_sw_rate_limiter {
    uint32_t reserved0;
    uint32_t group_id;
    uint32_t reserved1[3];
} kqd_reg_sw_rate_limiter_t;

/* Every accessor: (register record, metadata, count 1, handler NULL, context
 * NULL).  GET answers the device's register contents (board defaults until
 * written), SET stores them.  Driver status; PARAM_ERROR for NULL records, a
 * count other than 1, an unknown device or local port; INVALID_ACCESS_CMD for
 * a command other than GET/SET (MGIR is read-only).  Faults: the accessor's
 * name fails every access; "kqd_access_reg_ptasv2:3" / ":4" (and the same
 * for tngcr and spvc) only its reads / writes. */
#define KQD_REG_ACCESSOR(name, type) \
    kqd_status_t kqd_access_reg_##name(type *reg, kqd_reg_meta_t *meta, uint32_t count, \
                                       kqd_reg_handler_t handler, void *context);
KQD_REG_ACCESSOR(mgir, kqd_reg_mgir_t)
KQD_REG_ACCESSOR(pspa, kqd_reg_pspa_t)
KQD_REG_ACCESSOR(ptys, kqd_reg_ptys_t)
KQD_REG_ACCESSOR(pmlp, kqd_reg_pmlp_t)
KQD_REG_ACCESSOR(query_rsrc_info, kqd_reg_query_rsrc_info_t)
KQD_REG_ACCESSOR(ptasv2, kqd_reg_ptasv2_t)
KQD_REG_ACCESSOR(tngcr, kqd_reg_tngcr_t)
KQD_REG_ACCESSOR(mcia, kqd_reg_mcia_t)
KQD_REG_ACCESSOR(spvc, kqd_reg_spvc_t)
KQD_REG_ACCESSOR(sw_rate_limiter_set, kqd_reg_sw_rate_limiter_t)
#undef KQD_REG_ACCESSOR

/* ---- host-interface file descriptors ----------------------------------- */

/* A host-interface channel descriptor as the SDK hands it out (kq_api.h
 * kq_fd_t is this record). */
typedef struct kqd_fd {
    int fd;                 /* the OS descriptor; -1 when closed */
    uint32_t reserved0;
    uint64_t reserved1;
} kqd_fd_t;

/* The OS descriptor of a channel, for select()/poll(); a driver status
 * (PARAM_ERROR for NULL or a descriptor that is not open). */
KQ_NODISCARD kqd_status_t kqd_fd_get(kqd_fd_t fd, int *os_fd);

#ifdef __cplusplus
}

static_assert(sizeof(kqd_ioctl_cmd_t) == 16 && offsetof(kqd_ioctl_cmd_t, arg) == 8);
static_assert(sizeof(kqd_dev_path_t) == 32 && offsetof(kqd_dev_path_t, path_kind) == 4 &&
              offsetof(kqd_dev_path_t, pci_location) == 8 && offsetof(kqd_dev_path_t, is_local) == 24);
static_assert(sizeof(kqd_path_select_t) == sizeof(kqd_dev_path_t) &&
              offsetof(kqd_path_select_t, path_kind) == 4);
static_assert(sizeof(kqd_partition_record_t) == 4 && offsetof(kqd_partition_record_t, swid) == 1 &&
              offsetof(kqd_partition_record_t, port) == 2);
static_assert(sizeof(kqd_reg_meta_t) == 12 && offsetof(kqd_reg_meta_t, dev_id) == 4 &&
              offsetof(kqd_reg_meta_t, swid) == 5);
static_assert(sizeof(kqd_reg_mgir_t) == 152 && offsetof(kqd_reg_mgir_t, device_id) == 2);
static_assert(sizeof(kqd_reg_pmlp_t) == 40 && offsetof(kqd_reg_pmlp_t, width) == 4 &&
              offsetof(kqd_reg_pmlp_t, lane) == 5 && offsetof(kqd_reg_pmlp_t, module) == 21);
static_assert(sizeof(kqd_reg_ptasv2_t) == 32 && offsetof(kqd_reg_ptasv2_t, local_port) == 4 &&
              offsetof(kqd_reg_ptasv2_t, linkup_flow_a) == 11 && offsetof(kqd_reg_ptasv2_t, linkup_flow_b) == 13 &&
              offsetof(kqd_reg_ptasv2_t, short_tuning) == 20);
static_assert(sizeof(kqd_reg_tngcr_t) == 96 && offsetof(kqd_reg_tngcr_t, nve_enc_orig) == 15);
static_assert(sizeof(kqd_reg_mcia_t) == 60 && offsetof(kqd_reg_mcia_t, module) == 2 &&
              offsetof(kqd_reg_mcia_t, status) == 4 && offsetof(kqd_reg_mcia_t, page) == 6 &&
              offsetof(kqd_reg_mcia_t, dev_addr) == 8 && offsetof(kqd_reg_mcia_t, size) == 10 &&
              offsetof(kqd_reg_mcia_t, data) == 12);
static_assert(sizeof(kqd_reg_spvc_t) == 8 && offsetof(kqd_reg_spvc_t, i_et0) == 2 &&
              offsetof(kqd_reg_spvc_t, et0) == 5);
static_assert(sizeof(kqd_reg_sw_rate_limiter_t) == 20 && offsetof(kqd_reg_sw_rate_limiter_t, group_id) == 4);
static_assert(sizeof(kqd_fd_t) == 16);
#endif

#endif /* KQD_H */
