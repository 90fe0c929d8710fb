/* Simulator controls of the router model (the kq_sim.h counterpart of
 * kq_api_router.h and the router part of kq_api_ar.h).  kq_sim_reset
 * forgets them. */
#ifndef KQ_SIM_ROUTER_H
#define KQ_SIM_ROUTER_H

#include <stdint.h>

#include <kq_api_ar.h>
#include <kq_api_router.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A RIF as the chip keeps it: kq_sim_object_read("rif", id, ...). */
typedef struct kq_sim_rif {
    kq_router_id_t vrid;
    kq_router_interface_param_t params;
    kq_interface_attributes_t attrs;
    kq_router_interface_state_t state;
    uint32_t neighbours; /* neighbours held on it */
} kq_sim_rif_t;

/* Virtual routers held, and router MACs held over all RIFs. */
uint32_t kq_sim_vr_count(void);
uint32_t kq_sim_router_mac_count(void);
/* Whether rif holds mac as a router MAC. */
int kq_sim_router_mac_present(kq_router_interface_t rif, const uint8_t *mac);
/* Room of the router MAC table (kq_sim_reset: 65536); a full table answers
 * NO_RESOURCES to an add. */
void kq_sim_router_mac_capacity_set(uint32_t capacity);
/* A hardware object the model does not keep (a multicast container, say)
 * names rif while on is non-zero: its delete answers RESOURCE_IN_USE. */
void kq_sim_rif_in_use_set(kq_router_interface_t rif, int on);
/* Traffic hit the neighbour (sets its activity bit); -1 when missing. */
int kq_sim_router_neigh_activity_set(kq_router_interface_t rif, const kq_ip_addr_t *ip_addr);
/* The router settings kq_api_router_init_set took; -1 before it ran. */
int kq_sim_router_init_get(kq_router_general_param_t *general, kq_router_resources_param_t *resources);
/* The classifier record last set for id; -1 when none was. */
int kq_sim_ar_classifier_get(uint32_t id, kq_ar_classifier_attr_t *attr);
/* What kq_api_ar_counters_get answers from now on. */
void kq_sim_ar_counters_set(const kq_ar_counters_t *counters);
/* Use of a resource-manager software table the model does not count itself
 * (the ECMP table, type 11): used entries and size.  0, or -1 for a type
 * above KQ_RM_SDK_TABLE_TYPE_MAX. */
int kq_sim_rm_table_use_set(uint32_t type, uint32_t used, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_ROUTER_H */
