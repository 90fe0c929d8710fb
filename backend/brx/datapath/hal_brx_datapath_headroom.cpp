// PFC headroom and the lossy defaults (see hal_brx_datapath_headroom.h).
//
// The headroom must cover what is still on the wire and in the PHY when the
// pause frame takes effect: one MTU in flight plus the cable's round trip,
// the PHY delay and a fixed margin, scaled by the cell overhead of small
// packets.  The arithmetic is single precision, step by step, so that the
// numbers match those the rest of the system was sized with.
#include "hal_brx_datapath_headroom.h"

#include <hal_datapath_port.h>
#include <hal_link_settings.h>
#include <kq_api_port_settings.h>

#include "hal_brx_chip_datapath.h"
#include "l3/hal_brx_l3.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"
#include "port/hal_brx_port_info.h"
#include "port/hal_brx_port_link.h"
#include "port/hal_brx_port_settings.h"
#include "port/hal_brx_port_speed.h"
#include "port/hal_brx_port_speed_conv.h"
#include "core/hal_brx_sdk_handle.h"

namespace {

// Bytes: 19 KiB, or the 29 KiB of the next constant when ar_condition holds. xon_base feeds both
// the Xon threshold and the headroom of a lossy priority group, so a change here moves both.
constexpr int32_t kXonBase = 19456;
constexpr int32_t kXonBaseAr = 29696;
constexpr int32_t kMgmtHeadroom = 10240;
// Taken off the operational MTU before the sizes are computed: 9238 becomes 9216.
constexpr int32_t kMtuOverhead = 22;
constexpr uint32_t kDescriptorsLossy = 48;

bool ar_condition()
{
    return hal_brx_is_chip_ar_cvnx() && ar_config.enabled;
}

int32_t xon_base()
{
    return ar_condition() ? kXonBaseAr : kXonBase;
}

// An 800G port has twice the Xon threshold and lossy headroom; a 400G port
// too on a chip whose description says so.
bool doubled(uint32_t speed)
{
    // 800G doubles whatever the chip description says, while 400G needs its flag. No other speed
    // doubles.
    return (speed == 400000 && hal_brx_chip_datapath_get()->double_xon_at_400g) || speed == 800000;
}

// PHY delay table value of a speed (in 512-bit units).
double phy_delay(uint32_t speed)
{
    // reserved_bytes turns this into KB with 512 / 8192, so 394 at 100G becomes 24.625 KB. A speed
    // outside the table yields 0, which drops the PHY term from the sum.
    switch (speed) {
    case 10: case 100: case 1000: case 10000: case 20000:
        return 67;
    case 25000:
        return 80;
    case 40000:
        return 118;
    case 50000: case 56000:
        return 147.5;
    case 100000:
        return 394;
    case 200000:
        return 453;
    case 400000: case 800000:
        return 905;
    default:
        return 0;
    }
}

int32_t xon_of(uint32_t speed)
{
    // A speed not listed, 0 included, gives a threshold of 0, which still counts as valid in the
    // final check of the record. With the 19456 base a doubled port gets 38912.
    const int32_t b = xon_base();
    switch (speed) {
    case 1000: case 10000: case 20000: case 25000: case 40000: case 50000: case 56000: case 100000: case 200000:
        return b;
    case 400000: case 800000:
        return doubled(speed) ? 2 * b : b;
    default:
        return 0;
    }
}

float cell_factor(uint32_t cell)
{
    // The factor is buffer bytes used per packet byte. A 64-byte packet filling a 256-byte cell
    // costs 4 times its size; with 96-byte cells a 97-byte packet spills into a second cell, 192 /
    // 97 or about 1.98. Any other cell size gives 0, which removes the delay term in
    // reserved_bytes.
    switch (cell) {
    case 96:
        return static_cast<float>(2.0 * 96 / 97);
    case 144: case 192: case 256:
        return static_cast<float>(cell / 64.0);
    default:
        return 0;
    }
}

int32_t reserved_bytes(uint32_t speed, int32_t m, int32_t cable, uint32_t cell)
{
    const float mtu_kb = static_cast<float>(m / 1024.0);
    // The division by 1000 is done on integers, so a speed below 1000 Mb/s contributes no cable
    // term. A cable length of 100 at 100G gives 200000 / 16220.16, about 12.33 KB.
    const float cable_kb = static_cast<float>(cable * (2.0 * static_cast<double>(speed / 1000) * 10) / 16220.16);
    const float phy_kb = static_cast<float>(phy_delay(speed) * 512 / 8192);
    // ns at speed Mb/s, in KB: ns * speed / (8 * 1000 * 1024).
    const float extra_kb =
        static_cast<float>(static_cast<double>(hal_brx_chip_datapath_get()->headroom_extra_delay_ns) * speed / 8192000);
    const float delay_kb = (((mtu_kb + cable_kb) + phy_kb) + 0.8f) + extra_kb;
    // p weighs 64-byte packets against MTU-sized ones. At 100 the MTU part of the divisor is
    // multiplied by zero, so g is 100 for any MTU and the delay is scaled by the cell factor
    // alone.
    constexpr int p = 100;
    const float g = static_cast<float>(640000.0 / (64.0 * p + (100 - p) * static_cast<double>(mtu_kb) * 1024));
    const float f = cell_factor(cell);
    const float gf = g * f;
    // Example at 100G with m 1500, cable length 100, 256-byte cells and no extra delay: delay_kb
    // is 1.465 + 12.330 + 24.625 + 0.8 = 39.22, gf is 400, and 1024 * (1.465 + 4 * 39.22) gives
    // about 162145 bytes. One MTU is added outside the scaling.
    const float reserved = static_cast<float>(
        1024.0 * (static_cast<double>(mtu_kb) + (static_cast<double>(gf) + (100.0 - g)) * delay_kb / 100.0));
    return static_cast<int32_t>(reserved);
}

const char *name_of(hal_brx_backend *backend, int32_t hal_port)
{
    char *name = nullptr;
    // A failed lookup, a null name and an empty name all end as null, so callers have one test for
    // choosing the log line without a name.
    if (hal_brx_port_get_linux_intf_by_hal_port(backend, static_cast<uint32_t>(hal_port), &name) != 0 || !name ||
        !*name)
        return nullptr;
    return name;
}

} // namespace

extern "C" {

uint32_t _hal_brx_dynamic_fc_attr_calculate(hal_brx_backend *backend, int32_t hal_port, void *fc_record)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return HAL_SH_DP_NO_DATA;
    auto *fc = static_cast<hal_datapath_port_fc *>(fc_record);
    if (!fc)
        return HAL_SH_DP_INVALID;
    const uint32_t cell = data->cell_size;
    const uint32_t port = static_cast<uint32_t>(hal_port);
    const uint32_t lid = hal_brx_hal2lid(backend, port);
    uint16_t max_mtu = 0, oper_mtu = 0;
    // A failed read does not end the function. It is logged and blocks the calculation below, but
    // the values already in the record are still validated.
    const kq_status_t st = kq_api_port_mtu_get(brx_handle, lid, &max_mtu, &oper_mtu);
    const char *name = name_of(backend, hal_port);
    if (st != KQ_STATUS_SUCCESS) {
        if (name)
            HAL_BRX_ERR("ERR %s: hal-port - %d, lid - %#x MTU get failed: %s", name, hal_port, lid, kq_status_str(st));
        else
            HAL_BRX_ERR("ERR hal-port - %d, lid - %#x MTU get failed: %s", hal_port, lid, kq_status_str(st));
    }
    const bool up = (hal_brx_port_state_get(backend, port) & 1) != 0;
    hal_link_settings settings{};
    hal_brx_port_settings_get(backend, port, &settings);
    // A zero or negative speed becomes 0, which the speed tables answer with their default of 0.
    const uint32_t speed = settings.speed > 0 ? static_cast<uint32_t>(settings.speed) : 0;
    const int32_t cable = fc->cable_len;
    if (cable <= 0) {
        if (name)
            HAL_BRX_ERR("ERR %s: hal-port - %d, Invalid cable length configured: %d", name, hal_port, cable);
        else
            HAL_BRX_ERR("ERR hal-port - %d, Invalid cable length configured: %d", hal_port, cable);
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_DATAPATH,
                   "hal_port:%d Port state: %d, speed: %u cable_len:%d duplex: %u max_mtu %d oper_mtu %d "
                   "fc_attr_override: %d status %s",
                   hal_port, up ? 1 : 0, speed, cable, settings.duplex, max_mtu, oper_mtu, fc->fc_attr_overwrite,
                   kq_status_str(st));
    // If any of these conditions fails, the three values stay as the caller passed them and go
    // straight to the sign check.
    if (!fc->fc_attr_overwrite && fc->tx_enable && up && st == KQ_STATUS_SUCCESS && cable > 0) {
        const int32_t m = static_cast<int32_t>(oper_mtu) - kMtuOverhead;
        fc->xon_th = xon_of(speed);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_DATAPATH, "Dynamically calculate Xon threshold. speed:%d xon:%d", speed,
                       fc->xon_th);
        fc->res_bytes = reserved_bytes(speed, m, cable, cell);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_DATAPATH, "Dynamically calculate reserved bytes. speed:%d res_bytes:%d", speed,
                       fc->res_bytes);
        // One chip-specific speed adds an MTU to Xoff; a table value of 0 switches this off. With
        // xon 19456 and m 9216, Xoff is 28672 at that speed and 19456 at the others.
        const uint32_t mtu_speed = hal_brx_chip_datapath_get()->xoff_mtu_speed;
        const bool mtu_term = mtu_speed != 0 && speed == mtu_speed;
        fc->xoff_th = mtu_term ? fc->xon_th + m : fc->xon_th;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_DATAPATH, "Dynamically calculate Xoff threshold. speed:%d xoff:%d", speed,
                       fc->xoff_th);
    }
    // Computed and user-supplied values both pass through here, so a negative value left in a
    // record that was not recalculated also returns invalid, without the error line.
    if (fc->xon_th >= 0 && fc->xoff_th >= 0 && fc->res_bytes >= 0)
        return HAL_SH_DP_OK;
    if (fc->fc_attr_overwrite) {
        if (name)
            HAL_BRX_ERR("ERR %s: hal-port - %d, Invalid xon/xoff/hr configured", name, hal_port);
        else
            HAL_BRX_ERR("ERR hal-port - %d, Invalid xon/xoff/hr configured", hal_port);
    }
    return HAL_SH_DP_INVALID;
}

int32_t _lossy_pg_hr_get(hal_brx_backend *backend, int32_t hal_port, uint8_t management)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    // Without the port entry the speed is unknown, so the plain base is returned undoubled, also
    // for the management group.
    if (!port) {
        HAL_BRX_ERR("ERR port_info NULL for hal_port %d, returning BRX_HEADROOM_DEFAULT(%f)", hal_port,
                    static_cast<double>(xon_base()));
        return xon_base();
    }
    // Management starts from 10240 instead of the Xon base, and both double by the same speed
    // rule: 20480 for management at 800G.
    int32_t value = management ? kMgmtHeadroom : xon_base();
    const int32_t speed = hal_brx_port_speed_get(port);
    if (speed > 0 && doubled(static_cast<uint32_t>(speed)))
        value *= 2;
    return value;
}

uint32_t _lossy_ePort_pool_res_packets_get(hal_brx_backend *backend, int32_t hal_port)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port) {
        HAL_BRX_ERR("ERR port_info NULL for hal_port %d, returning DESCRIPTOR_RESERVED_EPORT_POOL_LOSSY_SPLIT(%d)",
                    hal_port, static_cast<int>(kDescriptorsLossy));
        return kDescriptorsLossy;
    }
    // Width 4 reserves 96 descriptors and width 8 reserves 192. Every other width falls through to
    // the single share of 48.
    if (port->width == 4)
        return 2 * kDescriptorsLossy;
    if (port->width == 8)
        return 4 * kDescriptorsLossy;
    return kDescriptorsLossy;
}

} // extern "C"
