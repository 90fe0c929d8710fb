/* Simulator control of the topology and front-panel module models (the
 * kq_sim.h counterpart for kq_api_topo.h and kq_api_mgmt.h): read-back of
 * what the SDK was given, and the modules a board reports.  kq_sim_reset
 * forgets both. */
#ifndef KQ_SIM_TOPO_H
#define KQ_SIM_TOPO_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api_mgmt.h>
#include <kq_api_topo.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The device as the SDK keeps it; *ready (may be NULL) 1 after command 30.
 * 0, or -1 for a device never added. */
int kq_sim_topo_device_get(uint8_t dev_id, kq_topo_device_t *device, int *ready);

/* Number of trees the SDK holds. */
size_t kq_sim_topo_tree_count(void);

/* A tree as text, e.g. "qos=0 root=1 dev1(dirty=0)->2[3:5] dev2(dirty=0)->1[5:3]":
 * each neighbour with its nodes, each node with its local:peer port pairs.
 * NULL for an unknown handle; valid until the next call. */
const char *kq_sim_topo_tree_str(uint16_t tree_handle);

/* Replaces what kq_mgmt_phy_module_info_get answers for one module of the
 * board (by default: nothing plugged, the type of the board's cage for its
 * lane count).  0, or -1 for a module the board does not have. */
int kq_sim_module_info_set(uint8_t slot_id, uint8_t module_id, const kq_mgmt_phy_module_info_t *info);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_TOPO_H */
