// Port link-up tuning of corvane_a1: the corvane functions under the chip's
// own names.
#include "hal_brx_corvane_a1.h"

#include "../corvane/hal_brx_corvane_port.h"
#include "core/hal_brx_chip.h"

extern "C" {

// Both setters ignore the backend handle. They pass the port, the flag and an edit function of the
// shared corvane code to ptasv2_update and return its result unchanged, so they differ only in the
// edit.
int hal_brx_corvane_a1_port_enable_media_depended_linkup_flow(hal_brx_backend *, uint32_t hal_port, uint8_t enable)
{
    return hal_brx::corvane::ptasv2_update(hal_port, enable, hal_brx::corvane::media_depended_linkup_flow_edit);
}

int hal_brx_corvane_a1_port_enable_short_tuning(hal_brx_backend *, uint32_t hal_port, uint8_t enable)
{
    return hal_brx::corvane::ptasv2_update(hal_port, enable, hal_brx::corvane::short_tuning_edit);
}

// The two setters are template arguments of port_hook, which ties the hook to this chip's pair at
// compile time.
void hal_brx_corvane_a1_port_module_ops_set(hal_brx_module_chip_ops *mops)
{
    hal_brx::chip::hook_set<hal_brx::corvane::port_hook<hal_brx_corvane_a1_port_enable_media_depended_linkup_flow,
                                                        hal_brx_corvane_a1_port_enable_short_tuning>,
                            hal_brx::chip::print_rule::none>(mops);
}

} // extern "C"
