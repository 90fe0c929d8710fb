// The KVD profile back end: binds the chip's template table in RM pass 1 and
// applies the daemon's forwarding profile (hal_brx_kvd_profile_config), which
// configures the KVD memory for it and publishes the resource limits.
#include <cstdlib>
#include <sys/types.h>

#include <hal_core.h>
#include <hash_table.h>
#include <kestd_log.h>

#include "hal_brx_kvd_model.h"
#include "hal_brx_kvd_flex_profile.h"
#include "hal_brx_kvd_memory.h"
#include "hal_brx_kvd_profile.h"
#include "hal_brx_rm.h"
#include "show/hal_brx_table_print.h"

extern "C" {

// Profile data flows from the chip's callbacks through the RM module data to the published limits.
// hal_brx_kvd_profile_backend_init must run first: it lets init_cb set up the record and registers
// it with this table. hal_brx_kvd_profile_config then picks a type, has the callbacks record and
// check it, configures the memory and commits last. The configured and committed types are
// separate fields of one shared record, and the row getters read whichever is asked for.
hash_table_t *hal_brx_kvd_profile_ht;

// The record is embedded in the RM module data, so callers borrow the pointer and must not free
// it.
hal_brx_kvd_profile *hal_brx_kvd_profile_get(hal_brx_backend *backend)
{
    return &hal_brx_rm_module_data_get(backend)->kvd_profile;
}

hal_brx_kvd_profile_ops *hal_brx_kvd_profile_ops_get(hal_brx_backend *backend)
{
    return &hal_brx_rm_module_ops_get(backend)->kvd_profile_ops;
}

// The type is used directly as the row index, so it must be below kvd_profile_types: with 5 types,
// rows 0 to 4 exist and type 5 trips the assertion.
static hal_brx_kvd_profile_template *profile_row(hal_brx_backend *backend, bool committed)
{
    hal_brx_kvd_profile *kvd_prof = hal_brx_kvd_profile_get(backend);
    KESTD_FATAL_ASSERT(kvd_prof != nullptr);
    uint32_t type = committed ? kvd_prof->kvd_profile_type_committed : kvd_prof->kvd_profile_type_configured;
    KESTD_FATAL_ASSERT(type < kvd_prof->kvd_profile_types);
    return &kvd_prof->kvd_profile_data[type];
}

hal_brx_kvd_profile_template *hal_brx_kvd_configured_profile_get(hal_brx_backend *backend)
{
    return profile_row(backend, false);
}

hal_brx_kvd_profile_template *hal_brx_kvd_committed_profile_get(hal_brx_backend *backend)
{
    return profile_row(backend, true);
}

uint8_t hal_brx_kvd_profile_backend_init(hal_brx_backend *backend)
{
    hal_brx_kvd_profile *kvd_prof = hal_brx_kvd_profile_get(backend);
    KESTD_FATAL_ASSERT(kvd_prof != nullptr);
    // Set before registration, which is handed the address of this field rather than a copy.
    kvd_prof->kvd_handle = HAL_BRX_KVD_HANDLE;
    hal_brx_kvd_profile_ops *ops = hal_brx_kvd_profile_ops_get(backend);
    KESTD_FATAL_ASSERT(ops->init_cb != nullptr);
    // The callback runs inside the assertion, so the macro has to evaluate its argument in every
    // build.
    KESTD_FATAL_ASSERT(ops->init_cb(backend, kvd_prof) == 1);

    return hal_brx_kvd::backend_register(hal_brx_kvd_profile_ht, "Backend KVD Profile Table",
                                         hal_brx_kvd_profile_entry_zof_print_callback, &kvd_prof->kvd_handle,
                                         kvd_prof);
}

// An invalid limit reads as 0, so in the log lines an unset limit and a real 0 look the same.
static uint64_t limit_value(const hal_brx_rm_limit *limits, int index)
{
    return limits[index].valid ? limits[index].value : 0;
}

uint8_t hal_brx_kvd_profile_rm_config(hal_brx_backend *backend)
{
    // Uses the configured row, not the committed one, because the commit callback only runs after
    // this function has succeeded. The limits are read afterwards so that the log shows this
    // profile's figures.
    if (hal_brx_kvd_memory_configure(backend, hal_brx_kvd_configured_profile_get(backend)) != 1) {
        HAL_BRX_ERR("ERR Failed to configure kvd memory for profile");
        return 0;
    }
    const hal_brx_rm_limit *l = hal_brx_rm_limits_get(backend);
    auto v = [l](int index) { return static_cast<ssize_t>(limit_value(l, index)); };
    HAL_BRX_INFO("sw: fdb %zd, routes %zd/%zd, neigh %zd/%zd, nhs %zd ipv4 mc %zd",
                v(HAL_BRX_RM_LIMIT_FDB), v(HAL_BRX_RM_LIMIT_IPV4_ROUTES), v(HAL_BRX_RM_LIMIT_IPV6_ROUTES),
                v(HAL_BRX_RM_LIMIT_IPV4_NEIGHBORS), v(HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS),
                v(HAL_BRX_RM_LIMIT_ECMP), v(HAL_BRX_RM_LIMIT_IPV4_MC_ROUTES));
    HAL_BRX_INFO("hw: kvd linear %zd, hash %zd hash-double %zd", v(HAL_BRX_RM_LIMIT_KVD_LINEAR),
                v(HAL_BRX_RM_LIMIT_KVD_HASH), v(HAL_BRX_RM_LIMIT_KVD_DOUBLE_HASH));
    return 1;
}

uint8_t hal_brx_kvd_profile_config(hal_brx_backend *backend)
{
    hal_brx_kvd_profile_ops *ops = hal_brx_kvd_profile_ops_get(backend);
    KESTD_FATAL_ASSERT(ops->init_cb != nullptr && ops->config_cb != nullptr &&
                       ops->commit_cb != nullptr && ops->validator_cb != nullptr);

    uint32_t type = hal_datapath_forwarding_profile_get();
    // Type 0 means no profile was chosen and becomes the default.
    if (type == 0)
        type = HAL_BRX_KVD_PROFILE_DEFAULT;
    // The flexible profile's figures are read before config_cb and validator_cb run on the table.
    if (type == HAL_BRX_KVD_PROFILE_FLEXIBLE && hal_brx_kvd_flex_profile_config_read(backend) != 1) {
        HAL_BRX_ERR("ERR Failed to read flex profile configuration");
        return 0;
    }
    hal_brx_kvd_profile *kvd_prof = hal_brx_kvd_profile_get(backend);
    KESTD_FATAL_ASSERT(kvd_prof != nullptr);
    // The profile comes from the operator's kestd.conf: one the chip has no
    // template for ends bring-up, it does not abort the daemon.
    if (type >= kvd_prof->kvd_profile_types) {
        HAL_BRX_ERR("ERR kestd/forwarding_profile %u is not a profile of this chip (0 to %u)", type,
                    kvd_prof->kvd_profile_types - 1);
        return 0;
    }

    // The order matters: the type is recorded, its row is validated, and only then is memory
    // configured from it. A failure in either callback returns before the memory or the limits are
    // touched.
    if (ops->config_cb(backend, type, kvd_prof) != 1)
        return 0;
    if (ops->validator_cb(backend, kvd_prof) != 1)
        return 0;
    if (hal_brx_kvd_profile_rm_config(backend) != 1) {
        HAL_BRX_ERR("ERR Failed to configure kvd profile rm");
        return 0;
    }
    // Memory and limits already follow the new profile here, so a failed commit is fatal instead
    // of being returned to the caller.
    KESTD_FATAL_ASSERT(ops->commit_cb(backend, kvd_prof) == 1);
    return 1;
}

} // extern "C"
