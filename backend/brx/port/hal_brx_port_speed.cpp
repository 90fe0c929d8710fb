/*
 * Reading a port's speed capability from the chip, reprogramming it, and the
 * link flap (administratively down, change, back up) around PHY changes.
 */
#include "hal_brx_port_speed.h"
#include "hal_brx_port_speed_conv.h"
#include "core/hal_brx_device.h"
#include "hal_brx_port.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port_sdk.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_port_wrap.h"

#include <hal_core.h>
#include <kqd.h>

extern "C" {

uint8_t hal_brx_port_proto_capability_get(struct hal_brx_port_info_entry *port)
{
    kqd_reg_ptys_t ptys{};
    kqd_status_t st = hal_brx::ptys_get(port->local_port, 1, port->swid, ptys);
    if (st != KQD_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN Failed in PTYS get (PORT SPEED and CAPABILITY), error: %s, local_port = %u\n",
                  kqd_status_str(st), port->local_port);
        /* A zeroed answer would program a port without any speed: the
         * speed the port had stays, and the caller hears of the refusal. */
        return 0;
    }
    if (ptys.ext_eth_proto_capability != 0) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "ptys_reg: rate bitmap local_port: %d init_speed 0x%0x proto_capability :0x%x",
                 port->local_port, port->init_speed, ptys.ext_eth_proto_capability);
    } else {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "ptys_reg: speed bitmap local_port: %d init_speed 0x%0x proto_capability :0x%x",
                 port->local_port, port->init_speed, ptys.eth_proto_capability);
    }
    port->init_speed = hal_brx::ptys_speed_bitmap(ptys);
    return 1;
}

uint8_t hal_brx_port_flap_link_down(struct hal_brx_port_info_entry *port, uint8_t *was_up)
{
    *was_up = 0;
    kq_port_oper_state_t oper{};
    kq_port_admin_state_t admin{};
    kq_port_module_state_t module{};
    kq_status_t st = kq_api_port_state_get(brx_handle, port->lid, &oper, &admin, &module);
    if (st != KQ_STATUS_SUCCESS) {
        /* The state is unknown: the change waits for a flap that can bring
         * back what it takes down, rather than leave a port down or bring up
         * one the operator shut. */
        HAL_BRX_ERR("ERR Port - %s, port state get failed during link flap: %s", port->linux_intf,
                 kq_status_str(st));
        return 0;
    }
    /* A port an earlier flap left down is still the operator's up port. */
    const bool up = hal_brx_port_admin_up(admin);
    if (!up && !port->flap_up_owed)
        return 1;
    if (up) {
        st = hal_brx_sdk_port_state_set(brx_handle, port->lid, KQ_PORT_ADMIN_STATUS_DOWN);
        if (st != KQ_STATUS_SUCCESS) {
            /* still up: the change is not made on a running link */
            HAL_BRX_ERR("ERR Port - %s, port admin down failed during link flap: %s", port->linux_intf,
                     kq_status_str(st));
            return 0;
        }
    }
    *was_up = 1;
    return 1;
}

uint8_t hal_brx_port_flap_link_up(struct hal_brx_port_info_entry *port, uint8_t was_up)
{
    if (was_up != 1) {
        return 1;
    }
    kq_status_t st = hal_brx_sdk_port_state_set(brx_handle, port->lid, KQ_PORT_ADMIN_STATUS_UP);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Port - %s, port admin up failed during link flap: %s", port->linux_intf,
                 kq_status_str(st));
        port->flap_up_owed = 1;
        return 0;
    }
    port->flap_up_owed = 0;
    return 1;
}

uint8_t hal_brx_port_speed_convert(struct hal_brx_port_info_entry *port)
{
    /* The rate path takes extended-form bitmaps, the legacy path the others.
     * An extended bitmap that maps to no rate ("no speed", or only unknown
     * bits) is never handed to the legacy conversion, where its bit 31 would
     * read as a legacy 50G protocol. */
    const uint32_t conv = hal_brx_port_rate_convert_bitmap(port->init_speed, &port->rate_mode,
                                                           &port->rate_admin);
    if (conv == 0 && port->rate_mode == 1)
        return 1;
    port->rate_mode = 0;
    if (hal_brx_port_speed_ext_form(port->init_speed)) {
        HAL_BRX_ERR("ERR Port - %s, no speed to program on port 0x%x from speed bitmap 0x%x",
                 port->linux_intf, port->lid, port->init_speed);
        return 0;
    }
    hal_brx_port_speed_convert_bitmap_to_capability(port->init_speed, &port->speed_admin);
    return 1;
}

kq_status_t hal_brx_port_speed_set(const struct hal_brx_port_info_entry *port)
{
    if (port->rate_mode == 1)
        return kq_api_port_rate_set(brx_handle, port->lid, &port->rate_admin);
    return kq_api_port_speed_admin_set(brx_handle, port->lid, &port->speed_admin);
}

uint8_t hal_brx_port_speed_change(struct hal_brx_device *device,
                                  struct hal_brx_port_info_entry *port)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "changing port 0x%x speed 0x%x", port->lid, port->init_speed);
    /* nothing to program: the link is left alone */
    if (!hal_brx_port_speed_convert(port))
        return 0;

    uint8_t was_up = 0;
    if (!hal_brx_port_flap_link_down(port, &was_up))
        return 0;
    kq_status_t st;
    {
        hal_brx::issu_access_guard guard(hal_brx_device_id_get(device));
        st = hal_brx_port_speed_set(port);
    }
    const uint8_t back = hal_brx_port_flap_link_up(port, was_up);

    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Port - %s, Failed to set port 0x%x speed: %s", port->linux_intf, port->lid,
                 kq_status_str(st));
        return 0;
    }
    return back;
}

}  // extern "C"
