// QinQ translation of double-tagged bridge members: an ingress internal ACL
// that swaps a member's two tags for the bridge VLAN (and marks the packet
// with it), an egress one that puts the member's tags back on marked packets
// leaving its port, and a VNI marker that marks packets of the bridge's VNI
// the same way.  Each ACL lives while its table has entries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <kq_api_acl.h>
#include <cstdlib>
#include <cstring>
#include "core/hal_brx_status.h"

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_l2_qinq_user_add(hal_brx_backend *backend, const hal_brx_l2_qinq_user *user);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_qinq_user_remove(hal_brx_backend *backend, const hal_brx_l2_qinq_user *user);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_qinq_vni_check_and_add(hal_brx_backend *backend, const hal_brx_l2_qinq_user *user);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_qinq_vni_marker_user_add(hal_brx_backend *backend, const hal_brx_l2_qinq_user *user);
// 0 when the chip keeps the emptied table's application in its group (the
// table stays, empty, until hal_brx_l2_qinq_vni_kept_retry or the next
// marker destroys it) or refuses to destroy what it is made of.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_qinq_vni_marker_user_remove(hal_brx_backend *backend, const hal_brx_l2_qinq_user *user);
// Destroys the VNI application a refused removal kept with its empty table;
// 1 when none is kept (any more).
HAL_BRX_NODISCARD uint8_t hal_brx_l2_qinq_vni_kept_retry(hal_brx_backend *backend);
// 1 while such an application is kept, else 0.
uint32_t hal_brx_l2_qinq_vni_kept_count(hal_brx_backend *backend);
int hal_brx_l2_qinq_dump_rsrc_count(hal_brx_backend *backend, zof_out *out);

} // extern "C"
