/*
 * hal_brx_port_sdk.h - what the port code shares about its SDK and driver
 * calls: the process's SDK handle and device id, the PTYS read, and the
 * warm-start access bracket.
 */
#ifndef HAL_BRX_PORT_SDK_H
#define HAL_BRX_PORT_SDK_H

#include <stdint.h>

#include <kq_api.h>
#include <kqd.h>

#include "hal_brx_log.h"
#include "hal_brx_port_speed.h"
#include "hal_brx_sdk_handle.h"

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

inline void dpt_access_control_set(uint8_t dev_id, kqd_access_control_t mode)
{
    kqd_status_t st = kqd_dpt_set_access_control(dev_id, mode);
    if (st != KQD_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed to set access control in user space DPT, for device %d. error: %s\n",
                 dev_id, kqd_status_str(st));
    }
}

/* During a warm start, SDK writes that may touch hardware kept across the
 * restart are made with the driver's access control opened (1) before and
 * closed again (2) after them.  A failure of either step is only logged. */
class dpt_access_bracket {
public:
    explicit dpt_access_bracket(bool on, uint8_t dev_id = brx_dev_id) : on_(on), dev_id_(dev_id)
    {
        if (on_) {
            dpt_access_control_set(dev_id_, KQD_ACCESS_CONTROL_READ_ONLY);
        }
    }
    ~dpt_access_bracket()
    {
        if (on_) {
            dpt_access_control_set(dev_id_, KQD_ACCESS_CONTROL_READ_WRITE);
        }
    }
    dpt_access_bracket(const dpt_access_bracket &) = delete;
    dpt_access_bracket &operator=(const dpt_access_bracket &) = delete;

private:
    bool on_;
    uint8_t dev_id_;
};

}  // namespace hal_brx

#endif /* HAL_BRX_PORT_SDK_H */
