/* Test controls of the model's read-back calls. */
#ifndef KQ_SIM_READBACK_H
#define KQ_SIM_READBACK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The next second (filling) call of the count-first list function answers
 * at most count entries, as an SDK whose objects went away between the two
 * calls does.  One use; a reset clears it. */
void kq_sim_list_count_lower(const char *function, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_READBACK_H */
