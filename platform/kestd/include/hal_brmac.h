/* The daemon's MAC record ("brmac"): one MAC of a bridge as the daemon keeps
 * it and hands it to the backend for learn, age and delete.  The layout is
 * the daemon's (96 bytes); the backend reads and writes only these offsets. */
#ifndef KESTD_HAL_BRMAC_H
#define KESTD_HAL_BRMAC_H

#include <stddef.h>
#include <stdint.h>

#include "hal_if.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of a MAC record (type). */
#define HAL_BRMAC_TYPE_STATIC 1u
#define HAL_BRMAC_TYPE_DYNAMIC 2u /* learned */

typedef struct hal_brmac {
    uint8_t mac[6];
    uint8_t zero[2];
    uint32_t bridge_id;
    uint32_t vlan;           /* bridge VLAN; 0 the bridge's own */
    struct hal_if_key key;   /* byte 16: the interface the MAC is on */
    uint8_t daemon0[24];
    uint32_t type;           /* byte 64: HAL_BRMAC_TYPE_* */
    uint32_t l2_nhg_id;
    uint32_t flags;
    uint8_t daemon1[8];
    uint8_t active;          /* byte 84: 0 when the hardware reports it aged */
    uint8_t pad[3];
    uint64_t swid;           /* byte 88 */
} hal_brmac;

/* The first 16 bytes of a MAC record: what tables of MACs hash. */
typedef struct hal_brmac_key {
    uint8_t mac[6];
    uint8_t zero[2];
    uint32_t bridge_id;
    uint32_t vlan;
} hal_brmac_key;

/* Flags of a MAC record. */
#define HAL_BRMAC_FLAG_TRAP 0x2u        /* with a layer-3-only interface: trapped to the CPU */
#define HAL_BRMAC_FLAG_INDIVIDUAL 0x8u  /* learned on an individual bond member */
#define HAL_BRMAC_FLAG_REMOTE 0x10u
#define HAL_BRMAC_FLAG_L2_NHG 0x20u
#define HAL_BRMAC_FLAG_DVNI 0x40u
#define HAL_BRMAC_FLAG_BACKUP 0x80u

/* MAC counters of the daemon: MACs the backend programmed through learning
 * (start 0), the limit checked before learning (start 0xffffffff), router
 * MACs counted against it (start 0), and 1 once the "table full" warning
 * was written (start 0). */
extern uint32_t hal_mac_count;
extern uint32_t max_mac_count;
extern uint32_t router_mac_count;
extern uint8_t warn_msg_thrown;

/* Texts for log lines, written into buf and returned: a MAC
 * "xx:xx:xx:xx:xx:xx" (18 bytes), a MAC key and a whole record (256 bytes). */
char *hal_mac_to_string(const uint8_t *mac, char *buf);
char *hal_brmac_key_to_string(const hal_brmac_key *key, char *buf);
char *hal_brmac_to_string(const hal_brmac *mac, char *buf);

/* The daemon's MAC learn and age callback (what it registers with the
 * backend): records each call; the count and a copy of the last record. */
void kestd_brmac_cb(void *self, void *brmac, uint32_t arg1, uint32_t arg2);
size_t kestd_brmac_cb_count(void);
hal_brmac kestd_brmac_cb_last(void);


/* Layer-2 next-hop groups of multihoming (hal_l2_nexthop.h has the rest). */
struct hal_l2_nhg;
struct hal_l2_nhg *hal_l2_nhg_find(uint32_t id);
/* 1 when the daemon has the group. */
uint8_t hal_l2_nhg_exists(uint32_t id);
uint32_t hal_l2_nhg_member_table_count(const struct hal_l2_nhg *nhg);
uint32_t hal_l2_nhg_anchor_member_get(const struct hal_l2_nhg *nhg);
char *hal_l2_nhg_to_string(const struct hal_l2_nhg *nhg, char *buf);

#ifdef __cplusplus
}
static_assert(sizeof(hal_brmac) == 96 && offsetof(hal_brmac, key) == 16 && offsetof(hal_brmac, type) == 64 &&
                  offsetof(hal_brmac, active) == 84 && offsetof(hal_brmac, swid) == 88,
              "daemon MAC record layout");
static_assert(sizeof(hal_brmac_key) == 16, "MAC key");
#endif

#endif /* KESTD_HAL_BRMAC_H */
