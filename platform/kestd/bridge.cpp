// The daemon's bridge listing and MAC event history.
#include "hal_bridge.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "kestd_internal.h"

namespace {

// Hands out the one process-wide list of (bridge, vlan) pairs. It is heap-allocated and never
// deleted, so no destructor runs at exit and late callers still find it.
std::vector<std::pair<uint32_t, uint32_t>> &cleanups()
{
    static auto *v = new std::vector<std::pair<uint32_t, uint32_t>>;
    return *v;
}

int free_value(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// Walk callback that releases one bridge. The values in vnis are freed before their table, and the
// record goes last because both table pointers live in it. Only the members table itself is
// released here, not what it holds.
int free_bridge(void *value, void *)
{
    auto *br = static_cast<hal_bridge *>(value);
    hash_table_free(br->members);
    if (br->vnis) {
        hash_table_foreach(br->vnis, free_value, nullptr);
        hash_table_free(br->vnis);
    }
    std::free(br);
    return HASH_TABLE_WALK_REMOVE;
}

} // namespace

void kestd_internal::bridge_reset()
{
    cleanups().clear();
}

extern "C" {

void hal_bridge_table_free(hash_table_t *bridges)
{
    if (!bridges)
        return;
    hash_table_foreach(bridges, free_bridge, nullptr);
    hash_table_free(bridges);
}

void hal_cleanup_brmac_event_history(uint32_t bridge_id, uint32_t vlan)
{
    cleanups().emplace_back(bridge_id, vlan);
}

size_t kestd_brmac_history_cleanup_count(void)
{
    return cleanups().size();
}

// Returns 1 and fills both outputs, or 0 with the outputs untouched when i is past the end. With
// two recorded cleanups, 0 and 1 are valid.
int kestd_brmac_history_cleanup_get(size_t i, uint32_t *bridge_id, uint32_t *vlan)
{
    if (i >= cleanups().size())
        return 0;
    *bridge_id = cleanups()[i].first;
    *vlan = cleanups()[i].second;
    return 1;
}

} // extern "C"
