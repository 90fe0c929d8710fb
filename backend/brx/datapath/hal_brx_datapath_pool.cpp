// Shared buffer pools and packet-buffer initialisation (see
// hal_brx_datapath_pool.h).
#include "hal_brx_datapath_pool.h"

#include <array>
#include <vector>

#include <hal_core.h>
#include <hal_datapath_infra.h>
#include <kq_api_cos_buffer.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_datapath.h"
#include "hal_brx_chip_datapath.h"
#include "hal_brx_datapath_headroom.h"
#include "core/hal_brx_device.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_info.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "core/hal_brx_status.h"

namespace {

const char *pool_type_str(uint32_t t)
{
    static const char *const kText[] = {"user-defined",       "ingress data",       "egress data",
                                        "ingress descriptor", "egress descriptor",  "ingress management",
                                        "egress management",  "multicast"};
    return t < 8 ? kText[t] : "unknown";
}

const char *dir_str(uint32_t d)
{
    return d == 0 ? "ingress" : d == 1 ? "egress" : "unknown";
}

const char *mode_str(uint32_t m)
{
    return m == 0 ? "static mode" : m == 1 ? "dynamic mode" : "buffer units mode";
}

const char *buffer_str(uint32_t b)
{
    return b == 0 ? "data buffer" : b == 1 ? "descriptor buffer" : "reserved buffer";
}

const char *asic_text(uint32_t code)
{
    return code < hal_asic_error_msg_count ? hal_asic_error_msg[code] : "unknown error";
}

// Also guards the pool bit masks, where the index is a shift count; a service pool of -1 fails
// here.
bool pool_index_ok(int32_t n)
{
    return n >= 0 && n < HAL_SH_POOL_COUNT;
}

// The upper bound is inclusive, so arrays indexed by a checked priority need
// HAL_BRX_SWITCH_PRIO_MAX + 1 entries.
bool prio_ok(int32_t s)
{
    return s >= 0 && s <= HAL_BRX_SWITCH_PRIO_MAX;
}

void prio_warning(const hal_brx_port_info_entry *port, int32_t prio)
{
    if (port)
        HAL_BRX_WARN("WARN BRX logical port 0x%x: cos ID %d larger than maximum switch priority value %d", port->lid,
                     prio, HAL_BRX_SWITCH_PRIO_MAX);
    else
        HAL_BRX_ERR("ERR BRX logical port NULL: cos ID %d larger than maximum switch priority value %d", prio,
                    HAL_BRX_SWITCH_PRIO_MAX);
}

// Gives NULL both when no records were passed and when the port lies beyond the record array, so
// callers need a single check.
hal_datapath_port_fc *record_of(hal_datapath_port_fc *records, uint32_t hal_port)
{
    return records && hal_port < hal_num_ports_max ? &records[hal_port] : nullptr;
}

// Capped at HAL_SH_PG_MAX because the result also bounds the index into pg_buffers. Missing groups
// give 0, which lets the loops over groups run zero times.
int32_t pg_count(const hal_sh_priority_group_info *pgs)
{
    if (!pgs || !pgs->pgs)
        return 0;
    return pgs->pg_count < HAL_SH_PG_MAX ? pgs->pg_count : HAL_SH_PG_MAX;
}

// Sums over all ports: headroom, ingress and egress are in cells, the two desc fields in
// descriptors. They are 64 bits wide and are only narrowed once the shared remainder is computed.
struct totals {
    int64_t headroom = 0, ingress = 0, egress = 0, egress_desc = 0, ingress_desc = 0;
};

// Pass one: which switch priorities some port sends to its unlimited
// egress buffer.  Done before any sizing, so that every port's
// reservation sees the same counts whatever the port order.
void unlimited_egress_count(hal_brx_backend *backend, hal_brx_datapath_module_data *data,
                            hal_datapath_port_fc *records, uint16_t ports)
{
    for (uint32_t p = 0; p < ports; ++p) {
        const hal_datapath_port_fc *rec = record_of(records, p);
        if (hal_port_idle(p) || !rec || !rec->unlimited_egress)
            continue;
        // The flag with an empty list stands for every switch priority. If one port has an empty
        // list and another lists only 3, the count for 3 is 2 and the others are 1.
        if (rec->unlimited_egress_list.count <= 0) {
            for (uint32_t &c : data->unlimited_egress_port_count)
                ++c;
            continue;
        }
        for (int32_t i = 0; i < rec->unlimited_egress_list.count; ++i) {
            const int32_t s = rec->unlimited_egress_list.items[i];
            if (prio_ok(s))
                ++data->unlimited_egress_port_count[s];
            else
                prio_warning(hal_brx_port_get(backend, p), s);
        }
    }
}

// Adds the reservations of one port to t. Groups and queues are walked first, collecting in bit
// masks the pools they touch; the per-pool reservations are added at the end from those masks, so
// a pool shared by several queues is counted once per port. The unlimited egress counts must be
// complete before the first call.
void port_reservation(hal_brx_backend *backend, hal_brx_datapath_module_data *data, uint32_t p,
                      const hal_datapath_port_fc *rec, const hal_sh_priority_group_info *pgs,
                      const hal_sh_qos_buffer_config *bc, const hal_sh_port_queue_map *map, totals &t)
{
    const uint32_t cell = data->cell_size;
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, p);
    uint32_t in_mask = 0, eg_mask = 0, in_desc_mask = 0, lossy_desc_mask = 0, queues = 0;
    std::vector<int32_t> pg_seen;
    // With link pause transmit the groups add no headroom or reserve of their own; the
    // flow-control block further down accounts for the port instead.
    const bool link_pause_tx = rec && (rec->flags & HAL_DP_FC_LINK_PAUSE) && rec->tx_enable;
    const int32_t fc_egress = bc->lossless_buffer.egress_uc.service_pool;
    auto mark = [](uint32_t &mask, int32_t n) {
        if (pool_index_ok(n))
            mask |= 1u << n;
    };

    // pg_buffers is indexed by the position of the group in the list, not by its id.
    for (int32_t i = 0; i < pg_count(pgs); ++i) {
        const hal_sh_priority_group_config &g = pgs->pgs[i];
        const hal_sh_buffer_attr &in = bc->pg_buffers[i].ingress;
        if (pool_index_ok(in.service_pool)) {
            mark(in_mask, in.service_pool);
            mark(in_desc_mask, in.service_pool);
        } else {
            HAL_BRX_WARN("WARN priority group %d service pool %d out of range: skipping", g.id, in.service_pool);
        }
        // A group id that appears twice in the list reserves its ingress buffer only once per
        // port.
        bool seen = false;
        for (int32_t id : pg_seen)
            seen = seen || id == g.id;
        if (!link_pause_tx && !seen) {
            pg_seen.push_back(g.id);
            // A lossy headroom of -1 asks for the value computed for this port; other values are
            // taken as configured bytes.
            const int64_t hr = in.lossy_headroom == -1 ? _lossy_pg_hr_get(backend, static_cast<int32_t>(p), 0)
                                                       : in.lossy_headroom;
            // Byte sizes are converted with integer division, item by item: 1000 bytes with
            // 300-byte cells add 3 cells.
            t.headroom += hr / cell;
            t.ingress += static_cast<int64_t>(in.reserved / cell);
            t.ingress_desc += 1;
        }
        for (int32_t k = 0; k < g.cos_list.count; ++k) {
            const int32_t s = g.cos_list.items[k];
            if (!prio_ok(s)) {
                prio_warning(port, s);
                continue;
            }
            const int32_t q = map->uc_queue[s];
            if (q < 0 || q >= HAL_SH_COS_COUNT)
                continue;
            // Several switch priorities can share a queue, whose reservation exists once per port.
            // The first priority listed for the queue is therefore the one that decides between
            // the normal and the lossless egress pool below.
            if (queues & (1u << q)) {
                HAL_BRX_DBG("queue mask 0x%lu, queue ID %d, cos ID %d: skipping", static_cast<unsigned long>(queues),
                            q, s);
                continue;
            }
            queues |= 1u << q;
            const hal_sh_buffer_entry &eq = bc->egr_queue_buffers[q];
            // Has to come before the cut at queue 8: the higher queues add nothing else here, but
            // their multicast pool still needs its per-port reservation.
            if (eq.egress_mc.service_pool >= 0)
                mark(eg_mask, eq.egress_mc.service_pool);
            if (q >= 8)
                continue;
            int32_t pool = 0;
            // The count covers all ports, so one port with unlimited egress for this priority
            // moves the sizing of every port to the lossless egress pool. This is why the counting
            // pass runs over all ports first.
            if (data->unlimited_egress_port_count[s] == 0) {
                pool = eq.egress_uc.service_pool;
                t.egress += static_cast<int64_t>(eq.egress_uc.reserved / cell);
            } else {
                pool = fc_egress;
                t.egress += static_cast<int64_t>(bc->lossless_buffer.egress_uc.reserved / cell);
            }
            mark(eg_mask, pool);
            mark(lossy_desc_mask, pool);
            // A flat 10 descriptors are reserved for each distinct queue below 8, whichever pool
            // was chosen.
            t.egress_desc += 10;
            t.egress += static_cast<int64_t>(eq.egress_mc.reserved / cell);
        }
    }

    const hal_sh_buffer_entry &mg = bc->mgmt_buffer;
    const hal_sh_buffer_entry &pm = bc->port_mgmt_buffer;
    // Management buffers are added for every port that is not idle, whatever its groups or flow
    // control; -1 again selects the computed headroom.
    const int64_t mgmt_hr =
        mg.ingress.lossy_headroom == -1 ? _lossy_pg_hr_get(backend, static_cast<int32_t>(p), 1) : mg.ingress.lossy_headroom;
    t.headroom += mgmt_hr / cell;
    t.ingress += static_cast<int64_t>(mg.ingress.reserved / cell + pm.ingress.reserved / cell);
    t.egress += static_cast<int64_t>(mg.egress_uc.reserved / cell + pm.egress_uc.reserved / cell +
                                     bc->port_mc_buffer.egress_mc.reserved / cell);

    if (rec && (rec->flags & (HAL_DP_FC_PFC | HAL_DP_FC_LINK_PAUSE)) && rec->tx_enable) {
        // A negative threshold or reserve adds no headroom and marks no pool, but the descriptor
        // below is still counted.
        if (rec->xoff_th >= 0 && rec->res_bytes >= 0) {
            // The two sizes are added before the division: 500 and 400 bytes with 300-byte cells
            // give 3 cells, where separate divisions would give 1 + 1.
            t.headroom += (static_cast<int64_t>(rec->res_bytes) + rec->xoff_th) / cell;
            const int32_t fc_in = bc->lossless_buffer.ingress.service_pool;
            if (fc_in >= 0) {
                mark(in_mask, fc_in);
                mark(in_desc_mask, fc_in);
            }
        }
        t.ingress_desc += 1;
    }

    // Turns the masks into reservations: an in_mask of 0b101 adds the ingress reserve of pools 0
    // and 2, once each, however many groups use them.
    for (int32_t n = 0; n < HAL_SH_POOL_COUNT; ++n) {
        const hal_sh_buffer_entry &pp = bc->port_pool_buffers[n];
        if (in_mask & (1u << n))
            t.ingress += static_cast<int64_t>(pp.ingress.reserved / cell);
        if (eg_mask & (1u << n))
            t.egress += static_cast<int64_t>(pp.egress_uc.reserved / cell);
        if (in_desc_mask & (1u << n))
            t.ingress_desc += 5;
        // The lossless egress pool is left out of the per-pool descriptor reservation. If it is
        // configured as -1, n never equals it and no pool is excluded.
        if ((lossy_desc_mask & (1u << n)) && n != fc_egress)
            t.egress_desc += _lossy_ePort_pool_res_packets_get(backend, static_cast<int32_t>(p));
    }
}

// id is passed by address: it names the pool for an edit or destroy, and callers read the new
// pool's id from it after a create. The raw SDK status is returned, and callers treat non-zero as
// failure.
HAL_BRX_NODISCARD uint32_t pool_set(kq_access_cmd_t cmd, kq_cos_pool_attr_t *attr, uint32_t *id)
{
    const kq_status_t st = kq_api_cos_shared_buff_pool_set(brx_handle, cmd, attr, id);
    HAL_BRX_SDK_TRACE(cos_shared_buff_pool_set, cmd, st);
    return st;
}

// Works on a copy of the id, so the caller has to set its own field to -1 after a successful
// destroy.
uint32_t pool_destroy(int32_t id)
{
    uint32_t u = static_cast<uint32_t>(id);
    return pool_set(KQ_ACCESS_CMD_DESTROY, nullptr, &u);
}

// Destroys a pool's descriptor and data pools that have ids (logged, not
// returned: the ids are given up either way).
void pools_release(hal_sh_service_pool *pool)
{
    // Setting each id to -1 makes a second release of the same pool do nothing.
    for (int32_t *id : {&pool->desc_hw_pool_id, &pool->hw_pool_id}) {
        if (*id == -1)
            continue;
        if (const uint32_t st = pool_destroy(*id))
            HAL_BRX_ERR("ERR destroy shared buffer pool failed for pool %d rv: %s", *id,
                        kq_status_str(static_cast<int>(st)));
        *id = -1;
    }
}

// Clears the reserved and then the shared buffer list of a port. The second call is made even when
// the first fails, and either failure gives HAL_SH_DP_FAIL. Both texts are format strings and must
// take the port, the lid and the status string in that order.
uint32_t list_clear(int32_t hal_port, uint32_t lid, kq_access_cmd_t cmd, const char *reserved_text,
                    const char *shared_text)
{
    uint32_t rv = HAL_SH_DP_OK;
    kq_status_t st = kq_api_cos_port_buff_type_set(brx_handle, cmd, lid, nullptr, 0);
    HAL_BRX_SDK_TRACE(cos_port_buff_type_set, cmd, st);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN(reserved_text, hal_port, lid, kq_status_str(st));
        rv = HAL_SH_DP_FAIL;
    }
    st = kq_api_cos_port_shared_buff_type_set(brx_handle, cmd, lid, nullptr, 0);
    HAL_BRX_SDK_TRACE(cos_port_shared_buff_type_set, cmd, st);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN(shared_text, hal_port, lid, kq_status_str(st));
        rv = HAL_SH_DP_FAIL;
    }
    return rv;
}

void ieee_map_set()
{
    std::array<uint8_t, HAL_BRX_SWITCH_PRIO_MAX> prios{}, ieee{};
    for (uint8_t p = 0; p < HAL_BRX_SWITCH_PRIO_MAX; ++p) {
        prios[p] = p;
        // Priorities 0-7 keep their value and higher ones go to 0, since an IEEE priority has only
        // three bits: 5 stays 5, 9 becomes 0.
        ieee[p] = p < 8 ? p : 0;
    }
    const kq_status_t st = kq_api_cos_prio_to_ieeeprio_set(brx_handle, prios.data(), ieee.data(), HAL_BRX_SWITCH_PRIO_MAX);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR set mapping from switch priority to IEEE priority failed: %s", kq_status_str(st));
}

double percent_of(int64_t cells, int64_t total)
{
    // A total of zero gives 0 percent instead of a division by zero.
    return total ? 100.0 * static_cast<double>(cells) / static_cast<double>(total) : 0.0;
}

} // namespace

extern "C" {

uint32_t hal_brx_alpha[256] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
uint8_t hal_brx_mcsp_pending = 0;

} // extern "C"

namespace {
// ALPHA_INFINITY is the last entry; the table is constant-initialised before
// this runs, and nothing writes it afterwards.
[[maybe_unused]] const bool kAlphaInfinity = (hal_brx_alpha[HAL_SH_ALPHA_INFINITY] = HAL_SH_ALPHA_INFINITY, true);
} // namespace
HAL_BRX_RESET_TO_START(hal_brx_mcsp_pending);

extern "C" {

// Codes outside 0-255 give 0, the same as codes inside the table that have no entry; code 9 gives
// 9.
uint32_t hal_brx_alpha_of(int32_t code)
{
    return code >= 0 && code < 256 ? hal_brx_alpha[code] : 0;
}

uint32_t hal_brx_compute_buffer_utilizn(hal_brx_backend *)
{
    return 0;
}

// Without module data the answer is 0, which _pool_buffer_set takes as a first initialisation.
uint8_t _packet_buffer_initialised_get(hal_brx_backend *backend)
{
    const hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    return data ? data->packet_buffer_initialised : 0;
}

void _packet_buffer_initialised_set(hal_brx_backend *backend, uint8_t value)
{
    if (hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend))
        data->packet_buffer_initialised = value;
}

// Differs from the descriptor variant below only in the SDK command: this one deletes the data
// buffer lists, the other the descriptor lists, through the same two SDK calls.
uint32_t _port_buffer_config_clear(int32_t hal_port, uint32_t lid)
{
    return list_clear(hal_port, lid, KQ_ACCESS_CMD_DELETE_ALL,
                      "WARN delete port reserved buffer failed for HAL port %d/BRX port 0x%x. rv:%s",
                      "WARN delete port buffer type failed for HAL port %d/BRX port 0x%x. rv:%s");
}

uint32_t _port_descriptor_buffer_config_clear(int32_t hal_port, uint32_t lid)
{
    return list_clear(hal_port, lid, KQ_COS_BUFF_CMD_DESC_DELETE_ALL,
                      "WARN delete port descriptor reserved buffer failed for HAL port %d/BRX port 0x%x. rv:%s",
                      "WARN delete port descriptor shared buffer failed for HAL port %d/BRX port 0x%x. rv:%s");
}

// Removes the data and descriptor settings of mapped ports whose flow-control record is marked as
// modified. It stops at the first failure, so later ports keep their settings.
uint32_t _packet_buffer_config_clear(hal_brx_backend *backend, hal_datapath_port_fc *records)
{
    const uint16_t ports = hal_brx_device_chip_port_count_get(backend);
    bool cleared = false;
    for (uint32_t p = 0; p < ports; ++p) {
        const hal_datapath_port_fc *rec = record_of(records, p);
        // A port without a record is skipped like an unmodified one, so calling with no records
        // clears nothing.
        if (!hal_port_mapped(p) || !rec || !rec->fc_attr_modified)
            continue;
        const hal_brx_port_info_entry *port = hal_brx_port_get(backend, p);
        if (!port) {
            HAL_BRX_ERR("ERR port_info NULL for hal_port %d", static_cast<int>(p));
            return HAL_SH_DP_INVALID;
        }
        HAL_BRX_INFO("Clearing port buffer config for hal_port:%d", static_cast<int>(p));
        if (const uint32_t rv = _port_buffer_config_clear(static_cast<int32_t>(p), port->lid))
            return rv;
        HAL_BRX_INFO("Clearing port descriptor buffer config for hal_port:%d", static_cast<int>(p));
        if (const uint32_t rv = _port_descriptor_buffer_config_clear(static_cast<int32_t>(p), port->lid))
            return rv;
        cleared = true;
    }
    // The MC.SP buffers belong to no single port, so they are cleared once, after the loop, and
    // only if some port was cleared.
    if (!cleared)
        return HAL_SH_DP_OK;
    HAL_BRX_INFO("Clearing MC.SP buffer config");
    return _port_buffer_config_clear(HAL_BRX_MC_SP_HAL_PORT, KQ_COS_MC_SP_PORT);
}

// Asks twice: the call with a NULL list yields the number of pools, the second fills ids. The
// caller's array must hold HAL_BRX_POOL_LIST_MAX entries, and *count is written only on success.
uint32_t _pool_buffer_list_get(hal_brx_backend *, uint32_t *ids, uint32_t *count)
{
    uint32_t n = 0;
    kq_status_t st = kq_api_cos_pools_list_get(brx_handle, &n, nullptr);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get existing cos pool count failed rv: %s", kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    // Checked before the second call, which would otherwise be told to write more ids than the
    // caller's array holds.
    if (n > HAL_BRX_POOL_LIST_MAX) {
        HAL_BRX_WARN("WARN existing_pool_count %d exceeds max count %d", static_cast<int>(n), HAL_BRX_POOL_LIST_MAX);
        return HAL_SH_DP_INVALID;
    }
    st = kq_api_cos_pools_list_get(brx_handle, &n, ids);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get cos pool_list failed for pool count %u. rv: %s", n, kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    *count = n;
    return HAL_SH_DP_OK;
}

// Walks the pools that exist in the SDK and stores the ids of its own pools in the module data,
// where the initialisation later looks up the egress management pool. verbose only adds the log
// lines; the ids are refreshed either way.
uint32_t _pool_buffer_inspect(hal_brx_backend *backend, uint8_t verbose)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return HAL_SH_DP_NO_DATA;
    uint32_t ids[HAL_BRX_POOL_LIST_MAX];
    uint32_t count = 0;
    if (const uint32_t rv = _pool_buffer_list_get(backend, ids, &count)) {
        HAL_BRX_WARN("WARN _pool_buffer_list_get failed: %s", asic_text(rv));
        return rv;
    }
    for (uint32_t i = 0; i < count; ++i) {
        kq_cos_pool_attr_t a{};
        const kq_status_t st = kq_api_cos_shared_buff_pool_get(brx_handle, ids[i], &a);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN get shared buffer pool attributes failed, cannot report pool configurations: %s",
                         kq_status_str(st));
            return HAL_SH_DP_FAIL;
        }
        // If two pools report the same type, the id later in the list stays. Types without a case,
        // such as user-defined pools, are only logged.
        switch (a.pool_type) {
        case KQ_COS_POOL_TYPE_INGRESS_DATA: data->sdk_ingress_data_pool_id = ids[i]; break;
        case KQ_COS_POOL_TYPE_INGRESS_DESC: data->sdk_ingress_desc_pool_id = ids[i]; break;
        case KQ_COS_POOL_TYPE_EGRESS_DESC: data->sdk_egress_desc_pool_id = ids[i]; break;
        case KQ_COS_POOL_TYPE_INGRESS_MGMT: data->sdk_ingress_mgmt_pool_id = ids[i]; break;
        case KQ_COS_POOL_TYPE_EGRESS_MGMT: data->sdk_egress_mgmt_pool_id = ids[i]; break;
        case KQ_COS_POOL_TYPE_MC: data->sdk_mc_pool_id = ids[i]; break;
        default: break;
        }
        if (verbose)
            HAL_BRX_INFO("pool id %d is %s (%s): %d units (%s): %s %s", static_cast<int>(ids[i]),
                         pool_type_str(a.pool_type), dir_str(a.pool_dir), static_cast<int>(a.pool_size),
                         a.infinite_size ? "infinite" : "bounded", mode_str(a.mode), buffer_str(a.buffer_type));
    }
    return HAL_SH_DP_OK;
}

// Brings one service pool, made of a data pool and a descriptor pool, in line with its configured
// percentage. shared_data_cells and shared_descriptor_count must already be computed. A refused
// data pool does not stop the work on the descriptor pool; the failure is remembered and returned
// at the end.
uint32_t _pool_buf_limit_set(hal_brx_backend *backend, uint32_t direction, hal_sh_service_pool *pool)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return HAL_SH_DP_NO_DATA;
    // A percentage of -1 means the pool should not exist. The cast drops the fraction, so -0.5
    // becomes 0 and goes on to the size check instead of destroying the pool.
    if (static_cast<int32_t>(pool->percent) == -1) {
        if (pool->desc_hw_pool_id != -1) {
            HAL_BRX_INFO("%s(): DESTROY pool:%d", __func__, pool->desc_hw_pool_id);
            if (const uint32_t st = pool_destroy(pool->desc_hw_pool_id)) {
                HAL_BRX_ERR("ERR destroy descriptor shared buffer pool failed for pool %d rv: %s",
                            pool->desc_hw_pool_id, kq_status_str(static_cast<int>(st)));
                return HAL_SH_DP_FAIL;
            }
            // Cleared right after the destroy: if the data pool below then fails, a retry does not
            // destroy this one a second time.
            pool->desc_hw_pool_id = -1;
        }
        if (pool->hw_pool_id != -1) {
            HAL_BRX_INFO("%s(): DESTROY pool:%d", __func__, pool->hw_pool_id);
            if (const uint32_t st = pool_destroy(pool->hw_pool_id)) {
                HAL_BRX_ERR("ERR destroy shared buffer pool failed for pool %d rv: %s", pool->hw_pool_id,
                            kq_status_str(static_cast<int>(st)));
                return HAL_SH_DP_FAIL;
            }
            pool->hw_pool_id = -1;
        }
        return HAL_SH_DP_OK;
    }
    bool failed = false;
    // 25 percent of 200000 shareable cells gives 5000000, and after the division by 100 a pool of
    // 50000 cells.
    const float product = static_cast<float>(data->shared_data_cells) * pool->percent;
    int32_t size = static_cast<int32_t>(product / 100.0);
    // The size turns negative when the reservations exceed the whole buffer: -300 shareable cells
    // at 50 percent give -150. Without this check the unsigned size field would turn that into a
    // huge pool.
    if (size < 0) {
        HAL_BRX_WARN("WARN buffer pool %d size %d is invalid: create pool with %d size instead", pool->pool_id, size, 0);
        size = 0;
    }
    int32_t mode = pool->mode;
    if (mode < 0 || mode > 2) {
        HAL_BRX_WARN("WARN Pool configuration mode %d not recognized: defaulting to buffer units", mode);
        mode = 2;
    }
    // The initialiser is positional, so it depends on the field order of kq_cos_pool_attr_t.
    kq_cos_pool_attr_t attr{direction, static_cast<uint32_t>(size), static_cast<uint32_t>(mode),
                            KQ_COS_POOL_BUFFER_DATA, pool->infinite, 0};
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_CREATE;
    // The stored id counts only once the packet buffer has been initialised; before that a new
    // pool is created.
    if (data->packet_buffer_initialised && pool->hw_pool_id != -1) {
        kq_cos_pool_attr_t cur{};
        const kq_status_t st = kq_api_cos_shared_buff_pool_get(brx_handle, static_cast<uint32_t>(pool->hw_pool_id), &cur);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR get shared buffer pool attributes failed for pool %d rv: %s", pool->hw_pool_id,
                        kq_status_str(st));
            return HAL_SH_DP_FAIL;
        }
        // Only a pool with the same mode, buffer type and direction is edited in place. If one of
        // them differs, the pool is destroyed and created anew, so its id may change.
        if (cur.mode == attr.mode && cur.buffer_type == attr.buffer_type && cur.pool_dir == attr.pool_dir) {
            cmd = KQ_ACCESS_CMD_EDIT;
            HAL_BRX_INFO("%s(): dir %d EDIT (%d) pool:%d mode %d", __func__, direction, pool->pool_id,
                         pool->hw_pool_id, mode);
        } else {
            HAL_BRX_INFO("%s(): dir %d DESTROY (%d) pool:%d mode %d", __func__, direction, pool->pool_id,
                         pool->hw_pool_id, static_cast<int>(cur.mode));
            if (const uint32_t dst = pool_destroy(pool->hw_pool_id)) {
                HAL_BRX_ERR("ERR destroy shared buffer pool failed for pool %d rv: %s", pool->hw_pool_id,
                            kq_status_str(static_cast<int>(dst)));
                return HAL_SH_DP_FAIL;
            }
            // The old id no longer names a pool, so it must not survive if the create below fails.
            pool->hw_pool_id = -1;
            HAL_BRX_INFO("%s(): dir %d CREATE   (%d) mode %d", __func__, direction, pool->pool_id, mode);
        }
    } else {
        HAL_BRX_INFO("%s(): dir %d CREATE (%d) mode %d", __func__, direction, pool->pool_id, mode);
    }
    uint32_t id = static_cast<uint32_t>(pool->hw_pool_id);
    if (const uint32_t st = pool_set(cmd, &attr, &id)) {
        HAL_BRX_WARN("WARN set buffer pool params for sw pool id %d to size %d (mode %d) failed: %s, direction %d, "
                     "percent %02f\n",
                     pool->pool_id, size, mode, kq_status_str(static_cast<int>(st)), direction,
                     static_cast<double>(pool->percent));
        // A pool whose edit was refused still exists: its id stays for the
        // next init, which would otherwise make a second one.
        if (cmd == KQ_ACCESS_CMD_CREATE)
            pool->hw_pool_id = -1;
        failed = true;
    } else {
        pool->hw_pool_id = static_cast<int32_t>(id);
    }

    // The descriptor pool is always dynamic, whatever mode the data pool uses.
    kq_cos_pool_attr_t desc{direction, 0, KQ_COS_POOL_MODE_DYNAMIC, KQ_COS_POOL_BUFFER_DESCRIPTOR, 0, 0};
    kq_access_cmd_t desc_cmd = KQ_ACCESS_CMD_CREATE;
    // Here the stored id alone decides between create and edit. This works because
    // _pool_buffer_set resets the ids to -1 before a first initialisation.
    if (pool->desc_hw_pool_id != -1) {
        desc_cmd = KQ_ACCESS_CMD_EDIT;
        // Reads the current attributes into desc, so an edit sends them back with only the size
        // and the infinite flag replaced.
        const kq_status_t st =
            kq_api_cos_shared_buff_pool_get(brx_handle, static_cast<uint32_t>(pool->desc_hw_pool_id), &desc);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR get shared buffer pool attributes failed for pool %d rv: %s", pool->desc_hw_pool_id,
                        kq_status_str(st));
            failed = true;
        }
    }
    // On chips with unlimited descriptors the configured infinite flag is overridden for the
    // descriptor pool only; the data pool keeps it.
    desc.infinite_size = hal_brx_chip_datapath_get()->descriptors_unlimited ? 1 : pool->infinite;
    // The same percentage is applied to the descriptors: 10 percent of 40000 gives 4000. A
    // negative result is raised to 0, as for the data pool.
    const float desc_product = pool->percent * static_cast<float>(data->shared_descriptor_count);
    int32_t desc_size = static_cast<int32_t>(desc_product / 100);
    if (desc_size < 0) {
        HAL_BRX_WARN("WARN descriptor buffer pool %d size %d is invalid: create pool with %d size instead",
                     pool->pool_id, desc_size, 0);
        desc_size = 0;
    }
    desc.pool_size = static_cast<uint32_t>(desc_size);
    HAL_BRX_INFO("%s(): dir %d %s mode 1(dynamic) size:%d", __func__, direction,
                 desc_cmd == KQ_ACCESS_CMD_EDIT ? "EDIT" : "CREATE", desc_size);
    uint32_t desc_id = static_cast<uint32_t>(pool->desc_hw_pool_id);
    if (const uint32_t st = pool_set(desc_cmd, &desc, &desc_id)) {
        HAL_BRX_WARN("WARN Failed to create/edit descriptor pool direction:%d, infinite:%d, size:%d rv:%s", direction,
                     desc.infinite_size, desc_size, kq_status_str(static_cast<int>(st)));
        // As with the data pool, the id is dropped only when the create failed; after a refused
        // edit the pool still exists.
        if (desc_cmd == KQ_ACCESS_CMD_CREATE)
            pool->desc_hw_pool_id = -1;
        failed = true;
    } else {
        pool->desc_hw_pool_id = static_cast<int32_t>(desc_id);
    }
    return failed ? HAL_SH_DP_FAIL : HAL_SH_DP_OK;
}

// Applies the configuration to the ingress pools and then the egress pools, stopping at the first
// failure. On a later initialisation the pools handled before the failure stay as they are; only a
// first one is rolled back.
uint32_t _pool_buffer_set(hal_brx_backend *backend, hal_sh_qos_buffer_config *buffers)
{
    const uint8_t initialised = _packet_buffer_initialised_get(backend);
    hal_sh_service_pool *const by_dir[2] = {buffers->ingress_pools, buffers->egress_pools};
    // Resets all slots, also those beyond the used counts, so that ids left in the configuration
    // are not mistaken for existing pools and the rollback below skips slots that were never
    // filled.
    if (!initialised)
        for (hal_sh_service_pool *pools : by_dir)
            for (int32_t i = 0; i < HAL_SH_POOL_COUNT; ++i)
                pools[i].hw_pool_id = pools[i].desc_hw_pool_id = -1;
    for (uint32_t dir = 0; dir < 2; ++dir) {
        // Only the first slots of each direction are configured. The index dir is also the
        // direction value passed to the SDK, 0 for ingress and 1 for egress.
        const int32_t used = dir == 0 ? HAL_BRX_INGRESS_POOLS_USED : HAL_BRX_EGRESS_POOLS_USED;
        for (int32_t i = 0; i < used; ++i) {
            if (const uint32_t rv = _pool_buf_limit_set(backend, dir, &by_dir[dir][i])) {
                // A first init starts from no pool at all, so its retry
                // creates every pool again: what this attempt made goes now.
                if (!initialised)
                    for (hal_sh_service_pool *pools : by_dir)
                        for (int32_t k = 0; k < HAL_SH_POOL_COUNT; ++k)
                            pools_release(&pools[k]);
                return rv;
            }
        }
    }
    // Logs the resulting pools and refreshes the stored ids. A failure here does not fail the set.
    _pool_buffer_inspect(backend, 1);
    return HAL_SH_DP_OK;
}

// Computes what all ports reserve, takes that from the total buffer and divides the rest among the
// service pools. The order matters: old settings are cleared, unlimited egress ports are counted,
// reservations are summed, and only then are the pools sized. It can run again; later runs edit
// the existing pools where possible.
uint32_t _hal_brx_packet_buffer_init(hal_brx_backend *backend, void *arg, hal_sh_priority_group_info *pgs,
                                     hal_sh_qos_buffer_config *buffers, hal_sh_port_queue_map *port_maps)
{
    // A warm start lets the pool work through to the hardware, and closes
    // the path again on every way out.
    hal_brx::issu_access_guard guard(hal_brx::issu_access_guard::decided, issu_start != 0);
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return HAL_SH_DP_NO_DATA;
    // A cell size of zero would make the divisions below fail. pgs is not checked because pg_count
    // treats a missing group list as empty.
    if (!buffers || !port_maps || !data->cell_size) {
        HAL_BRX_ERR("ERR packet buffer init: no buffer configuration or cell size");
        return HAL_SH_DP_INVALID;
    }
    auto *records = static_cast<hal_datapath_port_fc *>(arg);
    const int64_t total_cells = data->buffer_size / data->cell_size;
    const int64_t total_desc = data->descriptor_count;
    // The counts are only ever incremented by unlimited_egress_count, so without this reset a
    // second run would add to the first.
    for (uint32_t &c : data->unlimited_egress_port_count)
        c = 0;
    hal_brx_mcsp_pending = 1;

    // Failures are logged inside and do not stop the initialisation.
    _packet_buffer_config_clear(backend, records);
    // Must run before the management pool is looked up below, because it stores
    // sdk_egress_mgmt_pool_id.
    _pool_buffer_inspect(backend, 0);

    const uint16_t ports = hal_brx_device_chip_port_count_get(backend);
    unlimited_egress_count(backend, data, records, ports);
    totals t;
    for (uint32_t p = 0; p < ports; ++p)
        if (!hal_port_idle(p))
            port_reservation(backend, data, p, record_of(records, p), pgs, buffers, &port_maps[0], t);

    // The multicast reserve per switch priority is added outside the port loop, because it is held
    // once for the device and not per port. Priorities with unlimited egress on some port use the
    // lossless reserve instead.
    for (int32_t i = 0; i < pg_count(pgs); ++i) {
        const hal_int_list &l = pgs->pgs[i].cos_list;
        for (int32_t k = 0; k < l.count; ++k) {
            const int32_t s = l.items[k];
            if (!prio_ok(s))
                continue;
            const uint64_t bytes = data->unlimited_egress_port_count[s] == 0
                                       ? buffers->sp_mc_buffers[s].egress_mc.reserved
                                       : buffers->lossless_buffer.egress_uc.reserved;
            t.egress += static_cast<int64_t>(bytes / data->cell_size);
        }
    }
    const uint32_t configured = hal_brx_port_cfg_get(backend);
    for (int32_t s = 0; s < HAL_SH_COS_COUNT; ++s) {
        const uint32_t c = data->unlimited_egress_port_count[s];
        // Warns when only some ports have unlimited egress: with 32 configured and a count of 4 it
        // warns, with 0 or 32 it does not. The sizing goes on unchanged.
        if (c != 0 && c != configured)
            HAL_BRX_WARN("WARN unlimited egress buffer for flow controlled switch priority %d: unicast config may not "
                         "match multicast config on %d ports\n",
                         s, static_cast<int>(c));
    }
    // What is left after the reservations can be shared: 100000 cells less 20000 egress, 15000
    // headroom and 5000 ingress leave 60000. The result may be negative; _pool_buf_limit_set then
    // creates pools of size 0.
    data->shared_data_cells = static_cast<int32_t>(total_cells - (t.egress + t.headroom + t.ingress));
    data->shared_descriptor_count = static_cast<int32_t>(total_desc - (t.egress_desc + t.ingress_desc));

    int64_t mgmt_cells = 0;
    // With no service pool of its own, management egress uses the SDK's management pool, whose
    // cells must also be taken off the shareable total.
    if (buffers->mgmt_buffer.egress_uc.service_pool == -1) {
        kq_cos_pool_attr_t a{};
        const kq_status_t st = kq_api_cos_shared_buff_pool_get(brx_handle, data->sdk_egress_mgmt_pool_id, &a);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN get shared buffer pool params failed cannot report pool configurations. rv:%s",
                         kq_status_str(st));
            return HAL_SH_DP_FAIL;
        }
        mgmt_cells = a.pool_size;
        data->shared_data_cells -= static_cast<int32_t>(a.pool_size);
    }
    HAL_BRX_INFO("Total packet buffer cells %d: headroom cells %d (%02f percent), ingress reserved cells %d (%02f "
                 "percent) egress reserved cells %d (%02f percent) SDK management pool cells %d (%02f percent) total "
                 "shareable cells %d (%02f percent) total descriptor packets %d total descriptor shareable packets "
                 "%d\n",
                 static_cast<int>(total_cells), static_cast<int>(t.headroom), percent_of(t.headroom, total_cells),
                 static_cast<int>(t.ingress), percent_of(t.ingress, total_cells), static_cast<int>(t.egress),
                 percent_of(t.egress, total_cells), static_cast<int>(mgmt_cells), percent_of(mgmt_cells, total_cells),
                 data->shared_data_cells, percent_of(data->shared_data_cells, total_cells),
                 static_cast<int>(total_desc), data->shared_descriptor_count);
    // Reads the two shared totals from the module data, so it has to follow the computation above,
    // including the management pool correction.
    if (const uint32_t rv = _pool_buffer_set(backend, buffers))
        return rv;
    ieee_map_set();
    // Set only after the pools are in place. If a first attempt fails earlier, the flag stays 0
    // and the next call starts again from no pools.
    data->packet_buffer_initialised = 1;
    return HAL_SH_DP_OK;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_compute_buffer_utilizn);
