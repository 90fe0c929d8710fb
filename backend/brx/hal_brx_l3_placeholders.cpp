// Services the layer-3 module calls whose own modules are not built yet
// (see hal_brx_chip_placeholders.h for the rule): each does the least its
// caller needs.
#include "hal_brx_l3.h"
#include "hal_brx_l3_internal.h"
#include "hal_brx_log.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(layer-3 dumps): nothing is printed yet.
void hal_brx_dump_async_route_info(zof_out *) {}


} // extern "C"
