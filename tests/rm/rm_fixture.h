// Brings up the resource manager of one chip on its own: a one-row module
// list ("RM" with the chip's RM hook setter) run through passes 0 and 1, as
// the full module list does before the platform module starts the SDK.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <optional>
#include <string>


#include "backend/brx/corvane/hal_brx_corvane.h"
#include "backend/brx/corvane2/hal_brx_corvane2.h"
#include "backend/brx/corvane3/hal_brx_corvane3.h"
#include "backend/brx/corvane4/hal_brx_corvane4.h"
#include "backend/brx/corvane5/hal_brx_corvane5.h"
#include "backend/brx/core/hal_brx.h"
#include "backend/brx/core/hal_brx_module.h"
#include "backend/brx/core/hal_brx_rm.h"
#include "tests/support/sim_switch.h"

namespace rmtest {

using testsupport::bring_up;
using testsupport::logged;
using testsupport::logged_containing;

// One chip as the RM sees it: its RM hook setter and its exported KVD names.
struct Chip {
    const char *name;
    hal_brx_chip_ops_set_fn rm_ops_set;
    hal_brx_kvd_profile_template *(*templates)(void);
    const hal_brx_kvd_memory_cost_template *(*costs)(void);
    void (*memory_ops_set)(hal_brx_kvd_memory_ops *);
    void (*profile_ops_set)(hal_brx_kvd_profile_ops *);
    uint8_t (*value_validator)(hal_brx_backend *, hal_brx_kvd_profile_template *);
};

#define RMTEST_CHIP(c)                                                                            \
    Chip{#c, hal_brx_##c##_rm_module_ops_set, hal_brx_##c##_kvd_profile_templates_get,           \
         hal_brx_##c##_kvd_memory_cost_template_get, hal_brx_##c##_kvd_memory_ops_set,             \
         hal_brx_##c##_kvd_profile_ops_set, hal_brx_##c##_kvd_profile_value_validator}

inline const Chip kCorvane = RMTEST_CHIP(corvane);
inline const std::array<Chip, 4> kCorvane2Family{RMTEST_CHIP(corvane2), RMTEST_CHIP(corvane3),
                                                 RMTEST_CHIP(corvane4), RMTEST_CHIP(corvane5)};

inline std::string chip_name(const testing::TestParamInfo<Chip> &info) { return info.param.name; }
inline void PrintTo(const Chip &chip, std::ostream *os) { *os << chip.name; }

// The resource manager of one chip on its own, on the simulated switch of
// tests/support.
class RmFixture : public testsupport::sim_switch {
protected:
    void TearDown() override
    {
        sim_switch::TearDown();
        kestd_settings_set_forwarding_profile(0);
    }

    // Creates the RM record of the chip and runs the passes up to `last`.
    void bring_up(const Chip &chip, uint32_t last = 1)
    {
        ASSERT_NO_FATAL_FAILURE(modules({{"RM", HAL_BRX_MODULE_RM, chip.rm_ops_set, hal_brx_rm_platform_module_ops_set}}));
        for (uint32_t pass = 0; pass <= last; pass++)
            ASSERT_EQ(run_pass(pass), 1) << "pass " << pass;
    }

    hal_brx_rm_data *data() { return hal_brx_rm_module_data_get(backend()); }
    hal_brx_rm_limit *limits() { return hal_brx_rm_limits_get(backend()); }
    hal_brx_kvd_memory *memory() { return &data()->kvd_memory; }
    hal_brx_kvd_profile *profile() { return &data()->kvd_profile; }
};

// ---- reference computation, written from the model's formulas --------------

namespace ref {

inline uint64_t align_down(uint64_t x, uint64_t a) { return x / a * a; }
inline uint64_t share(uint64_t x, float p)
{
    float f = static_cast<float>(x) * p / 100.0f;
    return static_cast<uint64_t>(std::rint(static_cast<double>(f)));
}
inline uint64_t rescale(uint64_t v, uint64_t num, uint64_t den)
{
    if (den == 0)
        return 0;
    float q = static_cast<float>(v) / static_cast<float>(den);
    return static_cast<uint64_t>(static_cast<float>(num) * q);
}

inline uint64_t rpf()
{
    return uint64_t{rm_resources_u32_get(&rm_resource_global, RM_RESOURCE_KVD_RPF_BLOCKS_OFFSET)} *
           rm_resources_u32_get(&rm_resource_global, RM_RESOURCE_KVD_RPF_FACTOR_OFFSET);
}

// The corvane2 family's whole-KVD maximum: the KVD less the guarantee
// reserve (4096 at 90 percent, rounded up to 128), RPF, spare blocks and
// the fixed reserve.
inline uint64_t corvane2_max(uint64_t rpf_entries) { return 435200 - (4608 + rpf_entries + 8704 + 8192); }
inline uint64_t corvane2_max() { return corvane2_max(rpf()); }

using Limits = std::array<std::optional<uint64_t>, HAL_BRX_RM_LIMIT_MAX>;

// Expected limits of a corvane2-family template row, with the RPF
// reservation the KVD memory model read when it was brought up.
inline Limits corvane2_limits(const hal_brx_kvd_profile_template &row, uint64_t rpf_entries = rpf())
{
    const uint64_t m = corvane2_max(rpf_entries);
    const bool pct = row.kvd_profile_template_type == HAL_BRX_KVD_UNIT_TYPE_PERCENT;
    auto count = [&](const hal_brx_kvd_unit &u, uint64_t base) -> uint64_t {
        if (u.type == HAL_BRX_KVD_UNIT_TYPE_NONE)
            return 0;
        return pct ? share(base, u.kvd_percent) : u.kvd_value;
    };
    const hal_brx_kvd_profile_data &c = row.configured;
    uint64_t acl = count(c.acls, m);
    uint64_t a_size = align_down(std::max<uint64_t>(acl, 16384), 16384);

    uint64_t mac = count(c.fdb_macs, m), r4 = count(c.ipv4_routes, m), nb4 = count(c.ipv4_neighbors, m);
    uint64_t r6 = count(c.ipv6_routes, m);
    uint64_t half = count(c.ipv6_half_routes, r6), full = count(c.ipv6_full_routes, r6);
    uint64_t nb6 = count(c.ipv6_neighbors, m), ecmp = count(c.ecmp, m);
    uint64_t mc4 = count(c.ipv4_multicast_routes, m), mpls = count(c.mpls_labels, m);
    uint64_t user = mac + r4 + nb4 + (r6 - half) + nb6 + ecmp + mc4 + mpls;
    uint64_t overlap = full - (r6 - half);
    uint64_t h_size = align_down(std::max<uint64_t>(user, 16384), 128);
    uint64_t h_num = h_size + align_down(overlap, 128);
    uint64_t h_den = user + overlap;
    auto h = [&](uint64_t v) { return rescale(v, h_num, h_den); };

    Limits l;
    l[HAL_BRX_RM_LIMIT_ACLS] = rescale(acl, a_size, acl) / 6;
    l[HAL_BRX_RM_LIMIT_KVD_ATCAM_HASH] = a_size;
    l[HAL_BRX_RM_LIMIT_KVD_HASH] = h_num;
    l[HAL_BRX_RM_LIMIT_FDB] = h(mac);
    l[HAL_BRX_RM_LIMIT_IPV4_ROUTES] = h(r4);
    l[HAL_BRX_RM_LIMIT_IPV4_NEIGHBORS] = h(nb4);
    l[HAL_BRX_RM_LIMIT_IPV6_ROUTES] = h(full) / 2;
    l[HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS] = h(nb6) / 2;
    l[HAL_BRX_RM_LIMIT_ECMP] = h(ecmp);
    l[HAL_BRX_RM_LIMIT_IPV4_MC_ROUTES] = h(mc4);
    l[HAL_BRX_RM_LIMIT_MPLS_LABELS] = h(mpls);
    return l;
}

} // namespace ref

// The limits block as optional values (nullopt: not valid).
inline ref::Limits limits_of(const hal_brx_rm_limit *l)
{
    ref::Limits out;
    for (int i = 0; i < HAL_BRX_RM_LIMIT_MAX; i++)
        if (l[i].valid)
            out[i] = l[i].value;
    return out;
}

} // namespace rmtest
