// Compiled by the abi suite with -fsyntax-only, once per case: only
// SLOT_RIGHT_TYPE may compile; each other case must be refused with the
// message the suite expects.
#include <cstdint>
#include <cstdio>

#include "core/hal_brx_backend.h"
#include "port/hal_brx_backend_slots_port.h"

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
#include "core/hal_brx_backend_slots.h"
HAL_BRX_BACKEND_SLOT_ROW(7, port_max_get, uint32_t (*)(hal_brx_backend *handle));
extern "C" {
#elif defined(SLOT_ROW_MISNAMED)
// A row whose name is not its slot's operation (slot 106 holds
// bond_max_get; the bonds' rows are not in sight here).
}
HAL_BRX_BACKEND_SLOT_ROW(106, bond_create, void (*)(hal_brx_backend *handle, uint32_t *max));
extern "C" {
#elif defined(SLOT_SECOND_ROW_MISPLACED)
// The second row of a name that stands in two must be its second slot
// (slot 93; the layer-2 rows are not in sight here).
}
HAL_BRX_BACKEND_SLOT_ROW_SECOND(92, vlan_dump_all, void (*)(hal_brx_backend *handle, FILE *out));
extern "C" {
#elif defined(SLOT_UNKNOWN_NAME)
uint8_t hal_brx_no_such_operation(hal_brx_backend *handle);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_no_such_operation);
#else
#error "no case chosen"
#endif
}
