// What the next-hop groups ask of parts of the backend built later: each
// definition does the least its caller needs and says what builds it.
#include "hal_brx_l2_nexthop.h"
#include "hal_brx_l3_nhg.h"
#include "hal_brx_reset.h"

extern "C" {

} // extern "C"

namespace {

struct if_lists_seen {
    uint32_t migrate_calls, migrate_ifs, flush_calls, flush_ifs;
};
if_lists_seen g_if_lists{};
HAL_BRX_RESET_TO_START(g_if_lists);

} // namespace

extern "C" {

// HAL_BRX_PLACEHOLDER(EVPN multihoming): the multihoming MAC table keeps no entry yet, so
// no record is built for one.
uint8_t hal_brx_l2_mac_nhg_hw_addr_set(hal_brx_backend *, struct hal_brx_l2_mac *, uint32_t, uint32_t,
                                       kq_fdb_uc_mac_addr_params_t *)
{
    return 0;
}
// HAL_BRX_PLACEHOLDER(EVPN multihoming): no entry exists to name a group.
uint32_t hal_brx_l2_mac_dest_nhg_id(const struct hal_brx_l2_mac *)
{
    return 0xFFFFFFFFu;
}

// HAL_BRX_PLACEHOLDER(EVPN multihoming): the interfaces handed over are counted; none has an
// active backup next hop to re-program or unset yet.
uint8_t hal_brx_if_l2_nhg_migrate(hal_brx_backend *, struct hal_brx_l2_nhg_if_list *list)
{
    ++g_if_lists.migrate_calls;
    g_if_lists.migrate_ifs += static_cast<uint32_t>(list ? list->count : 0);
    return 1;
}
uint8_t hal_brx_if_l2_nhg_flush(hal_brx_backend *, struct hal_brx_l2_nhg_if_list *list)
{
    ++g_if_lists.flush_calls;
    g_if_lists.flush_ifs += static_cast<uint32_t>(list ? list->count : 0);
    return 1;
}

void hal_brx_if_l2_nhg_test_counts(uint32_t *migrate_calls, uint32_t *migrate_ifs, uint32_t *flush_calls,
                                   uint32_t *flush_ifs)
{
    *migrate_calls = g_if_lists.migrate_calls;
    *migrate_ifs = g_if_lists.migrate_ifs;
    *flush_calls = g_if_lists.flush_calls;
    *flush_ifs = g_if_lists.flush_ifs;
}

} // extern "C"
