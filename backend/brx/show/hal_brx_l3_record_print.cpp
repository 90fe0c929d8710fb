// The layer-3 record printers.  The route and host caches always write into
// the node they are read from; the other records follow the print target.
#include "hal_brx_l3_record_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <hal_brmac.h>
#include <hal_if.h>
#include <hash_table.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_l2.h"
#include "l3/hal_brx_l3_route_async.h"
#include "core/hal_brx_zof.h"
#include "hal_brx_hw_router_print.h"
#include "hal_brx_object_print.h"

namespace {

// Prints the layer-3 module's records as indented text, along two output paths. Route and host
// records go through node_line, which formats into a local buffer and calls zof_printf on the node
// itself, while the DVNI, RIF, counter and async-mode dumps go through hal_brx_print_line.
// Printers that count bytes add to the caller's total before they print and accept NULL for it.
// The async-mode switch is read at print time and decides whether the cookie lines appear at all.
const char *yes_no(bool v)
{
    return v ? "yes" : "no";
}

// A line straight into the node, whatever the print target.
void node_line(zof_out *out, uint32_t indent, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Formats the text first and prints it second, so that the indent can be applied as padding. An
// indent of 4 gives four spaces plus the one in the format, so the text starts after five. Text
// beyond 511 characters is cut, and the caller's trailing newline would be cut with it.
void node_line(zof_out *out, uint32_t indent, const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    zof_printf(out, "%*s %s", static_cast<int>(indent), "", text);
}

// "2024-03-01 12:30:05.123456" in local time, or false when the time cannot
// be converted.  localtime_r: the dump may run off the event loop too.
bool time_text(const timespec &ts, char (&buf)[128])
{
    std::tm tm{};
    const time_t secs = ts.tv_sec;
    if (!localtime_r(&secs, &tm))
        return false;
    const size_t n = std::strftime(buf, sizeof buf, "%F %T", &tm);
    // strftime returns 0 when the result does not fit and leaves the buffer's contents
    // unspecified, so nothing may be appended then.
    if (n == 0)
        return false;
    // Writing starts at buf + n, over the terminator strftime left. The division turns nanoseconds
    // into microseconds and %06lu keeps the leading zeros: 5000 ns becomes ".000005".
    std::snprintf(buf + n, sizeof buf - n, ".%06lu", static_cast<unsigned long>(ts.tv_nsec) / 1000);
    return true;
}

} // namespace

extern "C" {

void hal_brx_route_entry_zof_print(const hal_brx_route_cache_entry *e, uint8_t, zof_out *out, uint32_t i,
                                   uint64_t *total)
{
    // An entry without cookies adds just its own size; the cookies block is added only when
    // has_cookies is set.
    if (total)
        *total += sizeof(*e) + (e->has_cookies ? sizeof(hal_brx_route_cookies) : 0);
    char prefix[128] = {};
    hw_ip_prefix_to_str(&e->key.prefix, prefix);
    const uint32_t j = i + 2;
    // Asked once, so that the mode line and the choice to print the cookie block agree even if the
    // mode changes during the dump.
    const bool async = hal_brx_l3_async_rt_mode_enabled();
    node_line(out, i, "route-entry -\n");
    node_line(out, j, "mode %s\n", async ? "async" : "sync");
    if (async) {
        hal_brx_backend *backend = hal_brx_backend_get();
        // When cookies_of returns null, the all-zero block takes its place, so c can be
        // dereferenced below and the node keeps the same set of lines for such a route.
        const hal_brx_route_cookies none{};
        const hal_brx_route_cookies *c = hal_brx::l3::cookies_of(e);
        if (!c)
            c = &none;
        // Zero means async and any other value sync, so this must not be read as a boolean.
        // hal_brx_dump_async_route_info maps the backend's value the same way.
        node_line(out, j, "last-op-mode %s\n", e->last_op_mode == 0 ? "async" : "sync");
        node_line(out, j, "hw-installed %s\n",
                  yes_no(hal_brx_l3_async_rt_hw_installed(backend, &c->create_cookie, &c->create_ver)));
        // The same query as for the create pair, printed the other way round: an update that is
        // already installed is not pending, so true gives "no".
        node_line(out, j, "update-pending %s\n",
                  hal_brx_l3_async_rt_hw_installed(backend, &c->update_cookie, &c->update_ver) ? "no" : "yes");
        node_line(out, j, "create-cookie 0x%lx\n", static_cast<unsigned long>(c->create_cookie));
        node_line(out, j, "create-ver 0x%x\n", c->create_ver);
        node_line(out, j, "update-cookie 0x%lx\n", static_cast<unsigned long>(c->update_cookie));
        node_line(out, j, "update-ver 0x%x\n", c->update_ver);
    }
    node_line(out, j, "vrid %d\n", static_cast<int>(e->key.vrid));
    node_line(out, j, "ip %s\n", prefix);
    node_line(out, j, "route-type %d\n", static_cast<int>(e->type));
    // The cache keeps no route flavour: every route it holds is the plain kind.
    node_line(out, j, "route-flavor %d\n", 0);
    node_line(out, j, "action %d\n", static_cast<int>(e->action));
    node_line(out, j, "attr-prio %d\n", static_cast<int>(e->priority));
    // The meaning of param depends on type. Type 0 prints it as an ECMP id; for other types only
    // its low 16 bits are the RIF, so a param of 0x10005 would print as rif 5.
    if (e->type == 0)
        node_line(out, j, "ecmp-id %d\n", static_cast<int>(e->param));
    else
        node_line(out, j, "rif %d\n", static_cast<int>(static_cast<uint16_t>(e->param)));
}

// Prints the key, the next-hop data, the neighbour data and then the users. The ECMP users must
// stay last, because the function returns early when there is no table or no listing is wanted.
void hal_brx_host_entry_zof_print(const hal_brx_host_cache_entry *e, uint8_t flag, zof_out *out, uint32_t i,
                                  uint64_t *total)
{
    if (total)
        *total += sizeof(*e);
    char ip[64] = {};
    hw_ip_addr_to_str(&e->key.ip, ip);
    char mac[32] = {};
    hal_mac_to_string(e->mac, mac);
    char key[256] = {};
    hal_if_key_to_str(&e->if_key, key);
    const uint32_t j = i + 2;
    node_line(out, i, "host-entry -\n");
    node_line(out, j, "key -\n");
    node_line(out, j + 2, "rif/vrid %d\n", e->key.rif);
    node_line(out, j + 2, "ip %s\n", ip);
    node_line(out, j, "nh-data -\n");
    node_line(out, j + 2, "flags 0x%x\n", e->nh_flags);
    node_line(out, j + 2, "svi %d\n", static_cast<int>(e->svi));
    node_line(out, j + 2, "bridge-id %d\n", static_cast<int>(e->bridge_id));
    node_line(out, j + 2, "mac %s\n", mac);
    node_line(out, j + 2, "if-key %s\n", key);
    node_line(out, j, "neigh-data -\n");
    node_line(out, j + 2, "vrid %d\n", static_cast<int>(e->neigh.vrid));
    node_line(out, j + 2, "suppressed %s\n", yes_no(e->neigh.flags & HAL_BRX_L3_NEIGH_SUPPRESSED));
    node_line(out, j + 2, "netdev-rif %d\n", e->neigh.rif);
    // The hardware printer takes the SDK's record type, so one is built from the cached address
    // and data; whatever is not copied stays zero.
    kq_neigh_get_entry_t sdk{};
    sdk.ip_addr = e->neigh.ip_addr;
    sdk.neigh_data = e->neigh.neigh_data;
    {
        // The neighbour's SDK record goes into the node like the lines around it.
        hal_brx::zof::read_scope scope;
        // This call has to run while scope is alive. The braces end it straight after, and the
        // node_line calls that follow do not depend on it.
        hal_brx_hw_router_neighbor_entry_print(&sdk, out, j + 2);
    }
    node_line(out, j, "host-entry-users -\n");
    node_line(out, j + 2, "neigh-user %s\n", yes_no(e->neigh_user));
    // Without a table there is no ecmp-users line at all, whereas an empty table prints
    // "ecmp-users 0".
    if (!e->ecmp_users_ht)
        return;
    const int n = hash_table_count(e->ecmp_users_ht);
    // The count alone is printed when the flag is clear, and an empty table takes the same short
    // form instead of an empty list.
    if (!flag || n == 0) {
        node_line(out, j + 2, "ecmp-users %d\n", n);
        return;
    }
    node_line(out, j + 2, "ecmp-users [%d] -\n", n);
    // The callback captures nothing, so the output, indent and total reach it through the void
    // argument. A local struct is enough because it is used only during the walk below.
    struct walk {
        zof_out *out;
        uint32_t indent;
        uint64_t *total;
    } w{out, j + 4, total};
    hash_table_foreach(
        e->ecmp_users_ht,
        [](void *value, void *arg) {
            auto *w = static_cast<walk *>(arg);
            // Each listed user adds the eight bytes of its id. In the short form above the users
            // add nothing, so the total depends on the flag.
            if (w->total)
                *w->total += sizeof(uint64_t);
            // Copying the bytes reads the 64-bit id without relying on the alignment or declared
            // type of the stored value.
            uint64_t id = 0;
            std::memcpy(&id, value, sizeof id);
            node_line(w->out, w->indent, "ecmp-id %lu\n", static_cast<unsigned long>(id));
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
}

void hal_brx_dvni_pending_entry_print(const hal_brx_dvni_pending_entry *e, zof_out *out, uint32_t i,
                                      uint64_t *total)
{
    if (total)
        *total += sizeof(*e);
    // Eighteen bytes hold six hex pairs, five separators and the terminator: 12 + 5 + 1.
    char mac[18] = {};
    hw_mac_addr_to_str(e->mac, mac);
    hal_brx_print_line(out, i, "dvni-pending-entry -\n");
    hal_brx_print_line(out, i + 2, "rif %d\n", e->rif);
    hal_brx_print_line(out, i + 2, "vfid %d\n", e->vfid);
    hal_brx_print_line(out, i + 2, "vrid %d\n", static_cast<int>(e->vrid));
    hal_brx_print_line(out, i + 2, "mac %s\n", mac);
}

// The printed values come from the nested attr, except for ref_count, which belongs to the entry
// around it.
void hal_brx_rif_entry_attribute_print(const hal_brx_l3_intf_attr_entry *e, zof_out *out, uint32_t i,
                                       uint64_t *total)
{
    if (total)
        *total += sizeof(*e);
    char mac[18] = {};
    hw_mac_addr_to_str(e->attr.mac_addr, mac);
    hal_brx_print_line(out, i, "rif-entry-attribute -\n");
    hal_brx_print_line(out, i + 2, "mtu %d\n", e->attr.mtu);
    hal_brx_print_line(out, i + 2, "qos-mode %d\n", static_cast<int>(e->attr.qos_mode));
    hal_brx_print_line(out, i + 2, "mcast-ttl %d\n", e->attr.multicast_ttl_threshold);
    hal_brx_print_line(out, i + 2, "lpbk-enable %d\n", static_cast<int>(e->attr.loopback_enable));
    hal_brx_print_line(out, i + 2, "mac %s\n", mac);
    hal_brx_print_line(out, i + 2, "ref-count %d\n", static_cast<int>(e->ref_count));
}

void hal_brx_stats_rif_entry_zof_print(const hal_brx_stats_counter_entry *e, zof_out *out, uint32_t i)
{
    // Only the low 16 bits of the binding's key are the RIF number; the heading and the rif line
    // both use this cut value.
    const int rif = static_cast<uint16_t>(e->key);
    static constexpr const char *kType[] = {"basic", "enhanced"};
    hal_brx_print_line(out, i, "rif-stat-entry %d -\n", rif);
    hal_brx_print_line(out, i + 2, "rif %d\n", rif);
    // The bound check comes before the array access: 0 gives "basic", 1 gives "enhanced", and 2 or
    // more prints "invalid" instead of reading past kType.
    hal_brx_print_line(out, i + 2, "counter-type %s\n", e->counter_type < 2 ? kType[e->counter_type] : "invalid");
    hal_brx_print_line(out, i + 2, "counter-id 0x%x\n", e->counter_id);
}

void hal_brx_stats_route_entry_zof_print(const hal_brx_stats_route_entry *e, zof_out *out, uint32_t i, uint64_t *)
{
    char prefix[128] = {};
    hw_ip_prefix_to_str(&e->key.prefix, prefix);
    const uint32_t j = i + 2;
    hal_brx_print_line(out, i, "route-stat-entry -\n");
    hal_brx_print_line(out, j, "key -\n");
    hal_brx_print_line(out, j + 2, "vrid %d\n", static_cast<int>(e->key.vrid));
    hal_brx_print_line(out, j + 2, "prefix %s\n", prefix);
    // Only type 7 has a name here. The 0 and 1 that the RIF printer names would print as
    // "invalid", so the two mappings cannot be merged into one table.
    hal_brx_print_line(out, j, "counter-type %s\n", e->counter_type == 7 ? "packets" : "invalid");
    hal_brx_print_line(out, j, "counter-id 0x%x\n", e->counter_id);
}

void hal_brx_dump_async_route_info(zof_out *out)
{
    hal_brx_print_line(out, 0, "ASYNC ROUTER INFO:\n");
    hal_brx_print_line(out, 0, "==================\n");
    const bool enabled = hal_brx_l3_async_rt_mode_enabled();
    hal_brx_print_line(out, 2, "async-mode-enabled : %s\n", yes_no(enabled));
    // With the mode off the dump ends here, before the backend is asked for cookies, times or
    // counters.
    if (!enabled)
        return;
    hal_brx_backend *backend = hal_brx_backend_get();
    // The out values start at zero, so one that a getter leaves alone prints as zero and not as
    // leftover stack contents.
    uint64_t req_cookie = 0, ack_cookie = 0, sync_ops = 0;
    uint32_t req_ver = 0, ack_ver = 0, transitions = 0;
    timespec req_ts{}, ack_ts{};
    hal_brx_l3_async_rt_get_cookie(backend, &req_cookie, &req_ver, &ack_cookie, &ack_ver);
    hal_brx_l3_async_rt_get_cookie_ts(backend, &req_ts, &ack_ts);
    char text[128];
    // A time that cannot be converted drops only its own line; the cookie and version still print.
    // The buffer is reused for the ack time, so this line must be printed before the next
    // conversion.
    if (time_text(req_ts, text))
        hal_brx_print_line(out, 2, "req-ts       : %s\n", text);
    hal_brx_print_line(out, 2, "req-cookie   : 0x%lx\n", static_cast<unsigned long>(req_cookie));
    hal_brx_print_line(out, 2, "req-ver      : 0x%x\n", req_ver);
    if (time_text(ack_ts, text))
        hal_brx_print_line(out, 2, "ack-ts       : %s\n", text);
    hal_brx_print_line(out, 2, "ack-cookie   : 0x%lx\n", static_cast<unsigned long>(ack_cookie));
    hal_brx_print_line(out, 2, "ack-ver      : 0x%x\n", ack_ver);
    hal_brx_print_line(out, 2, "last-op-mode : %s\n", hal_brx_l3_async_rt_get_last_op_mode(backend) == 0 ? "async" : "sync");
    hal_brx_l3_async_rt_get_sync_stats(backend, &sync_ops, &transitions);
    hal_brx_print_line(out, 2, "num-sync-ops : 0x%lx\n", static_cast<unsigned long>(sync_ops));
    hal_brx_print_line(out, 2, "num-trans    : 0x%x\n", transitions);
}

} // extern "C"
