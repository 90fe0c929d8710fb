/*
 * kq_rm.h - the SDK resource manager's tables.
 *
 * rm_resource_global (the limits in force) and rm_resource_global_default
 * (the chip's defaults) are 4584-byte records in the SDK's own layout; their
 * fields are addressed by byte offset.  The chip bring-up fills both, the
 * backend reads figures back from them.  rm_chip_limits_get() answers the
 * fixed limits record of a chip type, in the same layout.
 */
#ifndef KQ_RM_H
#define KQ_RM_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RM_RESOURCES_SIZE 4584

/* Offsets the backend reads (32-bit words unless noted). */
#define RM_RESOURCE_KVD_RPF_BLOCKS_OFFSET 176   /* RPF blocks kept in the KVD */
#define RM_RESOURCE_KVD_RPF_FACTOR_OFFSET 180   /* entries per RPF block */
#define RM_CHIP_LIMIT_MIN_TRUNCATE_SIZE_OFFSET 344
#define RM_CHIP_LIMIT_MAX_TRUNCATE_SIZE_OFFSET 348

typedef struct rm_resources {
    uint8_t bytes[RM_RESOURCES_SIZE];
} rm_resources_t;

#ifdef __cplusplus
static_assert(sizeof(rm_resources_t) == RM_RESOURCES_SIZE, "rm_resources_t layout");
#endif

extern rm_resources_t rm_resource_global;
extern rm_resources_t rm_resource_global_default;

/* Copies the limits record of a chip type (the SDK's chip type numbers:
 * 6 corvane, 7 corvane_a1, 9 corvane2, 11 corvane3, 13 corvane4,
 * 15 corvane5) into *limits.  Returns 0, or the SDK status 13 (parameter
 * error) for a NULL record or an unknown chip type. */
KQ_NODISCARD int rm_chip_limits_get(uint32_t chip_type, rm_resources_t *limits);

/* Field access by offset (unaligned-safe). */
static inline uint32_t rm_resources_u32_get(const rm_resources_t *table, size_t offset)
{
    uint32_t value;
    memcpy(&value, table->bytes + offset, sizeof(value));
    return value;
}

static inline void rm_resources_u32_set(rm_resources_t *table, size_t offset, uint32_t value)
{
    memcpy(table->bytes + offset, &value, sizeof(value));
}

/* Tests: put both tables back to the figures the SDK starts with. */
void rm_resources_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* KQ_RM_H */
