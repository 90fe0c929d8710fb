// Placeholders of the flex ACL engine for services that come with later
// work (see hal_brx_chip_placeholders.h for the rule), each doing the least
// its caller needs.
#include "hal_brx_flx_acl_private.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(ACL SPAN and events): mirror rules stay port-based;
// no rule gets a flow-based session yet.
void hal_brx_flx_span_classify(hal_brx_backend *, hal_acl_table *, hal_acl_rule *) {}

// HAL_BRX_PLACEHOLDER(ACL install): regions get no counter batches yet, so no
// rule holds a counter whose reading could be pulled.
void hal_brx_flx_acl_rule_pull_flow_counters(hal_brx_backend *, hal_acl_rule *) {}

// HAL_BRX_PLACEHOLDER(NAT): no NAT configuration exists yet.
void *hal_brx_nat_config_get(hal_brx_backend *)
{
    return nullptr;
}

} // extern "C"
