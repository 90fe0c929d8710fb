// Mirror sessions kept in step with what changes under them: the route and
// neighbour towards an ERSPAN collector (the re-sync the daemon asks for
// after route or neighbour changes), the ports the port module rebuilt,
// and the members of bonds that are sources.  Also the sessions' dumps.
#include <cstdarg>
#include "core/hal_brx_status.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <hal_core.h>
#include <kq_api_span.h>

#include "acl/hal_brx_acl.h"
#include "acl/hal_brx_acl_intf.h"
#include "hal_brx_backend_slots_span.h"
#include "l2/hal_brx_bond.h"
#include "hal_brx_mirror_sync.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "hal_brx_mirror_internal.h"
#include "port/hal_brx_port.h"
#include "utils/hal_brx_alloc.h"

namespace {

using hal_brx::mirror_ip_text;
using hal_brx::mirror_mac_text;

using session_copy = std::unique_ptr<hal_brx_mirror_session, decltype(&std::free)>;

session_copy copy_of(const hal_brx_mirror_session *s)
{
    session_copy c(HAL_BRX_CALLOC_OF(hal_brx_mirror_session, 1), &std::free);
    *c = *s;
    return c;
}

HAL_BRX_NODISCARD bool ip_set(const hal_ip_addr_t &ip)
{
    static const hal_ip_addr_t zero{};
    return std::memcmp(&ip, &zero, sizeof ip) != 0;
}

int32_t names_count(const hal_brx_mirror_session *s)
{
    int32_t n = 0;
    for (const auto &name : s->names)
        n += name[0] != '\0';
    return n;
}

// A remembered session: every remembered name is added again; those that
// still cannot be programmed stay remembered.  False when an add failed: a
// session that got programmed without one of its names is marked in error,
// so that the next re-sync builds it again whole.
HAL_BRX_NODISCARD bool sync_remembered(hal_brx_backend *backend, uint32_t index)
{
    session_copy c = copy_of(session_info[index]);
    session_info[index]->port_cnt = 0;
    bool ok = true;
    for (const auto &name : c->names) {
        if (!name[0])
            continue;
        const uint32_t st = hal_brx_add_erspan(backend, name, 0, c->direction, &c->src_ip, &c->dst_ip, index,
                                               c->truncate, c->truncate_size);
        if (st != 0) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR Adding ERSPAN session %d failed: %s", index,
                          hal_brx::mirror_status_text(st));
            ok = false;
        }
    }
    hal_brx_mirror_session *s = session_info[index];
    // Names added while still remembered were not counted again.
    if (s && s->sdk_id == HAL_BRX_MIRROR_SDK_ID_NONE)
        s->port_cnt = names_count(s);
    else if (s)
        s->err = ok ? 0 : 1;
    hal_brx_mirror_dump_session(index);
    return ok;
}

// What stands in the slot of a session the re-sync deleted until it is
// built again: the session remembered, with the names the daemon gave it,
// its direction, addresses and truncation, and nothing programmed.  A
// rebuild the chip refuses leaves it (or the part it programmed, marked in
// error) for the next re-sync, instead of losing the session or a source.
void remember_for_rebuild(uint32_t index, const hal_brx_mirror_session &c)
{
    hal_brx_mirror_session *r = session_info[index];
    if (!r) {
        r = HAL_BRX_CALLOC_OF(hal_brx_mirror_session, 1);
        r->analyzer_hal_port = HAL_BRX_MIRROR_HAL_PORT_NONE;
        session_info[index] = r;
        ++num_active_erspan_sess;
    }
    std::memcpy(r->names, c.names, sizeof r->names);
    r->type = HAL_BRX_MIRROR_TYPE_ERSPAN;
    r->direction = c.direction;
    r->sdk_id = HAL_BRX_MIRROR_SDK_ID_NONE;
    r->src_ip = c.src_ip;
    r->dst_ip = c.dst_ip;
    r->truncate = c.truncate;
    r->truncate_size = c.truncate_size;
    r->port_cnt = names_count(r);
}

// A programmed session whose next hop's MAC changed, or that a rebuild left
// in error, is deleted and built again with the same sources and
// truncation; false ends the re-sync.
HAL_BRX_NODISCARD bool sync_programmed(hal_brx_backend *backend, uint32_t index)
{
    const hal_brx_mirror_session *s = session_info[index];
    hal_nh_path nh{};
    hal_brx_acl_ipv4_resolve(backend, s->dst_ip.addr, &nh);
    if (std::memcmp(nh.mac, s->nh_mac, sizeof nh.mac) == 0 && !s->err)
        return true;
    session_copy c = copy_of(s);
    char dst[48];
    HAL_BRX_TRACE(tp_mirror, info, "%s: Deleting erspan sess:%d as nh-mac changedfor dst_ip %s port_cnt %d", __func__,
                  index, mirror_ip_text(&c->dst_ip, dst), c->port_cnt);
    const uint32_t del = hal_brx_port_mirror_del(backend, c->type, index, "", &c->src_ip, &c->dst_ip, c->direction);
    if (del != 0) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Mirror session %d delete failed: %s", index,
                      hal_brx::mirror_status_text(del));
        return false;
    }
    remember_for_rebuild(index, *c);
    // Names and logical ports are separate lists: every name is added again,
    // and every source without a name by its logical port.
    for (int32_t i = 0; i < HAL_BRX_MIRROR_SOURCES_MAX; ++i) {
        const char *name = c->names[i];
        if (!name[0] && i >= c->port_cnt)
            continue;
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Add session-%d: direction %d ip %s port_name %s", index,
                         c->direction, mirror_ip_text(&c->dst_ip, dst), name);
        const uint32_t st = hal_brx_add_erspan(backend, name, name[0] ? 0 : c->log_ports[i], c->direction,
                                               &c->src_ip, &c->dst_ip, index, c->truncate, c->truncate_size);
        if (st != 0 && st != KQ_STATUS_ENTRY_ALREADY_EXISTS) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR Adding ERspan session failed:%s", hal_brx::mirror_status_text(st));
            if (hal_brx_mirror_session *left = session_info[index];
                left && left->sdk_id != HAL_BRX_MIRROR_SDK_ID_NONE)
                left->err = 1;
            return false;
        }
    }
    // A source one add could not program that its own add then did leaves
    // nothing missing.
    if (hal_brx_mirror_session *built = session_info[index])
        built->err = 0;
    hal_brx_mirror_dump_session(index);
    return true;
}

// One source after the ports were rebuilt: true when it stays at index i.
HAL_BRX_NODISCARD bool reinit_source(hal_brx_backend *backend, uint32_t index, hal_brx_mirror_session *s, int32_t i, uint8_t *result)
{
    const uint32_t hal_port = s->hal_ports[i];
    if (hal_port == HAL_BRX_MIRROR_HAL_PORT_NONE)
        return true;
    if (!hal_port_active(hal_port)) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Deleting port %d from session %d", hal_port, index);
        const kq_status_t st = hal_brx::mirror_sdk_port_set(KQ_ACCESS_CMD_DELETE, s->log_ports[i], s->direction,
                                                            s->sdk_id);
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR mirror set failed for session %d: %s", index, kq_status_str(st));
            *result = 0;
            return true;
        }
        hal_brx::mirror_source_remove_at(s, i);
        return false;
    }
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port || port->lid == s->log_ports[i])
        return true;
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Updating port %d for session %d", hal_port, index);
    if (hal_brx::mirror_source_index(s, port->lid) >= 0) {
        // The new id is a source already: the old one only goes.
        HAL_BRX_TRACE(tp_mirror, info, "Session %d : src-port %#x already exist. Skipping port add.", index, port->lid);
        hal_brx::mirror_source_remove_at(s, i);
        return false;
    }
    const kq_status_t st = hal_brx::mirror_sdk_port_set(KQ_ACCESS_CMD_ADD, port->lid, s->direction, s->sdk_id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR mirror set failed for session %d: %s", index, kq_status_str(st));
        *result = 0;
        return true;
    }
    s->log_ports[i] = port->lid;
    return true;
}

bool has_bond(const hal_brx_mirror_session *s, uint32_t bond_id)
{
    for (int32_t i = 0; i < s->bond_cnt; ++i)
        if (s->bond_ids[i] == bond_id)
            return true;
    return false;
}

// A member joining or leaving a bond that is a source of session index;
// false ends the update.
HAL_BRX_NODISCARD bool bond_member_sync(hal_brx_backend *backend, uint32_t index, const hal_if_key *member, uint8_t add)
{
    hal_brx_mirror_session *s = session_info[index];
    const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, member);
    if (!ifp) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Failed to get interface info");
        return false;
    }
    const int32_t at = hal_brx::mirror_source_index(s, ifp->lid);
    if (add ? at >= 0 : at < 0)
        return true;
    if (add) {
        // Both refusals come before the chip gets the port, so the chip
        // holds nothing the record does not know.
        if (s->port_cnt >= HAL_BRX_MIRROR_SOURCES_MAX) {
            HAL_BRX_TRACE(tp_mirror, err,
                          "ERR Unable to add more ports in the source list for the session:%d port_cnt:%d ", index,
                          s->port_cnt);
            return false;
        }
        const hal_brx_port_info_entry *port = hal_brx_port_get(backend, member->id);
        if (!port) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR invalid port info for port num - %d", static_cast<int>(member->id));
            return false;
        }
        const kq_status_t st = hal_brx::mirror_sdk_port_set(KQ_ACCESS_CMD_ADD, ifp->lid, s->direction, s->sdk_id);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR mirror set failed: %s", kq_status_str(st));
            return false;
        }
        s->log_ports[s->port_cnt] = ifp->lid;
        s->hal_ports[s->port_cnt] = port->hal_port;
        ++s->port_cnt;
        return true;
    }
    const kq_status_t st = hal_brx::mirror_sdk_port_set(KQ_ACCESS_CMD_DELETE, ifp->lid, s->direction, s->sdk_id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR mirror set failed: %s", kq_status_str(st));
        return false;
    }
    hal_brx::mirror_source_remove_at(s, at);
    return true;
}

// Where the dump lines go: the state-tree output or the debug log.
struct line_sink {
    virtual void put(const char *text) = 0;

protected:
    ~line_sink() = default;
};

__attribute__((format(printf, 2, 3))) void line(line_sink &sink, const char *fmt, ...)
{
    char text[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    sink.put(text);
}

// The items both dumps print, one line each; name lines of empty name
// slots only when all is set.
void session_lines(uint32_t index, const hal_brx_mirror_session *s, bool all, line_sink &out)
{
    char a[48], b[48], m[18];
    line(out, "session-id: %d", index);
    line(out, "   port_cnt: %d", s->port_cnt);
    line(out, "   bond_cnt: %d", s->bond_cnt);
    line(out, "   sdk-id: %u", s->sdk_id);
    if (s->type == HAL_BRX_MIRROR_TYPE_SPAN) {
        line(out, "   type: span");
    } else if (s->type == HAL_BRX_MIRROR_TYPE_ERSPAN) {
        line(out, "   type: erspan");
        line(out, "   source-ip: %s", mirror_ip_text(&s->src_ip, a));
        line(out, "   dest-ip: %s", mirror_ip_text(&s->dst_ip, b));
        line(out, "   dest-mac: %s", mirror_mac_text(s->nh_mac, m));
    } else {
        line(out, "   type: Unknown %d", s->type);
    }
    if (s->direction == HAL_BRX_MIRROR_DIR_INGRESS)
        line(out, "   direction: ingress");
    else if (s->direction == HAL_BRX_MIRROR_DIR_EGRESS)
        line(out, "   direction: egress");
    else
        line(out, "   Unsupported direction %d", s->direction);
    for (int32_t i = 0; i < s->port_cnt && i < HAL_BRX_MIRROR_SOURCES_MAX; ++i) {
        line(out, "   log_source_port[%d]: %#x", i, s->log_ports[i]);
        if (all || s->names[i][0])
            line(out, "   source_port[%d]: %.16s", i, s->names[i]);
    }
    for (int32_t i = 0; i < s->bond_cnt && i < HAL_BRX_MIRROR_SOURCES_MAX; ++i)
        line(out, "   Bond-id [%d]: %u", i, s->bond_ids[i]);
    line(out, "   analyzer port: %#x", s->analyzer_lid);
    line(out, "   err: %s", s->err ? "True" : "False");
    line(out, "   trunc_en: %s", s->truncate ? "True" : "False");
    line(out, "   truncate_size: %u", s->truncate_size);
}

struct file_sink final : line_sink {
    explicit file_sink(FILE *f) : out(f) {}
    void put(const char *text) override
    {
        std::fputc('\n', out);
        std::fputs(text, out);
    }
    FILE *out;
};

struct debug_sink final : line_sink {
    void put(const char *text) override { HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "%s", text); }
};

} // namespace

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_sync_erspan_mirror_sessions(hal_brx_backend *backend)
{
    if (num_active_erspan_sess == 0)
        return 1;
    uint8_t result = 1;
    for (uint32_t index = 0; index < HAL_BRX_MIRROR_SESSIONS; ++index) {
        const hal_brx_mirror_session *s = session_info[index];
        if (!s || s->type != HAL_BRX_MIRROR_TYPE_ERSPAN || !ip_set(s->src_ip) || !ip_set(s->dst_ip))
            continue;
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "%s:session id: %d sdk-id: %u port_cnt %d", __func__, index,
                         s->sdk_id, s->port_cnt);
        if (s->sdk_id == HAL_BRX_MIRROR_SDK_ID_NONE) {
            if (!sync_remembered(backend, index))
                result = 0;
        } else if (!sync_programmed(backend, index)) {
            result = 0;
            break;
        }
    }
    return result;
}

HAL_BRX_NODISCARD uint8_t hal_brx_mirror_reinit(hal_brx_backend *backend)
{
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Re-initing all mirror sessions");
    uint8_t result = 1;
    for (uint32_t index = 0; index < HAL_BRX_MIRROR_SESSIONS; ++index) {
        hal_brx_mirror_session *s = session_info[index];
        if (!s || s->sdk_id == HAL_BRX_MIRROR_SDK_ID_NONE)
            continue;
        for (int32_t i = 0; i < s->port_cnt;)
            i += reinit_source(backend, index, s, i, &result) ? 1 : 0;
        const uint32_t analyzer = s->analyzer_hal_port;
        if (!s->analyzer_lid || analyzer == HAL_BRX_MIRROR_HAL_PORT_NONE || hal_port_active(analyzer))
            continue;
        const uint32_t st = hal_brx::mirror_session_teardown(index);
        if (st != 0) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR Mirror session %d delete failed:%s", index,
                          kq_status_str(static_cast<int>(st)));
            result = 0;
            continue;
        }
        hal_brx::mirror_session_free(index);
    }
    return result;
}

void hal_brx_mirror_bond_member_update(hal_brx_backend *backend, const hal_if_key *bond, const hal_if_key *member,
                                       uint8_t add)
{
    if (!bond || !member)
        return;
    for (uint32_t index = 0; index < HAL_BRX_MIRROR_SESSIONS; ++index) {
        const hal_brx_mirror_session *s = session_info[index];
        if (!s || s->sdk_id == HAL_BRX_MIRROR_SDK_ID_NONE || !has_bond(s, bond->id))
            continue;
        if (!bond_member_sync(backend, index, member, add))
            return;
    }
}

void hal_brx_port_mirror_dump_sess(hal_brx_backend *, FILE *out)
{
    for (uint32_t index = 0; index < HAL_BRX_MIRROR_SESSIONS; ++index)
        if (const hal_brx_mirror_session *s = session_info[index]) {
            file_sink sink(out);
            session_lines(index, s, false, sink);
        }
}

void hal_brx_mirror_dump_session(uint32_t index)
{
    if (index >= HAL_BRX_MIRROR_SESSIONS || !HAL_BRX_TRACE_ENABLED(HAL_BRX_LOG_SPAN, tp_mirror, dbg))
        return;
    const hal_brx_mirror_session *s = session_info[index];
    if (!s) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "session %d is NULL", index);
        return;
    }
    debug_sink sink;
    session_lines(index, s, true, sink);
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_mirror_dump_sess);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_sync_erspan_mirror_sessions);
