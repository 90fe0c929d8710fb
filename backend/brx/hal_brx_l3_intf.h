// Router interfaces (RIFs): their descriptions, create / update / delete,
// the tables of the RIFs this backend made (live and pending delete, by id
// and by parameters), the shared attribute blocks, the retry of a delete
// the SDK refused while the RIF was in use, forwarding state, router MACs,
// the virtual MACs of an interface, and downstream-VNI RIFs.
#pragma once

#include <cstdint>
#include <hal_if.h>

extern "C" {

bool hal_brx_l3_intf_del_pending_for_vlan(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);

} // extern "C"
