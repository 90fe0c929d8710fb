// What the next-hop groups ask of parts of the backend built later: each
// definition does the least its caller needs and says what builds it.
#include "hal_brx_l2_nexthop.h"
#include "hal_brx_l3_nhg.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(layer-3 dumps): the group printers print nothing yet.
void hal_brx_l3_nexthop_group_entry_print(const hal_brx_l3_nhg_backend_info *, int, std::FILE *, int) {}
void hal_brx_l3_nexthop_group_ecmp_entry_print(const struct hal_l3_nhg *, const hal_brx_ecmp *, int, std::FILE *,
                                               int)
{
}
void hal_brx_l2_nexthop_group_entry_print(const hal_brx_l2_nhg_backend_info *, int, std::FILE *, int) {}
void hal_brx_l2_nexthop_group_ecmp_entry_print(const struct hal_l2_nhg *, const hal_brx_ecmp *, int, std::FILE *,
                                               int)
{
}

} // extern "C"
