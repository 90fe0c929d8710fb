// The daemon's multicast database flags the backend reads and sets.
#include "hal_mdb.h"

namespace {
uint8_t unreg_mc_prune;
}

extern "C" {

int hal_mdb_dirty_from_vlan_update;

uint8_t hal_mdb_unreg_mc_prune_enabled(void) { return unreg_mc_prune; }

void kestd_mdb_unreg_mc_prune_set(uint8_t on) { unreg_mc_prune = on; }

} // extern "C"
