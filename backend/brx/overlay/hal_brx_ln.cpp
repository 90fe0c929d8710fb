// Logical networks (LOGICAL NETWORK) module: the daemon's operations on
// VXLAN logical networks and their tunnels, handed to the logical VPNs, the
// NVE tunnel, the decapsulation rules and the bridge code, and the printers
// of the daemon's records and of SDK tunnel attributes.
#include "hal_brx_ln.h"
#include "core/hal_brx_status.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include <hal_mroute.h>
#include <hal_nexthop.h>

#include "hal_brx_backend_slots_ln.h"
#include "hal_brx_gre.h"
#include "hal_brx_gre_tunnel.h"
#include "interface/hal_brx_if_keys.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_vlan.h"
#include "hal_brx_l2_vpn.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3mc.h"
#include "hal_brx_logical_vpn.h"
#include "hal_brx_vpn_leftover.h"
#include "hal_brx_vpn_decap.h"
#include "hal_brx_vpn_options.h"
#include "hal_brx_vpn_flood.h"
#include "hal_brx_vpn_nexthop.h"
#include "hal_brx_vpn_dump.h"
#include "hal_brx_vpn_tunnel.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {
// Carries out the daemon's operations on VXLAN logical networks and on VXLAN and GRE tunnels by
// finding the logical VPN and calling the VPN, bridge, decapsulation and next-hop code. Most
// operations that change the chip first build a leftovers object, which retries the destruction of
// objects kept from earlier failures, and then pass their own result through its answer(). A
// refusal during the operation thus becomes a failure, and the daemon is expected to send it
// again. Unset also remembers the key of a VNI that went while objects stayed behind, so that its
// retry is recognised. The VNI must exist before its tunnels are set.
struct ln_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_LN;
    static constexpr const char *word = "ln";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_ln_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};

// Lets the record printers return before they format addresses when the module's log bit is off.
bool log_on()
{
    return HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_LN);
}

void ip_text(uint32_t af, const uint8_t *addr, char *buf, size_t len)
{
    // The record's family 2 is taken as IPv4 and anything else as IPv6, so addr must then hold 16
    // bytes. The callers' 64-byte buffers are larger than the 46 bytes the longest IPv6 text
    // needs.
    inet_ntop(af == 2 ? AF_INET : AF_INET6, addr, buf, static_cast<socklen_t>(len));
}

void ipv4_text(uint32_t addr, char *buf, size_t len)
{
    // The address is read as it lies in memory, in network byte order: bytes 10, 0, 0, 1 print as
    // 10.0.0.1. No byte swap belongs here.
    inet_ntop(AF_INET, &addr, buf, static_cast<socklen_t>(len));
}

// What the chip kept of an earlier operation (hal_brx_vpn_leftover.h) is
// destroyed before an operation's own work: that operation may be the
// daemon's retry of the one that answered failure for it.  An operation
// that leaves more of its own answers failure.
class leftovers {
public:
    // The retry runs inside the constructor, so where the object is declared decides the order: it
    // must stand before the operation's first change to the chip.
    explicit leftovers(hal_brx_backend *backend)
        : backend_(backend), waiting_(hal_brx_vpn_leftover_count(backend)),
          cleared_(hal_brx_vpn_leftovers_retry(backend) != 0), after_(hal_brx_vpn_refusal_mark(backend))
    {
    }
    // Something was kept when the operation came.
    bool waiting() const { return waiting_ != 0; }
    // Everything kept is destroyed now.
    bool cleared() const { return cleared_; }
    // The operation's result, failed when it left objects of its own.
    bool answer(bool ok) const { return ok && !left_more(); }
    // The mark is read afresh on each call, so this must be asked after the work. In
    // answer(work()) that holds, because the argument is evaluated before the body runs. If the
    // mark stood at 5 after the retry and the work was refused once, 6 > 5 turns a true result
    // into false.
    bool left_more() const { return hal_brx_vpn_refusal_mark(backend_) > after_; }

private:
    // Members are initialised in the order declared here, and that order counts: waiting_ is taken
    // before the retry, cleared_ runs the retry, and after_ is read once it is done. Reordering
    // them would hide what was waiting or charge old refusals to the new operation.
    hal_brx_backend *backend_;
    uint32_t waiting_;
    bool cleared_;
    uint32_t after_;
};

void not_found(const hal_logical_network *ln)
{
    HAL_BRX_ERR("ERR logical network type %u key %u not found", ln->ln_type, ln->ln_key);
}

// An attribute printer's line: to the file when given, else to the log
// (without its newline) when the GRE verbose bit is on.
template <class... Args>
void attr_line(FILE *file, const char *fmt, Args... args)
{
    if (file) {
        std::fprintf(file, fmt, args...);
        return;
    }
    if (!HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_GRE_VERBOSE))
        return;
    // Longer text is cut at 255 characters; snprintf still ends it with a zero, so the strlen
    // below stays within the buffer.
    char line[256];
    std::snprintf(line, sizeof line, fmt, args...);
    const size_t n = std::strlen(line);
    if (n && line[n - 1] == '\n')
        line[n - 1] = '\0';
    // The finished text goes through %s, so a percent sign in it is not read as a format again.
    HAL_BRX_DBG("%s", line);
}

hash_table_t *ul_mcast_table(hal_brx_backend *backend)
{
    // The engine is checked before its data is asked for, and null tells the caller that there is
    // no multicast module to record in.
    hal_brx_l3mc_module_data *d = hal_brx_l3mc_engine_get(backend) ? hal_brx_l3mc_module_data_get(backend) : nullptr;
    return d ? d->ul_mcast_tid_ht : nullptr;
}

// Add and delete both build their key here. The four words and their order must stay the same for
// both, or a delete would miss the entry its add made.
void ul_mcast_key(const hal_tunnel *t, uint32_t *key)
{
    key[0] = t->key.tunnel_type;
    key[1] = t->key.key;
    key[2] = t->key.local_ip;
    key[3] = t->key.remote_ip;
}

hal_brx_logical_vpn *lvpn_of(hal_brx_backend *backend, uint32_t type, uint32_t key)
{
    return hal_brx_logical_vpn_get_by_key(backend, static_cast<uint8_t>(type), key);
}

} // namespace

HAL_BRX_MODULE_DEFINE(ln, ln, ln_module);

extern "C" {

// ---- printers ---------------------------------------------------------------------------

void hal_brx_logical_network_t_print(const char *caller, const hal_logical_network *ln)
{
    if (!log_on() || !ln)
        return;
    char local[64], anycast[64];
    ip_text(ln->af, ln->local_ip, local, sizeof local);
    ip_text(ln->af, ln->anycast_ip, anycast, sizeof anycast);
    HAL_BRX_DBG("%s ln_type %u ln_key %u hal_id %u bridge_id %u vlan %u ifindex %u ttl %u oper %u learn_en %u "
                "pevra_dual %u flags 0x%x\n    local_ip %s anycast_ip %s\n",
                caller, ln->ln_type, ln->ln_key, ln->hal_id, ln->bridge_id, ln->vlan, ln->ifindex, ln->ttl, ln->oper,
                ln->learn_en, ln->pevra_dual, ln->flags, local, anycast);
}

void hal_brx_tunnel_t_print(const char *caller, const hal_tunnel *t)
{
    if (!log_on() || !t)
        return;
    char local[32], remote[32];
    ipv4_text(t->key.local_ip, local, sizeof local);
    ipv4_text(t->key.remote_ip, remote, sizeof remote);
    HAL_BRX_DBG("%s key %u local_ip %s remote_ip %s hal_id %u repl_tunnel_id %u is_repl_node %u ttl %u mtu %u "
                "learn_en %u flags 0x%x ul_mcast: %s\n",
                caller, t->key.key, local, remote, t->hal_id, t->repl_tunnel_id, t->is_repl_node, t->ttl, t->mtu,
                t->learn_en, t->flags, t->ul_mcast ? "TRUE" : "FALSE");
    // ul_mcast selects which of the two raw route buffers is printed. The bytes are copied into a
    // proper object rather than cast, which avoids alignment trouble, and the static_asserts stop
    // the build if a route type outgrows its buffer.
    if (t->ul_mcast) {
        hal_mroute m;
        static_assert(sizeof m <= sizeof t->mroute);
        std::memcpy(&m, t->mroute, sizeof m);
        char text[128];
        HAL_BRX_DBG("%s route %s", caller, hal_mroute_to_str(&m, text));
    } else {
        hal_route r;
        static_assert(sizeof r <= sizeof t->route);
        std::memcpy(&r, t->route, sizeof r);
        char *text = hal_route_to_string(&r);
        HAL_BRX_DBG("%s route %s", caller, text ? text : "");
        // The route text is heap memory that is released here, and free accepts null. The
        // multicast branch differs: its text is written into a buffer on the stack.
        std::free(text);
    }
}

void hal_brx_print_tunnel_nve_encap_attributes(const kq_tunnel_attribute_t *a, FILE *file)
{
    if (!a) {
        attr_line(file, "encap attr is null\n");
        return;
    }
    char sip[64];
    hw_ip_addr_to_str(&a->encap_underlay_sip, sip);
    attr_line(file, "tunnel nve encap attr =>\n");
    attr_line(file, "underlay vrid : (0x%X)\n", a->encap_underlay_vrid);
    attr_line(file, "underlay sip  : (%s)\n", sip);
    attr_line(file, "underlay rif  : (0x%X)\n", a->encap_underlay_rif);
}

void hal_brx_print_tunnel_nve_decap_attributes(const kq_tunnel_attribute_t *a, FILE *file)
{
    if (!a) {
        attr_line(file, "decap attr is null\n");
        return;
    }
    attr_line(file, "tunnel nve decap attr =>\n");
    attr_line(file, "underlay rif         : (%d)\n", a->decap_underlay_rif);
    attr_line(file, "vlan tag mode        : (%s)\n", kq_vlan_tag_mode_str(a->decap_vlan_tag_mode));
    attr_line(file, "egress ethertype set : (%d)\n", a->decap_egress_ethertype_set);
    attr_line(file, "reserved bits mode : (%s)\n", kq_tunnel_nve_reserved_bits_mode_str(a->decap_reserved_bits_mode));
    if (file)
        attr_line(file, "reserved bits mode mask : (0x%X)\n", static_cast<uint32_t>(a->decap_reserved_bits_mask));
    else
        attr_line(file, "reserved bits mode mask : (0x%lx)", static_cast<unsigned long>(a->decap_reserved_bits_mask));
}

void hal_brx_print_tunnel_nve_attributes(const kq_tunnel_attribute_t *a, FILE *file)
{
    if (!a) {
        attr_line(file, "tunnel nve attr is null\n");
        return;
    }
    attr_line(file, "tunnel nve attributes =>\n");
    attr_line(file, "nve log port         : (0x%X)\n", a->nve_log_port);
    attr_line(file, "underlay domain type : %s\n", kq_tunnel_underlay_domain_type_str(a->underlay_domain_type));
    hal_brx_print_tunnel_nve_encap_attributes(a, file);
    hal_brx_print_tunnel_nve_decap_attributes(a, file);
}

void hal_brx_print_tunnel_attributes(const kq_tunnel_attribute_t *a, FILE *file)
{
    if (!a) {
        attr_line(file, "tunnel attribute is null\n");
        return;
    }
    attr_line(file, "tunnel attributes  ==>\n");
    attr_line(file, "type      : %s\n", kq_tunnel_type_str(a->type));
    attr_line(file, "direction : %s\n", kq_tunnel_direction_str(a->direction));
    // Type and direction are printed for every tunnel; the details follow for VXLAN and GRE
    // point-to-point tunnels, and other types end with the two common lines.
    if (a->type == KQ_TUNNEL_TYPE_NVE_VXLAN)
        hal_brx_print_tunnel_nve_attributes(a, file);
    else if (a->type == KQ_TUNNEL_TYPE_IPINIP_P2P_IPV4_IN_GRE)
        hal_brx_print_tunnel_ipinip_p2p_attributes(a, file);
}

// ---- logical networks ---------------------------------------------------------------------

HAL_BRX_NODISCARD bool hal_brx_logical_network_set(hal_brx_backend *backend, hal_logical_network *ln, uint32_t *status)
{
    hal_brx_logical_network_t_print(__func__, ln);
    if (ln->ln_type != HAL_LN_TYPE_VXLAN) {
        HAL_BRX_WARN("WARN logical network type %u not supported", ln->ln_type);
        return false;
    }
    // Built before the VPN is set, so that objects kept from an earlier teardown are tried again
    // before new ones are made for what may be the same VNI.
    const leftovers kept(backend);
    hal_brx_logical_vpn *lvpn = hal_brx_logical_vpn_set(backend, ln, ln->bridge_id);
    if (!lvpn)
        return false;
    // The VNI is back: an unset that failed before it is the daemon's past.
    hal_brx_vpn_module_data *d = hal_brx_vpn_module_data_get(backend);
    // Left pending, the mark would make an unset that comes after this VNI has gone again answer
    // as the retry of the old one, instead of going through the later checks. The key is compared
    // so that another VNI's pending unset stays.
    if (d->kept_unset_pending && std::memcmp(&d->kept_unset_key, &lvpn->key, sizeof lvpn->key) == 0)
        d->kept_unset_pending = 0;
    // The same holds for an ARP/ND trap revert still owed to the earlier unset: with the VNI in
    // use again it must not be carried out later.
    hal_brx_vpn_arp_suppress_revert_unset_forget(backend, &lvpn->key);
    // ln->flags receives the already-mapped bit and status the VLAN-create bits, so the daemon
    // gets both back along with the result.
    return kept.answer(
        hal_brx_bridge_vpn_set(backend, ln->bridge_id, ln->vlan, ln->vlan_proto, lvpn, &ln->flags, status) != 0);
}

HAL_BRX_NODISCARD bool hal_brx_logical_network_unset(hal_brx_backend *backend, hal_logical_network *ln)
{
    hal_brx_logical_network_t_print(__func__, ln);
    if (ln->ln_type != HAL_LN_TYPE_VXLAN) {
        HAL_BRX_WARN("WARN logical network type %u not supported", ln->ln_type);
        return false;
    }
    const leftovers kept(backend);
    hal_brx_logical_vpn *lvpn = lvpn_of(backend, ln->ln_type, ln->ln_key);
    // d is null while the VPN engine is absent, and keyed is false when no key can be made from
    // the type and number. The branches that rely on either test for it first.
    hal_brx_vpn_module_data *d = hal_brx_vpn_engine_get(backend) ? hal_brx_vpn_module_data_get(backend) : nullptr;
    hal_brx_logical_vpn_key key{};
    const bool keyed = hal_brx_logical_vpn_key_make(ln->ln_type, ln->ln_key, &key);
    if (!lvpn) {
        // The VNI went while the chip kept some of its objects: the retry of
        // its unset has destroyed them (or an operation before it did).
        // Once what the chip kept is gone, or when the chip refused the tunnel
        // module's shutdown as the last VNI went, the module is shut down
        // (the chip refuses that while it still holds a tunnel).
        const auto and_module_down = [&](bool ok) { return ok && hal_brx_sdk_tunnel_params_deinit(backend) != 0; };
        // Example: the unset of VNI 100 leaves one object, so it stores key 100 and answers false.
        // The daemon sends it again, the VPN is no longer found, the constructor has meanwhile
        // destroyed the object, and the mark is cleared and the module shut down. If the object is
        // still refused, the mark stays and the answer is false once more.
        if (d && keyed && d->kept_unset_pending && std::memcmp(&d->kept_unset_key, &key, sizeof key) == 0) {
            d->kept_unset_pending = kept.cleared() ? 0 : 1;
            return and_module_down(kept.cleared());
        }
        // Objects were waiting but not under this key, for instance because a later VNI took over
        // the single key slot. The answer then depends on whether they are gone now.
        if (kept.waiting())
            return and_module_down(kept.cleared());
        // The VNI went while the chip refused to revert its ARP/ND traps:
        // the retry of its unset reverts them.
        if (keyed && hal_brx_vpn_arp_suppress_revert_unset_owed(backend, &key))
            return hal_brx_vpn_arp_suppress_revert_unset_retry(backend) != 0;
        // Nothing was kept and no trap revert is owed, but an earlier shutdown of the tunnel
        // module was refused, so this unset repeats it.
        if (hal_brx_sdk_tunnel_params_deinit_owed(backend))
            return and_module_down(true);
        not_found(ln);
        return false;
    }
    // The flood group is unbound before the VNI's VLAN can lose its domain:
    // while the chip keeps it bound, the VNI stays whole (the refusal counted
    // as a kept teardown) and the unset sent again takes it down.
    if (!hal_brx_vpn_flood_group_unbind_kept(backend, lvpn))
        return false;
    // The VPN is unmapped from the VLAN before the VLAN entry is freed, because the unmap looks
    // that entry up.
    hal_brx_bridge_vpn_unset(backend, ln->bridge_id, ln->vlan, lvpn);
    if (ln->vlan) {
        const hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, ln->bridge_id);
        // The bridge's own VLAN belongs to the bridge and is not freed with the VNI; a separate
        // VLAN of the logical network is.
        if (b && b->bridge_vlan != ln->vlan) {
            // This kept is the output of hal_brx_vlan_free and hides the leftovers object within
            // this block. The tests further down use the outer one.
            uint8_t kept = 0;
            hal_brx::dropped(hal_brx_vlan_free(backend, ln->bridge_id, ln->vlan, &kept),
                             hal_brx::why::best_effort_cleanup);
        }
    }
    const bool ok = hal_brx_logical_vpn_unset(backend, lvpn) != 0;
    // Remembers the key when this unset itself left objects, since the VPN can no longer be looked
    // up by the retry. There is one slot, so a second VNI replaces the first.
    if (d && keyed && kept.left_more()) {
        d->kept_unset_pending = 1;
        d->kept_unset_key = key;
    }
    return kept.answer(ok);
}

HAL_BRX_NODISCARD bool hal_brx_logical_network_bridge_update(hal_brx_backend *backend, hal_logical_network *ln)
{
    hal_brx_logical_network_t_print(__func__, ln);
    // Moving the VNI unmaps it from its old bridge, which may leave objects
    // the chip kept (the QinQ VNI marker's application among them).
    const leftovers kept(backend);
    hal_brx_logical_vpn *lvpn = lvpn_of(backend, ln->ln_type, ln->ln_key);
    if (!lvpn) {
        not_found(ln);
        return false;
    }
    // The VLAN the VPN is mapped to now, not the one in the daemon's record, which already holds
    // the new value.
    const uint32_t old = hal_brx_logical_vpn_mapped_vid_get(backend, lvpn);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_LN, "vpn update vlan %u old vlan %u bridge id %u old bridge id %u ifindex 0x%x  ",
                   ln->vlan, old, ln->bridge_id, lvpn->bridge_id, ln->ifindex);
    // A move is due when the mapped VLAN or the bridge changes. From VLAN 100 to 200 on the same
    // bridge the old map is taken down; with no mapped VLAN (0) and the same bridge there is
    // nothing to undo and the set below does it all.
    if ((old && ln->vlan != old) || lvpn->bridge_id != ln->bridge_id) {
        // As at the VNI's unset: the old VLAN keeps its domain, and the VNI
        // its place, while the chip keeps the flood group bound there.
        if (!hal_brx_vpn_flood_group_unbind_kept(backend, lvpn))
            return false;
        // Saved first because the VPN's own field is cleared at the end of the block, while the
        // bridge lookup and the VLAN free still need the old id.
        const uint32_t old_bridge = lvpn->bridge_id;
        hal_brx_bridge_vpn_unset(backend, old_bridge, old, lvpn);
        const hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, old_bridge);
        if (b && b->bridge_vlan != old) {
            uint8_t kept = 0;
            hal_brx::dropped(hal_brx_vlan_free(backend, old_bridge, old, &kept), hal_brx::why::best_effort_cleanup);
        }
        // Zero means no bridge, which lets the test below take the new one. A VPN that had no
        // bridge before reaches that assignment without a move.
        lvpn->bridge_id = 0;
    }
    if (!lvpn->bridge_id)
        lvpn->bridge_id = ln->bridge_id;
    // This operation has no status to hand back, so the VLAN-create bits end here and the daemon
    // sees just success or failure.
    uint32_t status = 0;
    return kept.answer(
        hal_brx_bridge_vpn_set(backend, ln->bridge_id, ln->vlan, ln->vlan_proto, lvpn, &ln->flags, &status) != 0);
}

HAL_BRX_NODISCARD bool hal_brx_logical_network_state_update(hal_brx_backend *backend, hal_logical_network *ln)
{
    hal_brx_logical_network_t_print(__func__, ln);
    // Going down unmaps the VNI: a map the chip keeps is destroyed again
    // before the next map of the VLAN, and answers the update's failure.
    const leftovers kept(backend);
    hal_brx_logical_vpn *lvpn = lvpn_of(backend, ln->ln_type, ln->ln_key);
    if (!lvpn) {
        not_found(ln);
        return false;
    }
    return kept.answer(hal_brx_logical_vpn_state_set(backend, lvpn, ln, ln->bridge_id) != 0);
}

HAL_BRX_NODISCARD bool hal_brx_logical_network_localip_update(hal_brx_backend *backend, hal_logical_network *ln)
{
    hal_brx_logical_network_t_print(__func__, ln);
    // As in the other updates, objects kept earlier are retried first, even if the VNI then turns
    // out to be unknown.
    const leftovers kept(backend);
    hal_brx_logical_vpn *lvpn = lvpn_of(backend, ln->ln_type, ln->ln_key);
    if (!lvpn) {
        not_found(ln);
        return false;
    }
    return kept.answer(hal_brx_logical_vpn_localip_set(backend, lvpn, ln) != 0);
}

// The networks table is allocated here and handed to the caller, who also supplies the two tunnel
// tables; one walk over the logical VPNs is given all three.
hash_table_t *hal_brx_logical_network_get_all(hal_brx_backend *backend, hash_table_t *tunnels,
                                              hash_table_t *repl_tunnels)
{
    hash_table_t *networks = hash_table_alloc(8192);
    hal_brx_logical_vpn_get_all(backend, tunnels, repl_tunnels, networks);
    return networks;
}

// ---- tunnels ------------------------------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_ul_mcast_add_tunnel_id_to_mroute(hal_brx_backend *backend, const hal_tunnel *t,
                                                 const hal_brx_logical_vpn *lvpn)
{
    hash_table_t *ht = ul_mcast_table(backend);
    if (!ht) {
        HAL_BRX_ERR("ERR add tunnel failed, invalid l3mc engine");
        return 0;
    }
    // The entry holds its own key, so key and entry live equally long. It stays in the table until
    // the delete function takes it out and frees it.
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_l3mc_ul_mcast_tid_entry, 1);
    ul_mcast_key(t, e->key);
    // Id 0 is recorded when the VPN is missing or has no tunnel yet, so the caller adds the entry
    // after the next hop has been set.
    e->tunnel_id = lvpn && lvpn->tunnel ? lvpn->tunnel->tunnel_id : 0;
    // An entry the table does not take is freed at once. The function answers 0 on success as
    // well, so its result says nothing about the outcome.
    if (!hash_table_add(ht, e->key, sizeof e->key, e))
        std::free(e);
    return 0;
}

HAL_BRX_NODISCARD uint8_t hal_brx_ul_mcast_delete_tunnel_id_from_mroute(hal_brx_backend *backend, const hal_tunnel *t,
                                                      const hal_brx_logical_vpn *)
{
    hash_table_t *ht = ul_mcast_table(backend);
    if (!ht) {
        HAL_BRX_ERR("ERR tunnel delete failed, invalid l3mc engine");
        return 0;
    }
    uint32_t key[4];
    ul_mcast_key(t, key);
    void *e = nullptr;
    // Deletes by the same four words the add used. A tunnel that was not recorded leaves the table
    // as it is.
    if (hash_table_delete(ht, key, sizeof key, &e))
        std::free(e);
    return 0;
}

HAL_BRX_NODISCARD bool hal_brx_vxlan_tunnel_set(hal_brx_backend *backend, hal_tunnel *t, uint8_t flag)
{
    const leftovers kept(backend);
    hal_brx_logical_vpn *lvpn = lvpn_of(backend, t->key.tunnel_type, t->key.key);
    if (!lvpn) {
        HAL_BRX_ERR("ERR logical network type %u key %u not found", t->key.tunnel_type, t->key.key);
        return false;
    }
    uint8_t rc = 1;
    // A unicast tunnel needs its source address and a decapsulation rule for the remote before the
    // next hop. An underlay multicast tunnel skips both and goes on with rc 1.
    if (!t->ul_mcast) {
        hal_brx::dropped(hal_brx_vpn_tunnel_sip_set(backend, lvpn), hal_brx::why::logged);
        rc = hal_brx_vpn_decap_set(backend, lvpn, t);
    }
    if (rc == 1) {
        // A TTL the chip refused fails the set, which sent again sets it.
        const uint8_t ttl_set = hal_brx_logical_vpn_ttl_set(backend, lvpn, t->ttl);
        rc = hal_brx_vpn_tunnel_nexthop_set(backend, lvpn, t, flag);
        // The multicast record is made after the next hop succeeded, when the tunnel id it stores
        // can be known.
        if (t->ul_mcast && rc)
            hal_brx::dropped(hal_brx_ul_mcast_add_tunnel_id_to_mroute(backend, t, lvpn), hal_brx::why::logged);
        if (!ttl_set)
            rc = 0;
    }
    // The id is reported even when a step failed. The multicast unset reads it back from t->hal_id
    // to find what to remove.
    if (lvpn->tunnel)
        t->hal_id = lvpn->tunnel->tunnel_id;
    return kept.answer(rc != 0);
}

HAL_BRX_NODISCARD bool hal_brx_tunnel_vxlan_unset(hal_brx_backend *backend, hal_tunnel *t, uint8_t flag)
{
    const leftovers kept(backend);
    hal_brx_logical_vpn *lvpn = lvpn_of(backend, t->key.tunnel_type, t->key.key);
    if (!lvpn) {
        HAL_BRX_ERR("ERR logical network type %u key %u not found", t->key.tunnel_type, t->key.key);
        // With the VNI gone its tunnels have nothing of their own left, so the answer is whether
        // the objects kept from before are destroyed.
        return kept.cleared();
    }
    // The next hop is taken down before the decapsulation rule, the reverse of the set.
    hal_brx_vpn_tunnel_nexthop_unset(backend, lvpn, t, flag);
    if (t->ul_mcast) {
        hal_brx::dropped(hal_brx_l3mc_del_from_tunnel_unset(backend, t->hal_id), hal_brx::why::logged);
        hal_brx::dropped(hal_brx_ul_mcast_delete_tunnel_id_from_mroute(backend, t, lvpn), hal_brx::why::logged);
    } else {
        hal_brx_vpn_decap_unset(backend, lvpn, t);
    }
    // The steps above give no result that is used; a refusal shows in the mark, which is what
    // answer() checks.
    return kept.answer(true);
}

HAL_BRX_NODISCARD bool hal_brx_tunnel_set(hal_brx_backend *backend, hal_tunnel *t, uint8_t flag)
{
    hal_brx_tunnel_t_print(__func__, t);
    switch (t->key.tunnel_type) {
    case HAL_TUNNEL_TYPE_VXLAN:
        // The VXLAN function builds its own leftovers object, so none is made here; the GRE case
        // has to build one around its call.
        return hal_brx_vxlan_tunnel_set(backend, t, flag);
    case HAL_TUNNEL_TYPE_GRE: {
        // A GRE tunnel a failed creation could not destroy is kept with the
        // overlay's objects: the daemon's retry of that set destroys it first.
        const leftovers kept(backend);
        return kept.answer(hal_brx_gre_tunnel_set(backend, t, flag) != 0);
    }
    default:
        HAL_BRX_WARN("WARN tunnel type %u key %u not found", t->key.tunnel_type, t->key.key);
        return false;
    }
}

HAL_BRX_NODISCARD bool hal_brx_tunnel_unset(hal_brx_backend *backend, hal_tunnel *t, uint8_t flag)
{
    hal_brx_tunnel_t_print(__func__, t);
    switch (t->key.tunnel_type) {
    case HAL_TUNNEL_TYPE_VXLAN:
        return hal_brx_tunnel_vxlan_unset(backend, t, flag);
    case HAL_TUNNEL_TYPE_GRE: {
        const leftovers kept(backend);
        return kept.answer(hal_brx_tunnel_gre_unset(backend, t, flag) != 0);
    }
    // An unknown type is refused by hal_brx_tunnel_set, so there is nothing to take down and the
    // unset counts as done.
    default:
        HAL_BRX_WARN("WARN logical network type %u key %u not found", t->key.tunnel_type, t->key.key);
        return true;
    }
}

HAL_BRX_NODISCARD bool hal_brx_tunnel_flood_group_set(hal_brx_backend *backend, hal_tunnel *t, uint8_t flag)
{
    hal_brx_tunnel_t_print(__func__, t);
    // Underlay multicast tunnels have no per-remote flood entry to add, so both flood operations
    // succeed before the VNI is even looked up.
    if (t->ul_mcast) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_LN, "Underlay multicast tunnel flood group processing");
        return true;
    }
    hal_brx_logical_vpn *lvpn = lvpn_of(backend, t->key.tunnel_type, t->key.key);
    if (!lvpn) {
        HAL_BRX_ERR("ERR logical network type %u key %u not found", t->key.tunnel_type, t->key.key);
        return false;
    }
    return hal_brx_vpn_tunnel_flood_nexthop_set(backend, lvpn, t, flag) != 0;
}

HAL_BRX_NODISCARD uint8_t hal_brx_tunnel_flood_group_unset(hal_brx_backend *backend, hal_tunnel *t, uint8_t flag)
{
    hal_brx_tunnel_t_print(__func__, t);
    if (t->ul_mcast) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_LN, "Underlay multicast tunnel flood group processing");
        return 1;
    }
    hal_brx_logical_vpn *lvpn = lvpn_of(backend, t->key.tunnel_type, t->key.key);
    // Unlike the set, a missing VNI is success here: without the VPN there is no flood list that
    // could still hold the remote.
    if (!lvpn) {
        HAL_BRX_ERR("ERR logical network type %u key %u not found", t->key.tunnel_type, t->key.key);
        return 1;
    }
    // A remote the VNI has no next hop for leaves nothing to take out.  A
    // flood list the chip would not change answers failure: the list already
    // lacks the remote, so the daemon's retry pushes it again.
    if (!hal_brx_vpn_tunnel_nexthop_known(lvpn, t))
        return 1;
    return hal_brx_vpn_tunnel_flood_nexthop_unset(backend, lvpn, t, flag);
}

HAL_BRX_NODISCARD uint8_t hal_brx_ln_egress_mask_set(hal_brx_backend *backend, const hal_if_key *key, hash_table_t *mask)
{
    // A missing key or one of type 10 has no mask to apply. Like an interface without a port id
    // below, it is answered with 1, so the daemon does not see these cases as failures.
    if (!key || key->type == 10)
        return 1;
    hal_brx_if_lid_info info{};
    if (!hal_brx_if_key_to_lid(backend, key, &info)) {
        char text[256];
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : ifinfo not found ", hal_brx_if_key_to_str(key, text, sizeof text));
        return 1;
    }
    // The mask is kept by the port's logical id, which is why the key had to be resolved first.
    hal_brx_vpn_tunnel_egress_mask_set(backend, info.lid, mask);
    return 1;
}

// ---- the small answers --------------------------------------------------------------------

void hal_brx_logical_network_info_dump_all(hal_brx_backend *backend, void *, FILE *out, uint8_t, uint8_t)
{
    hal_brx_logical_vpn_info_dump(backend, out);
}

// Prints nothing; the slot is filled so that the daemon's call has something to land on.
void hal_brx_ul_mcast_tunnel_info_dump_all(hal_brx_backend *, void *, void *) {}

void hal_brx_logical_network_rsrc_info_dump(hal_brx_backend *backend, void *, FILE *out)
{
    // Prints the same listing as the general dump above, as there is no separate resource view.
    hal_brx_logical_vpn_info_dump(backend, out);
}

void hal_brx_logical_network_poll_stats(hal_brx_backend *backend)
{
    hal_brx_logical_vpn_poll_stats(backend);
}

HAL_BRX_NODISCARD uint8_t hal_brx_vxlan_tnl_nd_punt_update_backend(hal_brx_backend *)
{
    return 1;
}

// The per-interface variants from here on have no work of their own and answer success, so the
// daemon carries on after calling them.
HAL_BRX_NODISCARD uint8_t hal_brx_tunnel_set_per_oif(hal_brx_backend *)
{
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_tunnel_unset_per_oif(hal_brx_backend *)
{
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_ln_local_if_set(hal_brx_backend *)
{
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_ln_local_if_del(hal_brx_backend *)
{
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_tunnel_flood_group_set_per_oif(hal_brx_backend *)
{
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_tunnel_flood_group_unset_per_oif(hal_brx_backend *)
{
    return 1;
}

uint8_t hal_brx_ln_egress_mask_support(hal_brx_backend *)
{
    return 1;
}

uint8_t hal_brx_vxlan_riot_need_default_acls(hal_brx_backend *)
{
    return 0;
}

uint8_t hal_brx_vxlan_ilpbk_need_default_acls(hal_brx_backend *)
{
    return 0;
}

uint8_t hal_brx_vxlan_symmetric_routing_capable(hal_brx_backend *backend)
{
    // The flag lives in this module's data, which exists while the engine does. Without it the
    // answer is 0, not capable, and an error is logged.
    const hal_brx_ln_module_data *d = hal_brx_ln_engine_get(backend) ? hal_brx_ln_module_data_get(backend) : nullptr;
    if (!d) {
        HAL_BRX_ERR("ERR invalid ln module data");
        return 0;
    }
    return d->symmetric_routing_capable;
}

uint8_t hal_brx_get_vxlan_per_vni(hal_brx_backend *)
{
    return 1;
}

uint8_t hal_brx_acl_cpu_egr_q_need_default_acls(hal_brx_backend *)
{
    return 1;
}

} // extern "C"

// These entries make the functions reachable for the daemon. hal_brx_vxlan_tunnel_set and
// hal_brx_tunnel_vxlan_unset are left out because hal_brx_tunnel_set and hal_brx_tunnel_unset
// choose them by tunnel type.
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_logical_network_info_dump_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_ul_mcast_tunnel_info_dump_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_logical_network_rsrc_info_dump);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_logical_network_poll_stats);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_vxlan_tnl_nd_punt_update_backend);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_logical_network_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_logical_network_unset);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_logical_network_bridge_update);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_logical_network_state_update);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_logical_network_localip_update);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_tunnel_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_tunnel_set_per_oif);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_tunnel_unset);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_tunnel_unset_per_oif);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_logical_network_get_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_ln_local_if_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_ln_local_if_del);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_tunnel_flood_group_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_tunnel_flood_group_set_per_oif);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_tunnel_flood_group_unset);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_tunnel_flood_group_unset_per_oif);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_ln_egress_mask_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_ln_egress_mask_support);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_vxlan_riot_need_default_acls);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_vxlan_ilpbk_need_default_acls);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_vxlan_symmetric_routing_capable);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_get_vxlan_per_vni);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_cpu_egr_q_need_default_acls);
