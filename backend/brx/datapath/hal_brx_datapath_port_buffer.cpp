// Port buffer lists and the PFC watchdog action (see
// hal_brx_datapath_port_buffer.h).
#include "hal_brx_datapath_port_buffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "hal_brx_chip_datapath.h"
#include "hal_brx_datapath_headroom.h"
#include "hal_brx_datapath_pg_map.h"
#include "hal_brx_datapath_pool.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_info.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"

namespace {

// Handed to hal_brx_alpha_of like any other alpha code when a pool runs in dynamic mode; in the
// other modes the alpha is ignored and the shared size counts instead.
constexpr int32_t kAlphaInfinity = HAL_SH_ALPHA_INFINITY;
// Shared sizes at or above 2^32 - 1 bytes mean "no limit": _shared_buffer_populate turns them into
// the value 0xffffffff instead of dividing them by the cell or pool size.
constexpr uint64_t kUnlimited = 4294967295ull;
// Index of the entries that belong to the port as a whole, where there is no priority group or
// traffic class to name.
constexpr uint32_t kNoIndex = 0xffffffffu;

// Dereferences the chip's table without a test, so the chip must be known before a buffer set
// builds any entry.
const hal_brx_chip_datapath &chip()
{
    return *hal_brx_chip_datapath_get();
}

// A descriptor entry's quota: unlimited on a chip whose descriptor buffers
// are, else the given one.
int32_t descriptor_alpha(int32_t alpha)
{
    return chip().descriptors_unlimited ? kAlphaInfinity : alpha;
}

// Guards every use of a configured service pool number as an array index. A number outside the
// range means "no pool configured", and each caller has its own answer to that: an SDK default
// pool, a skipped entry or an error.
bool pool_index_ok(int32_t n)
{
    return n >= 0 && n < HAL_SH_POOL_COUNT;
}

// Plain linear search; an empty list holds nothing. Where an empty list stands for "all
// priorities", as with unlimited_egress_list, the caller must test the count before it asks here.
bool holds(const hal_int_list &l, int32_t v)
{
    for (int32_t i = 0; i < l.count; ++i)
        if (l.items[i] == v)
            return true;
    return false;
}

// Null for a negative port, an unknown one or one without an interface name. Callers use that only
// to choose between two log texts, so a null never stops the configuration.
const char *name_of(hal_brx_backend *backend, int32_t hal_port)
{
    if (hal_port < 0)
        return nullptr;
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    return port && port->linux_intf[0] ? port->linux_intf : nullptr;
}

// The entries' values set, then the entry added to both lists.
struct builder {
    hal_brx_backend *backend;
    hal_brx_buffer_build_ctx &ctx;
    // Overwrites every per-entry input in the context, so nothing leaks from one entry into the
    // next; only the lists, their counts, the headroom total and the flow-control record carry
    // over. Sizes are bytes, or packets for the descriptor types. For a lossless group the
    // reserved argument is not used, because the size then comes from the flow-control thresholds.
    uint32_t add(uint32_t type, int32_t pg, int32_t tc, uint32_t pool, uint64_t reserved, uint64_t shared,
                 int32_t alpha, uint32_t lossy_hr = 0, bool lossless = false)
    {
        ctx.reserved.size = reserved;
        ctx.reserved.lossy_headroom = lossy_hr;
        ctx.reserved.lossless = lossless ? 1 : 0;
        ctx.shared.size = shared;
        ctx.shared.alpha = alpha;
        return _buffer_populate(backend, &ctx, type, pg, tc, pool);
    }
};

// A set of SDK pool ids.
struct id_set {
    std::vector<uint32_t> ids;
    // Keeps each id once: a pool shared by several groups or classes must lead to one port-level
    // entry, not one per user.
    void mark(uint32_t id)
    {
        if (!has(id))
            ids.push_back(id);
    }
    bool has(uint32_t id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
};

// An unset id of -1 becomes 0xffffffff here, so the port-level loops compare the signed hw_pool_id
// with -1 before they convert it.
uint32_t hw_id(const hal_sh_service_pool &p)
{
    return static_cast<uint32_t>(p.hw_pool_id);
}

uint32_t desc_id(const hal_sh_service_pool &p)
{
    return static_cast<uint32_t>(p.desc_hw_pool_id);
}

// Reached when either list is full. The build then returns HAL_SH_DP_INVALID and the half-built
// context is dropped, so the chip never receives a truncated list.
void room_error(uint32_t lid)
{
    HAL_BRX_ERR("ERR buffer configuration of BRX port 0x%x needs more than %d entries in one list: not programmed",
                lid, HAL_BRX_BUFFER_LIST_MAX);
}

// Sends the reserved list first and the shared list only if that was accepted. There is no
// rollback: when the shared list is refused, the reserved one is already in the chip.
uint32_t program(hal_brx_buffer_build_ctx &ctx, int32_t hal_port)
{
    if (const uint32_t rv = _buffer_list_set(ctx.reserved.list, ctx.reserved.count, hal_port, ctx.lid, 1))
        return rv;
    return _buffer_list_set(ctx.shared.list, ctx.shared.count, hal_port, ctx.lid, 0);
}

// The MC.SP region: each switch priority's multicast buffer.
uint32_t mcsp_entries(builder &b, hal_brx_datapath_module_data *data, const hal_sh_priority_group_info *pgs,
                      const hal_sh_qos_buffer_config *bc)
{
    // A missing group list counts as no groups, and the count is clipped to HAL_SH_PG_MAX; with
    // none, the region gets no entries and _buffer_list_set then succeeds without calling the SDK.
    const int32_t groups = pgs && pgs->pgs ? std::min(pgs->pg_count, HAL_SH_PG_MAX) : 0;
    const int32_t fc_egress = bc->lossless_buffer.egress_uc.service_pool;
    for (int32_t i = 0; i < groups; ++i) {
        const hal_int_list &l = pgs->pgs[i].cos_list;
        for (int32_t k = 0; k < l.count; ++k) {
            const int32_t s = l.items[k];
            if (s < 0 || s > HAL_BRX_SWITCH_PRIO_MAX) {
                HAL_BRX_WARN("WARN cos ID %d larger than maximum switch priority value %d", s,
                             HAL_BRX_SWITCH_PRIO_MAX);
                continue;
            }
            const hal_sh_buffer_entry &mc = bc->sp_mc_buffers[s];
            // Without a valid configured pool the priority falls back to the SDK's own multicast
            // pool, but keeps the configured reserved size, shared size and alpha.
            uint32_t pool = pool_index_ok(mc.egress_mc.service_pool)
                                ? hw_id(bc->egress_pools[mc.egress_mc.service_pool])
                                : data->sdk_mc_pool_id;
            uint64_t reserved = mc.egress_mc.reserved, shared = mc.egress_mc.shared_size;
            int32_t alpha = mc.egress_mc_alpha;
            // The region is not tied to one port, so there is no flow-control record to consult. A
            // nonzero count for this switch priority decides instead, and moves its multicast
            // traffic to the lossless egress pool with the lossless quotas. Without a valid
            // lossless pool the ordinary values stay.
            if (data->unlimited_egress_port_count[s] != 0 && pool_index_ok(fc_egress)) {
                pool = hw_id(bc->egress_pools[fc_egress]);
                reserved = bc->lossless_buffer.egress_uc.reserved;
                shared = bc->lossless_buffer.egress_uc.shared_size;
                alpha = bc->lossless_buffer.egress_uc_alpha;
            }
            // The switch priority travels in the tc argument; both populate functions store it as
            // the entry's index for this type.
            if (const uint32_t rv = b.add(KQ_COS_BUFF_MC_SP, -1, s, pool, reserved, shared, alpha))
                return rv;
        }
    }
    return HAL_SH_DP_OK;
}

// Collects which pools the port's classes and groups really use, so that the port-level steps add
// limits for those pools alone. The per-class or per-group entries must therefore be built before
// the port entries. The descriptor masks hold one bit per pool index, for example pool 2 as 0x4,
// which limits HAL_SH_POOL_COUNT to 32.
struct port_masks {
    id_set egress;       // by SDK id
    uint32_t egress_desc = 0;  // by pool index
    id_set ingress;
    uint32_t ingress_desc = 0;
};

// Egress traffic classes of the port: unicast and multicast halves and
// their descriptors, once per queue of each group.
uint32_t tc_entries(builder &b, hal_brx_datapath_module_data *data, int32_t hal_port, const hal_datapath_port_fc *fc,
                    const hal_sh_priority_group_info *pgs, const hal_sh_qos_buffer_config *bc,
                    const hal_sh_port_queue_map *map, port_masks &m)
{
    const int32_t groups = pgs && pgs->pgs ? std::min(pgs->pg_count, HAL_SH_PG_MAX) : 0;
    const int32_t fc_egress = bc->lossless_buffer.egress_uc.service_pool;
    bool lossless_missing = false;
    for (int32_t i = 0; i < groups; ++i) {
        // One bit per unicast queue, started afresh for each group. If cos 3 and cos 4 of one
        // group both map to queue 3, cos 3 builds the entries and sets bit 0x8, and cos 4 is
        // skipped. The cos listed first therefore also decides whether the queue gets the lossless
        // quotas.
        uint32_t queues = 0;
        const hal_int_list &l = pgs->pgs[i].cos_list;
        for (int32_t k = 0; k < l.count; ++k) {
            const int32_t s = l.items[k];
            if (s < 0 || s > HAL_BRX_SWITCH_PRIO_MAX) {
                HAL_BRX_WARN("WARN cos ID %d larger than maximum switch priority value %d", s,
                             HAL_BRX_SWITCH_PRIO_MAX);
                continue;
            }
            // Only queues 0 to 7 are unicast; the multicast half of queue t is traffic class t +
            // 8, so queue 3 fills classes 3 and 11. A larger queue number would run into the
            // multicast classes.
            const int32_t t = map->uc_queue[s];
            if (t < 0 || t >= 8) {
                HAL_BRX_ERR("ERR Cannot configure buffers for egress queue-id %d not within limits", t);
                continue;
            }
            const hal_sh_buffer_entry &eq = bc->egr_queue_buffers[t];
            // A queue without a user pool is left out with all four of its entries, but the port's
            // other queues are still configured and the result stays OK.
            if (!pool_index_ok(eq.egress_uc.service_pool)) {
                HAL_BRX_ERR("ERR Cannot configure buffers for egress queue-id %d since no user pool mapped to it", t);
                continue;
            }
            if (queues & (1u << t)) {
                HAL_BRX_DBG("queue mask 0x%lu, queue ID %d, cos ID %d: skipping", static_cast<unsigned long>(queues),
                            t, s);
                continue;
            }
            queues |= 1u << t;
            uint32_t pool = hw_id(bc->egress_pools[eq.egress_uc.service_pool]);
            // Descriptors follow the data pool by index, not by SDK id, because each configured
            // pool carries its descriptor pool's id beside its own.
            int32_t desc_index = eq.egress_uc.service_pool;
            uint64_t reserved = eq.egress_uc.reserved, shared = eq.egress_uc.shared_size;
            int32_t alpha = eq.egress_uc_alpha;
            bool fc_match = false, left_out = false;
            if (fc && fc->unlimited_egress) {
                // While the watchdog holds this queue in deadlock, its unicast entry is not built.
                // _hal_brx_fc_wd_eport_tc_buffer_set has set that buffer separately, and a full
                // port set would overwrite it. The multicast and descriptor entries are still
                // added.
                if (fc->pfc_wd_state[t] == HAL_DP_PFC_WD_DEADLOCK) {
                    HAL_BRX_INFO("TC %d in PFC WD DEADLOCK state.Skip configuring the ePort.TC unicast buffers", t);
                    left_out = true;
                }
                // An empty list applies the lossless quotas to every priority; otherwise this cos
                // must be listed. Pool, reserved size, shared size and alpha all change together,
                // so the queue never mixes lossy numbers with the lossless pool.
                if (fc->unlimited_egress_list.count <= 0 || holds(fc->unlimited_egress_list, s)) {
                    if (pool_index_ok(fc_egress)) {
                        reserved = bc->lossless_buffer.egress_uc.reserved;
                        shared = bc->lossless_buffer.egress_uc.shared_size;
                        alpha = bc->lossless_buffer.egress_uc_alpha;
                        pool = hw_id(bc->egress_pools[fc_egress]);
                        desc_index = fc_egress;
                        fc_match = true;
                    } else {
                        // Remembered rather than logged at once, so a port with several such
                        // queues reports the missing pool one time after the loop. The queue keeps
                        // its lossy values from above.
                        lossless_missing = true;
                    }
                }
            }
            if (!left_out) {
                if (const uint32_t rv = b.add(KQ_COS_BUFF_EGRESS_TC, -1, t, pool, reserved, shared, alpha))
                    return rv;
                // The SDK's multicast pool is not marked, because egress_port_entries gives the
                // port its limit there through the KQ_COS_BUFF_MC_PORT entry.
                if (pool != data->sdk_mc_pool_id)
                    m.egress.mark(pool);
            }
            const int32_t mc_index = eq.egress_mc.service_pool;
            const uint32_t mc_pool = pool_index_ok(mc_index) ? hw_id(bc->egress_pools[mc_index]) : data->sdk_mc_pool_id;
            if (mc_pool != data->sdk_mc_pool_id)
                m.egress.mark(mc_pool);
            if (const uint32_t rv = b.add(KQ_COS_BUFF_EGRESS_TC, -1, t + 8, mc_pool, eq.egress_mc.reserved,
                                          eq.egress_mc.shared_size, eq.egress_mc_alpha))
                return rv;
            // A queue that took the lossless quotas gets unlimited descriptors, since running out
            // of descriptors would drop packets just as running out of cells would. Other queues
            // are limited to alpha 8 unless the chip has unlimited descriptors.
            const int32_t desc_alpha = fc_match ? kAlphaInfinity : descriptor_alpha(HAL_BRX_ALPHA_8);
            uint32_t desc_pool = data->sdk_egress_desc_pool_id;
            // Without a descriptor pool of its own the pool's descriptors come from the SDK
            // default. No bit is set then, because the port's entry for the default descriptor
            // pool is added in any case.
            if (bc->egress_pools[desc_index].desc_hw_pool_id != -1) {
                desc_pool = desc_id(bc->egress_pools[desc_index]);
                m.egress_desc |= 1u << desc_index;
            }
            // Unicast and multicast halves share one descriptor pool and quota. The 5 is in
            // packets and reaches the chip undivided.
            for (int32_t tc : {t, t + 8})
                if (const uint32_t rv = b.add(KQ_COS_BUFF_EGRESS_TC_DESC, -1, tc, desc_pool, 5, 0, desc_alpha))
                    return rv;
        }
    }
    if (lossless_missing) {
        if (const char *name = name_of(b.backend, hal_port))
            HAL_BRX_ERR("ERR %s: hal-port - %d, No pool mapped for egress lossless buffers on hal_port %d. Use lossy "
                        "pool instead.",
                        name, hal_port, hal_port);
        else
            HAL_BRX_ERR("ERR hal-port - %d, No pool mapped for egress lossless buffers on hal_port %d. Use lossy pool "
                        "instead.",
                        hal_port, hal_port);
    }
    return HAL_SH_DP_OK;
}

uint32_t egress_port_entries(builder &b, hal_brx_datapath_module_data *data, int32_t hal_port,
                             const hal_sh_qos_buffer_config *bc, port_masks &m)
{
    const hal_sh_buffer_entry &mg = bc->mgmt_buffer;
    const hal_sh_buffer_entry &pm = bc->port_mgmt_buffer;
    // Management traffic falls back to the SDK's management pool when the configuration names
    // none. The class entry and the port entry below use the same pool, so the port's limit
    // applies to the pool the class draws from.
    const uint32_t mgmt_pool = pool_index_ok(mg.egress_uc.service_pool)
                                   ? hw_id(bc->egress_pools[mg.egress_uc.service_pool])
                                   : data->sdk_egress_mgmt_pool_id;
    if (const uint32_t rv = b.add(KQ_COS_BUFF_EGRESS_TC, -1, HAL_BRX_MGMT_TC, mgmt_pool, mg.egress_uc.reserved,
                                  mg.egress_uc.shared_size, mg.egress_uc_alpha))
        return rv;
    if (const uint32_t rv = b.add(KQ_COS_BUFF_EGRESS_PORT, -1, -1, mgmt_pool, pm.egress_uc.reserved,
                                  pm.egress_uc.shared_size, pm.egress_uc_alpha))
        return rv;
    if (const uint32_t rv =
            b.add(KQ_COS_BUFF_EGRESS_TC_DESC, -1, HAL_BRX_MGMT_TC, data->sdk_egress_desc_pool_id, 5, 0, kAlphaInfinity))
        return rv;
    if (const uint32_t rv = b.add(KQ_COS_BUFF_EGRESS_PORT_DESC, -1, -1, data->sdk_egress_desc_pool_id, 5, 0,
                                  kAlphaInfinity))
        return rv;
    // Uses the SDK multicast pool and an unlimited alpha whatever the configuration says; only the
    // reserved and shared sizes are configurable here.
    if (const uint32_t rv = b.add(KQ_COS_BUFF_MC_PORT, -1, -1, data->sdk_mc_pool_id,
                                  bc->port_mc_buffer.egress_mc.reserved, bc->port_mc_buffer.egress_mc.shared_size,
                                  kAlphaInfinity))
        return rv;
    const int32_t fc_egress = bc->lossless_buffer.egress_uc.service_pool;
    for (int32_t n = 0; n < HAL_SH_POOL_COUNT; ++n) {
        const hal_sh_service_pool &p = bc->egress_pools[n];
        const hal_sh_buffer_entry &pp = bc->port_pool_buffers[n];
        // Both tests are needed: -1 marks a pool that was not created, and the id must have been
        // marked by tc_entries. A configured pool that no queue of this port uses gets no port
        // entry.
        if (p.hw_pool_id != -1 && m.egress.has(hw_id(p))) {
            int32_t alpha = pp.egress_uc_alpha;
            // An alpha that was not configured is replaced by the chip's default, because
            // hal_brx_alpha_of would turn the invalid code into 0.
            if (alpha == HAL_SH_ALPHA_INVALID)
                alpha = chip().egress_port_alpha;
            if (const uint32_t rv = b.add(KQ_COS_BUFF_EGRESS_PORT, -1, -1, hw_id(p), pp.egress_uc.reserved,
                                          pp.egress_uc.shared_size, alpha))
                return rv;
        }
        if (m.egress_desc & (1u << n)) {
            uint64_t reserved = 0;
            int32_t alpha = kAlphaInfinity;
            // The lossless pool's descriptors stay unlimited with nothing reserved. Every other
            // pool reserves a number of packets worked out for this port and gets the chip's port
            // alpha, so lossy traffic cannot take all descriptors.
            if (n != fc_egress) {
                reserved = _lossy_ePort_pool_res_packets_get(b.backend, hal_port);
                alpha = descriptor_alpha(chip().egress_port_alpha);
            }
            if (const uint32_t rv = b.add(KQ_COS_BUFF_EGRESS_PORT_DESC, -1, -1, desc_id(p), reserved, 0, alpha))
                return rv;
        }
    }
    return HAL_SH_DP_OK;
}

uint32_t ingress_entries(builder &b, hal_brx_datapath_module_data *data, int32_t hal_port,
                         const hal_datapath_port_fc *fc, const hal_sh_priority_group_info *pgs,
                         const hal_sh_qos_buffer_config *bc, port_masks &m)
{
    const hal_sh_buffer_entry &mg = bc->mgmt_buffer;
    const hal_sh_buffer_entry &pm = bc->port_mgmt_buffer;
    const hal_sh_buffer_entry &ll = bc->lossless_buffer;
    // A configured headroom of -1 asks for the computed one; the last argument tells the helper
    // whether the group is the management group. The result is in bytes and is divided into cells
    // when the entry is built. Management comes first among the groups, so it takes its headroom
    // before the others use up the port's limit.
    const int32_t mgmt_hr = mg.ingress.lossy_headroom == -1 ? _lossy_pg_hr_get(b.backend, hal_port, 1)
                                                            : mg.ingress.lossy_headroom;
    const uint32_t mgmt_pool = pool_index_ok(mg.ingress.service_pool)
                                   ? hw_id(bc->ingress_pools[mg.ingress.service_pool])
                                   : data->sdk_ingress_mgmt_pool_id;
    if (const uint32_t rv = b.add(KQ_COS_BUFF_INGRESS_PG, HAL_BRX_MGMT_PG, -1, mgmt_pool, mg.ingress.reserved,
                                  mg.ingress.shared_size, mg.ingress_alpha, static_cast<uint32_t>(mgmt_hr)))
        return rv;
    if (const uint32_t rv = b.add(KQ_COS_BUFF_INGRESS_PORT, -1, -1, mgmt_pool, pm.ingress.reserved,
                                  pm.ingress.shared_size, pm.ingress_alpha))
        return rv;
    // The sets start empty after the management entries, whose pool already has its port entry.
    // From here on they record only what the data groups use.
    m.ingress = id_set{};
    m.ingress_desc = 0;

    const bool link_pause = fc && (fc->flags & HAL_DP_FC_LINK_PAUSE);
    const int32_t groups = pgs && pgs->pgs ? std::min(pgs->pg_count, HAL_SH_PG_MAX) : 0;
    // With link pause being sent, the whole port runs on the single lossless group 0, so the
    // configured lossy groups are left out. Without a flow-control record neither these groups nor
    // the lossless one are built, and the port gets management and default descriptor entries
    // only.
    if (fc && !(link_pause && fc->tx_enable)) {
        for (int32_t i = 0; i < groups; ++i) {
            // The chip's index is the group's id, while the quotas are taken by the group's
            // position i in the list. With ids 0, 3 and 5, group 5 reads pg_buffers[2].
            const int32_t g = pgs->pgs[i].id;
            const hal_sh_buffer_entry &e = bc->pg_buffers[i];
            const int32_t n = e.ingress.service_pool;
            if (!pool_index_ok(n)) {
                HAL_BRX_WARN("WARN priority group %d service pool %d out of range: skipping", g, n);
                continue;
            }
            const int32_t hr = e.ingress.lossy_headroom == -1 ? _lossy_pg_hr_get(b.backend, hal_port, 0)
                                                              : e.ingress.lossy_headroom;
            m.ingress.mark(hw_id(bc->ingress_pools[n]));
            if (const uint32_t rv = b.add(KQ_COS_BUFF_INGRESS_PG, g, -1, hw_id(bc->ingress_pools[n]),
                                          e.ingress.reserved, e.ingress.shared_size, e.ingress_alpha,
                                          static_cast<uint32_t>(hr)))
                return rv;
            // Groups that share a pool set the same bit again, so the port loop below adds one
            // descriptor entry per pool.
            m.ingress_desc |= 1u << n;
            if (const uint32_t rv = b.add(KQ_COS_BUFF_INGRESS_PG_DESC, g, -1, desc_id(bc->ingress_pools[n]), 1, 0,
                                          descriptor_alpha(HAL_BRX_ALPHA_8)))
                return rv;
        }
    }

    const int32_t fc_in = ll.ingress.service_pool;
    if (fc && fc->tx_enable) {
        int32_t pg = HAL_BRX_MGMT_PG;
        bool lossless = false;
        bool usable = true;
        // Link pause wins over PFC when both flags are set: it stops all traffic, so group 0
        // serves every priority. PFC instead needs the one group that holds its priorities.
        if (link_pause) {
            pg = 0;
            lossless = true;
        } else if (fc->flags & HAL_DP_FC_PFC) {
            pg = get_pfc_pg_id(&fc->pfc_list, pgs);
            lossless = true;
            if (pg < 0) {
                HAL_BRX_ERR("ERR hal-port - %d, No priority group for the PFC priorities: lossless buffers not "
                            "configured",
                            hal_port);
                // Leaves out the lossless group's data and descriptor entries, while the rest of
                // the port is still configured and the function can still return OK.
                usable = false;
            }
        }
        if (usable && lossless) {
            // The thresholds are cast to unsigned when they are turned into cells, so a negative
            // one would become a huge headroom. Such a port goes without the lossless data entry,
            // but its descriptor entry below is still built.
            if (fc->xon_th < 0 || fc->xoff_th < 0 || fc->res_bytes < 0) {
                HAL_BRX_DBG("Invalid xon/xoff value configured. xon_th:%d xoff_th:%d res_bytes:%d.", fc->xon_th,
                            fc->xoff_th, fc->res_bytes);
            } else {
                // Starts from the SDK's default data pool, so a lossless group without a
                // configured pool still has buffer to draw on; the error log is the only sign of
                // that choice.
                uint32_t pool = data->sdk_ingress_data_pool_id;
                if (pool_index_ok(fc_in)) {
                    pool = hw_id(bc->ingress_pools[fc_in]);
                } else if (const char *name = name_of(b.backend, hal_port)) {
                    HAL_BRX_ERR("ERR %s: hal-port - %d, No User Pool mapping for lossless PG on port %d. Use SDK "
                                "default ingress pool",
                                name, hal_port, hal_port);
                } else {
                    HAL_BRX_ERR("ERR hal-port - %d, No User Pool mapping for lossless PG on port %d. Use SDK default "
                                "ingress pool",
                                hal_port, hal_port);
                }
                m.ingress.mark(pool);
                // Reserved size and lossy headroom are passed as 0 because
                // _reserved_buffer_populate works both out from the record's xon, xoff and
                // reserved bytes. The record cannot be null here, since tx_enable was read from
                // it.
                if (const uint32_t rv = b.add(KQ_COS_BUFF_INGRESS_PG, pg, -1, pool, 0, ll.ingress.shared_size,
                                              ll.ingress_alpha, 0, true))
                    return rv;
            }
        }
        if (usable) {
            uint32_t desc_pool = data->sdk_ingress_desc_pool_id;
            // The same pool index picks data and descriptor pools, and the bit set here gives the
            // port its lossless descriptor alpha further down. With the SDK default no bit is
            // needed: that pool's port entry is added just below.
            if (pool_index_ok(fc_in)) {
                desc_pool = desc_id(bc->ingress_pools[fc_in]);
                m.ingress_desc |= 1u << fc_in;
            }
            const int32_t alpha = descriptor_alpha(chip().lossless_pg_descriptor_alpha);
            if (const uint32_t rv = b.add(KQ_COS_BUFF_INGRESS_PG_DESC, pg, -1, desc_pool, 1, 0, alpha))
                return rv;
        }
    }

    if (const uint32_t rv = b.add(KQ_COS_BUFF_INGRESS_PG_DESC, HAL_BRX_MGMT_PG, -1, data->sdk_ingress_desc_pool_id, 1,
                                  0, kAlphaInfinity))
        return rv;
    if (const uint32_t rv =
            b.add(KQ_COS_BUFF_INGRESS_PORT_DESC, -1, -1, data->sdk_ingress_desc_pool_id, 5, 0, kAlphaInfinity))
        return rv;

    // The loop below walks only the configured pools, so a lossless group that fell back to the
    // default data pool needs its port limit added here. It takes the lossless shared size and
    // alpha, as no per-pool port values exist for it.
    if (m.ingress.has(data->sdk_ingress_data_pool_id)) {
        if (const char *name = name_of(b.backend, hal_port))
            HAL_BRX_ERR("ERR %s: hal-port - %d, Configure default port buffer limits for SDK default pool mapped to "
                        "lossless PG on port %d",
                        name, hal_port, hal_port);
        else
            HAL_BRX_ERR("ERR hal-port - %d, Configure default port buffer limits for SDK default pool mapped to "
                        "lossless PG on port %d",
                        hal_port, hal_port);
        if (const uint32_t rv = b.add(KQ_COS_BUFF_INGRESS_PORT, -1, -1, data->sdk_ingress_data_pool_id, 0,
                                      ll.ingress.shared_size, ll.ingress_alpha))
            return rv;
    }
    for (int32_t n = 0; n < HAL_SH_POOL_COUNT; ++n) {
        const hal_sh_service_pool &p = bc->ingress_pools[n];
        const hal_sh_buffer_entry &pp = bc->port_pool_buffers[n];
        if (p.hw_pool_id != -1 && m.ingress.has(hw_id(p)))
            if (const uint32_t rv = b.add(KQ_COS_BUFF_INGRESS_PORT, -1, -1, hw_id(p), pp.ingress.reserved,
                                          pp.ingress.shared_size, pp.ingress_alpha))
                return rv;
        if (m.ingress_desc & (1u << n)) {
            // Compares pool indexes, so a lossy group that shares the lossless pool is also
            // covered by the lossless port alpha.
            const int32_t alpha =
                descriptor_alpha(n == fc_in ? chip().lossless_port_descriptor_alpha : HAL_BRX_ALPHA_8);
            if (const uint32_t rv = b.add(KQ_COS_BUFF_INGRESS_PORT_DESC, -1, -1, desc_id(p), 5, 0, alpha))
                return rv;
        }
    }
    return HAL_SH_DP_OK;
}

// Relies on the SDK numbering its descriptor types next to each other. A descriptor type outside
// the range would be divided by the cell size, and the 5 packets reserved above would become 0.
bool descriptor_type(uint32_t type)
{
    return type >= KQ_COS_BUFF_INGRESS_PORT_DESC && type <= KQ_COS_BUFF_EGRESS_TC_DESC;
}

} // namespace

extern "C" {

// Asks the SDK for one entry, the port's headroom limit in cells. The return type is wider than
// the SDK's field so that -1 can mean "unknown" without clashing with a real size;
// _reserved_buffer_populate then uses the module's max_headroom_cells.
int64_t _port_headroom_max_get(uint32_t lid)
{
    kq_cos_port_buff_attr_t a{};
    a.type = KQ_COS_BUFF_PORT_HEADROOM_LIMIT;
    uint32_t count = 1;
    const kq_status_t st = kq_api_cos_port_buff_type_get(brx_handle, lid, &a, &count);
    if (st != KQ_STATUS_SUCCESS || count != 1) {
        HAL_BRX_WARN("WARN get port buffer type failed for BRX port 0x%x: %s", lid, kq_status_str(st));
        return -1;
    }
    return a.size;
}

uint32_t _reserved_buffer_populate(hal_brx_backend *backend, hal_brx_buffer_build_ctx *ctx, uint32_t type,
                                   int32_t pg, int32_t tc, uint32_t pool)
{
    const hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return HAL_SH_DP_NO_DATA;
    if (ctx->reserved.count >= HAL_BRX_BUFFER_LIST_MAX) {
        room_error(ctx->lid);
        return HAL_SH_DP_INVALID;
    }
    const uint32_t cell = data->cell_size;
    kq_cos_port_buff_attr_t e{};
    e.type = type;
    e.index = kNoIndex;
    // Only the port-level types of the first case below name a pool in their reserved entry. For
    // groups, classes and multicast it stays "none", and the pool appears in the matching shared
    // entry alone.
    e.pool_id = KQ_COS_POOL_NONE;
    // Bytes become whole cells, rounded down: with 256-byte cells, 1000 bytes reserve 3 cells.
    // Descriptor types already count packets and pass through unchanged. The cell size must not be
    // 0, which _buffer_set checks before it builds anything.
    const uint32_t size = descriptor_type(type) ? static_cast<uint32_t>(ctx->reserved.size)
                                                : static_cast<uint32_t>(ctx->reserved.size / cell);
    switch (type) {
    case KQ_COS_BUFF_INGRESS_PORT:
    case KQ_COS_BUFF_EGRESS_PORT:
    case KQ_COS_BUFF_INGRESS_PORT_DESC:
    case KQ_COS_BUFF_EGRESS_PORT_DESC:
        e.size = size;
        e.pool_id = pool;
        break;
    case KQ_COS_BUFF_INGRESS_PG_DESC:
        e.size = size;
        e.index = static_cast<uint32_t>(pg);
        break;
    case KQ_COS_BUFF_EGRESS_TC:
    case KQ_COS_BUFF_EGRESS_TC_DESC:
        e.size = size;
        e.index = static_cast<uint8_t>(tc);
        break;
    case KQ_COS_BUFF_MC_SP:
        e.size = size;
        e.index = static_cast<uint8_t>(tc);
        break;
    case KQ_COS_BUFF_MC_PORT:
        e.size = size;
        break;
    case KQ_COS_BUFF_INGRESS_PG: {
        e.index = static_cast<uint32_t>(pg);
        uint32_t pg_headroom = 0;
        // A lossy group keeps its reserved size and its headroom apart, and only the headroom
        // counts against the port's limit. A lossless group has its headroom inside its size, so
        // the whole size counts.
        if (!ctx->reserved.lossless) {
            e.size = size;
            e.is_lossy = 1;
            e.headroom_override = 1;
            e.headroom = ctx->reserved.lossy_headroom / cell;
            pg_headroom = e.headroom;
        } else {
            const hal_datapath_port_fc *fc = ctx->reserved.fc;
            e.is_lossy = 0;
            e.xon = static_cast<uint32_t>(fc->xon_th) / cell;
            e.xoff = static_cast<uint32_t>(fc->xoff_th) / cell;
            // Reserved bytes and xoff are rounded down separately. With 256-byte cells, 1536
            // reserved bytes and an xoff of 10240 give 6 + 40 = 46 cells; 400 and 400 bytes give 1
            // + 1 = 2, not the 3 that their sum would.
            e.size = static_cast<uint32_t>(fc->res_bytes) / cell + static_cast<uint32_t>(fc->xoff_th) / cell;
            pg_headroom = e.size;
        }
        const uint32_t limit = ctx->reserved.headroom_limit == -1
                                   ? data->max_headroom_cells
                                   : static_cast<uint32_t>(ctx->reserved.headroom_limit);
        const uint32_t total = ctx->reserved.headroom_total;
        // Groups are served in the order they are added, and the one that crosses the limit is cut
        // to what is left. With a limit of 1000 cells and 900 already given, a group asking for
        // 200 gets 100, and any later group gets 0. The set goes on with a warning instead of
        // failing.
        if (total + pg_headroom > limit) {
            // A total already at the limit leaves nothing, not a wrapped-round remainder.
            const uint32_t rest = total >= limit ? 0 : limit - total;
            HAL_BRX_WARN("WARN Total port headroom count %d exceeds the maximum value %d. Reset the priority group %d "
                         "headroom to %d",
                         static_cast<int>(total + pg_headroom), static_cast<int>(limit), pg, static_cast<int>(rest));
            pg_headroom = rest;
            if (ctx->reserved.lossless)
                e.size = rest;
            else
                e.headroom = rest;
        }
        ctx->reserved.headroom_total = total + pg_headroom;
        break;
    }
    default:
        HAL_BRX_ERR("ERR reserved buffer type %d not recognized", static_cast<int>(type));
        return HAL_SH_DP_INVALID;
    }
    // Appended only after the type was recognised and its fields filled, so an error return leaves
    // the list as it was.
    ctx->reserved.list[ctx->reserved.count++] = e;
    return HAL_SH_DP_OK;
}

uint32_t _shared_buffer_populate(hal_brx_backend *backend, hal_brx_buffer_build_ctx *ctx, uint32_t type, int32_t pg,
                                 int32_t tc, uint32_t pool)
{
    const hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return HAL_SH_DP_NO_DATA;
    if (ctx->shared.count >= HAL_BRX_BUFFER_LIST_MAX) {
        room_error(ctx->lid);
        return HAL_SH_DP_INVALID;
    }
    kq_cos_port_shared_buff_attr_t e{};
    e.type = type;
    e.pool_id = pool;
    e.index = kNoIndex;
    switch (type) {
    case KQ_COS_BUFF_INGRESS_PORT:
    case KQ_COS_BUFF_EGRESS_PORT:
    case KQ_COS_BUFF_MC_PORT:
    case KQ_COS_BUFF_INGRESS_PORT_DESC:
    case KQ_COS_BUFF_EGRESS_PORT_DESC:
        break;
    case KQ_COS_BUFF_INGRESS_PG:
    case KQ_COS_BUFF_INGRESS_PG_DESC:
        e.index = static_cast<uint32_t>(pg);
        break;
    case KQ_COS_BUFF_EGRESS_TC:
    case KQ_COS_BUFF_EGRESS_TC_DESC:
    case KQ_COS_BUFF_MC_SP:
        // Classes and switch priorities both arrive in tc. The cast keeps the low byte, which is
        // enough for classes up to t + 8 and switch priorities up to 15.
        e.index = static_cast<uint8_t>(tc);
        break;
    default:
        HAL_BRX_ERR("ERR shared buffer type %d not recognized", static_cast<int>(type));
        return HAL_SH_DP_INVALID;
    }
    // The pool's mode decides the unit of the value: an alpha, a number of cells or a share of the
    // pool. It is read from the SDK for each entry, so the pools must exist before any port is
    // configured, and an id the SDK does not know fails the whole set.
    kq_cos_pool_attr_t a{};
    const kq_status_t st = kq_api_cos_shared_buff_pool_get(brx_handle, pool, &a);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get shared buffer pool params failed, cannot get pool size or mode. rv:%s",
                     kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    const uint64_t shared = ctx->shared.size;
    e.mode = a.mode;
    switch (a.mode) {
    case KQ_COS_POOL_MODE_DYNAMIC:
        // Dynamic pools look only at the alpha; the configured shared size has no effect there.
        e.value = hal_brx_alpha_of(ctx->shared.alpha);
        break;
    case KQ_COS_POOL_MODE_BUFFER_UNITS:
        e.value = shared < kUnlimited ? static_cast<uint32_t>(shared / data->cell_size) : 0xffffffffu;
        break;
    case KQ_COS_POOL_MODE_STATIC:
        if (shared >= kUnlimited) {
            e.value = 0xffffffffu;
        } else if (a.pool_size == 0) {
            // No share of an empty pool (its percent was 0, or nothing was
            // left to share).
            HAL_BRX_WARN("WARN pool %d has size 0: shared buffer of %llu bytes set to 0", static_cast<int>(pool),
                         static_cast<unsigned long long>(shared));
            e.value = 0;
        } else {
            // A static pool takes hundredths of a percent. A pool of 1000 cells of 200 bytes holds
            // 200000 bytes, so 50000 shared bytes give 50000 * 10000 / 200000 = 2500, that is 25
            // %. The product fits in 64 bits because shared is below 2^32 here.
            e.value = static_cast<uint32_t>((shared * 10000) / (static_cast<uint64_t>(a.pool_size) * data->cell_size));
        }
        break;
    default:
        HAL_BRX_WARN("WARN pool %d mode %d not recognized", static_cast<int>(pool), static_cast<int>(a.mode));
        return HAL_SH_DP_INVALID;
    }
    ctx->shared.list[ctx->shared.count++] = e;
    return HAL_SH_DP_OK;
}

// Keeps the two lists in step, one entry in each per call. If the shared half fails, the reserved
// list is one entry longer; callers must then drop the context instead of programming it, as those
// here do.
uint32_t _buffer_populate(hal_brx_backend *backend, hal_brx_buffer_build_ctx *ctx, uint32_t type, int32_t pg,
                          int32_t tc, uint32_t pool)
{
    if (const uint32_t rv = _reserved_buffer_populate(backend, ctx, type, pg, tc, pool))
        return rv;
    return _shared_buffer_populate(backend, ctx, type, pg, tc, pool);
}

// Descriptor entries have no case of their own and are logged as unknown types with their number,
// so such lines after a refused set do not by themselves point at a bad entry.
void _reserved_buffer_attr_print(const kq_cos_port_buff_attr_t *list, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const kq_cos_port_buff_attr_t &e = list[i];
        const int pool = static_cast<int>(e.pool_id), size = static_cast<int>(e.size);
        switch (e.type) {
        case KQ_COS_BUFF_INGRESS_PORT:
            HAL_BRX_INFO("Ingress port buffer: pool ID %d, size %d ", pool, size);
            break;
        case KQ_COS_BUFF_EGRESS_PORT:
            HAL_BRX_INFO("Egress port buffer: pool ID %d, size %d ", pool, size);
            break;
        case KQ_COS_BUFF_INGRESS_PG:
            HAL_BRX_INFO("Port priority group buffer: pool id %d, size %d, pg %d, is lossy %d", pool, size,
                         static_cast<int>(e.index), e.is_lossy);
            break;
        case KQ_COS_BUFF_EGRESS_TC:
            HAL_BRX_INFO("Port traffic class buffer: pool id %d size %d tc %d", pool, size, static_cast<int>(e.index));
            break;
        case KQ_COS_BUFF_MC_SP:
            HAL_BRX_INFO("Multicast attr buffer: pool id %d size %d sp %d", pool, size, static_cast<int>(e.index));
            break;
        case KQ_COS_BUFF_MC_PORT:
            HAL_BRX_INFO("Multicast port attr buffer: size %d", size);
            break;
        default:
            HAL_BRX_INFO("Unknown buffer attr type %d", static_cast<int>(e.type));
            break;
        }
    }
}

void _shared_buffer_attr_print(const kq_cos_port_shared_buff_attr_t *list, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const kq_cos_port_shared_buff_attr_t &e = list[i];
        const int attr = static_cast<int>(i), pool = static_cast<int>(e.pool_id), mode = static_cast<int>(e.mode),
                  size = static_cast<int>(e.value), index = static_cast<int>(e.index);
        switch (e.type) {
        case KQ_COS_BUFF_INGRESS_PORT:
            HAL_BRX_INFO("Ingress port shared_buffer: attr %d, pool ID %d, max mode %d, size %d", attr, pool, mode, size);
            break;
        case KQ_COS_BUFF_EGRESS_PORT:
            HAL_BRX_INFO("Egress port shared_buffer: attr %d, pool ID %d, max mode %d, size %d", attr, pool, mode, size);
            break;
        case KQ_COS_BUFF_INGRESS_PG:
            HAL_BRX_INFO("Port priority group shared_buffer: attr %d, pool id %d, max mode %d size %d, pg %d", attr,
                         pool, mode, size, index);
            break;
        case KQ_COS_BUFF_EGRESS_TC:
            HAL_BRX_INFO("Port traffic class shared_buffer: attr %d, pool id %d max mode %d, size %d tc %d", attr, pool,
                         mode, size, index);
            break;
        case KQ_COS_BUFF_MC_SP:
            HAL_BRX_INFO("Multicast attr shared buffer: attr %d, pool id %d max mode %d, size %d sp %d", attr, pool,
                         mode, size, index);
            break;
        case KQ_COS_BUFF_MC_PORT:
            HAL_BRX_INFO("Multicast port attr shared buffer: attr %d, pool id %d max mode %d, size %d", attr, pool,
                         mode, size);
            break;
        default:
            HAL_BRX_INFO("Unknown attribute type %d for attr %d", static_cast<int>(e.type), attr);
            break;
        }
    }
}

// Diagnostic only: a failure is logged and swallowed, so it cannot change the result of the set
// that called it.
void _buffer_consumption_get(void)
{
    kq_cos_buff_consumption_t c{};
    const kq_status_t st = kq_api_cos_buff_consumption_get(brx_handle, &c);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN kq_api_cos_buff_consumption_get failed: %s", kq_status_str(st));
        return;
    }
    HAL_BRX_INFO("reserved ingress %d, reserved egress %d, pipeline_latency %d, management_ingress %d, "
                 "management_egress %d",
                 static_cast<int>(c.reserved_ingress), static_cast<int>(c.reserved_egress),
                 static_cast<int>(c.pipeline_latency), static_cast<int>(c.management_ingress),
                 static_cast<int>(c.management_egress));
}

uint32_t _buffer_list_set(const void *list, uint32_t count, int32_t, uint32_t lid, uint8_t reserved)
{
    // The counts built here cannot pass this limit, since the populate functions stop first; the
    // test protects against a caller that brings its own list.
    if (count > HAL_BRX_BUFFER_LIST_MAX) {
        room_error(lid);
        return HAL_SH_DP_INVALID;
    }
    // Nothing to program counts as success, and the SDK is not called with an empty list.
    if (count == 0)
        return HAL_SH_DP_OK;
    kq_status_t st;
    // The flag picks both the SDK call and the type the untyped list is cast to, so it must match
    // the list that was passed.
    if (reserved) {
        st = kq_api_cos_port_buff_type_set(brx_handle, KQ_ACCESS_CMD_SET, lid,
                                           static_cast<const kq_cos_port_buff_attr_t *>(list), count);
        HAL_BRX_SDK_TRACE(cos_port_buff_type_set, KQ_ACCESS_CMD_SET, st);
    } else {
        st = kq_api_cos_port_shared_buff_type_set(brx_handle, KQ_ACCESS_CMD_SET, lid,
                                                  static_cast<const kq_cos_port_shared_buff_attr_t *>(list), count);
        HAL_BRX_SDK_TRACE(cos_port_shared_buff_type_set, KQ_ACCESS_CMD_SET, st);
    }
    if (st == KQ_STATUS_SUCCESS)
        return HAL_SH_DP_OK;
    HAL_BRX_WARN("WARN %s failed for BRX port 0x%x, buffer count %d: %s",
                 reserved ? "kq_api_cos_port_buff_type_set" : "kq_api_cos_port_shared_buff_type_set", lid,
                 static_cast<int>(count), kq_status_str(st));
    // The refused list and the chip's overall buffer use are logged together, which helps to tell
    // a bad entry from a chip that has run out of buffer.
    if (reserved)
        _reserved_buffer_attr_print(static_cast<const kq_cos_port_buff_attr_t *>(list), count);
    else
        _shared_buffer_attr_print(static_cast<const kq_cos_port_shared_buff_attr_t *>(list), count);
    _buffer_consumption_get();
    return HAL_SH_DP_FAIL;
}

void _buffer_list_print(uint32_t lid)
{
    uint32_t count = 0;
    // A null list asks only for the number of entries, and the second call fetches them. The count
    // can come back different, so the print is bounded by the space that was allocated.
    kq_status_t st = kq_api_cos_port_buff_type_get(brx_handle, lid, nullptr, &count);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get port buffer type failed for BRX port 0x%x: %s", lid, kq_status_str(st));
        return;
    }
    if (count) {
        std::vector<kq_cos_port_buff_attr_t> list(count);
        st = kq_api_cos_port_buff_type_get(brx_handle, lid, list.data(), &count);
        if (st == KQ_STATUS_SUCCESS)
            _reserved_buffer_attr_print(list.data(), std::min<uint32_t>(count, static_cast<uint32_t>(list.size())));
        else
            HAL_BRX_WARN("WARN get port buffer type failed for BRX port 0x%x: %s", lid, kq_status_str(st));
    }
    count = 0;
    st = kq_api_cos_port_shared_buff_type_get(brx_handle, lid, nullptr, &count);
    // The reserved part has been printed by now. An error in its first call ends the function,
    // while an error when fetching its entries still lets the shared part run.
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get port shared buffer type failed for BRX port 0x%x: %s", lid, kq_status_str(st));
        return;
    }
    if (count) {
        std::vector<kq_cos_port_shared_buff_attr_t> list(count);
        st = kq_api_cos_port_shared_buff_type_get(brx_handle, lid, list.data(), &count);
        if (st == KQ_STATUS_SUCCESS)
            _shared_buffer_attr_print(list.data(), std::min<uint32_t>(count, static_cast<uint32_t>(list.size())));
        else
            HAL_BRX_WARN("WARN get port shared buffer type failed for BRX port 0x%x: %s", lid, kq_status_str(st));
    }
}

uint32_t _buffer_set(hal_brx_backend *backend, int32_t hal_port, uint32_t sdk_port, const hal_datapath_port_fc *fc,
                     const hal_sh_priority_group_info *pgs, const hal_sh_qos_buffer_config *buffers,
                     const hal_sh_port_queue_map *map)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return HAL_SH_DP_NO_DATA;
    // A zero cell size would divide by zero in the populate functions. The queue map is needed
    // only by tc_entries, which the multicast region does not run, so that region may come without
    // one.
    if (!buffers || !data->cell_size || (hal_port != HAL_BRX_MC_SP_HAL_PORT && !map)) {
        HAL_BRX_ERR("ERR port buffer set: no buffer configuration or cell size");
        return HAL_SH_DP_INVALID;
    }
    auto ctx = std::make_unique<hal_brx_buffer_build_ctx>();
    // Zeroing sets both list counts and the headroom total to 0. Each call therefore starts a
    // fresh headroom budget, and what one port used does not reduce another's.
    std::memset(ctx.get(), 0, sizeof(*ctx));
    ctx->lid = sdk_port;
    ctx->reserved.fc = fc;
    const bool mcsp = hal_port == HAL_BRX_MC_SP_HAL_PORT;
    // The multicast region has no ingress groups, so its limit is never used and the SDK is not
    // asked for it.
    ctx->reserved.headroom_limit = mcsp ? -1 : _port_headroom_max_get(sdk_port);
    builder b{backend, *ctx};
    port_masks m;
    // The order matters: tc_entries fills the egress sets that egress_port_entries reads, and
    // ingress_entries fills and reads its own. Each step runs only if the one before it succeeded.
    uint32_t rv = mcsp ? mcsp_entries(b, data, pgs, buffers) : tc_entries(b, data, hal_port, fc, pgs, buffers, map, m);
    if (rv == HAL_SH_DP_OK && !mcsp)
        rv = egress_port_entries(b, data, hal_port, buffers, m);
    if (rv == HAL_SH_DP_OK && !mcsp)
        rv = ingress_entries(b, data, hal_port, fc, pgs, buffers, m);
    if (rv != HAL_SH_DP_OK)
        return rv;
    // Everything is built before the first chip write, so an error while building leaves the
    // port's old configuration untouched.
    return program(*ctx, hal_port);
}

uint32_t _hal_brx_packet_buffer_set(hal_brx_backend *backend, int32_t hal_port, void *record,
                                    hal_sh_priority_group_info *pgs, hal_sh_qos_buffer_config *buffers,
                                    hal_sh_port_queue_map *map)
{
    // Port -1 is accepted and ignored. It returns before the pending multicast region is looked
    // at, so that work waits for a real port.
    if (hal_port == -1)
        return HAL_SH_DP_OK;
    uint32_t mcsp_rv = HAL_SH_DP_OK;
    if (hal_brx_mcsp_pending) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_DATAPATH, "Configuring buffer config for MC.SP region");
        // Goes in front of the port, with no flow-control record because the region belongs to no
        // port. A failure here does not stop the port below from being programmed.
        mcsp_rv = _buffer_set(backend, HAL_BRX_MC_SP_HAL_PORT, KQ_COS_MC_SP_PORT, nullptr, pgs, buffers, map);
        // A region the chip refused stays pending: the retried set (or the
        // next port's) programs it.
        hal_brx_mcsp_pending = mcsp_rv == HAL_SH_DP_OK ? 0 : 1;
    }
    HAL_BRX_INFO("Configuring port buffer config for hal_port %d", hal_port);
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port) {
        HAL_BRX_ERR("ERR Unable to fetch port_info for hal_port %d", hal_port);
        // The multicast region may already have been programmed by now. If it failed, this return
        // hides its code, but the pending flag still brings it back on the next set.
        return HAL_SH_DP_FAIL;
    }
    const uint32_t rv =
        _buffer_set(backend, hal_port, port->lid, static_cast<const hal_datapath_port_fc *>(record), pgs, buffers, map);
    // The port's own error comes first; otherwise the multicast region's result is returned. A
    // port that went in well can thus still report failure, which tells the caller to retry.
    return rv != HAL_SH_DP_OK ? rv : mcsp_rv;
}

uint32_t _hal_brx_fc_wd_eport_tc_buffer_set(hal_brx_backend *backend, int32_t hal_port, void *record, uint32_t prio,
                                            uint32_t tc, hal_sh_qos_buffer_config *buffers, uint8_t flag)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_DATAPATH,
                   "Configuring ePort.TC[%d] buffer config for hal_port %d as part of PFC WD action", tc, hal_port);
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    const char *name = port && port->linux_intf[0] ? port->linux_intf : nullptr;
    if (!port) {
        HAL_BRX_ERR("ERR hal-port - %d, Unable to fetch port_info for hal_port %d", hal_port, hal_port);
        return HAL_SH_DP_FAIL;
    }
    if (!hal_brx_datapath_module_data_get(backend))
        return HAL_SH_DP_NO_DATA;
    // Only unicast queues 0 to 7 can be changed here; the multicast half t + 8 is out of reach and
    // stays as the last full port set left it.
    if (!buffers || tc >= 8) {
        HAL_BRX_ERR("ERR Cannot configure buffers for egress queue-id %d not within limits", static_cast<int>(tc));
        return HAL_SH_DP_INVALID;
    }
    const auto *fc = static_cast<const hal_datapath_port_fc *>(record);
    const hal_sh_buffer_entry &ll = buffers->lossless_buffer;
    const int32_t fc_egress = ll.egress_uc.service_pool;
    const char *missing = nullptr;
    int32_t index = 0;
    uint64_t reserved = 0, shared = 0;
    int32_t alpha = HAL_BRX_ALPHA_0;
    // A set flag takes the queue's buffer away: nothing reserved, nothing shared and alpha code 0,
    // in the lossless pool. A clear flag gives back the values tc_entries would choose for this
    // priority, lossless if the record grants it and the queue's own otherwise.
    if (flag) {
        index = fc_egress;
        missing = "lossless";
    } else if (fc && fc->unlimited_egress &&
               (fc->unlimited_egress_list.count <= 0 || holds(fc->unlimited_egress_list, static_cast<int32_t>(prio)))) {
        index = fc_egress;
        reserved = ll.egress_uc.reserved;
        shared = ll.egress_uc.shared_size;
        alpha = ll.egress_uc_alpha;
        missing = "lossless";
    } else {
        const hal_sh_buffer_entry &eq = buffers->egr_queue_buffers[tc];
        index = eq.egress_uc.service_pool;
        reserved = eq.egress_uc.reserved;
        shared = eq.egress_uc.shared_size;
        alpha = eq.egress_uc_alpha;
        missing = "lossy";
    }
    // Stricter than tc_entries, which falls back to the queue's lossy values when the lossless
    // pool is missing: here nothing is programmed and the call fails.
    if (!pool_index_ok(index)) {
        if (name)
            HAL_BRX_ERR("ERR %s: hal-port - %d, Cannot configure buffers for egress queue-id %d since %s pool not "
                        "configured",
                        name, hal_port, static_cast<int>(tc), missing);
        else
            HAL_BRX_ERR("ERR hal-port - %d, Cannot configure buffers for egress queue-id %d since %s pool not "
                        "configured",
                        hal_port, static_cast<int>(tc), missing);
        return HAL_SH_DP_FAIL;
    }
    auto ctx = std::make_unique<hal_brx_buffer_build_ctx>();
    std::memset(ctx.get(), 0, sizeof(*ctx));
    ctx->lid = port->lid;
    ctx->reserved.fc = fc;
    // No ingress group is built, so the headroom limit plays no part and the SDK query for it is
    // spared.
    ctx->reserved.headroom_limit = -1;
    builder b{backend, *ctx};
    // One entry in each list, the queue's unicast class. Port limits, descriptors and the other
    // queues are not sent again, so the change stays within this queue.
    if (const uint32_t rv = b.add(KQ_COS_BUFF_EGRESS_TC, -1, static_cast<int32_t>(tc),
                                  hw_id(buffers->egress_pools[index]), reserved, shared, alpha))
        return rv;
    return program(*ctx, hal_port);
}

} // extern "C"
