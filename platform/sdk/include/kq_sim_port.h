/*
 * kq_sim_port.h - what the simulated chip's ports do on their own and tests
 * drive: the operational and module state a link or a transceiver reports,
 * the connector type a transceiver tells, and the counts the traffic leaves in
 * the counter groups.
 */
#ifndef KQ_SIM_PORT_H
#define KQ_SIM_PORT_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api_port.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The link of a port goes up or down (until the next administrative change). */
void kq_sim_port_oper_state_set(uint32_t log_port, kq_port_oper_state_t oper);
/* A transceiver is plugged in or out. */
void kq_sim_port_module_state_set(uint32_t log_port, kq_port_module_state_t module);
void kq_sim_port_connector_type_set(uint32_t log_port, uint32_t type);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_PORT_H */
