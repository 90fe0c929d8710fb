/* SDK calls of the chip bring-up that the rest of the model does not cover:
 * the fatal-failure detection switch and the texts of the TCAM optimisation
 * settings. */
#ifndef KQ_API_CHIP_H
#define KQ_API_CHIP_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* cmd KQ_ACCESS_CMD_ENABLE (10) or KQ_ACCESS_CMD_DISABLE (11); any other
 * command answers CMD_UNSUPPORTED.  The last setting is kept. */
KQ_NODISCARD kq_status_t kq_api_dbg_fatal_failure_detection_set(kq_api_handle_t handle, kq_access_cmd_t cmd);

/* Tests: 1 after an enable, 0 after a disable, -1 before either. */
int kq_sim_fatal_failure_detection_get(void);

/* TCAM optimisation mode of the SDK initialisation block. */
typedef enum kq_tcam_opt_mode {
    KQ_TCAM_OPT_MODE_DYNAMIC = 0,
    KQ_TCAM_OPT_MODE_STATIC = 1,
    KQ_TCAM_OPT_MODE_DISABLED = 2,
    KQ_TCAM_OPT_MODE_MAX = 2
} kq_tcam_opt_mode_t;

/* Its parameter: the replication factor the optimiser may use (0 none). */
typedef enum kq_tcam_opt_mode_param {
    KQ_TCAM_OPT_MODE_PARAM_NONE = 0,
    KQ_TCAM_OPT_MODE_PARAM_REPLICATION_16 = 1,
    KQ_TCAM_OPT_MODE_PARAM_REPLICATION_8 = 2,
    KQ_TCAM_OPT_MODE_PARAM_REPLICATION_4 = 3,
    KQ_TCAM_OPT_MODE_PARAM_REPLICATION_2 = 4,
    KQ_TCAM_OPT_MODE_PARAM_REPLICATION_0 = 5,
    KQ_TCAM_OPT_MODE_PARAM_MAX = 5
} kq_tcam_opt_mode_param_t;

/* "DYNAMIC", "STATIC", "DISABLED"; "UNKNOWN" for any other number. */
const char *kq_tcam_opt_mode_str(int mode);
/* "NONE", "REPLICATION_16", ..., "REPLICATION_0"; "UNKNOWN" otherwise. */
const char *kq_tcam_opt_mode_param_str(int param);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_CHIP_H */
