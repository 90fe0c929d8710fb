// The daemon's logical-network settings the backend reads and the MDB hooks
// it calls.
#include "hal_ln.h"

#include "kestd_internal.h"

namespace {
uint32_t svd_ifindex;
uint32_t mdb_tunnel_unsets;
} // namespace

extern "C" {

uint8_t enable_vxlan_reserved_fields_ignore;
uint8_t hal_mdb_dirty_from_vpn_map_set;

uint8_t hal_is_ifindex_svd(uint32_t ifindex)
{
    return svd_ifindex && ifindex == svd_ifindex ? 1 : 0;
}

void kestd_svd_ifindex_set(uint32_t ifindex)
{
    svd_ifindex = ifindex;
}

void hal_mdb_grp_del_from_tunnel_unset(void *, void *)
{
    ++mdb_tunnel_unsets;
}

uint32_t kestd_mdb_tunnel_unset_count(void)
{
    return mdb_tunnel_unsets;
}

} // extern "C"

void kestd_internal::ln_reset()
{
    svd_ifindex = 0;
    mdb_tunnel_unsets = 0;
    enable_vxlan_reserved_fields_ignore = 0;
    hal_mdb_dirty_from_vpn_map_set = 0;
}
