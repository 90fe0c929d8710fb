// SPAN module (module type 18): the pool of SDK SPAN sessions that ACL mirror
// rules share, their commit with rollback, sources, analyzers and ERSPAN
// parameters, the per-table session bitmaps and the route and bond events.
#include "hal_brx_flx_span.h"
#include "core/hal_brx_status.h"
#include "show/hal_brx_table_print.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <hal_netif.h>
#include <hal_portsec.h>
#include <kq_rm.h>

#include "acl/hal_brx_acl_intf.h"
#include "acl/hal_brx_acl_leftover.h"
#include "acl/hal_brx_acl_res.h"
#include "acl/hal_brx_flx_acl_private.h"
#include "hal_brx_host_ifc.h"
#include "hal_brx_host_ifc_trap.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "l3/hal_brx_l3.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_resource_tables.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"

// Keeps a fixed pool of session records for ACL mirror rules and drives the matching SDK SPAN
// sessions. Classify decides whether a rule mirrors by flow or by port, update finds or creates
// its sessions as pending and marks them in the table's bitmap, and commit gives them an analyzer,
// enables them and moves them to the running table, or rolls back. Cleanup destroys the sessions a
// bitmap names and returns their records to the free table. Route and bond events later re-run the
// same analyzer update on live sessions. A record's flags, its key type and the three hash tables
// have to change together, which is why the order of steps matters throughout.
uint8_t hal_brx_span_uses_pbs = 0;
// While this is 1, the initial value, classify never picks a port-based session, whatever the rule
// matches on.
uint8_t hal_brx_span_always_flow_based = 1;
// SDK id of the enabled session whose analyzer is the sampler port, or -1 when there is none;
// written by hal_brx_flx_span_session_control and published as a value node by own_init.
int32_t hal_brx_mirror_sampler_session_id = -1;

HAL_BRX_RESET_TO_START(hal_brx_span_uses_pbs);
HAL_BRX_RESET_TO_START(hal_brx_span_always_flow_based);
HAL_BRX_RESET_TO_START(hal_brx_mirror_sampler_session_id);

namespace {

// Backend session ids are one byte.
constexpr uint32_t kMaxSessions = 256;

// Declared ahead of its body, which stands after HAL_BRX_MODULE_DEFINE, because the helpers before
// that point already need the module data.
hal_brx_span_module_data *span_data();

// The key type doubles as the free mark: free_enqueue sets it to HAL_BRX_FLX_SESSION_NONE, and a
// record taken from the pool counts as used once its key has been copied in.
bool in_use(const hal_brx_flx_span_session &s)
{
    return s.key.type != HAL_BRX_FLX_SESSION_NONE;
}
// Set from creation until a successful commit; a pending session belongs to an install that has
// not taken effect yet, so the stop and resume passes over running sessions skip it.
bool pending(const hal_brx_flx_span_session &s)
{
    return s.flags & HAL_BRX_FLX_SESSION_PENDING;
}
// Follows the SDK state last set successfully; it can be true while some sources were refused, so
// that a later disable still does its work.
bool enabled(const hal_brx_flx_span_session &s)
{
    return s.flags & HAL_BRX_FLX_SESSION_ENABLED;
}
// Flow-based sessions get their traffic from ACL rules and have no source table; the port-based
// ones are stopped and restarted around a commit.
bool flow_based(const hal_brx_flx_span_session &s)
{
    return s.key.flow_based != 0;
}

// An unknown interface type is what the rest of the code reads as "no next hop", so zeroing the
// path alone would not be enough.
void mark_unresolved(hal_nh_path &nh)
{
    std::memset(&nh, 0, sizeof nh);
    nh.ifkey.type = HAL_IF_TYPE_UNKNOWN;
}

bool mac_zero(const uint8_t *mac)
{
    static const uint8_t zero[6] = {};
    return std::memcmp(mac, zero, 6) == 0;
}

// Visits free records too, so a callback has to look at the key type itself; does nothing before
// the pool exists.
template <class Fn>
void each_session(Fn fn)
{
    hal_brx_span_module_data *d = span_data();
    if (!d || !d->sessions)
        return;
    for (uint32_t i = 0; i < d->count; ++i)
        fn(d->sessions[i]);
}

// Formats an interface key once for log lines; the text lives inside the object, so buf may be
// used only while the object is in scope.
struct if_text {
    char buf[256];
    explicit if_text(const hal_if_key *key) { hal_brx_if_key_to_str(key, buf, sizeof buf); }
};

// ---- pool -------------------------------------------------------------------

void free_enqueue(hal_brx_span_module_data *d, hal_brx_flx_span_session *s)
{
    // Sources must already be released by sources_free: resetting the record does not free them,
    // and the next user of the record would inherit the old table.
    KESTD_FATAL_ASSERT(s->source_ht == nullptr);
    // This wipes part of the key that the pending and running tables are searched by, so the
    // record has to be taken out of those tables before it comes here. The psample mark and the
    // SDK session id are not reset here; callers clear psample themselves.
    s->key.type = HAL_BRX_FLX_SESSION_NONE;
    s->dest_lid = 0;
    s->flags = 0;
    mark_unresolved(s->nh);
    if (static_cast<uint32_t>(hash_table_count(d->free_ht)) < d->count)
        hash_table_add(d->free_ht, &s->be_session_id, sizeof s->be_session_id, s);
}

// Takes whichever free record the walk meets first and removes it from the free table; NULL,
// logged, when none may be taken. The caller has to fill the key or give the record back with
// free_enqueue.
hal_brx_flx_span_session *pool_take(hal_brx_backend *backend, hal_brx_span_module_data *d)
{
    const hal_brx_acl_module_data *acl = hal_brx_acl_data(backend);
    const uint32_t used = acl ? hal_brx_flx_span_session_bmp_count(&acl->span_sessions) : 0;
    hal_brx_flx_span_session *s = nullptr;
    // Outside non-atomic mode a new session is given out only while the ACL module's bitmap marks
    // fewer than half of the pool, which leaves room for old and new sessions side by side. With 8
    // records, 3 marked sessions pass (3 < 4), while 4 are refused even if free records remain. In
    // non-atomic mode the pool may be used to its last record.
    if (hal_acl_non_atomic_update_mode() == 1 || used < (d->count >> 1))
        hash_table_foreach(
            d->free_ht,
            [](void *value, void *arg) {
                *static_cast<hal_brx_flx_span_session **>(arg) = static_cast<hal_brx_flx_span_session *>(value);
                return HASH_TABLE_WALK_STOP;
            },
            &s);
    if (!s) {
        hal_brx_acl_errlog("out of SPAN/ERSPAN sessions");
        return nullptr;
    }
    hash_table_delete(d->free_ht, &s->be_session_id, sizeof s->be_session_id, nullptr);
    return s;
}

// Removes the session from a keyed table when the entry there is its own
// (a running session of the old tables may hold the same key).
void table_remove(hash_table_t *ht, hal_brx_flx_span_session *s)
{
    // The comparison with s matters after a commit that found the key already in the running
    // table: deleting by key alone would then drop the other session's entry.
    void *v = nullptr;
    if (hash_table_find(ht, &s->key, sizeof s->key, &v) && v == s)
        hash_table_delete(ht, &s->key, sizeof s->key, nullptr);
}

// ---- SDK calls --------------------------------------------------------------

HAL_BRX_NODISCARD kq_status_t session_set(kq_access_cmd_t cmd, hal_brx_flx_span_session *s)
{
    // The SDK gets a copy of the id, and the record takes it back only after a successful create,
    // so a failed call or an edit cannot change the id that later calls and log lines use.
    kq_span_session_id_t id = s->sdk_session_id;
    const kq_status_t rc = kq_api_span_session_set(brx_handle, cmd, &s->params, &id);
    HAL_BRX_SDK_TRACE(span_session_set, cmd, rc);
    if (rc == KQ_STATUS_SUCCESS && cmd == KQ_ACCESS_CMD_CREATE)
        s->sdk_session_id = id;
    return rc;
}

// Adds or deletes lid as the session's analyzer. It does not touch s->dest_lid; the callers update
// that field according to the result.
HAL_BRX_NODISCARD kq_status_t analyzer_set(kq_access_cmd_t cmd, hal_brx_flx_span_session *s, uint32_t lid)
{
    const kq_status_t rc = kq_api_span_analyzer_set(brx_handle, cmd, lid, &s->analyzer_params, s->sdk_session_id);
    HAL_BRX_SDK_TRACE(span_analyzer_set, cmd, rc);
    return rc;
}

// The analyzer's port name for log lines; its logical port in hex when no
// front port has it (the CPU sampler port). out: at least 32 bytes.
const char *dest_port_name(const hal_brx_flx_span_session &s, char *out)
{
    uint32_t hal_port = 0;
    hal_brx_backend *backend = hal_brx_lid2hal(s.dest_lid, &hal_port);
    const hal_brx_port_info_entry *port = backend ? hal_brx_port_get(backend, hal_port) : nullptr;
    if (port)
        std::snprintf(out, 32, "%s", port->linux_intf);
    else
        std::snprintf(out, 32, "0x%x", s.dest_lid);
    return out;
}

// ---- sources ------------------------------------------------------------------

struct source_walk {
    // Argument of the two source walks: the session whose SDK id they use, and ok, which turns
    // false at the first failure while the walk goes on to the remaining sources.
    hal_brx_flx_span_session *session;
    bool ok;
};

int source_set_cb(void *value, void *arg)
{
    auto *src = static_cast<hal_brx_flx_span_source *>(value);
    auto *w = static_cast<source_walk *>(arg);
    // Sources already in the chip are skipped, so the walk can be repeated and adds just what is
    // missing.
    if (src->programmed)
        return HASH_TABLE_WALK_CONTINUE;
    const kq_status_t rc =
        kq_api_span_mirror_set(brx_handle, KQ_ACCESS_CMD_ADD, src->lid, src->direction, w->session->sdk_session_id);
    HAL_BRX_SDK_TRACE(span_mirror_set, KQ_ACCESS_CMD_ADD, rc);
    // A source the chip already has counts as added, so that the later disable removes it.
    if (rc == KQ_STATUS_SUCCESS || rc == KQ_STATUS_ENTRY_ALREADY_EXISTS) {
        src->programmed = 1;
    } else if (rc == KQ_STATUS_RESOURCE_IN_USE) {
        // A port that is already an analyzer is reported but does not fail the session; it stays
        // unprogrammed, and the next disable and enable of the session tries it again.
        HAL_BRX_WARN("WARN lid 0x%x cannot be both SPAN source and destination\n", src->lid);
    } else {
        hal_brx_acl_errlog("session %u %s lid 0x%x add failed: %s", w->session->sdk_session_id,
                           hal_brx_mirror_dir_name_get(src->direction), src->lid, kq_status_str(rc));
        w->ok = false;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

int source_unset_cb(void *value, void *arg)
{
    auto *src = static_cast<hal_brx_flx_span_source *>(value);
    auto *w = static_cast<source_walk *>(arg);
    if (!src->programmed)
        return HASH_TABLE_WALK_CONTINUE;
    const kq_status_t rc = kq_api_span_mirror_set(brx_handle, KQ_ACCESS_CMD_DELETE, src->lid, src->direction,
                                                  w->session->sdk_session_id);
    HAL_BRX_SDK_TRACE(span_mirror_set, KQ_ACCESS_CMD_DELETE, rc);
    // An entry the chip no longer has is as good as deleted. After any other failure programmed
    // stays 1, so the next disable tries the delete again.
    if (rc == KQ_STATUS_SUCCESS || rc == KQ_STATUS_ENTRY_NOT_FOUND) {
        src->programmed = 0;
    } else {
        hal_brx_acl_errlog("session %u %s lid 0x%x delete failed: %s", w->session->sdk_session_id,
                           hal_brx_mirror_dir_name_get(src->direction), src->lid, kq_status_str(rc));
        w->ok = false;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

// Releases the host records only and makes no SDK call, so sources still in the chip have to be
// removed first by disabling the session. A session without a source table is left as it is.
void sources_free(hal_brx_flx_span_session *s)
{
    if (!s->source_ht)
        return;
    hash_table_foreach(
        s->source_ht,
        [](void *value, void *) {
            std::free(value);
            // The walk removes each entry as its record is freed, so the table holds no dangling
            // pointers when it is freed itself.
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    hash_table_free(s->source_ht);
    s->source_ht = nullptr;
}

// Turns one interface list of a rule into source records of the given direction. It stops with
// false at the first router interface or sub-interface; sources collected before that stay in the
// table until the session is destroyed.
HAL_BRX_NODISCARD bool source_list_collect(hal_brx_flx_span_session *s, const hal_brx_acl_iflist &list, uint32_t direction)
{
    for (uint64_t i = 0; i < list.count; ++i) {
        const hal_brx_acl_ifinfo &info = list.items[i];
        if (info.flags & HAL_BRX_ACL_IF_RIF) {
            hal_brx_acl_errlog("Non flow-based SPAN does not support router interface %s\n", info.ifname);
            return false;
        }
        // An interface without a logical port is passed over silently. The router interface test
        // comes before this one and so rejects even an entry without a logical port, while the
        // sub-interface test comes after it.
        if (!info.lid)
            continue;
        if (info.ext_vlan) {
            hal_brx_acl_errlog("Non flow-based SPAN does not support sub-interface %s\n", info.ifname);
            return false;
        }
        auto *src = HAL_BRX_CALLOC_OF(hal_brx_flx_span_source, 1);
        src->lid = info.lid;
        src->direction = direction;
        // The key is the first eight bytes of the record itself. Several rules can share one
        // session, so a repeated source is expected: the add is refused, the new record freed and
        // the walk goes on.
        if (!hash_table_add(s->source_ht, src, 2 * sizeof(uint32_t), src)) {
            std::free(src);
            continue;
        }
        if_text t(&info.key);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "%s if_key %s(0x%x)", hal_brx_mirror_dir_name_get(direction), t.buf,
                       info.lid);
    }
    return true;
}

// Adds the rule's interfaces to a port-based session. Nothing reaches the chip here; source_set_cb
// programs the records when the session is enabled.
HAL_BRX_NODISCARD bool source_collect(const hal_acl_rule *rule, const hal_brx_flx_rule_be *rbe, hal_brx_flx_span_session *s)
{
    if (flow_based(*s))
        return true;
    if (!s->source_ht)
        s->source_ht = hash_table_alloc(4);
    if (!source_list_collect(s, rbe->in, KQ_SPAN_DIRECTION_INGRESS) ||
        !source_list_collect(s, rbe->out, KQ_SPAN_DIRECTION_EGRESS))
        return false;
    // The CPU cannot be a port source, so a rule of the input chain gets a warning while the other
    // sources it names are still used.
    if (rule->chain_index == HAL_ACL_CHAIN_INPUT)
        HAL_BRX_WARN("WARN CPU not supported as mirror port");
    return true;
}

// ---- ERSPAN parameters ----------------------------------------------------------

HAL_BRX_NODISCARD bool erspan_params_update(hal_brx_flx_span_session *s, const hal_if_key *egress, uint32_t vlan)
{
    // Local SPAN sessions carry no encapsulation header, so there is nothing to refresh and the
    // caller sees "unchanged".
    if (s->key.type != HAL_BRX_FLX_SESSION_ERSPAN)
        return false;
    // The new values are built in a copy and compared as a whole, so an event that changes nothing
    // costs no SDK edit. True means s->params has moved ahead of the chip and the caller must send
    // it with erspan_params_edit.
    kq_span_session_params_t p = s->params;
    std::memcpy(p.mac_dest, s->nh.mac, sizeof p.mac_dest);
    const int ifindex = hal_if_key2ifindex(egress);
    uint8_t mac[6];
    // When the egress MAC cannot be read, the previous source MAC stays in place and the update
    // goes on.
    if (hal_get_interface_mac(ifindex, mac) == 0)
        std::memcpy(p.mac_src, mac, sizeof p.mac_src);
    else
        HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "get_interface_mac failed for ifindex:%d", ifindex);
    p.vid = static_cast<uint16_t>(vlan);
    p.vlan_ethertype_id = 0;
    // The tag is present exactly when the egress has a VLAN: VLAN 100 gives vid 100 and tp 1, no
    // VLAN gives 0 and 0.
    p.tp = vlan != 0 ? 1 : 0;
    if (std::memcmp(&p, &s->params, sizeof p) == 0)
        return false;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "session %u params need update", s->sdk_session_id);
    s->params = p;
    return true;
}

// Sends s->params to the SDK session; for local SPAN it is a success without a call.
HAL_BRX_NODISCARD bool erspan_params_edit(hal_brx_flx_span_session *s)
{
    if (s->key.type != HAL_BRX_FLX_SESSION_ERSPAN)
        return true;
    const kq_status_t rc = session_set(KQ_ACCESS_CMD_EDIT, s);
    if (rc != KQ_STATUS_SUCCESS) {
        hal_brx_acl_errlog("session %u edit failed: %s", s->sdk_session_id, kq_status_str(rc));
        return false;
    }
    return true;
}

// Resolves the collector of an ERSPAN session into its next hop: false
// when there is no usable next hop yet (a zero MAC asks the daemon to
// resolve the neighbour).
HAL_BRX_NODISCARD bool erspan_resolve(hal_brx_backend *backend, hal_brx_flx_span_session *s, bool route_event)
{
    // Cleared first, so that a failed lookup leaves the path marked unknown instead of keeping an
    // old next hop.
    mark_unresolved(s->nh);
    hal_brx_acl_ipv4_resolve(backend, s->key.u.erspan.dst_ip.addr, &s->nh);
    if (s->nh.ifkey.type == HAL_IF_TYPE_UNKNOWN) {
        if (route_event)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "route is not resolved sending arp for session: %d ", s->sdk_session_id);
        else
            HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "route is not resolved sending arp %d", s->sdk_session_id);
        return false;
    }
    if (mac_zero(s->nh.mac)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "mac address is zero hence invalid : %d", s->sdk_session_id);
        arp_by_dstip(hal_if_key_to_ifindex(&s->nh.ifkey), s->key.u.erspan.dst_ip.addr);
        return false;
    }
    return true;
}

// Gives a pending session its analyzer and enables it: the keyed interface for SPAN, the egress of
// the resolved next hop for ERSPAN.
HAL_BRX_NODISCARD bool session_commit(hal_brx_backend *backend, hal_brx_flx_span_session *s)
{
    switch (s->key.type) {
    case HAL_BRX_FLX_SESSION_SPAN:
        return hal_brx_flx_span_session_dest_port_update(backend, s, &s->key.u.ifkey);
    case HAL_BRX_FLX_SESSION_ERSPAN:
        // An unreachable collector does not fail the install. The session exists in the SDK
        // without an analyzer and stays disabled until hal_brx_flx_span_route_event finds a next
        // hop.
        if (!erspan_resolve(backend, s, false))
            return true;
        return hal_brx_flx_span_session_dest_port_update(backend, s, &s->nh.ifkey);
    default:
        hal_brx_acl_errlog("unsupported session_type %u", s->key.type);
        return false;
    }
}

// Builds the key that lets rules share a session. ifkey selects the local form, otherwise erspan
// must be set.
void key_make(hal_brx_flx_span_session_key *key, uint32_t type, const hal_if_key *ifkey,
              const hal_acl_erspan_info *erspan, uint8_t flow)
{
    // Keys are looked up as raw bytes over their full size, so the bytes the chosen member does
    // not cover have to be zero for equal keys to match.
    std::memset(key, 0, sizeof *key);
    key->type = type;
    key->flow_based = flow ? 1 : 0;
    if (ifkey) {
        key->u.ifkey = *ifkey;
    } else {
        key->u.erspan = *erspan;
        // The interface and both MACs are made constant because the real ones come from route
        // resolution. Two rules that differ only in these share a session, while a different
        // address, TTL, DSCP, ECN, PCP or DEI gives a separate one.
        key->u.erspan.ifkey = HAL_CPU_IF_KEY;
        std::memset(key->u.erspan.src_mac, 0, sizeof key->u.erspan.src_mac);
        std::memset(key->u.erspan.dst_mac, 0, sizeof key->u.erspan.dst_mac);
    }
}

// Derives the SDK parameters from the key, which must already be in the record. For ERSPAN the
// MACs and the VLAN stay zero until erspan_params_update fills them from the next hop.
void params_fill(hal_brx_flx_span_session *s)
{
    std::memset(&s->params, 0, sizeof s->params);
    if (s->key.type == HAL_BRX_FLX_SESSION_SPAN) {
        s->params.span_type = KQ_SPAN_TYPE_LOCAL_ETH;
        return;
    }
    const hal_acl_erspan_info &e = s->key.u.erspan;
    s->params.span_type = KQ_SPAN_TYPE_REMOTE_ETH_L3;
    s->params.qos_mode = KQ_SPAN_QOS_CONFIGURED;
    s->params.pcp = e.pcp;
    s->params.dei = e.dei;
    hal_ip_addr_to_hw(HAL_AF_INET, e.dst_ip.addr, &s->params.dest_ip);
    hal_ip_addr_to_hw(HAL_AF_INET, e.src_ip.addr, &s->params.src_ip);
    s->params.dscp = e.dscp;
    s->params.ecn = e.ecn;
    s->params.ttl = e.ttl;
}

// ---- module -------------------------------------------------------------------

// A value node under /run/acl_info.
void hal_brx_aclinfo_zof_add_int(const char *path, const char *help, int32_t *value, uint32_t flag)
{
    char full[256];
    // The path "/mirror_sampler_session_id", for example, becomes
    // "/run/acl_info/mirror_sampler_session_id".
    std::snprintf(full, sizeof full, "/run/%s%s", "acl_info", path);
    hal_brx::dropped(hal_brx::zof::add_logged(full, hal_brx::zof::desc(ZOF_TYPE_INT, help, 0444, value, flag)), hal_brx::why::logged);
}

struct span_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_SPAN;
    static constexpr const char *word = "span";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_span_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);

    static void missing() { HAL_BRX_ERR("ERR invalid span engine"); }

    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        // Other handler types have nothing to set up here and report success.
        if (ctx->handler_type != 1)
            return 1;
        auto *d = hal_brx::data_of<HAL_BRX_MODULE_SPAN>(ctx->module);
        const kq_span_init_params_t params{4};
        const kq_status_t rc = kq_api_span_init_set(brx_handle, &params);
        // An SDK that is already initialised is accepted, because this function can run again
        // while the SDK keeps its SPAN state.
        if (rc != KQ_STATUS_SUCCESS && rc != KQ_STATUS_ALREADY_INITIALIZED) {
            HAL_BRX_ERR("ERR span init failed: %s", kq_status_str(rc));
            return 0;
        }
        // Run again after an end, the pool stands as the last bring-up left
        // it: the ACL engine keeps its installed containers across the end,
        // their rules and session bitmaps name these records, and the chip
        // still mirrors through the sessions they stand for.
        const bool kept = d->sessions != nullptr;
        if (!kept) {
            // One record more than the resource limit, capped so that each index fits the one-byte
            // session id: a limit of 7 gives 8 records, a limit of 300 gives 301 and is cut to
            // 256, ids 0 to 255.
            uint32_t count = rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_SPAN_SESSION_MAX) + 1;
            if (count > kMaxSessions)
                count = kMaxSessions;
            d->count = count;
            d->sessions = HAL_BRX_CALLOC_OF(hal_brx_flx_span_session, count);
            d->free_ht = hal_hash_table_zof_alloc("Backend Span Session Table", count,
                                                  hal_brx_span_session_entry_zof_print_callback, nullptr, nullptr, 1);
            d->pending_ht = hal_hash_table_zof_alloc("Backend Span Session Pending Table", count,
                                                     hal_brx_span_session_entry_zof_print_callback, nullptr, nullptr,
                                                     1);
            d->running_ht = hal_hash_table_zof_alloc("Backend Running Span Session Table", count,
                                                     hal_brx_span_session_entry_zof_print_callback, nullptr, nullptr,
                                                     1);
        }
        hal_brx::dropped(hal_brx::zof::add_logged(
            "/config/hal/brx/span_uses_policy_based_switching",
            hal_brx::zof::boolean("SPAN uses Policy Based Switching", 0644, &hal_brx_span_uses_pbs)), hal_brx::why::logged);
        hal_brx::dropped(hal_brx::zof::add_logged(
            "/config/hal/brx/span_erspan_always_uses_flow_based_acl",
            hal_brx::zof::boolean("SPAN/ERSPAN always uses flow based ACL", 0644, &hal_brx_span_always_flow_based)), hal_brx::why::logged);
        hal_brx_aclinfo_zof_add_int("/mirror_sampler_session_id", "Mirror sampler Session id",
                                    &hal_brx_mirror_sampler_session_id, 0);
        // A kept pool is skipped: queueing its records again would mark sessions in use as free.
        // On a new pool the id has to be set before free_enqueue, which uses it as the key of the
        // free table.
        for (uint32_t i = 0; !kept && i < d->count; ++i) {
            d->sessions[i].be_session_id = static_cast<uint8_t>(i);
            free_enqueue(d, &d->sessions[i]);
        }
        return 1;
    }

    static void own_free(hal_brx_module_ctx *ctx) { release(hal_brx::data_of<HAL_BRX_MODULE_SPAN>(ctx->module)); }

    // Frees host memory only and makes no SDK calls. Sources go first because they are reached
    // through the records. The final reset leaves sessions NULL, so the next own_init builds a new
    // pool instead of treating this one as kept.
    static void release(hal_brx_span_module_data *d)
    {
        if (!d)
            return;
        for (uint32_t i = 0; d->sessions && i < d->count; ++i)
            sources_free(&d->sessions[i]);
        std::free(d->sessions);
        for (hash_table_t **ht : {&d->free_ht, &d->pending_ht, &d->running_ht})
            if (*ht) {
                hal_hash_table_zof_free(*ht);
                *ht = nullptr;
            }
        *d = {};
    }
};

} // namespace

HAL_BRX_MODULE_DEFINE(span, span, span_module);

namespace {
hal_brx_span_module_data *span_data()
{
    return hal_brx_span_module_data_get(nullptr);
}
} // namespace

extern "C" {

// The session is dereferenced without a check, so it must be a valid record of the pool.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_span_session_sdk_id(const void *session)
{
    return static_cast<const hal_brx_flx_span_session *>(session)->sdk_session_id;
}

// ---- classify and update ------------------------------------------------------------

void hal_brx_flx_span_classify(hal_brx_backend *, hal_acl_table *, hal_acl_rule *rule)
{
    // Rules that do not mirror, or that mirror to the CPU through the other flag, keep their flags
    // as they are.
    hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
    if (!rbe || !(rbe->flags_a & HAL_BRX_FLX_A_MIRROR) || (rbe->flags_c & HAL_BRX_FLX_C_MIRROR_CPU))
        return;
    // Only the interface matches can be carried by a port-based session.
    constexpr uint64_t kPortMatches =
        HAL_ACL_MATCH_IN_IF | HAL_ACL_MATCH_OUT_IF | HAL_ACL_MATCH_L2_HDR_A | HAL_ACL_MATCH_L2_HDR_B;
    bool flow = true;
    // Port-based mirroring needs all of this at once: the always-flow setting off, a bridge-family
    // rule, no match beyond the interface and the two layer-2 header bits, and no router interface
    // on either side. Even then a rule that names no interface stays flow-based, since a port
    // session would have no source.
    if (!hal_brx_span_always_flow_based && rule->family == HAL_ACL_FAMILY_EB &&
        !(rule->match_flags & ~kPortMatches) && !rule->match_flags2 && !rbe->in.rifs && !rbe->out.rifs)
        flow = !(rbe->in.count || rbe->out.count);
    // Both results are cleared first, so classifying a rule again after a setting changed leaves
    // nothing of the earlier decision.
    rbe->flags_a &= static_cast<uint8_t>(~(HAL_BRX_FLX_A_FLOW_BASED | HAL_BRX_FLX_A_USE_PBS));
    if (flow)
        rbe->flags_a |= HAL_BRX_FLX_A_FLOW_BASED;
    // Policy-based switching replaces a SPAN session only for flow-based local SPAN; ERSPAN and
    // port-based rules keep using sessions.
    if ((rbe->flags_a & HAL_BRX_FLX_A_SPAN) && flow && hal_brx_span_uses_pbs)
        rbe->flags_a |= HAL_BRX_FLX_A_USE_PBS;
}

// Gives a classified mirror rule its policy-based switching entry or its sessions. 1 when all of
// them are in place; 0 when one could not be had, and also for a rule that is not a mirror rule or
// has already failed. Sessions obtained before a failure stay marked in bmp for the table's
// cleanup.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_span_update(hal_brx_backend *backend, hal_acl_table *, hal_acl_rule *rule,
                                hal_brx_acl_bitmap *bmp)
{
    hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
    if (!rbe || !(rbe->flags_a & HAL_BRX_FLX_A_MIRROR) || (rbe->flags_b & HAL_BRX_FLX_B_FAILED))
        return 0;
    const bool span = rbe->flags_a & HAL_BRX_FLX_A_SPAN;
    // The count is cut to HAL_ACL_SPAN_DEST_MAX, the size of the keys array below; a mirror rule
    // without the SPAN flag has a single destination.
    const uint32_t ndest = span ? (rule->action.span.count < HAL_ACL_SPAN_DEST_MAX ? rule->action.span.count
                                                                                    : HAL_ACL_SPAN_DEST_MAX)
                                : 1;
    if (rbe->flags_a & HAL_BRX_FLX_A_USE_PBS) {
        hal_if_key *keys[HAL_ACL_SPAN_DEST_MAX];
        for (uint32_t i = 0; i < ndest; ++i)
            keys[i] = &rule->action.span.ifkeys[i];
        hal_brx_acl_pbs_key *key = hal_brx_acl_pbs_key_alloc(backend, ndest, keys);
        if (!key)
            return 0;
        hal_brx_acl_pbs_entry *entry = hal_brx_acl_pbs_entry_find_by_key(backend, key);
        // Rules with the same set of destinations share one entry: an existing one is held once
        // more and the new key freed. Otherwise the key goes into the new entry and is freed here
        // only if that allocation fails.
        if (entry) {
            hal_brx_acl_pbs_key_free(backend, key);
            entry = hal_brx_acl_pbs_entry_hold(backend, entry);
        } else {
            entry = hal_brx_acl_pbs_entry_alloc(backend, key);
            if (!entry) {
                hal_brx_acl_pbs_key_free(backend, key);
                return 0;
            }
        }
        rbe->pbs_entry = entry;
        return 1;
    }
    const uint8_t psample = (rbe->flags_c & HAL_BRX_FLX_C_PSAMPLE) ? 1 : 0;
    // Checked before any session is created, so a rule refused here leaves nothing to undo.
    if (psample && is_mirror_agent_supported != 1) {
        hal_brx_acl_errlog("SPAN psample action unsupported in CVN-1/CVN-A1 platforms");
        return 0;
    }
    const uint8_t flow = (rbe->flags_a & HAL_BRX_FLX_A_FLOW_BASED) ? 1 : 0;
    for (uint32_t i = 0; i < ndest; ++i) {
        hal_brx_flx_span_session *s = nullptr;
        // A sampling rule uses a local session keyed on the CPU interface unless it names SPAN
        // destinations; its analyzer is replaced by the sampler port in the destination update.
        if (span || psample)
            s = hal_brx_flx_span_session_find_create(backend, HAL_BRX_FLX_SESSION_SPAN,
                                                     span ? &rule->action.span.ifkeys[i] : &HAL_CPU_IF_KEY, nullptr,
                                                     flow, psample);
        else
            s = hal_brx_flx_span_session_find_create(backend, HAL_BRX_FLX_SESSION_ERSPAN, nullptr,
                                                     &rule->action.erspan, flow, 0);
        if (!s)
            return 0;
        // Marked before its sources: a rule that fails here still hands the
        // session to its table's cleanup instead of leaving it pending.
        if (bmp && bmp->bytes && s->be_session_id < bmp->bits)
            bmp->bytes[s->be_session_id / 8] =
                static_cast<uint8_t>(bmp->bytes[s->be_session_id / 8] | (1u << (s->be_session_id % 8)));
        if (!source_collect(rule, rbe, s))
            return 0;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "session %u (be_session_id %u) set", s->sdk_session_id, s->be_session_id);
        // Only a flow-based rule refers to its session; a port-based session receives its traffic
        // through the sources collected just above.
        if (flow)
            rbe->span_session = s;
    }
    return 1;
}

// ---- sessions ------------------------------------------------------------------------

hal_brx_flx_span_session *hal_brx_flx_span_session_find_create(hal_brx_backend *backend, uint32_t type,
                                                               const hal_if_key *ifkey,
                                                               const hal_acl_erspan_info *erspan,
                                                               uint8_t flow_based, uint8_t psample)
{
    // Exactly one of ifkey and erspan must be given; passing both or neither stops the process, as
    // does type NONE.
    KESTD_FATAL_ASSERT(type != HAL_BRX_FLX_SESSION_NONE && ((ifkey == nullptr) != (erspan == nullptr)));
    hal_brx_span_module_data *d = span_data();
    if (!d || !d->sessions)
        return nullptr;
    hal_brx_flx_span_session_key key;
    key_make(&key, type, ifkey, erspan, flow_based);
    void *found = nullptr;
    // A running session is reused only during an incremental install. Otherwise a new session is
    // made even for an equal key, so that the old tables keep theirs until the new ones take over.
    if (inc_install && hash_table_find(d->running_ht, &key, sizeof key, &found)) {
        auto *s = static_cast<hal_brx_flx_span_session *>(found);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "Found a committed span/erspan session %u", s->sdk_session_id);
        return s;
    }
    // Rules of the same install with equal keys meet here and share the session that the first of
    // them created.
    if (hash_table_find(d->pending_ht, &key, sizeof key, &found))
        return static_cast<hal_brx_flx_span_session *>(found);

    hal_brx_flx_span_session *s = pool_take(backend, d);
    if (!s)
        return nullptr;
    // The record gets its flag, key and parameters before the table insert and the SDK create,
    // since both read them from the record.
    s->flags = HAL_BRX_FLX_SESSION_PENDING;
    s->key = key;
    params_fill(s);
    s->analyzer_params.cng_mng = 1;
    if (!hash_table_add(d->pending_ht, &s->key, sizeof s->key, s)) {
        HAL_BRX_ERR("ERR Unexpected duplicate session key of type %d", static_cast<int>(type));
        free_enqueue(d, s);
        return nullptr;
    }
    bool ok = true;
    kq_status_t rc = session_set(KQ_ACCESS_CMD_CREATE, s);
    if (rc != KQ_STATUS_SUCCESS) {
        hal_brx_acl_errlog("session create failed: %s", kq_status_str(rc));
        ok = false;
    }
    // Remembered only for a session the SDK really created; the destination update and the destroy
    // path both act on this mark.
    s->psample = ok && psample ? 1 : 0;
    if (ok && psample) {
        // A sampling session needs its trap registered as well. The trap id is asked of the SDK by
        // session id, so this can only follow the create.
        uint32_t trap_id = HAL_BRX_SPAN_PSAMPLE_TRAP_ID;
        rc = kq_api_span_session_trap_id_get(brx_handle, s->sdk_session_id, &trap_id);
        if (rc != KQ_STATUS_SUCCESS) {
            hal_brx_acl_errlog(":kq_api_span_session_trap_id_get failed for session %d : %s", s->sdk_session_id,
                               kq_status_str(rc));
            ok = false;
        } else if (!hal_brx_mirror_trap_register(trap_id)) {
            hal_brx_acl_errlog("Psample trap-registration failed");
            ok = false;
        }
        // The SDK session exists at this point, so it is destroyed again. If the chip keeps it,
        // its id goes to the ACL leftover list, because the record is about to be reused; "not
        // found" means it is gone already.
        if (!ok) {
            rc = session_set(KQ_ACCESS_CMD_DESTROY, s);
            if (rc != KQ_STATUS_SUCCESS) {
                hal_brx_acl_errlog("sdk session %u destroy failed: %s", s->sdk_session_id, kq_status_str(rc));
                if (rc != KQ_STATUS_ENTRY_NOT_FOUND)
                    hal_brx_acl_leftover_span_session(s->sdk_session_id);
            }
        }
    }
    if (!ok) {
        // Taken out of the pending table before free_enqueue changes the key. The psample mark is
        // cleared by hand because free_enqueue leaves it alone, and the next user of the record
        // would otherwise be sent to the sampler port.
        table_remove(d->pending_ht, s);
        s->psample = 0;
        free_enqueue(d, s);
        return nullptr;
    }
    return s;
}

// Switches a session on or off together with its sources. 1 also when it is free, already in the
// wanted state, or asked to start without an analyzer; 0 when the SDK refuses the state or, on
// enable, a source.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_span_session_control(hal_brx_backend *, hal_brx_flx_span_session *s, uint8_t enable)
{
    if (!in_use(*s) || enabled(*s) == (enable != 0))
        return 1;
    source_walk walk{s, true};
    // Sources come out before the session is disabled, and go in only after it has been enabled
    // further down.
    if (!enable && s->source_ht)
        hash_table_foreach(s->source_ht, source_unset_cb, &walk);
    // Enabling without an analyzer is skipped and ends as a success with the session still off;
    // this is how an ERSPAN session waits for its collector. Disabling needs no analyzer.
    if (!enable || s->dest_lid) {
        const kq_status_t rc = kq_api_span_session_state_set(brx_handle, s->sdk_session_id, enable ? 1 : 0);
        if (rc != KQ_STATUS_SUCCESS) {
            hal_brx_acl_errlog("session %u %s failed: %s", s->sdk_session_id, enable ? "enable" : "disable",
                               kq_status_str(rc));
            // The enabled flag keeps its old value here, so a repeated call is not mistaken for
            // one that has nothing to do.
            return 0;
        }
        if (enable)
            s->flags |= HAL_BRX_FLX_SESSION_ENABLED;
        else
            s->flags &= static_cast<uint8_t>(~HAL_BRX_FLX_SESSION_ENABLED);
    }
    if (enabled(*s)) {
        if (s->source_ht)
            hash_table_foreach(s->source_ht, source_set_cb, &walk);
        if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_SPAN)) {
            char name[32];
            HAL_BRX_DBG("session %u now active with dest port %s", s->sdk_session_id, dest_port_name(*s, name));
        }
        if (s->dest_lid == HAL_BRX_SPAN_SAMPLER_LID)
            hal_brx_mirror_sampler_session_id = s->sdk_session_id;
        // A source the chip refused is a failed session, not a working one.
        return walk.ok ? 1 : 0;
    }
    // Cleared only when the published id is this session's own, as another session may have taken
    // the sampler over. The test reads dest_lid, so callers disable a session before they clear
    // that field.
    if (s->dest_lid == HAL_BRX_SPAN_SAMPLER_LID && hal_brx_mirror_sampler_session_id == s->sdk_session_id)
        hal_brx_mirror_sampler_session_id = -1;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "session %u now inactive", s->sdk_session_id);
    return 1;
}

// Points a session at the port of ifkey and enables it, or stops it when the interface has no
// logical port. Commit, route events and bond events all come through here. Called again with
// nothing changed, it makes no SDK session or analyzer call for an enabled session.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_span_session_dest_port_update(hal_brx_backend *backend, hal_brx_flx_span_session *s,
                                                  const hal_if_key *ifkey)
{
    hal_brx_acl_ifinfo info{};
    const bool known = hal_brx_acl_ifinfo_get(backend, nullptr, ifkey, &info);
    uint32_t lid = known ? info.lid : 0;
    if_text t(ifkey);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "session %u if_key %s(0x%x)", s->sdk_session_id, t.buf, lid);
    // A sampling session always goes to the sampler port, whatever its key's interface resolves
    // to, and therefore skips the "no port" branch and the bond checks.
    if (s->psample) {
        lid = HAL_BRX_SPAN_SAMPLER_LID;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "dest_lid (0x%x)", lid);
    }
    if (!lid) {
        const bool disabled = hal_brx_flx_span_session_control(backend, s, 0);
        // Losing the port is acceptable for ERSPAN, which can wait for another route, but a
        // failure for local SPAN, whose destination is fixed by its key. A failed disable is a
        // failure for both.
        const bool result = disabled && s->key.type == HAL_BRX_FLX_SESSION_ERSPAN;
        if (info.flags & HAL_BRX_ACL_IF_RIF)
            hal_brx_acl_errlog("router interface (%s) is not supported as SPAN dport\n", t.buf);
        if (s->dest_lid) {
            const kq_status_t rc = analyzer_set(KQ_ACCESS_CMD_DELETE, s, s->dest_lid);
            if (rc != KQ_STATUS_SUCCESS && rc != KQ_STATUS_ENTRY_NOT_FOUND)
                HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "analyzer delete failed: %s", kq_status_str(rc));
            // Cleared even when the delete failed, so the next usable port counts as a change and
            // is programmed anew.
            s->dest_lid = 0;
        }
        return result ? 1 : 0;
    }
    bool changed = false;
    if (!s->psample) {
        const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, ifkey);
        if (!ifp)
            HAL_BRX_INFO("ifp for intf %s(0x%x) is not available", t.buf, lid);
        // An analyzer has to be a single port of its own, so a bond and a port that belongs to one
        // are both refused before the session is changed.
        const bool member = ifkey->type == HAL_IF_TYPE_PORT && ifp && (ifp->hal_if.flags & HAL_IF_FLAG_BOND_MEMBER);
        if (member || ifkey->type == HAL_IF_TYPE_BOND || (info.flags & HAL_BRX_ACL_IF_BOND)) {
            HAL_BRX_ERR("ERR session %u if_key %s(0x%x)", s->sdk_session_id, t.buf, lid);
            hal_brx_acl_errlog("Bond interface or member not supported as analyzer port");
            return 0;
        }
        // The VLAN of a sub-interface becomes the tag of the mirrored frames' outer header; for
        // local SPAN changed stays false.
        changed = erspan_params_update(s, ifkey, info.ext_vlan);
    }
    bool ok = true;
    if (lid != s->dest_lid) {
        // When port and header change together, the session is stopped, edited, given its new
        // analyzer and started again, so no copy leaves the new port with the old header. A new
        // ERSPAN session takes the same path: its zero MACs count as a change, and the disable
        // returns at once because it is not enabled yet.
        if (changed)
            ok = hal_brx_flx_span_session_control(backend, s, 0) && erspan_params_edit(s);
        if (ok) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "Setting analyzer port for session id : %d dest_lid (0x%x)",
                           s->sdk_session_id, lid);
            const kq_status_t rc = analyzer_set(KQ_ACCESS_CMD_ADD, s, lid);
            if (rc != KQ_STATUS_SUCCESS) {
                hal_brx_acl_errlog("Analyzer set failed: %s", kq_status_str(rc));
                return 0;
            }
            s->dest_lid = lid;
        }
    } else if (changed) {
        // With the same port, the header is edited in place without stopping the session.
        ok = erspan_params_edit(s);
    }
    // A failed step leaves out the enable, so a session stopped above stays off.
    return ok ? hal_brx_flx_span_session_control(backend, s, 1) : 0;
}

// Undoes a session in the reverse order of its set-up: stop it and remove its sources, delete the
// analyzer, release the trap, destroy the SDK session, then recycle the record. A failing step is
// logged and the rest still run, so the record returns to the pool in any case. Free records are
// ignored.
void hal_brx_flx_span_session_destroy(hal_brx_backend *backend, hal_brx_flx_span_session *s)
{
    hal_brx_span_module_data *d = span_data();
    if (!d || !in_use(*s))
        return;
    if (!hal_brx_flx_span_session_control(backend, s, 0))
        hal_brx_acl_errlog("session %u analyzer destroy session control failure", s->sdk_session_id);
    if (s->dest_lid) {
        const kq_status_t rc = analyzer_set(KQ_ACCESS_CMD_DELETE, s, s->dest_lid);
        if (rc != KQ_STATUS_SUCCESS && rc != KQ_STATUS_ENTRY_NOT_FOUND)
            hal_brx_acl_errlog("session %u analyzer delete failed: %s", s->sdk_session_id, kq_status_str(rc));
    }
    // This has to come before the destroy, since the trap id is looked up through the SDK session.
    if (s->psample) {
        uint32_t trap_id = HAL_BRX_SPAN_PSAMPLE_TRAP_ID;
        const kq_status_t rc = kq_api_span_session_trap_id_get(brx_handle, s->sdk_session_id, &trap_id);
        if (rc != KQ_STATUS_SUCCESS)
            hal_brx_acl_errlog(":kq_api_span_session_trap_id_get failed for session %d : %s", s->sdk_session_id,
                               kq_status_str(rc));
        else if (!hal_brx_mirror_trap_deregister(trap_id))
            hal_brx_acl_errlog("psample trap deregistration failed");
        s->psample = 0;
    }
    const kq_status_t rc = session_set(KQ_ACCESS_CMD_DESTROY, s);
    if (rc != KQ_STATUS_SUCCESS) {
        hal_brx_acl_errlog("session %u destroy failed: %s", s->sdk_session_id, kq_status_str(rc));
        // The record goes back to the pool: the ACL engine keeps the id the
        // chip kept and destroys it again with its next install or cleanup.
        if (rc != KQ_STATUS_ENTRY_NOT_FOUND)
            hal_brx_acl_leftover_span_session(s->sdk_session_id);
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "session %u deleted", s->sdk_session_id);
    // A session is in the pending or the running table depending on whether it was committed, so
    // both are tried. This and sources_free must precede free_enqueue, which changes the key and
    // asserts that no source table is left.
    table_remove(d->pending_ht, s);
    table_remove(d->running_ht, s);
    sources_free(s);
    free_enqueue(d, s);
}

// Makes the pending sessions live: stop the running port-based ones, program the pending ones,
// then move them to the running table. 1 when all of that worked or there is no pool; 0 after a
// rollback, with the pending sessions still pending for the table's cleanup.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_span_commit(hal_brx_backend *backend)
{
    hal_brx_span_module_data *d = span_data();
    if (!d || !d->sessions)
        return 1;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "%u pending session(s)", static_cast<uint32_t>(hash_table_count(d->pending_ht)));
    bool ok = true;
    // Flow-based sessions keep running here, because their traffic depends on the ACL rules that
    // refer to them. The loop ends at the first session that cannot be stopped, and the rollback
    // then restarts those already stopped.
    for (uint32_t i = 0; ok && i < d->count; ++i) {
        hal_brx_flx_span_session &s = d->sessions[i];
        if (in_use(s) && !pending(s) && !flow_based(s))
            ok = hal_brx_flx_span_session_control(backend, &s, 0);
    }
    for (uint32_t i = 0; ok && i < d->count; ++i) {
        hal_brx_flx_span_session &s = d->sessions[i];
        if (pending(s))
            ok = session_commit(backend, &s);
    }
    if (ok) {
        for (uint32_t i = 0; i < d->count; ++i) {
            hal_brx_flx_span_session &s = d->sessions[i];
            if (!pending(s))
                continue;
            // The key may already be in the running table when a session of the old tables holds
            // it. The add is then refused and only noted; the new session is live all the same and
            // still reachable through its table's bitmap.
            table_remove(d->pending_ht, &s);
            if (!hash_table_add(d->running_ht, &s.key, sizeof s.key, &s))
                HAL_BRX_DBG_ON(HAL_BRX_LOG_SPAN, "span session exists in running ht");
            s.flags &= static_cast<uint8_t>(~HAL_BRX_FLX_SESSION_PENDING);
        }
        return 1;
    }
    // In the rollback, the new sessions are stopped before the old port-based ones are started
    // again, so the two sets do not run together. Results are dropped because the commit has
    // already failed.
    for (uint32_t i = 0; i < d->count; ++i)
        if (pending(d->sessions[i]))
            hal_brx::dropped(hal_brx_flx_span_session_control(backend, &d->sessions[i], 0), hal_brx::why::logged);
    for (uint32_t i = 0; i < d->count; ++i) {
        hal_brx_flx_span_session &s = d->sessions[i];
        if (in_use(s) && !pending(s) && !flow_based(s))
            hal_brx::dropped(hal_brx_flx_span_session_control(backend, &s, 1), hal_brx::why::logged);
    }
    return 0;
}

// Destroys the sessions marked in a table's bitmap. Sessions another table still uses must be
// cleared from it beforehand with hal_brx_flx_span_session_bmp_unset_used; the bitmap itself is
// neither changed nor freed.
void hal_brx_flx_span_cleanup(hal_brx_backend *backend, uint32_t bits, uint8_t *bytes)
{
    if (!bytes)
        return;
    hal_brx_span_module_data *d = span_data();
    // Bounded by both the pool and the bitmap, whose sizes may differ.
    for (uint32_t i = 0; d && d->sessions && i < d->count && i < bits; ++i)
        if (bytes[i / 8] & (1u << (i % 8)))
            hal_brx_flx_span_session_destroy(backend, &d->sessions[i]);
}

// Restarts the port-based sessions of a table, which a successful commit leaves stopped.
// Flow-based sessions were not stopped and pending ones are not live yet, so both are skipped.
void hal_brx_flx_span_sessions_resume(hal_brx_backend *backend, const hal_brx_acl_bitmap *bmp)
{
    hal_brx_span_module_data *d = span_data();
    for (uint32_t i = 0; bmp && bmp->bytes && d && d->sessions && i < d->count && i < bmp->bits; ++i) {
        hal_brx_flx_span_session &s = d->sessions[i];
        if ((bmp->bytes[i / 8] & (1u << (i % 8))) && in_use(s) && !pending(s) && !flow_based(s))
            hal_brx::dropped(hal_brx_flx_span_session_control(backend, &s, 1), hal_brx::why::logged);
    }
}

// ---- bitmaps ---------------------------------------------------------------------------

hal_brx_acl_bitmap hal_brx_flx_span_session_bmp_alloc(hal_brx_backend *)
{
    hal_brx_span_module_data *d = span_data();
    // At least one bit, so that there is a buffer even without a pool. Sizes round up to whole
    // bytes: 8 sessions take 1 byte, 9 take 2. The caller owns the buffer and releases it with
    // hal_brx_flx_span_session_bmp_free.
    const uint32_t bits = d && d->count ? d->count : 1;
    return {bits, static_cast<uint8_t *>(HAL_BRX_CALLOC((bits + 7) / 8, 1))};
}

void hal_brx_flx_span_session_bmp_or(hal_brx_acl_bitmap *dst, const hal_brx_acl_bitmap *src)
{
    if (!dst || !src || !dst->bytes || !src->bytes)
        return;
    // Only the bits both maps have are merged, so a shorter destination is not written past its
    // end.
    const uint32_t bits = dst->bits < src->bits ? dst->bits : src->bits;
    for (uint32_t i = 0; i < bits; ++i)
        if (src->bytes[i / 8] & (1u << (i % 8)))
            dst->bytes[i / 8] = static_cast<uint8_t>(dst->bytes[i / 8] | (1u << (i % 8)));
}

// Counts the marked sessions; a missing bitmap counts as 0. pool_take compares the result with
// half of the pool.
uint32_t hal_brx_flx_span_session_bmp_count(const hal_brx_acl_bitmap *bmp)
{
    uint32_t n = 0;
    for (uint32_t i = 0; bmp && bmp->bytes && i < bmp->bits; ++i)
        n += (bmp->bytes[i / 8] >> (i % 8)) & 1u;
    return n;
}

void hal_brx_flx_span_session_bmp_free(hal_brx_backend *, uint32_t, uint8_t *bytes)
{
    std::free(bytes);
}

// Clears from the first bitmap each session the second one marks: 0110 with 0010 leaves 0100. What
// remains is used by the first table alone and may go to hal_brx_flx_span_cleanup.
void hal_brx_flx_span_session_bmp_unset_used(hal_brx_backend *, uint32_t bits, uint8_t *bytes, uint32_t other_bits,
                                             const uint8_t *other_bytes)
{
    if (!bytes || !other_bytes)
        return;
    const uint32_t n = bits < other_bits ? bits : other_bits;
    for (uint32_t i = 0; i < n; ++i)
        if (other_bytes[i / 8] & (1u << (i % 8)))
            bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] & ~(1u << (i % 8)));
}

// ---- events ----------------------------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_flx_span_route_event(hal_brx_backend *backend, hal_acl_table *)
{
    hal_brx_span_module_data *d = span_data();
    for (uint32_t i = 0; d && d->sessions && i < d->count; ++i) {
        hal_brx_flx_span_session &s = d->sessions[i];
        if (s.key.type != HAL_BRX_FLX_SESSION_ERSPAN)
            continue;
        // A collector still without a usable next hop waits for a later
        // event; the sessions after it follow this change meanwhile.
        if (!erspan_resolve(backend, &s, true))
            continue;
        if (!hal_brx_flx_span_session_dest_port_update(backend, &s, &s.nh.ifkey))
            return 0;
    }
    return 1;
}

void hal_brx_flx_span_bond_member_event(hal_brx_backend *backend, const hal_if_key *bond, const hal_if_key *,
                                        uint8_t)
{
    if (!bond)
        return;
    each_session([&](hal_brx_flx_span_session &s) {
        // The interface in use is the key's for local SPAN and the resolved next hop's for ERSPAN.
        // Free records give NULL, and an unresolved next hop has the unknown type, so neither
        // matches a bond.
        const hal_if_key *k = s.key.type == HAL_BRX_FLX_SESSION_SPAN     ? &s.key.u.ifkey
                              : s.key.type == HAL_BRX_FLX_SESSION_ERSPAN ? &s.nh.ifkey
                                                                         : nullptr;
        // The update then decides: it stops the session when the bond has no logical port and
        // otherwise refuses the bond as an analyzer.
        if (k && k->type == HAL_IF_TYPE_BOND && k->id == bond->id)
            hal_brx::dropped(hal_brx_flx_span_session_dest_port_update(backend, &s, bond), hal_brx::why::logged);
    });
}

// Hands each record of the pool, free ones included, to the same print callback the three session
// tables use.
void hal_brx_flx_span_session_dump_all(hal_brx_backend *, hal_acl_table *, std::FILE *out)
{
    each_session([&](hal_brx_flx_span_session &s) {
        hal_brx_span_session_entry_zof_print_callback(nullptr, nullptr, &s, out, nullptr);
    });
}

} // extern "C"
