// ACL module (HAL_BRX_MODULE_ACL).
#pragma once

#include "hal_brx_module.h"

extern "C" {

struct hal_brx_acl_module_ops {
    hal_brx_module_chip_ops chip;
    uint8_t (*atcam_supported_cb)(void);   // slot 5; absent: supported
};

HAL_BRX_MODULE_DECLARE(acl, acl, hal_brx_acl_module_ops, void);

struct hal_brx_if;
// Policy-based switching rules follow a change of the interface's VLAN
// membership (removed 0: a member was added, 1: one was removed).
void hal_brx_acl_pbs_scan_update(struct hal_brx_backend *backend, struct hal_brx_if *ifp, uint8_t removed);

// The adaptive-routing packet-hash internal ACL (*enable 1 creates it).
// 1 made, 0 failed (logged).
uint8_t hal_brx_flx_acl_ar_packet_hash_add(struct hal_brx_backend *backend, uint8_t *enable);

} // extern "C"
