/* The SDK's layer-2 calls: bridges (vFIDs), VLAN membership of ports, port
 * VLAN ids and ingress filters, vport bindings of bridges, flood control,
 * the FDB of each vFID, unregistered-multicast flooding and MSTP.
 *
 * The model keeps what it is given and answers reads from it: it refuses an
 * object that names a missing one (a vFID that is no bridge, an MSTP
 * instance never added) with ENTRY_NOT_FOUND and the removal of one still in
 * use (a bridge with vports bound, an instance with VLANs) with
 * RESOURCE_IN_USE.  Adding what is there answers ENTRY_ALREADY_EXISTS and
 * removing what is not ENTRY_NOT_FOUND, after doing the rest of a list. */
#ifndef KQ_API_L2_H
#define KQ_API_L2_H

#include <stdint.h>

#include "kq_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t kq_fid_t;
typedef uint16_t kq_bridge_id_t; /* a bridge is known by its vFID */
typedef uint16_t kq_vlan_id_t;
typedef uint8_t kq_swid_t;
typedef uint16_t kq_mstp_inst_id_t;

#define KQ_FID_INVALID 0xffffu

/* ---- bridges ----------------------------------------------------------- */

/* CREATE (12): a new bridge, its vFID in *bridge_id; DESTROY (13): the
 * bridge of *bridge_id (RESOURCE_IN_USE while vports are bound to it). */
KQ_NODISCARD kq_status_t kq_api_bridge_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_bridge_id_t *bridge_id);

/* Keyed walk over the bridges in vFID order (filter unused, may be NULL):
 * GET_FIRST (27) answers the lowest vFID, GET_NEXT (18) the next above
 * *key (which need not exist), up to *count (1..KQ_API_PAGE_MAX) ids in
 * bridge_list and *count set to the number written.  Past the last bridge:
 * ENTRY_NOT_FOUND with *count 0 and bridge_list untouched.  With
 * bridge_list NULL and *count 0: the number of bridges.  PARAM_NULL without
 * count or, for GET_NEXT, key. */
KQ_NODISCARD kq_status_t kq_api_bridge_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_bridge_id_t *key,
                                   const void *filter, kq_bridge_id_t *bridge_list, uint32_t *count);

/* ADD (1) / DELETE (3) one vport to / from a bridge. */
KQ_NODISCARD kq_status_t kq_api_bridge_vport_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_bridge_id_t bridge_id,
                                    uint32_t vport);
/* The same for count (bridge, vport) pairs; the first status other than
 * success, ENTRY_ALREADY_EXISTS (add) and ENTRY_NOT_FOUND (delete) stops it. */
KQ_NODISCARD kq_status_t kq_api_bridge_vport_multi_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                          const kq_bridge_id_t *bridge_ids, const uint32_t *vports, uint32_t count);
/* The vports bound to a bridge (count-first). */
KQ_NODISCARD kq_status_t kq_api_bridge_vport_get(kq_api_handle_t handle, kq_bridge_id_t bridge_id, uint32_t *vports,
                                    uint32_t *count);

/* ---- VLAN membership, PVID, ingress filter ---------------------------- */

/* A port in a VLAN's member list. */
typedef struct kq_vlan_ports {
    uint32_t log_port;
    uint32_t is_untagged; /* 0 tagged */
    uint32_t reserved;
} kq_vlan_ports_t;

/* A VLAN in a port's VLAN list. */
typedef struct kq_port_vlans {
    kq_vlan_id_t vid;
    uint32_t is_untagged; /* 0 tagged */
    uint32_t reserved;
} kq_port_vlans_t;

/* ADD (1) / DELETE (3) count ports to / from VLAN vid of swid. */
KQ_NODISCARD kq_status_t kq_api_vlan_ports_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid, kq_vlan_id_t vid,
                                  const kq_vlan_ports_t *ports, uint32_t count);
/* Members of a VLAN (count-first). */
KQ_NODISCARD kq_status_t kq_api_vlan_ports_get(kq_api_handle_t handle, kq_swid_t swid, kq_vlan_id_t vid, kq_vlan_ports_t *ports,
                                  uint32_t *count);
/* ADD (1) / DELETE (3) one port to / from count VLANs; an ADD of a VLAN the
 * port is in already rewrites its egress tagging. */
KQ_NODISCARD kq_status_t kq_api_vlan_port_multi_vlan_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                            const kq_port_vlans_t *vlans, uint32_t count);
/* ADD (1) sets the port's VLAN id, DELETE (3) puts back VLAN 1. */
KQ_NODISCARD kq_status_t kq_api_vlan_port_pvid_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                      kq_vlan_id_t pvid);
KQ_NODISCARD kq_status_t kq_api_vlan_port_pvid_get(kq_api_handle_t handle, uint32_t log_port, kq_vlan_id_t *pvid);
/* Ingress filter mode of a port (0 off, 1 on). */
KQ_NODISCARD kq_status_t kq_api_vlan_port_ingr_filter_set(kq_api_handle_t handle, uint32_t log_port, uint32_t mode);
KQ_NODISCARD kq_status_t kq_api_vlan_port_ingr_filter_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *mode);

/* ---- flood control ----------------------------------------------------- */

/* ADD_PORTS (23) blocks flooding of one flood type of vFID fid to count
 * ports; DELETE_PORTS (24) unblocks them. */
KQ_NODISCARD kq_status_t kq_api_fdb_flood_control_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid, kq_fid_t fid,
                                         uint32_t flood_type, uint32_t count, const uint32_t *log_ports);
/* The ports blocked (count-first). */
KQ_NODISCARD kq_status_t kq_api_fdb_flood_control_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t flood_type,
                                         uint32_t *count, uint32_t *log_ports);

/* The flood group of a vFID: the multicast container (NVE flood type) its
 * broadcast, unknown-unicast and multicast traffic is replicated to.  ADD (1;
 * 22 when the vFID has one), SET (15; replaces it, adds when missing),
 * DELETE (3; 21 when missing).  The container must exist. */
KQ_NODISCARD kq_status_t kq_api_fdb_flood_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid, kq_fid_t fid,
                                 uint32_t container_id);
/* The flood vector of a vFID: its flood group's container, 0 without one. */
KQ_NODISCARD kq_status_t kq_api_fdb_flood_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t *flood_vector);

/* ---- FDB of a vFID ----------------------------------------------------- */

/* Learn modes: 0 don't learn, 1 auto learn, 2 control learn. */
KQ_NODISCARD kq_status_t kq_api_fdb_fid_learn_mode_set(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t mode);
KQ_NODISCARD kq_status_t kq_api_fdb_fid_learn_mode_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t *mode);
KQ_NODISCARD kq_status_t kq_api_fdb_port_learn_mode_set(kq_api_handle_t handle, uint32_t log_port, uint32_t mode);
KQ_NODISCARD kq_status_t kq_api_fdb_port_learn_mode_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *mode);
/* Unicast MACs of a vFID. */
KQ_NODISCARD kq_status_t kq_api_fdb_uc_fid_count_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t *count);
/* SET (15) the most unicast MACs a vFID takes (KQ_FDB_UC_NO_LIMIT: none). */
#define KQ_FDB_UC_NO_LIMIT 0xffffffffu
KQ_NODISCARD kq_status_t kq_api_fdb_uc_limit_fid_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid, kq_fid_t fid,
                                        uint32_t limit);
KQ_NODISCARD kq_status_t kq_api_fdb_uc_limit_fid_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t *limit);
/* Flushes the unicast MACs of a vFID, of one port in a vFID, and the
 * multicast MACs of a vFID. */
KQ_NODISCARD kq_status_t kq_api_fdb_uc_flush_fid_set(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid);
KQ_NODISCARD kq_status_t kq_api_fdb_uc_flush_port_fid_set(kq_api_handle_t handle, uint32_t log_port, kq_fid_t fid);
KQ_NODISCARD kq_status_t kq_api_fdb_mc_flush_fid_set(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid);

/* A unicast MAC entry (132 bytes). */
typedef struct kq_fdb_uc_mac_addr_params {
    kq_fid_t fid_vid;
    uint8_t mac_addr[6];
    uint32_t log_port;
    uint32_t entry_type; /* 0 static, 1 dynamic */
    uint32_t action;
    uint32_t dest_type;  /* 0 logical port, 1 next hop, 2 ECMP */
    union {
        kq_ecmp_id_t ecmp_id;
        struct {
            uint32_t type;
            kq_ip_addr_t ip;
            uint32_t tunnel_id;
        } next_hop;
        uint8_t raw[104];
    } dest;
} kq_fdb_uc_mac_addr_params_t;

/* ADD (1) / DELETE (3) count MACs.  *count goes in as the number of entries
 * and comes back as the number not processed (0 when all went through): an
 * add beyond its vFID's limit (NO_RESOURCES) or naming a vFID that is no
 * bridge, a delete of a MAC that is not there (ENTRY_NOT_FOUND). */
KQ_NODISCARD kq_status_t kq_api_fdb_uc_mac_addr_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid,
                                       const kq_fdb_uc_mac_addr_params_t *entries, uint32_t *count);

/* Fast local protection of a bridge: one rule per (vFID, key kind, logical
 * port) sends the bridge's MACs of that port to an ECMP container (a later
 * rule of the same key replaces it), or, keyed on the container, back to the
 * port.  Key 124 bytes, data 120 bytes; the chip keeps both as given.  A
 * redirect naming a missing container, or a return of a port not redirected
 * to that container, answers ENTRY_NOT_FOUND; a container is not destroyed
 * while a redirect names it. */
typedef struct kq_fdb_uc_local_protect_key {
    kq_bridge_id_t bridge_id;   /* 0: the vFID */
    uint16_t reserved0;
    uint32_t key_kind;          /* 4 */
    uint32_t dest_type;         /* 8: 0 logical port, 2 ECMP container */
    kq_ecmp_id_t ecmp_id;       /* 12 */
    uint8_t reserved[104];
    uint32_t log_port;          /* 120 */
} kq_fdb_uc_local_protect_key_t;
typedef struct kq_fdb_uc_local_protect_data {
    uint32_t data_kind;         /* 0 */
    uint32_t dest_type;         /* 4 */
    kq_ecmp_id_t ecmp_id;       /* 8 */
    uint8_t reserved[104];
    uint32_t log_port;          /* 116 */
} kq_fdb_uc_local_protect_data_t;
KQ_NODISCARD kq_status_t kq_api_fdb_uc_local_protect_set(kq_api_handle_t handle, const kq_fdb_uc_local_protect_key_t *key,
                                            const kq_fdb_uc_local_protect_data_t *data);

/* ---- unregistered multicast ------------------------------------------- */

KQ_NODISCARD kq_status_t kq_api_fdb_unreg_mc_flood_mode_set(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t mode);
KQ_NODISCARD kq_status_t kq_api_fdb_unreg_mc_flood_mode_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t *mode);
KQ_NODISCARD kq_status_t kq_api_fdb_unreg_mc_flood_ports_set(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid,
                                                const uint32_t *log_ports, uint32_t count);
KQ_NODISCARD kq_status_t kq_api_fdb_unreg_mc_flood_ports_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid,
                                                uint32_t *log_ports, uint32_t *count);

/* ---- MSTP -------------------------------------------------------------- */

/* ADD (1) / DELETE (3) an instance (RESOURCE_IN_USE while VLANs are in it). */
KQ_NODISCARD kq_status_t kq_api_mstp_inst_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid,
                                 kq_mstp_inst_id_t inst_id);
/* ADD (1) / DELETE (3) count vFIDs to / from an instance; a vFID is in one
 * instance at a time, an add moves it. */
KQ_NODISCARD kq_status_t kq_api_mstp_inst_vlan_list_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid,
                                           kq_mstp_inst_id_t inst_id, const kq_fid_t *fids, uint32_t count);
/* The vFIDs of an instance (count-first). */
KQ_NODISCARD kq_status_t kq_api_mstp_inst_vlan_list_get(kq_api_handle_t handle, kq_swid_t swid, kq_mstp_inst_id_t inst_id,
                                           kq_fid_t *fids, uint32_t *count);
/* Port states: 1 discarding, 2 learning, 3 forwarding. */
KQ_NODISCARD kq_status_t kq_api_mstp_inst_port_state_set(kq_api_handle_t handle, kq_swid_t swid, kq_mstp_inst_id_t inst_id,
                                            uint32_t log_port, uint32_t state);
KQ_NODISCARD kq_status_t kq_api_mstp_inst_port_state_get(kq_api_handle_t handle, kq_swid_t swid, kq_mstp_inst_id_t inst_id,
                                            uint32_t log_port, uint32_t *state);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_L2_H */
