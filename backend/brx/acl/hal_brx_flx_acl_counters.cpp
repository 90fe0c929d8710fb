// Flex ACL counters: each region's flow counters in batches of 64
// consecutive ids, each batch with its own SDK bulk buffer; a statistics
// pull reads every batch with one bulk transaction and waits (at most about
// 3 seconds) for its done event on the bulk-counter channel, then credits
// the daemon's rules with the difference since the last pull.  Also the
// small ACL operations around statistics and display.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <kestd_env.h>
#include <kq_lib_host_ifc.h>

#include "datapath/hal_brx_datapath_init_params.h"
#include "hal_brx_acl_res.h"
#include "hal_brx_flx_acl.h"
#include "hal_brx_flx_acl_private.h"
#include "hal_brx_flx_acl_counters.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port_bulk.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

hal_brx_flx_select_fn hal_brx_flx_bulk_select = ::select;

HAL_BRX_RESET(flx_bulk_select)
{
    hal_brx_flx_bulk_select = ::select;
}

namespace {

constexpr uint32_t kBatch = 64;
constexpr uint32_t kCounterType = 2;  // packets and bytes, as the ACL rules count
constexpr uint32_t kAccounting = 1;
constexpr uint32_t kAclCookieMask = 0xF0000000u;
constexpr time_t kWaitSeconds = 3;
constexpr uint32_t kSkipReport = 5;

// Counters the buffer of batch i covers: 64, or what the region's size
// leaves for the last batch.
uint32_t batch_count(const hal_brx_flx_region_desc *region, uint32_t i)
{
    const uint32_t rest = region->size % kBatch;
    return (i + 1 == region->counters.batches && rest) ? rest : kBatch;
}

// The block's memory goes and it is empty again (its SDK objects are
// already released or given up).
void counters_forget(hal_brx_flx_region_counters &c)
{
    std::free(c.bases);
    std::free(c.buffers);
    std::free(c.results);
    std::free(c.skips);
    c = {};
}

kq_flow_counter_bulk_attr_t bulk_attr()
{
    return kq_flow_counter_bulk_attr_t{kCounterType, kBatch, 0};
}

// Batches the chip kept when their release was refused (the refused one and
// the ones after it, which the free leaves as they are): the region forgets
// them, so they are kept here and released again by the next install or
// cleanup (hal_brx_acl_leftovers_release).
struct kept_batch {
    bool buffer_held;
    kq_bulk_cntr_buffer_t buffer;
    kq_flow_counter_id_t base;
};

std::vector<kept_batch> &kept_batches()
{
    static std::vector<kept_batch> v;
    return v;
}

// Batches from..to of c; the first one's buffer is gone unless buffer_held.
void kept_batches_add(const hal_brx_flx_region_counters *c, uint32_t from, uint32_t to, bool buffer_held)
{
    for (uint32_t i = from; i < to; ++i)
        kept_batches().push_back({i > from || buffer_held, c->buffers[i], c->bases[i]});
}

HAL_BRX_NODISCARD kq_status_t batch_counters_release(kq_flow_counter_id_t *base)
{
    const kq_status_t rc = hal_brx_sdk_flow_counter_bulk_unset(brx_handle, bulk_attr(), base, kAccounting);
    if (rc != KQ_STATUS_SUCCESS)
        HAL_BRX_TRACE(tp_acl, err, "ERR flow_counter_bulk_set destroy failed with: %s", kq_status_str(rc));
    return rc;
}

HAL_BRX_NODISCARD kq_status_t buffer_create(kq_bulk_cntr_buffer_t *buffer, kq_flow_counter_id_t base, uint32_t count)
{
    kq_bulk_cntr_buffer_key_t key{};
    const kq_bulk_cntr_flow_key_t flow{KQ_BULK_CNTR_KEY_TYPE_FLOW, base, count};
    std::memcpy(&key, &flow, sizeof flow);
    buffer->cookie = HAL_BRX_BULK_ACL_COOKIE;
    const kq_status_t rc = kq_api_bulk_counter_buffer_set(brx_handle, KQ_ACCESS_CMD_CREATE, &key, buffer);
    HAL_BRX_SDK_TRACE(bulk_counter_buffer_set, KQ_ACCESS_CMD_CREATE, rc);
    return rc;
}

void transaction_disable(const kq_bulk_cntr_buffer_t *buffer)
{
    const kq_status_t rc = kq_api_bulk_counter_transaction_set(brx_handle, KQ_ACCESS_CMD_DISABLE, buffer);
    if (rc != KQ_STATUS_SUCCESS)
        HAL_BRX_TRACE(tp_acl, err, "ERR kq_api_bulk_counter_transaction_set DISABLE failed with %s", kq_status_str(rc));
}

time_t monotonic_seconds()
{
    return static_cast<time_t>(kestd_now_us() / 1000000u);
}

// What the wait for one batch's done event ended with.
enum class wait_end { done, failed, disable };

// A refused receive takes nothing off the channel: the done event of the
// read being abandoned still waits there, and the next read would take it
// for its own and fail on its buffer id.  What waits now is dropped (at most
// a few events, without waiting).
void stale_events_drop(const kq_user_channel_t *channel)
{
    constexpr int kMostStale = 8;
    const int fd = channel->fd.fd;
    for (int i = 0; i < kMostStale; ++i) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval none{0, 0};
        if (hal_brx_flx_bulk_select(fd + 1, &set, nullptr, nullptr, &none) <= 0 || !FD_ISSET(fd, &set))
            return;
        uint8_t packet[1024];
        uint32_t size = sizeof packet;
        auto *info = static_cast<kq_receive_info_t *>(HAL_BRX_CALLOC(1, sizeof(kq_receive_info_t)));
        const kq_status_t rc = kq_lib_host_ifc_recv(&channel->fd, packet, &size, info);
        std::free(info);
        if (rc != KQ_STATUS_SUCCESS)
            return;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "dropped an event of an abandoned bulk counter read");
    }
}

wait_end done_event_wait(const kq_user_channel_t *channel, const kq_bulk_cntr_buffer_t *buffer)
{
    const int fd = channel->fd.fd;
    const time_t t0 = monotonic_seconds();
    timeval left{kWaitSeconds, 0};
    uint32_t last_cookie = 0;
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        const int rv = hal_brx_flx_bulk_select(fd + 1, &set, nullptr, nullptr, &left);
        if (rv == 0) {
            // The time ran out without the batch's event.
            HAL_BRX_TRACE(tp_acl, err,
                          "ERR ACL Bulk done event trap not received within %dsec threshold, received cookie: %d",
                          static_cast<int>(kWaitSeconds), static_cast<int>(last_cookie));
            return wait_end::disable;
        }
        if (rv < 0 || !FD_ISSET(fd, &set)) {
            const int err = errno;
            if (err == EINTR)
                HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL,
                               "Interrupted by SIGTERM during select call while waiting for bulk_counter_read");
            else
                HAL_BRX_TRACE(tp_acl, err, "ERR select failed with error %d: %s", rv, std::strerror(err));
            return wait_end::disable;
        }
        uint8_t packet[1024];
        uint32_t size = sizeof packet;
        auto *info = static_cast<kq_receive_info_t *>(HAL_BRX_CALLOC(1, sizeof(kq_receive_info_t)));
        const kq_status_t rc = kq_lib_host_ifc_recv(&channel->fd, packet, &size, info);
        kq_bulk_cntr_done_event_t ev{};
        if (rc == KQ_STATUS_SUCCESS)
            std::memcpy(&ev, info->event, info->event_len < sizeof ev ? info->event_len : sizeof ev);
        std::free(info);
        if (rc != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_acl, err, "ERR kq_lib_host_ifc_recv failed with %s", kq_status_str(rc));
            stale_events_drop(channel);
            return wait_end::disable;
        }
        last_cookie = ev.cookie;
        if ((ev.cookie & kAclCookieMask) == HAL_BRX_BULK_ACL_COOKIE) {
            if (ev.status == 0 && ev.buffer_id == buffer->buffer_id)
                return wait_end::done;
            HAL_BRX_TRACE(tp_acl, err,
                          "ERR Error in ACL Bulk done event trap status: %d, buffer_id: %ld, expected buffer_id: %ld, "
                          "cookie: %d",
                          static_cast<int>(ev.status), static_cast<long>(ev.buffer_id),
                          static_cast<long>(buffer->buffer_id), static_cast<int>(ev.cookie));
            return wait_end::failed;
        }
        // Another user's event: dropped, and the wait goes on.
        const time_t elapsed = monotonic_seconds() - t0;
        if (elapsed >= kWaitSeconds) {
            HAL_BRX_TRACE(tp_acl, err,
                          "ERR ACL Bulk done event trap not received within %dsec threshold, received cookie: %d",
                          static_cast<int>(kWaitSeconds), static_cast<int>(last_cookie));
            return wait_end::disable;
        }
        left.tv_sec = kWaitSeconds - elapsed;
    }
}

void credit(hal_acl_rule *rule, const kq_flow_counter_set_t &v)
{
    rule->packets += v.flow_counter_packets - rule->last_packets;
    rule->last_packets = v.flow_counter_packets;
    rule->bytes += v.flow_counter_bytes - rule->last_bytes;
    rule->last_bytes = v.flow_counter_bytes;
}

// Each read counter goes to the region's rule that holds it, once per rule
// (a rule with several entries holds one counter); counters no rule holds
// are passed by.
void region_credit(hal_brx_flx_region_desc *region)
{
    const hal_brx_flx_region_counters &c = region->counters;
    std::unordered_map<kq_flow_counter_id_t, hal_acl_rule *> holder;
    holder.reserve(region->rules.n);
    for (uint64_t j = 0; j < region->rules.n; ++j)
        if (const hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(region->rules.a[j]))
            if (rbe->counter_id)
                holder.emplace(rbe->counter_id, region->rules.a[j]);
    for (uint32_t j = 0; j < region->size; ++j) {
        const kq_flow_counter_set_t *v = c.results[j].flow_counter;
        if (!v)
            continue;
        auto it = holder.find(c.bases[j / kBatch] + j % kBatch);
        if (it == holder.end())
            continue;
        credit(it->second, *v);
        holder.erase(it);
    }
}

} // namespace

extern "C" {

// ---- region counters --------------------------------------------------------------------

kq_status_t hal_brx_region_desc_bulk_counter_init(hal_brx_backend *, hal_brx_flx_region_desc *region)
{
    if (region->size == 0)
        return KQ_STATUS_SUCCESS;
    hal_brx_flx_region_counters &c = region->counters;
    c.batches = region->size / kBatch + (region->size % kBatch ? 1 : 0);
    c.bases = HAL_BRX_CALLOC_OF(kq_flow_counter_id_t, c.batches);
    c.buffers = HAL_BRX_CALLOC_OF(kq_bulk_cntr_buffer_t, c.batches);
    c.skips = HAL_BRX_CALLOC_OF(uint16_t, c.batches);
    kq_status_t rc = KQ_STATUS_SUCCESS;
    uint32_t i = 0;
    for (; i < c.batches; ++i) {
        c.skips[i] = 0;
        rc = hal_brx_sdk_flow_counter_bulk_set(brx_handle, bulk_attr(), &c.bases[i], kAccounting);
        if (rc != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_acl, err, "ERR flow_counter_bulk_set create failed with: %s", kq_status_str(rc));
            break;
        }
        rc = buffer_create(&c.buffers[i], c.bases[i], batch_count(region, i));
        if (rc != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_acl, err, "ERR  kq_api_bulk_counter_buffer_set failed with: %s", kq_status_str(rc));
            // A batch without its buffer whose counters the chip keeps is
            // kept, or the region's forgetting would leave them named by
            // nothing; the next install or cleanup releases them.
            if (batch_counters_release(&c.bases[i]) != KQ_STATUS_SUCCESS)
                kept_batches().push_back({false, {}, c.bases[i]});
            break;
        }
    }
    if (i == c.batches) {
        c.results = HAL_BRX_CALLOC_OF(kq_bulk_cntr_data_t, region->size);
        return KQ_STATUS_SUCCESS;
    }
    const kq_status_t freed = hal_brx_bulk_counter_free(&c, i);
    if (freed != KQ_STATUS_SUCCESS)
        HAL_BRX_TRACE(tp_acl, err, "ERR  hal_brx_bulk_counter_free failed with: %s", kq_status_str(freed));
    // Without result records pulls and deinit pass the region by; the
    // batches are gone, so the block is emptied.
    counters_forget(c);
    return rc;
}

kq_status_t hal_brx_bulk_counter_free(hal_brx_flx_region_counters *c, uint32_t batches)
{
    for (uint32_t i = 0; i < batches; ++i) {
        kq_status_t rc = kq_api_bulk_counter_buffer_set(brx_handle, KQ_ACCESS_CMD_DESTROY, nullptr, &c->buffers[i]);
        HAL_BRX_SDK_TRACE(bulk_counter_buffer_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (rc != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_acl, err, "ERR  kq_api_flow_counter_buffer_set destroy failed with: %s",
                          kq_status_str(rc));
            kept_batches_add(c, i, batches, true);
            return rc;
        }
        rc = batch_counters_release(&c->bases[i]);
        if (rc != KQ_STATUS_SUCCESS) {
            kept_batches_add(c, i, batches, false);
            return rc;
        }
    }
    return KQ_STATUS_SUCCESS;
}

void hal_brx_bulk_counter_leftovers_release(void)
{
    std::vector<kept_batch> left;
    for (kept_batch &b : kept_batches()) {
        if (b.buffer_held) {
            const kq_status_t rc = kq_api_bulk_counter_buffer_set(brx_handle, KQ_ACCESS_CMD_DESTROY, nullptr, &b.buffer);
            HAL_BRX_SDK_TRACE(bulk_counter_buffer_set, KQ_ACCESS_CMD_DESTROY, rc);
            b.buffer_held = !(rc == KQ_STATUS_SUCCESS || rc == KQ_STATUS_ENTRY_NOT_FOUND);
        }
        const kq_status_t rc = b.buffer_held ? KQ_STATUS_ERROR : batch_counters_release(&b.base);
        if (rc != KQ_STATUS_SUCCESS && rc != KQ_STATUS_ENTRY_NOT_FOUND)
            left.push_back(b);
    }
    kept_batches().swap(left);
}

size_t hal_brx_bulk_counter_leftover_count(void)
{
    return kept_batches().size();
}

kq_status_t hal_brx_region_desc_bulk_counter_deinit(hal_brx_backend *, hal_brx_flx_region_desc *region)
{
    hal_brx_flx_region_counters &c = region->counters;
    if (!c.results)
        return KQ_STATUS_SUCCESS;
    const kq_status_t rc = hal_brx_bulk_counter_free(&c, c.batches);
    if (rc != KQ_STATUS_SUCCESS)
        HAL_BRX_TRACE(tp_acl, err, "ERR  hal_brx_bulk_counter_free failed with: %s", kq_status_str(rc));
    counters_forget(c);
    return rc;
}

// ---- reads ------------------------------------------------------------------------------

bool hal_brx_bulk_counter_read_and_wait(kq_bulk_cntr_buffer_t *buffer, uint16_t *skips)
{
    // The port statistics share the SDK's bulk mechanism: never two at once.
    if (bulk_cntr_buffer.busy_mask != 0) {
        ++*skips;
        if (*skips % kSkipReport == 0)
            HAL_BRX_TRACE(tp_acl, err,
                          "ERR Some asynchronous bulk transaction is already ongoing. Skipped flex acl bulk stats %d "
                          "consecutive iterations.",
                          static_cast<int>(kSkipReport));
        flx_acl_bulk_trans_pending = 1;
        return false;
    }
    *skips = 0;
    flx_acl_bulk_trans_pending = 0;
    // The channel listens before the read starts: its done event may come at once.
    const kq_user_channel_t *channel = hal_brx_bulk_cntr_channel();
    if (!channel)
        return false;
    const kq_status_t rc = kq_api_bulk_counter_transaction_set(brx_handle, KQ_ACCESS_CMD_READ, buffer);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_acl, err, "ERR kq_api_bulk_counter_transaction_set READ failed with %s", kq_status_str(rc));
        transaction_disable(buffer);
        return false;
    }
    switch (done_event_wait(channel, buffer)) {
    case wait_end::done: return true;
    case wait_end::failed: return false;
    case wait_end::disable: break;
    }
    transaction_disable(buffer);
    return false;
}

const kq_user_channel_t *hal_brx_bulk_cntr_channel(void)
{
    if (bulk_cntr.fd.fd < 0) {
        HAL_BRX_TRACE(tp_acl, err, "ERR bulk counter done-event channel is not open");
        return nullptr;
    }
    return &bulk_cntr;
}

bool hal_brx_flx_region_pull_bulk_counters(hal_brx_backend *, hal_brx_flx_region_desc *region)
{
    hal_brx_flx_region_counters &c = region->counters;
    for (uint32_t i = 0; i < c.batches; ++i) {
        if (!hal_brx_bulk_counter_read_and_wait(&c.buffers[i], &c.skips[i]))
            return false;
        const uint32_t n = batch_count(region, i);
        for (uint32_t j = 0; j < n; ++j) {
            kq_bulk_cntr_read_key_t key{};
            key.key_type = KQ_BULK_CNTR_KEY_TYPE_FLOW;
            key.counter_id = c.bases[i] + j;
            const kq_status_t rc =
                kq_api_bulk_counter_transaction_get(brx_handle, &key, &c.buffers[i], &c.results[i * kBatch + j]);
            if (rc != KQ_STATUS_SUCCESS)
                HAL_BRX_TRACE(tp_acl, err, "ERR kq_api_bulk_counter_transaction_get failed with %s", kq_status_str(rc));
        }
    }
    return true;
}

void hal_brx_flx_pull_bulk_counters(hal_brx_backend *backend, hal_acl_table *container)
{
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t) {
        hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&container[t]);
        if (!tbe)
            continue;
        for (uint32_t h = 1; h < HAL_BRX_CHAIN_HOOK_MAX; ++h)
            for (uint32_t x = 0; x < HAL_BRX_XXTABLES_TYPE_MAX; ++x) {
                hal_brx_flx_chain_be *chain = tbe->chains[x][h];
                for (hal_brx_flx_chain_desc *desc : chain->desc) {
                    hal_brx_flx_region_desc *region = desc->region_desc;
                    if (!region->counters.results || !hal_brx_flx_region_pull_bulk_counters(backend, region))
                        continue;
                    if (region->size != region->rules.n) {
                        HAL_BRX_TRACE(tp_acl, err,
                                      "ERR region size (%d) and num_rules (%lu) mismatch for chain[%s][%s]",
                                      static_cast<int>(region->size), static_cast<unsigned long>(region->rules.n),
                                      chain->xxtables_name, chain->hook_name);
                        continue;
                    }
                    region_credit(region);
                }
            }
    }
}

void hal_brx_flx_acl_rule_pull_flow_counters(hal_brx_backend *backend, hal_acl_rule *rule)
{
    const hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
    if (!rbe)
        return;
    kq_flow_counter_set_t v{};
    if (hal_brx_acl_counter_get(backend, rbe->counter_id, &v))
        credit(rule, v);
}

void hal_brx_flx_acl_rule_pull_policer_counters(hal_brx_backend *backend, hal_acl_rule *rule)
{
    const hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
    if (!rbe || rbe->policer_id == HAL_BRX_ACL_POLICER_NONE)
        return;
    hal_brx_acl_policer_entry *entry = hal_brx_acl_policer_find_by_id(backend, rbe->policer_id);
    if (!entry) {
        HAL_BRX_TRACE(tp_acl, err, "ERR Policer-id %lu not found", static_cast<unsigned long>(rbe->policer_id));
        return;
    }
    entry->prev_drops = entry->drops;
    if (!hal_brx_acl_policer_counter_get(backend, rbe->policer_id, &entry->drops))
        return;
    // The drop base is the daemon's to set; it is consumed by this read.
    rule->policer_drop_total += entry->drops - rule->policer_drop_base;
    rule->policer_drops = entry->drops;
    rule->policer_drop_base = 0;
    rule->policer_reserved = 0;
}

// ---- ACL operations -------------------------------------------------------------------------

void hal_brx_flx_acl_pull_stats(hal_brx_backend *backend, hal_acl_table *container)
{
    if (!container)
        return;
    hal_brx_flx_pull_bulk_counters(backend, container);
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        for (uint64_t i = 0; i < container[t].rules.n; ++i) {
            auto *rule = static_cast<hal_acl_rule *>(container[t].rules.a[i]);
            if (hal_brx_flx_rule_backend_get(rule))
                hal_brx_flx_acl_rule_pull_policer_counters(backend, rule);
        }
}

uint64_t hal_brx_flx_acl_get_features(hal_brx_backend *)
{
    return 0;
}

uint8_t hal_brx_flx_acl_get_acl_heavy_tcam_status(hal_brx_backend *)
{
    const int profile = hal_brx_datapath_tcam_resource_attribute_profile_get();
    return profile == 3 || profile == 6 ? 1 : 0;
}

void hal_brx_flx_acl_info_show(hal_brx_backend *backend, std::FILE *out)
{
    const hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR policy-engine is NULL");
        return;
    }
    zof_printf(out, " Backend-info: reprograms %lu\n", static_cast<unsigned long>(data->reprogram_count));
}

void hal_brx_flx_acl_table_show(hal_brx_backend *backend, hal_acl_table *container, std::FILE *out)
{
    for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT; ++d)
        for (uint32_t t = 0; container && t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
            hal_brx_flx_acl_plan_dump_all(backend, &container[t], d, out);
    hal_brx_acl_l4_range_dump_all(backend, out);
    hal_brx_acl_policer_dump_all(backend, out);
    hal_brx_flx_span_session_dump_all(backend, container, out);
}

void hal_brx_flx_acl_rule_show(hal_brx_backend *backend, hal_acl_rule *rule, std::FILE *out, uint32_t verbose)
{
    hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
    // A rule classify refused keeps a backend without chain only to carry
    // its failure: it has nothing in hardware.
    if (rbe && !rbe->chain_be)
        rbe = nullptr;
    if (verbose) {
        hal_brx::dropped(hal_brx_flx_iprule_show(backend, rule, rbe, out), hal_brx::why::read_changes_nothing);
        return;
    }
    if (!rbe) {
        zof_printf(out, "  Backend: Not Installed\n");
        return;
    }
    for (hal_brx_flx_rule_desc *desc : rbe->desc)
        if (desc->entry_count)
            hal_brx_flx_rule_desc_show(rule, desc, out);
}

} // extern "C"
