// Overlay options around the NVE tunnel (ARP suppression traps, DSCP and
// ECN, peer-link isolation, TTL, reserved fields, the churn counter, the
// encapsulation VLAN tag a logical network's bridge asks for) and
// the failures of tunnel creation and source-IP moves.
#include <kq_api_device.h>
#include <kq_api_host_ifc_trap.h>
#include <kq_api_port.h>
#include <kq_sim_objects.h>
#include <kqd.h>

#include "overlay/hal_brx_backend_slots_ln.h"
#include "backend/brx/overlay/hal_brx_vpn_options.h"
#include "tests/vxlan/vxlan_fixture.h"

namespace slot = hal_brx::slot;

namespace vxlan {
namespace {

class options : public vxlan_switch {};

constexpr uint32_t kTraps[] = {80, 81, 184, 108, 109, 110, 106, 107, 72, 73, 74};

TEST_F(options, ArpSuppressionSwitchesTheTrapsWithItsFirstAndLastVni)
{
    isolated([&] {
        up_with_bridge();
        const size_t before = n_calls("kq_api_host_ifc_trap_id_ext_set");
        hal_logical_network a = ln(100), b = ln(200);
        a.arp_suppress = b.arp_suppress = 1;
        ASSERT_TRUE(ln_set(a));
        const auto sets = calls_of("kq_api_host_ifc_trap_id_ext_set");
        ASSERT_LE(before + 11, sets.size());
        std::vector<unsigned long long> ids, actions;
        for (size_t i = before; i < sets.size(); ++i) {
            ids.push_back(*call_arg_num(sets[i], "trap"));
            actions.push_back(*call_arg_num(sets[i], "action"));
        }
        EXPECT_EQ(std::vector<unsigned long long>(std::begin(kTraps), std::end(kTraps)),
                  std::vector<unsigned long long>(ids.begin(), ids.begin() + 11));
        EXPECT_EQ(std::vector<unsigned long long>(11, 5), std::vector<unsigned long long>(actions.begin(), actions.begin() + 11));
        const size_t after_first = n_calls("kq_api_host_ifc_trap_id_ext_set");
        ASSERT_TRUE(ln_set(b));
        ASSERT_TRUE(ln_unset(a));
        EXPECT_EQ(after_first, n_calls("kq_api_host_ifc_trap_id_ext_set"));
        ASSERT_TRUE(ln_unset(b));
        const auto reverted = calls_of("kq_api_host_ifc_trap_id_ext_set");
        std::map<unsigned long long, unsigned long long> last;
        for (size_t i = after_first; i < reverted.size(); ++i)
            last[*call_arg_num(reverted[i], "trap")] = *call_arg_num(reverted[i], "action");
        EXPECT_EQ(11u, last.size());
        EXPECT_EQ(2u, last[80]);
        EXPECT_EQ(2u, last[81]);
        EXPECT_EQ(0u, last[72]);
        EXPECT_EQ(2u, last[74]);
    });
}

// How many of the eleven NVE traps the chip holds at trap-soft-discard.
size_t suppressing()
{
    size_t n = 0;
    for (uint32_t id : kTraps) {
        uint32_t group = 0, action = 0;
        if (kq_sim_trap_id_get(id, &group, &action) == 0 && action == KQ_TRAP_ACTION_TRAP_SOFT_DISCARD)
            ++n;
    }
    return n;
}

// A trap the chip refuses while the first suppressing VNI switches the list
// (the first trap, 80, or a later one, 72): the slot fails, no trap stays
// switched, and the next call that asks for suppression switches all eleven.
TEST_F(options, ArpSuppressionRefusedIsTriedAgain)
{
    struct row {
        const char *name;
        bool by_state;   // suppression asked by a state update (slot 155), else by the VNI's creation
        uint32_t nth;    // the refused trap set
        bool by_second;  // the retry is a second suppressing VNI
    };
    for (const row &r : {row{"creation, trap 80", false, 1, false}, row{"creation, trap 72", false, 9, false},
                         row{"state update, trap 80", true, 1, false}, row{"state update, trap 72", true, 9, false},
                         row{"creation, then a second VNI", false, 1, true},
                         row{"state update, then a second VNI", true, 9, true}}) {
        SCOPED_TRACE(r.name);
        isolated([&] {
            up_with_bridge();
            hal_logical_network a = ln(100), b = ln(200);
            if (r.by_state) {
                ASSERT_TRUE(ln_set(a));
            }
            a.arp_suppress = b.arp_suppress = 1;
            auto ask = [&] { return r.by_state ? ln_state(a) : ln_set(a); };
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_trap_id_ext_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, r.nth));
            EXPECT_FALSE(ask());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(0u, suppressing());
            EXPECT_EQ(r.by_state, lvpn(100) != nullptr) << "a VNI made without its traps is not kept";
            EXPECT_TRUE(r.by_second ? ln_set(b) : ask());
            EXPECT_EQ(11u, suppressing());
            if (!r.by_second) {
                ASSERT_TRUE(ln_set(b));
            }
            ASSERT_TRUE(ln_unset(b));
            EXPECT_EQ(r.by_second ? 0u : 11u, suppressing()) << "the refused VNI never suppressed";
        });
    }
}

// A trap the chip refuses while the last suppressing VNI reverts the list:
// the slot fails and the traps stay suppressing whole. A state update keeps
// the VNI suppressing and its retry reverts.
TEST_F(options, ArpSuppressionRevertRefusedByAStateUpdate)
{
    for (uint32_t nth : {1u, 9u}) {
        SCOPED_TRACE(nth == 1 ? "trap 80" : "trap 72");
        isolated([&] {
            up_with_bridge();
            hal_logical_network a = ln(100);
            a.arp_suppress = 1;
            ASSERT_TRUE(ln_set(a));
            ASSERT_EQ(11u, suppressing());
            a.arp_suppress = 0;
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_trap_id_ext_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            EXPECT_FALSE(ln_state(a));
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(11u, suppressing());
            ASSERT_NE(nullptr, lvpn(100));
            EXPECT_TRUE(ln_state(a));
            EXPECT_EQ(0u, suppressing());
        });
    }
}

// The same refusal on the last suppressing VNI's unset: the rest of the
// teardown runs and the slot fails; the revert waits, and the retry of the
// unset makes it (or a suppressing VNI that comes first takes the traps
// over, and its own leaving reverts them).
TEST_F(options, ArpSuppressionRevertRefusedByAnUnsetIsRetried)
{
    enum class next {
        retry,
        retry_refused_again,
        suppressing_vni_first,
        suppressing_vni_came_and_went,
        made_again_without,
    };
    struct row {
        const char *name;
        uint32_t nth;
        next then;
    };
    for (const row &r : {row{"retry, trap 80", 1, next::retry}, row{"retry, trap 72", 9, next::retry},
                         row{"retry refused again", 1, next::retry_refused_again},
                         row{"a suppressing VNI first", 9, next::suppressing_vni_first},
                         row{"a suppressing VNI came and went", 1, next::suppressing_vni_came_and_went},
                         row{"the VNI made again without suppression", 1, next::made_again_without}}) {
        SCOPED_TRACE(r.name);
        isolated([&] {
            up_with_bridge();
            hal_logical_network a = ln(100);
            a.arp_suppress = 1;
            ASSERT_TRUE(ln_set(a));
            ASSERT_EQ(11u, suppressing());
            a.arp_suppress = 0;
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_trap_id_ext_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, r.nth));
            EXPECT_FALSE(ln_unset(a));
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(11u, suppressing());
            EXPECT_EQ(nullptr, lvpn(100));
            EXPECT_EQ(nullptr, nve()) << "the rest of the teardown ran";
            EXPECT_EQ(0u, kq_sim_object_count("tunnel"));

            hal_logical_network b = ln(200);
            b.arp_suppress = 1;
            switch (r.then) {
            case next::retry:
                EXPECT_TRUE(ln_unset(a));
                break;
            case next::retry_refused_again:
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_trap_id_ext_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 3));
                EXPECT_FALSE(ln_unset(a));
                kq_sim_fault_clear(nullptr);
                EXPECT_EQ(11u, suppressing());
                EXPECT_TRUE(ln_unset(a));
                break;
            case next::suppressing_vni_first:
                // VNI 200 takes the traps over: the retry of VNI 100's unset
                // has nothing left to do, before or after VNI 200 reverts them.
                ASSERT_TRUE(ln_set(b));
                EXPECT_EQ(11u, suppressing());
                EXPECT_TRUE(ln_unset(a));
                EXPECT_EQ(11u, suppressing());
                EXPECT_TRUE(ln_unset(b));
                break;
            case next::suppressing_vni_came_and_went:
                ASSERT_TRUE(ln_set(b));
                ASSERT_TRUE(ln_unset(b));
                EXPECT_EQ(0u, suppressing());
                kestd_log_clear();
                EXPECT_TRUE(ln_unset(a));
                EXPECT_FALSE(logged_containing("not found"));
                break;
            case next::made_again_without:
                // Its making reverts the traps, and is what the daemon now
                // keeps of VNI 100.
                ASSERT_TRUE(ln_set(a));
                EXPECT_EQ(0u, suppressing());
                EXPECT_TRUE(ln_unset(a));
                break;
            }
            EXPECT_EQ(0u, suppressing());
            // Nothing waits: a further unset of VNI 100 finds nothing and
            // switches nothing.
            const size_t after = n_calls("kq_api_host_ifc_trap_id_ext_set");
            EXPECT_FALSE(ln_unset(a));
            EXPECT_EQ(after, n_calls("kq_api_host_ifc_trap_id_ext_set"));
        });
    }
}

// The NVE port entry outlives its last tunnel; when its last reference goes
// too, the chip's device loses that one port and keeps its front-panel ports.
TEST_F(options, NvePortReleaseDeletesOnlyThatPort)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100)));
        ASSERT_TRUE(ln_unset(ln(100)));
        const hal_brx_vpn_port_entry key{4, 0, 0};
        hal_brx_vpn_port_entry *port = hal_brx_vpn_port_find_by_key(handle_, &key);
        ASSERT_NE(nullptr, port);
        ASSERT_EQ(1u, port->ref_count) << "kept for the next tunnel";
        const uint32_t nve_lid = port->port_logical_id;
        const uint8_t dev = static_cast<uint8_t>((nve_lid >> 16) & 0xff);
        std::vector<kq_port_attributes_t> before(256);
        const int n = kq_sim_port_device_get(dev, nullptr, before.data(), before.size());
        ASSERT_GT(n, 1);
        before.resize(static_cast<size_t>(n));
        kestd_log_clear();
        hal_brx_vpn_port_put(handle_, port);
        EXPECT_FALSE(logged_containing("ERR "));
        std::vector<kq_port_attributes_t> after(256);
        ASSERT_EQ(n - 1, kq_sim_port_device_get(dev, nullptr, after.data(), after.size()));
        after.resize(static_cast<size_t>(n - 1));
        std::vector<uint32_t> want, got;
        for (const kq_port_attributes_t &p : before)
            if (p.log_port != nve_lid)
                want.push_back(p.log_port);
        for (const kq_port_attributes_t &p : after)
            got.push_back(p.log_port);
        EXPECT_EQ(want, got);
        kq_port_mapping_t mapping{};
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_mapping_get(brx_handle, &want.front(), &mapping, 1))
            << "front-panel ports stay mapped";
    });
}

TEST_F(options, DscpSettingsProgramBothDirectionsOnce)
{
    isolated([&] {
        up_with_bridge();
        hal_logical_network n = ln(100);
        n.dscp = {2, 1, 46, 0, {}};
        ASSERT_TRUE(ln_set(n));
        const uint32_t tid = nve()->tunnel_id;
        kq_tunnel_cos_data_t encap{}, decap{};
        ASSERT_EQ(0, kq_sim_tunnel_cos_get(tid, 0, &encap));
        ASSERT_EQ(0, kq_sim_tunnel_cos_get(tid, 1, &decap));
        EXPECT_EQ(2u, encap.dscp_action);
        EXPECT_EQ(2u, encap.dscp_rewrite);
        EXPECT_EQ(46u, encap.dscp_value);
        for (uint32_t e = 0; e < 4; ++e) {
            EXPECT_EQ(1u, encap.ecn[8 * e]) << e;
            EXPECT_EQ(e, encap.ecn[8 * e + 4]) << e;
        }
        EXPECT_EQ(2u, decap.dscp_action);
        EXPECT_EQ(1u, decap.dscp_rewrite);
        // RFC 6040 rows: (inner, outer) -> result; Not-ECT under marks stays invalid.
        const int want[4][4] = {{0, -1, -1, -1}, {1, 1, 1, 3}, {2, 1, 2, 3}, {3, 3, 3, 3}};
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) {
                const uint8_t *entry = decap.ecn + 16 * (4 * a + b);
                EXPECT_EQ(want[a][b] >= 0 ? 1 : 0, entry[0]) << a << b;
                if (want[a][b] >= 0) {
                    EXPECT_EQ(want[a][b], entry[4]) << a << b;
                }
            }
        EXPECT_EQ(2u, n_calls("kq_api_tunnel_cos_set"));
        ASSERT_TRUE(ln_state(n));
        EXPECT_EQ(2u, n_calls("kq_api_tunnel_cos_set"));
        n.dscp = {0, 1, 0, 0, {}};
        ASSERT_TRUE(ln_state(n));
        EXPECT_TRUE(logged("ERR tunnel encap dscp action PRESERVE is invalid"));
        EXPECT_EQ(2u, n_calls("kq_api_tunnel_cos_set"));
    });
}

// DSCP settings the chip refuses (either direction) answer failure and are
// not remembered: the same settings sent again make the calls, whether the
// refusal came with the VNI's state update (slot 155) or its creation
// (slot 152, the VNI then not made).
TEST_F(options, RefusedDscpSettingsAnswerFailureAndAreSentAgain)
{
    for (const bool creation : {false, true}) {
        for (const uint32_t refused : {1u, 2u}) {
            SCOPED_TRACE(std::string(creation ? "creation" : "state update") + ", call " + std::to_string(refused));
            isolated([&] {
                up_with_bridge();
                hal_logical_network n = ln(100);
                if (!creation) {
                    ASSERT_TRUE(ln_set(n));
                }
                n.dscp = {2, 1, 46, 0, {}};
                kq_sim_fault_set("kq_api_tunnel_cos_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, refused);
                EXPECT_FALSE(creation ? ln_set(n) : ln_state(n));
                EXPECT_TRUE(logged_containing("cos set failed"));
                if (creation) {
                    EXPECT_EQ(nullptr, lvpn(100));
                    EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
                }
                const size_t before = n_calls("kq_api_tunnel_cos_set");
                EXPECT_TRUE(creation ? ln_set(n) : ln_state(n));
                EXPECT_EQ(before + 2, n_calls("kq_api_tunnel_cos_set"));
                kq_tunnel_cos_data_t encap{}, decap{};
                ASSERT_EQ(0, kq_sim_tunnel_cos_get(nve()->tunnel_id, 0, &encap));
                ASSERT_EQ(0, kq_sim_tunnel_cos_get(nve()->tunnel_id, 1, &decap));
                EXPECT_EQ(46u, encap.dscp_value);
                EXPECT_EQ(2u, decap.dscp_action);
                EXPECT_TRUE(ln_state(n));
                EXPECT_EQ(before + 2, n_calls("kq_api_tunnel_cos_set"));
            });
        }
    }
}

TEST_F(options, PeerLinkIsolationTtlAndReservedFields)
{
    isolated([&] {
        up_with_bridge();
        for (uint32_t vni : {100u, 200u, 300u})
            ASSERT_TRUE(ln_set(ln(vni)));
        hal_brx_vpn_tunnel_entry *t = nve();
        const uint32_t peer = 0x10005;
        hash_table_t *ids = hash_table_alloc(4);
        ASSERT_TRUE(hash_table_add(ids, &t->tunnel_id, sizeof t->tunnel_id, &t->tunnel_id));
        hal_brx_vpn_tunnel_egress_mask_set(handle_, peer, ids);
        hal_brx_vpn_tunnel_egress_mask_set(handle_, peer, ids);
        EXPECT_EQ(1u, with("kq_api_port_isolate_set", "cmd", KQ_ACCESS_CMD_ADD));
        hal_brx_vpn_tunnel_egress_mask_set(handle_, peer, nullptr);
        EXPECT_EQ(1u, with("kq_api_port_isolate_set", "cmd", KQ_ACCESS_CMD_DELETE));
        hash_table_free(ids);

        // TTL only grows: 64 after 128 sends nothing.
        const size_t ttl_calls = n_calls("kq_api_tunnel_ttl_set");
        hal_brx_vpn_tunnel_ttl_set(handle_, t, 128);
        hal_brx_vpn_tunnel_ttl_set(handle_, t, 64);
        EXPECT_EQ(ttl_calls + 1, n_calls("kq_api_tunnel_ttl_set"));
        EXPECT_EQ(128u, t->ttl);

        // Reserved fields: one edit for the three VNIs, none on a repeat.
        const size_t edits = with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_EDIT);
        hal_brx::backend_slot<slot::vxlan_tunnel_rsvd_fields_ignore_attr_update>(handle_)(handle_, 1);
        EXPECT_EQ(edits + 1, with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_EDIT));
        for (uint32_t vni : {100u, 200u, 300u})
            EXPECT_EQ(1u, lvpn(vni)->tunnel_attr.decap_reserved_bits_mode) << vni;
        hal_brx::backend_slot<slot::vxlan_tunnel_rsvd_fields_ignore_attr_update>(handle_)(handle_, 1);
        EXPECT_EQ(edits + 1, with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_EDIT));
        // Every edit refused: the records keep the old mode and a repeat tries again.
        kq_sim_fault_set("kq_api_tunnel_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0);
        hal_brx::backend_slot<slot::vxlan_tunnel_rsvd_fields_ignore_attr_update>(handle_)(handle_, 0);
        kq_sim_fault_clear("kq_api_tunnel_set");
        EXPECT_EQ(1u, lvpn(100)->tunnel_attr.decap_reserved_bits_mode);
        hal_brx::backend_slot<slot::vxlan_tunnel_rsvd_fields_ignore_attr_update>(handle_)(handle_, 0);
        EXPECT_EQ(0u, lvpn(300)->tunnel_attr.decap_reserved_bits_mode);
    });
}

// The NVE tunnel is shared: after one VNI moved its source IP, an edit made
// for a VNI that joined before the move keeps the moved address in the chip.
TEST_F(options, EditsAfterASourceMoveKeepTheMovedAddress)
{
    struct edit_case {
        const char *name;
        void (*edit)(hal_brx_backend *, hal_brx_logical_vpn *);
        bool (*done)(const kq_tunnel_attribute_t &);
    };
    const edit_case cases[] = {
        {"reserved fields (slot 315)",
         [](hal_brx_backend *h, hal_brx_logical_vpn *) {
             hal_brx::backend_slot<slot::vxlan_tunnel_rsvd_fields_ignore_attr_update>(h)(h, 1);
         },
         [](const kq_tunnel_attribute_t &a) { return a.decap_reserved_bits_mode == 1; }},
        {"VLAN protocol of the VNI",
         [](hal_brx_backend *h, hal_brx_logical_vpn *v) { hal_brx_vpn_tunnel_attr_update(h, v, 0x88a8); },
         [](const kq_tunnel_attribute_t &a) { return a.decap_vlan_tag_mode == 2; }},
    };
    for (const edit_case &c : cases) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            up_with_bridge();
            ASSERT_TRUE(ln_set(ln(100)));
            ASSERT_TRUE(ln_set(ln(200)));
            // The VNI the walk over every VNI meets first keeps the copy it
            // joined with; the other one moves the tunnel.
            uint32_t first = 0;
            hal_brx_logical_vpn_foreach(
                handle_,
                [](hal_brx_logical_vpn *v, void *arg) {
                    auto *f = static_cast<uint32_t *>(arg);
                    if (!*f)
                        *f = v->key.ln_key;
                },
                &first);
            const uint32_t mover = first == 100 ? 200 : 100;
            ASSERT_TRUE(ln_localip(ln(mover, "10.0.0.7")));
            ASSERT_EQ(0x0a000007u, nve()->underlay_sip.addr.ipv4.s_addr);
            c.edit(handle_, lvpn(first));
            kq_sim_tunnel_t chip{};
            ASSERT_TRUE(kq_sim_object_get("tunnel", nve()->tunnel_id, chip));
            EXPECT_TRUE(c.done(chip.attr));
            EXPECT_EQ(0x0a000007u, chip.attr.encap_underlay_sip.addr.ipv4.s_addr);
        });
    }
}

// The decapsulation VLAN tag mode one VNI asked for is the shared tunnel's:
// an edit made later from another VNI's copy (reserved fields, a source
// move) keeps it in the chip, and every VNI's record says what the chip
// holds, so a request compares with the chip.
TEST_F(options, EditsFromAnotherVniKeepTheTagModeOneVniSet)
{
    struct edit_case {
        const char *name;
        bool by_move;
    };
    for (const edit_case &c : {edit_case{"reserved fields (slot 315)", false}, edit_case{"VNI 100's source move", true}}) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            up_with_bridge();
            ASSERT_TRUE(ln_set(ln(100)));
            ASSERT_TRUE(ln_set(ln(200)));
            hal_brx_vpn_tunnel_attr_update(handle_, lvpn(200), 0x88a8);
            kq_sim_tunnel_t chip{};
            ASSERT_TRUE(kq_sim_object_get("tunnel", nve()->tunnel_id, chip));
            ASSERT_EQ(2u, chip.attr.decap_vlan_tag_mode);

            const size_t edits = with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_EDIT);
            if (c.by_move)
                ASSERT_TRUE(ln_localip(ln(100, "10.0.0.7")));
            else
                hal_brx::backend_slot<slot::vxlan_tunnel_rsvd_fields_ignore_attr_update>(handle_)(handle_, 1);
            ASSERT_EQ(edits + 1, with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_EDIT));
            ASSERT_TRUE(kq_sim_object_get("tunnel", nve()->tunnel_id, chip));
            EXPECT_EQ(2u, chip.attr.decap_vlan_tag_mode) << "VNI 200's tag mode stays";
            for (uint32_t vni : {100u, 200u})
                EXPECT_EQ(0, std::memcmp(&chip.attr, &lvpn(vni)->tunnel_attr, sizeof chip.attr))
                    << "VNI " << vni << "'s record is the chip's";

            // Asked again, nothing changes. A VNI joining from an 802.1Q
            // bridge programs its mode (the tunnel has one) and every record
            // follows; VNI 200 asking again programs it again.
            hal_brx_vpn_tunnel_attr_update(handle_, lvpn(200), 0x88a8);
            EXPECT_EQ(edits + 1, with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_EDIT));
            ASSERT_TRUE(ln_set(ln(300)));
            ASSERT_TRUE(kq_sim_object_get("tunnel", nve()->tunnel_id, chip));
            EXPECT_EQ(0u, chip.attr.decap_vlan_tag_mode);
            for (uint32_t vni : {100u, 200u, 300u})
                EXPECT_EQ(0, std::memcmp(&chip.attr, &lvpn(vni)->tunnel_attr, sizeof chip.attr))
                    << "VNI " << vni << "'s record is the chip's";
            hal_brx_vpn_tunnel_attr_update(handle_, lvpn(200), 0x88a8);
            ASSERT_TRUE(kq_sim_object_get("tunnel", nve()->tunnel_id, chip));
            EXPECT_EQ(2u, chip.attr.decap_vlan_tag_mode) << "asked again, programmed again";
        });
    }
}

TEST_F(options, FreshTunnelWithTtlZeroProgramsNothing)
{
    isolated([&] {
        up_with_bridge();
        hal_logical_network n = ln(100);
        n.ttl = 0;
        ASSERT_TRUE(ln_set(n));
        EXPECT_EQ(0u, n_calls("kq_api_tunnel_ttl_set"));
        EXPECT_TRUE(nve()->flags & HAL_BRX_VPN_TUNNEL_TTL_SET);
    });
}

TEST_F(options, EverySixtyFourthCountedOperationNotifiesTheHealthChecker)
{
    isolated([&] {
        up_with_bridge();
        const size_t before = kestd_health_update_count();
        ASSERT_TRUE(ln_set(ln(100)));  // one counted operation: the tunnel set
        // 62 more source-IP sets reach the 63rd count, the next notifies.
        for (int i = 0; i < 62; ++i)
            ASSERT_TRUE(ln_localip(ln(100)));
        EXPECT_EQ(before, kestd_health_update_count());
        ASSERT_TRUE(ln_localip(ln(100)));
        ASSERT_EQ(before + 1, kestd_health_update_count());
        EXPECT_EQ(50, kestd_health_update_arg(before));
        for (int i = 0; i < 63; ++i)
            ASSERT_TRUE(ln_localip(ln(100)));
        EXPECT_EQ(before + 1, kestd_health_update_count());
        ASSERT_TRUE(ln_localip(ln(100)));
        EXPECT_EQ(before + 2, kestd_health_update_count());
    });
}

// A logical network's encapsulation keeps the original VLAN tag only on an
// 802.1ad bridge with access ports (corvane writes it to TNGCR): setting the
// VNI, and updating its state, apply what its own bridge asks for, whatever
// was asked for last.
TEST_F(options, EncapsulationVlanTagFollowsTheVnisBridge)
{
    const struct {
        const char *what;
        uint32_t proto;
        uint8_t access_ports;
        uint8_t action;
    } cases[] = {
        {"802.1ad with access ports", 0x88a8, 1, 1},
        {"802.1ad without access ports", 0x88a8, 0, 0},
        {"802.1Q with access ports", 0x8100, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        isolated([&] {
            board("corvane");
            up_with_bridge();
            const uint8_t dev = hal_brx_repr_device_get(handle_)->dev_id;
            auto tag_action = [&] {
                kqd_reg_tngcr_t reg{};
                EXPECT_EQ(0, kq_sim_reg_read(dev, "tngcr", 0, &reg, sizeof reg));
                return reg.nve_enc_orig;
            };
            constexpr uint32_t kOwn = 9;
            ASSERT_EQ(1,
                      hal_brx::backend_slot<slot::bridge_set>(handle_)(handle_, "brq", kOwn, 0, 0, c.proto, 3, 0, 0, 0,
                                                                       0, nullptr, 0, c.access_ports, 300, nullptr));
            hal_logical_network n = ln(100);
            n.bridge_id = kOwn;
            n.vlan_proto = c.proto;
            // Each step starts from the opposite action.
            const uint8_t opposite = c.action ? 0 : 1;
            ASSERT_EQ(1, hal_brx_nve_encap_vlan_tag_action_set(handle_, opposite));
            ASSERT_EQ(opposite, tag_action());
            ASSERT_TRUE(ln_set(n));
            EXPECT_EQ(c.action, tag_action());
            ASSERT_EQ(1, hal_brx_nve_encap_vlan_tag_action_set(handle_, opposite));
            ASSERT_TRUE(ln_state(n));
            EXPECT_EQ(c.action, tag_action());
        });
    }
}

class faults : public vxlan_switch {};

TEST_F(faults, FailedSourceIpMoveTakesTheVniOffTheTunnel)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        ASSERT_TRUE(ln_set(ln(200, "10.0.0.1", 20)));
        hal_brx_vpn_tunnel_entry *t = nve();
        kq_sim_fault_set("kq_api_tunnel_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_FALSE(ln_localip(ln(200, "10.0.0.7", 20)));
        EXPECT_TRUE(logged_containing("ERR Tunnel Update Failed for ln_type 1 ln_key 200"));
        hal_brx_logical_vpn *v200 = lvpn(200);
        EXPECT_EQ(nullptr, v200->tunnel);
        EXPECT_EQ(20u, v200->admin_vid);
        EXPECT_EQ(0u, v200->oper_vid);
        EXPECT_EQ(0x0a000001u, t->underlay_sip.addr.ipv4.s_addr);
        EXPECT_EQ(1u, kq_sim_object_count("tunnel_map"));
        // Without the tunnel a remote VTEP is refused with no SDK call.
        const size_t n = kq_sim_call_count();
        hal_tunnel r = tunnel(200, "10.0.0.7", "10.0.0.9");
        EXPECT_FALSE(tun_set(r));
        for (const auto &c : calls(n))
            EXPECT_EQ(std::string_view(c.func).find("kq_api_tunnel"), std::string_view::npos) << c.func;
        EXPECT_TRUE(tun_unset(r));
        EXPECT_EQ(0, hal_brx_vpn_map_set(handle_, v200, kBridge, 20));
        // The last user's failed move destroys the tunnel cleanly.
        ASSERT_TRUE(ln_unset(ln(200, "10.0.0.7", 20)));
        kq_sim_fault_set("kq_api_tunnel_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_FALSE(ln_localip(ln(100, "10.0.0.7", 10)));
        EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
        EXPECT_EQ(nullptr, nve());
        ASSERT_TRUE(ln_unset(ln(100, "10.0.0.7", 10)));
        EXPECT_EQ(0, kq_sim_tunnel_inited(nullptr));
    });
}

TEST_F(faults, FailedTunnelCreateLeavesNothingAndCollectsOncePerDay)
{
    isolated([&] {
        up_with_bridge();
        const size_t captures = kestd_debug_capture_count();
        kq_sim_fault_set("kq_api_tunnel_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ALWAYS, 0);
        EXPECT_FALSE(ln_set(ln(100)));
        EXPECT_FALSE(ln_set(ln(100)));
        kq_sim_fault_clear("kq_api_tunnel_set");
        EXPECT_TRUE(logged("ERR vxlan-tunnel creation failed: " + std::string(kq_status_str(KQ_STATUS_NO_RESOURCES))));
        EXPECT_EQ(nullptr, lvpn(100));
        EXPECT_EQ(nullptr, nve());
        EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
        size_t vpnc = 0;
        for (size_t i = captures; i < kestd_debug_capture_count(); ++i)
            if (std::string(kestd_debug_capture_path(i)).find("vpnc") != std::string::npos)
                ++vpnc;
        EXPECT_EQ(1u, vpnc);
        ASSERT_TRUE(ln_set(ln(100)));
        EXPECT_EQ(1u, kq_sim_object_count("tunnel"));
    });
}

// A layer-2 multicast group's reference is kept on the NVE tunnel of its
// VXLAN member's VNI.  An unknown VNI is critical; a VNI that lost the
// tunnel (a refused source-IP move) has nowhere to keep it and is passed
// over quietly.
TEST_F(faults, MdbReferencesAreKeptOnTheTunnelOfAKnownVni)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        ASSERT_TRUE(ln_set(ln(200, "10.0.0.1", 20)));
        kq_sim_fault_set("kq_api_tunnel_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_FALSE(ln_localip(ln(200, "10.0.0.7", 20)));
        ASSERT_EQ(nullptr, lvpn(200)->tunnel);
        const struct {
            const char *what;
            uint32_t vni;
            uint32_t container;
            bool crit;
            int kept;  // references on the NVE tunnel afterwards
        } cases[] = {
            {"live VNI", 100, 7, false, 1},
            {"same container again", 100, 7, false, 1},
            {"VNI without tunnel", 200, 8, false, 1},
            {"unknown VNI", 300, 9, true, 1},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            const hal_tunnel member = tunnel(c.vni, "10.0.0.1", "10.0.1.1");
            hal_if_key key;
            std::memcpy(&key, &member.key, sizeof key);
            uint8_t ref[44] = {};
            std::memcpy(ref + 40, &c.container, sizeof c.container);
            kestd_log_clear();
            hal_brx_vpn_tunnel_container_user_ref_set(handle_, &key, ref);
            EXPECT_EQ(c.crit, logged("CRIT vpn is not found"));
            EXPECT_EQ(c.crit, logged_containing("CRIT"));
            ASSERT_NE(nullptr, nve()->mdb_ref_ht);
            EXPECT_EQ(c.kept, hash_table_count(nve()->mdb_ref_ht));
        }
    });
}

} // namespace
} // namespace vxlan
