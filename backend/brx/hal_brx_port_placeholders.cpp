// Placeholders of the PORT module's callers; the rule is in
// hal_brx_chip_placeholders.h.
#include "hal_brx_port_placeholders.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(transceivers): no transceiver is known yet; -6 (no
// such device or address) and the record untouched.
int hal_brx_sfp_module_info_get(hal_brx_backend *, const char *, void *)
{
    return -6;
}

// HAL_BRX_PLACEHOLDER(transceivers): as above; the buffer untouched.
int hal_brx_sfp_eeprom_get(hal_brx_backend *, const char *, void *, uint8_t *)
{
    return -6;
}

} // extern "C"
