// Road of the chips' internal ACL registrations: the ACL engine started
// with corvane4's ACL hook, which registers the chip's eight applications,
// then each application built once from the chip's key list (flex key,
// region, ACL) and torn down again.  A run ends failed when the hook did not
// register all eight, a build or tear-down answers 0, or the chip is left
// holding more than the engine's own deny ACL.
#include <gtest/gtest.h>

#include <kq_api.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include <hash_table.h>

#include "corvane4/hal_brx_corvane4.h"
#include "acl/hal_brx_acl.h"
#include "core/hal_brx_backend.h"
#include "acl_apps/hal_brx_flx_iacl.h"
#include "core/hal_brx_module.h"
#include "core/hal_brx_platform_module.h"
#include "core/hal_brx_platform.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_sdk_handle.h"
#include "tests/fault_sweep/sweep.h"

namespace sweep {
namespace {

hal_brx_backend g_chip_iacl_backend{};
const hal_brx_platform_module_entry kChipIaclModules[] = {
    {"PLATFORM", HAL_BRX_MODULE_PLATFORM, nullptr, hal_brx_plat_platform_module_ops_set},
    // A port module without ports: the groups' bindings walk no port.
    {"PORT", HAL_BRX_MODULE_PORT, nullptr, hal_brx_port_platform_module_ops_set},
    {"ACL", HAL_BRX_MODULE_ACL, hal_brx_corvane4_acl_module_ops_set, hal_brx_acl_platform_module_ops_set},
};
const hal_brx_platform_module_list kChipIaclModuleList{kChipIaclModules, 3};

constexpr hal_brx_flx_iacl_app kApps[] = {{0, 0, 2}, {1, 0, 2}, {0, 0, 3}, {1, 0, 3},
                                          {4, 0, 2}, {2, 0, 1}, {3, 0, 3}, {5, 0, 1}};

bool chip_iacl_only_deny_left(hal_brx_backend *b)
{
    const uint32_t keys = kq_sim_object_count("acl_key"), regions = kq_sim_object_count("acl_region"),
                   acls = kq_sim_object_count("acl");
    bool ok = keys == 1 && regions == 1 && acls == 1;
    hal_brx_acl_module_data *d = hal_brx_acl_module_data_get(b);
    for (uint32_t dir = 0; dir < HAL_BRX_ACL_DIR_COUNT; ++dir)
        ok = ok && kq_sim_object_exists("acl_group", d->binding[dir].group_id) &&
             kq_sim_object_record<kq_sim_acl_group_t>("acl_group", d->binding[dir].group_id).count == 0;
    return ok;
}

bool chip_apps_built()
{
    bool listed = false;
    auto run = [&]() -> bool {
        if (kq_api_open(nullptr, &brx_handle) != KQ_STATUS_SUCCESS)
            return false;
        hal_brx_platform_module_list_register(&kChipIaclModuleList);
        listed = true;
        hal_brx_module_new_ctx nctx{&g_chip_iacl_backend};
        if (!hal_brx_platform_module_new(&nctx))
            return false;
        // The engine's start is swept with every bring-up; the hook's
        // registrations make no SDK call.
        hal_brx_module_init_ctx ictx{&g_chip_iacl_backend, hal_brx_policy_engine_get(&g_chip_iacl_backend), 0, 1};
        if (!hal_brx_acl_module_init(&ictx))
            return false;
        hal_brx_acl_module_data *d = hal_brx_acl_module_data_get(&g_chip_iacl_backend);
        if (!d || hash_table_count(d->iacl.table) != 8)
            return false;
        return road_steps([] {
            bool ok = true;
            for (const hal_brx_flx_iacl_app &app : kApps) {
                const hal_brx_flx_iacl_init_setup init{app, HAL_BRX_FLX_IACL_F_GROW, 1};
                if (!hal_brx_flx_iacl_init(&g_chip_iacl_backend, &init)) {
                    ok = false;
                    break;
                }
                ok = hal_brx_flx_iacl_deinit(&g_chip_iacl_backend, &init) == 1 && ok;
            }
            return ok && chip_iacl_only_deny_left(&g_chip_iacl_backend);
        });
    };
    const bool ok = run();
    if (listed) {
        hal_brx_module_ctx ctx{&g_chip_iacl_backend, nullptr};
        hal_brx_platform_module_finish(&ctx);
        hal_brx_platform_module_list_deregister();
    }
    return ok;
}

const rule kChipIaclOpen{"kq_api_open", times::every, end::failed, 0, false,
                         "the road opens the SDK itself; enumeration's own failure is swept by the bring-up roads"};

const road kChipIaclRoads[] = {
    {"corvane4_iacl_chip_apps_built", "corvane4", nullptr, chip_apps_built, {kChipIaclOpen}},
};

SWEEP_ROADS(chip_iacl_roads, chip_iacl_sweep, ::testing::ValuesIn(kChipIaclRoads));

} // namespace
} // namespace sweep
