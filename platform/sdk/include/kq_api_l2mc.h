/* The SDK's layer-2 multicast objects: multicast FDB entries (a port list per
 * (swid, vFID, MAC)), multicast-MAC groups (a (vFID, MAC) bound to a
 * multicast container) and the unregistered-multicast flood mode of each
 * (swid, vFID, flood type).  Conventions as in kq_api.h. */
#ifndef KQ_API_L2MC_H
#define KQ_API_L2MC_H

#include <kq_api.h>
#include <kq_api_l2.h>
#include <kq_api_mc.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kq_mac_addr {
    uint8_t ether_addr_octet[6];
} kq_mac_addr_t;

/* ---- multicast FDB entries ---------------------------------------------- */

/* cmd ADD (1): a new entry without ports (22 when present, 21 when fid is no
 * bridge); ADD_PORTS (23): the count ports join the entry (ports already in
 * it stay once); DELETE_PORTS (24): the count ports leave it (ports not in it
 * are skipped); DELETE (3): removes the entry.  23, 24 and 3 answer 21 for a
 * missing entry. */
KQ_NODISCARD kq_status_t kq_api_fdb_mc_mac_addr_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid, kq_fid_t fid,
                                       kq_mac_addr_t mac, const uint32_t *log_ports, uint32_t count);
/* The entry's ports (count-first: log_ports NULL and *count 0 answer the
 * count); 21 when missing. */
KQ_NODISCARD kq_status_t kq_api_fdb_mc_mac_addr_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, kq_mac_addr_t mac,
                                       uint32_t *log_ports, uint32_t *count);

/* ---- multicast-MAC groups ------------------------------------------------ */

typedef struct kq_fdb_mc_mac_key {
    kq_fid_t fid;
    uint8_t mac[6];
} kq_fdb_mc_mac_key_t;

typedef struct kq_fdb_mc_mac_data {
    uint32_t action; /* the FDB action, 0 forward */
    kq_mc_container_id_t container_id;
} kq_fdb_mc_mac_data_t;

/* Filter of the multicast entry walk (zeroed: every entry). */
typedef struct kq_fdb_mc_mac_key_filter {
    uint32_t filter_by_fid; /* 1: only entries of fid */
    kq_fid_t fid;
} kq_fdb_mc_mac_key_filter_t;

/* Walk over a partition's multicast entries in the order they were added:
 * GET_FIRST (27), GET_NEXT (18, after key, which must exist), up to *count
 * keys that pass the filter; none: ENTRY_NOT_FOUND with *count 0 and list
 * untouched.  NULL list and *count 0: the number that pass. */
KQ_NODISCARD kq_status_t kq_api_fdb_mc_mac_addr_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid,
                                            const kq_fdb_mc_mac_key_t *key, const kq_fdb_mc_mac_key_filter_t *filter,
                                            kq_fdb_mc_mac_key_t *list, uint32_t *count);

/* cmd ADD (1): binds the group to an existing container (PARAM_ERROR when
 * the container is missing, 21 when fid is no bridge, 22 when the group is
 * present); DELETE (3): removes the group (21 when missing).  A container
 * named by a group is in use. */
KQ_NODISCARD kq_status_t kq_api_fdb_mc_mac_addr_group_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                             const kq_fdb_mc_mac_key_t *key, const kq_fdb_mc_mac_data_t *data);
/* The group's data; 21 when missing. */
KQ_NODISCARD kq_status_t kq_api_fdb_mc_mac_addr_group_get(kq_api_handle_t handle, const kq_fdb_mc_mac_key_t *key,
                                             kq_fdb_mc_mac_data_t *data);

/* ---- unregistered-multicast flood modes ---------------------------------- */

#define KQ_FDB_UNREG_FLOOD_TYPE_IPV4 1
#define KQ_FDB_UNREG_FLOOD_TYPE_IPV6 2
#define KQ_FDB_UNREG_MC_MODE_FLOOD 1
#define KQ_FDB_UNREG_MC_MODE_PRUNE 2

typedef struct kq_fdb_unreg_flood_key {
    kq_swid_t swid;
    kq_fid_t fid;
    uint32_t flood_type; /* 1 IPv4, 2 IPv6 */
} kq_fdb_unreg_flood_key_t;

typedef struct kq_fdb_unreg_flood_attr {
    uint32_t mode;                      /* 1 flood, 2 prune */
    kq_mc_container_id_t container_id;  /* prune: the router ports' container; flood: 0 */
} kq_fdb_unreg_flood_attr_t;

/* cmd SET (15): the mode of the key (a prune mode names an existing
 * container, PARAM_ERROR otherwise; a container named is in use); UNSET (16):
 * back to the default, flood.  21 when fid is no bridge; PARAM_ERROR for a
 * flood type or mode other than 1 and 2. */
KQ_NODISCARD kq_status_t kq_api_fdb_unreg_mc_flood_mode_ext_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                   const kq_fdb_unreg_flood_key_t *key,
                                                   const kq_fdb_unreg_flood_attr_t *attr);
/* The key's mode ({1, 0} when never set); 21 when fid is no bridge. */
KQ_NODISCARD kq_status_t kq_api_fdb_unreg_mc_flood_mode_ext_get(kq_api_handle_t handle, const kq_fdb_unreg_flood_key_t *key,
                                                   kq_fdb_unreg_flood_attr_t *attr);

/* ---- simulator controls (kq_sim_reset forgets them) --------------------- */

/* Entries, groups and prune modes are counted through kq_sim_objects.h
 * ("l2mc_entry", "l2mc_group", "l2mc_prune"). */
/* The ports of an entry in the order they joined (-1 when missing, else the
 * count; at most max copied). */
int kq_sim_fdb_mc_entry_ports(kq_swid_t swid, kq_fid_t fid, const uint8_t mac[6], uint32_t *ports, uint32_t max);
/* The next hops of a container (-1 when missing, else the count; at most max
 * copied). */
int kq_sim_mc_container_next_hops(kq_mc_container_id_t id, kq_mc_next_hop_t *list, uint32_t max);

#ifdef __cplusplus
}

static_assert(sizeof(kq_fdb_mc_mac_key_t) == 8 && sizeof(kq_fdb_mc_mac_data_t) == 8);
static_assert(sizeof(kq_fdb_unreg_flood_key_t) == 8 && sizeof(kq_fdb_unreg_flood_attr_t) == 8);
#endif

#endif /* KQ_API_L2MC_H */
