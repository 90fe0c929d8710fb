// Interface resolution for flex keys, interface names and router interfaces
// of keys, IPv4 next-hop resolution, and the ACL layer's names and
// conversions.  Bad rule input gets an error text, never an abort.
#include <string>
#include <vector>
#include <arpa/inet.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/acl/hal_brx_acl_intf.h"
#include "backend/brx/acl/hal_brx_acl_res.h"
#include "backend/brx/l2/hal_brx_backend_slots_bond.h"
#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/interface/hal_brx_if_keys.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "tests/acl/acl_fixture.h"

namespace slot = hal_brx::slot;

namespace acl {
namespace {

using interfaces = acl_switch;

// Builds a key from its parts over a zeroed struct. The tests compare keys with memcmp over their
// whole size and file records under sizeof the key, so leftover bytes would make two equal keys
// differ. With ext_vlan at 0 the key names the plain interface; if_key_of(HAL_IF_TYPE_PORT, p1,
// 100) names a sub-interface of the same port.
hal_if_key if_key_of(uint32_t type, uint32_t id, uint32_t ext_vlan = 0)
{
    hal_if_key k{};
    k.type = type;
    k.id = id;
    k.ext_vlan = ext_vlan;
    return k;
}

// Feeds pairs of rule and key to hal_brx_acl_ifinfo_get and checks the return value, the filled
// info and the error text. One key can resolve differently by rule: SVI 30 is an L2 VLAN for a
// bridge rule but a router interface for an IP rule, so each row names its own rule.
TEST_F(interfaces, KeysResolveToPortsVlansAndRifs)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const uint32_t p1 = hp(1), lid1 = hal_brx_hal2lid(handle_, p1);
        // A sub-interface record with a RIF.
        hal_if_key sub = if_key_of(HAL_IF_TYPE_PORT, p1, 100);
        // The record is filed under the key inside itself, ext_vlan 100 included, and is where the
        // two sub-interface rows get RIF 42 from.
        hal_brx_if_t *ifp = hal_brx_ifp_create(handle_, &sub);
        ifp->l3_intf_id = 42;
        ASSERT_TRUE(hash_table_add(hal_brx_if_module_data_get(handle_)->if_ht, &ifp->hal_if.key, sizeof sub, ifp));
        // Ifindex 12 gets a name but no interface key. The vrf row uses 12 as its id and expects
        // the name in the refusal.
        kestd_ifindex_add("vrf-red", 12, nullptr);
        // eb stands behind the bridge rule and ip behind the tunnel rule. ip also receives a
        // result, since resolving the tunnel writes into it.
        hal_brx_flx_rule_be_head eb{5, 0}, ip{3, 0};

        hal_acl_rule plain{}, out_match{}, routing{}, ebt{}, tunnel_rule{};
        out_match.match_flags = HAL_ACL_MATCH_OUT_IF;
        routing.action_flags = HAL_ACL_ACTION_POLICY_ROUTE;
        void *eb_info[] = {&eb}, *ip_info[] = {&ip};
        ebt.backend_info = {1, 1, eb_info};
        tunnel_rule.backend_info = {1, 1, ip_info};
        struct row {
            const char *what;
            const hal_acl_rule *rule;
            hal_if_key key;
            uint8_t ok;
            uint8_t flags;
            uint32_t lid;
            uint16_t rif;  // 0xFFFF: the invalid id
            const char *text;
        };
        // Marks the invalid RIF inside the table. The comparison below swaps it for
        // hal_brx_rif_invalid_id(), so the rows don't depend on what that function returns.
        const uint16_t none = 0xFFFF;
        const row rows[] = {
            {"cpu", &plain, HAL_CPU_IF_KEY, 1, HAL_BRX_ACL_IF_PORT, hal_brx_port_hw_cpu_get(handle_), none, nullptr},
            {"port", &plain, if_key_of(HAL_IF_TYPE_PORT, p1), 1, HAL_BRX_ACL_IF_PORT, lid1, none, nullptr},
            {"port without lid", &plain, if_key_of(HAL_IF_TYPE_PORT, 9999), 0, HAL_BRX_ACL_IF_PORT, 0, none,
             "invalid interface "},
            {"sub-interface as output", &out_match, sub, 1, HAL_BRX_ACL_IF_PORT | HAL_BRX_ACL_IF_RIF, lid1, 42,
             nullptr},
            {"sub-interface routed", &routing, sub, 1, HAL_BRX_ACL_IF_PORT | HAL_BRX_ACL_IF_RIF, lid1, 42, nullptr},
            {"bond as output", &out_match, if_key_of(HAL_IF_TYPE_BOND, 4), 0, 0, 0, none,
             "Match on bond interface 4 as output interface not supported"},
            {"bond not established", &plain, if_key_of(HAL_IF_TYPE_BOND, 4), 0, HAL_BRX_ACL_IF_BOND, 0, none,
             "bond id 4 not fully established for vlan - 0"},
            {"svi of a vlan, bridge rule", &ebt, if_key_of(HAL_IF_TYPE_SVI_BR, 30, 1), 1, HAL_BRX_ACL_IF_L2VLAN, 0, none,
             nullptr},
            {"svi of a vlan, ip rule", &plain, if_key_of(HAL_IF_TYPE_SVI_BR, 30, 1), 1, HAL_BRX_ACL_IF_RIF, 0, none,
             nullptr},
            {"tunnel", &tunnel_rule, if_key_of(HAL_IF_TYPE_TUNNEL, 0, 5000), 1, HAL_BRX_ACL_IF_TUNNEL, 0, none, nullptr},
            {"tunnel without rule backend", &plain, if_key_of(HAL_IF_TYPE_TUNNEL, 0, 5000), 0, 0, 0, none,
             "Rule backend absent can't process tunnel "},
            {"vrf", &plain, if_key_of(HAL_IF_TYPE_VRF, 12), 0, 0, 0, none, "Vrf vrf-red match is not supported"},
            {"name without interface", &plain, if_key_of(HAL_IF_TYPE_UNKNOWN, 0), 1, HAL_BRX_ACL_IF_UNKNOWN, 0, none,
             nullptr},
            {"another type", &plain, if_key_of(HAL_IF_TYPE_L3_ONLY, 1), 0, 0, 0, none, "unsupported interface type: "},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            // The error text is one shared buffer that outlives a call, so it is emptied for each
            // row. Otherwise the text of a refused row would still be there when a later good row
            // expects an empty string.
            hal_brx_acl_errlog_msg[0] = '\0';
            hal_brx_acl_ifinfo info{};
            EXPECT_EQ(r.ok, hal_brx_acl_ifinfo_get(handle_, r.rule, &r.key, &info));
            // Checked for refused keys too: port 9999 has no lid, yet info already carries
            // HAL_BRX_ACL_IF_PORT when the call returns 0, while an unsupported type leaves the
            // flags at 0.
            EXPECT_EQ(r.flags, info.flags);
            EXPECT_EQ(r.lid, info.lid);
            EXPECT_EQ(r.rif == none ? hal_brx_rif_invalid_id() : r.rif, info.rif);
            // info gets the key even when the key can't be resolved.
            EXPECT_EQ(0, std::memcmp(&info.key, &r.key, sizeof r.key));
            // A prefix match, since a text such as "invalid interface " goes on with detail the
            // table doesn't spell out.
            if (r.text)
                EXPECT_EQ(0, std::strncmp(hal_brx_acl_errlog_msg, r.text, std::strlen(r.text)))
                    << hal_brx_acl_errlog_msg;
            else
                EXPECT_STREQ("", hal_brx_acl_errlog_msg);
        }
        // The tunnel key carries its VNI in ext_vlan, and resolving it stored that 5000 in the
        // rule's backend head. The check has to follow the loop, which makes that call.
        EXPECT_EQ(5000u, ip.tunnel_vni);

        // An untagged port in a bridge rule matching a VLAN: that VLAN, marked
        // as the port VLAN when it is the one programmed.
        ebt.match_flags = HAL_ACL_MATCH_VLAN_ID;
        // The rows hold a pointer to ebt, so its VLAN match is set after the loop; set earlier, it
        // would apply to the SVI row as well.
        ebt.vlan_id = 4094;
        hal_brx_acl_ifinfo info{};
        const hal_if_key port1 = if_key_of(HAL_IF_TYPE_PORT, p1);
        ASSERT_EQ(1, hal_brx_acl_ifinfo_get(handle_, &ebt, &port1, &info));
        EXPECT_EQ(4094u, info.ext_vlan);
        EXPECT_EQ(4094u, info.match_vlan) << "no internal VLAN: the VLAN itself";
        EXPECT_EQ(0, info.flags & HAL_BRX_ACL_IF_PVID);
    });
}

// A bond is matched as its LAG; as an output only with a routing action,
// which also gives its router interface.
TEST_F(interfaces, BondsResolveToTheirLag)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0x0b, 0x04};
        uint32_t id = 0;
        // Made through the backend's own slot, so the bond has a record and a lid. The bare key
        // with id 4 in the table above has neither and is refused as not fully established.
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bond_create>(handle_)(handle_, &id, 0, 9000, mac, false, 0));
        hal_brx_if_t *bond = hal_brx_bond_ifp_get(handle_, id, 0);
        ASSERT_NE(nullptr, bond);
        hal_if_key key = bond->hal_if.key;
        bond->l3_intf_id = 77;
        hal_acl_rule in{}, pbr{};
        pbr.match_flags = HAL_ACL_MATCH_OUT_IF;
        pbr.action_flags = HAL_ACL_ACTION_POLICY_ROUTE;
        hal_brx_acl_ifinfo info{};
        ASSERT_EQ(1, hal_brx_acl_ifinfo_get(handle_, &in, &key, &info));
        // The record already has RIF 77, but a rule with neither an output match nor a routing
        // action gets the LAG alone.
        EXPECT_EQ(HAL_BRX_ACL_IF_BOND, info.flags);
        EXPECT_EQ(bond->lid, info.lid);
        // This rule has both the output match and the routing action. info isn't cleared between
        // the two calls, yet its flags must equal exactly the two bits expected below.
        ASSERT_EQ(1, hal_brx_acl_ifinfo_get(handle_, &pbr, &key, &info));
        EXPECT_EQ(HAL_BRX_ACL_IF_BOND | HAL_BRX_ACL_IF_RIF, info.flags);
        EXPECT_EQ(77, info.rif);
        EXPECT_EQ(77, hal_brx_acl_if_key_to_l3_interface(handle_, &key));
    });
}

// Resolves whole lists with hal_brx_acl_iflist_get, which takes the keys in order, counts them by
// kind and hands each resolved interface to the callback. Four lists are tried: a good one, one
// with a bad key in the middle, the same keys marked as skipped, and one of two ports.
TEST_F(interfaces, ListsCountWhatTheyResolve)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // The CPU key resolves as a port, the unknown key resolves with no interface behind it,
        // and port 9999 fails for want of a lid.
        hal_if_key cpu = HAL_CPU_IF_KEY, unknown = if_key_of(HAL_IF_TYPE_UNKNOWN, 0),
                   bad = if_key_of(HAL_IF_TYPE_PORT, 9999);
        hal_if_key *good[] = {&cpu, &unknown};
        hal_if_key *broken[] = {&cpu, &bad, &unknown};
        hal_acl_rule rule{};
        struct seen {
            int calls = 0;
            uint8_t wildcard = 0;
            hal_brx_acl_ifinfo last{};
        } s;
        // Captures nothing and gets its state through arg, so it can convert to a plain function
        // pointer.
        auto cb = [](hal_brx_backend *, hal_brx_acl_ifinfo *info, uint8_t wildcard, void *arg) {
            auto *s = static_cast<seen *>(arg);
            ++s->calls;
            s->wildcard = wildcard;
            s->last = *info;
        };

        // The second value, 1, is what the callback sees as wildcard; the 2 is the number of keys
        // in good.
        hal_acl_if_list list{0, 1, 0, 2, good, 0};
        hal_brx_acl_iflist out{};
        ASSERT_EQ(1, hal_brx_acl_iflist_get(handle_, &rule, "swp1-and-a-long-name", &list, &out, cb, &s));
        EXPECT_EQ(2u, out.count);
        EXPECT_EQ(1u, out.ports);
        EXPECT_EQ(1u, out.unknowns);
        // One port plus one unknown: neither has a router interface, so both count here.
        EXPECT_EQ(2u, out.non_rif_matches);
        EXPECT_EQ(2, s.calls) << "every resolved interface gets its cache entry";
        EXPECT_EQ(1, s.wildcard);
        EXPECT_STREQ("swp1-and-a-long", s.last.ifname) << "a key without a name of its own: the rule's, 15 characters";
        EXPECT_EQ(HAL_BRX_ACL_IF_UNKNOWN, s.last.flags);
        hal_brx_acl_iflist_free(&out);

        // Key 0 resolves, key 1 is port 9999 and fails, key 2 is not reached: a count of 1 and one
        // callback.
        list = {0, 0, 0, 3, broken, 0};
        // Zeroed so that calls counts this list alone.
        s = {};
        EXPECT_EQ(0, hal_brx_acl_iflist_get(handle_, &rule, "x", &list, &out, cb, &s));
        EXPECT_EQ(1u, out.count) << "the keys after the failure are not resolved";
        EXPECT_EQ(1, s.calls) << "only the interface resolved before it";
        // A failed call still leaves its first interface in out, so out is freed here just as
        // after a success.
        hal_brx_acl_iflist_free(&out);

        // The leading 1 marks the list as skipped. The keys that failed above now give success,
        // which shows that they aren't looked at, and no callback is passed.
        list = {1, 0, 0, 3, broken, 0};
        EXPECT_EQ(1, hal_brx_acl_iflist_get(handle_, &rule, "x", &list, &out, nullptr, nullptr));
        EXPECT_EQ(0u, out.count) << "a skipped list";

        // Kept on purpose: each port of a list of several is named by its
        // own interface, not by the rule's text.
        hal_if_key a = if_key_of(HAL_IF_TYPE_PORT, hp(0)), b = if_key_of(HAL_IF_TYPE_PORT, hp(1));
        hal_if_key *two[] = {&a, &b};
        std::vector<std::string> names;
        auto name_cb = [](hal_brx_backend *, hal_brx_acl_ifinfo *info, uint8_t, void *arg) {
            static_cast<std::vector<std::string> *>(arg)->push_back(info->ifname);
        };
        list = {0, 0, 0, 2, two, 0};
        ASSERT_EQ(1, hal_brx_acl_iflist_get(handle_, &rule, "ports", &list, &out, name_cb, &names));
        char na[64] = "", nb[64] = "";
        hal_brx_if_key_to_ifname(&a, na, sizeof na);
        hal_brx_if_key_to_ifname(&b, nb, sizeof nb);
        // Without this, two equal names, such as two empty ones, would let the comparison below
        // pass without telling the ports apart.
        EXPECT_NE(std::string(na), std::string(nb));
        EXPECT_EQ((std::vector<std::string>{na, nb}), names);
        hal_brx_acl_iflist_free(&out);
    });
}

// Three lookups in turn: name to key, key to router interface, IPv4 address to next hop. In each,
// a miss is checked before the entry is added, so the later hit can be put down to that entry.
TEST_F(interfaces, NamesKeysAndRoutes)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_if_key k{};
        hal_brx_ifname_to_if_key("nope", &k);
        EXPECT_EQ(HAL_IF_TYPE_UNKNOWN, k.type);
        const hal_if_key swp3 = if_key_of(HAL_IF_TYPE_PORT, hp(3));
        kestd_ifindex_add("swp3", 7, &swp3);
        hal_brx_ifname_to_if_key("swp3", &k);
        EXPECT_EQ(0, std::memcmp(&k, &swp3, sizeof k));

        EXPECT_EQ(hal_brx_rif_invalid_id(), hal_brx_acl_if_key_to_l3_interface(handle_, &HAL_CPU_IF_KEY));
        EXPECT_EQ(hal_brx_rif_invalid_id(), hal_brx_acl_if_key_to_l3_interface(handle_, &swp3)) << "no record";
        hal_brx_if_t *ifp = hal_brx_ifp_create(handle_, &swp3);
        ifp->l3_intf_id = 9;
        // The same key gave the invalid id just above; filing this record is the one change
        // between the two lookups.
        ASSERT_TRUE(hash_table_add(hal_brx_if_module_data_get(handle_)->if_ht, &ifp->hal_if.key, sizeof swp3, ifp));
        EXPECT_EQ(9, hal_brx_acl_if_key_to_l3_interface(handle_, &swp3));

        // 10.0.0.0/8 through swp3; anything else through the default route.
        uint8_t dst[16] = {10, 1, 2, 3};
        hal_nh_path out{};
        hal_brx_acl_ipv4_resolve(handle_, dst, &out);
        EXPECT_EQ(HAL_IF_TYPE_UNKNOWN, out.ifkey.type) << "no route";
        hal_nh_path via3{};
        via3.ifkey = swp3;
        kestd_acl_route_add(0x0A000000, 8, &via3);
        hal_brx_acl_ipv4_resolve(handle_, dst, &out);
        EXPECT_EQ(0, std::memcmp(&out.ifkey, &swp3, sizeof swp3));
        hal_nh_path via1{};
        via1.ifkey = if_key_of(HAL_IF_TYPE_PORT, hp(1));
        kestd_acl_route_add(0, 0, &via1);
        uint8_t other[16] = {192, 168, 0, 1};
        hal_brx_acl_ipv4_resolve(handle_, other, &out);
        EXPECT_EQ(hp(1), out.ifkey.id);
        EXPECT_EQ(0, kestd_route_local_held()) << "the default-route copy is released";
    });
}

// Conversions that need no switch, so the test does without the fixture. It pins the number and
// name mappings, and what they give for values they don't know.
TEST(acl_names, ConversionsAndNames)
{
    struct hook_row {
        uint32_t chain, hook;
    };
    for (const hook_row &r : {hook_row{0, 0}, hook_row{1, 3}, hook_row{3, 4}, hook_row{4, 5}})
        EXPECT_EQ(r.hook, hal_acl_chain_index_to_brx_hook(r.chain));
    // A chain without a hook gives 7, one above hook 6 that is named below, and leaves an error
    // text.
    EXPECT_EQ(7u, hal_acl_chain_index_to_brx_hook(2));
    EXPECT_STREQ("unsupported chain index 2", hal_brx_acl_errlog_msg);

    struct type_row {
        uint32_t kind, family, type;
    };
    // Kind and family don't combine by one simple rule. Kind 0 gives 3, 4 and 5 for families 2, 3
    // and 0, and kind 2 gives 6 and 7 for families 2 and 3, but type 8 belongs to kind 1 of family
    // 0.
    for (const type_row &r : {type_row{0, 0, 5}, type_row{1, 0, 8}, type_row{0, 2, 3}, type_row{2, 2, 6},
                              type_row{1, 2, 0}, type_row{0, 3, 4}, type_row{2, 3, 7}, type_row{1, 3, 1}})
        EXPECT_EQ(r.type, hal_acl_table_type_to_brx_table_type(r.kind, r.family)) << r.kind << "/" << r.family;
    // Family 1 is refused with 9, one past type 8, and its text replaces the one the chain left.
    EXPECT_EQ(9u, hal_acl_table_type_to_brx_table_type(0, 1));
    EXPECT_STREQ("unsupported rule family 1", hal_brx_acl_errlog_msg);

    EXPECT_STREQ("rif_egress", hal_brx_dir_name_get(3));
    // A number out of range gives an empty string here, whereas the owner names below answer
    // "invalid".
    EXPECT_STREQ("", hal_brx_dir_name_get(4));
    EXPECT_STREQ("nat", hal_brx_table_name_get(2));
    EXPECT_STREQ("ebtables_nat", hal_brx_table_type_name_get(8));
    EXPECT_STREQ("", hal_brx_table_type_name_get(9));
    EXPECT_STREQ("forward_dot1x", hal_brx_hook_name_get(6));
    EXPECT_STREQ("", hal_brx_mirror_dir_name_get(0));
    EXPECT_STREQ("egress", hal_brx_mirror_dir_name_get(2));
    EXPECT_STREQ("reflexive-acl", hal_brx_flx_acl_owner_to_string(6));
    EXPECT_STREQ("invalid", hal_brx_flx_acl_owner_to_string(7));
    EXPECT_EQ(0u, hal_acl_meter_to_brx_meter(1));
    EXPECT_EQ(1u, hal_acl_meter_to_brx_meter(2));

    hal_acl_rule rule{};
    uint16_t et = 0;
    // With neither match flag set the rule has no ethertype to give, so the result is 0.
    EXPECT_EQ(0, hal_brx_rule_ethertype_get(&rule, &et));
    rule.match_flags = HAL_ACL_MATCH_VLAN_PROTO;
    // The low 16 bits are what counts: 0x123486DD & 0xFFFF = 0x86DD, and the upper half is
    // dropped.
    rule.vlan_proto = 0x123486DD;
    ASSERT_EQ(1, hal_brx_rule_ethertype_get(&rule, &et));
    EXPECT_EQ(0x86DD, et);
    // The VLAN protocol flag stays set, so both sources are present and the rule's own ethertype
    // has to win.
    rule.match_flags |= HAL_ACL_MATCH_ETHERTYPE;
    rule.ethertype = 0x0800;
    ASSERT_EQ(1, hal_brx_rule_ethertype_get(&rule, &et));
    EXPECT_EQ(0x0800, et);
}

} // namespace
} // namespace acl
