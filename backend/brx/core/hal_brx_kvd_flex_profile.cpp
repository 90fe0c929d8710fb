// The flexible forwarding profile: the operator's shares of the KVD, read
// from the traffic file into the flexible template row just before the
// profile is applied.
#include <hal_core.h>
#include <kestd_log.h>

#include "hal_brx_kvd_model.h"
#include "datapath/hal_brx_datapath_init_params.h"
#include "hal_brx_kvd_flex_profile.h"
#include "hal_brx_kvd_profile.h"
#include "hal_brx_rm.h"

namespace {

using hal_brx_kvd::Unit;
using Config = hal_brx_flex_profile_config;

// Ties one share to the unit it fills, so the range check and the copy walk the same list and
// cannot cover different shares.
struct FlexShare {
    // Used here only to name the refused share in the log; the values themselves come from
    // hal_brx_flex_profile_config_set.
    const char *key;
    // A function rather than a member pointer, because the shares lie inside nested structs that a
    // single member pointer cannot reach.
    float &(*field)(Config &);
    Unit unit;
};

constexpr FlexShare kShares[] = {
    {"forwarding_table/flex/mac/mac_route_share",
     [](Config &c) -> float & { return c.mac_table.mac_route_share; }, hal_brx_kvd::fdb_macs},
    {"forwarding_table/flex/route/ipv4_route_share",
     [](Config &c) -> float & { return c.route_table.ipv4_route_share; }, hal_brx_kvd::ipv4_routes},
    {"forwarding_table/flex/route/ipv6_route_share",
     [](Config &c) -> float & { return c.route_table.ipv6_route_share; }, hal_brx_kvd::ipv6_routes},
    {"forwarding_table/flex/neighbor/ipv4_neighbor_share",
     [](Config &c) -> float & { return c.neighbor_table.ipv4_neighbor_share; }, hal_brx_kvd::ipv4_neighbors},
    {"forwarding_table/flex/neighbor/ipv6_neighbor_share",
     [](Config &c) -> float & { return c.neighbor_table.ipv6_neighbor_share; }, hal_brx_kvd::ipv6_neighbors},
    {"forwarding_table/flex/adjacency/adjacency_share",
     [](Config &c) -> float & { return c.adjacency_table.adjacency_share; }, hal_brx_kvd::ecmp},
    {"forwarding_table/flex/acl/acl_share",
     [](Config &c) -> float & { return c.acl_table.acl_share; }, hal_brx_kvd::acls},
};

} // namespace

extern "C" {

// Returns a pointer into the live profile table, not a copy, so writing through it changes the
// row. The result is null when there is no profile or the type is out of range.
hal_brx_kvd_profile_template *hal_brx_kvd_flex_profile_template_get(hal_brx_backend *backend,
                                                                    uint32_t type)
{
    hal_brx_kvd_profile *kvd_prof = hal_brx_kvd_profile_get(backend);
    if (kvd_prof == nullptr || type >= kvd_prof->kvd_profile_types)
        return nullptr;
    return &kvd_prof->kvd_profile_data[type];
}

uint8_t hal_brx_kvd_flex_profile_config_read(hal_brx_backend *backend)
{
    Config config{};
    if (hal_brx_flex_profile_config_set(backend, &config) != 1) {
        HAL_BRX_ERR("ERR Failed to read flex profile config");
        return 0;
    }
    hal_brx_kvd_profile_template *tmpl =
        hal_brx_kvd_flex_profile_template_get(backend, HAL_BRX_KVD_PROFILE_FLEXIBLE);
    if (tmpl == nullptr) {
        HAL_BRX_ERR("ERR failed to configure adjacency table share for flexible profile");
        return 0;
    }
    // A share outside 0 to 100 (a key the file lacks reads as -1) is refused
    // before the row is touched, so the row keeps the last good shares.
    for (const FlexShare &s : kShares) {
        float share = s.field(config);
        // Written as a negated range test so that NaN is refused too: both comparisons are false
        // for it, while a test for below 0 or above 100 would let it through.
        if (!(share >= 0.0f && share <= 100.0f)) {
            HAL_BRX_ERR("ERR KVD: flexible profile share %s %f outside 0 to 100", s.key,
                        static_cast<double>(share));
            return 0;
        }
    }
    // Nothing can fail from here on, so the shares are replaced as a set.
    for (const FlexShare &s : kShares)
        hal_brx_kvd::unit(tmpl->configured, s.unit) = hal_brx_kvd::percent_unit(s.field(config));
    // No share key covers the split of the IPv6 block, so both parts get the same 100 and 100 as
    // the built-in type 1 percent row.
    tmpl->configured.ipv6_half_routes = hal_brx_kvd::percent_unit(100.0f);
    tmpl->configured.ipv6_full_routes = hal_brx_kvd::percent_unit(100.0f);
    return 1;
}

} // extern "C"
