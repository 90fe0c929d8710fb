// Neighbours: the host routes the daemon gives become SDK neighbours after
// the neighbour evaluation (egress RIF, action, suppression), and the host
// cache keeps one entry per neighbour programmed, so that a route sent
// again unchanged costs no SDK call.
#include <cstddef>
#include "core/hal_brx_status.h"
#include <cstring>

#include <hal_core.h>

#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_l3_query.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_keys.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_vlan.h"
#include "overlay/hal_brx_gre.h"
#include "hal_brx_l3.h"
#include "hal_brx_l3_neigh.h"
#include "hal_brx_l3_internal.h"
#include "hal_brx_l3_route.h"
#include "nexthop/hal_brx_ecmp_onlink.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "utils/hal_brx_alloc.h"
#include "overlay/hal_brx_logical_vpn.h"
#include "overlay/hal_brx_vpn_decap.h"
#include "overlay/hal_brx_vpn_options.h"
#include "overlay/hal_brx_vpn_tunnel.h"

namespace {

constexpr uint32_t kIfTypeTunnel = 3;
// A tunnel key's tunnel type is the byte after its type word: the first byte
// of its id.
constexpr size_t kTunnelTypeByte = offsetof(hal_if_key, id);
// GRE is the one tunnel type whose RIF is found by ifindex among the overlay tunnels; a key with
// another tunnel type is resolved through the VLAN and bridge mapped to it.
constexpr uint8_t kTunnelGre = 3;
// With id 2, a key of this type carries the VNI in ext_vlan; eval_action and hal_brx_hal_if_to_rif
// both read it that way.
constexpr uint32_t kIfTypeDvni = 9;
// For a bridge VLAN with this map type the evaluation skips its missing-RIF and VRF checks and
// lets the interface's IP forwarding setting decide on suppression.
constexpr uint32_t kVpnMapVxlan = 1;

kq_router_interface_t invalid_rif()
{
    return hal_brx_rif_invalid_id();
}

// The text lives in the caller's buffer, so the buffer must outlast every use of the returned
// pointer.
const char *key_text(const hal_if_key *key, char (&buf)[256])
{
    return hal_brx_if_key_to_str(key, buf, sizeof buf);
}

// The identity of a neighbour in the host cache: address and RIF, with the invalid RIF stored as
// 0. Everything that finds, adds or removes an entry must build its key here, since the table
// takes it as raw bytes. MAC, action and vrid are not part of it: a neighbour whose MAC changes
// keeps its entry, while one that moves from RIF 12 to RIF 15 gets another.
hal_brx_host_cache_key cache_key(const hal_brx_l3_neigh_t *neigh)
{
    hal_brx_host_cache_key k{};
    k.ip = neigh->ip_addr;
    k.rif = neigh->rif == invalid_rif() ? 0 : neigh->rif;
    return k;
}

// NULL for a missing route, a zero count or a missing array, so callers need only the one test
// before they read the next hop.
hal_next_hop *first_path(hal_route *route)
{
    return route && route->num_next_hops && route->next_hops ? &route->next_hops[0] : nullptr;
}

const char *route_text(const hal_route *route, char (&buf)[128])
{
    return hal_route_to_str(route, buf);
}

// The next hop's interface key as text, formatted by the first line that
// prints it: the evaluation runs for every path of every route.
class lazy_key_text {
public:
    // Keeps the pointer and not a copy, so the key must outlive this object; in the evaluation
    // both belong to the same call.
    explicit lazy_key_text(const hal_if_key *key) : key_(key) {}
    const char *text()
    {
        if (!formatted_) {
            key_text(key_, buf_);
            formatted_ = true;
        }
        return buf_;
    }

private:
    const hal_if_key *key_;
    char buf_[256];
    // Guards buf_, which holds nothing readable until the first text() call has filled it.
    bool formatted_ = false;
};

// The action step of the evaluation.
void eval_action(hal_brx_backend *backend, uint32_t route_flags, hal_next_hop *nh, hal_brx_l3_neigh_t *neigh,
                 lazy_key_text &key)
{
    // The order of the tests is the priority: DVNI wins over the other flags, then NETDEV_FWD,
    // then DROP, and only then does an unresolved hop or a missing RIF lead to a trap. A hop with
    // both DROP and UNRESOLVED set is therefore dropped, not trapped.
    if (nh->flags & HAL_NH_FLAG_DVNI) {
        uint32_t vni = nh->vni;
        // The next hop's own VNI is preferred; only when it is 0 does the interface key supply
        // one, and only a DVNI key with id 2 can.
        if (!vni && nh->ifkey.type == kIfTypeDvni && nh->ifkey.id == 2)
            vni = nh->ifkey.ext_vlan;
        if (const hal_dvni *dvni = hal_find_dvni(vni)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "DVNI: found dvni_entry for vni:%d => rif:%d", vni, dvni->rif);
            neigh->neigh_data.action = KQ_ROUTER_ACTION_FORWARD;
            // The evaluation looks up no interface for a DVNI hop, so the RIF is filled in here,
            // in both places: neigh->rif goes into the cache key, neigh_data.rif into the data
            // compared and programmed.
            neigh->neigh_data.rif = dvni->rif;
            neigh->rif = dvni->rif;
        } else {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "DVNI: Not found dvni_entry for vni:%d", vni);
            // Neither RIF is touched here. If neigh->rif is still the invalid one and the hop has
            // NEEDS_IF, the caller suppresses the neighbour right after this step.
            neigh->neigh_data.action = KQ_ROUTER_ACTION_DROP;
        }
    } else if (nh->flags & HAL_NH_FLAG_NETDEV_FWD) {
        neigh->neigh_data.action = KQ_ROUTER_ACTION_FORWARD;
        neigh->neigh_data.rif = neigh->rif;
    } else if (nh->flags & HAL_NH_FLAG_DROP) {
        neigh->neigh_data.action = KQ_ROUTER_ACTION_DROP;
    } else if ((nh->flags & HAL_NH_FLAG_UNRESOLVED) || neigh->rif == invalid_rif()) {
        // neigh_data.rif keeps the invalid id set at the start of the evaluation, even when an
        // unresolved hop does have a RIF in neigh->rif.
        neigh->neigh_data.action = KQ_ROUTER_ACTION_TRAP;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Neigbor unresolved, action=Trap : %s l3_intf_id %u route vrid %u", key.text(),
                       neigh->rif, neigh->vrid);
        if (route_flags & HAL_ROUTE_FLAG_LEAKED)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "ROUTE LEAK CASE : %s l3_intf_id %u route vrid %u", key.text(), neigh->rif,
                           neigh->vrid);
    } else {
        neigh->neigh_data.action = KQ_ROUTER_ACTION_FORWARD;
        neigh->neigh_data.rif = neigh->rif;
    }
    (void)backend;
}

HAL_BRX_NODISCARD bool neigh_data_eval(hal_brx_backend *backend, uint32_t route_flags, hal_next_hop *nh, hal_brx_l3_neigh_t *neigh,
                     uint32_t route_op, hal_brx::l3::if_facts &facts);

// Freed cache entries, zeroed, each keeping its emptied ECMP-user table, for
// the next new neighbours: an ECMP's on-link neighbours come and go with the
// container, and an entry and a table made and freed for each cost more than
// the rest of the neighbour's bookkeeping.
constexpr size_t kSpareEntries = 64;
// Used as a stack: the slots below spare_entries_count hold entries owned by the pool, and
// whatever lies above is stale.
hal_brx_host_cache_entry *spare_entries[kSpareEntries];
size_t spare_entries_count = 0;

// Gives a zeroed entry with an empty user table, whether it comes from the pool or from the heap.
// The caller fills in the key and adds the entry to the host table.
hal_brx_host_cache_entry *entry_take()
{
    if (spare_entries_count)
        return spare_entries[--spare_entries_count];
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_host_cache_entry, 1);
    // Most neighbours serve a few containers: the table grows on demand.
    e->ecmp_users_ht = hash_table_alloc(0);
    return e;
}

// Keeps an entry whose users are gone as a spare; false when there is no room.
HAL_BRX_NODISCARD bool entry_keep(hal_brx_host_cache_entry *e)
{
    // The table pointer is saved before the memset wipes the entry and put back afterwards. An
    // entry without a table, or with users left in it, is refused, because entry_take hands spares
    // out without looking at them.
    hash_table_t *users = e->ecmp_users_ht;
    if (spare_entries_count == kSpareEntries || !users || hash_table_count(users))
        return false;
    std::memset(static_cast<void *>(e), 0, sizeof *e);
    e->ecmp_users_ht = users;
    spare_entries[spare_entries_count++] = e;
    return true;
}

// The same for the records of an entry's ECMP users: one per on-link next
// hop of every container.
constexpr size_t kSpareUsers = 256;
hal_brx_ecmp_id *spare_users[kSpareUsers];
size_t spare_users_count = 0;

// Fits the value type of the user table, so the table walk can hand records over directly. Up to
// 256 records are kept; past that they go back to the heap.
void user_record_free(void *value)
{
    if (!value)
        return;
    if (spare_users_count == kSpareUsers) {
        std::free(value);
        return;
    }
    // Cleared on the way in, so that a record taken from the pool looks the same as a newly
    // allocated zeroed one.
    auto *id = static_cast<hal_brx_ecmp_id *>(value);
    *id = {};
    spare_users[spare_users_count++] = id;
}

// Empties both pools, so that entries and records taken after a reset come from the heap again.
HAL_BRX_RESET(host_entry_spares)
{
    hal_brx::l3::host_entry_spares_free();
}

// The cache entry of a new neighbour, created or updated; NULL when the
// route is missing.  known: the cache's answer for the neighbour as the
// caller found it, or NULL to look it up.
hal_brx_host_cache_entry *host_cache_store(hal_brx_backend *backend, hal_route *route, const hal_brx_l3_neigh_t *neigh,
                                           const hal_brx_l3_neigh_t *old_neigh,
                                           hal_brx_host_cache_entry *const *known);

} // namespace

namespace hal_brx::l3 {

// The answer is kept per bridge and VLAN together: VLAN 10 on bridge 1 and VLAN 10 on bridge 2 are
// two different questions.
hal_brx_if_t *if_facts::svi_ifp(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan)
{
    return svi_.get({bridge_id, vlan}, [&] { return hal_brx_svi_ifp_get(backend, bridge_id, vlan); });
}

uint32_t if_facts::vpn_map_type(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan)
{
    return vpn_map_.get({bridge_id, vlan}, [&] { return hal_brx_vlan_vpn_map_type_get(backend, bridge_id, vlan); });
}

// Remembers just the last table that was resolved, which suits a run of routes from one table. For
// tables 10, 10, 20, 10 the lookup runs three times: the second call is answered from memory, and
// 20 replaces 10 before the last one.
HAL_BRX_NODISCARD uint8_t if_facts::vrid(hal_brx_backend *backend, uint32_t table_id, uint32_t *vrid)
{
    if (vrid_known_ && vrid_table_ == table_id) {
        *vrid = vrid_;
        return 1;
    }
    const uint8_t rc = hal_brx_get_vrid(backend, table_id, vrid);
    // A failure is not remembered: the next call for that table asks again, and the pair stored
    // earlier stays valid.
    if (rc == 1) {
        vrid_known_ = true;
        vrid_table_ = table_id;
        vrid_ = *vrid;
    }
    return rc;
}

// Describes the neighbour behind one next hop of a route: the address is the hop's gateway, where
// route_hw_neigh_get takes the route's own destination. The vrid comes from the caller, so a walk
// over many next hops needs to resolve the table only once.
HAL_BRX_NODISCARD bool nh_to_hw_neigh(hal_brx_backend *backend, hal_route *route, uint32_t vrid, hal_next_hop *nh,
                    hal_brx_l3_neigh_t *neigh, uint32_t route_op, if_facts &facts)
{
    // Must come first: it zeroes the whole description, and the vrid and address set below are
    // inputs of the evaluation.
    hal_brx_l3_neigh_t_init(neigh);
    neigh->vrid = vrid;
    hal_ip_addr_to_hw(route->dst.family, nh->gw, &neigh->ip_addr);
    return neigh_data_eval(backend, route->flags, nh, neigh, route_op, facts);
}

// Releases an entry together with the records of its ECMP users. It makes no SDK call and does not
// look into the host table; taking the entry out of that table is up to the caller.
void host_cache_entry_free(hal_brx_host_cache_entry *entry)
{
    if (!entry)
        return;
    if (entry->ecmp_users_ht) {
        if (hash_table_count(entry->ecmp_users_ht))
            hash_table_foreach(
                entry->ecmp_users_ht,
                [](void *value, void *) {
                    // Each record is released and its slot removed in the same step, so the table
                    // ends up empty, as entry_keep demands before it takes the entry.
                    user_record_free(value);
                    return HASH_TABLE_WALK_REMOVE;
                },
                nullptr);
    }
    // On success the pool owns the entry and its table, and neither may be freed here.
    if (entry_keep(entry))
        return;
    hash_table_free(entry->ecmp_users_ht);
    std::free(entry);
}

// A spare entry still owns its user table, so the table has to be freed before the entry that
// points to it. Both counts end at zero, so a second call does nothing.
void host_entry_spares_free()
{
    while (spare_users_count)
        std::free(spare_users[--spare_users_count]);
    while (spare_entries_count) {
        hal_brx_host_cache_entry *e = spare_entries[--spare_entries_count];
        hash_table_free(e->ecmp_users_ht);
        std::free(e);
    }
}

// Only hal_id is set; the other fields are zero. The record goes back through
// ecmp_user_record_free, or along with the entry whose table holds it.
hal_brx_ecmp_id *ecmp_user_record_take(int64_t hal_id)
{
    hal_brx_ecmp_id *id =
        spare_users_count ? spare_users[--spare_users_count] : HAL_BRX_CALLOC_OF(hal_brx_ecmp_id, 1);
    id->hal_id = hal_id;
    return id;
}

void ecmp_user_record_free(hal_brx_ecmp_id *id)
{
    user_record_free(id);
}

} // namespace hal_brx::l3

extern "C" {

// The defaults describe a neighbour that forwards nothing: no RIF and action DROP. The zeroing
// also matters to hal_brx_hw_neigh_data_equal, which compares neigh_data byte by byte and would
// see leftover bytes as a difference.
void hal_brx_l3_neigh_t_init(hal_brx_l3_neigh_t *neigh)
{
    std::memset(neigh, 0, sizeof *neigh);
    neigh->rif = invalid_rif();
    neigh->neigh_data.rif = invalid_rif();
    neigh->neigh_data.action = KQ_ROUTER_ACTION_DROP;
}

// Leaves out the address and the flags. Callers must already know that both descriptions are for
// the same address, and a change in the flags alone counts as no change.
bool hal_brx_hw_neigh_data_equal(const hal_brx_l3_neigh_t *a, const hal_brx_l3_neigh_t *b)
{
    return a->vrid == b->vrid && a->rif == b->rif && std::memcmp(&a->neigh_data, &b->neigh_data, sizeof a->neigh_data) == 0;
}

// For a single evaluation, with facts that last only for this call. The caller must have
// initialised neigh and set its vrid and ip_addr, because the evaluation reads both.
HAL_BRX_NODISCARD bool hw_neigh_data_eval(hal_brx_backend *backend, uint32_t route_flags, hal_next_hop *nh, hal_brx_l3_neigh_t *neigh,
                        uint32_t route_op)
{
    hal_brx::l3::if_facts facts;
    return neigh_data_eval(backend, route_flags, nh, neigh, route_op, facts);
}

} // extern "C"

namespace {

// Finds the RIF of a next hop, then chooses the action. There are three outcomes: false, the hop
// cannot be used for this operation; true with SUPPRESSED, nothing is to be programmed and that is
// not an error; true without it, the description is ready for the SDK. HAL_BRX_ROUTE_OP_UNSET
// makes it more lenient, so that a neighbour can still be described after its interface is gone.
HAL_BRX_NODISCARD bool neigh_data_eval(hal_brx_backend *backend, uint32_t route_flags, hal_next_hop *nh, hal_brx_l3_neigh_t *neigh,
                     uint32_t route_op, hal_brx::l3::if_facts &facts)
{
    // Quiet until a step reads what the facts do not keep or may log.
    facts.eval_noted(false);
    bool quiet = !HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_L3 | HAL_BRX_LOG_L3_VERBOSE | HAL_BRX_LOG_GRE | HAL_BRX_LOG_GRE_VERBOSE);
    lazy_key_text key{&nh->ifkey};
    // Only the RIFs, MAC and action are set afresh. The vrid and address are the caller's, and
    // flags are added to those already there, so neigh must come in initialised.
    neigh->rif = invalid_rif();
    neigh->neigh_data.rif = invalid_rif();
    std::memcpy(neigh->neigh_data.mac_addr, nh->mac, 6);
    // A hop that needs an interface but carries the CPU key has none to offer, so it is refused
    // for every operation, UNSET included.
    if ((nh->flags & HAL_NH_FLAG_NEEDS_IF) && std::memcmp(&nh->ifkey, &HAL_CPU_IF_KEY, sizeof nh->ifkey) == 0) {
        HAL_BRX_ERR("ERR route_op %u neighbor route must have a valid netdev:\n    ", route_op);
        hal_brx_l3_neigh_t_print(neigh, neigh->vrid, 0);
        return false;
    }
    // Working copies, filled in from the key or the interface as the steps go on. The next hop
    // keeps its own values, and the bond step further down relies on that to tell whether the hop
    // itself named a VLAN.
    uint32_t bridge_vlan = nh->bridge_vlan;
    uint32_t bridge_id = nh->bridge_id;
    hal_brx_if_t *ifp = nullptr;
    // True while the RIF is still to be found or checked. A step that settles the matter, with or
    // without a RIF, clears it, and control then falls through to the action step.
    bool resolve = true;
    const hal_if_key &k = nh->ifkey;
    // These keys name no interface to look up, nor does a port key with id 0xffffffff. The RIF
    // stays invalid, so the action is a trap unless a flag of the hop decides otherwise.
    if (k.type == HAL_IF_TYPE_L3_ONLY || k.type == HAL_IF_TYPE_CPU ||
        (k.type == HAL_IF_TYPE_PORT && k.id == 0xffffffffu)) {
        resolve = false;
    } else if (k.type == kIfTypeTunnel) {
        // The tunnel lookups below go straight to the backend and are not kept in the facts, so
        // this evaluation cannot count as quiet.
        quiet = false;
        // The tunnel's ifindex rides in the key's tail.
        const uint8_t tunnel_type = reinterpret_cast<const uint8_t *>(&k)[kTunnelTypeByte];
        int32_t ifindex = 0;
        // Copied as bytes, because the tail of the key gives no promise of alignment for an
        // int32_t.
        std::memcpy(&ifindex, k.rest, sizeof ifindex);
        // An unknown GRE tunnel logs an error but does not fail the evaluation: the RIF stays
        // invalid, and the action step and the NEEDS_IF test decide what becomes of the neighbour.
        if (tunnel_type == kTunnelGre) {
            if (const hal_brx_gre_tunnel_overlay_info_entry *info = hal_brx_find_overlay_rif_by_ifindex(backend, ifindex)) {
                const kq_router_interface_t rif = info->rif;
                neigh->rif = rif;
                neigh->flags |= HAL_BRX_L3_NEIGH_TUNNEL;
                HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE, "GRE RIF = %d", rif);
            } else {
                HAL_BRX_ERR("ERR GRE: Outgoing info not found for index = %d", ifindex);
            }
            resolve = false;
        } else {
            // A VLAN given by the next hop wins; only without one is it derived from the tunnel
            // type and the key's ext_vlan. If that gives nothing either, the hop goes to the
            // action step without a RIF.
            if (!bridge_vlan)
                bridge_vlan = hal_brx_logical_vpn_mapped_vid_get_by_key(backend, tunnel_type, k.ext_vlan);
            if (!bridge_vlan) {
                if (route_op != HAL_BRX_ROUTE_OP_UNSET)
                    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "bridge_vlan not found for tunnel next hop %s", key.text());
                resolve = false;
            } else {
                if (!bridge_id)
                    bridge_id = hal_brx_logical_vpn_mapped_bridge_id_get_by_key(backend, tunnel_type, k.ext_vlan);
                if (bridge_id)
                    ifp = facts.svi_ifp(backend, bridge_id, bridge_vlan);
            }
        }
    }

    if (resolve) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "if-key %s bridge_vlan %d svi %d route-op %d", key.text(), bridge_vlan,
                       nh->bridge_vlan, route_op);
        // The RIF of a DVNI hop comes from the DVNI entry in eval_action, so looking for an
        // interface here would be wasted.
        if (nh->flags & HAL_NH_FLAG_DVNI) {
            resolve = false;
        } else if (!ifp && bridge_vlan == 0) {
            // Without a VLAN the key itself names the interface. A missing interface is a failure
            // only when a route that is not on-link is being set; an UNSET or an on-link route
            // goes on without a RIF.
            ifp = facts.ifp(backend, k);
            if (!ifp) {
                if (route_op != HAL_BRX_ROUTE_OP_UNSET && !(route_flags & HAL_ROUTE_FLAG_ONLINK)) {
                    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "cannot find vlan_if for next hop %s", key.text());
                    return false;
                }
                resolve = false;
            } else {
                // Taking over the interface's VLAN lets the VXLAN check below see it, although the
                // next hop named none.
                bridge_vlan = ifp->bridge_vlan;
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "if-key %s, bridge_id %d, bridge_vlan %d:%d", key.text(),
                               ifp->hal_if.bridge_id, bridge_vlan, ifp->bridge_vlan);
            }
        } else if (!ifp) {
            // The two SVI key types hold the bridge in different fields. An SVI_BR key with
            // ext_vlan 2 and a hop on VLAN 100 asks for the SVI of VLAN 100 on bridge 2; an SVI
            // key with id 2 gives the same. Other keys ask for bridge 0.
            if (!bridge_id)
                bridge_id = k.type == HAL_IF_TYPE_SVI_BR ? k.ext_vlan : k.type == HAL_IF_TYPE_SVI ? k.id : 0;
            ifp = facts.svi_ifp(backend, bridge_id, bridge_vlan);
            if (!ifp) {
                // No SVI is not an error: the neighbour is suppressed, and host_set then withdraws
                // the old one, if there is any, and reports success.
                neigh->flags |= HAL_BRX_L3_NEIGH_SUPPRESSED;
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "cannot find svi ifp for bridge_id %d vlan %d", bridge_id, bridge_vlan);
                return true;
            }
        }
    }
    // A port that belongs to a bond has its layer-3 side on the bond, so the master's RIF is used.
    // This holds only for plain ports: a key that is already a bond, or a VLAN given by the hop or
    // by the interface, skips the step.
    if (resolve && ifp && nh->bridge_vlan == 0 && ifp->hal_if.bond_id != -1 && k.type != HAL_IF_TYPE_BOND &&
        ifp->bridge_vlan == 0) {
        quiet = false;
        hal_brx_if_t *bond = hal_brx_bond_master_ifp_get(backend, ifp);
        if (!bond) {
            if (route_op != HAL_BRX_ROUTE_OP_UNSET) {
                HAL_BRX_ERR("ERR cannot find parent bond info, port %d vlan %d", k.id, k.ext_vlan);
                return false;
            }
            // Leaves ifp NULL after the assignment below; both of the following blocks test
            // resolve, so nothing reads through it.
            resolve = false;
        }
        ifp = bond;
    }
    if (resolve && ifp) {
        // May still be the invalid id, when the interface exists but has no RIF.
        neigh->rif = ifp->l3_intf_id;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "if-key %s, bridge_vlan %d, bond-id %d, rif %d", key.text(), bridge_vlan,
                       ifp->hal_if.bond_id, neigh->rif);
        // On a VXLAN-mapped VLAN the interface's forwarding setting for this IP version decides
        // whether the neighbour is suppressed. The RIF found is kept, but the missing-RIF and VRF
        // checks are skipped, so an invalid one reaches the action step.
        if (bridge_vlan && facts.vpn_map_type(backend, ifp->hal_if.bridge_id, bridge_vlan) == kVpnMapVxlan) {
            if (!hal_brx_ifp_ip_forwarding_get(ifp, neigh->ip_addr.version))
                neigh->flags |= HAL_BRX_L3_NEIGH_SUPPRESSED;
            resolve = false;
        }
    }
    if (resolve) {
        // No RIF after all the lookups. An UNSET or an on-link route carries on, a hop that needs
        // an interface is suppressed with success, and anything else is an error.
        if (neigh->rif == invalid_rif()) {
            if (route_op == HAL_BRX_ROUTE_OP_UNSET || (route_flags & HAL_ROUTE_FLAG_ONLINK)) {
                // goes to the action
            } else if (nh->flags & HAL_NH_FLAG_NEEDS_IF) {
                neigh->flags |= HAL_BRX_L3_NEIGH_SUPPRESSED;
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "no RIF found for %s, suppressing neighbor", key.text());
                return true;
            } else {
                HAL_BRX_ERR("ERR no RIF found for %s", key.text());
                return false;
            }
        } else if (route_flags & HAL_ROUTE_FLAG_ONLINK) {
            quiet = false;
            hal_brx_l3_intf_t desc{};
            desc.id = neigh->rif;
            // A RIF without stored parameters is treated like one in another VRF, since its vrid
            // cannot be confirmed.
            if (!hal_brx_l3_intf_param_get(backend, &desc, nullptr) || desc.vrid != neigh->vrid) {
                if (route_flags & HAL_ROUTE_FLAG_LEAKED) {
                    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3,
                                   "ROUTE LEAK CASE : %s l3_intf_id %u vrid %u not same as route vrid %u\n", key.text(),
                                   neigh->rif, desc.vrid, neigh->vrid);
                } else {
                    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s l3_intf_id %u vrid %u not same as route vrid %u", key.text(),
                                   neigh->rif, desc.vrid, neigh->vrid);
                    neigh->rif = invalid_rif();
                }
            }
        }
    }

    eval_action(backend, route_flags, nh, neigh, key);
    // Has to follow the action step, because a DVNI hop receives its RIF only there; tested
    // earlier, every DVNI hop with NEEDS_IF would be suppressed.
    if ((nh->flags & HAL_NH_FLAG_NEEDS_IF) && neigh->rif == invalid_rif())
        neigh->flags |= HAL_BRX_L3_NEIGH_SUPPRESSED;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3,
                   "if-key %s: bridge_vlan %d, action %d, vrid %d, rif %d suppress %d route/nh flags 0x%x/0x%x\n",
                   key.text(), bridge_vlan, neigh->neigh_data.action, neigh->vrid, neigh->rif,
                   (neigh->flags & HAL_BRX_L3_NEIGH_SUPPRESSED) ? 1 : 0, route_flags, nh->flags);
    // Reached only by a complete evaluation. The early returns leave the false noted at the start,
    // so they never count as quiet.
    facts.eval_noted(quiet);
    return true;
}

} // namespace

extern "C" {

HAL_BRX_NODISCARD bool hal_route_hw_neigh_get(hal_brx_backend *backend, hal_route *route, hal_brx_l3_neigh_t *neigh, uint32_t route_op)
{
    hal_brx::l3::if_facts facts;
    return hal_brx::l3::route_hw_neigh_get(backend, route, neigh, route_op, facts);
}

} // extern "C"

// Describes the neighbour of a host route: the address is the route's destination, while the RIF,
// MAC and action come from its only next hop. More than one next hop is fatal, none gives false.
HAL_BRX_NODISCARD bool hal_brx::l3::route_hw_neigh_get(hal_brx_backend *backend, hal_route *route, hal_brx_l3_neigh_t *neigh,
                                     uint32_t route_op, if_facts &facts)
{
    if (route->num_next_hops > 1)
        hal_brx_module_fatal("(num_next_hops >= 0) && (num_next_hops <= 1)", __FILE__, __LINE__);
    facts.eval_noted(false);
    char text[128];
    hal_next_hop *nh = first_path(route);
    // This return comes before the init and leaves neigh as the caller had it, so a caller that
    // prints it after a failure must have initialised it.
    if (!nh) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Failed to get first path for %s", route_text(route, text));
        return false;
    }
    hal_brx_l3_neigh_t_init(neigh);
    uint32_t vrid = 0;
    if (!facts.vrid(backend, route->tableid, &vrid)) {
        HAL_BRX_ERR("ERR Failed to get vrid for table %u", route->tableid);
        return false;
    }
    neigh->vrid = vrid;
    hal_ip_addr_to_hw(route->dst.family, route->dst.addr, &neigh->ip_addr);
    return neigh_data_eval(backend, route->flags, nh, neigh, route_op, facts);
}

extern "C" {

HAL_BRX_NODISCARD bool hal_route_nh_to_hw_neigh(hal_brx_backend *backend, hal_route *route, hal_next_hop *nh, hal_brx_l3_neigh_t *neigh,
                              uint32_t route_op)
{
    // Initialised on failure too, so the caller gets a description with no RIF and action DROP,
    // not leftover memory.
    uint32_t vrid = 0;
    if (!hal_brx_get_vrid(backend, route->tableid, &vrid)) {
        hal_brx_l3_neigh_t_init(neigh);
        HAL_BRX_ERR("ERR Failed to get vrid for table %u", route->tableid);
        return false;
    }
    return hal_route_nh_to_hw_neigh_in_vrid(backend, route, vrid, nh, neigh, route_op);
}

HAL_BRX_NODISCARD bool hal_route_nh_to_hw_neigh_in_vrid(hal_brx_backend *backend, hal_route *route, uint32_t vrid, hal_next_hop *nh,
                                      hal_brx_l3_neigh_t *neigh, uint32_t route_op)
{
    hal_brx::l3::if_facts facts;
    return hal_brx::l3::nh_to_hw_neigh(backend, route, vrid, nh, neigh, route_op, facts);
}

// Works without a route: table, family and address all come from the next hop. The route flags are
// passed as 0, so the on-link and leak rules do not apply.
HAL_BRX_NODISCARD bool hal_nh_to_hw_neigh(hal_brx_backend *backend, hal_next_hop *nh, hal_brx_l3_neigh_t *neigh, uint32_t route_op)
{
    hal_brx_l3_neigh_t_init(neigh);
    uint32_t vrid = 0;
    if (!hal_brx_get_vrid(backend, nh->tableid, &vrid)) {
        HAL_BRX_ERR("ERR Failed to get vrid for table %u", nh->tableid);
        return false;
    }
    neigh->vrid = vrid;
    hal_ip_addr_to_hw(nh->family, nh->gw, &neigh->ip_addr);
    return hw_neigh_data_eval(backend, 0, nh, neigh, route_op);
}

// The output is written only when the result is true; a missing DVNI entry, an unknown interface
// or an interface without a RIF leaves it untouched.
HAL_BRX_NODISCARD bool hal_brx_hal_if_to_rif(hal_brx_backend *backend, uint16_t *rif, const hal_if_key *key)
{
    char text[256];
    if (key->type == kIfTypeDvni && key->id == 2) {
        const hal_dvni *dvni = hal_find_dvni(key->ext_vlan);
        if (!dvni)
            return false;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "DVNI: found dvni_entry for vni:%d => rif:%d", key->ext_vlan, dvni->rif);
        *rif = dvni->rif;
        return true;
    }
    const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "cannot find vlan_if for next hop %s", key_text(key, text));
        return false;
    }
    if (ifp->l3_intf_id == invalid_rif()) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "invalid rif for %s lid, 0x%x", key_text(key, text), ifp->lid);
        return false;
    }
    *rif = ifp->l3_intf_id;
    return true;
}

// ---- host cache -----------------------------------------------------------------

hal_brx_host_cache_entry *hal_brx_hw_host_cache_find(hal_brx_backend *backend, const hal_brx_l3_neigh_t *neigh)
{
    hal_brx_l3_module_data *data = hal_brx_l3_data(backend);
    if (!data)
        return nullptr;
    // The result is NULL both when the layer-3 module has no data and when the neighbour has no
    // entry; callers treat the two alike.
    const hal_brx_host_cache_key k = cache_key(neigh);
    void *v = nullptr;
    return hash_table_find(data->host_ht, &k, sizeof k, &v) == 1 ? static_cast<hal_brx_host_cache_entry *>(v) : nullptr;
}

HAL_BRX_NODISCARD bool hal_brx_hw_host_cache_set(hal_brx_backend *backend, hal_route *route, const hal_brx_l3_neigh_t *neigh,
                               const hal_brx_l3_neigh_t *old_neigh)
{
    return host_cache_store(backend, route, neigh, old_neigh, nullptr) != nullptr;
}

} // extern "C"

namespace {

hal_brx_host_cache_entry *host_cache_store(hal_brx_backend *backend, hal_route *route, const hal_brx_l3_neigh_t *neigh,
                                           const hal_brx_l3_neigh_t *old_neigh,
                                           hal_brx_host_cache_entry *const *known)
{
    hal_brx_l3_module_data *data = hal_brx_l3_data(backend);
    if (!data)
        return nullptr;
    if (!route) {
        HAL_BRX_ERR("ERR invalid route");
        return nullptr;
    }
    // Two kinds of NULL: known itself NULL means nobody has looked yet, while a known that points
    // to NULL means the lookup was made and found nothing. The second saves a lookup, but the
    // answer must still hold, because adding a key that is already in the table is fatal below.
    hal_brx_host_cache_entry *e = known ? *known : hal_brx_hw_host_cache_find(backend, neigh);
    const bool fresh = !e;
    if (fresh) {
        e = entry_take();
        e->key = cache_key(neigh);
        if (!e->ecmp_users_ht)
            hal_brx_module_fatal("cache_entry->ecmp_users_ht", __FILE__, __LINE__);
    }
    // Marks that a host route uses this neighbour, apart from any ECMP users. host_unset clears it
    // when the route goes while ECMP users remain.
    e->neigh_user = 1;
    if (old_neigh) {
        hal_brx_host_cache_entry *old = hal_brx_hw_host_cache_find(backend, old_neigh);
        // A new MAC on the same address and RIF gives the same key, so old is e and nothing moves.
        // With a new RIF the keys differ: the ECMP users must move first, since removing the old
        // entry releases whatever is still in its user table.
        if (old && old != e) {
            hal_brx_hw_host_ecmp_users_move(backend, e, old);
            hal_brx_hw_host_cache_unset(backend, route, old_neigh);
        }
    }
    char text[128];
    if (hal_next_hop *nh = first_path(route)) {
        e->if_key = nh->ifkey;
        e->nh_flags = nh->flags;
        e->svi = nh->bridge_vlan;
        e->bridge_id = nh->bridge_id;
        std::memcpy(e->mac, nh->mac, 6);
    } else {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Failed to get first active path for %s", route_text(route, text));
    }
    // The cached copy records what was programmed; later sets compare against it and use it for
    // the SDK delete.
    e->neigh = *neigh;
    // Added last, once the entry is complete, and only if it is new: an existing entry was updated
    // in place and its key has not changed.
    if (fresh && hash_table_add(data->host_ht, &e->key, sizeof e->key, e) != 1) {
        HAL_BRX_ERR("ERR unexpected duplicate:    ");
        hal_brx_l3_neigh_t_print(neigh, neigh->vrid, 0);
        hal_brx_module_fatal("host cache duplicate", __FILE__, __LINE__);
    }
    return e;
}

} // namespace

extern "C" {

void hal_brx_hw_host_cache_unset(hal_brx_backend *backend, hal_route *, const hal_brx_l3_neigh_t *neigh)
{
    hal_brx_l3_module_data *data = hal_brx_l3_data(backend);
    if (!data)
        return;
    const hal_brx_host_cache_key k = cache_key(neigh);
    void *v = nullptr;
    // Removes the entry from the table before it is released; a neighbour that was not cached is
    // silently accepted.
    if (hash_table_delete(data->host_ht, &k, sizeof k, &v) != 1)
        return;
    auto *e = static_cast<hal_brx_host_cache_entry *>(v);
    // Remaining ECMP users are only logged. Their records are released with the entry, so users
    // that must survive have to be moved beforehand, as host_cache_store does.
    if (e->ecmp_users_ht && hash_table_count(e->ecmp_users_ht)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "host cache entry non zero ecmp user count %d",
                       hash_table_count(e->ecmp_users_ht));
        hal_brx_l3_neigh_t_print(neigh, neigh->vrid, HAL_BRX_LOG_L3);
    }
    hal_brx::l3::host_cache_entry_free(e);
}

// Forgets every cached neighbour of one RIF without any SDK call; the neighbours on the chip are
// the caller's concern.
void hal_brx_hw_host_cache_unset_all(hal_brx_backend *backend, kq_router_interface_t rif)
{
    hal_brx_l3_module_data *data = hal_brx_l3_data(backend);
    if (!data)
        return;
    // The same mapping as in cache_key; without it, entries stored for the invalid RIF would never
    // match.
    const kq_router_interface_t key_rif = rif == invalid_rif() ? 0 : rif;
    hash_table_foreach(
        data->host_ht,
        [](void *value, void *arg) {
            auto *e = static_cast<hal_brx_host_cache_entry *>(value);
            if (e->key.rif != *static_cast<const kq_router_interface_t *>(arg))
                return HASH_TABLE_WALK_CONTINUE;
            if (e->ecmp_users_ht && hash_table_count(e->ecmp_users_ht))
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "host cache entry non zero ecmp user count %d",
                               hash_table_count(e->ecmp_users_ht));
            hal_brx::l3::host_cache_entry_free(e);
            return HASH_TABLE_WALK_REMOVE;
        },
        const_cast<kq_router_interface_t *>(&key_rif));
}

// ---- host set and unset ------------------------------------------------------------

HAL_BRX_NODISCARD bool hal_brx_hw_host_set(hal_brx_backend *backend, hal_route *new_route, hal_route *old_route)
{
    // These facts last for one call. A caller with many routes can use the namespaced version and
    // share one set between them.
    hal_brx::l3::if_facts facts;
    return hal_brx::l3::host_set(backend, new_route, old_route, facts);
}

HAL_BRX_NODISCARD bool hal_brx_hw_host_unset(hal_brx_backend *backend, hal_route *route)
{
    hal_brx::l3::if_facts facts;
    return hal_brx::l3::host_unset(backend, route, facts);
}

} // extern "C"

// Programs a host route's neighbour in this order: evaluate it, withdraw the old one if the new is
// suppressed, skip the SDK if nothing changed, delete what is in the way, add, then update the
// cache. True means that the chip needs nothing more for this route, which includes the suppressed
// and the unchanged case.
HAL_BRX_NODISCARD bool hal_brx::l3::host_set(hal_brx_backend *backend, hal_route *new_route, hal_route *old_route, if_facts &facts,
                           host_entry_hint *hint)
{
    // What the caller knew is read once; what it learns is written on success.
    const bool known = hint && hint->looked_up;
    hal_brx_host_cache_entry *const known_entry = known ? hint->entry : nullptr;
    const hal_brx_l3_neigh_t *const evaluated = hint ? hint->evaluated : nullptr;
    // Cleared at once, after its values have been read, so a failure on any path below leaves the
    // caller with no stale entry pointer.
    if (hint)
        *hint = {};
    char text[128];
    // The variables are declared up here because C++ forbids a goto to the fail label from jumping
    // over an initialisation in the same scope.
    hal_brx_l3_neigh_t neigh;
    hal_brx_l3_neigh_t old_neigh;
    bool cache_update = false;
    kq_status_t st = KQ_STATUS_SUCCESS;
    hal_brx_host_cache_entry *new_entry = nullptr;
    bool new_entry_known = false;
    hal_brx_l3_neigh_t_init(&neigh);  // the failure exit prints it
    if (evaluated) {
        neigh = *evaluated;
    } else if (!route_hw_neigh_get(backend, new_route, &neigh, HAL_BRX_ROUTE_OP_SET, facts)) {
        // No SDK call has been made yet; this status only gives the error line something to print.
        st = KQ_STATUS_ENTRY_NOT_FOUND;
        goto fail;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "old and new neigh %s ==> [%s]",
                   old_route ? route_text(old_route, text) : "null", route_text(new_route, text));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "hw new neigh info: netdev_rif:%d", neigh.rif);
    hal_brx_l3_neigh_t_print(&neigh, neigh.vrid, HAL_BRX_LOG_L3_VERBOSE);

    if (neigh.flags & HAL_BRX_L3_NEIGH_SUPPRESSED) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "neighbor netdev_rif %u flags 0x%x suppressed for:    ", neigh.rif,
                       neigh.flags);
        hal_brx_l3_neigh_t_print(&neigh, neigh.vrid, HAL_BRX_LOG_L3_VERBOSE);
        // A suppressed neighbour must not leave its predecessor on the chip, so the old route is
        // unset first. Success here means that nothing is programmed for the route.
        if (!old_route || host_unset(backend, old_route, facts))
            return true;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "unsetting old route which is now suppressable");
        st = KQ_STATUS_ENTRY_ALREADY_BOUND;
        goto fail;
    }

    {
        hal_brx_host_cache_entry *old_entry = nullptr;
        // Evaluated as an UNSET, so an interface that has since disappeared does not prevent the
        // old neighbour from being described.
        const bool have_old =
            old_route && route_hw_neigh_get(backend, old_route, &old_neigh, HAL_BRX_ROUTE_OP_UNSET, facts);
        if (have_old)
            old_entry = hal_brx_hw_host_cache_find(backend, &old_neigh);
        if (old_entry) {
            // When the same route is sent again, both evaluations read the same route against the
            // current state and would agree even after a change. The cached copy shows what was
            // really programmed, so the comparison is made with that.
            const hal_brx_l3_neigh_t &against = old_route == new_route ? old_entry->neigh : old_neigh;
            if (hal_brx_hw_neigh_data_equal(&against, &neigh)) {
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, old_route == new_route ? "hw existing neigh info" : "hw old neigh info");
                hal_brx_l3_neigh_t_print(&against, against.vrid, HAL_BRX_LOG_L3);
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Identical routes. Skipping update...");
                old_entry->neigh_user = 1;
                return true;
            }
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "diff of old and new ");
            hal_brx_l3_neigh_t_print(&against, against.vrid, HAL_BRX_LOG_L3_VERBOSE);
            hal_brx_l3_neigh_t_print(&neigh, neigh.vrid, HAL_BRX_LOG_L3_VERBOSE);
            // The delete uses the cached description, since the fresh evaluation of the old route
            // may differ from what was programmed.
            old_neigh = old_entry->neigh;
            st = hal_brx_hw_router_neigh_set(backend, KQ_ACCESS_CMD_DELETE, &old_neigh);
            // At this point neither the chip nor the cache has changed, so giving up leaves the
            // old neighbour in place and still cached.
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR Deletion of old neigh entry failed for netdev_rif %u: %s", old_neigh.rif,
                            kq_status_str(st));
                hal_brx_l3_neigh_t_print(&old_neigh, old_neigh.vrid, 0);
                goto fail;
            }
            // Tells the store below to carry the ECMP users over from the old entry if its key
            // differs from the new one.
            cache_update = true;
            hal_brx::l3::route_step_trace(new_route, "Delete old route from HW");
        } else if (!have_old) {
            hal_brx_host_cache_entry *e = known ? known_entry : hal_brx_hw_host_cache_find(backend, &neigh);
            // The neighbour's entry, whatever happens below: found here or
            // made by the store after the add.
            new_entry = e;
            // Also set when e is NULL, so that the store can create the entry without a second
            // lookup. If an old neighbour was described but is not cached, this branch is skipped
            // and the store does its own lookup.
            new_entry_known = true;
            // The neighbour may already be there without this route, for instance for ECMP users;
            // setting neigh_user is then all it takes.
            if (e && hal_brx_hw_neigh_data_equal(&e->neigh, &neigh)) {
                e->neigh_user = 1;
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Found existing identical neighbor entry, skipping add\n");
                if (hint)
                    *hint = {true, e};
                return true;
            }
            if (e) {
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "found existing neighbor, deleting");
                // Same address and RIF but different data, such as a new MAC. The old key equals
                // the new one, so the store updates this very entry and its ECMP users stay where
                // they are.
                old_neigh = e->neigh;
                st = hal_brx_hw_router_neigh_set(backend, KQ_ACCESS_CMD_DELETE, &old_neigh);
                if (st != KQ_STATUS_SUCCESS) {
                    HAL_BRX_ERR("ERR Deletion of existing neigh entry failed for netdev_rif %u: %s", old_neigh.rif,
                                kq_status_str(st));
                    hal_brx_l3_neigh_t_print(&old_neigh, old_neigh.vrid, 0);
                    goto fail;
                }
                cache_update = true;
            }
        }
    }

    st = hal_brx_hw_router_neigh_set(backend, KQ_ACCESS_CMD_ADD, &neigh);
    if (st == KQ_STATUS_SUCCESS) {
        hal_brx::l3::route_step_trace(new_route, "Add neighbor entry");
        hal_brx_host_cache_entry *stored = host_cache_store(backend, new_route, &neigh, cache_update ? &old_neigh : nullptr,
                                                           new_entry_known ? &new_entry : nullptr);
        if (!stored)
            hal_brx_module_fatal("hal_brx_hw_host_cache_set(backend, new_route, &new_hw_neigh, (cache_update ? "
                                 "&old_hw_neigh : ((void *)0))) == 1",
                                 __FILE__, __LINE__);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "neighbor add netdev_rif %u flags 0x%x succeeded for:    ", neigh.rif,
                       neigh.flags);
        hal_brx_l3_neigh_t_print(&neigh, neigh.vrid, HAL_BRX_LOG_L3_VERBOSE);
        if (hint)
            *hint = {true, stored};
        return true;
    }
    // With AR enabled, this status is taken as the limit of one MAC per RIF. The RIF is prepared
    // for reinstalling and the route is flagged and marked dirty; the add is not tried again in
    // this call. False is returned without the general error line.
    if (st == KQ_STATUS_PARAM_ERROR && ar_config.enabled) {
        HAL_BRX_DBG_ON(
            HAL_BRX_LOG_L3,
            "AR: neigh add failed on RIF:%d due to single mac limit; reinstall the neigh after flushing exisiting "
            "neighs",
            neigh.rif);
        hal_brx::l3::intf_delete_prep(backend, neigh.rif, neigh.vrid);
        new_route->flags |= HAL_ROUTE_FLAG_AR_REFUSED;
        hal_krib_route_mark_dirty(new_route);
        return false;
    }
fail:
    HAL_BRX_ERR("ERR neighbor set failed for netdev_rif %u: %s", neigh.rif, kq_status_str(st));
    hal_brx_l3_neigh_t_print(&neigh, neigh.vrid, 0);
    return false;
}

// Removes a host route's neighbour, or only the route's claim on it while ECMP users still need
// it. True means that nothing more is to be done for the route. A caller that already has the
// cache entry or the evaluation passes it in to save the work; as in the store, a known that
// points to NULL means looked up and absent.
HAL_BRX_NODISCARD bool hal_brx::l3::host_unset(hal_brx_backend *backend, hal_route *route, if_facts &facts,
                             hal_brx_host_cache_entry *const *known, const hal_brx_l3_neigh_t *evaluated)
{
    hal_brx_l3_neigh_t neigh;
    if (evaluated)
        neigh = *evaluated;
    else if (!route_hw_neigh_get(backend, route, &neigh, HAL_BRX_ROUTE_OP_UNSET, facts))
        return false;
    char text[128];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "unsetting neigh %s", route_text(route, text));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "hw neigh info");
    hal_brx_l3_neigh_t_print(&neigh, neigh.vrid, HAL_BRX_LOG_L3_VERBOSE);
    // host_set programs nothing for a suppressed neighbour, so this counts as done without an SDK
    // call.
    if (neigh.flags & HAL_BRX_L3_NEIGH_SUPPRESSED) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "suppressed for netdev_rif %u:    ", neigh.rif);
        return true;
    }
    // A leaked route leaves both the neighbour on the chip and its cache entry as they are.
    if (route->flags & HAL_ROUTE_FLAG_LEAKED) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "neighbor delete skipped for REPL route: ");
        hal_brx_l3_neigh_t_print(&neigh, neigh.vrid, HAL_BRX_LOG_L3_VERBOSE);
        return true;
    }
    hal_brx_host_cache_entry *e = known ? *known : hal_brx_hw_host_cache_find(backend, &neigh);
    // The first unset with ECMP users present only drops the route's claim. With 3 users and
    // neigh_user 1, this call clears the mark and returns; a later call finds it 0 and goes on to
    // the SDK delete.
    if (e && e->ecmp_users_ht && hash_table_count(e->ecmp_users_ht) && e->neigh_user) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "Neigh-unset: ECMP users (%d) still exists, skip deleting neigh in hw",
                       hash_table_count(e->ecmp_users_ht));
        e->neigh_user = 0;
        return true;
    }
    const kq_status_t st = hal_brx_hw_router_neigh_set(backend, KQ_ACCESS_CMD_DELETE, &neigh);
    // A neighbour the SDK no longer knows is as good as deleted, so its cache entry goes too;
    // otherwise a later identical set would be skipped as already programmed.
    if (st == KQ_STATUS_SUCCESS || st == KQ_STATUS_ENTRY_NOT_FOUND) {
        hal_brx_hw_host_cache_unset(backend, route, &neigh);
        return true;
    }
    // The SDK still has the neighbour: keep its entry so nothing is forgotten,
    // and tell the daemon it is not gone.
    return false;
}


