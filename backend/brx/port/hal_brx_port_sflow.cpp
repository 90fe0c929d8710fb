// Ingress sFlow sampling per port and the sFlow map.
#include "hal_brx_port_sflow.h"

#include <cstdlib>

#include <hash_table.h>
#include <kq_api_port_feature.h>

#include "l2/hal_brx_bond.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port.h"
#include "core/hal_brx_reset.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"

extern "C" {
// Programs ingress packet sampling through the SDK and mirrors the result in a hash table keyed by
// logical port. Rate changes funnel into _port_samp_rate_set, which combines the map's view with
// the chip's answer to choose add, edit or delete, and updates the map only after the SDK accepts.
// The port-level functions first resolve a hal port to its record; the setter then redirects a
// bond member to its bond's LAG. The map has to be created before rates are set, since lookups
// without it report sampling as off.
struct hash_table *lid_sflow_ht;
}

namespace {

constexpr uint32_t k_sflow_map_buckets = 4096;

// Walk callback: frees the entry and has the walk drop it from the table, so no freed pointer
// stays behind.
int free_entry(void *value, void *)
{
    free(value);
    return HASH_TABLE_WALK_REMOVE;
}

HAL_BRX_RESET(sflow_map)
{
    hal_brx_port_sflow_map_free();
}

hal_brx_lid_sflow_entry *map_find(uint32_t lid)
{
    void *value = nullptr;
    // A missing map and a missing lid both give nullptr, which the getters turn into 0.
    if (!lid_sflow_ht || !hash_table_find(lid_sflow_ht, &lid, sizeof(lid), &value))
        return nullptr;
    return static_cast<hal_brx_lid_sflow_entry *>(value);
}

// Sampling of every packet type at one rate.
kq_port_sflow_params_t sampling_record(uint32_t rate)
{
    kq_port_sflow_params_t params{};
    params.ratio = rate;
    params.deviation = 0;
    params.packet_types = {1, 1, 1, 1, 1};
    return params;
}

HAL_BRX_NODISCARD kq_status_t sflow_set(kq_access_cmd_t cmd, uint32_t lid, uint32_t rate)
{
    const kq_port_sflow_params_t params = sampling_record(rate);
    const kq_status_t status = kq_api_port_sflow_set(brx_handle, cmd, lid, &params);
    HAL_BRX_SDK_TRACE(port_sflow_set, cmd, status);
    return status;
}

hal_brx_port_info_entry *port_or_error(hal_brx_backend *backend, uint32_t hal_port)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port)
        HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", (int)hal_port);
    return port;
}

} // namespace

extern "C" {

// Repeatable: an existing map is kept with its entries and 1 is returned; 0 means the allocation
// failed.
uint8_t hal_brx_port_sflow_map_create(void)
{
    if (!lid_sflow_ht)
        lid_sflow_ht = hash_table_alloc(k_sflow_map_buckets);
    return lid_sflow_ht != nullptr;
}

void hal_brx_port_sflow_map_free(void)
{
    if (!lid_sflow_ht)
        return;
    hash_table_foreach(lid_sflow_ht, free_entry, nullptr);
    hash_table_free(lid_sflow_ht);
    // Clearing the pointer makes later lookups miss, a second free return early and a later create
    // allocate afresh.
    lid_sflow_ht = nullptr;
}

uint8_t hal_brx_port_sflow_enabled_get(uint32_t lid)
{
    const hal_brx_lid_sflow_entry *entry = map_find(lid);
    return entry ? static_cast<uint8_t>(entry->sflow_enabled) : 0;
}

uint32_t hal_brx_port_sflow_rate_get(uint32_t lid)
{
    const hal_brx_lid_sflow_entry *entry = map_find(lid);
    return entry && entry->sflow_enabled ? entry->sample_rate : 0;
}

void hal_brx_port_sflow_enabled_set(uint32_t lid, uint32_t enabled, uint32_t rate)
{
    // An existing entry is rewritten in place, so a removal followed by a new rate reuses it.
    if (hal_brx_lid_sflow_entry *entry = map_find(lid)) {
        entry->sflow_enabled = enabled;
        entry->sample_rate = rate;
        return;
    }
    auto *entry = static_cast<hal_brx_lid_sflow_entry *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_lid_sflow_entry)));
    entry->lid = lid;
    entry->sflow_enabled = enabled;
    entry->sample_rate = rate;
    // The map takes over the entry only when the add succeeds; without a map, or on a refused add,
    // it is still owned here and must be freed.
    if (!lid_sflow_ht || !hash_table_add(lid_sflow_ht, &entry->lid, sizeof(entry->lid), entry)) {
        HAL_BRX_DBG("unexpected duplicate lid 0x%x", lid);
        free(entry);
    }
}

void hal_brx_port_sflow_enabled_map_del(uint32_t lid)
{
    void *value = nullptr;
    if (lid_sflow_ht && hash_table_delete(lid_sflow_ht, &lid, sizeof(lid), &value))
        free(value);
}

// Example: with no map entry, rate 1000 goes out as ADD and is stored as enabled with 1000. A
// later 2000 finds the entry on the chip and becomes EDIT. Rate 0 then becomes DELETE, leaving the
// entry with enabled 0 and rate 0.
int _port_samp_rate_set(hal_brx_backend *, uint32_t lid, uint32_t rate)
{
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_ADD;
    if (hal_brx_port_sflow_enabled_get(lid)) {
        // The map alone is not enough to pick EDIT: the chip must confirm the entry. If it reports
        // none, the command stays ADD.
        kq_port_sflow_params_t current{};
        const kq_status_t status = kq_api_port_sflow_get(brx_handle, lid, &current);
        if (status == KQ_STATUS_SUCCESS) {
            cmd = KQ_ACCESS_CMD_EDIT;
        } else if (status != KQ_STATUS_ENTRY_NOT_FOUND) {
            HAL_BRX_WARN("WARN kq_api_port_sflow_get logical port 0x%x returned %s (%d)", lid,
                         kq_status_str(status), (int)status);
            if (rate == 0) {
                // Sampling is on as far as the map knows and the chip did
                // not say otherwise: a removal cannot be reported done
                // without having removed anything.
                return 1;
            }
        }
    }
    if (rate == 0) {
        // Still ADD here means there is no known sampling to delete, so the SDK is not called.
        if (cmd != KQ_ACCESS_CMD_EDIT)
            return 0;
        cmd = KQ_ACCESS_CMD_DELETE;
    }
    kq_status_t status = sflow_set(cmd, lid, rate);
    if (status == KQ_STATUS_SUCCESS) {
        hal_brx_port_sflow_enabled_set(lid, cmd != KQ_ACCESS_CMD_DELETE, rate);
        return 0;
    }
    // The chip can hold sampling that the map lacks or that the query above failed to read; the
    // ADD is then retried once as EDIT with the same rate.
    if (status == KQ_STATUS_ENTRY_ALREADY_EXISTS) {
        status = sflow_set(KQ_ACCESS_CMD_EDIT, lid, rate);
        if (status == KQ_STATUS_SUCCESS) {
            hal_brx_port_sflow_enabled_set(lid, 1, rate);
            return 0;
        }
    }
    HAL_BRX_WARN("WARN kq_api_port_sflow_set logical port 0x%x returned %s", lid, kq_status_str(status));
    return 1;
}

int hal_brx_port_del_samp_rate(hal_brx_backend *backend, uint32_t lid)
{
    return _port_samp_rate_set(backend, lid, 0);
}

int _hal_brx_port_samp_rate_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t ingress, uint32_t egress)
{
    hal_brx_port_info_entry *port = port_or_error(backend, hal_port);
    if (!port)
        return 1;
    if (egress)
        HAL_BRX_WARN("WARN egress rate ignored: egress sampling not supported");
    uint32_t target = 0;
    // A zero result means the port is a bond member and target holds the LAG's lid; otherwise the
    // port's own lid is used.
    if (hal_brx_bond_master_find_by_slave_port(backend, hal_port, &target) != 0)
        target = port->lid;
    return _port_samp_rate_set(backend, target, ingress);
}

// The rate returned is read from the chip for the port's own lid, not from the map. Both outputs
// are written before the bond check, so they are filled even when the LAG read fails and its
// status is returned.
int _hal_brx_port_samp_rate_get(hal_brx_backend *backend, uint32_t hal_port, uint32_t *ingress, int32_t *egress)
{
    hal_brx_port_info_entry *port = port_or_error(backend, hal_port);
    if (!port)
        return 1;
    if (!hal_brx_port_sflow_enabled_get(port->lid))
        return 4;
    kq_port_sflow_params_t params{};
    kq_status_t status = kq_api_port_sflow_get(brx_handle, port->lid, &params);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN kq_api_port_sflow_get for logical port 0x%x returned %s (%d)", port->lid,
                     kq_status_str(status), (int)status);
        return 4;
    }
    *ingress = params.ratio;
    *egress = 0;
    uint32_t lag_lid = 0;
    if (hal_brx_bond_master_find_by_slave_port(backend, hal_port, &lag_lid) != 0)
        return 0;
    kq_port_sflow_params_t lag{};
    status = kq_api_port_sflow_get(brx_handle, lag_lid, &lag);
    if (status == KQ_STATUS_SUCCESS) {
        // A mismatch is only logged: with 1000 on the member and 2000 on the LAG, the caller still
        // gets 1000 and a success status.
        if (lag.ratio != params.ratio)
            HAL_BRX_WARN("WARN bond logical port 0x%x sflow ratio %d does not match bond member 0x%x ratio %d", lag_lid,
                         (int)lag.ratio, port->lid, (int)params.ratio);
    } else {
        HAL_BRX_WARN("WARN kq_api_port_sflow_get bond logical port 0x%x returned %s (%d)", lag_lid,
                     kq_status_str(status), (int)status);
    }
    return status;
}

int _hal_brx_port_samp_drop_get(hal_brx_backend *backend, uint32_t hal_port, uint64_t *dropped)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port)
        return 1;
    if (!hal_brx_port_sflow_enabled_get(port->lid))
        return 4;
    uint64_t count = 0;
    // Reads into a local, so the caller's counter is left untouched on failure. The count is that
    // of the port's own lid, with no bond lookup.
    const kq_status_t status = kq_api_port_sflow_statistics_get(brx_handle, KQ_ACCESS_CMD_READ, port->lid, &count);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN kq_api_port_sflow_statistics_get for logical port 0x%x returned %s (%d)", port->lid,
                     kq_status_str(status), (int)status);
        return 4;
    }
    *dropped = count;
    return 0;
}

} // extern "C"
