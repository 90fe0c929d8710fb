// Placeholders of the switch-port settings (hal_brx_port_swport_placeholders.h).
#include "hal_brx_port_swport_placeholders.h"

extern "C" {


} // extern "C"
