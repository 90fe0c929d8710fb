// What the datapath code asks of the chip: which QoS features it has and the
// few numbers in which its buffers and PFC headroom differ.  Each chip
// describes itself once (hal_brx_<chip>_datapath_get, beside its module
// list); chip detection installs the detected chip's description together
// with its module list, before any module record exists, so every datapath
// question, the first pass 1 included, finds it in place.
#pragma once

#include <cstdint>

// Alpha codes (dynamic quotas of shared buffers) the descriptions choose
// from; HAL_SH_ALPHA_INFINITY is the unlimited one.
enum hal_brx_alpha_code : int32_t {
    HAL_BRX_ALPHA_0 = 0,
    HAL_BRX_ALPHA_1 = 8,
    HAL_BRX_ALPHA_2 = 9,
    HAL_BRX_ALPHA_8 = 11,
    HAL_BRX_ALPHA_16 = 12,
};

struct hal_brx_chip_datapath {
    // Storm control (datapath slot 49, and the port code's storm-control
    // get and set).
    bool storm_control;
    // The answer of the datapath table's support query (slot 10).
    bool support_query;
    // The port's PTP shaper can be set.
    bool ptp_shaper;
    // Traffic classes 5 to 7 are scheduled strictly only: they take no ETS
    // weight and no minimum shaper.
    bool strict_only_top_tcs;

    // PFC headroom: a 400G port doubles its Xon threshold and lossy
    // headroom as an 800G port does.
    bool double_xon_at_400g;
    // The port speed (Mb/s) whose Xoff threshold is one MTU above its Xon
    // threshold (0: none; the others have Xoff equal to Xon).
    uint32_t xoff_mtu_speed;
    // A further delay the headroom covers, in ns at the port's speed.
    uint32_t headroom_extra_delay_ns;

    // Descriptor buffers are unlimited: descriptor pools are infinite and
    // every descriptor entry of a port takes HAL_SH_ALPHA_INFINITY.
    bool descriptors_unlimited;
    // An egress port's pool quota when the configuration gives none, and
    // the quota of its lossy descriptor pools.
    int32_t egress_port_alpha;
    // The quotas of the lossless descriptor entries: the lossless priority
    // group's and the port's on the flow-control ingress pool.
    int32_t lossless_pg_descriptor_alpha;
    int32_t lossless_port_descriptor_alpha;
};

extern "C" {

// The description the datapath code reads: the installed chip's or, before
// any is installed, the common one (storm control and the support query,
// no PTP shaper, no strict-only classes, the common headroom and quotas).
// Never null.
const hal_brx_chip_datapath *hal_brx_chip_datapath_get(void);
// Installs a chip's description (null: back to the common one).
void hal_brx_chip_datapath_set(const hal_brx_chip_datapath *chip);

} // extern "C"

// A chip's description, declared (use inside extern "C").
#define HAL_BRX_CHIP_DATAPATH_DECLARE(chip) const hal_brx_chip_datapath *hal_brx_##chip##_datapath_get(void)
