/*
 * hal_brx_port_sdk.h - what the port code shares about its SDK and driver
 * calls: the process's SDK handle and device id and the PTYS read.
 */
#ifndef HAL_BRX_PORT_SDK_H
#define HAL_BRX_PORT_SDK_H

#include <stdint.h>

#include <kq_api.h>
#include <kqd.h>

#include "core/hal_brx_log.h"
#include "hal_brx_port_speed.h"
#include "core/hal_brx_sdk_handle.h"

namespace hal_brx {

/* Register metadata of a get from the given device and switch partition. */
inline kqd_reg_meta_t reg_get_meta(uint8_t dev_id, uint8_t swid)
{
    kqd_reg_meta_t meta{};
    meta.access_cmd = KQD_REG_ACCESS_GET;
    meta.dev_id = dev_id;
    meta.swid = swid;
    return meta;
}

/* Reads the Ethernet protocols (PTYS) of a local port into ptys; the answer
 * is only meaningful when the driver status is success. */
inline kqd_status_t ptys_get(uint32_t local_port, uint8_t dev_id, uint8_t swid, kqd_reg_ptys_t &ptys)
{
    ptys = kqd_reg_ptys_t{};
    ptys.local_port = (uint8_t)(local_port & 0xFF);
    ptys.lp_msb = (uint8_t)((local_port >> 8) & 0x3);
    ptys.proto_mask = 4;   /* Ethernet */
    kqd_reg_meta_t meta = reg_get_meta(dev_id, swid);
    return kqd_access_reg_ptys(&ptys, &meta, 1, nullptr, nullptr);
}

/* The speed bitmap of a PTYS answer: the extended capability with bit 31
 * set when the chip reports one, else the legacy capability. */
inline uint32_t ptys_speed_bitmap(const kqd_reg_ptys_t &ptys)
{
    return ptys.ext_eth_proto_capability != 0
               ? (ptys.ext_eth_proto_capability | HAL_BRX_PORT_SPEED_EXT_BIT)
               : ptys.eth_proto_capability;
}

}  // namespace hal_brx

#endif /* HAL_BRX_PORT_SDK_H */
