// Port mirroring sessions: adding sources to SPAN and ERSPAN sessions,
// deleting sessions, and the chip's minimum truncate size.
#include "hal_brx_mirror.h"
#include "core/hal_brx_status.h"
#include "hal_brx_mirror_sync.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <hal_netif.h>
#include <hal_portsec.h>
#include <hal_swport.h>
#include <kq_api_span.h>
#include <kq_rm.h>

#include "acl/hal_brx_acl.h"
#include "acl/hal_brx_acl_intf.h"
#include "hal_brx_backend_slots_span.h"
#include "l2/hal_brx_bond.h"
#include "hal_brx_host_ifc.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "l2/hal_brx_l2_member.h"
#include "l2/hal_brx_bond_services.h"
#include "hal_brx_mirror_internal.h"
#include "core/hal_brx_platform_sdk.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"
#include "core/hal_brx_reset.h"
#include "utils/hal_brx_alloc.h"

// Session records, indexed by the session number callers pass; a null slot is a session nobody
// holds. Each record is a calloc'd block owned by this table and released with std::free. A record
// whose sdk_id is HAL_BRX_MIRROR_SDK_ID_NONE is an ERSPAN session that is remembered but not yet
// in the chip, and its port_cnt then counts remembered names instead of programmed ports.
hal_brx_mirror_session *session_info[HAL_BRX_MIRROR_SESSIONS];
// Counts ERSPAN records, the remembered ones included. session_new raises it when it makes such a
// record and mirror_session_free lowers it, so programming a remembered session later does not
// count it twice.
uint32_t num_active_erspan_sess;

HAL_BRX_RESET(mirror_sessions)
{
    // Drops the records without any SDK call, so nothing is taken out of the chip here. Empty
    // slots need no test because std::free accepts null.
    for (uint32_t i = 0; i < HAL_BRX_MIRROR_SESSIONS; ++i) {
        std::free(session_info[i]);
        session_info[i] = nullptr;
    }
    num_active_erspan_sess = 0;
}

namespace hal_brx {

HAL_BRX_NODISCARD kq_status_t mirror_sdk_session_set(kq_access_cmd_t cmd, const kq_span_session_params_t *params, uint8_t *sdk_id)
{
    // The id pointer works both ways: a create writes the new session's id through it, while a
    // destroy reads the id of the session to remove. The status is traced whether or not the call
    // succeeded.
    const kq_status_t st = kq_api_span_session_set(brx_handle, cmd, params, sdk_id);
    HAL_BRX_SDK_TRACE(span_session_set, cmd, st);
    return st;
}

HAL_BRX_NODISCARD kq_status_t mirror_sdk_port_set(kq_access_cmd_t cmd, uint32_t lid, uint32_t direction, uint8_t sdk_id)
{
    const kq_status_t st = kq_api_span_mirror_set(brx_handle, cmd, lid, direction, sdk_id);
    HAL_BRX_SDK_TRACE(span_mirror_set, cmd, st);
    return st;
}

HAL_BRX_NODISCARD kq_status_t mirror_sdk_analyzer_set(kq_access_cmd_t cmd, uint32_t lid, uint8_t sdk_id)
{
    const kq_span_analyzer_port_params_t params{1};
    const kq_status_t st = kq_api_span_analyzer_set(brx_handle, cmd, lid, &params, sdk_id);
    HAL_BRX_SDK_TRACE(span_analyzer_set, cmd, st);
    return st;
}

const char *mirror_status_text(uint32_t status)
{
    // The mirror functions return one uint32_t for two kinds of result: an SDK status, or
    // HAL_BRX_MIRROR_FAILED for a failure found on this side. The latter is no SDK code and must
    // not reach kq_status_str.
    return status == HAL_BRX_MIRROR_FAILED ? "failed" : kq_status_str(static_cast<int>(status));
}

char *mirror_ip_text(const hal_ip_addr_t *ip, char *buf)
{
    // Formats as IPv4 whatever the address holds. The text lands in the caller's buffer, which is
    // also returned so the call can stand inside a trace argument; two addresses in one trace need
    // two buffers.
    kq_ip_addr_t hw;
    hal_ip_addr_to_hw(HAL_AF_INET, ip->addr, &hw);
    hw_ip_addr_to_str(&hw, buf);
    return buf;
}

char *mirror_mac_text(const uint8_t *m, char *buf)
{
    // Six two-digit bytes and five colons make 17 characters, so the caller's buffer must hold 18
    // with the terminator.
    std::snprintf(buf, 18, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

int32_t mirror_source_index(const hal_brx_mirror_session *s, uint32_t lid)
{
    // Only the first port_cnt entries are live. The functions that append a port look it up here
    // first, which keeps a logical port from being listed twice.
    for (int32_t i = 0; i < s->port_cnt; ++i)
        if (s->log_ports[i] == lid)
            return i;
    return -1;
}

void mirror_source_remove_at(hal_brx_mirror_session *s, int32_t i)
{
    // log_ports and hal_ports are parallel arrays and must shift together, or a logical port would
    // be paired with another port's hal id. With port_cnt 4 and i = 1, tail is 2: entries 2 and 3
    // move to 1 and 2, the count becomes 3 and slot 3 is zeroed. Removing the last entry gives
    // tail 0 and moves nothing.
    const auto tail = static_cast<size_t>(s->port_cnt - i - 1);
    std::memmove(&s->log_ports[i], &s->log_ports[i + 1], tail * sizeof s->log_ports[0]);
    std::memmove(&s->hal_ports[i], &s->hal_ports[i + 1], tail * sizeof s->hal_ports[0]);
    --s->port_cnt;
    s->log_ports[s->port_cnt] = 0;
    s->hal_ports[s->port_cnt] = 0;
}

void mirror_session_free(uint32_t index)
{
    hal_brx_mirror_session *s = session_info[index];
    if (!s)
        return;
    // The test for a non-zero count keeps the unsigned counter from wrapping below zero.
    if (s->type == HAL_BRX_MIRROR_TYPE_ERSPAN && num_active_erspan_sess)
        --num_active_erspan_sess;
    std::free(s);
    session_info[index] = nullptr;
}

HAL_BRX_NODISCARD uint32_t mirror_session_teardown(uint32_t index)
{
    // The slot must hold a record with a real SDK id, as hal_brx_port_mirror_del checks first.
    // Sources go first, then the session is disabled, the analyzer removed and the SDK session
    // destroyed. The record itself survives even a full success; the caller frees it afterwards.
    hal_brx_mirror_session *s = session_info[index];
    const uint8_t id = s->sdk_id;
    // The index advances only over entries without a logical port, because a removal shifts the
    // next source into place i. With log_ports {0, 0x10, 0x11}, i goes to 1, 0x10 is removed, 0x11
    // slides to index 1 and is removed there, and the loop ends with port_cnt 1.
    for (int32_t i = 0; i < s->port_cnt;) {
        const uint32_t lid = s->log_ports[i];
        if (!lid) {
            ++i;
            continue;
        }
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "session-%d: clearing port %#x i= %d, port_cnt = %d", index,
                         lid, i, s->port_cnt);
        // Mirroring is switched off on the port before its entry is deleted. If the delete then
        // fails, the port is still in the record, so a retry repeats both calls for it.
        kq_status_t st = kq_api_span_mirror_state_set(brx_handle, lid, s->direction, 0);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR mirror %#x state set failed for id %d: %s", lid, id, kq_status_str(st));
            return st;
        }
        st = mirror_sdk_port_set(KQ_ACCESS_CMD_DELETE, lid, s->direction, id);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR session-%d: mirror %#x delete failed for sdk-id: %u: %s", index, lid, id,
                          kq_status_str(st));
            return st;
        }
        // A later failure keeps the record; what is gone from the chip goes
        // from the record too, so a retried delete starts where this ended.
        mirror_source_remove_at(s, i);
    }
    kq_status_t st = kq_api_span_session_state_set(brx_handle, id, 0);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Session-%d: (sdk_id: %u) state disable failed: %s", index, id,
                      kq_status_str(st));
        return st;
    }
    // Drops the entries without a logical port that the loop stepped over.
    s->port_cnt = 0;
    if (s->analyzer_lid) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "session-%d: clearing analyzer port %#x for sdk-session %u",
                         index, s->analyzer_lid, id);
        st = mirror_sdk_analyzer_set(KQ_ACCESS_CMD_DELETE, s->analyzer_lid, id);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR Analyzer port set failed for session %d (%u): %s", index, id,
                          kq_status_str(st));
            return st;
        }
        // Cleared as soon as the chip has let the analyzer go, so that a retry after a failed
        // destroy does not delete it a second time.
        s->analyzer_lid = 0;
    }
    HAL_BRX_TRACE(tp_mirror, info, "Destroying session %d sdk-id: %d \n", index, id);
    kq_span_session_params_t params{};
    params.span_type = KQ_SPAN_TYPE_LOCAL_ETH;
    params.qos_mode = KQ_SPAN_QOS_MAINTAIN;
    uint8_t sdk_id = id;
    st = mirror_sdk_session_set(KQ_ACCESS_CMD_DESTROY, &params, &sdk_id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Session destroy failed for %u: %s", id, kq_status_str(st));
        return st;
    }
    return 0;
}

} // namespace hal_brx

namespace {

using hal_brx::mirror_ip_text;
using hal_brx::mirror_sdk_analyzer_set;
using hal_brx::mirror_sdk_port_set;
using hal_brx::mirror_sdk_session_set;
using hal_brx::mirror_source_index;

bool valid_direction(uint32_t direction)
{
    // Ingress and egress are the two accepted values; a combined direction is refused, since a
    // record stores a single direction that is used for all its sources.
    return direction == HAL_BRX_MIRROR_DIR_INGRESS || direction == HAL_BRX_MIRROR_DIR_EGRESS;
}

bool direction_ok(uint32_t direction)
{
    if (valid_direction(direction))
        return true;
    HAL_BRX_TRACE(tp_mirror, err, "ERR Unsupported direction %d", static_cast<int>(direction));
    return false;
}

// A session of another type or direction keeps its slot: the daemon still
// holds it, and a second session there would lose the first one's SDK
// objects.
bool slot_free_for(uint32_t index, uint32_t type, uint32_t direction)
{
    // A matching record is let through because an add may extend it with more sources. For
    // example, a slot holding an ingress ERSPAN session refuses both an ingress SPAN and an egress
    // ERSPAN add.
    const hal_brx_mirror_session *s = session_info[index];
    if (!s || (s->type == type && s->direction == direction))
        return true;
    HAL_BRX_TRACE(tp_mirror, err, "ERR Session %d is in use by another type %u or direction %u", index, s->type,
                  s->direction);
    return false;
}

// The name slot a new source name goes to: its own when it is there
// already (kNamePresent), the first empty one, or kNameFull.
constexpr int kNamePresent = -1;
// Both special results are negative, so a caller can treat any value of 0 or more as a slot to
// write to.
constexpr int kNameFull = -2;

int name_slot(const hal_brx_mirror_session *s, const char *name)
{
    // Without a record yet, the one to be made will have all names empty, so slot 0 is the answer.
    if (!s)
        return 0;
    int free_slot = kNameFull;
    for (int i = 0; i < HAL_BRX_MIRROR_SOURCES_MAX; ++i) {
        // The scan goes on after the first empty slot because the name may sit behind a gap: with
        // names {"", "swp2"}, looking up "swp2" must give kNamePresent and not slot 0. The
        // comparison stops at HAL_BRX_MIRROR_NAME_LEN - 1 characters, which is as much of a name
        // as name_store keeps, so a longer name still matches its shortened copy.
        if (!s->names[i][0]) {
            if (free_slot == kNameFull)
                free_slot = i;
        } else if (std::strncmp(s->names[i], name, HAL_BRX_MIRROR_NAME_LEN - 1) == 0) {
            return kNamePresent;
        }
    }
    return free_slot;
}

bool name_fits(uint32_t index, const char *name)
{
    // An empty name needs no slot and fits. Reading session_info in the trace below is possible
    // because name_slot reports kNameFull only for an existing record.
    if (!name[0] || name_slot(session_info[index], name) != kNameFull)
        return true;
    HAL_BRX_TRACE(tp_mirror, err, "ERR Unable to add more ports in the source list for the session:%d port_cnt:%d ",
                  index, session_info[index]->port_cnt);
    return false;
}

void name_store(hal_brx_mirror_session *s, const char *name)
{
    // An empty name is treated as already present, and a full list gives a negative slot too, so
    // neither writes anything. Callers that must refuse a full list ask name_fits beforehand.
    const int i = name[0] ? name_slot(s, name) : kNamePresent;
    if (i >= 0)
        std::snprintf(s->names[i], HAL_BRX_MIRROR_NAME_LEN, "%s", name);
}

// What an add must put back when it fails: the record as it was before, and
// whether this add made the record or the SDK session.
struct add_undo {
    // The struct does nothing by itself when it goes out of scope: a failing path has to call
    // run(). It must be built before session_new, because the constructor decides from the slot
    // whether the record was there before, and copies it while it is still unchanged.
    uint32_t index;
    bool existed;             // the slot held the record before this add
    bool sdk_created = false; // this add created the SDK session
    std::unique_ptr<hal_brx_mirror_session, decltype(&std::free)> before{nullptr, &std::free};

    explicit add_undo(uint32_t idx) : index(idx), existed(session_info[idx] != nullptr)
    {
        if (existed) {
            before.reset(HAL_BRX_CALLOC_OF(hal_brx_mirror_session, 1));
            *before = *session_info[idx];
        }
    }

    // Takes out of the SDK what this add programmed and gives the slot back
    // as it was; HAL_BRX_MIRROR_FAILED, or the first clean-up failure.
    uint32_t run(bool span)
    {
        // The order matters: the chip is cleaned with the ids in the current record, and only then
        // is the record overwritten or freed.
        hal_brx_mirror_session *s = session_info[index];
        if (!s)
            return HAL_BRX_MIRROR_FAILED;
        uint32_t result = HAL_BRX_MIRROR_FAILED;
        // A new SDK session holds only this add's sources; a reused one
        // keeps the sources it had, this add's were appended after them.
        const int32_t kept = existed && !sdk_created ? before->port_cnt : 0;
        // With 3 sources before the add and 5 now, kept is 3 and entries 4 and 3 are deleted. For
        // a remembered session that was just programmed kept has to be 0, because the old port_cnt
        // counted names and says nothing about ports in the chip.
        for (int32_t i = s->port_cnt - 1; i >= kept; --i) {
            if (!s->log_ports[i])
                continue;
            const kq_status_t st = mirror_sdk_port_set(KQ_ACCESS_CMD_DELETE, s->log_ports[i], s->direction, s->sdk_id);
            if (st != KQ_STATUS_SUCCESS) {
                if (span)
                    HAL_BRX_TRACE(tp_mirror, err, "ERR mirror set failed: %s", kq_status_str(st));
                else
                    HAL_BRX_TRACE(tp_mirror, err, "ERR mirror %#x delete failed for session %d: %s", s->log_ports[i],
                                  index, kq_status_str(st));
                // Replaces the general failure with the first SDK status met. Later failures leave
                // it alone, and the loop goes on so that one stuck port does not keep the others
                // in the chip.
                if (result == HAL_BRX_MIRROR_FAILED)
                    result = st;
            }
        }
        if (sdk_created)
            result = destroy_sdk_session(s, span, result);
        // The copy brings back the whole record at once: names, bond ids, counts, error mark and,
        // for a remembered session, the missing SDK id. A record this add made is freed instead,
        // which also corrects the ERSPAN count.
        if (existed) {
            *s = *before;
        } else {
            HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Destroying session %d", index);
            hal_brx::mirror_session_free(index);
        }
        return result;
    }

private:
    uint32_t destroy_sdk_session(hal_brx_mirror_session *s, bool span, uint32_t result)
    {
        // The steps do not depend on each other's success: a failed disable or analyzer delete is
        // logged and the destroy is still tried. Of the three, only the destroy status can become
        // the result, and only if no source delete has set one already. The span flag selects the
        // disable step.
        kq_status_t st = KQ_STATUS_SUCCESS;
        if (span && (st = kq_api_span_session_state_set(brx_handle, s->sdk_id, 0)) != KQ_STATUS_SUCCESS)
            HAL_BRX_TRACE(tp_mirror, err, "ERR Session state disable failed: %s", kq_status_str(st));
        if (s->analyzer_lid &&
            (st = mirror_sdk_analyzer_set(KQ_ACCESS_CMD_DELETE, s->analyzer_lid, s->sdk_id)) != KQ_STATUS_SUCCESS)
            HAL_BRX_TRACE(tp_mirror, err, "ERR Analyzer port delete failed: %s", kq_status_str(st));
        uint8_t id = s->sdk_id;
        st = mirror_sdk_session_set(KQ_ACCESS_CMD_DESTROY, nullptr, &id);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR Failed to destroy the session %u : %s", s->sdk_id, kq_status_str(st));
            if (result == HAL_BRX_MIRROR_FAILED)
                result = st;
        }
        return result;
    }
};

// Bond member walks carry the session and the first failure.
struct member_walk {
    // Passed by address to the bond walk as its opaque argument; status starts at 0 and keeps the
    // first failure.
    uint32_t index;
    uint32_t status;
};

void member_add(hal_brx_backend *backend, hal_brx_port_info_entry *member, void *arg)
{
    auto *walk = static_cast<member_walk *>(arg);
    // The callback returns nothing and so cannot stop the walk; after a failure the remaining
    // members are passed over instead. Sources added before the failure stay in the record, where
    // add_undo finds them.
    if (walk->status == 0)
        walk->status = hal_brx_source_port_update(backend, member, walk->index);
}

// The sources a name stands for: its port, or every member of its bond.
uint32_t sources_by_name(hal_brx_backend *backend, uint32_t index, const char *name)
{
    // Turns an interface name into logical ports and programs them through
    // hal_brx_source_port_update. The session record must exist with its SDK id set, because ports
    // go to the chip at once. A name without an ifindex or without a hal key fails.
    const int ifindex = get_ifindex(name);
    hal_if_key key{};
    if (ifindex == 0 || ifindex_to_hal_if_key(ifindex, &key) != 0) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Failed to add mirror session for port : %s", name);
        return HAL_BRX_MIRROR_FAILED;
    }
    if (key.type == HAL_IF_TYPE_PORT) {
        if (!tap_to_sw_port(name)) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR Failed to find sw_port struct for port : %s", name);
            return HAL_BRX_MIRROR_FAILED;
        }
        hal_brx_port_info_entry *port = hal_brx_port_get(backend, key.id);
        if (!port) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR port is invalid");
            return HAL_BRX_MIRROR_FAILED;
        }
        return hal_brx_source_port_update(backend, port, index);
    }
    // An interface that is neither a port nor a bond contributes no source and the call still
    // returns 0.
    if (key.type != HAL_IF_TYPE_BOND)
        return 0;
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Walking over the bond members");
    hal_brx_mirror_session *s = session_info[index];
    bool listed = false;
    // The bond's id is noted beside its member ports, once per bond even if the same name is added
    // again. This happens before the walk, so a failed add relies on add_undo to take the id out
    // again.
    for (int32_t i = 0; i < s->bond_cnt; ++i)
        listed |= s->bond_ids[i] == key.id;
    if (!listed && s->bond_cnt < HAL_BRX_MIRROR_SOURCES_MAX)
        s->bond_ids[s->bond_cnt++] = key.id;
    member_walk walk{index, 0};
    hal_brx_bond_members_walk(backend, key.id, member_add, &walk);
    if (walk.status != 0) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Bond as source interface handling failed");
        return walk.status;
    }
    return 0;
}

// The analyzer of a SPAN session: its logical port and the hal port whose
// loss ends the session.
HAL_BRX_NODISCARD bool span_analyzer(hal_brx_backend *backend, const hal_if_key *key, uint32_t *lid, uint32_t *hal_port)
{
    // A port or bond key with id 0xFFFFFFFF stands for the CPU here and must be caught before the
    // interface lookups below. The host-interface module can refuse it through its callback; a
    // module that sets no callback is taken to support it. No hal port is recorded for the CPU.
    if ((key->type == HAL_IF_TYPE_PORT || key->type == HAL_IF_TYPE_BOND) && key->id == 0xFFFFFFFFu) {
        hal_brx_module *hifc = hal_brx_module_get(HAL_BRX_MODULE_HOST_IFC);
        if (!hifc) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR invalid host ifc engine");
            return false;
        }
        const hal_brx_host_ifc_module_ops *ops = hal_brx::ops_of<HAL_BRX_MODULE_HOST_IFC>(hifc);
        if (ops->cpu_port_analyzer_supported_cb && !ops->cpu_port_analyzer_supported_cb()) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR CPU port as analyzer not supported");
            return false;
        }
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Analyzer port is CPU");
        *lid = hal_brx_port_hw_cpu_get(backend) | 0x40000000u;
        *hal_port = HAL_BRX_MIRROR_HAL_PORT_NONE;
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "CPU logical port id %#x", *lid);
        return true;
    }
    uint32_t lag = 0;
    // The lookup returns 0 when the port does belong to a bond, so success here is the reason to
    // refuse.
    if (key->type == HAL_IF_TYPE_PORT && hal_brx_bond_master_find_by_slave_port(backend, key->id, &lag) == 0) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Bond member can't be an analyzer port");
        return false;
    }
    const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    if (!ifp) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Failed to get if_info");
        return false;
    }
    *lid = ifp->lid;
    *hal_port = HAL_BRX_MIRROR_HAL_PORT_NONE;
    // For a bond the copies go to the bond's own logical port, while the recorded hal port is one
    // member that is up. With no member up the session is still accepted and the hal port stays
    // HAL_BRX_MIRROR_HAL_PORT_NONE.
    if (key->type == HAL_IF_TYPE_PORT) {
        *hal_port = key->id;
    } else if (key->type == HAL_IF_TYPE_BOND) {
        if (const hal_brx_port_info_entry *m = hal_brx_bond_any_oper_up_member_get(backend, key->id))
            *hal_port = m->hal_port;
    }
    return true;
}

hal_brx_mirror_session *session_new(uint32_t index, uint32_t type, uint32_t direction, uint8_t sdk_id,
                                    uint8_t truncate, uint32_t truncate_size)
{
    // Makes the record or takes over the one in the slot. A remembered session keeps its names and
    // bond ids and only has its type, direction, SDK id and truncation rewritten. The ERSPAN count
    // rises just for a new record.
    hal_brx_mirror_session *s = session_info[index];
    if (!s) {
        s = HAL_BRX_CALLOC_OF(hal_brx_mirror_session, 1);
        // Set explicitly because the zero from calloc could be read as hal port 0.
        s->analyzer_hal_port = HAL_BRX_MIRROR_HAL_PORT_NONE;
        session_info[index] = s;
        if (type == HAL_BRX_MIRROR_TYPE_ERSPAN)
            ++num_active_erspan_sess;
    }
    s->type = type;
    s->direction = direction;
    s->sdk_id = sdk_id;
    s->truncate = truncate;
    s->truncate_size = truncate_size;
    return s;
}

// The egress of a resolved ERSPAN next hop: its VLAN, and whether it is a
// bond.  False for an interface type the chip cannot send copies through.
HAL_BRX_NODISCARD bool erspan_egress(const hal_nh_path &nh, uint16_t *vlan, bool *bond)
{
    *bond = nh.ifkey.type == HAL_IF_TYPE_BOND;
    // The VLAN of the interface key wins over the one of the next hop: ext_vlan 0 with vlan 100
    // gives 100, ext_vlan 200 with vlan 100 gives 200.
    if (nh.ifkey.type == HAL_IF_TYPE_PORT || nh.ifkey.type == HAL_IF_TYPE_BOND) {
        *vlan = static_cast<uint16_t>(nh.ifkey.ext_vlan ? nh.ifkey.ext_vlan : nh.vlan);
        return true;
    }
    if (nh.ifkey.type == HAL_IF_TYPE_SVI || nh.ifkey.type == HAL_IF_TYPE_SVI_BR) {
        HAL_BRX_TRACE(tp_mirror, info, "Nh interface is Bridge or SVI");
        *vlan = 0;
        return true;
    }
    HAL_BRX_TRACE(tp_mirror, err, "ERR Erspan destination unsupported intf type %d", static_cast<int>(nh.ifkey.type));
    return false;
}

// The analyzer of a new ERSPAN session: the egress port, or an up member of
// the egress bond.
HAL_BRX_NODISCARD bool erspan_analyzer(hal_brx_backend *backend, const hal_nh_path &nh, bool bond, uint32_t *lid, uint32_t *hal_port)
{
    *hal_port = HAL_BRX_MIRROR_HAL_PORT_NONE;
    // Unlike a SPAN session, which uses the bond's logical port, an ERSPAN session sends through
    // one concrete member. A bond with no member up therefore fails here.
    if (bond) {
        const hal_brx_port_info_entry *m = hal_brx_bond_any_oper_up_member_get(backend, nh.ifkey.id);
        if (!m) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR Failed to get slave port for bond %d", static_cast<int>(nh.ifkey.id));
            return false;
        }
        *lid = m->lid;
        *hal_port = m->hal_port;
    } else {
        const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &nh.ifkey);
        if (!ifp) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR Failed to get interface info");
            return false;
        }
        *lid = ifp->lid;
        if (nh.ifkey.type == HAL_IF_TYPE_PORT)
            *hal_port = nh.ifkey.id;
    }
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Analyzer port id %#x", *lid);
    return true;
}

// An ERSPAN source given by its logical port (a re-add): status 22 means
// the chip has it already.  Recorded, so that a delete removes it again.
HAL_BRX_NODISCARD uint32_t erspan_lport_add(uint32_t index, uint32_t lport)
{
    // Needs a record with an SDK session. The result is 0, KQ_STATUS_ENTRY_ALREADY_EXISTS, which
    // the caller accepts, or a real failure. The room check comes before the SDK call so that the
    // chip never gets a port the record cannot hold.
    hal_brx_mirror_session *s = session_info[index];
    if (hal_brx_check_mirror_src_port_exist(index, lport)) {
        HAL_BRX_TRACE(tp_mirror, info, "Session %d : src-port %#x already exist. Skipping port add.", index, lport);
        return 0;
    }
    if (s->port_cnt >= HAL_BRX_MIRROR_SOURCES_MAX) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Unable to add more ports in the source list for the session:%d port_cnt:%d ",
                      index, s->port_cnt);
        return HAL_BRX_MIRROR_FAILED;
    }
    const kq_status_t st = mirror_sdk_port_set(KQ_ACCESS_CMD_ADD, lport, s->direction, s->sdk_id);
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_ALREADY_EXISTS) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR sess-%d: mirror port %#x set failed for sdk-id %d: %s", index, lport,
                      s->sdk_id, kq_status_str(st));
        return st;
    }
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "sess-%d: mirror port set %#x successful for sdk-id %d ", index,
                     lport, s->sdk_id);
    // A port the chip had already is recorded only when it feeds this very
    // session: a delete must not try to take it from another one.
    kq_span_session_id_t holder = s->sdk_id;
    // If the chip reports the port as present and names SDK session 3 while this record has id 5,
    // the port is not recorded but the already-exists status is still returned. If the holder is
    // 5, it is recorded like a fresh add.
    if (st == KQ_STATUS_SUCCESS ||
        (kq_api_span_mirror_get(brx_handle, lport, s->direction, &holder) == KQ_STATUS_SUCCESS &&
         holder == s->sdk_id)) {
        // A logical port without a hal port is still recorded, since the teardown works from the
        // logical port alone.
        uint32_t hal_port = HAL_BRX_MIRROR_HAL_PORT_NONE;
        if (!hal_brx_lid2hal(lport, &hal_port))
            hal_port = HAL_BRX_MIRROR_HAL_PORT_NONE;
        s->log_ports[s->port_cnt] = lport;
        s->hal_ports[s->port_cnt] = hal_port;
        ++s->port_cnt;
    }
    return st;
}

// The sources of every name a remembered session holds, in name order.  A
// name that fails is logged and the next one tried, as the re-sync does;
// only a failure of this add's own name fails the add.
uint32_t remembered_sources(hal_brx_backend *backend, uint32_t index, const char *own)
{
    hal_brx_mirror_session *s = session_info[index];
    uint32_t result = 0;
    for (const auto &name : s->names) {
        if (!name[0])
            continue;
        const uint32_t st = sources_by_name(backend, index, name);
        if (st == 0)
            continue;
        // Compares over the stored name length, so a long name matches its shortened copy. When
        // the add came without a name, own is empty and matches none of the stored names, so no
        // failure in this walk fails the add.
        if (std::strncmp(name, own, HAL_BRX_MIRROR_NAME_LEN - 1) == 0)
            result = st;
        else
            HAL_BRX_TRACE(tp_mirror, err, "ERR Adding ERSPAN session %d failed: %s", index,
                          hal_brx::mirror_status_text(st));
    }
    return result;
}

} // namespace

extern "C" {

bool hal_brx_check_mirror_src_port_exist(uint32_t index, uint32_t lid)
{
    // An index out of range or an empty slot simply answers false, so callers need no check of
    // their own.
    const hal_brx_mirror_session *s = index < HAL_BRX_MIRROR_SESSIONS ? session_info[index] : nullptr;
    return s && mirror_source_index(s, lid) >= 0;
}

bool hal_brx_mirror_session_match(uint32_t index, uint32_t direction, uint32_t type)
{
    const hal_brx_mirror_session *s = index < HAL_BRX_MIRROR_SESSIONS ? session_info[index] : nullptr;
    // A remembered session does not match, since it has no SDK id; this is how hal_brx_add_erspan
    // tells a session it can extend from one it still has to program.
    return s && s->sdk_id != HAL_BRX_MIRROR_SDK_ID_NONE && s->type == type && s->direction == direction;
}

HAL_BRX_NODISCARD uint32_t hal_brx_source_port_update(hal_brx_backend *, hal_brx_port_info_entry *port, uint32_t index)
{
    if (!port) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR invalid port info");
        return HAL_BRX_MIRROR_FAILED;
    }
    // The index is not checked and the slot is used at once, so it must hold a session already
    // programmed in the SDK. A port already listed returns 0 without touching the chip, which lets
    // a name or bond be added repeatedly.
    hal_brx_mirror_session *s = session_info[index];
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "%s: Update src-port %#x session %d sdk-id %u", __func__,
                     port->lid, index, s->sdk_id);
    if (mirror_source_index(s, port->lid) >= 0) {
        HAL_BRX_TRACE(tp_mirror, info, "Session %d : src-port %#x already exist. Skipping port add.", index, port->lid);
        return 0;
    }
    // Refused before the chip gets the port, so that nothing is left there
    // that the record does not know.
    if (s->port_cnt >= HAL_BRX_MIRROR_SOURCES_MAX) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Unable to add more ports in the source list for the session:%d port_cnt:%d ",
                      index, s->port_cnt);
        s->err = 1;
        return HAL_BRX_MIRROR_FAILED;
    }
    // Any status but success fails here, an already existing entry included, which differs from
    // erspan_lport_add. The record grows only after the chip has accepted the port.
    const kq_status_t st = mirror_sdk_port_set(KQ_ACCESS_CMD_ADD, port->lid, s->direction, s->sdk_id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR mirror set failed: %s in session %d for log_port_id %#x sdk-id %u",
                      kq_status_str(st), index, port->lid, s->sdk_id);
        s->err = 1;
        return st;
    }
    s->log_ports[s->port_cnt] = port->lid;
    s->hal_ports[s->port_cnt] = port->hal_port;
    ++s->port_cnt;
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Updated the source port %#x on session %d port_cnt %d",
                     port->lid, index, s->port_cnt);
    return 0;
}

HAL_BRX_NODISCARD uint32_t hal_brx_add_span(hal_brx_backend *backend, const char *name, const hal_if_key *analyzer,
                          uint32_t direction, uint32_t index, uint8_t truncate, uint32_t truncate_size)
{
    if (!direction_ok(direction) || !slot_free_for(index, HAL_BRX_MIRROR_TYPE_SPAN, direction))
        return HAL_BRX_MIRROR_FAILED;
    // Taken before session_new can fill the slot; the return on a failed create needs no undo, as
    // neither the record nor the chip has changed by then.
    add_undo undo(index);
    hal_brx_mirror_session *s = session_info[index];
    // Adding to an existing session reuses its SDK session; the truncation arguments then have no
    // effect, because they are applied only when the session is created.
    if (s) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "session exists %d", index);
    } else {
        kq_span_session_params_t params{};
        params.span_type = KQ_SPAN_TYPE_LOCAL_ETH;
        params.qos_mode = KQ_SPAN_QOS_MAINTAIN;
        params.truncate = truncate;
        params.truncate_size = static_cast<uint16_t>(truncate_size);
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "truncate %d truncate_size %d", truncate,
                         static_cast<int>(truncate_size));
        uint8_t id = 0;
        const kq_status_t st = mirror_sdk_session_set(KQ_ACCESS_CMD_CREATE, &params, &id);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR session create failed: %s", kq_status_str(st));
            return HAL_BRX_MIRROR_FAILED;
        }
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "sdk session id %d", id);
        s = session_new(index, HAL_BRX_MIRROR_TYPE_SPAN, direction, id, truncate, truncate_size);
        undo.sdk_created = true;
    }
    // From here on the chip may hold parts of this add, so each failure leaves through undo.run.
    if (sources_by_name(backend, index, name) != 0)
        return undo.run(true);
    uint32_t lid = 0, hal_port = 0;
    if (!span_analyzer(backend, analyzer, &lid, &hal_port))
        return undo.run(true);
    // A repeated add that names the same analyzer skips the SDK call; a new record starts with
    // analyzer_lid 0.
    if (lid != s->analyzer_lid) {
        const kq_status_t st = mirror_sdk_analyzer_set(KQ_ACCESS_CMD_ADD, lid, s->sdk_id);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR Analyzer port set failed: %s", kq_status_str(st));
            return undo.run(true);
        }
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Analyzer port %#x set for span session", lid);
        s->analyzer_lid = lid;
        s->analyzer_hal_port = hal_port;
    }
    // A session that was there before is not enabled again. A new one is enabled last, once its
    // sources and analyzer are in place.
    if (undo.existed)
        return 0;
    const kq_status_t st = kq_api_span_session_state_set(brx_handle, s->sdk_id, 1);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Mirror session state set failed: %s for session_id %d", kq_status_str(st),
                      s->sdk_id);
        return undo.run(true);
    }
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Enabled the mirror session");
    return 0;
}

HAL_BRX_NODISCARD uint32_t hal_brx_save_erspan_info(uint32_t index, uint32_t direction, const hal_ip_addr_t *src_ip,
                                  const hal_ip_addr_t *dst_ip, const char *name, uint8_t truncate,
                                  uint32_t truncate_size)
{
    // Tested here as well as in hal_brx_add_erspan, because this function can be called on its
    // own.
    if (!name_fits(index, name))
        return HAL_BRX_MIRROR_FAILED;
    // For a record that exists, just the name is merged in; addresses, direction and truncation
    // stay as first saved. port_cnt rises with each new name, so two names give 2 although no
    // logical port is known yet.
    if (hal_brx_mirror_session *s = session_info[index]) {
        if (name[0] && name_slot(s, name) != kNamePresent) {
            name_store(s, name);
            ++s->port_cnt;
        }
        return 0;
    }
    hal_brx_mirror_session *s = session_new(index, HAL_BRX_MIRROR_TYPE_ERSPAN, direction,
                                            HAL_BRX_MIRROR_SDK_ID_NONE, truncate, truncate_size);
    s->src_ip = *src_ip;
    s->dst_ip = *dst_ip;
    if (name[0]) {
        name_store(s, name);
        s->port_cnt = 1;
    }
    char dst[48], src[48];
    HAL_BRX_TRACE(tp_mirror, info, "ERSPAN info: dst_ip:%s src_ip:%s port:%s saved to work on recving route update",
                  mirror_ip_text(dst_ip, dst), mirror_ip_text(src_ip, src), name);
    hal_brx_mirror_dump_session(index);
    return 0;
}

HAL_BRX_NODISCARD uint32_t hal_brx_add_erspan(hal_brx_backend *backend, const char *name, uint32_t lport, uint32_t direction,
                            const hal_ip_addr_t *src_ip, const hal_ip_addr_t *dst_ip, uint32_t index,
                            uint8_t truncate, uint32_t truncate_size)
{
    if (!direction_ok(direction) || !slot_free_for(index, HAL_BRX_MIRROR_TYPE_ERSPAN, direction) ||
        !name_fits(index, name))
        return HAL_BRX_MIRROR_FAILED;
    add_undo undo(index);
    hal_brx_mirror_session *s = session_info[index];
    // Three cases follow from this. With reuse, the source joins a running session. With no
    // record, or one that is only remembered, the destination is resolved and an SDK session is
    // created, and undo.existed later tells those two apart.
    const bool reuse = hal_brx_mirror_session_match(index, direction, HAL_BRX_MIRROR_TYPE_ERSPAN);
    char dst[48], src[48];
    hal_nh_path nh{};
    bool bond = false;
    if (reuse) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Session %u exists", index);
    } else {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "erspan session %d doesnt exist. Resolve %s", index,
                         mirror_ip_text(dst_ip, dst));
        hal_brx_acl_ipv4_resolve(backend, dst_ip->addr, &nh);
        // An unresolved destination is not an error: the request is remembered and 0 is returned
        // although the chip holds nothing. The same is done below when the next hop has no ifindex
        // or its MAC is still zero.
        if (nh.ifkey.type == HAL_IF_TYPE_UNKNOWN) {
            HAL_BRX_TRACE(tp_mirror, info, "dest ip:%s not resolved", mirror_ip_text(dst_ip, dst));
            HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "ERSPAN info: session %d src_ip:%s, port:%s", index,
                             mirror_ip_text(src_ip, src), name);
            return hal_brx_save_erspan_info(index, direction, src_ip, dst_ip, name, truncate, truncate_size);
        }
        HAL_BRX_TRACE(tp_mirror, info, "dest ip:%s resolved for session %d", mirror_ip_text(dst_ip, dst), index);
        uint16_t vlan = 0;
        if (!erspan_egress(nh, &vlan, &bond))
            return HAL_BRX_MIRROR_FAILED;
        const int ifindex = hal_if_key_to_ifindex(&nh.ifkey);
        if (ifindex == 0)
            return hal_brx_save_erspan_info(index, direction, src_ip, dst_ip, name, truncate, truncate_size);
        arp_by_dstip(ifindex, dst_ip->addr);
        kq_span_session_params_t params{};
        if (hal_get_interface_mac(ifindex, params.mac_src) != 0) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR Failed to get the local mac address for nh if_key:%d", ifindex);
            return HAL_BRX_MIRROR_FAILED;
        }
        static const uint8_t kZeroMac[6] = {};
        // The next hop's MAC becomes the outer destination MAC, which the chip needs when the
        // session is created. Without one the session has to wait in the remembered state.
        if (std::memcmp(nh.mac, kZeroMac, 6) == 0) {
            HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "MAC address is zero arp cache not updated");
            return hal_brx_save_erspan_info(index, direction, src_ip, dst_ip, name, truncate, truncate_size);
        }
        params.span_type = KQ_SPAN_TYPE_REMOTE_ETH_L3;
        params.qos_mode = KQ_SPAN_QOS_MAINTAIN;
        params.vid = vlan;
        // The mirrored packets are wrapped in an outer header built from these fields: the next
        // hop's MAC and VLAN, and the session's own IP addresses. They are fixed at creation, so
        // all sources of the session share them.
        std::memcpy(params.mac_dest, nh.mac, 6);
        hal_ip_addr_to_hw(HAL_AF_INET, dst_ip->addr, &params.dest_ip);
        hal_ip_addr_to_hw(HAL_AF_INET, src_ip->addr, &params.src_ip);
        // 255 is the largest value the 8-bit TTL field can hold.
        params.ttl = 255;
        params.truncate = truncate;
        params.truncate_size = static_cast<uint16_t>(truncate_size);
        params.encap_version = 4;
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "truncate %d truncate_size %d", truncate,
                         static_cast<int>(truncate_size));
        if (HAL_BRX_TRACE_ENABLED(HAL_BRX_LOG_SPAN, tp_mirror, dbg)) {
            char smac[18], dmac[18];
            HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "src_mac %s dest_mac %s",
                             hal_brx::mirror_mac_text(params.mac_src, smac),
                             hal_brx::mirror_mac_text(params.mac_dest, dmac));
        }
        uint8_t id = 0;
        const kq_status_t st = mirror_sdk_session_set(KQ_ACCESS_CMD_CREATE, &params, &id);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR erspan session create failed for id %d: %s", index, kq_status_str(st));
            return HAL_BRX_MIRROR_FAILED;
        }
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "erspan session create successful for sess %d, sdk-id %u",
                         index, id);
        s = session_new(index, HAL_BRX_MIRROR_TYPE_ERSPAN, direction, id, truncate, truncate_size);
        undo.sdk_created = true;
    }
    uint32_t status = 0;
    // True only for a remembered session that has just received its SDK session.
    if (undo.existed && undo.sdk_created) {
        // A remembered session is programmed now: every name it remembered
        // comes along, not only this add's, or they would never be mirrored.
        name_store(s, name);
        // Until now the count was one of names. It must restart at 0 because sources are appended
        // at log_ports[port_cnt]; with 2 names remembered, the first port would otherwise land at
        // index 2 behind two empty entries. The name was stored just before so that the walk
        // covers it too.
        s->port_cnt = 0;
        status = remembered_sources(backend, index, name);
        if (status != 0)
            return undo.run(false);
        hal_brx_mirror_dump_session(index);
    } else if (name[0]) {
        status = sources_by_name(backend, index, name);
        // The name is stored only after its ports are in, so a failed name is not left in the
        // record.
        if (status != 0)
            return undo.run(false);
        name_store(s, name);
        hal_brx_mirror_dump_session(index);
    }
    if (!name[0]) {
        status = erspan_lport_add(index, lport);
        // A port the chip already had is no reason to undo the session.
        if (status != 0 && status != KQ_STATUS_ENTRY_ALREADY_EXISTS)
            return undo.run(false);
    }
    // A reused session already has its analyzer, state and addresses, and nh was not resolved in
    // this call, so the steps below must not run for it. The already-exists status can reach the
    // caller on this path; a newly programmed session returns 0 instead.
    if (reuse)
        return status;
    uint32_t lid = 0, hal_port = 0;
    if (!erspan_analyzer(backend, nh, bond, &lid, &hal_port))
        return undo.run(false);
    if (lid != s->analyzer_lid) {
        uint32_t lag = 0;
        // A bond's member is allowed when it was picked by erspan_analyzer for a bond egress; a
        // next hop that is itself a bond member port is refused.
        if (!bond && nh.ifkey.type == HAL_IF_TYPE_PORT &&
            hal_brx_bond_master_find_by_slave_port(backend, nh.ifkey.id, &lag) == 0) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR Bond member can't be an analyzer port");
            return undo.run(false);
        }
        const kq_status_t st = mirror_sdk_analyzer_set(KQ_ACCESS_CMD_ADD, lid, s->sdk_id);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_mirror, err, "ERR Analyzer port set failed: %s", kq_status_str(st));
            return undo.run(false);
        }
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Analyzer port set for span session %d: %#x", index, lid);
        s->analyzer_lid = lid;
        s->analyzer_hal_port = hal_port;
    }
    // Enabled last, with sources and analyzer already set. The addresses and next-hop MAC are
    // recorded only after this succeeds.
    const kq_status_t st = kq_api_span_session_state_set(brx_handle, s->sdk_id, 1);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Session set failed: %s", kq_status_str(st));
        return undo.run(false);
    }
    s->src_ip = *src_ip;
    s->dst_ip = *dst_ip;
    std::memcpy(s->nh_mac, nh.mac, 6);
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Session %d Enabled sdk-id %u", index, s->sdk_id);
    return 0;
}

HAL_BRX_NODISCARD uint32_t hal_brx_port_mirror_add(hal_brx_backend *backend, uint32_t type, const char *name,
                                 const hal_if_key *analyzer, const hal_ip_addr_t *src_ip,
                                 const hal_ip_addr_t *dst_ip, uint32_t direction, uint32_t index,
                                 uint8_t truncate, uint32_t truncate_size)
{
    // The single index check for the add path; hal_brx_add_span and hal_brx_add_erspan index the
    // session table without testing again.
    if (index >= HAL_BRX_MIRROR_SESSIONS) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Invalid mirror session index %u", index);
        return HAL_BRX_MIRROR_FAILED;
    }
    if (!name)
        name = "";
    // A known type without the pointers it needs falls through to the unsupported-type error, so
    // the functions below can dereference them freely.
    if (type == HAL_BRX_MIRROR_TYPE_SPAN && analyzer)
        return hal_brx_add_span(backend, name, analyzer, direction, index, truncate, truncate_size);
    if (type == HAL_BRX_MIRROR_TYPE_ERSPAN && src_ip && dst_ip)
        return hal_brx_add_erspan(backend, name, 0, direction, src_ip, dst_ip, index, truncate, truncate_size);
    HAL_BRX_TRACE(tp_mirror, err, "ERR Unsupported mirror session type %u for session %u", type, index);
    return HAL_BRX_MIRROR_FAILED;
}

HAL_BRX_NODISCARD uint32_t hal_brx_port_mirror_del(hal_brx_backend *, uint32_t, uint32_t index, const char *,
                                 const hal_ip_addr_t *, const hal_ip_addr_t *, uint32_t direction)
{
    if (index >= HAL_BRX_MIRROR_SESSIONS) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Invalid mirror session index %u", index);
        return HAL_BRX_MIRROR_FAILED;
    }
    if (!direction_ok(direction))
        return HAL_BRX_MIRROR_FAILED;
    hal_brx_mirror_session *s = session_info[index];
    // Deleting a session that is not there is logged but returns 0, so a repeated delete succeeds.
    if (!s) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Session %d doesn't exist", index);
        return 0;
    }
    // A remembered session has no SDK objects, so freeing the record is enough. For a programmed
    // one a failed teardown returns before the free: the record stays, and the delete can be
    // called again.
    if (s->sdk_id == HAL_BRX_MIRROR_SDK_ID_NONE) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "Session-%d: Invalid SDK session, skip hw delete", index);
    } else if (const uint32_t st = hal_brx::mirror_session_teardown(index); st != 0) {
        return st;
    }
    hal_brx::mirror_session_free(index);
    return 0;
}

uint32_t hal_brx_get_mirror_truncate_size_min(hal_brx_backend *)
{
    rm_resources_t limits;
    // Reads the limits of the chip type found in dev_hw_info. A failed lookup returns 0, which
    // callers must not take for a real minimum.
    const int st = rm_chip_limits_get(dev_hw_info.chip_type, &limits);
    if (st != 0) {
        HAL_BRX_TRACE(tp_mirror, err, "ERR Failed to get chip-limits %s", kq_status_str(st));
        return 0;
    }
    const uint32_t min = rm_resources_u32_get(&limits, RM_CHIP_LIMIT_MIN_TRUNCATE_SIZE_OFFSET);
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_SPAN, tp_mirror, dbg, "chip-type %s Min truncate-size %u Max truncate-size %u",
                     kq_chip_types_str(static_cast<int>(dev_hw_info.chip_type)), min,
                     rm_resources_u32_get(&limits, RM_CHIP_LIMIT_MAX_TRUNCATE_SIZE_OFFSET));
    return min;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_mirror_add);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_mirror_del);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_get_mirror_truncate_size_min);
