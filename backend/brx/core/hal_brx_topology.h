/*
 * hal_brx_topology.h - the switch's multi-device topology: the devices'
 * topology attributes and the forwarding trees of the switch configuration
 * document, parsed once, and the registration of each device and of the
 * trees joining it to the devices added before with the SDK.
 *
 * Device bring-up calls topo_xml_device_add once per device, after the
 * device and its ports were registered with the SDK, while the switch
 * configuration document is still loaded.
 */
#ifndef HAL_BRX_TOPOLOGY_H
#define HAL_BRX_TOPOLOGY_H

#include <stdint.h>

#include <kq_api_topo.h>
#include <scew.h>
#include "hal_brx_status.h"

/* Sizes of the tables indexed by what the file says. */
#define HAL_BRX_TOPO_DEVICES_MAX 55   /* device ids 0..54 */
#define HAL_BRX_TOPO_TREES_MAX 54     /* tree keys 1..53 */

/* Statuses of the parse steps. */
#define HAL_BRX_TOPO_ST_OK 0u
#define HAL_BRX_TOPO_ST_FILTER_NOMEM 4u   /* allocation failure in the tree filter */
#define HAL_BRX_TOPO_ST_NOMEM 6u          /* missing argument, or allocation failure */
#define HAL_BRX_TOPO_ST_MISSING 7u        /* required element missing or empty */
#define HAL_BRX_TOPO_ST_RANGE 14u         /* a number beyond the table it indexes */

extern "C" {

extern uint8_t topo_xml_db_fl;
extern int32_t __device_count;
extern int32_t topo_tree_count;
extern uint8_t topo_device_cnt;
extern uint8_t topo_device_arr[HAL_BRX_TOPO_DEVICES_MAX];
extern uint16_t topo_tree_arr[HAL_BRX_TOPO_TREES_MAX];

/* Registers device dev_id (and the trees joining it to the devices added
 * before) with the SDK and declares it ready; 1 on success. */
HAL_BRX_NODISCARD uint8_t topo_xml_device_add(uint8_t dev_id);
/* Forgets device dev_id when an add of it failed part-way, so that a later
 * bring-up adds it again (a record the SDK took from the failed add is taken
 * as it is). Nothing for a device not added. */
void topo_xml_device_forget(uint8_t dev_id);

/* The one-time parse of the loaded switch configuration document; a failed
 * parse answers its status again on every later call. */
uint32_t topo_xml_params_initialize(void);
HAL_BRX_NODISCARD uint32_t topo_xml_params_get(void);
HAL_BRX_NODISCARD uint32_t __eth_tree_params_get(void);
HAL_BRX_NODISCARD uint32_t __topo_eth_device_params_get(void);
uint32_t __parse_tree_count_section(int32_t *count);
uint32_t __parse_device_count_section(int32_t *count);
HAL_BRX_NODISCARD uint32_t __parse_eth_tree_params_section(kq_topo_tree_t *tree, scew_element *element);
HAL_BRX_NODISCARD uint32_t __parse_eth_tree_neigh_params_section(kq_topo_tree_neigh_t *neigh, scew_element *element);
uint32_t __parse_eth_tree_node_params_section(kq_topo_tree_node_t *node, scew_element *element);
uint32_t __topo_parse_eth_device_params_section(kq_topo_device_t *device, scew_element *element,
                                                uint32_t *device_state);

/* 0 and node type and tree handle count copied when the parsed devices have
 * device->dev_id; 1 when not. */
uint32_t topo_device_params_get_from_parse_db(kq_topo_device_t *device);
/* The parsed trees dev_id takes part in, restricted to the devices present
 * (present[id] != 0); out has room for topo_tree_count records. */
HAL_BRX_NODISCARD uint32_t topo_tree_params_get_from_parse_db(const uint8_t *present, kq_topo_tree_t *out, uint8_t *count,
                                            uint8_t dev_id);
/* Frees the arrays the first count tree records own (not the records). */
void topo_tree_free_mem(kq_topo_tree_t *trees, uint32_t count);
void topo_print_tree_info(kq_topo_tree_t *trees, uint32_t count);
void topo_print_device_info(kq_topo_device_t *devices, uint32_t count);

/* Forgets the parse and every added device, as at process start (a
 * simulated switch brought up again in the same process). */
void hal_brx_topo_reset(void);

}  // extern "C"

#endif /* HAL_BRX_TOPOLOGY_H */
