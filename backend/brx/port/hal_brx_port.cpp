/*
 * The PORT module: the port engine, its operations block and the accessors
 * every subsystem reaches a port record through.
 */
#include "hal_brx_backend_slots_port.h"
#include "hal_brx_port.h"
#include "hal_brx_port_lock.h"
#include "hal_brx_port_netdev.h"
#include "hal_brx_port_default.h"
#include "interface/hal_brx_if_vport.h"
#include "hal_brx_port_life.h"
#include "show/hal_brx_table_print.h"
#include "hal_brx_port_bulk.h"
#include "hal_brx_sfp.h"
#include "stats/hal_brx_stat_port_zof.h"
#include "core/hal_brx_device.h"
#include "hal_brx_device_port_map.h"
#include "core/hal_brx_platform.h"
#include "hal_brx_port_feature.h"
#include "hal_brx_port_int.h"
#include "core/hal_brx_log.h"
#include "host_ifc/hal_brx_mirror.h"
#include "host_ifc/hal_brx_mirror_sync.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_zof.h"
#include "utils/hal_brx_alloc.h"

#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <hash_table.h>
#include "core/hal_brx_status.h"

namespace {
// The entries are the mapping's allocations (hal_brx_devices_port_map).
void lids_entries_free()
{
    // Each value is freed and its node dropped in the same walk, so no entry is left pointing at
    // freed memory. The table itself stays and can be filled again.
    std::unique_lock lock(hal_brx::lids_lock());
    if (lids_ht)
        hash_table_foreach(lids_ht, [](void *v, void *) { std::free(v); return HASH_TABLE_WALK_REMOVE; }, nullptr);
}
}  // namespace

extern "C" {
struct hash_table *lids_ht;
HAL_BRX_RESET(lids_table)
{
    // This call takes and releases the lids lock itself, so it has to come before the lock below.
    // The values go first because nothing could reach them once the table is freed.
    lids_entries_free();
    std::unique_lock lock(hal_brx::lids_lock());
    if (lids_ht)
        hal_hash_table_zof_free(lids_ht);
    // With the pointer cleared, hal_brx_port_lids_table_create allocates a new table instead of
    // emptying a freed one.
    lids_ht = nullptr;
}
}

namespace {

// The Linux-name, SDK-name and logical-id tables are all created with this one bucket count.
constexpr uint32_t k_name_table_buckets = 516;
constexpr const char *k_linux_table = "Backend Port Info (Linux) Table";
constexpr const char *k_sdk_table = "Backend Port Info (SDK) Table";
constexpr const char *k_lids_table = "Backend Port Logical Ids Table";

void engine_missing()
{
    HAL_BRX_ERR("ERR Unable to get the port_engine from backend");
}

/* The 16 name bytes (zero after the name, whatever the record held there
 * before) and the unit. */
hal_brx_port_sdk_key sdk_key_of(const char *name, uint32_t unit)
{
    // Callers hash all 20 bytes of the key, so every byte must be defined. The 16 name bytes and
    // the 4-byte unit leave no padding between them.
    hal_brx_port_sdk_key key{};
    hal_brx::port_name_copy(key.sdk_intf, name);
    key.unit = unit;
    return key;
}

/* Applies op to the kernel-name table and then the SDK-name table, stopping
 * at the first table it fails on (named in *step, with status fail). */
template <class Op>
HAL_BRX_NODISCARD kq_status_t names_apply(hal_brx_backend *backend, hal_brx_port_info_entry *port, const char **step,
                        kq_status_t fail, Op op)
{
    *step = "linux_intf";
    // Without module data neither table is touched. The caller gets KQ_STATUS_ERROR rather than
    // its own fail status, with *step still naming the Linux table.
    hal_brx_port_module_data *data = hal_brx_port_module_data_get(backend);
    if (!data) {
        return KQ_STATUS_ERROR;
    }
    // The key is the bare name without its terminator, at most 16 bytes: "swp1" is stored under 4
    // bytes. hal_brx_port_get_by_linux_intf must measure names the same way to find them.
    if (!op(data->linux_intf_ht, port->linux_intf, strnlen(port->linux_intf, HAL_BRX_PORT_NAME_LEN))) {
        return fail;
    }
    *step = "sdk_intf";
    const hal_brx_port_sdk_key key = sdk_key_of(port->sdk_intf, port->unit);
    // A failure here does not undo the change already made to the Linux-name table. *step tells
    // the caller which of the two tables stopped the work.
    return op(data->sdk_intf_ht, &key, sizeof(key)) ? KQ_STATUS_SUCCESS : fail;
}

/* Pass 1: the operations, the ports array and the lookup tables, then the
 * ports into service. */
uint8_t port_pass1_init(hal_brx_module_init_ctx *ctx)
{
    hal_brx_module *engine = ctx->module;
    auto *data = hal_brx::data_of<HAL_BRX_MODULE_PORT>(engine);
    hal_brx_port_ops_init(engine);

    hal_brx_platform_config *plat_cfg = hal_brx_platform_config_get(ctx->backend);
    // The ports array is sized from total_ports, so a missing platform configuration or a count of
    // zero ends the process here.
    KESTD_FATAL_ASSERT(plat_cfg);
    KESTD_FATAL_ASSERT(plat_cfg->total_ports);

    // Slot 0 sent again after a bring-up that failed meets the ports its
    // first send put in service: the port map passes over a port already
    // mapped, so the array keeps them (dropped, they would stay in the chip
    // and in the name tables with no record the port layer finds).
    if (!data->ports || data->total_ports != plat_cfg->total_ports) {
        // Only the array of pointers is freed, as the records belong to the devices. On the first
        // bring-up the pointer is null and free does nothing.
        free(data->ports);
        data->total_ports = plat_cfg->total_ports;
        data->num_switch_ports = 0;
        // Zeroed slots matter: hal_brx_port_get hands out null for a port number that has not been
        // mapped. The allocation aborts on failure, so the result is not tested.
        data->ports = static_cast<hal_brx_port_info_entry **>(
            hal_brx_port_calloc(data->total_ports, sizeof(hal_brx_port_info_entry *), __FILE__, __LINE__));
    }

    // The name tables are made once and survive a repeated pass 1. hal_brx_port_engine_names_add
    // accepts a port that finds its own record already there.
    if (!data->linux_intf_ht) {
        data->linux_intf_ht = hal_hash_table_zof_alloc(k_linux_table, k_name_table_buckets,
                                                       hal_brx_port_info_entry_zof_print_callback, nullptr,
                                                       nullptr, 1);
    }
    if (!data->sdk_intf_ht) {
        data->sdk_intf_ht = hal_hash_table_zof_alloc(k_sdk_table, k_name_table_buckets,
                                                     hal_brx_port_info_entry_zof_print_callback, nullptr,
                                                     nullptr, 0);
    }
    // This must come before the port map, which allocates the entries. On a repeated bring-up it
    // empties the table, so the map fills it afresh.
    if (!hal_brx_port_lids_table_create()) {
        HAL_BRX_ERR("ERR Failed to allocate port logical id table");
        return 0;
    }
    if (hal_brx_devices_port_map(ctx->backend) != 1) {
        HAL_BRX_ERR("ERR Device Port map failed");
        return 0;
    }
    // The 1 stands for a first bring-up; own_reinit makes the same call with 0.
    if (hal_brx_port_backend_init(ctx->backend, 1) != 1) {
        HAL_BRX_ERR("ERR Failed to init port backend");
        return 0;
    }
    // The feature tables come last and their result is the result of the whole pass. own_free
    // releases them.
    return hal_brx_port_feature_tables_init(ctx->backend);
}

// The hooks that carry the port module through its life. Pass 1 builds the tables and maps the
// ports, and pass 2 applies the default set-up. The way down is split: own_deinit undoes the
// defaults and the port backend, own_deinit_after unmaps the ports, own_finish releases the bulk
// transaction state and own_free drops the feature tables.
struct port_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_PORT;
    static constexpr const char *word = "port";
    using ops = hal_brx_port_module_ops;
    using data = hal_brx_port_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1, 2);
    static constexpr unsigned own_passes = hal_brx::passes(1, 2);
    static void own_new() { hal_brx_bulk_port_transaction_init(); }
    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        // Handler type 1 is the first pass. The other pass only applies the default set-up, and
        // succeeds without doing anything when host_arg is 0.
        if (ctx->handler_type == 1)
            return port_pass1_init(ctx);
        // The daemon asks for the ports' default layer-2 set-up.
        if (ctx->host_arg != 0 && hal_brx_default_port_init(ctx->backend) != 1) {
            HAL_BRX_ERR("ERR Port default init failed");
            return 0;
        }
        return 1;
    }
    // Repeats the map and backend steps without rebuilding the tables, then applies the default
    // set-up whatever the host argument was. Mirror sessions come last, once the ports are back.
    // The first step that fails ends the sequence with 0.
    static uint8_t own_reinit(hal_brx_module_ctx *ctx)
    {
        if (hal_brx_devices_port_map(ctx->backend) != 1) {
            HAL_BRX_ERR("ERR Device Port map failed");
            return 0;
        }
        if (hal_brx_port_backend_init(ctx->backend, 0) != 1) {
            HAL_BRX_ERR("ERR Failed to reinit port backend");
            return 0;
        }
        if (hal_brx_default_port_init(ctx->backend) != 1) {
            HAL_BRX_ERR("ERR Failed to init default port");
            return 0;
        }
        if (!hal_brx_mirror_reinit(ctx->backend)) {
            HAL_BRX_ERR("ERR Failed to reinit mirror sessions");
            return 0;
        }
        return 1;
    }
    static uint8_t own_deinit(hal_brx_module_ctx *ctx)
    {
        // The counters of ports on their way out are read no more; a buffer
        // the chip keeps is destroyed again at the finish.
        hal_brx::dropped(hal_brx_bulk_port_transactions_end(), hal_brx::why::best_effort_cleanup);
        // The result is held back and tested only after the pending vport deletions have been
        // retried, so a failed default teardown does not skip that retry.
        const uint8_t undone = hal_brx_default_port_deinit(ctx->backend);
        // The vport deletions the chip refused until now (a take-over's, this
        // end's own) are tried once more: an end leaves none in the chip
        // unsaid.
        if (!hal_brx_bridges_pre_sync(ctx->backend))
            HAL_BRX_ERR("ERR Pending vport deletions left at the end");
        // Stopping here leaves the port backend up, because its teardown below relies on the
        // default set-up being gone first.
        if (undone != 1) {
            HAL_BRX_ERR("ERR Failed to deinit default port");
            return 0;
        }
        if (hal_brx_port_backend_deinit(ctx->backend) != 1) {
            HAL_BRX_ERR("ERR Failed to deinit port backend");
            return 0;
        }
        return 1;
    }
    // The ports leave the SDK last, once nothing refers to them any more.
    static uint8_t own_deinit_after(hal_brx_module_ctx *ctx)
    {
        if (hal_brx_devices_port_unmap(ctx->backend) != 1) {
            HAL_BRX_ERR("ERR Device Port unmap failed");
            return 0;
        }
        return 1;
    }
    static uint8_t own_finish(hal_brx_module_ctx *)
    {
        // Transactions have to be ended before the state that tracks them is released on the next
        // line.
        hal_brx::dropped(hal_brx_bulk_port_transactions_end(), hal_brx::why::best_effort_cleanup);
        hal_brx_bulk_port_transaction_release();
        return 1;
    }
    // The feature tables go with the module only: a chip that refuses the
    // finish keeps a module whose features still use them.
    static void own_free(hal_brx_module_ctx *ctx) { hal_brx_port_feature_tables_fini(ctx->backend); }
    static void missing() { engine_missing(); }
};

}  // namespace

HAL_BRX_MODULE_DEFINE(port, port, port_module);

/* The engine's own allocations go with it; the records belong to the
 * devices and stay. */
hal_brx_port_module_data::~hal_brx_port_module_data()
{
    // The logical-id table is not freed here: it is a process-wide global rather than part of this
    // data, and the lids_table reset frees it.
    free(ports);
    if (linux_intf_ht) {
        hal_hash_table_zof_free(linux_intf_ht);
    }
    if (sdk_intf_ht) {
        hal_hash_table_zof_free(sdk_intf_ht);
    }
}

extern "C" {

// Returns 1 once an empty table is ready. An existing table is emptied and kept, so the lids_ht
// pointer does not change between bring-ups; otherwise one is allocated under the lock, and 0
// means that failed.
uint8_t hal_brx_port_lids_table_create(void)
{
    if (lids_ht) {
        /* a new bring-up: the ports are added again */
        lids_entries_free();
        return 1;
    }
    std::unique_lock lock(hal_brx::lids_lock());
    lids_ht = hal_hash_table_zof_alloc(k_lids_table, k_name_table_buckets,
                                       hal_brx_lid_mapping_entry_zof_print_callback, nullptr,
                                       nullptr, 1);
    return lids_ht != nullptr;
}

void hal_brx_port_ops_init(hal_brx_module *engine)
{
    auto *mops = hal_brx::ops_of<HAL_BRX_MODULE_PORT>(engine);
    hal_brx_port_ops &ops = mops->port_ops;
    // Clearing the table first leaves null in each operation that nothing below fills in. The chip
    // hooks and the link-change callback in the same block are not touched.
    ops = hal_brx_port_ops{};
    ops.linux_intf_get = hal_brx_port_get_linux_intf_by_hal_port;
    ops.show_all = _hal_brx_port_show_all;
    hal_brx_port_feature_ops_fill(&ops);
    // These assignments follow the feature fill, so they win over anything it put in the same
    // three slots.
    ops.enable_media_depended_linkup_flow = hal_brx_port_enable_media_depended_linkup_flow_default;
    ops.enable_short_tuning = hal_brx_port_enable_short_tuning_default;
    ops.ports_delete = _hal_brx_ports_delete;
}

uint32_t hal_brx_port_max_get(hal_brx_backend *backend)
{
    hal_brx_port_module_data *data = hal_brx_port_module_data_get(backend);
    return data ? data->total_ports : 0;
}

// This is the size of the port number range, the same value as hal_brx_port_max_get, and not the
// number of ports in service. hal_brx_port_cfg_get reports that counter.
uint32_t hal_brx_port_count_get(hal_brx_backend *backend)
{
    return hal_brx_port_max_get(backend);
}

uint32_t hal_brx_port_cfg_get(hal_brx_backend *backend)
{
    hal_brx_port_module_data *data = hal_brx_port_module_data_get(backend);
    return data ? data->num_switch_ports : 0;
}

hal_brx_port_info_entry *hal_brx_port_get(hal_brx_backend *backend, uint32_t hal_port)
{
    // The CPU port has no slot in the ports array; its record sits inside the representative
    // device. It must be recognised before the number is used as an index.
    if (hal_port == HAL_BRX_PORT_CPU) {
        hal_brx_device *dev = hal_brx_repr_device_get(backend);
        return dev ? &dev->cpu_port : nullptr;
    }
    hal_brx_port_module_data *data = hal_brx_port_module_data_get(backend);
    if (!data) {
        return nullptr;
    }
    if (hal_port < data->total_ports && data->ports) {
        // This can be null without a log line, for a port number in range that is unmapped or
        // whose record was forgotten. With 64 ports, 63 reads the last slot, while 64 is logged as
        // unallocated.
        return data->ports[hal_port];
    }
    HAL_BRX_ERR("ERR unallocated port 0x%x num_switch_ports %u", hal_port, data->num_switch_ports);
    return nullptr;
}

hal_brx_port_info_entry *hal_brx_port_get_by_linux_intf(hal_brx_backend *backend, const char *name)
{
    hal_brx_port_module_data *data = hal_brx_port_module_data_get(backend);
    void *value = nullptr;
    if (!data || !name || !data->linux_intf_ht ||
        !hash_table_find(data->linux_intf_ht, name, strlen(name), &value)) {
        return nullptr;
    }
    return static_cast<hal_brx_port_info_entry *>(value);
}

hal_brx_port_info_entry *hal_brx_port_get_by_sdk_intf(hal_brx_backend *backend,
                                                      const char *sdk_name, uint32_t unit)
{
    hal_brx_port_module_data *data = hal_brx_port_module_data_get(backend);
    if (!data || !sdk_name || !data->sdk_intf_ht) {
        return nullptr;
    }
    // The key goes through the same helper that names_apply uses, so both sides hash identical
    // bytes. The unit is part of it, which keeps equal SDK names on different units apart.
    const hal_brx_port_sdk_key key = sdk_key_of(sdk_name, unit);
    void *value = nullptr;
    if (!hash_table_find(data->sdk_intf_ht, &key, sizeof(key), &value)) {
        return nullptr;
    }
    return static_cast<hal_brx_port_info_entry *>(value);
}

hal_brx_port_info_entry *hal_brx_port_get_by_module(hal_brx_backend *backend, uint32_t unit,
                                                    uint32_t module)
{
    // Module numbers are looked up per device, so the unit has to pick the device first. An
    // unknown unit is logged, whereas a module without a port just returns null.
    hal_brx_device *dev = hal_brx_device_get_by_unit(backend, unit);
    if (!dev) {
        HAL_BRX_ERR("ERR Unable to get device information by unit %d", (int)unit);
        return nullptr;
    }
    void *value = nullptr;
    if (!dev->module_ht || !hash_table_find(dev->module_ht, &module, sizeof(module), &value)) {
        return nullptr;
    }
    return static_cast<hal_brx_port_info_entry *>(value);
}

void hal_brx_port_module_add(hal_brx_backend *, uint32_t module, hal_brx_port_info_entry *port)
{
    hal_brx_device *dev = port->device;
    // A failed add shows only in the debug log and the caller is not told. The same message covers
    // a port without a device and a device without a module table.
    if (!dev || !dev->module_ht || !hash_table_add(dev->module_ht, &module, sizeof(module), port)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "unexpected duplicate module %d", (int)module);
    }
}

void hal_brx_port_module_delete(hal_brx_backend *, uint32_t module, hal_brx_port_info_entry *port)
{
    hal_brx_device *dev = port->device;
    if (dev && dev->module_ht) {
        // The entry is removed by module number alone; the port argument only serves to find the
        // device.
        hash_table_delete(dev->module_ht, &module, sizeof(module), nullptr);
    }
}

uint32_t hal_brx_port_hw_cpu_get(hal_brx_backend *backend)
{
    hal_brx_device *dev = hal_brx_repr_device_get(backend);
    if (!dev) {
        HAL_BRX_ERR("ERR invalid device");
        return 0;
    }
    return dev->cpu_port.lid;
}

// Returns 3, the operations table's code for not supported, when there is no such port, and leaves
// *name_out alone. On success the pointer leads into the port record itself, so the caller must
// not free it or keep it longer than the record.
int hal_brx_port_get_linux_intf_by_hal_port(hal_brx_backend *backend, uint32_t hal_port,
                                            char **name_out)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port) {
        return 3;
    }
    *name_out = port->linux_intf;
    return 0;
}

// The default for this operation accepts the request, changes nothing and reports success.
int hal_brx_port_enable_media_depended_linkup_flow_default(hal_brx_backend *, uint32_t, uint8_t)
{
    return 0;
}

int hal_brx_port_enable_short_tuning_default(hal_brx_backend *, uint32_t, uint8_t)
{
    return 0;
}

/* ---- name tables --------------------------------------------------------- */

kq_status_t hal_brx_port_engine_names_add(hal_brx_backend *backend, hal_brx_port_info_entry *port,
                                          const char **step)
{
    // A record already there under its own name (a re-initialisation meets
    // its own ports again) is present, not a conflict.
    return names_apply(backend, port, step, KQ_STATUS_ENTRY_ALREADY_EXISTS,
                       [port](hash_table *ht, const void *key, size_t len) {
                           void *present = nullptr;
                           // A name held by another record makes the operation fail, and
                           // names_apply turns that into KQ_STATUS_ENTRY_ALREADY_EXISTS. An add
                           // that the table refuses ends in the same status.
                           if (hash_table_find(ht, key, len, &present))
                               return present == port;
                           return hash_table_add(ht, key, len, port) != 0;
                       });
}

kq_status_t hal_brx_port_engine_names_delete(hal_brx_backend *backend,
                                             hal_brx_port_info_entry *port, const char **step)
{
    // A missing Linux name ends the call with KQ_STATUS_ENTRY_NOT_FOUND before the SDK name is
    // tried.
    return names_apply(backend, port, step, KQ_STATUS_ENTRY_NOT_FOUND,
                       [](hash_table *ht, const void *key, size_t len) {
                           return hash_table_delete(ht, key, len, nullptr) != 0;
                       });
}

/* ---- records that go ------------------------------------------------------ */

void hal_brx_port_records_forget(hal_brx_backend *backend, hal_brx_port_info_entry *ports, uint32_t count)
{
    if (!ports)
        return;
    hal_brx_port_module_data *data = backend ? hal_brx_port_module_data_get(backend) : nullptr;
    // An entry is removed only if it still points at this record. A name that another port has
    // taken over in the meantime keeps its entry.
    auto drop = [](hash_table *ht, const void *key, size_t len, const hal_brx_port_info_entry *port) {
        void *present = nullptr;
        if (ht && hash_table_find(ht, key, len, &present) && present == port)
            hash_table_delete(ht, key, len, nullptr);
    };
    for (uint32_t i = 0; i < count; ++i) {
        hal_brx_port_info_entry *port = &ports[i];
        // These three steps do not need the engine's data, so they run even when there is no
        // backend.
        hal_brx_stats_port_zof_forget(port);
        hal_brx_sfptab_forget(backend, port);
        hal_brx_port_stats_release(port);
        if (!data)
            continue;
        drop(data->linux_intf_ht, port->linux_intf, strnlen(port->linux_intf, HAL_BRX_PORT_NAME_LEN), port);
        const hal_brx_port_sdk_key key = sdk_key_of(port->sdk_intf, port->unit);
        drop(data->sdk_intf_ht, &key, sizeof(key), port);
        // The whole array is searched by pointer rather than by a port number from the record, and
        // the loop goes on after a hit, so no slot is left pointing at it.
        for (uint32_t hp = 0; data->ports && hp < data->total_ports; ++hp) {
            if (data->ports[hp] != port)
                continue;
            data->ports[hp] = nullptr;
            // The counter is unsigned, so without this test a decrement at zero would wrap to a
            // huge port count.
            if (data->num_switch_ports)
                --data->num_switch_ports;
        }
    }
}

/* ---- small functions ------------------------------------------------------ */

void *hal_brx_port_calloc(size_t count, size_t size, const char *file, int line)
{
    return hal_brx::calloc_or_abort(count, size, file, line);
}

int genl_port_bitmap_set(uint64_t *bitmap, uint32_t bit)
{
    // The bitmap is two 64-bit words, so 127 is the last bit that fits. A higher one is logged and
    // refused with -1, leaving the bitmap unchanged.
    if (bit > 127) {
        _kestd_tracelog_pd_crit(KESTD_LOG_CRIT, __FILE__, __func__, __LINE__,
                                "%s %s:%d CRIT Failure trying to set bit %d, only %lu of storage "
                                "available.",
                                _log_datestamp(), __FILE__, __LINE__, (int)bit, 128ul);
        return -1;
    }
    // Bit 70, for example, lands in word 1 as bit 6. The constant must be 64 bits wide, as
    // shifting a plain int that far is undefined.
    bitmap[bit / 64] |= 1ull << (bit % 64);
    return 0;
}

void genl_port_bitmap_zero(uint64_t *bitmap)
{
    bitmap[0] = 0;
    bitmap[1] = 0;
}

void genl_port_bitmap_copy(uint64_t *dst, const uint64_t *src)
{
    dst[0] = src[0];
    dst[1] = src[1];
}

uint8_t hal_brx_port_id_valid(int32_t value)
{
    // Only -1 means no port; other negative values count as valid.
    return value != -1;
}

uint8_t hal_brx_port_flag_set(uint32_t value)
{
    // The comparison keeps high bits from being lost: 0x100 gives 1 here, while a plain conversion
    // to uint8_t would give 0.
    return value != 0;
}

const char *hal_brx_port_label_name(int label)
{
    // The buffer is shared by all calls, so each call overwrites the name returned before. Copy
    // the result before asking for another label. Label 5 gives "swp5".
    static char buf[32];
    snprintf(buf, sizeof(buf), "swp%d", label);
    return buf;
}

uint8_t hal_brx_port_oper_up(uint32_t state)
{
    // Only bit 0 counts: state 3 is up, state 2 is not.
    return state & 1;
}

uint8_t hal_brx_port_admin_up(uint32_t state)
{
    return state & 1;
}

}  // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_max_get);
