// Interface keys and identifiers: the conversions between the daemon's
// interface keys, the SDK's lids and readable interface names.
#include "hal_brx_if.h"

void hal_brx_if_svi_key_make(uint32_t vlan, uint32_t bridge_id, struct hal_if_key *out)
{
    hal_brx_if_key_make(HAL_IF_TYPE_SVI_BR, vlan, bridge_id, 0, out);
}
