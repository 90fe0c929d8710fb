/* The SDK's health events and the extended debug dump it writes when asked.
 *
 * A health event reaches the library on the notification channel of trap
 * KQ_TRAP_ID_HEALTH_EVENT: its receive information carries one
 * kq_health_event_t in event[] (event_len its size).  Tests inject one with
 * kq_sim_event_inject. */
#ifndef KQ_API_DBG_H
#define KQ_API_DBG_H

#include <stdint.h>

#include "kq_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KQ_TRAP_ID_HEALTH_EVENT 1042

/* Severities of a health event. */
enum kq_health_severity {
    KQ_HEALTH_SEVERITY_FATAL = 1,    /* the SDK cannot go on */
    KQ_HEALTH_SEVERITY_ERROR = 2,
    KQ_HEALTH_SEVERITY_CRITICAL = 3, /* worth a dump; the SDK goes on */
    KQ_HEALTH_SEVERITY_NOTICE = 4,   /* a report, e.g. on a dump */
};

/* Causes of a health event (the texts of kq_health_event_cause_str). */
enum kq_health_cause {
    KQ_HEALTH_CAUSE_NONE = 0,
    KQ_HEALTH_CAUSE_CMD_TIMEOUT = 1,
    KQ_HEALTH_CAUSE_FW_ERROR = 2,
    KQ_HEALTH_CAUSE_DRIVER_STALL = 3,
    KQ_HEALTH_CAUSE_BUS_ERROR = 4,
    KQ_HEALTH_CAUSE_MEMORY_ERROR = 5,
    KQ_HEALTH_CAUSE_DUMP_DONE = 6,
    KQ_HEALTH_CAUSE_DUMP_FAILED = 7,
    KQ_HEALTH_CAUSE_ECC_ERROR = 8,
    KQ_HEALTH_CAUSE_THERMAL = 9,
    KQ_HEALTH_CAUSE_FW_HANG = 10,
    KQ_HEALTH_CAUSE_MAX = 10
};

/* The event record of a health event. */
typedef struct kq_health_event {
    uint32_t device_id;
    uint32_t severity;          /* kq_health_severity */
    uint32_t cause;             /* kq_health_cause */
    uint32_t irisc_id;          /* the firmware core that reported, 0 for none */
    uint32_t was_debug_started; /* 1 when the SDK already started a dump */
} kq_health_event_t;

/* Texts of a severity and of a cause; "UNKNOWN" for any other number. */
const char *kq_health_severity_str(int severity);
const char *kq_health_event_cause_str(int cause);

/* What an extended dump is to hold, and where it goes. */
#define KQ_DBG_DUMP_PATH_MAX 256
typedef struct kq_dbg_extra_info {
    uint32_t dev_id;
    uint32_t reserved0;
    uint32_t reserved1;
    char path[KQ_DBG_DUMP_PATH_MAX]; /* an existing directory */
    uint8_t include_tables;
    uint8_t include_registers;
    uint8_t include_firmware;
    uint8_t include_crash_state;     /* the firmware's state after a hang */
} kq_dbg_extra_info_t;

/* Writes an extended debug dump into info->path.  PARAM_NULL for NULL,
 * PARAM_ERROR for an empty or unterminated path. */
KQ_NODISCARD kq_status_t kq_api_dbg_generate_dump_extra(kq_api_handle_t handle, const kq_dbg_extra_info_t *info);

/* Tests: the dumps asked so far, and the request of dump i (0 or -1). */
uint32_t kq_sim_dbg_dump_extra_count(void);
int kq_sim_dbg_dump_extra_get(uint32_t i, kq_dbg_extra_info_t *info);

#ifdef __cplusplus
}
static_assert(sizeof(kq_health_event_t) == 20);
#endif

#endif /* KQ_API_DBG_H */
