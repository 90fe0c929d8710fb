// Functions the layer-2 bridges and VLAN database call before their own
// modules exist: each does the least its caller needs.
#include "hal_brx_l2_placeholders.h"

#include <kq_rm.h>

#include "hal_brx_l2_member.h"
#include "hal_brx_logical_vpn.h"
#include "hal_brx_vpn_map.h"
#include "hal_brx_sdk_resource_tables.h"
