// The chip's bridges and FDB, read back for /run/hw/bridge/all and
// /run/hw/fdb-params/all: the bridges with their vports, the FDB of every
// switch partition with its parameters, each bridge's unicast entries by
// kind and its multicast state (flood lists, flood vector, multicast entries
// with their destination ports).  Every printer takes (..., output, indent).
#pragma once

#include <cstdint>

#include <kq_api_l2.h>
#include <zof.h>

extern "C" {

void hal_brx_hw_bridge_object_print(zof_out *out, uint32_t indent);
// (hal_brx_hw_fdb_params_print is declared with the show nodes, hal_brx_object_print.h.)
void hal_brx_hw_bridges_print(zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_print(kq_bridge_id_t bridge_id, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_vports_print(kq_bridge_id_t bridge_id, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_vport_print(uint32_t vport, zof_out *out, uint32_t indent);
void hal_brx_hw_fdb_print(zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_src_miss_protect_drop_counters_print(zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_info_print(kq_swid_t swid, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_unicast_all_entries_print(kq_swid_t swid, kq_bridge_id_t bridge_id, zof_out *out,
                                                     uint32_t indent);
void hal_brx_hw_bridge_fdb_unicast_static_entries_print(kq_swid_t swid, kq_bridge_id_t bridge_id, zof_out *out,
                                                        uint32_t indent);
void hal_brx_hw_bridge_fdb_unicast_remote_entries_print(kq_swid_t swid, kq_bridge_id_t bridge_id, zof_out *out,
                                                        uint32_t indent);
void hal_brx_hw_bridge_fdb_unicast_ageable_entries_print(kq_swid_t swid, kq_bridge_id_t bridge_id, zof_out *out,
                                                         uint32_t indent);
void hal_brx_hw_bridge_fdb_unicast_aged_entries_print(kq_swid_t swid, kq_bridge_id_t bridge_id, zof_out *out,
                                                      uint32_t indent);
void hal_brx_hw_bridge_fdb_unicast_non_aged_entries_print(kq_swid_t swid, kq_bridge_id_t bridge_id, zof_out *out,
                                                          uint32_t indent);
void hal_brx_hw_bridge_fdb_unicast_entry_print(kq_swid_t swid, uint32_t entry_kind, kq_bridge_id_t bridge_id,
                                               zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_unicast_entries_print(kq_swid_t swid, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_multicast_all_entries_print(kq_swid_t swid, kq_bridge_id_t bridge_id, zof_out *out,
                                                       uint32_t indent);
void hal_brx_hw_bridge_fdb_multicast_entry_print(kq_swid_t swid, kq_bridge_id_t bridge_id, zof_out *out,
                                                 uint32_t indent);
void hal_brx_hw_bridge_fdb_multicast_entries_print(kq_swid_t swid, zof_out *out, uint32_t indent);

// The printer of /run/hw/fdb-params/all (output, indent), called directly
// by its node.
void hal_brx_hw_fdb_params_print(zof_out *out, uint32_t indent);

} // extern "C"
