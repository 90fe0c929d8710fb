/* The SDK's management interface of the front-panel modules (cages): what
 * sits in a module. */
#ifndef KQ_API_MGMT_H
#define KQ_API_MGMT_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A front-panel module: slot (0 on a fixed board) and module number. */
typedef struct kq_mgmt_module_id {
    uint8_t slot_id;
    uint8_t module_id;
} kq_mgmt_module_id_t;

enum kq_mgmt_phy_module_type {
    KQ_MGMT_PHY_MODULE_TYPE_NONE = 0,
    KQ_MGMT_PHY_MODULE_TYPE_SFP = 1,
    KQ_MGMT_PHY_MODULE_TYPE_QSFP = 3,
    KQ_MGMT_PHY_MODULE_TYPE_QSFP_DD = 7,
    KQ_MGMT_PHY_MODULE_TYPE_OSFP = 8,
    /* A port without a pluggable cage (wired to a backplane). */
    KQ_MGMT_PHY_MODULE_TYPE_BACKPLANE = 13
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kq_mgmt_phy_module_type_t;

typedef struct kq_mgmt_phy_module_info {
    uint32_t present;            /* 1 when a transceiver is plugged */
    uint32_t module_type;        /* kq_mgmt_phy_module_type_t */
    uint32_t lane_count;
    uint32_t power_class;
    uint32_t reserved;
} kq_mgmt_phy_module_info_t;

/* Information of count modules: info[i] for ids[i].  PARAM_NULL without
 * lists, PARAM_ERROR for a count of 0 or a module the board does not have. */
KQ_NODISCARD kq_status_t kq_mgmt_phy_module_info_get(kq_api_handle_t handle, const kq_mgmt_module_id_t *ids,
                                        uint32_t count, kq_mgmt_phy_module_info_t *info);

#ifdef __cplusplus
}

static_assert(sizeof(kq_mgmt_module_id_t) == 2);
static_assert(sizeof(kq_mgmt_phy_module_info_t) == 20 && offsetof(kq_mgmt_phy_module_info_t, module_type) == 4);
#endif

#endif /* KQ_API_MGMT_H */
