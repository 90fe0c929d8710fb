// The shared ACL resources: L4 port range checkers, policers, flow counters,
// PBS port lists, user tokens and marks, each reference counted in the ACL
// engine's tables so rules naming the same object share one SDK object, made
// by its first user and destroyed with its last; and the ACL layer's names
// and conversions.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string_view>
#include <vector>

#include "hal_brx_acl.h"
#include "host_ifc/hal_brx_policer_units.h"
#include "hal_brx_acl_res.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

// A reference count or free that a correct caller never reaches.
#define HAL_BRX_ACL_INVARIANT(cond, text) \
    do { if (!(cond)) hal_brx_module_fatal(text, __FILE__, __LINE__); } while (0)

namespace {

template <size_t N>
const char *name_of(const std::array<const char *, N> &names, uint32_t index)
{
    // An index past the table or an empty slot gives an empty string, so the result can be printed
    // without a check.
    return index < N && names[index] ? names[index] : "";
}

// ---- PBS ----------------------------------------------------------------------

size_t pbs_key_len(const hal_brx_acl_pbs_key *key)
{
    // The table key is the count plus the used interface keys. Lists of different length therefore
    // never match, and neither the ports nor the switch id take part, so an entry is still found
    // after its ports have changed.
    return sizeof(uint32_t) + sizeof(hal_if_key) * key->key.num_if_keys;
}

// The logical port a PBS list programs for an interface: its default vport
// when it has one, else its own lid; 0 while it has no record or is a bond
// member (its bond carries the traffic).
uint32_t pbs_lid_of(hal_brx_backend *backend, const hal_if_key *key, uint32_t *swid)
{
    const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    *swid = 0;
    if (!ifp)
        return 0;
    *swid = ifp->swid;
    // The switch id is filled in before this return, so a bond member is still checked against the
    // other interfaces when a key is built.
    if (ifp->hal_if.flags & HAL_IF_FLAG_BOND_MEMBER)
        return 0;
    if (ifp->default_vport && ifp->default_vport->vport_lid)
        return ifp->default_vport->vport_lid;
    return ifp->lid;
}

// The ports one PBS call hands the SDK, built for that call: the key's entry
// type and its logical ports, without the slots that are not programmed.
struct hal_brx_acl_pbs_port_list {
    uint32_t entry_type;
    std::vector<uint32_t> log_ports;
};

hal_brx_acl_pbs_port_list pbs_port_list_of(const hal_brx_acl_pbs_key *key)
{
    hal_brx_acl_pbs_port_list list{key->entry_type, {}};
    // A slot with lid 0 has nothing to program now. The list can thus be shorter than the
    // interface list, or empty; hal_brx_acl_pbs_scan_update adds the port later.
    for (uint32_t i = 0; i < key->key.num_if_keys; ++i)
        if (key->lids[i])
            list.log_ports.push_back(key->lids[i]);
    return list;
}

HAL_BRX_NODISCARD kq_status_t pbs_sdk_set(uint32_t cmd, uint8_t swid, const hal_brx_acl_pbs_port_list &ports, uint32_t *pbs_id)
{
    // The SDK entry points into the vector of ports, which must stay unchanged until the call
    // returns.
    const kq_acl_pbs_entry_t list{ports.entry_type, static_cast<uint32_t>(ports.log_ports.size()),
                                  ports.log_ports.data()};
    const kq_status_t rc = kq_api_acl_policy_based_switching_set(brx_handle, static_cast<kq_access_cmd_t>(cmd), swid,
                                                                 cmd == KQ_ACCESS_CMD_DELETE ? nullptr : &list, pbs_id);
    HAL_BRX_SDK_TRACE(acl_policy_based_switching_set, cmd, rc);
    return rc;
}

const char *pbs_cmd_name(uint32_t cmd)
{
    switch (cmd) {
    case KQ_ACCESS_CMD_ADD_PORTS:
        return "ADD_PORTS";
    case KQ_ACCESS_CMD_DELETE_PORTS:
        return "DELETE_PORTS";
    default:
        return "UNKNOWN";
    }
}

// Adds or removes one port of an entry and records the result in its slot. Port 0 means nothing to
// program and succeeds without a call.
HAL_BRX_NODISCARD bool pbs_entry_update(hal_brx_acl_pbs_entry *entry, uint32_t slot, uint32_t port, uint32_t cmd)
{
    if (port == 0)
        return true;
    const kq_status_t rc = pbs_sdk_set(cmd, static_cast<uint8_t>(entry->key->swid),
                                       {entry->key->entry_type, {port}}, &entry->pbs_id);
    if (rc != KQ_STATUS_SUCCESS) {
        hal_brx_acl_errlog("%s failed for pbs_id %u: %s", pbs_cmd_name(cmd), entry->pbs_id, kq_status_str(rc));
        return false;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "pbs_id %u %s lid 0x%x", entry->pbs_id, pbs_cmd_name(cmd), port);
    // The slot changes only after the chip accepted the call, so it tells what the chip holds.
    // Replacing 0x10001 with 0x10005 takes it from 0x10001 to 0 to 0x10005; if the add is refused
    // it stays 0, and the next scan for that interface tries the add again.
    entry->key->lids[slot] = cmd == KQ_ACCESS_CMD_ADD_PORTS ? port : 0;
    return true;
}

// ---- user tokens --------------------------------------------------------------

HAL_BRX_NODISCARD bool token_free(const hal_brx_acl_bitmap &bm, uint32_t t)
{
    // A set bit means free. Token 10 is bit 2 of byte 1. The range test comes first so that no
    // byte past the bitmap is read.
    return t < bm.bits && (bm.bytes[t / 8] >> (t % 8)) & 1;
}

int token_first_free(const hal_brx_acl_bitmap &bm)
{
    // Finds the first byte with a free bit and takes its lowest one: for bytes 0x00, 0x0c that is
    // 8 + 2 = 10. The size is rounded up to whole bytes, so unused bits of the last byte must be
    // kept 0, as they are not checked here.
    for (uint32_t byte = 0; byte < (bm.bits + 7) / 8; ++byte)
        if (bm.bytes[byte])
            return static_cast<int>(byte * 8 + static_cast<uint32_t>(__builtin_ctz(bm.bytes[byte])));
    return -1;
}

} // namespace

extern "C" {

// ---- names and conversions ---------------------------------------------------------

const char *hal_brx_dir_name_get(uint32_t dir)
{
    static constexpr std::array<const char *, 4> names{"ingress", "egress", "rif_ingress", "rif_egress"};
    return name_of(names, dir);
}

const char *hal_brx_table_name_get(uint32_t index)
{
    static constexpr std::array<const char *, 3> names{"filter", "mangle", "nat"};
    return name_of(names, index);
}

const char *hal_brx_table_type_name_get(uint32_t index)
{
    // The entries stand in threes by table (mangle, filter, nat), each in the order IPv4, IPv6,
    // bridge. Index 7 is thus 2 * 3 + 1, the IPv6 nat table. A change of order must go along with
    // hal_acl_table_type_to_brx_table_type and with is_ebtables.
    static constexpr std::array<const char *, 9> names{
        "iptables_mangle",  "ip6tables_mangle", "ebtables_mangle", "iptables_filter", "ip6tables_filter",
        "ebtables_filter", "iptables_nat",     "ip6tables_nat",   "ebtables_nat"};
    return name_of(names, index);
}

const char *hal_brx_hook_name_get(uint32_t index)
{
    static constexpr std::array<const char *, 7> names{"input",       "forward_span", "innner_span",  "forward",
                                                       "pre-routing", "post-routing", "forward_dot1x"};
    return name_of(names, index);
}

const char *hal_brx_mirror_dir_name_get(uint32_t index)
{
    static constexpr std::array<const char *, 3> names{nullptr, "ingress", "egress"};
    return name_of(names, index);
}

const char *hal_brx_flx_acl_owner_to_string(uint32_t owner)
{
    static constexpr std::array<const char *, 7> names{"iacl-prologue", "non-nft",       "dynamic-nat", "nft",
                                                       "pbr",           "iacl-epilogue", "reflexive-acl"};
    // Unlike the tables above, an owner out of range gives a visible word instead of an empty
    // string.
    return owner < names.size() ? names[owner] : "invalid";
}

// A chain index or family the daemon should not send is refused with a text
// (the "none" hook and table type), never trusted.
uint32_t hal_acl_chain_index_to_brx_hook(uint32_t chain_index)
{
    // The results index hal_brx_hook_name_get: 0 is input, 3 forward, 4 pre-routing and 5
    // post-routing. Chain index 2 is refused like any unlisted one; the answer 7 lies one past the
    // last hook and has an empty name.
    switch (chain_index) {
    case 0:
        return 0;
    case 1:
        return 3;
    case 3:
        return 4;
    case 4:
        return 5;
    default:
        hal_brx_acl_errlog("unsupported chain index %u", chain_index);
        return 7;
    }
}

uint32_t hal_acl_table_type_to_brx_table_type(uint32_t kind, uint32_t family)
{
    // For IPv4 and IPv6, kind 0 is the filter table, 2 is nat and any other is mangle, so kind 2
    // of IPv6 gives 7. The bridge family knows only filter (5) and, for every other kind, nat (8).
    // The refusal value 9 lies one past the last table type.
    switch (family) {
    case HAL_ACL_FAMILY_EB:
        return kind == 0 ? 5 : 8;
    case HAL_ACL_FAMILY_IP:
        return kind == 0 ? 3 : kind == 2 ? 6 : 0;
    case HAL_ACL_FAMILY_IP6:
        return kind == 0 ? 4 : kind == 2 ? 7 : 1;
    default:
        hal_brx_acl_errlog("unsupported rule family %u", family);
        return 9;
    }
}

// ---- L4 port ranges -------------------------------------------------------------

void hal_brx_acl_l4_range_t_init(uint16_t min, uint16_t max, uint32_t direction, hal_brx_acl_l4_range_t *out)
{
    // The whole struct serves as hash key, byte for byte. Clearing it first keeps any padding
    // equal, so that two records of the same range compare equal.
    std::memset(out, 0, sizeof *out);
    out->min = min;
    out->max = max;
    out->direction = direction;
}

// Returns the id of a range checker and takes one reference on it, to be given back through
// hal_brx_acl_l4_range_unset with the same bounds and direction. Failure is
// HAL_BRX_ACL_RANGE_NONE, not 0, which can be a real id.
uint8_t hal_brx_acl_l4_range_set(hal_brx_backend *backend, uint16_t min, uint16_t max, uint32_t direction)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR Policy-engine is NULL");
        return HAL_BRX_ACL_RANGE_NONE;
    }
    hal_brx_acl_l4_range_t attr;
    hal_brx_acl_l4_range_t_init(min, max, direction, &attr);
    void *found = nullptr;
    if (hash_table_find(data->l4_range_ht, &attr, sizeof attr, &found)) {
        auto *e = static_cast<hal_brx_acl_l4_range_entry *>(found);
        // A range already in use costs no chip call. Two rules on ports 1000 to 2000 in the same
        // direction share one checker with a count of 2.
        ++e->ref_count;
        return e->hw_id;
    }
    kq_acl_port_range_t sdk{};
    static_assert(sizeof sdk == sizeof attr);
    // The bytes are copied as they are, so the two structs must agree in layout as well as in
    // size; the assertion checks only the size.
    std::memcpy(&sdk, &attr, sizeof sdk);
    uint8_t id = HAL_BRX_ACL_RANGE_NONE;
    const kq_status_t rc = kq_api_acl_l4_port_range_set(brx_handle, KQ_ACCESS_CMD_ADD, &sdk, &id);
    HAL_BRX_SDK_TRACE(acl_l4_port_range_set, KQ_ACCESS_CMD_ADD, rc);
    // Running out of checkers is reported to the caller without an error line, unlike the other
    // refusals below.
    if (rc == KQ_STATUS_NO_RESOURCES)
        return HAL_BRX_ACL_RANGE_NONE;
    if (rc != KQ_STATUS_SUCCESS) {
        hal_brx_acl_errlog("range creation failed range dir - %d, min - %d, max - %d: %s", static_cast<int>(direction),
                           min, max, kq_status_str(rc));
        return HAL_BRX_ACL_RANGE_NONE;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "range_id %u range_dir %u", id, direction);
    // An id at or above the "none" value could not be told from a failure by the callers.
    HAL_BRX_ACL_INVARIANT(id < HAL_BRX_ACL_RANGE_NONE, "range_id < (16)");
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_acl_l4_range_entry, 1);
    e->attr = attr;
    e->hw_id = id;
    e->ref_count = 1;
    if (!hash_table_add(data->l4_range_ht, &e->attr, sizeof e->attr, e)) {
        std::free(e);
        HAL_BRX_ERR("ERR add to l4_range_ht failed for range_id %d", id);
    }
    return id;
}

// Gives back one reference. A range that is not in the table is ignored; the checker is deleted
// when the count reaches 0.
void hal_brx_acl_l4_range_unset(hal_brx_backend *backend, uint16_t min, uint16_t max, uint32_t direction)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return;
    hal_brx_acl_l4_range_t attr;
    hal_brx_acl_l4_range_t_init(min, max, direction, &attr);
    void *found = nullptr;
    if (!hash_table_find(data->l4_range_ht, &attr, sizeof attr, &found))
        return;
    auto *e = static_cast<hal_brx_acl_l4_range_entry *>(found);
    if (e->ref_count > 0)
        --e->ref_count;
    if (e->ref_count != 0)
        return;
    // The local attr is the lookup key here. The record itself is still needed for its id and is
    // freed at the end, whether or not the chip accepted the delete.
    hash_table_delete(data->l4_range_ht, &attr, sizeof attr, nullptr);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "range_id %u range_dir %u", e->hw_id, direction);
    kq_acl_port_range_t sdk{};
    std::memcpy(&sdk, &attr, sizeof sdk);
    uint8_t id = e->hw_id;
    const kq_status_t rc = kq_api_acl_l4_port_range_set(brx_handle, KQ_ACCESS_CMD_DELETE, &sdk, &id);
    HAL_BRX_SDK_TRACE(acl_l4_port_range_set, KQ_ACCESS_CMD_DELETE, rc);
    if (rc != KQ_STATUS_SUCCESS)
        hal_brx_acl_errlog("range delete failed: range-dir - %d, min - %d, max - %d, %s", static_cast<int>(direction),
                           min, max, kq_status_str(rc));
    std::free(e);
}

void hal_brx_acl_l4_range_dump_all(hal_brx_backend *backend, std::FILE *out)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return;
    std::fprintf(out, "Number of range checkers: %d\n", hash_table_count(data->l4_range_ht));
    hash_table_foreach(
        data->l4_range_ht,
        [](void *value, void *arg) {
            const auto *e = static_cast<hal_brx_acl_l4_range_entry *>(value);
            const char *dir = e->attr.direction == 0 ? "source" : e->attr.direction == 1 ? "destination" : "both";
            std::fprintf(static_cast<std::FILE *>(arg), "  dir: %s\tmin %u\tmax %u\thw_id %u\trefcount %u\n", dir,
                         e->attr.min, e->attr.max, e->hw_id, e->ref_count);
            return HASH_TABLE_WALK_CONTINUE;
        },
        out);
    std::fprintf(out, "\n");
}

// ---- policers ---------------------------------------------------------------------

uint32_t hal_acl_meter_to_brx_meter(uint32_t meter)
{
    // Only meter mode 1 counts packets (type 0, as the dump prints it); all others measure
    // traffic.
    return meter == 1 ? 0 : 1;
}

// Builds the SDK attributes from the daemon's numbers: scales them by the meter mode, sets the
// type fields, and leaves rates and bursts to hal_brx_policer_units_get. Returns 0 when that
// conversion fails.
uint8_t hal_brx_acl_policer_attrib_t_init(uint32_t meter, uint8_t color_mode, uint32_t pir, uint32_t cir,
                                          uint32_t cbs, uint32_t ebs, kq_policer_attributes_t *out)
{
    std::memset(out, 0, sizeof *out);
    // Widened before scaling, since the product can pass 32 bits: a rate of 1,000,000 in mode 4
    // becomes 8,000,000,000.
    uint64_t p = pir, r = cir, b = cbs, e = ebs;
    uint64_t scale = 1;
    out->ir_units = 0;
    // One factor applies to rates and bursts alike. In mode 3 a rate of 125,000 and a burst of
    // 1,500 become 1,000,000 and 12,000. Mode 2 has the same factor but other rate units; modes 1
    // and 5 pass the numbers through.
    switch (meter) {
    case 2:
        scale = 8;
        out->ir_units = 1;
        break;
    case 3:
        scale = 8;
        break;
    case 4:
        scale = 8000;
        break;
    default:
        break;
    }
    p *= scale;
    r *= scale;
    b *= scale;
    e *= scale;
    out->meter_type = hal_acl_meter_to_brx_meter(meter);
    // A peak rate of 0 selects the single-rate type, which is how the plain police action asks for
    // it.
    out->rate_type = p ? 2 : 1;
    out->color_aware = color_mode == 2;
    out->yellow_action = 2;
    out->red_action = 1;
    return hal_brx_policer_units_get(out->meter_type, p, r, b, e, out);
}

uint8_t hal_brx_acl_rule_policer_attrib_get(hal_brx_backend *, const hal_acl_rule *rule, kq_policer_attributes_t *out)
{
    const hal_acl_police &p = rule->action.police;
    // The peak rate of this action arrives in p.burst and the committed rate in p.rate. Mode 5
    // does not scale, so the bursts are multiplied by 8 in the call: a cbs of 2,000 bytes goes in
    // as 16,000.
    if (rule->action_flags & HAL_ACL_ACTION_POLICE_TRTCM) {
        // Two-rate three-colour: committed rate, peak rate, bursts in bytes.
        if (hal_brx_acl_policer_attrib_t_init(5, p.color_mode, p.burst, p.rate, p.cbs * 8, p.ebs * 8, out))
            return 1;
        hal_brx_acl_errlog("tricolor conversion failed pir %u cir %u cbs %u ebs %u", p.burst, p.rate, p.cbs, p.ebs);
        return 0;
    }
    // A plain policer has no peak rate, ignores colours (mode 1) and uses its one burst for both
    // burst sizes.
    if (hal_brx_acl_policer_attrib_t_init(p.meter_mode, 1, 0, p.rate, p.burst, p.burst, out))
        return 1;
    hal_brx_acl_errlog("conversion failed mode %u rate %u burst %u", p.meter_mode, p.rate, p.burst);
    return 0;
}

// Creates a new policer at each call. The table is keyed by the chip's id and not by the
// attributes, so two calls with equal rates give two policers, each starting with one reference.
uint64_t hal_brx_acl_policer_set(hal_brx_backend *backend, const kq_policer_attributes_t *attr)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        hal_brx_acl_errlog("policy engine NULL");
        return HAL_BRX_ACL_POLICER_NONE;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "type %u eid %u cir %u cbs %u ebs %u", attr->meter_type, attr->eir,
                   attr->cir, attr->cbs, attr->ebs);
    kq_policer_id_t id = HAL_BRX_ACL_POLICER_NONE;
    const kq_status_t rc = kq_api_policer_set(brx_handle, KQ_ACCESS_CMD_CREATE, attr, &id);
    HAL_BRX_SDK_TRACE(policer_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        hal_brx_acl_errlog("policer creation failed, type %u eid %u cir %u cbs %u ebs %u: %s", attr->meter_type,
                           attr->eir, attr->cir, attr->cbs, attr->ebs, kq_status_str(rc));
        return HAL_BRX_ACL_POLICER_NONE;
    }
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_acl_policer_entry, 1);
    e->attr = *attr;
    e->policer_id = id;
    e->ref_count = 1;
    if (!hash_table_add(data->policer_ht, &e->policer_id, sizeof e->policer_id, e)) {
        HAL_BRX_ERR("ERR unexpected duplicate ID %lu", static_cast<unsigned long>(id));
        std::free(e);
    }
    return id;
}

// Looks the record up without taking a reference, so the pointer is good only until the policer's
// last unset.
hal_brx_acl_policer_entry *hal_brx_acl_policer_find_by_id(hal_brx_backend *backend, uint64_t policer_id)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return nullptr;
    void *found = nullptr;
    return hash_table_find(data->policer_ht, &policer_id, sizeof policer_id, &found)
               ? static_cast<hal_brx_acl_policer_entry *>(found)
               : nullptr;
}

void hal_brx_acl_policer_unset(hal_brx_backend *backend, uint64_t policer_id)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return;
    hal_brx_acl_policer_entry *e = hal_brx_acl_policer_find_by_id(backend, policer_id);
    if (!e)
        return;
    // A record with no references should have left the table already, so a count of 0 stops the
    // module instead of wrapping round.
    HAL_BRX_ACL_INVARIANT(e->ref_count != 0, "policer->ref_count");
    if (--e->ref_count)
        return;
    hash_table_delete(data->policer_ht, &policer_id, sizeof policer_id, nullptr);
    kq_policer_id_t id = policer_id;
    // The destroy call still reads the attributes from the record, so the free must come after it.
    const kq_status_t rc = kq_api_policer_set(brx_handle, KQ_ACCESS_CMD_DESTROY, &e->attr, &id);
    HAL_BRX_SDK_TRACE(policer_set, KQ_ACCESS_CMD_DESTROY, rc);
    if (rc != KQ_STATUS_SUCCESS)
        hal_brx_acl_errlog("policer %lu delete failed: %s", static_cast<unsigned long>(policer_id), kq_status_str(rc));
    std::free(e);
}

uint8_t hal_brx_acl_policer_counter_get(hal_brx_backend *, uint64_t policer_id, uint64_t *drops)
{
    *drops = 0;
    // A rule without a policer reads as 0 drops and success, so callers need no case of their own
    // for it.
    if (policer_id == HAL_BRX_ACL_POLICER_NONE)
        return 1;
    const kq_status_t rc = kq_api_policer_counters_get(brx_handle, policer_id, drops);
    if (rc != KQ_STATUS_SUCCESS) {
        hal_brx_acl_errlog("policer %lu counter failed: %s", static_cast<unsigned long>(policer_id), kq_status_str(rc));
        return 0;
    }
    return 1;
}

void hal_brx_acl_policer_dump_all(hal_brx_backend *backend, std::FILE *out)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data)
        return;
    std::fprintf(out, "Number of policers: %d\n", hash_table_count(data->policer_ht));
    hash_table_foreach(
        data->policer_ht,
        [](void *value, void *arg) {
            const auto *e = static_cast<hal_brx_acl_policer_entry *>(value);
            // The whole 64-bit id: the SDK's ids need not fit 32 bits.
            std::fprintf(static_cast<std::FILE *>(arg), "  type: %s\tcir %u\tcbs %u\thw_id %lu\trefcount %u\n",
                         e->attr.meter_type == 0 ? "packet" : "traffic", e->attr.cir, e->attr.cbs,
                         static_cast<unsigned long>(e->policer_id), e->ref_count);
            return HASH_TABLE_WALK_CONTINUE;
        },
        out);
    std::fprintf(out, "\n");
}

// ---- flow counters -------------------------------------------------------------

kq_status_t hal_brx_acl_counter_set(hal_brx_backend *, kq_flow_counter_id_t *id, uint8_t *reported)
{
    // The counter kind given here must be the one given when the counter is released, so each set
    // function has its own unset: this one pairs with hal_brx_acl_counter_unset, the packet
    // variant with hal_brx_acl_packet_counter_unset.
    return hal_brx_sdk_flow_counter_set(brx_handle, HAL_BRX_COUNTER_ACL, id, reported);
}

kq_status_t hal_brx_acl_packet_counter_set(hal_brx_backend *, kq_flow_counter_id_t *id, uint8_t *reported)
{
    return hal_brx_sdk_flow_counter_set(brx_handle, HAL_BRX_COUNTER_ACL_PACKETS, id, reported);
}

void hal_brx_acl_counter_unset(hal_brx_backend *, kq_flow_counter_id_t id)
{
    // The status is dropped on purpose, as the wrapper has logged it. The packet variant below
    // returns it to the caller instead.
    hal_brx::dropped(hal_brx_sdk_flow_counter_unset(brx_handle, HAL_BRX_COUNTER_ACL, id), hal_brx::why::logged);
}

kq_status_t hal_brx_acl_packet_counter_unset(hal_brx_backend *, kq_flow_counter_id_t id)
{
    return hal_brx_sdk_flow_counter_unset(brx_handle, HAL_BRX_COUNTER_ACL_PACKETS, id);
}

uint8_t hal_brx_acl_counter_get(hal_brx_backend *, kq_flow_counter_id_t id, kq_flow_counter_set_t *out)
{
    // Id 0 stands for no counter. Reading it fails, as there is nothing to put in out, while
    // clearing it in the next function succeeds, as there is nothing to clear.
    if (id == 0)
        return 0;
    return hal_brx_sdk_flow_counter_get(brx_handle, id, out, 0) == KQ_STATUS_SUCCESS;
}

uint8_t hal_brx_acl_counter_clear(hal_brx_backend *, kq_flow_counter_id_t id)
{
    if (id == 0)
        return 1;
    return hal_brx_sdk_flow_counter_clear(brx_handle, id) == KQ_STATUS_SUCCESS;
}

// ---- policy-based switching -------------------------------------------------------

hal_brx_acl_pbs_key *hal_brx_acl_pbs_key_alloc(hal_brx_backend *backend, uint32_t count, hal_if_key *const *keys)
{
    // Duplicates collapse: the key is the set of interfaces.
    hash_table_t *distinct = hash_table_alloc(4);
    std::vector<hal_if_key> order;
    for (uint32_t i = 0; i < count; ++i) {
        if (!keys[i])
            continue;
        hal_if_key k = *keys[i];
        // The add fails for a key seen before, so each interface enters order once: the list A, B,
        // A with a null slot gives A, B.
        if (hash_table_add(distinct, &k, sizeof k, keys[i]))
            order.push_back(k);
    }
    hash_table_free(distinct);
    const uint32_t n = static_cast<uint32_t>(order.size());
    if (n == 0)
        return nullptr;

    auto *key = static_cast<hal_brx_acl_pbs_key *>(
        HAL_BRX_CALLOC(1, sizeof(hal_brx_acl_pbs_key) + sizeof(hal_if_key) * n));
    // Slot i of lids belongs to slot i of if_keys; all code that moves one must move the other.
    key->lids = HAL_BRX_CALLOC_OF(uint32_t, n);
    key->entry_type = 4;
    bool bad = false;
    for (uint32_t i = 0; i < n; ++i) {
        key->key.if_keys[i] = order[i];
        ++key->key.num_if_keys;
        uint32_t swid = 0;
        key->lids[i] = pbs_lid_of(backend, &order[i], &swid);
        // The first interface sets the switch id and each later one must agree, because the SDK
        // call takes one switch id for the whole list. Ids 0, 0, 1 are refused at the third
        // interface.
        if (i > 0 && swid != key->swid) {
            char name[256];
            hal_brx_if_key_to_str(&order[i], name, sizeof name);
            hal_brx_acl_errlog("interface - %s, mixing PBS ports in different swids %u and %u is not allowed", name,
                               swid, key->swid);
            bad = true;
            break;
        }
        key->swid = swid;
    }
    if (bad) {
        hal_brx_acl_pbs_key_free(backend, key);
        return nullptr;
    }
    HAL_BRX_ACL_INVARIANT(key->key.num_if_keys == n, "pbs_key->key.num_if_keys == num_if_keys");
    // Sorted by the key bytes, each slot's port moving with its interface.
    std::vector<uint32_t> idx(n);
    // Sorting indices lets both arrays follow one order. The order makes the key independent of
    // how the rule listed its interfaces. Keys C, A, B with ports 30, 10, 20 give the indices 1,
    // 2, 0, and so A, B, C with 10, 20, 30.
    std::iota(idx.begin(), idx.end(), 0u);
    std::sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) {
        return std::memcmp(&key->key.if_keys[a], &key->key.if_keys[b], sizeof(hal_if_key)) < 0;
    });
    std::vector<hal_if_key> sorted_keys(n);
    std::vector<uint32_t> sorted_lids(n);
    for (uint32_t i = 0; i < n; ++i) {
        sorted_keys[i] = key->key.if_keys[idx[i]];
        sorted_lids[i] = key->lids[idx[i]];
    }
    std::copy(sorted_keys.begin(), sorted_keys.end(), key->key.if_keys);
    std::copy(sorted_lids.begin(), sorted_lids.end(), key->lids);
    return key;
}

void hal_brx_acl_pbs_key_free(hal_brx_backend *, hal_brx_acl_pbs_key *key)
{
    if (!key)
        return;
    std::free(key->lids);
    std::free(key);
}

// Finds an entry by its set of interfaces. No reference is taken: a caller that keeps the entry
// must call hal_brx_acl_pbs_entry_hold. A null key simply finds nothing.
hal_brx_acl_pbs_entry *hal_brx_acl_pbs_entry_find_by_key(hal_brx_backend *backend, const hal_brx_acl_pbs_key *key)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR Policy-engine is NULL");
        return nullptr;
    }
    void *found = nullptr;
    if (!key || !hash_table_find(data->pbs_ht, &key->key, pbs_key_len(key), &found))
        return nullptr;
    auto *e = static_cast<hal_brx_acl_pbs_entry *>(found);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "pbs_id %u", e->pbs_id);
    return e;
}

// On success the entry owns the key and carries one reference for the caller. On failure the key
// is not freed here and stays with the caller.
hal_brx_acl_pbs_entry *hal_brx_acl_pbs_entry_alloc(hal_brx_backend *backend, hal_brx_acl_pbs_key *key)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR Policy-engine is NULL");
        return nullptr;
    }
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_acl_pbs_entry, 1);
    // Marks the entry as having no chip object yet; the free function skips the SDK delete while
    // this value stands.
    e->pbs_id = HAL_BRX_ACL_ID_NONE;
    e->ref_count = 1;
    e->key = key;
    const uint32_t n = key->key.num_if_keys;
    // The table comes before the chip, so a duplicate key is refused without leaving an SDK object
    // behind.
    if (!hash_table_add(data->pbs_ht, &key->key, pbs_key_len(key), e)) {
        HAL_BRX_ERR("ERR unexpected duplicate PBS key with %u port(s)", n);
        std::free(e);
        return nullptr;
    }
    const kq_status_t rc =
        pbs_sdk_set(KQ_ACCESS_CMD_ADD, static_cast<uint8_t>(key->swid), pbs_port_list_of(key), &e->pbs_id);
    if (rc == KQ_STATUS_SUCCESS) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "pbs_id %u created for %u port(s)", e->pbs_id, n);
        return e;
    }
    hal_brx_acl_errlog("pbs_id %u create failed for PBS record with %u port(s): %s", e->pbs_id, n, kq_status_str(rc));
    // Takes back the table entry made above, which would otherwise point to freed memory.
    hash_table_delete(data->pbs_ht, &key->key, pbs_key_len(key), nullptr);
    std::free(e);
    return nullptr;
}

hal_brx_acl_pbs_entry *hal_brx_acl_pbs_entry_hold(hal_brx_backend *, hal_brx_acl_pbs_entry *entry)
{
    if (entry)
        ++entry->ref_count;
    return entry;
}

void hal_brx_acl_pbs_entry_free(hal_brx_backend *backend, hal_brx_acl_pbs_entry *entry)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR policy-engine is NULL");
        return;
    }
    // Meant to be reached through hal_brx_acl_pbs_entry_put. An entry that still has users must
    // not go, as their rules name its pbs_id.
    HAL_BRX_ACL_INVARIANT(entry->ref_count == 0, "pbs_entry->ref_count == 0");
    if (entry->pbs_id != HAL_BRX_ACL_ID_NONE) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "pbs_id %u", entry->pbs_id);
        const kq_status_t rc = pbs_sdk_set(KQ_ACCESS_CMD_DELETE, static_cast<uint8_t>(entry->key->swid),
                                           {entry->key->entry_type, {}}, &entry->pbs_id);
        if (rc != KQ_STATUS_SUCCESS)
            hal_brx_acl_errlog("pbs_id %u delete failed: %s", entry->pbs_id, kq_status_str(rc));
    }
    // The table delete reads the key's bytes, so it has to come before the key is freed.
    hash_table_delete(data->pbs_ht, &entry->key->key, pbs_key_len(entry->key), nullptr);
    hal_brx_acl_pbs_key_free(backend, entry->key);
    std::free(entry);
}

void hal_brx_acl_pbs_entry_put(hal_brx_backend *backend, hal_brx_acl_pbs_entry *entry)
{
    if (!entry)
        return;
    HAL_BRX_ACL_INVARIANT(entry->ref_count != 0, "pbs_entry->ref_count");
    // The last reference destroys the entry, and the caller must not use the pointer after its
    // put.
    if (--entry->ref_count == 0)
        hal_brx_acl_pbs_entry_free(backend, entry);
}

// Brings each PBS entry that contains the interface in line with its present port, or removes the
// port when change is 1. Returns 0 if one entry could not be updated; the other entries are still
// visited.
uint8_t hal_brx_acl_pbs_scan_update(hal_brx_backend *backend, const hal_if_key *key, uint8_t change)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return 0;
    if (hash_table_count(data->pbs_ht) == 0)
        return 1;
    uint32_t swid = 0;
    // The walk passes a single pointer, so its inputs and result travel in this struct. The port
    // is resolved once before the walk, as it is the same for every entry.
    struct scan {
        const hal_if_key *key;
        uint32_t port;
        uint8_t change;
        bool ok;
    } s{key, pbs_lid_of(backend, key, &swid), change, true};
    hash_table_foreach(
        data->pbs_ht,
        [](void *value, void *arg) {
            auto *s = static_cast<scan *>(arg);
            auto *e = static_cast<hal_brx_acl_pbs_entry *>(value);
            const hal_brx_acl_pbs_key *k = e->key;
            uint32_t slot = 0;
            // An interface stands at most once in a key, as duplicates were dropped when it was
            // built, so the first hit is the only one.
            while (slot < k->key.num_if_keys &&
                   std::memcmp(&k->key.if_keys[slot], s->key, sizeof(hal_if_key)) != 0)
                ++slot;
            if (slot == k->key.num_if_keys)
                return HASH_TABLE_WALK_CONTINUE;
            const uint32_t old_port = k->lids[slot];
            bool ok = true;
            // An unchanged port needs no call. For a changed port the old one is removed first,
            // and the new one is added only if that worked, so a refused removal leaves the slot
            // naming the old port. If the interface has just joined a bond, its new port is 0: the
            // old port goes and the add does nothing.
            if (s->change == 1)
                ok = pbs_entry_update(e, slot, old_port, KQ_ACCESS_CMD_DELETE_PORTS);
            else if (old_port == 0)
                ok = pbs_entry_update(e, slot, s->port, KQ_ACCESS_CMD_ADD_PORTS);
            else if (old_port != s->port)
                ok = pbs_entry_update(e, slot, old_port, KQ_ACCESS_CMD_DELETE_PORTS) &&
                     pbs_entry_update(e, slot, s->port, KQ_ACCESS_CMD_ADD_PORTS);
            // Any failed update fails the scan, not only the last one.
            s->ok = s->ok && ok;
            return HASH_TABLE_WALK_CONTINUE;
        },
        &s);
    return s.ok ? 1 : 0;
}

// ---- user tokens and marks -----------------------------------------------------------

uint32_t hal_brx_acl_user_token_alloc(hal_brx_backend *backend, uint32_t hint)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR policy-engine is NULL");
        return 0xFFFFFFFFu;
    }
    hal_brx_acl_bitmap &bm = data->user_tokens;
    if (!bm.bytes) {
        hal_brx_acl_errlog("hardware platform does not support user tokens token-hint %d", static_cast<int>(hint));
        return 0;
    }
    int token = -1;
    // A usable hint is only a wish: hint 5 gives token 5 if that is free and otherwise the lowest
    // free one. Hint 0 asks for token 2, since 0 is a failure answer. All ones or a hint past the
    // range goes straight to the lowest free token.
    if (hint != 0xFFFFFFFFu && hint < HAL_BRX_ACL_USER_TOKENS) {
        const uint32_t t = hint == 0 ? 2 : hint;
        if (token_free(bm, t))
            token = static_cast<int>(t);
    }
    if (token < 0)
        token = token_first_free(bm);
    if (token < 0) {
        hal_brx_acl_errlog("user tokens exhausted token-hint %d", static_cast<int>(hint));
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "user_token %u", static_cast<uint32_t>(token));
    // Clearing the bit marks the token as taken until hal_brx_acl_user_token_free sets it again.
    bm.bytes[token / 8] &= static_cast<uint8_t>(~(1u << (token % 8)));
    return static_cast<uint32_t>(token);
}

void hal_brx_acl_user_token_free(hal_brx_backend *backend, uint32_t token)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return;
    hal_brx_acl_bitmap &bm = data->user_tokens;
    // Both failure answers of the allocation fall outside this range, so passing one of them here
    // does nothing.
    if (!bm.bytes || token < 1 || token >= HAL_BRX_ACL_USER_TOKENS)
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "user_token %u", token);
    // The bit is set without asking whether the token was in use. A token must be freed once only,
    // or it could be handed out again while another user still has it.
    bm.bytes[token / 8] |= static_cast<uint8_t>(1u << (token % 8));
}

// A plain lookup that takes no reference; hal_brx_acl_mark_get is the one that does.
hal_brx_acl_mark_token_entry *hal_brx_acl_mark_find(hal_brx_backend *backend, uint32_t mark)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return nullptr;
    void *found = nullptr;
    return hash_table_find(data->mark_ht, &mark, sizeof mark, &found)
               ? static_cast<hal_brx_acl_mark_token_entry *>(found)
               : nullptr;
}

hal_brx_acl_mark_token_entry *hal_brx_acl_mark_alloc(hal_brx_backend *backend, uint32_t mark)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return nullptr;
    // The mark serves as the hint, so a small mark usually gets the token of the same number. The
    // engine was checked above, which leaves 0 as the failure to test for.
    const uint32_t token = hal_brx_acl_user_token_alloc(backend, mark);
    if (token == 0)
        return nullptr;
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_acl_mark_token_entry, 1);
    *e = {mark, 1, token};
    if (!hash_table_add(data->mark_ht, &e->mark, sizeof e->mark, e)) {
        HAL_BRX_ERR("ERR unexpected duplicate mark key %u", mark);
        // The token goes back to the bitmap before the record is dropped, as nothing else
        // remembers it.
        hal_brx_acl_user_token_free(backend, token);
        std::free(e);
        return nullptr;
    }
    return e;
}

hal_brx_acl_mark_token_entry *hal_brx_acl_mark_hold(hal_brx_backend *, hal_brx_acl_mark_token_entry *entry)
{
    if (entry)
        ++entry->ref_count;
    return entry;
}

// Finds the mark or makes it. Either way the caller ends up with one reference, to be returned
// through hal_brx_acl_mark_put: a found entry is counted up, a new one starts at 1.
hal_brx_acl_mark_token_entry *hal_brx_acl_mark_get(hal_brx_backend *backend, uint32_t mark)
{
    if (hal_brx_acl_mark_token_entry *e = hal_brx_acl_mark_find(backend, mark))
        return hal_brx_acl_mark_hold(backend, e);
    return hal_brx_acl_mark_alloc(backend, mark);
}

void hal_brx_acl_mark_free(hal_brx_backend *backend, hal_brx_acl_mark_token_entry *entry)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data_or_log(backend);
    if (!data)
        return;
    HAL_BRX_ACL_INVARIANT(entry->ref_count == 0, "mark_entry->ref_count == 0");
    if (entry->token)
        hal_brx_acl_user_token_free(backend, entry->token);
    // The lookup key lies inside the entry, so the table delete must come before the free.
    hash_table_delete(data->mark_ht, &entry->mark, sizeof entry->mark, nullptr);
    std::free(entry);
}

void hal_brx_acl_mark_put(hal_brx_backend *backend, hal_brx_acl_mark_token_entry *entry)
{
    if (!entry)
        return;
    // A put without a matching get would wrap the count and keep the token for good, so it stops
    // the module instead.
    HAL_BRX_ACL_INVARIANT(entry->ref_count != 0, "mark_entry->ref_count");
    if (--entry->ref_count == 0)
        hal_brx_acl_mark_free(backend, entry);
}

} // extern "C"
