// Layer-3 multicast (L3MC) module: the install decision, the SDK route
// build with its egress container, add, delete, update and port changes,
// the activity poll, the unknown-multicast trap, underlay tunnel removal and
// the dumps.
#include "hal_brx_l3mc.h"
#include "core/hal_brx_status.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <kq_api_router.h>

#include "hal_brx_backend_slots_l3mc.h"
#include "interface/hal_brx_if.h"
#include "hal_brx_l3.h"
#include "hal_brx_l3_neigh.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_init_block.h"
#include "overlay/hal_brx_vpn.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "utils/hal_brx_mc_container.h"

namespace {

// Bounds the egress list of a route and sizes the next-hop buffer in hal_brx_l3mc_port_dump.
constexpr uint32_t kMaxPorts = KQ_MC_ROUTE_EGRESS_RIFS_MAX;
constexpr uint32_t kErifMinMtu = 10240;

// Texts of an mroute and of an interface key for log lines, formatted when a
// line that is written first asks for them: every route add and delete names
// its route in debug lines that are normally off.
class mroute_text {
public:
    // Keeps the pointer and not a copy, so the route must outlive this object.
    explicit mroute_text(const hal_mroute *m) : m_(m) {}
    const char *str() const
    {
        if (!text_[0])
            hal_mroute_to_str(m_, text_);
        return text_;
    }

private:
    const hal_mroute *m_;
    // An empty first byte marks the text as not yet formatted; mutable lets the const str() fill
    // it. Once formatted it stays, so later changes to the route, such as the interface swap in
    // hal_brx_l3mc_group_update, do not show in it.
    mutable char text_[128] = "";
};
class key_text {
public:
    explicit key_text(const hal_if_key *k) : k_(k) {}
    const char *str() const
    {
        if (!text_[0])
            hal_brx_if_key_to_str(k_, text_, sizeof text_);
        return text_;
    }

private:
    const hal_if_key *k_;
    mutable char text_[400] = "";
};

// Null when the L3MC module is not there, so callers must test the result.
hal_brx_l3mc_module_data *mdata()
{
    hal_brx_module *m = hal_brx_module_get(HAL_BRX_MODULE_L3MC);
    return m ? hal_brx::data_of<HAL_BRX_MODULE_L3MC>(m) : nullptr;
}

// Null for a route that holds nothing in hardware: the data is allocated by hal_brx_l3mc_group_add
// and freed once the route and its container are gone.
hal_brx_mroute_backend_data *bdata(const hal_mroute *m)
{
    return static_cast<hal_brx_mroute_backend_data *>(m->backend_data);
}

// Compares the whole key byte by byte, so fields not used by the type must match as well.
bool is_cpu(const hal_if_key *k)
{
    return std::memcmp(k, &HAL_CPU_IF_KEY, sizeof *k) == 0;
}

bool is_nve(const hal_mroute *m)
{
    return (m->flags & (HAL_MROUTE_FLAG_NVE | HAL_MROUTE_FLAG_NVE_2)) != 0;
}

// Both conditions are needed. A route that has the flag but a resolved incoming interface is
// matched on that interface's RIF and keeps its RPF check.
bool cpu_iif_route(const hal_mroute *m)
{
    return (m->flags & HAL_MROUTE_FLAG_CPU_IIF) && is_cpu(&m->iif);
}

// The first four bytes of the group, left in network byte order: callers that compare with a mask
// convert first, while the tunnel entries are compared as they are. Meaningful for IPv4 groups.
uint32_t group_word(const hal_mroute *m)
{
    uint32_t w;
    std::memcpy(&w, m->group, sizeof w);
    return w;
}

// Types 3, 5, 6, 7 and those above 8 fail. Type 8 passes, although port_add_cb later gives it no
// egress.
bool oif_type_valid(uint32_t type)
{
    return type == 0 || type == 1 || type == 2 || type == 4 || type == 8;
}

struct oifs_valid_ctx {
    const hal_mroute *mroute;
    bool valid;
};

// The walk goes on after a bad interface so that each one is logged. The result is just ever
// cleared, so one bad interface decides it. Interfaces marked to be skipped are not judged.
int oif_valid_cb(void *value, void *arg)
{
    const auto *oif = static_cast<const hal_mroute_oif *>(value);
    auto *ctx = static_cast<oifs_valid_ctx *>(arg);
    if (oif->flags & HAL_MROUTE_OIF_FLAG_SKIP)
        return HASH_TABLE_WALK_CONTINUE;
    if (!oif_type_valid(oif->ifkey.type)) {
        if (HAL_BRX_LOG_BITS_ON(HAL_BRX_LOG_L3MC)) {
            const mroute_text mt(ctx->mroute);
            const key_text kt(&oif->ifkey);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "mroute %s oif %s invalid", mt.str(), kt.str());
        }
        ctx->valid = false;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

// One unsupported output interface keeps the whole route out of hardware; a route with no output
// interfaces passes.
bool oifs_valid(const hal_mroute *m)
{
    oifs_valid_ctx ctx{m, true};
    hash_table_foreach(m->oifs, oif_valid_cb, &ctx);
    return ctx.valid;
}

// The output interfaces' RIFs into the record's egress list.
struct port_add_ctx {
    hal_brx_backend *backend;
    const hal_mroute *mroute;
    hal_brx_l3mc_hw_mroute *hw;
};

int port_add_cb(void *value, void *arg)
{
    const auto *oif = static_cast<const hal_mroute_oif *>(value);
    auto *ctx = static_cast<port_add_ctx *>(arg);
    // The incoming interface is left out of the egress list, so traffic is not sent back to where
    // it came from.
    if (std::memcmp(&oif->ifkey, &ctx->mroute->iif, sizeof oif->ifkey) == 0 ||
        (oif->flags & HAL_MROUTE_OIF_FLAG_SKIP) || oif->ifkey.type == 7)
        return HASH_TABLE_WALK_CONTINUE;
    if (oif->ifkey.type == 8) {
        if (HAL_BRX_LOG_BITS_ON(HAL_BRX_LOG_L3MC)) {
            const key_text kt(&oif->ifkey);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "oif %s add skipped (vxlan dummy term dev)", kt.str());
        }
        return HASH_TABLE_WALK_CONTINUE;
    }
    kq_mc_route_data_t &d = ctx->hw->data;
    // hal_mroute_new_hw_mroute_get refuses a route with more output interfaces than this before
    // the walk starts; the test here keeps the write below inside the array whatever the caller
    // does.
    if (d.egress_rif_count >= kMaxPorts) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "total number of RIFs exceeded max limit");
        return HASH_TABLE_WALK_CONTINUE;
    }
    uint16_t rif = 0;
    if (!hal_brx_hal_if_to_rif(ctx->backend, &rif, &oif->ifkey)) {
        // An interface without a RIF gets no egress rather than RIF 0.
        const mroute_text mt(ctx->mroute);
        const key_text kt(&oif->ifkey);
        HAL_BRX_ERR("ERR mroute %s oif %s has no rif, skipped", mt.str(), kt.str());
        return HASH_TABLE_WALK_CONTINUE;
    }
    d.egress_rif_list[d.egress_rif_count++] = rif;
    return HASH_TABLE_WALK_CONTINUE;
}

struct tunnel_walk_ctx {
    hal_brx_backend *backend;
    hal_mroute *mroute;
    hal_brx_mc_container_nh_list *tmpl;
    uint32_t count;
};

// Called for each underlay tunnel entry; adds a VXLAN next hop when the entry belongs to the
// route's group. The count it keeps tells egress_container_get whether the route can terminate
// tunnels at all.
int add_tunnel_to_nh(void *value, void *arg)
{
    const auto *e = static_cast<const hal_brx_l3mc_ul_mcast_tid_entry *>(value);
    auto *ctx = static_cast<tunnel_walk_ctx *>(arg);
    // key[3] holds the group in the same byte order as the route, so no conversion is made.
    if (e->key[3] != group_word(ctx->mroute))
        return HASH_TABLE_WALK_CONTINUE;
    hal_brx_mc_container_nh nh;
    // Cleared first so that the union bytes the VXLAN form does not use are zero.
    std::memset(&nh, 0, sizeof nh);
    nh.type = KQ_MC_NEXT_HOP_TYPE_VIF;
    nh.data.vif.type = KQ_ROUTER_VINTERFACE_TYPE_VXLAN;
    nh.data.vif.id.tunnel_id = e->tunnel_id;
    hal_brx_mc_container_nh_list_add(ctx->tmpl, &nh);
    // Records that the route uses a tunnel; hal_brx_l3mc_is_nve answers from this flag.
    if (hal_brx_mroute_backend_data *bd = bdata(ctx->mroute))
        bd->flags |= HAL_BRX_MROUTE_NVE;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "Adding VIF VxLAN %#x", e->tunnel_id);
    ++ctx->count;
    return HASH_TABLE_WALK_CONTINUE;
}

// The tunnel table must exist and the overlay must have set its tunnel parameters. Otherwise the
// walk is skipped, the tunnel count stays 0 and an NVE route gets no container.
bool tunnels_walkable(hal_brx_backend *backend)
{
    hal_brx_l3mc_module_data *d = mdata();
    if (!d || !d->ul_mcast_tid_ht)
        return false;
    hal_brx_vpn_module_data *vpn = hal_brx_vpn_module_data_get(backend);
    return vpn && (vpn->flags & HAL_BRX_VPN_FLAG_TUNNEL_PARAMS_INIT);
}

// The egress container of the route: one next hop per underlay tunnel of
// its group (NVE routes) and per filled slot of the egress list; a new
// reference, or NULL.
hal_brx_mc_container *egress_container_get(hal_brx_backend *backend, hal_mroute *m, hal_brx_l3mc_hw_mroute *hw,
                                           uint32_t *tunnels)
{
    // The template is a scratch list that is given back on both ways out; the container is built
    // from a list allocated out of it.
    hal_brx_mc_container_nh_list *tmpl = hal_brx_mc_container_nh_list_template_alloc(backend);
    *tunnels = 0;
    const mroute_text mt(m);
    if (is_nve(m)) {
        tunnel_walk_ctx ctx{backend, m, tmpl, 0};
        if (tunnels_walkable(backend))
            hash_table_foreach(mdata()->ul_mcast_tid_ht, add_tunnel_to_nh, &ctx);
        *tunnels = ctx.count;
        // The count of 0 handed back lets the caller tell this expected case from a real
        // allocation failure.
        if (!ctx.count) {
            // A termination route with no tunnel would lose its decapsulated traffic.
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "%s Termination mroute without decap NH", mt.str());
            hal_brx_mc_container_nh_list_template_free(backend, tmpl);
            return nullptr;
        }
    }
    // Tunnels come first, then the RIFs: an NVE route with one matching tunnel and two egress RIFs
    // gives a list of three next hops.
    for (uint32_t i = 0; i < hw->data.egress_rif_count; ++i) {
        hal_brx_mc_container_nh nh;
        std::memset(&nh, 0, sizeof nh);
        nh.type = KQ_MC_NEXT_HOP_TYPE_VIF;
        nh.data.vif.type = KQ_ROUTER_VINTERFACE_TYPE_RIF;
        nh.data.vif.id.rif = hw->data.egress_rif_list[i];
        hal_brx_mc_container_nh_list_add(tmpl, &nh);
    }
    hal_brx_mc_container *c = nullptr;
    hal_brx_mc_container_nh_list *list = hal_brx_mc_container_nh_list_alloc(backend, tmpl);
    if (list) {
        c = hal_brx_mc_container_alloc(backend, KQ_MC_CONTAINER_TYPE_ERIF, kErifMinMtu, 0, list);
        // The list reference taken here is dropped whether or not the container was made.
        hal_brx_mc_container_nh_list_put(backend, list);
    } else {
        HAL_BRX_ERR("ERR %s failed to allocate nexthop list", mt.str());
    }
    hal_brx_mc_container_nh_list_template_free(backend, tmpl);
    return c;
}

// Fills virtual router, group, source and a first priority; the ingress RIF is left to the caller,
// since it depends on the command. The record is zeroed first, so what is not set later reads as
// 0.
HAL_BRX_NODISCARD bool hw_mroute_key_build(hal_brx_backend *backend, hal_mroute *m, hal_brx_l3mc_hw_mroute *hw)
{
    std::memset(hw, 0, sizeof *hw);
    uint32_t vrid = 0;
    // A failed lookup is fine for tables 1 to 1000, where vrid keeps its 0: table 254 without a
    // VRF uses router 0, while table 1001 without one fails.
    if (!hal_brx_get_vrid(backend, m->tableid, &vrid) && !(m->tableid >= 1 && m->tableid <= 1000)) {
        // Kernel tables 1 to 1000 use the default VRF; any other table
        // without a VRF has no virtual router to write into.
        HAL_BRX_ERR("ERR Failed to get vrid for table %u", m->tableid);
        return false;
    }
    hw->vrid = vrid;
    const uint8_t family = m->family == HAL_AF_INET6 ? HAL_AF_INET6 : HAL_AF_INET;
    const uint8_t full = family == HAL_AF_INET6 ? 128 : 32;
    hal_ip_prefix_to_hw(family, m->group, full, &hw->key.mc_group_addr);
    static const uint8_t zero[16] = {};
    // An all-zero source means any source: it becomes a prefix of length 0 with priority 1. A
    // given source is matched at full length, 32 bits for IPv4, with priority 32. All 16 bytes are
    // compared for both families.
    if (std::memcmp(m->source, zero, sizeof zero) == 0) {
        hal_ip_prefix_to_hw(family, m->source, 0, &hw->key.source_addr);
        hw->attr.prio = 1;
    } else {
        hal_ip_prefix_to_hw(family, m->source, full, &hw->key.source_addr);
        hw->attr.prio = 32;
    }
    return true;
}

} // namespace

extern "C" {

// Decides whether a route belongs in hardware, and changes nothing. The add, update and
// port-delete paths ask it again, since a change of interfaces can turn the answer either way.
HAL_BRX_NODISCARD bool hal_brx_l3mc_do_hw_install(hal_brx_backend *, hal_mroute *m)
{
    const mroute_text mt(m);
    // Must come before the group test, which reads the group as an IPv4 address.
    if (m->family == HAL_AF_INET6) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "mroute %s skipped; ipv6", mt.str());
        return false;
    }
    if ((ntohl(group_word(m)) & 0xffffff00u) == 0xe0000000u) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "mroute %s skipped; link local", mt.str());
        return false;
    }
    if (!oifs_valid(m))
        return false;
    if (m->iif.type == 7) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "mroute %s skipped; iif pimreg", mt.str());
        return false;
    }
    // A resolved incoming interface is enough. The CPU as incoming interface is accepted if the
    // route asks for it by flag; without the flag it means the real interface is not known yet.
    if (!is_cpu(&m->iif))
        return true;
    if (m->flags & HAL_MROUTE_FLAG_CPU_IIF)
        return true;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "mroute %s skipped; iif unresolved", mt.str());
    return false;
}

// Builds the SDK form of a route, as far as the command needs it. DELETE stops after the key, GET
// adds the id of the container in use, and the other commands build a container from the present
// output interfaces. In that last case hw->container carries a reference that the caller must
// store or put; when the result is false there is none.
HAL_BRX_NODISCARD bool hal_mroute_new_hw_mroute_get(hal_brx_backend *backend, hal_mroute *m, hal_brx_l3mc_hw_mroute *hw, uint32_t cmd)
{
    if (!hw_mroute_key_build(backend, m, hw))
        return false;
    hal_brx_mroute_backend_data *bd = bdata(m);
    if (cmd == KQ_ACCESS_CMD_DELETE) {
        // Deleting uses the ingress RIF stored at install time, because the hardware key holds
        // that one even if the route's incoming interface has changed since.
        hw->key.ingress_rif = bd ? bd->ingress_rif : 0;
        return true;
    }
    // Replaces the priority from the key build for routes with this flag: 32 while the CPU is the
    // incoming interface, 24 once a real one is known.
    if (m->flags & HAL_MROUTE_FLAG_CPU_IIF)
        hw->attr.prio = is_cpu(&m->iif) ? 32 : 24;
    if (cpu_iif_route(m)) {
        // No single RIF can be matched when the CPU is the incoming interface, so the key uses the
        // don't-care RIF.
        hw->key.ingress_rif = static_cast<kq_router_interface_t>(hal_brx_get_dont_care_rif(backend));
    } else if (!hal_brx_hal_if_to_rif(backend, &hw->key.ingress_rif, &m->iif)) {
        return false;
    }
    hw->attr.prio_type = 1;
    hw->attr.ttl_cmd = 1;
    // With a don't-care ingress there is no expected interface to check against, so RPF is off.
    // For other routes a packet from the wrong interface is trapped.
    hw->attr.rpf_action = cpu_iif_route(m) ? KQ_MC_RPF_ACTION_DISABLED : KQ_MC_RPF_ACTION_TRAP;
    hw->data.action = KQ_ROUTER_ACTION_FORWARD;
    hw->data.ingress_rif = hw->key.ingress_rif;
    // Counts all output interfaces, including those port_add_cb would leave out.
    const int ports = hash_table_count(m->oifs);
    if (ports > static_cast<int>(kMaxPorts)) {
        HAL_BRX_ERR("ERR mroute ports %d exceeds %d", ports, static_cast<int>(kMaxPorts));
        return false;
    }
    // Reading stops before the container is built, so a GET takes no container reference.
    if (cmd == KQ_ACCESS_CMD_GET) {
        hw->data.egress_container_id = bd && bd->container ? bd->container->container_id : 0;
        return true;
    }
    port_add_ctx pctx{backend, m, hw};
    hash_table_foreach(m->oifs, port_add_cb, &pctx);
    const mroute_text mt(m);
    // With no egress RIF the route is valid and goes in without a container, unless it is an NVE
    // route and tunnels exist: tunnels alone can then fill the container.
    if (!hw->data.egress_rif_count) {
        const hal_brx_l3mc_module_data *d = mdata();
        if (!(is_nve(m) && d && hash_table_count(d->ul_mcast_tid_ht) > 0))
            return true;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "try get container id for %s", mt.str());
    }
    uint32_t tunnels = 0;
    hal_brx_mc_container *c = egress_container_get(backend, m, hw, &tunnels);
    if (!c) {
        // An NVE route whose group has no tunnel yet is an ordinary state and is logged as debug;
        // other failures are errors.
        if (is_nve(m) && !tunnels)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "no container id retrieved for %s", mt.str());
        else
            HAL_BRX_ERR("ERR no container id retrieved for %s", mt.str());
        return false;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "container id retrieved for %s: %d", mt.str(), static_cast<int>(c->container_id));
    // The reference passes to the caller. The RIFs are now next hops of the container, so the list
    // count returns to 0 and the route points at its outputs through the container id alone.
    hw->container = c;
    hw->data.egress_container_id = c->container_id;
    hw->data.egress_rif_count = 0;
    return true;
}

// Carries out add, edit and delete alike: build the hardware form, send it to the chip, then
// exchange the container reference kept in the backend data. The old container is released after
// the chip has accepted the change, since until then the route still points at it. ingress_rif may
// be null and is written on success of the chip call.
HAL_BRX_NODISCARD bool hal_brx_l3mc_group_change(hal_brx_backend *backend, hal_mroute *m, uint32_t cmd, uint16_t *ingress_rif)
{
    auto *hw = static_cast<hal_brx_l3mc_hw_mroute *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_l3mc_hw_mroute)));
    bool ok = hal_mroute_new_hw_mroute_get(backend, m, hw, cmd);
    if (!ok) {
        std::free(hw);
        return false;
    }
    hal_brx_mroute_backend_data *bd = bdata(m);
    hal_brx_mc_container *old = bd ? bd->container : nullptr;
    hal_brx_mc_container *fresh = hw->container;
    const mroute_text mt(m);
    // Stays at success for a policy table, so the container bookkeeping below runs as it does for
    // a route the chip accepted.
    kq_status_t st = KQ_STATUS_SUCCESS;
    // A policy table has no virtual router of its own in the chip: its
    // routes are kept here only, as the unicast ones are.
    if (hal_brx_is_pbr_vrid(backend, hw->vrid))
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "vrid: %u, cmd %s faked for %s", hw->vrid,
                       kq_access_cmd_str(static_cast<int>(cmd)), mt.str());
    else
        st = kq_api_router_mc_route_set(brx_handle, static_cast<kq_access_cmd_t>(cmd),
                                        static_cast<kq_router_id_t>(hw->vrid), &hw->key, &hw->attr, &hw->data);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR route cmd %s failed: %s", kq_access_cmd_str(static_cast<int>(cmd)), kq_status_str(st));
        // The hardware route still uses the old container: only the
        // reference this build took goes back.
        hal_brx::dropped(hal_brx_mc_container_put(backend, fresh), hal_brx::why::best_effort_cleanup);
        std::free(hw);
        return false;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "cmd %s succeeded for %s container_id %d",
                   kq_access_cmd_str(static_cast<int>(cmd)), mt.str(), static_cast<int>(hw->data.egress_container_id));
    // Read out before hw is freed on the next step.
    if (ingress_rif)
        *ingress_rif = hw->key.ingress_rif;
    std::free(hw);
    // The build can return the container the route already uses, with one more reference. If both
    // have id 7, the extra reference is dropped and the record keeps the one it had; without this
    // the count would grow with each edit.
    if (old && fresh && old->container_id == fresh->container_id) {
        // A container whose destroy the chip refuses is kept and destroyed again by the kept-container retry.
        hal_brx::dropped(hal_brx_mc_container_put(backend, fresh), hal_brx::why::best_effort_cleanup);
        return true;
    }
    const bool old_gone = hal_brx_mc_container_put(backend, old);
    // On delete there is no new container, so this leaves the record empty.
    if (bd)
        bd->container = fresh;
    else
        // A container whose destroy the chip refuses is kept and destroyed again by the kept-container retry.
        hal_brx::dropped(hal_brx_mc_container_put(backend, fresh), hal_brx::why::best_effort_cleanup);
    // A container left over after an add or edit does not fail the call, because the route itself
    // is in place. After a delete it does.
    if (old_gone || cmd != KQ_ACCESS_CMD_DELETE || !bd)
        return true;
    // The route left the chip but its container did not: the route keeps it,
    // no longer installed, and the retry of its delete destroys it.
    bd->container = hal_brx_mc_container_hold(backend, old);
    // With the flag cleared, the next delete takes the path through kept_container_release and
    // does not ask the chip to remove the route a second time.
    bd->flags &= ~HAL_BRX_MROUTE_HW_INSTALLED;
    m->flags &= ~HAL_MROUTE_FLAG_INSTALLED;
    return false;
}

// A route whose container the chip would not destroy when the route left it
// holds that container, no longer installed: true once it is gone.
HAL_BRX_NODISCARD static bool kept_container_release(hal_brx_backend *backend, hal_mroute *m)
{
    hal_brx_mroute_backend_data *bd = bdata(m);
    if (!bd)
        return true;
    hal_brx_mc_container *c = bd->container;
    // The pointer is cleared before the reference is put, and set again from a new hold if the
    // chip refuses, so the record does not point at a container it has no reference to.
    bd->container = nullptr;
    if (!hal_brx_mc_container_put(backend, c)) {
        bd->container = hal_brx_mc_container_hold(backend, c);
        return false;
    }
    // With the backend data gone the route looks as if it had not been installed before.
    std::free(bd);
    m->backend_data = nullptr;
    return true;
}

// True does not by itself mean that the route is in hardware: it is also returned for a route that
// should not be installed and holds nothing. Use hal_brx_l3mc_is_hw_installed to learn that.
HAL_BRX_NODISCARD bool hal_brx_l3mc_group_add(hal_brx_backend *backend, hal_mroute *m)
{
    const mroute_text mt(m);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "add for %s", mt.str());
    if (hal_brx_l3mc_is_hw_installed(m))
        return true;
    if (!hal_brx_l3mc_do_hw_install(backend, m)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "hal_brx_l3mc_do_hw_install false for %s", mt.str());
        return kept_container_release(backend, m);
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "hal_brx_l3mc_do_hw_install true for %s", mt.str());
    // A route whose delete left its container behind installs again over
    // it: the same next hops take that container over.
    auto *bd = bdata(m) ? bdata(m) : HAL_BRX_CALLOC_OF(hal_brx_mroute_backend_data, 1);
    // Attached before the change is sent, because hal_brx_l3mc_group_change stores the container
    // in it and the tunnel walk sets its NVE flag.
    m->backend_data = bd;
    uint16_t rif = 0;
    if (hal_brx_l3mc_group_change(backend, m, KQ_ACCESS_CMD_ADD, &rif)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "hal_brx_l3mc_group_change success for %s", mt.str());
        bd->flags |= HAL_BRX_MROUTE_HW_INSTALLED;
        // Kept for the delete, which builds its key from this RIF.
        bd->ingress_rif = rif;
        m->flags |= HAL_MROUTE_FLAG_INSTALLED;
        return true;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "hal_brx_l3mc_group_change fail for %s", mt.str());
    // A container whose destroy the chip refuses is kept and destroyed again by the kept-container retry.
    hal_brx::dropped(hal_brx_mc_container_put(backend, bd->container), hal_brx::why::best_effort_cleanup);
    // After a failed add nothing is kept, so the next add starts from fresh backend data.
    std::free(bd);
    m->backend_data = nullptr;
    m->flags &= ~HAL_MROUTE_FLAG_INSTALLED;
    return false;
}

// A false result leaves the backend data in place, and the call can be repeated. If the chip
// refused the delete, the route still counts as installed and is deleted again; if just the
// container stayed behind, the repeat releases that.
HAL_BRX_NODISCARD bool hal_brx_l3mc_group_del(hal_brx_backend *backend, hal_mroute *m)
{
    const mroute_text mt(m);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "del for %s", mt.str());
    if (!hal_brx_l3mc_is_hw_installed(m))
        return kept_container_release(backend, m);
    if (!hal_brx_l3mc_group_change(backend, m, KQ_ACCESS_CMD_DELETE, nullptr))
        return false;
    // The container reference was already released by the change above, so freeing the data loses
    // nothing.
    std::free(m->backend_data);
    m->backend_data = nullptr;
    m->flags &= ~HAL_MROUTE_FLAG_INSTALLED;
    return true;
}

// The incoming interface is part of the hardware key, so a change cannot be edited in place: the
// route is deleted under its old key and added under the new one. When add_allowed is 0, deferred
// is set to say that the add is still to be done.
HAL_BRX_NODISCARD bool hal_brx_l3mc_group_update(hal_brx_backend *backend, void *, hal_mroute *m, const hal_if_key *prev_iif,
                               uint8_t add_allowed, uint8_t *deferred)
{
    const mroute_text mt(m);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "update for %s", mt.str());
    *deferred = 0;
    if (!hal_brx_l3mc_is_hw_installed(m)) {
        if (add_allowed)
            return hal_brx_l3mc_group_add(backend, m);
        *deferred = 1;
        return true;
    }
    // The changed route may no longer qualify for hardware, and is then removed without a new add.
    if (!hal_brx_l3mc_do_hw_install(backend, m)) {
        hal_brx::dropped(hal_brx_l3mc_group_del(backend, m), hal_brx::why::logged);
        return true;
    }
    const hal_if_key current = m->iif;
    // The previous interface is in place just for the delete. The current one must be back before
    // the add, which derives the new ingress RIF from it.
    if (prev_iif)
        m->iif = *prev_iif;
    const bool deleted = hal_brx_l3mc_group_del(backend, m);
    m->iif = current;
    // The old route is still in hardware: an add now would find its backend
    // data and answer at once, leaving the old incoming interface in place.
    if (!deleted)
        return false;
    if (add_allowed)
        return hal_brx_l3mc_group_add(backend, m);
    *deferred = 1;
    return false;
}

// The edit builds the container anew from all of the route's output interfaces, so the port given
// here serves the log line alone and must already be in m->oifs. A route not in hardware needs no
// change and gives true.
HAL_BRX_NODISCARD bool hal_brx_l3mc_update_port_add(hal_brx_backend *backend, hal_mroute *m, const hal_if_key *port, void *,
                                  uint8_t *deferred)
{
    if (HAL_BRX_LOG_BITS_ON(HAL_BRX_LOG_L3MC)) {
        const mroute_text mt(m);
        const key_text kt(port);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "add port %s to %s", kt.str(), mt.str());
    }
    *deferred = 0;
    if (!hal_brx_l3mc_is_hw_installed(m))
        return true;
    if (oifs_valid(m))
        return hal_brx_l3mc_group_change(backend, m, KQ_ACCESS_CMD_EDIT, nullptr);
    // The new port is of a type the hardware path does not take, so the whole route leaves
    // hardware.
    hal_brx::dropped(hal_brx_l3mc_group_del(backend, m), hal_brx::why::logged);
    return true;
}

// Works from m->oifs like the port add, so the port must already be removed from it.
HAL_BRX_NODISCARD bool hal_brx_l3mc_update_port_del(hal_brx_backend *backend, hal_mroute *m, const hal_if_key *port,
                                  uint8_t add_allowed, uint8_t *deferred)
{
    if (HAL_BRX_LOG_BITS_ON(HAL_BRX_LOG_L3MC)) {
        const mroute_text mt(m);
        const key_text kt(port);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "del port %s from %s", kt.str(), mt.str());
    }
    *deferred = 0;
    if (hal_brx_l3mc_is_hw_installed(m))
        return hal_brx_l3mc_group_change(backend, m, KQ_ACCESS_CMD_EDIT, nullptr);
    // Removing a port can take away the one that kept the route out of hardware, so a route not
    // installed is judged again and added if it now qualifies.
    if (!hal_brx_l3mc_do_hw_install(backend, m))
        return true;
    if (add_allowed)
        return hal_brx_l3mc_group_add(backend, m);
    *deferred = 1;
    return true;
}

// No default multicast routes are needed here, so this reports success at once.
HAL_BRX_NODISCARD uint8_t hal_brx_l3mc_add_defaults(hal_brx_backend *)
{
    return 1;
}

void hal_brx_l3mc_br_update(hal_brx_backend *) {}
void hal_brx_mroute_stats_dump(hal_brx_backend *) {}
void hal_brx_ipmc_stats_enable(hal_brx_backend *) {}

uint8_t hal_brx_get_l3mc_processed_underlay_mcast_tunnel_capability(void)
{
    return 1;
}

// Answers from the backend data and not from the route's own flags: true once a tunnel next hop
// has been added for the route. A null route gives false.
bool hal_brx_l3mc_is_nve(hal_brx_backend *, void *, hal_mroute *m)
{
    const hal_brx_mroute_backend_data *bd = m ? bdata(m) : nullptr;
    return bd && (bd->flags & HAL_BRX_MROUTE_NVE);
}

// The flag in the backend data decides, since that data may outlive the installation when a
// container is left behind.
bool hal_brx_l3mc_is_hw_installed(const hal_mroute *m)
{
    const hal_brx_mroute_backend_data *bd = bdata(m);
    return bd && (bd->flags & HAL_BRX_MROUTE_HW_INSTALLED);
}

uint8_t hal_brx_l3mc_feature_supported(void)
{
    return hal_ipmc_enable ? 1 : 0;
}

// Gives the same number as hal_brx_l3mc_route_max_get, but logs an error when the module data is
// missing.
uint32_t hal_brx_l3mc_max_get(hal_brx_backend *)
{
    const hal_brx_l3mc_module_data *d = mdata();
    if (!d) {
        HAL_BRX_ERR("ERR Unable to get L3 max mroute count, invalid l3mc engine");
        return 0;
    }
    return d->max_mroutes;
}

uint32_t hal_brx_l3mc_route_max_get(hal_brx_backend *)
{
    const hal_brx_l3mc_module_data *d = mdata();
    return d ? d->max_mroutes : 0;
}

// ---- activity poll -------------------------------------------------------------

static int hit_cb(void *value, void *arg)
{
    auto *m = static_cast<hal_mroute *>(value);
    auto *backend = static_cast<hal_brx_backend *>(arg);
    // Cleared first, so a route that is not installed, is in a policy table or cannot be read ends
    // up as not active.
    m->flags &= ~HAL_MROUTE_FLAG_ACTIVE;
    if (!hal_brx_l3mc_is_hw_installed(m))
        return HASH_TABLE_WALK_CONTINUE;
    auto *hw = static_cast<hal_brx_l3mc_hw_mroute *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_l3mc_hw_mroute)));
    hal_brx::dropped(hal_mroute_new_hw_mroute_get(backend, m, hw, KQ_ACCESS_CMD_GET), hal_brx::why::read_changes_nothing);
    // A policy table's routes are not in the chip, so there is no activity to read.
    if (hal_brx_is_pbr_vrid(backend, hw->vrid)) {
        std::free(hw);
        return HASH_TABLE_WALK_CONTINUE;
    }
    uint32_t activity = 0;
    // Reading also clears, so the result covers the traffic since the last read.
    const kq_status_t st = kq_api_router_mc_route_activity_get(brx_handle, KQ_ACCESS_CMD_READ_CLEAR,
                                                               static_cast<kq_router_id_t>(hw->vrid), &hw->key, &activity);
    if (st == KQ_STATUS_SUCCESS) {
        if (activity)
            m->flags |= HAL_MROUTE_FLAG_ACTIVE;
    } else {
        const mroute_text mt(m);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "activity get for %s failed %s", mt.str(), kq_status_str(st));
    }
    std::free(hw);
    return HASH_TABLE_WALK_CONTINUE;
}

void hal_brx_mroute_hit_bits_poll(hal_brx_backend *backend)
{
    // The route table may not exist yet, in which case there is nothing to poll.
    if (hal_mroutes)
        hash_table_foreach(hal_mroutes, hit_cb, backend);
}

// ---- unknown IP multicast to the CPU --------------------------------------------------

void hal_brx_mroute_unknown_ipmc_enable(hal_brx_backend *backend, uint8_t enable, uint32_t table_id)
{
    if (!hal_brx_module_get(HAL_BRX_MODULE_L3)) {
        HAL_BRX_ERR("ERR Unable to get l3_engine from backend");
        return;
    }
    // The edit sends the complete attribute set of the virtual router, so the unicast settings are
    // filled in too and not just the multicast action that changes. Without a platform
    // configuration the three values read from it stay 0.
    const hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(backend);
    kq_router_attributes_t attrs;
    std::memset(&attrs, 0, sizeof attrs);
    if (cfg) {
        // A protocol counts as enabled when the configuration gives it a route limit other than 0.
        attrs.ipv4_enable = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX) != 0;
        attrs.ipv6_enable = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV6_ROUTE_MAX) != 0;
        attrs.ipv6_mc_enable = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV6_MC_ROUTE_MAX) != 0;
    }
    attrs.ipv4_mc_enable = hal_ipmc_enable ? 1 : 0;
    attrs.uc_default_action = KQ_ROUTER_ACTION_DROP;
    // Unknown multicast is trapped when both the global multicast switch and the caller ask for
    // it; otherwise it is dropped.
    const bool to_cpu = hal_ipmc_enable && enable;
    attrs.mc_default_action = to_cpu ? KQ_ROUTER_ACTION_TRAP : KQ_ROUTER_ACTION_DROP;
    uint32_t vrid = 0;
    const char *cmd_text = kq_access_cmd_str(KQ_ACCESS_CMD_EDIT);
    const bool found = hal_brx_get_vrid(backend, table_id, &vrid) != 0;
    if (!found)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "vrid: %u, cmd %s faked for kq_api_router_set", vrid, cmd_text);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "unknown_ipmc2cpu %d table_id %u, vrid %u", enable ? 1 : 0, table_id, vrid);
    // A table with no VRF of its own (other than the kernel tables that use
    // the default one) must not switch virtual router 0.
    if (!found && !(table_id >= 1 && table_id <= 1000))
        return;
    if (hal_brx_is_pbr_vrid(backend, vrid)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "vrid: %u, cmd %s faked for kq_api_router_set", vrid, cmd_text);
        return;
    }
    // The SDK call takes the router id by pointer, so it gets a local copy.
    kq_router_id_t id = vrid;
    const kq_status_t st = kq_api_router_set(brx_handle, KQ_ACCESS_CMD_EDIT, &attrs, &id);
    HAL_BRX_SDK_TRACE(router_set, KQ_ACCESS_CMD_EDIT, st);
    // An answer that the entry already exists is not treated as a failure.
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_ALREADY_EXISTS)
        HAL_BRX_ERR("ERR router table_id %u vrid %d set failed: %s", table_id, static_cast<int>(vrid),
                    kq_status_str(st));
}

// ---- underlay tunnel removal ---------------------------------------------------------

struct tunnel_unset_ctx {
    hal_brx_backend *backend;
    uint32_t tunnel_id;
    // Set by the outer walk for each matching tunnel entry and read by the inner walk over the
    // routes.
    uint32_t group;
    int deleted;
};

// Takes matching routes out of hardware but leaves them in hal_mroutes, so the walk over that
// table is not disturbed. Deletes that report failure are not counted.
static int del_nve_mroute(void *value, void *arg)
{
    auto *m = static_cast<hal_mroute *>(value);
    auto *ctx = static_cast<tunnel_unset_ctx *>(arg);
    if (is_nve(m) && group_word(m) == ctx->group && hal_brx_l3mc_group_del(ctx->backend, m))
        ++ctx->deleted;
    return HASH_TABLE_WALK_CONTINUE;
}

// Continues after a match, because one tunnel id may appear in entries for several groups.
static int tunnel_entry_cb(void *value, void *arg)
{
    const auto *e = static_cast<const hal_brx_l3mc_ul_mcast_tid_entry *>(value);
    auto *ctx = static_cast<tunnel_unset_ctx *>(arg);
    if (e->tunnel_id != ctx->tunnel_id || !hal_mroutes)
        return HASH_TABLE_WALK_CONTINUE;
    ctx->group = e->key[3];
    hash_table_foreach(hal_mroutes, del_nve_mroute, ctx);
    return HASH_TABLE_WALK_CONTINUE;
}

// Finds the groups that use the tunnel and removes the NVE routes of those groups from hardware.
// The tunnel entries themselves are not touched. False means that no route was deleted, which
// includes a tunnel id with no entry.
HAL_BRX_NODISCARD bool hal_brx_l3mc_del_from_tunnel_unset(hal_brx_backend *backend, uint32_t tunnel_id)
{
    hal_brx_l3mc_module_data *d = mdata();
    if (!d || !d->ul_mcast_tid_ht)
        return false;
    const int entries = hash_table_count(d->ul_mcast_tid_ht);
    if (entries)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "l3mc_del_from_tunnel_unset: ul_mcast_tunnel HT %d", entries);
    tunnel_unset_ctx ctx{backend, tunnel_id, 0, 0};
    hash_table_foreach(d->ul_mcast_tid_ht, tunnel_entry_cb, &ctx);
    if (ctx.deleted)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3MC, "l3mc_del_from_tunnel_unset: %d mroute deleted", ctx.deleted);
    return ctx.deleted > 0;
}

// ---- dumps -----------------------------------------------------------------------------

void hal_brx_l3mc_dump(hal_brx_backend *backend, zof_out *out, hal_mroute *m)
{
    if (!hal_brx_l3mc_is_hw_installed(m)) {
        zof_printf(out, "\t    group-not-in-hw\n");
        return;
    }
    auto *hw = static_cast<hal_brx_l3mc_hw_mroute *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_l3mc_hw_mroute)));
    auto *entry = static_cast<kq_mc_route_get_entry_t *>(HAL_BRX_CALLOC(1, sizeof(kq_mc_route_get_entry_t)));
    // Rebuilds the key and virtual router needed for the chip queries below.
    hal_brx::dropped(hal_mroute_new_hw_mroute_get(backend, m, hw, KQ_ACCESS_CMD_GET), hal_brx::why::read_changes_nothing);
    const auto vrid = static_cast<kq_router_id_t>(hw->vrid);
    // Room for one entry: the query names an exact key.
    uint32_t count = 1;
    kq_status_t st = KQ_STATUS_SUCCESS;
    if (hal_brx_is_pbr_vrid(backend, hw->vrid)) {
        zof_printf(out, "\t    group-not-in-hw\n");
    } else if ((st = kq_api_router_mc_route_get(brx_handle, KQ_ACCESS_CMD_GET, vrid, &hw->key, nullptr, entry,
                                                &count)) != KQ_STATUS_SUCCESS) {
        zof_printf(out, "\t    group-not-in-hw, %s\n", kq_status_str(st));
    } else {
        uint32_t activity = 0;
        // This read clears the activity that hit_cb also reads, so traffic reported here is not
        // seen again by the next poll.
        st = kq_api_router_mc_route_activity_get(brx_handle, KQ_ACCESS_CMD_READ_CLEAR, vrid, &hw->key, &activity);
        if (st != KQ_STATUS_SUCCESS) {
            zof_printf(out, "\t    group-activity-not-got, %s\n", kq_status_str(st));
        } else {
            // Cannot be null here, because the installed test at the top has already found it.
            const hal_brx_mroute_backend_data *bd = bdata(m);
            zof_printf(out, "\t    group-in-hw, activity %d, hw_flags 0x%x, iif %d, container %d\n",
                       static_cast<int>(activity), bd->flags, static_cast<int>(bd->ingress_rif),
                       static_cast<int>(bd->container ? bd->container->container_id : 0));
        }
    }
    std::free(entry);
    std::free(hw);
}

void hal_brx_l3mc_port_dump(hal_brx_backend *backend, zof_out *out, hal_mroute *m, const hal_if_key *port)
{
    if (!hal_brx_l3mc_is_hw_installed(m)) {
        zof_printf(out, "\t      group-not-in-hw\n");
        return;
    }
    auto *hw = static_cast<hal_brx_l3mc_hw_mroute *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_l3mc_hw_mroute)));
    hal_brx::dropped(hal_mroute_new_hw_mroute_get(backend, m, hw, KQ_ACCESS_CMD_GET), hal_brx::why::read_changes_nothing);
    uint16_t rif = 0;
    if (port->type != 8 && !is_cpu(port))
        hal_brx::dropped(hal_brx_hal_if_to_rif(backend, &rif, port), hal_brx::why::read_changes_nothing);
    auto *nhs = HAL_BRX_CALLOC_OF(kq_mc_next_hop_t, kMaxPorts);
    // Passes the size of the buffer in and comes back with the number of next hops found.
    uint32_t count = kMaxPorts;
    // Asks the chip for the container's next hops rather than trusting m->oifs, so the dump shows
    // what is really programmed.
    const kq_status_t st =
        kq_api_mc_container_get(brx_handle, KQ_ACCESS_CMD_GET, hw->data.egress_container_id, nhs, &count, nullptr);
    if (st != KQ_STATUS_SUCCESS) {
        zof_printf(out, "\t      port-not-in-hw, %s\n", kq_status_str(st));
    } else {
        bool found = false;
        for (uint32_t i = 0; i < count && !found; ++i)
            if (nhs[i].data.vif.id.rif == rif) {
                zof_printf(out, "\t      port-in-hw, rtr_intf %d\n", static_cast<int>(rif));
                found = true;
            }
        if (!found)
            zof_printf(out, "\t      port-not-in-hw\n");
    }
    std::free(nhs);
    std::free(hw);
}

void hal_brx_l3mc_backend_dump(hal_brx_backend *backend, zof_out *out)
{
    hal_brx_mc_container_info_dump(backend, out, KQ_MC_CONTAINER_TYPE_ERIF);
}

void hal_brx_l3mc_ul_mcast_tid_zof_print_callback(const void *, void *, void *, zof_out *out, uint64_t *)
{
    zof_printf(out, "%*s \n", 0, "");
}

} // extern "C"

namespace {

// The remove result makes the walk drop the entry that was just freed, so the table keeps no
// pointer to it.
int free_tid_entry(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// Supplies the module's type, record and its init and free hooks to HAL_BRX_MODULE_DEFINE below.
struct l3mc_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_L3MC;
    static constexpr const char *word = "l3mc";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_l3mc_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);

    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        hal_brx_l3mc_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_L3MC>(ctx->module);
        // Without a platform configuration the route limit is left as the record has it.
        if (const hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(ctx->backend))
            d->max_mroutes = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPMC_MAX);
        // An existing table is kept, so running init again does not lose tunnel entries that the
        // overlay code has added.
        if (!d->ul_mcast_tid_ht)
            d->ul_mcast_tid_ht = hal_hash_table_zof_alloc("Backend L3MC Underlay mcast tunnel id table", 1024,
                                                          hal_brx_l3mc_ul_mcast_tid_zof_print_callback, nullptr,
                                                          nullptr, 1);
        return 1;
    }

    // The tunnel entries belong to the table (the overlay code adds and
    // removes them); they go with the record.
    static void own_free(hal_brx_module_ctx *ctx)
    {
        hal_brx_l3mc_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_L3MC>(ctx->module);
        if (d->ul_mcast_tid_ht) {
            // The entries go before the table, since freeing them needs the walk; the pointer is
            // then cleared so that a later init makes a new table.
            hash_table_foreach(d->ul_mcast_tid_ht, free_tid_entry, nullptr);
            hal_hash_table_zof_free(d->ul_mcast_tid_ht);
            d->ul_mcast_tid_ht = nullptr;
        }
    }
};

} // namespace

HAL_BRX_MODULE_DEFINE(l3mc, l3mc, l3mc_module);

// Functions of this module without a slot, such as hal_brx_l3mc_is_hw_installed and
// hal_brx_l3mc_del_from_tunnel_unset, are reached by their own names.
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3mc_add_defaults);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3mc_group_add);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3mc_group_del);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3mc_group_update);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3mc_update_port_add);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3mc_update_port_del);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3mc_br_update);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3mc_dump);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_mroute_stats_dump);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3mc_port_dump);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3mc_backend_dump);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3mc_max_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_mroute_hit_bits_poll);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_mroute_unknown_ipmc_enable);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_ipmc_stats_enable);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_get_l3mc_processed_underlay_mcast_tunnel_capability);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3mc_is_nve);
