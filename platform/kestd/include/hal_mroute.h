/* The daemon's IP multicast routes (mroutes) as the backend reads them, the
 * table of all of them and the daemon's IP multicast switch. */
#ifndef KESTD_HAL_MROUTE_H
#define KESTD_HAL_MROUTE_H

#include <stdint.h>

#include "hal_if.h"
#include "hash_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of an mroute. */
#define HAL_MROUTE_FLAG_ACTIVE 0x2u      /* traffic hit it since the last poll */
#define HAL_MROUTE_FLAG_CPU_IIF 0x4u     /* accepts traffic from the CPU as incoming interface */
#define HAL_MROUTE_FLAG_NVE 0x8u         /* VXLAN termination route */
#define HAL_MROUTE_FLAG_NVE_2 0x10u      /* VXLAN termination route (second kind) */
#define HAL_MROUTE_FLAG_INSTALLED 0x40u  /* in hardware */

/* Flags of an output interface. */
#define HAL_MROUTE_OIF_FLAG_SKIP 0x2u    /* neither validated nor programmed */

/* The key of an mroute in hal_mroutes: its first HAL_MROUTE_KEY_LEN bytes
 * (group, table, source). */
#define HAL_MROUTE_KEY_LEN 36

struct hal_mroute {
    uint8_t group[16];          /* 0: network byte order, IPv4 in the first 4 */
    uint32_t tableid;           /* 16 */
    uint8_t source[16];         /* 20: all zero for (*,G) */
    struct hal_if_key iif;      /* 36 */
    uint32_t flags;             /* 60 */
    hash_table_t *oifs;         /* 64: struct hal_mroute_oif by their if-key */
    uint8_t family;             /* 72: 2 or 10 */
    uint8_t reserved[7];
    void *backend_data;         /* 80: the backend's, NULL while not installed */
};

struct hal_mroute_oif {
    struct hal_if_key ifkey;
    uint32_t flags;
};

/* Every mroute of the daemon, by key (NULL until the first is made). */
extern hash_table_t *hal_mroutes;

/* Text of an mroute for log lines ("(<source>, <group>) table <id>"), into
 * buf (callers pass 128 bytes); returns buf. */
char *hal_mroute_to_str(const struct hal_mroute *mroute, char *buf);

/* ---- for tests ----------------------------------------------------------- */

/* A new mroute (family 2 for IPv4 texts, 10 for IPv6) in hal_mroutes, with
 * an empty oif table; source NULL or "" gives (*,G).  NULL when one with the
 * same key exists. */
struct hal_mroute *kestd_mroute_add(const char *source, const char *group, uint32_t tableid,
                                    const struct hal_if_key *iif);
/* Adds (or replaces the flags of) an output interface; removes one. */
void kestd_mroute_oif_add(struct hal_mroute *mroute, const struct hal_if_key *ifkey, uint32_t flags);
void kestd_mroute_oif_del(struct hal_mroute *mroute, const struct hal_if_key *ifkey);
/* Removes the mroute from hal_mroutes and frees it with its oifs (not its
 * backend data). */
void kestd_mroute_del(struct hal_mroute *mroute);

#ifdef __cplusplus
}

static_assert(offsetof(hal_mroute, tableid) == 16 && offsetof(hal_mroute, source) == 20 &&
              offsetof(hal_mroute, iif) == 36 && offsetof(hal_mroute, flags) == 60 &&
              offsetof(hal_mroute, oifs) == 64 && offsetof(hal_mroute, family) == 72 &&
              offsetof(hal_mroute, backend_data) == 80);
static_assert(sizeof(hal_mroute_oif) == 28);
#endif

#endif /* KESTD_HAL_MROUTE_H */
