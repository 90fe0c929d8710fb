// corvane4: every exported name of the chip (module list and chip hooks,
// datapath description, SDK bring-up, KVD model and RM hook, PTP row,
// internal ACL applications), one line per family.
#pragma once

#include "core/hal_brx_chip.h"
#include "acl_apps/hal_brx_chip_iacl.h"
#include "core/hal_brx_kvd.h"
#include "core/hal_brx_later_chip_sdk.h"
#include "port/hal_brx_ptp.h"
#include "core/hal_brx_rm.h"
#include "datapath/hal_brx_chip_datapath.h"

extern "C" {

HAL_BRX_LATER_CHIP_HOOKS_DECLARE(corvane4);
HAL_BRX_CHIP_DATAPATH_DECLARE(corvane4);
void hal_brx_corvane4_host_ifc_module_ops_set(hal_brx_module_chip_ops *mops);
HAL_BRX_LATER_CHIP_SDK_DECLARE(corvane4);
HAL_BRX_LATER_CHIP_KVD_DECLARE(corvane4, CORVANE4);
HAL_BRX_RM_CHIP_HOOK_DECLARE(corvane4);
HAL_BRX_CHIP_PTP_DECLARE(tq4);
HAL_BRX_CHIP_IACL_EVPN_MH_DECLARE(corvane4);
HAL_BRX_CHIP_IACL_QINQ_DECLARE(corvane4);
HAL_BRX_CHIP_IACL_AR_DECLARE(corvane4);

} // extern "C"
