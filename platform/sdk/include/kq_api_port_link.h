/*
 * kq_api_port_link.h - the link side of a port beyond its state: what the
 * rate and legacy speed sets hold next to the port's capability, the
 * operational rate or speed the link came up with, and the PHY's FEC modes.
 */
#ifndef KQ_API_PORT_LINK_H
#define KQ_API_PORT_LINK_H

#include <stdint.h>

#include <kq_api.h>
#include <kq_api_port.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The port's media type record returned with the rate capability (not
 * interpreted by the model: all zero). */
typedef struct kq_port_rate_type {
    uint8_t raw[48];
} kq_port_rate_type_t;

/* Operational rate values (kq_api_port_rate_get); 0 while the link is down. */
enum kq_port_oper_rate {
    KQ_PORT_OPER_RATE_NONE = 0,
    KQ_PORT_OPER_RATE_100M = 1,
    KQ_PORT_OPER_RATE_1G = 2,
    KQ_PORT_OPER_RATE_10G = 3,
    KQ_PORT_OPER_RATE_25G = 4,
    KQ_PORT_OPER_RATE_40G = 5,
    KQ_PORT_OPER_RATE_50G_1X = 6,
    KQ_PORT_OPER_RATE_50G_2X = 7,
    KQ_PORT_OPER_RATE_100G_1X = 8,
    KQ_PORT_OPER_RATE_100G_2X = 9,
    KQ_PORT_OPER_RATE_100G_4X = 10,
    KQ_PORT_OPER_RATE_200G_2X = 11,
    KQ_PORT_OPER_RATE_200G_4X = 12,
    KQ_PORT_OPER_RATE_400G_4X = 13,
    KQ_PORT_OPER_RATE_400G_8X = 14,
    KQ_PORT_OPER_RATE_800G_8X = 15
};

/* The rate set last given to kq_api_port_rate_set (all clear when none),
 * the port's capability and its media type.  PARAM_NULL without outputs. */
KQ_NODISCARD kq_status_t kq_api_port_rate_capability_get(kq_api_handle_t handle, uint32_t log_port,
                                            kq_port_rate_bitmask_t *admin_rate,
                                            kq_port_rate_bitmask_t *capability,
                                            kq_port_rate_type_t *type);
/* The operational rate (enum kq_port_oper_rate): an up link runs at the
 * fastest rate of its rate set that its lanes carry (or at the rate a test
 * gave it with kq_sim_port_oper_rate_set). */
KQ_NODISCARD kq_status_t kq_api_port_rate_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *oper_rate);
/* The legacy speed set last given to kq_api_port_speed_admin_set (all clear
 * when none) and the operational legacy speed value (0 while down). */
KQ_NODISCARD kq_status_t kq_api_port_speed_get(kq_api_handle_t handle, uint32_t log_port,
                                  kq_port_speed_capability_t *admin_speed, uint32_t *oper_speed);

/* FEC admin modes: 0 automatic, 1 none, 2 RS, 4 BASE-R; operational mode
 * bits: 1 none, 2 RS, 4 BASE-R. */
enum kq_port_fec_mode {
    KQ_PORT_FEC_AUTO = 0,
    KQ_PORT_FEC_NONE = 1,
    KQ_PORT_FEC_RS = 2,
    KQ_PORT_FEC_BASER = 4
};
/* The FEC admin mode of one PHY speed group of the port (the group numbers
 * are the SDK's; any is kept).  PARAM_ERROR for another admin mode. */
KQ_NODISCARD kq_status_t kq_api_port_phy_mode_set(kq_api_handle_t handle, uint32_t log_port, uint32_t phy_speed,
                                     uint32_t admin_mode);
/* The admin mode of a speed group (automatic when never set) and the
 * operational FEC mode of the port. */
KQ_NODISCARD kq_status_t kq_api_port_phy_mode_get(kq_api_handle_t handle, uint32_t log_port, uint32_t phy_speed,
                                     uint32_t *admin_mode, uint32_t *oper_mode);

#ifdef __cplusplus
}
static_assert(sizeof(kq_port_rate_type_t) == 48);
#endif

#endif /* KQ_API_PORT_LINK_H */
