/* Control of the simulated switch ASIC behind the SDK (kq_api.h) and the
 * driver (kqd.h), for tests and the stand-in daemon program: the board, the
 * call log, fault injection, register contents, event injection on the
 * host-interface channels, read-back of what the SDK was given, and a reset
 * between tests.
 *
 * Boards.  Built in: "corvane", "corvane_a1", "corvane2", "corvane3",
 * "corvane4", "corvane5" (KQ_SIM_DEFAULT_BOARD at start, or the board named
 * by the environment variable KQ_SIM_BOARD: a built-in name or a board file).
 * One MGIR device id per generation (KQ_SIM_MGIR_DEVID_*); the revision is
 * 0xA0, 0xA1 for corvane_a1.  Each board has one device (id 1) with the
 * chip's local ports 1..num_ports (the firmware's maximum-port answer,
 * QUERY_RSRC_INFO KQD_RSRC_ID_MAX_PORTS).  The first modules x
 * lanes_per_module of them sit on the front-panel modules: the first lane of
 * each module carries a mapped port (PSPA swid 0, PMLP width = lanes), the
 * others are unmapped (swid 255, width 0) until the registers are written.
 * The chip's internal ports past the front panel are never mapped.
 *
 *   board        local ports  modules x lanes  speeds
 *   corvane      64           16 x 4           1G..100G
 *   corvane_a1   64           16 x 4           1G..100G
 *   corvane2     128          32 x 4           1G..200G
 *   corvane3     128          32 x 4           10G..400G
 *   corvane4     258          32 x 8           10G..800G
 *   corvane5     516          64 x 8           25G..800G
 *
 * Board file: one "key value..." per line, '#' starts a comment:
 *   board <name>                    required, first
 *   chip <built-in board name>      generation defaults (device id, revision,
 *                                   speeds, SDK chip type); required
 *   mgir_device_id <number>         overrides
 *   hw_revision <number>
 *   fw_status <number>              answer of kq_api_device_hw_info_get
 *   device <id> modules <n> lanes <n> [speeds <mask of KQD_SPEED_*>]
 *                                   one line per device, ids 1..127,
 *                                   local ports = modules x lanes;
 *                                   without any line: the chip's device
 *   devices none                    no device at all: kqd_get_dev_list
 *                                   answers an empty list
 * Numbers are decimal or 0x-hex.
 *
 * Call log.  Every SDK, driver and host-interface call appends one entry in
 * one sequence: function name, the arguments that matter as text, the status
 * answered (for -1/errno calls: -1 and the errno), and the record it was
 * given or answered (e.g. the driver command record, the packet sent).
 *
 * Faults.  A target is a function name ("kq_api_router_uc_route_set",
 * "kqd_access_reg_mgir") or, for one driver command the driver knows,
 * "kqd_ioctl:<number>"; any other name is refused.
 * A faulted call records itself and answers without touching the model:
 * status calls answer the status; kqd_open_device and kqd_ioctl answer -1
 * with the errno (kq_sim_fault_errno_set); kqd_get_dev_list answers -1 with
 * the errno of an errno fault, or the status of a status fault as its result
 * (a positive result: the list is refused). */
#ifndef KQ_SIM_H
#define KQ_SIM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <kqd.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KQ_SIM_DEFAULT_BOARD "corvane2"

#define KQ_SIM_MGIR_DEVID_CORVANE  0xCA01u
#define KQ_SIM_MGIR_DEVID_CORVANE2 0xCA02u
#define KQ_SIM_MGIR_DEVID_CORVANE3 0xCA03u
#define KQ_SIM_MGIR_DEVID_CORVANE4 0xCA04u
#define KQ_SIM_MGIR_DEVID_CORVANE5 0xCA05u

/* ---- boards ------------------------------------------------------------ */

/* Select a built-in board; 0, or -1 for an unknown name.  Selecting resets
 * the simulator (kq_sim_reset) and keeps the new board. */
int kq_sim_board_select(const char *name);
/* Load a board file / board text; 0, or -1 (kq_sim_last_error says why:
 * "line %u: ..."). */
int kq_sim_board_load(const char *path);
int kq_sim_board_parse(const char *text);
const char *kq_sim_last_error(void);

typedef struct kq_sim_board_info {
    const char *name;
    const char *chip;           /* generation: a built-in board name */
    uint32_t sdk_chip_type;     /* kq_chip_types_t */
    uint16_t mgir_device_id;
    uint16_t hw_revision;
    int32_t fw_status;
    uint32_t device_count;
} kq_sim_board_info_t;

typedef struct kq_sim_device_info {
    uint8_t dev_id;
    uint32_t num_ports;         /* local ports 1..num_ports */
    uint32_t modules;
    uint32_t lanes_per_module;
    uint32_t speeds;            /* KQD_SPEED_* mask */
} kq_sim_device_info_t;

int kq_sim_board_info_get(kq_sim_board_info_t *info);
/* index 0 .. device_count-1; 0 or -1. */
int kq_sim_device_info_get(uint32_t index, kq_sim_device_info_t *info);

/* ---- reset ------------------------------------------------------------- */

/* Forget everything programmed and recorded: SDK objects and handles, driver
 * state and registers, channels, call log, faults.  The board stays. */
void kq_sim_reset(void);

/* ---- call log ---------------------------------------------------------- */

typedef struct kq_sim_call {
    uint64_t seq;               /* 0, 1, 2, ... since the last clear */
    const char *func;
    const char *args;           /* e.g. "cmd=23 dev=1 kind=1 pci=0x420248" */
    int status;                 /* the status answered; -1 for errno calls */
    int err;                    /* errno of a failed errno call, else 0 */
    const void *record;         /* bytes of the record passed/answered */
    size_t record_len;
} kq_sim_call_t;

/* Pointers stay valid until the next clear or reset. */
size_t kq_sim_call_count(void);
int kq_sim_call_get(size_t index, kq_sim_call_t *call);
/* Index of the first call of func at or after from, or -1. */
long kq_sim_call_find(const char *func, size_t from);
size_t kq_sim_call_count_of(const char *func);
void kq_sim_calls_clear(void);
/* Recording in memory on (default, for tests) or off (benchmarks, the
 * stand-in daemon program). */
void kq_sim_call_log_enable(int on);
/* One line per call: "<seq> <func>(<args>) = <status>", with " errno <text>"
 * after a failed errno call. */
void kq_sim_call_log_dump(FILE *out);
/* Writes every call to out as it finishes, one line of the dump's form, with
 * or without the in-memory log (NULL stops).  The caller owns out and keeps
 * it open until it stops the stream; a line-buffered stream keeps each call
 * even when the process ends abruptly. */
void kq_sim_call_log_stream(FILE *out);

/* ---- faults ------------------------------------------------------------ */

enum kq_sim_fault_mode {
    KQ_SIM_FAULT_ALWAYS = 0,    /* every call until cleared */
    KQ_SIM_FAULT_ONCE = 1,      /* the next call only */
    KQ_SIM_FAULT_NTH = 2        /* only the nth call (1-based) from now */
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef int kq_sim_fault_mode_t;

/* 0, or -1 for a NULL/empty target, a target that names no call of the
 * stand-ins (a misspelt name would otherwise never fire), or nth 0 with
 * KQ_SIM_FAULT_NTH.  Setting a target again replaces its fault. */
int kq_sim_fault_set(const char *target, int status, kq_sim_fault_mode_t mode, uint32_t nth);
/* For the -1/errno driver calls: answer -1 with errno err. */
int kq_sim_fault_errno_set(const char *target, int err, kq_sim_fault_mode_t mode, uint32_t nth);
/* Clear one target, or every fault with NULL. */
void kq_sim_fault_clear(const char *target);
/* Armed faults that have not fired yet (cleared ones are forgotten): answers
 * their number, 0 when every armed fault fired; kq_sim_fault_unfired names
 * them, in name order, until the next call of kq_sim_faults_unfired. */
size_t kq_sim_faults_unfired(void);
const char *kq_sim_fault_unfired(size_t index);

/* ---- registers --------------------------------------------------------- */

/* Register names: "mgir", "pspa", "ptys", "pmlp", "query_rsrc_info",
 * "ptasv2", "tngcr", "mcia", "spvc", "sw_rate_limiter".  index: the local
 * port for port registers, the resource id for query_rsrc_info, the module
 * for mcia, 0 otherwise.  Read copies the current contents (board defaults
 * until written); write replaces them.  Both answer 0, or -1 for an unknown
 * device, register or index, or a length other than the record's. */
int kq_sim_reg_read(uint8_t dev_id, const char *reg, uint32_t index, void *buf, size_t len);
int kq_sim_reg_write(uint8_t dev_id, const char *reg, uint32_t index, const void *buf, size_t len);

/* One register instance written since the reset, by the library or a test.
 * config: its contents, and initial: the board's contents before anything
 * wrote it, both with the fields the world sets rather than a writer (a
 * port's capability and operational speed in ptys) zeroed; size bytes each.
 * readable: 0 for a write-only register, whose contents the chip never
 * answers.  The pointers are valid during the callback only. */
typedef struct kq_sim_reg_instance {
    uint8_t dev_id;
    const char *reg;            /* a register name, as kq_sim_reg_read takes it */
    uint32_t index;
    int readable;
    const void *config;
    const void *initial;
    size_t size;
} kq_sim_reg_instance_t;
/* Passes each written instance to fn in (device, register, index) order
 * until fn answers non-zero; answers how many were passed. */
size_t kq_sim_reg_written_walk(int (*fn)(const kq_sim_reg_instance_t *instance, void *ctx), void *ctx);

/* ---- SDK read-back ----------------------------------------------------- */

/* Copies the block last given to kq_api_sdk_init_set (at most len bytes);
 * answers its size (KQ_API_SDK_INIT_SIZE), or 0 when none was given. */
size_t kq_sim_sdk_init_block(void *buf, size_t len);

/* Lines of the SDK trace ring buffer (kq_trace_cbuff_log), oldest first;
 * NULL past the end.  Valid until the next trace line or reset. */
size_t kq_sim_trace_cbuff_count(void);
const char *kq_sim_trace_cbuff_line(size_t index);

/* ---- events ------------------------------------------------------------ */

typedef struct kq_sim_event {
    uint32_t source_log_port;   /* trapped packets */
    uint32_t is_lag;
    uint32_t lag_id;
    const void *event;          /* copied into kq_receive_info_t.event */
    size_t event_len;
    const void *data;           /* the packet / event buffer */
    size_t data_len;
} kq_sim_event_t;

/* Queue one message for trap_id on every channel registered for it on swid
 * (kq_api_host_ifc_trap_id_register_set); answers the number of channels it
 * was queued on, or -1 for a NULL event or an oversized one. */
int kq_sim_event_inject(uint32_t trap_id, uint8_t swid, const kq_sim_event_t *ev);
/* Queue one message on one channel (the descriptor from kq_api_host_ifc_open);
 * 0 or -1. */
int kq_sim_channel_inject(const kqd_fd_t *fd, uint32_t trap_id, const kq_sim_event_t *ev);
/* In a child forked from a process with open channels: gives each channel a
 * connection of its own on the same descriptor numbers (with the same
 * status flags), so what one child leaves queued never reaches another. */
void kq_sim_channels_renew(void);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_H */
