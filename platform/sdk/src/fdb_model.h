// What the FDB model (fdb.cpp) and the bridge model (l2.cpp) ask of each
// other: bridges own their FIDs' entries, the FDB checks a FID's limit.
#ifndef KQSDK_FDB_MODEL_H
#define KQSDK_FDB_MODEL_H

#include <cstdint>

#include <kq_api_l2.h>

namespace kqsdk {

// Removes the entries of a FID: dynamic ones only unless static_too, of one
// logical port only unless log_port is 0.
void fdb_flush_fid(uint32_t fid, bool static_too, uint32_t log_port);
uint32_t fdb_fid_count(uint32_t fid);
// Entries in all partitions (the FDB table's use).
uint32_t fdb_used(void);
// False when the FID is no bridge; else its unicast MAC limit.
bool bridge_uc_limit(uint32_t fid, uint32_t *limit);
// Applies a fast-local-protection rule and keeps it when the chip takes it
// (fdb_protect.cpp): a redirect naming a missing container, or a restore of
// a vport not redirected there, is refused (ENTRY_NOT_FOUND).
kq_status_t fdb_local_protect_apply(const kq_fdb_uc_local_protect_key_t &key,
                                    const kq_fdb_uc_local_protect_data_t &data);

} // namespace kqsdk

#endif // KQSDK_FDB_MODEL_H
