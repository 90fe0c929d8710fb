// Functions the PORT module's default set-up and its transceiver slots call
// whose own work comes later; each definition (hal_brx_port_placeholders.cpp)
// does the least its caller needs and says what builds it.
#pragma once

#include <stdint.h>

#include "hal_brx_if.h"

extern "C" {

struct hal_brx_backend;

// The transceiver of a port by its kernel name: its module information
// (type at byte 4, EEPROM length at 8, EEPROM count at 16, all 32-bit) and
// an EEPROM read.  0 or a negative error.
int hal_brx_sfp_module_info_get(struct hal_brx_backend *backend, const char *ifname, void *info);
int hal_brx_sfp_eeprom_get(struct hal_brx_backend *backend, const char *ifname, void *request, uint8_t *data);

} // extern "C"
