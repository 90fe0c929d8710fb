/*
 * kq_sim_port_link.h - what a port's link reports on its own and tests set:
 * its rate capability, the operational rate or legacy speed it came up
 * with, and the operational FEC mode.
 */
#ifndef KQ_SIM_PORT_LINK_H
#define KQ_SIM_PORT_LINK_H

#include <stdint.h>

#include <kq_api_port.h>

#ifdef __cplusplus
extern "C" {
#endif

void kq_sim_port_rate_capability_set(uint32_t log_port, const kq_port_rate_bitmask_t *capability);
void kq_sim_port_oper_rate_set(uint32_t log_port, uint32_t oper_rate);
void kq_sim_port_oper_speed_set(uint32_t log_port, uint32_t oper_speed);
void kq_sim_port_fec_oper_mode_set(uint32_t log_port, uint32_t oper_mode);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_PORT_LINK_H */
