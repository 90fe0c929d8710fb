// Layer-2 multicast (L2MC) module: the module record, the daemon's snooped
// groups programmed by difference against the SDK's entries, and the router
// ports handed to the unregistered-multicast prune containers
// (hal_brx_l2mc_unreg.cpp).
#include "hal_brx_l2mc.h"

#include <cstdlib>
#include <cstring>

#include <hal_brmac.h>
#include <hal_ln.h>
#include <kq_api.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_l2mc.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_keys.h"
#include "hal_brx_l2.h"
#include "hal_brx_l2mc_unreg.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_l2_vlan.h"
#include "hal_brx_bridge_vlan_db.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_init_block.h"
#include "interface/hal_brx_vlan_util.h"
#include "overlay/hal_brx_vpn_options.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "utils/hal_brx_mc_container.h"
#include "core/hal_brx_status.h"

namespace {

// Both the size of the next-hop buffer in stale_next_hops and the capacity passed to the SDK with
// it; the two must stay equal, or the read could run past the buffer.
constexpr uint32_t kMaxNextHops = KQ_MC_CONTAINER_NEXT_HOPS_MAX;
constexpr uint32_t kSetBuckets = 100;
// A group whose family has this value carries a 4-byte address; any other value is handled as a
// 16-byte IPv6 address.
constexpr uint32_t kFamilyIpv4 = 2;

// Walk callback that frees the value and has the walk remove the entry, so that a table holds no
// dangling pointers by the time it is freed itself.
int free_entry(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

struct l2mc_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_L2MC;
    static constexpr const char *word = "l2mc";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_l2mc_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);

    // Reads the group limit from the platform's SDK configuration and leaves the field as it was
    // when there is none. Always answers 1.
    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        hal_brx_l2mc_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_L2MC>(ctx->module);
        if (const hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(ctx->backend))
            d->max_l2mc_count = hal_brx::sdk_cfg_get<uint16_t>(cfg, HAL_BRX_SDK_CFG_L2MC_COUNT);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "max_l2mc_count %d", d->max_l2mc_count);
        // Created only when missing, so a repeated init keeps the containers already recorded.
        if (!d->unreg_mc_ht)
            d->unreg_mc_ht = hal_hash_table_zof_alloc("Backend unregistered L2 MC container table", 8,
                                                      hal_brx_l2mc_unreg_mc_container_entry_zof_print_callback,
                                                      nullptr, nullptr, 1);
        return 1;
    }

    // The entries are kept for the life of the switch (the SDK goes on
    // using their containers); they go with the record.
    static void own_free(hal_brx_module_ctx *ctx)
    {
        hal_brx_l2mc_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_L2MC>(ctx->module);
        if (d->unreg_mc_ht) {
            // The entries go first, while the table can still be walked; the pointer is then
            // cleared so that a later own_init makes a new table.
            hash_table_foreach(d->unreg_mc_ht, free_entry, nullptr);
            hal_hash_table_zof_free(d->unreg_mc_ht);
            d->unreg_mc_ht = nullptr;
        }
    }
};

// A set of lids (hash table by the 32-bit lid) with the lids in insertion
// order.
class lid_set {
public:
    lid_set() : ht_(hash_table_alloc(kSetBuckets)) {}
    ~lid_set()
    {
        // Each value is also its own key, so one free per entry releases both. The order array is
        // a separate allocation.
        hash_table_foreach(ht_, free_entry, nullptr);
        hash_table_free(ht_);
        std::free(list_);
    }
    // Not copyable: a copy would share the table and the array, and both destructors would free
    // them.
    lid_set(const lid_set &) = delete;
    lid_set &operator=(const lid_set &) = delete;

    bool has(uint32_t lid) const
    {
        // The lookup compares the raw bytes of the lid, so the key size here must match the one
        // add uses.
        void *v = nullptr;
        return hash_table_find(ht_, &lid, sizeof lid, &v);
    }
    // False when already there or not added.
    bool add(uint32_t lid)
    {
        if (has(lid))
            return false;
        // One heap copy serves as key and value. It must outlive this call, so the address of the
        // parameter would not do.
        auto *copy = static_cast<uint32_t *>(HAL_BRX_CALLOC(1, sizeof(uint32_t)));
        *copy = lid;
        if (!hash_table_add(ht_, copy, sizeof *copy, copy)) {
            std::free(copy);
            return false;
        }
        // The array starts at 32 places and doubles when full: the 33rd lid grows it to 64 and the
        // 65th to 128.
        if (count_ == capacity_) {
            capacity_ = capacity_ ? capacity_ * 2 : 32;
            list_ = static_cast<uint32_t *>(HAL_BRX_REALLOC(list_, capacity_ * sizeof(uint32_t)));
        }
        list_[count_++] = lid;
        return true;
    }
    // Counts distinct lids, since add refuses duplicates before it reaches the array.
    uint32_t count() const { return count_; }
    // Points into the set's own array: null before the first add, and possibly moved by a later
    // one, so fetch it again after adding.
    const uint32_t *lids() const { return list_; }
    // For the next-hop list helpers, which take the members as a hash table. The set keeps
    // ownership.
    hash_table_t *table() const { return ht_; }

private:
    hash_table_t *ht_;
    uint32_t *list_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

bool is_vxlan_key(const hal_if_key *k)
{
    // The key's bytes are copied into the tunnel form of a key instead of being read through a
    // cast pointer; tunnel_type is looked at only once type says tunnel.
    hal_if_tunnel_key tk;
    std::memcpy(&tk, k, sizeof tk);
    return tk.type == HAL_IF_TYPE_TUNNEL && tk.tunnel_type == HAL_LN_TYPE_VXLAN;
}

// The bridge VLAN, swid and vFID of an MDB record; false (logged) when the
// VLAN is invalid or has no vFID.
struct bridge_vlan {
    uint16_t vlan;
    // Comes from the bridge VLAN database and is 0 for a VLAN with no entry there.
    uint8_t swid;
    // The forwarding domain the SDK's multicast entries are keyed by, together with the MAC.
    uint16_t vfid;
};

bool vlan_of(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan_in, bridge_vlan *out)
{
    // VLAN 0 from the daemon stands for the bridge's own VLAN, which is looked up here. Later code
    // must use out->vlan and not the value passed in.
    uint32_t vlan = vlan_in ? vlan_in : hal_brx_bridge_id_to_vlan(backend, bridge_id, nullptr);
    if (!hal_brx_vlan_id_is_valid(vlan)) {
        HAL_BRX_ERR("ERR invalid bridge_vlan %u for bridge_id %d", vlan, static_cast<int>(bridge_id));
        return false;
    }
    out->vlan = static_cast<uint16_t>(vlan);
    out->swid = hal_brx_vlan_swid_get(backend, bridge_id, vlan);
    const uint32_t vfid = hal_brx_vid_vfid_get(backend, bridge_id, out->vlan);
    // Tested on the 32-bit value before the cast below, since narrowing first could turn a "none"
    // value into a plausible vFID. On this path vlan and swid are already filled in, so callers go
    // by the return value.
    if (vfid >= HAL_BRX_VID_VFID_NONE) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "vfid not set for vlan %u", vlan);
        return false;
    }
    out->vfid = static_cast<uint16_t>(vfid);
    return true;
}

// The lid of a member key in this VLAN: the interface's vport there when it
// has a record, else the port's or bond's own lid; 0 for nothing.
uint32_t member_lid(hal_brx_backend *backend, const hal_if_key *key, uint16_t vlan, bool need_record)
{
    hal_brx_if_lid_info info{};
    if (!hal_brx_if_key_to_lid(backend, key, &info))
        return 0;
    uint32_t lid = info.lid;
    // With an interface record, the lid of its vport in this VLAN replaces the one found from the
    // key. Without one, need_record decides: group members fall back to the port's or bond's own
    // lid, router ports are left out.
    if (hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key))
        lid = hal_brx_ifp_vport_oper_lid_get(backend, ifp, hal_brx_ifp_vport_find_by_vid(backend, ifp, vlan), vlan);
    else if (need_record)
        return 0;
    return lid;
}

kq_mac_addr_t mac_of(const uint8_t *mac)
{
    kq_mac_addr_t m{};
    std::memcpy(m.ether_addr_octet, mac, sizeof m.ether_addr_octet);
    return m;
}

// The scratch state of one group add.
struct group_add {
    hal_brx_backend *backend;
    hal_mdb_vlan *mdb_vlan;
    hal_mdb_grp *grp;
    // Must be filled by vlan_of before the first collect, which resolves lids in this VLAN.
    bridge_vlan bv{};
    uint8_t mac[6]{};
    // Room for a MAC as 17 characters of colon-separated hex and the terminator.
    char mac_text[18]{};
    // The lids the chip's entry should have: the group's own ports, the router ports and the ports
    // of other groups on the same MAC.
    lid_set members;
    // Lids found in the MAC's existing container that are not in members; filled by
    // stale_next_hops.
    lid_set stale;
    // Null until collect meets a VXLAN key. Being set is what makes this a VXLAN group, even if
    // the list is still empty.
    hal_brx_mc_container_nh_list *tunnel_list = nullptr;
    // Allocated together with tunnel_list, so it can be used without a check of its own whenever
    // vxlan() is true.
    hal_brx_mc_container_nh_list *stale_list = nullptr;

    group_add(hal_brx_backend *b, hal_mdb_vlan *v, hal_mdb_grp *g) : backend(b), mdb_vlan(v), grp(g) {}
    ~group_add()
    {
        // Freed here so that each early return of hal_brx_l2mc_group_add releases the lists.
        if (tunnel_list)
            hal_brx_mc_container_nh_list_template_free(backend, tunnel_list);
        if (stale_list)
            hal_brx_mc_container_nh_list_template_free(backend, stale_list);
    }
    group_add(const group_add &) = delete;
    group_add &operator=(const group_add &) = delete;

    // Picks the way the group is programmed: a multicast container for tunnels and ports together,
    // or a plain port list on the MAC entry.
    bool vxlan() const { return tunnel_list != nullptr; }

    // Sorts one interface key into the add's state. The first VXLAN key creates both next-hop
    // lists, and each VXLAN key adds its tunnel next hops; a key that resolves to a lid also joins
    // members, where duplicates fall away.
    void collect(const hal_if_key *key)
    {
        if (is_vxlan_key(key)) {
            if (!tunnel_list) {
                tunnel_list = hal_brx_mc_container_nh_list_template_alloc(backend);
                stale_list = hal_brx_mc_container_nh_list_template_alloc(backend);
            }
            hal_brx_mdb_vpn_add_to_nh_list(backend, tunnel_list, key);
        }
        const uint32_t lid = member_lid(backend, key, bv.vlan, false);
        if (lid)
            members.add(lid);
    }
    // Collects the keys of a port table; a null table counts as empty. The values are read as
    // plain interface keys, and router-port entries come through here too, so hal_mdb_rport has to
    // begin with its key.
    void collect_table(hash_table_t *ht)
    {
        if (!ht)
            return;
        hash_table_foreach(
            ht,
            [](void *v, void *arg) {
                static_cast<group_add *>(arg)->collect(static_cast<const hal_if_key *>(v));
                return HASH_TABLE_WALK_CONTINUE;
            },
            this);
    }
};

// Brings a plain MAC entry to the wanted members by difference: ports no longer wanted go first, a
// missing entry is created, then the whole member list is added. With old ports A, B, C and
// members B, D, it deletes A and C, then sends B and D. The first refusal returns false and leaves
// the earlier steps in place; a repeated add reads the ports afresh.
bool plain_group(group_add &g, bool entry_exists, uint32_t old_count)
{
    const kq_mac_addr_t mac = mac_of(g.mac);
    if (entry_exists && old_count) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "bridge_vlan %u old_num_ports %d", g.bv.vlan, static_cast<int>(old_count));
        auto *old = static_cast<uint32_t *>(HAL_BRX_CALLOC(old_count, sizeof(uint32_t)));
        // Goes in as the buffer's capacity; the loop below runs over the number the call leaves in
        // it.
        uint32_t n = old_count;
        kq_status_t st = kq_api_fdb_mc_mac_addr_get(brx_handle, g.bv.swid, g.bv.vfid, mac, old, &n);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR old port list get failed for vlan %u mac %s:%s", g.bv.vlan, g.mac_text,
                        kq_status_str(st));
            std::free(old);
            return false;
        }
        uint32_t removed = 0;
        // Packs the ports to remove at the front of the same buffer. removed never exceeds i, so a
        // write never lands on a port not yet examined. Bits 16 to 23 play no part in the CPU port
        // test: 0x00054200 is skipped just as 0x00004200 is.
        for (uint32_t i = 0; i < n; ++i) {
            // The CPU's own port in a vFID (top byte 0, low half 0x4200)
            // belongs to the entry whatever the daemon's ports are.
            if ((old[i] >> 24) == 0 && (old[i] & 0xffffu) == 0x4200u)
                continue;
            if (!g.members.has(old[i]))
                old[removed++] = old[i];
        }
        if (removed) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "vlan %u mac %s, removing %d ports fid %d", g.bv.vlan, g.mac_text,
                           static_cast<int>(removed), g.bv.vfid);
            st = kq_api_fdb_mc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_DELETE_PORTS, g.bv.swid, g.bv.vfid, mac, old,
                                            removed);
            HAL_BRX_SDK_TRACE(fdb_mc_mac_addr_set, KQ_ACCESS_CMD_DELETE_PORTS, st);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR port delete failed for vlan %u mac %s: fid %d %s", g.bv.vlan, g.mac_text,
                            g.bv.vfid, kq_status_str(st));
                std::free(old);
                return false;
            }
        }
        std::free(old);
    }
    // With no members there is nothing to add: a missing entry is not created, and an existing one
    // stays, minus the ports removed above.
    if (!g.members.count())
        return true;
    // The entry is created without ports, so that new and existing entries get their members
    // through the same ADD_PORTS call.
    if (!entry_exists) {
        const kq_status_t st =
            kq_api_fdb_mc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, g.bv.swid, g.bv.vfid, mac, nullptr, 0);
        HAL_BRX_SDK_TRACE(fdb_mc_mac_addr_set, KQ_ACCESS_CMD_ADD, st);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR create failed for vlan %u mac %s: %s", g.bv.vlan, g.mac_text, kq_status_str(st));
            return false;
        }
    }
    // Sends the full list, including members the entry already has; only the removal side is
    // worked out as a difference.
    const kq_status_t st = kq_api_fdb_mc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD_PORTS, g.bv.swid, g.bv.vfid, mac,
                                                      g.members.lids(), g.members.count());
    HAL_BRX_SDK_TRACE(fdb_mc_mac_addr_set, KQ_ACCESS_CMD_ADD_PORTS, st);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR port add failed for vlan %u mac %s: %s", g.bv.vlan, g.mac_text, kq_status_str(st));
        return false;
    }
    return true;
}

// Hands the group's reference to the overlay code for each VXLAN tunnel in the table; other ports
// are passed over, and a null table is ignored.
void tunnel_refs_set(group_add &g, hash_table_t *ht, const hal_brx_l2mc_mdb_ref *ref)
{
    if (!ht)
        return;
    // Bundles what the captureless callback needs into the walk's single argument. ref points at a
    // local of vxlan_group, so the pointer is good only during this call.
    struct walk {
        hal_brx_backend *backend;
        const hal_brx_l2mc_mdb_ref *ref;
    } w{g.backend, ref};
    hash_table_foreach(
        ht,
        [](void *v, void *arg) {
            auto *w = static_cast<walk *>(arg);
            const auto *key = static_cast<const hal_if_key *>(v);
            if (is_vxlan_key(key))
                hal_brx_vpn_tunnel_container_user_ref_set(w->backend, key, w->ref);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
}

// Programs a group with VXLAN tunnels as one container holding tunnels and local ports. Requires
// g.tunnel_list, which the vxlan() test in hal_brx_l2mc_group_add ensures.
bool vxlan_group(group_add &g)
{
    // Only logged: the group is still programmed with its local ports.
    if (!hal_brx_mc_container_nh_list_count(g.tunnel_list))
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "%s: VNI part of MDB,but tunnels not yet created", g.mac_text);
    // The ports join the tunnels in one list because the container is written from a single list
    // of next hops.
    hal_brx_mdb_port_add_to_nh_list(g.backend, g.tunnel_list, g.members.table());
    kq_fdb_mc_mac_data_t data{};
    kq_fdb_mc_mac_key_t key{};
    key.fid = g.bv.vfid;
    std::memcpy(key.mac, g.mac, sizeof key.mac);
    // Also fills data with the container's id. The references are therefore built after it, and
    // tunnels get none when it fails.
    if (!hal_brx_create_or_update_bridge_mc_container(g.backend, &data, &key, g.tunnel_list, g.bv.vfid)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "%s: Container create/update failed", g.mac_text);
        return false;
    }
    hal_brx_l2mc_mdb_ref ref{};
    ref.bridge_id = g.mdb_vlan->bridge_id;
    // The daemon's own VLAN number, which may be 0 for the bridge's VLAN; the resolved domain
    // travels in key.fid.
    ref.vlan = g.mdb_vlan->vlan;
    std::memcpy(ref.addr, g.grp->addr, sizeof ref.addr);
    ref.family = g.grp->family;
    ref.key = key;
    ref.data = data;
    tunnel_refs_set(g, g.grp->ports, &ref);
    tunnel_refs_set(g, g.mdb_vlan->rports, &ref);
    return true;
}

// Every logical-port next hop of the MAC's existing container that is no
// longer a member is stale; a VXLAN group's container loses them at once.
void stale_next_hops(group_add &g)
{
    // The container entry is looked up by vFID and MAC. When the MAC has none, or it cannot be
    // read, nothing is listed as stale.
    kq_fdb_mc_mac_key_t key{};
    key.fid = g.bv.vfid;
    std::memcpy(key.mac, g.mac, sizeof key.mac);
    kq_fdb_mc_mac_data_t data{};
    if (kq_api_fdb_mc_mac_addr_group_get(brx_handle, &key, &data) != KQ_STATUS_SUCCESS)
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "Found existing mac_addr group %d for mac %s",
                   static_cast<int>(data.container_id), g.mac_text);
    auto *nhs = static_cast<kq_mc_next_hop_t *>(HAL_BRX_CALLOC(kMaxNextHops, sizeof(kq_mc_next_hop_t)));
    uint32_t count = kMaxNextHops;
    kq_mc_container_attributes_t attrs{};
    // Only the count answered matters: a failed read lists nothing stale.
    if (kq_api_mc_container_get(brx_handle, KQ_ACCESS_CMD_GET, data.container_id, nhs, &count, &attrs) !=
        KQ_STATUS_SUCCESS)
        count = 0;
    if (count) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "container %d nh count %d for mac %s", static_cast<int>(data.container_id),
                       static_cast<int>(count), g.mac_text);
        for (uint32_t i = 0; i < count; ++i) {
            // Only logical-port next hops are compared with members; next hops of other types,
            // which have no lid, are left alone.
            if (nhs[i].type != KQ_MC_NEXT_HOP_TYPE_LOG_PORT || g.members.has(nhs[i].data.log_port))
                continue;
            // add also answers false for a lid it already holds, so has tells a harmless repeat
            // from a real failure.
            if (!g.stale.add(nhs[i].data.log_port) && !g.stale.has(nhs[i].data.log_port))
                HAL_BRX_ERR("ERR Failed to add lid %d to delete ht\n", static_cast<int>(nhs[i].data.log_port));
        }
    }
    std::free(nhs);
    // Restricted to VXLAN groups, because plain_group works out and deletes its own old ports. The
    // status is only traced, and the group add goes on whatever it is.
    if (g.stale.count() && g.vxlan()) {
        hal_brx_mdb_port_add_to_nh_list(g.backend, g.stale_list, g.stale.table());
        kq_mc_container_id_t id = data.container_id;
        const kq_status_t st = kq_api_mc_container_set(
            brx_handle, KQ_ACCESS_CMD_DELETE, &id, hal_brx_mc_container_nh_list_items(g.stale_list),
            static_cast<uint32_t>(hal_brx_mc_container_nh_list_count(g.stale_list)), &attrs);
        HAL_BRX_SDK_TRACE(mc_container_set, KQ_ACCESS_CMD_DELETE, st);
    }
}

// Calls fn for each group that has the same MAC as grp but a different address, and answers
// whether there was one. With a null fn it is a pure existence test and stops at the first match.
// A null table answers false.
bool same_mac_walk(hash_table_t *groups, const hal_mdb_grp *grp, void (*fn)(const hal_mdb_grp *, void *), void *arg)
{
    if (!groups)
        return false;
    struct walk {
        const hal_mdb_grp *grp;
        void (*fn)(const hal_mdb_grp *, void *);
        void *arg;
        bool found;
    } w{grp, fn, arg, false};
    hash_table_foreach(
        groups,
        [](void *v, void *a) {
            auto *w = static_cast<walk *>(a);
            const auto *other = static_cast<const hal_mdb_grp *>(v);
            if (hal_brx_l2mc_group_same_mcmac(other, w->grp)) {
                w->found = true;
                if (!w->fn)
                    return HASH_TABLE_WALK_STOP;
                w->fn(other, w->arg);
            }
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
    return w.found;
}

} // namespace

HAL_BRX_MODULE_DEFINE(l2mc, l2mc, l2mc_module);

extern "C" {

void hal_brx_l2mc_group_mcmac(const hal_mdb_grp *grp, uint8_t mac[6])
{
    if (grp->family == kFamilyIpv4) {
        mac[0] = 0x01;
        mac[1] = 0x00;
        mac[2] = 0x5e;
        mac[3] = grp->addr[1] & 0x7f;
        mac[4] = grp->addr[2];
        mac[5] = grp->addr[3];
    } else {
        mac[0] = 0x33;
        mac[1] = 0x33;
        std::memcpy(mac + 2, grp->addr + 12, 4);
    }
}

bool hal_brx_l2mc_mcmac_is_link_local(const uint8_t mac[6])
{
    static const uint8_t v4[5] = {0x01, 0x00, 0x5e, 0x00, 0x00};
    static const uint8_t v6[5] = {0x33, 0x33, 0x00, 0x00, 0x00};
    static const uint8_t v6_solicited[3] = {0x33, 0x33, 0xff};
    return std::memcmp(mac, v4, 5) == 0 || std::memcmp(mac, v6, 5) == 0 || std::memcmp(mac, v6_solicited, 3) == 0;
}

bool hal_brx_l2mc_group_same_mcmac(const hal_mdb_grp *a, const hal_mdb_grp *b)
{
    if (a->family != b->family)
        return false;
    const size_t n = a->family == kFamilyIpv4 ? 4 : 16;
    // The same address is the group itself and not a second one on its MAC. This lets
    // same_mac_walk run over a table that contains grp.
    if (std::memcmp(a->addr, b->addr, n) == 0)
        return false;
    uint8_t ma[6];
    uint8_t mb[6];
    hal_brx_l2mc_group_mcmac(a, ma);
    hal_brx_l2mc_group_mcmac(b, mb);
    return std::memcmp(ma, mb, sizeof ma) == 0;
}

// Answers 0 when the module has no record yet.
uint32_t hal_brx_l2mc_max_get(hal_brx_backend *backend)
{
    const hal_brx_l2mc_module_data *d = hal_brx_l2mc_module_data_get(backend);
    return d ? d->max_l2mc_count : 0;
}

// Writes list into the container of this vFID and MAC: an existing one is overwritten with SET,
// otherwise one is created and bound to the MAC. On true, data->container_id names the container
// in both cases; on false, data must not be used, as it may name a container already destroyed.
bool hal_brx_create_or_update_bridge_mc_container(hal_brx_backend *, kq_fdb_mc_mac_data_t *data,
                                                  kq_fdb_mc_mac_key_t *key, hal_brx_mc_container_nh_list *list,
                                                  uint16_t vfid)
{
    char mac_text[18];
    hal_mac_to_string(key->mac, mac_text);
    kq_mc_container_attributes_t attrs{};
    attrs.type = KQ_MC_CONTAINER_TYPE_BRIDGE_MC;
    attrs.min_mtu = 0;
    attrs.fid = vfid;
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_CREATE;
    kq_mc_container_id_t id = 0;
    // The lookup fills data, which is where the id of the container to overwrite comes from.
    if (kq_api_fdb_mc_mac_addr_group_get(brx_handle, key, data) == KQ_STATUS_SUCCESS) {
        HAL_BRX_DBG("Group already exists for mac %s, Add ports", mac_text);
        cmd = KQ_ACCESS_CMD_SET;
        id = data->container_id;
    }
    kq_status_t st = kq_api_mc_container_set(brx_handle, cmd, &id, hal_brx_mc_container_nh_list_items(list),
                                             static_cast<uint32_t>(hal_brx_mc_container_nh_list_count(list)), &attrs);
    HAL_BRX_SDK_TRACE(mc_container_set, cmd, st);
    if (st == KQ_STATUS_ENTRY_ALREADY_EXISTS) {
        HAL_BRX_DBG("kq_api_mc_container_set already exists for mac %s", mac_text);
        return false;
    }
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR kq_api_mc_container_set failed %s : rv %s", mac_text, kq_status_str(st));
        return false;
    }
    // A new container carries no traffic for the MAC until this binding exists; an existing one is
    // bound already.
    if (cmd == KQ_ACCESS_CMD_CREATE) {
        data->container_id = id;
        st = kq_api_fdb_mc_mac_addr_group_set(brx_handle, KQ_ACCESS_CMD_ADD, key, data);
        HAL_BRX_SDK_TRACE(fdb_mc_mac_addr_group_set, KQ_ACCESS_CMD_ADD, st);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "kq_api_fdb_mc_mac_addr_group_set failed %s", kq_status_str(st));
            // Undoes the creation, since a container no MAC refers to could not be found by a
            // later add or delete.
            st = kq_api_mc_container_set(brx_handle, KQ_ACCESS_CMD_DESTROY, &id, nullptr, 0, nullptr);
            HAL_BRX_SDK_TRACE(mc_container_set, KQ_ACCESS_CMD_DESTROY, st);
            if (st != KQ_STATUS_SUCCESS)
                HAL_BRX_ERR("ERR failed to delete container with id %d for mac %s", static_cast<int>(id), mac_text);
            return false;
        }
    }
    return true;
}

// Programs one snooped group. The VLAN has to be resolved before ports are collected, and
// collection must be complete before old ports are compared, or ports still wanted would be taken
// out.
bool hal_brx_l2mc_group_add(hal_brx_backend *backend, hal_mdb_vlan *mdb_vlan, hal_mdb_grp *grp)
{
    group_add g(backend, mdb_vlan, grp);
    if (!vlan_of(backend, mdb_vlan->bridge_id, mdb_vlan->vlan, &g.bv))
        return false;
    hal_brx_l2mc_group_mcmac(grp, g.mac);
    // Counts as success, so the daemon gets no error for a group that is deliberately not
    // programmed.
    if (hal_brx_l2mc_mcmac_is_link_local(g.mac))
        return true;
    hal_mac_to_string(g.mac, g.mac_text);
    g.collect_table(grp->ports);
    g.collect_table(mdb_vlan->rports);
    same_mac_walk(
        mdb_vlan->groups, grp,
        [](const hal_mdb_grp *other, void *arg) { static_cast<group_add *>(arg)->collect_table(other->ports); }, &g);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "bridge_vlan %u mac %s, vfid %d, num_ports %d", g.bv.vlan, g.mac_text, g.bv.vfid,
                   static_cast<int>(g.members.count()));
    stale_next_hops(g);
    // The read with a null buffer asks only for the number of ports; plain_group uses it to size
    // its own buffer.
    uint32_t old_count = 0;
    const kq_status_t st =
        kq_api_fdb_mc_mac_addr_get(brx_handle, g.bv.swid, g.bv.vfid, mac_of(g.mac), nullptr, &old_count);
    // "Not found" is the normal answer for a new group; other errors stop here, before the entry
    // itself is written.
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND) {
        HAL_BRX_ERR("ERR new group check failed for vlan %u mac %s: %s", g.bv.vlan, g.mac_text, kq_status_str(st));
        return false;
    }
    const bool exists = st == KQ_STATUS_SUCCESS;
    return g.vxlan() ? vxlan_group(g) : plain_group(g, exists, exists ? old_count : 0);
}

// Removes the chip's entry for the group's MAC, in whichever form it was programmed, or reprograms
// it when another group shares the MAC.
bool hal_brx_l2mc_group_del(hal_brx_backend *backend, hal_mdb_vlan *mdb_vlan, hal_mdb_grp *grp)
{
    // Another group on the same MAC keeps the shared entry: it is
    // reprogrammed from the ports the daemon still lists.
    if (same_mac_walk(mdb_vlan->groups, grp, nullptr, nullptr))
        return hal_brx_l2mc_group_add(backend, mdb_vlan, grp);
    uint8_t mac[6];
    hal_brx_l2mc_group_mcmac(grp, mac);
    if (hal_brx_l2mc_mcmac_is_link_local(mac))
        return true;
    char mac_text[18];
    hal_mac_to_string(mac, mac_text);
    const uint32_t vlan_in =
        mdb_vlan->vlan ? mdb_vlan->vlan : hal_brx_bridge_id_to_vlan(backend, mdb_vlan->bridge_id, nullptr);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "bridge_vlan %d, mac %s", static_cast<int>(vlan_in), mac_text);
    bridge_vlan bv{};
    if (!vlan_of(backend, mdb_vlan->bridge_id, vlan_in, &bv))
        return false;
    kq_fdb_mc_mac_key_t key{};
    key.fid = bv.vfid;
    std::memcpy(key.mac, mac, sizeof key.mac);
    kq_fdb_mc_mac_data_t data{};
    // Tells the two forms apart: a hit means the MAC is bound to a container. The status is kept
    // because the plain delete below needs it to judge a "not found".
    const kq_status_t group_st = kq_api_fdb_mc_mac_addr_group_get(brx_handle, &key, &data);
    if (group_st == KQ_STATUS_SUCCESS) {
        uint32_t count = 0;
        kq_mc_container_attributes_t attrs{};
        // Only a check that the container can be read; the count is not used. A failure here
        // leaves the binding untouched.
        kq_status_t st = kq_api_mc_container_get(brx_handle, KQ_ACCESS_CMD_GET, data.container_id, nullptr, &count,
                                                 &attrs);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed to get container %d mac %s", static_cast<int>(data.container_id), mac_text);
            return false;
        }
        // The MAC is unbound before its container is destroyed, so the entry never refers to a
        // container that is gone.
        st = kq_api_fdb_mc_mac_addr_group_set(brx_handle, KQ_ACCESS_CMD_DELETE, &key, &data);
        HAL_BRX_SDK_TRACE(fdb_mc_mac_addr_group_set, KQ_ACCESS_CMD_DELETE, st);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed to delete fdb_mc_mac_addr_group  mac %s container %d\n", mac_text,
                        static_cast<int>(data.container_id));
            return false;
        }
        kq_mc_container_id_t id = data.container_id;
        st = kq_api_mc_container_set(brx_handle, KQ_ACCESS_CMD_DESTROY, &id, nullptr, 0, nullptr);
        HAL_BRX_SDK_TRACE(mc_container_set, KQ_ACCESS_CMD_DESTROY, st);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed to delete container with id %d for mac %s\n", static_cast<int>(id), mac_text);
            // The group goes back onto the container the chip kept, so the
            // daemon's retry finds the group and destroys them both; unbound,
            // the container would be named by nothing.
            st = kq_api_fdb_mc_mac_addr_group_set(brx_handle, KQ_ACCESS_CMD_ADD, &key, &data);
            HAL_BRX_SDK_TRACE(fdb_mc_mac_addr_group_set, KQ_ACCESS_CMD_ADD, st);
            if (st != KQ_STATUS_SUCCESS)
                HAL_BRX_ERR("ERR failed to restore fdb_mc_mac_addr_group mac %s container %d: %s", mac_text,
                            static_cast<int>(id), kq_status_str(st));
            return false;
        }
        return true;
    }
    // The null port list with DELETE removes the whole plain entry, unlike the DELETE_PORTS of
    // plain_group.
    const kq_status_t st =
        kq_api_fdb_mc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_DELETE, bv.swid, bv.vfid, mac_of(mac), nullptr, 0);
    HAL_BRX_SDK_TRACE(fdb_mc_mac_addr_set, KQ_ACCESS_CMD_DELETE, st);
    if (st == KQ_STATUS_ENTRY_NOT_FOUND && group_st != KQ_STATUS_ENTRY_NOT_FOUND) {
        // No plain entry, and the group read failed: the MAC is a group the
        // delete could not read, which stays for the daemon's retry.
        HAL_BRX_ERR("ERR group read failed for vlan %u mac %s: %s", bv.vlan, mac_text, kq_status_str(group_st));
        return false;
    }
    // An entry already absent counts as deleted, so repeating a delete succeeds.
    if (st == KQ_STATUS_SUCCESS || st == KQ_STATUS_ENTRY_NOT_FOUND)
        return true;
    HAL_BRX_ERR("ERR group delete failed for vlan %u mac %s: %s", bv.vlan, mac_text, kq_status_str(st));
    return false;
}

// Hands each affected VLAN its router ports for unregistered multicast. In per-VLAN mode the VLANs
// are the union of the router ports' bitmaps; otherwise it is the record's one VLAN. The first
// VLAN that fails ends the run with false, while those already done keep their new setting.
bool hal_brx_l2mc_update_rport(hal_brx_backend *backend, hal_mdb_vlan *mdb_vlan)
{
    hal_brx_vid_set_t vlans{};
    const bool per_vlan = mdb_vlan->flags & HAL_MDB_VLAN_FLAG_RPORT_PER_VLAN;
    if (per_vlan) {
        // Without router ports the union would be empty and the loop would visit no VLAN, so the
        // flood mode is updated instead. Its failure does not change the answer.
        if (!mdb_vlan->rports || hash_table_count(mdb_vlan->rports) == 0) {
            hal_brx::dropped(hal_brx_l2mc_update_flood_mode(backend, 1), hal_brx::why::logged);
            return true;
        }
        hash_table_foreach(
            mdb_vlan->rports,
            [](void *v, void *arg) {
                auto &set = *static_cast<hal_brx_vid_set_t *>(arg);
                const auto *rp = static_cast<const hal_mdb_rport *>(v);
                for (size_t w = 0; w < 64; ++w)
                    set[w] |= rp->vlans[w];
                return HASH_TABLE_WALK_CONTINUE;
            },
            &vlans);
    } else {
        // May set bit 0, which the loop below resolves to the bridge's own VLAN.
        hal_brx_vid_bmp_set(mdb_vlan->vlan, vlans);
    }
    constexpr uint32_t kEnd = HAL_BRX_VLAN_ID_MAX + 1;
    // kEnd lies one past the highest VLAN id, so it can serve as the "no more bits" answer without
    // clashing with a real VLAN.
    for (uint32_t v = hal_brx_vid_bmp_next(vlans, kEnd, 0); v != kEnd;) {
        const uint32_t vlan = v ? v : hal_brx_bridge_id_to_vlan(backend, mdb_vlan->bridge_id, nullptr);
        bridge_vlan bv{};
        if (!vlan_of(backend, mdb_vlan->bridge_id, vlan, &bv))
            return false;
        hal_brx_mc_container_nh_list *tmpl = hal_brx_mc_container_nh_list_template_alloc(backend);
        struct walk {
            hal_brx_backend *backend;
            hal_brx_mc_container_nh_list *tmpl;
            // The bit as it stands in the bitmaps, possibly 0, beside the resolved VLAN in the
            // next field: membership is tested with the bit, lids are looked up with the VLAN.
            uint32_t bit;
            uint16_t vlan;
            bool per_vlan;
        } w{backend, tmpl, v, bv.vlan, per_vlan};
        if (mdb_vlan->rports)
            hash_table_foreach(
                mdb_vlan->rports,
                [](void *val, void *arg) {
                    auto *w = static_cast<walk *>(arg);
                    const auto *rp = static_cast<const hal_mdb_rport *>(val);
                    if (w->per_vlan && !hal_brx_vid_bmp_test(w->bit, rp->vlans))
                        return HASH_TABLE_WALK_CONTINUE;
                    // Tunnels are left out here; this list is built from logical ports only.
                    if (is_vxlan_key(&rp->key)) {
                        HAL_BRX_DBG("port is VXLAN");
                        return HASH_TABLE_WALK_CONTINUE;
                    }
                    // Asks for an interface record: a router port without one gives 0 and is
                    // skipped.
                    if (const uint32_t lid = member_lid(w->backend, &rp->key, w->vlan, true)) {
                        hal_brx_mc_container_nh nh{};
                        nh.type = KQ_MC_NEXT_HOP_TYPE_LOG_PORT;
                        nh.data.log_port = lid;
                        hal_brx_mc_container_nh_list_add(w->tmpl, &nh);
                    }
                    return HASH_TABLE_WALK_CONTINUE;
                },
                &w);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "bridge_vlan %d bridge_id %d vfid %d swid %d,num ports %d", bv.vlan,
                       static_cast<int>(mdb_vlan->bridge_id), bv.vfid, bv.swid,
                       static_cast<int>(hal_brx_mc_container_nh_list_count(tmpl)));
        // Pruning needs both the VLAN's flag and the backend-wide switch; with either missing the
        // VLAN floods. The router ports are passed along in both modes.
        const uint32_t mode = (mdb_vlan->flags & HAL_MDB_VLAN_FLAG_UNREG_PRUNE) && hal_brx_unreg_mc_prune_enabled()
                                  ? KQ_FDB_UNREG_MC_MODE_PRUNE
                                  : KQ_FDB_UNREG_MC_MODE_FLOOD;
        const kq_status_t st = hal_brx_unreg_mc_mode_ext_set(backend, bv.swid, bv.vfid, mode, tmpl);
        // Freed before the status is checked, so the failure return does not leak the list.
        hal_brx_mc_container_nh_list_template_free(backend, tmpl);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_INFO("unreg_mc_flood_ports fail for swid %d, vfid %d, %s", bv.swid, bv.vfid, kq_status_str(st));
            return false;
        }
        // VLAN 0 stood for the bridge's own VLAN: the scan goes on after it.
        v = hal_brx_vid_bmp_next(vlans, kEnd, (v ? v : bv.vlan) + 1);
    }
    return true;
}

void hal_brx_l2mc_group_update_for_bond(hal_brx_backend *, uint32_t, const hal_bridge_vlan_info *,
                                        const hal_if_key *)
{
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2mc_max_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2mc_group_add);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2mc_group_del);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2mc_update_rport);
