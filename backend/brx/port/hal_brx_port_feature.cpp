// What the PORT module's life cycle calls of the per-port features.
#include "hal_brx_port_feature.h"

#include "core/hal_brx_log.h"
#include "hal_brx_port.h"
#include "hal_brx_port_attr.h"
#include "hal_brx_port_pause.h"
#include "hal_brx_port_link.h"
#include "hal_brx_port_sflow.h"

extern "C" {

// The backend argument goes unused: the sFlow map is created by a call that takes none, and that
// call's outcome alone decides the answer.
uint8_t hal_brx_port_feature_tables_init(hal_brx_backend *)
{
    if (!hal_brx_port_sflow_map_create()) {
        HAL_BRX_ERR("ERR Failed to allocate the sFlow map");
        return 0;
    }
    return 1;
}

void hal_brx_port_feature_tables_fini(hal_brx_backend *)
{
    // Takes no backend either, so one call here undoes what the tables' initialisation created.
    hal_brx_port_sflow_map_free();
}

void hal_brx_port_feature_ops_fill(hal_brx_port_ops *ops)
{
    // The slots are written through ops without a null check, so the caller must pass a real
    // table.
    ops->pause_get = _hal_brx_port_pause_get;
    ops->pause_set = _hal_brx_port_pause_set;
    ops->remark_enable_set = _hal_brx_remark_enable_set;
    ops->default_port_priority_set = _hal_brx_default_port_priority_set;
    ops->priority_source_trust_set = _hal_brx_priority_source_trust_set;
    ops->samp_rate_set = _hal_brx_port_samp_rate_set;
    ops->samp_rate_get = _hal_brx_port_samp_rate_get;
    ops->samp_drop_get = _hal_brx_port_samp_drop_get;
    ops->carrier_change = hal_brx_port_carrier_change;
}

} // extern "C"
