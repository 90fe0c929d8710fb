// Every area's operations-slot rows at once.
//
// A row lives in the slot header of its area (hal_brx_backend_slots_<area>.h,
// the area of the module whose source defines the slot's function), and a
// library file includes only the area headers of the slots it fills, so a new
// row rebuilds its own area's files.  This header is for the few that need
// the whole table: the library's one check of all rows together
// (hal_brx_backend_slots.cpp), the daemon side and the tests of the table.
// An area header added later is listed here as well.
#pragma once

#include "hal_brx_backend.h"

#include "acl/hal_brx_backend_slots_acl.h"
#include "hal_brx_backend_slots_backend.h"
#include "l2/hal_brx_backend_slots_bond.h"
#include "datapath/hal_brx_backend_slots_datapath.h"
#include "overlay/hal_brx_backend_slots_gre.h"
#include "host_ifc/hal_brx_backend_slots_host_ifc.h"
#include "interface/hal_brx_backend_slots_interface.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l2/hal_brx_backend_slots_l2mc.h"
#include "l3/hal_brx_backend_slots_l3.h"
#include "l3/hal_brx_backend_slots_l3mc.h"
#include "overlay/hal_brx_backend_slots_ln.h"
#include "l3/hal_brx_backend_slots_mpls.h"
#include "acl_apps/hal_brx_backend_slots_nat.h"
#include "nexthop/hal_brx_backend_slots_nexthop.h"
#include "port/hal_brx_backend_slots_port.h"
#include "port/hal_brx_backend_slots_ptp.h"
#include "host_ifc/hal_brx_backend_slots_span.h"
#include "stats/hal_brx_backend_slots_stat.h"
