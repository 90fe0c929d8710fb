// Placeholder for device bring-up, which platform initialisation calls now
// and whose own change builds the device records, lanes and ports.  Until
// then it only gives the port module the port count it requires.
#include "hal_brx_device_init.h"

#include <hal_core.h>

#include "hal_brx_platform.h"

extern "C" uint8_t hal_brx_devices_init(hal_brx_backend *handle)
{
    hal_brx_platform_config *cfg = hal_brx_platform_config_get(handle);
    cfg->total_ports = static_cast<uint16_t>(hal_num_ports_max);
    return 1;
}
