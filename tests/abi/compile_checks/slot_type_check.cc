// Compiled by the abi suite with -fsyntax-only, once per case: only
// SLOT_RIGHT_TYPE may compile; each other case must be refused with the
// message the suite expects.
#include <cstdint>

#include "hal_brx_backend.h"
#include "hal_brx_backend_slots_port.h"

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
// Every slot has a row now, in its area's header: a file that fills slot 120
// without including the bonds' slot header has no row in sight.
void hal_brx_bond_evpn_mh_bum_resync(hal_brx_backend *handle);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_evpn_mh_bum_resync);
#elif defined(SLOT_ROW_TWICE)
// A row given again in another area: the whole table (which the library
// compiles once) does not compile.
}
#include "hal_brx_backend_slots.h"
HAL_BRX_BACKEND_SLOT_ROW(7, hal_brx_port_max_get, uint32_t (*)(hal_brx_backend *handle));
extern "C" {
#elif defined(SLOT_UNKNOWN_NAME)
uint8_t hal_brx_no_such_operation(hal_brx_backend *handle);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_no_such_operation);
#else
#error "no case chosen"
#endif
}
