// Compiled by the abi suite with -fsyntax-only, once per case: only
// SLOT_RIGHT_TYPE may compile; each other case must be refused with the
// message the suite expects.
#include <cstdint>

#if defined(SLOT_WITHOUT_ROW)
#define HAL_BRX_ABI_CHECK_HIDE_SLOT_120
#endif
#include "hal_brx_backend.h"

extern "C" {
#if defined(SLOT_RIGHT_TYPE)
uint32_t hal_brx_port_max_get(hal_brx_backend *handle);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_max_get);
#elif defined(SLOT_WRONG_RESULT)
int hal_brx_port_max_get(hal_brx_backend *handle);   // slot 7 answers uint32_t
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_max_get);
#elif defined(SLOT_WRONG_ARGUMENTS)
uint8_t hal_brx_port_name_get(hal_brx_backend *handle, uint32_t hal_port);   // no name buffer
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_name_get);
#elif defined(SLOT_WITHOUT_ROW)
// Every slot is built now: the check hides slot 120's row (before the
// include, HAL_BRX_ABI_CHECK_HIDE_SLOT_120) to see a slot without one refused.
void hal_brx_bond_evpn_mh_bum_resync(hal_brx_backend *handle);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_evpn_mh_bum_resync);
#elif defined(SLOT_UNKNOWN_NAME)
uint8_t hal_brx_no_such_operation(hal_brx_backend *handle);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_no_such_operation);
#else
#error "no case chosen"
#endif
}
