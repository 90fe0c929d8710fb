/*
 * kq_api_cos_ets.h - the egress scheduling hierarchy (ETS) of a logical
 * port: a list of scheduling elements, each named by (level, index).
 *
 * A port that was never touched holds the default hierarchy, in this
 * order: the port element (level 0, index 0), one group (level 1, index 0),
 * subgroups 0..15 (level 2, parent 0) and egress queues 0..16 (level 3,
 * parent index mod 8).
 */
#ifndef KQ_API_COS_ETS_H
#define KQ_API_COS_ETS_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KQ_COS_ETS_LEVEL_PORT 0
#define KQ_COS_ETS_LEVEL_GROUP 1
#define KQ_COS_ETS_LEVEL_SUBGROUP 2
#define KQ_COS_ETS_LEVEL_QUEUE 3
#define KQ_COS_ETS_LEVEL_PTP 254  /* the PTP shaper element */

/* 36 bytes. */
typedef struct kq_cos_ets_element_config {
    uint8_t element_hierarchy;   /* level */
    uint8_t element_index;
    uint8_t next_element_index;  /* parent: the index one level up */
    uint8_t reserved1;
    uint32_t min_shaper_enable;
    uint32_t packets_mode;
    uint32_t min_shaper_rate;    /* kbit/s */
    uint32_t max_shaper_enable;
    uint32_t max_shaper_rate;    /* kbit/s */
    uint32_t dwrr_enable;
    uint32_t dwrr;               /* 1 weighted round robin, 0 strict */
    uint8_t dwrr_weight;         /* 0..100 */
    uint8_t reserved2[3];
} kq_cos_ets_element_config_t;

/* *count in: the room of the list; out: the elements written, in
 * hierarchy order: by level (port, group, subgroups, queues, PTP), then by
 * index (NULL list or room 0: the list's size only). */
KQ_NODISCARD kq_status_t kq_api_cos_port_ets_element_get(kq_api_handle_t handle, uint32_t log_port,
                                            kq_cos_ets_element_config_t *elements, uint32_t *count);
/* EDIT (2): each element replaces the one of the same (level, index), or
 * joins the list at its place in the hierarchy; DESTROY (13) with no
 * elements empties the list, with elements removes those of the same
 * (level, index) (ENTRY_NOT_FOUND when one is missing, nothing removed).
 * A level other than 0..3 and 254, an index past its level (queues 0..16,
 * subgroups 0..15, port and group 0), a weight above 100 or a boolean above
 * 1 answer PARAM_ERROR and nothing is written; CMD_UNSUPPORTED for other
 * commands. */
KQ_NODISCARD kq_status_t kq_api_cos_port_ets_element_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                            const kq_cos_ets_element_config_t *elements, uint32_t count);

/* Test control: puts an element into a port's list without the checks of
 * the set, as a chip answering another hierarchy than this one would. */
void kq_sim_cos_ets_element_plant(uint32_t log_port, const kq_cos_ets_element_config_t *element);
/* Test control: with on, kq_api_cos_port_ets_element_get answers every
 * port's list last element first (its hierarchy order backwards), as a
 * chip that keeps no hierarchy order in its answer would; the lists
 * themselves are unchanged.  kq_sim_reset turns it off. */
void kq_sim_cos_ets_answer_reversed(int on);

#ifdef __cplusplus
}
static_assert(sizeof(kq_cos_ets_element_config_t) == 36, "ETS element layout");
static_assert(offsetof(kq_cos_ets_element_config_t, min_shaper_enable) == 4, "ETS element layout");
static_assert(offsetof(kq_cos_ets_element_config_t, min_shaper_rate) == 12, "ETS element layout");
static_assert(offsetof(kq_cos_ets_element_config_t, dwrr_weight) == 32, "ETS element layout");
#endif

#endif /* KQ_API_COS_ETS_H */
