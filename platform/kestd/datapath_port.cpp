// The daemon's per-port flow-control records (hal_datapath_port.h).
#include "hal_datapath_port.h"

#include <cstdlib>
#include <cstring>

#include "hal_core.h"
#include "kestd_internal.h"

namespace {

// Walks by the stored count, not hal_num_ports_max. kestd_test_reset calls core_reset, which
// restores that maximum, before this runs, so the two can differ. The lists go before the array
// that holds their pointers.
void records_free()
{
    hal_datapath_port_config_class &c = hal_datapath_port_config;
    for (uint32_t i = 0; i < c.count; ++i) {
        std::free(c.records[i].pfc_list.items);
        std::free(c.records[i].unlimited_egress_list.items);
    }
    std::free(c.records);
    c.records = nullptr;
    c.count = 0;
}

// Allocates the records on first use, zeroed so that their lists start empty. The count is fixed
// then: raising hal_num_ports_max later adds no records until datapath_port_reset. With a maximum
// of zero it returns null.
hal_datapath_port_fc *records_get(hal_datapath_port_config_class *self)
{
    if (!self->records && hal_num_ports_max) {
        self->records = static_cast<hal_datapath_port_fc *>(std::calloc(hal_num_ports_max, sizeof(hal_datapath_port_fc)));
        if (!self->records)
            std::abort();
        self->count = hal_num_ports_max;
    }
    return self->records;
}

} // namespace

extern "C" {

hal_datapath_port_config_class hal_datapath_port_config = {records_get, nullptr, 0};

hal_datapath_port_fc *hal_datapath_port_fc_get(uint32_t hal_port)
{
    hal_datapath_port_fc *r = hal_datapath_port_config.records_get(&hal_datapath_port_config);
    return r && hal_port < hal_datapath_port_config.count ? &r[hal_port] : nullptr;
}

// Replaces the list with a copy of items; a count of zero or less, or null items, just empties it.
// The old array is freed before the copy, so items must not point into it.
void hal_datapath_port_fc_list_set(hal_int_list *list, const int32_t *items, int32_t count)
{
    std::free(list->items);
    list->items = nullptr;
    list->count = 0;
    if (count <= 0 || !items)
        return;
    list->items = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * static_cast<size_t>(count)));
    if (!list->items)
        std::abort();
    std::memcpy(list->items, items, sizeof(int32_t) * static_cast<size_t>(count));
    list->count = count;
}

} // extern "C"

namespace kestd_internal {

void datapath_port_reset()
{
    records_free();
}

} // namespace kestd_internal
