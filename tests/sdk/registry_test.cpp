// The chip's object registry: an object naming a missing one is refused with
// its kind's status and leaves nothing behind, a named object is not removed
// until its last user goes (edits hand back what they no longer name), a
// reset forgets every reference, and the generic inspection calls answer for
// every kind.
#include "sim_fixture.h"

#include <kq_api_acl.h>
#include <kq_api_cos_redecn.h>
#include <kq_api_counter.h>
#include <kq_api_flex_parser.h>
#include <kq_api_hash.h>
#include <kq_api_l2.h>
#include <kq_api_l2mc.h>
#include <kq_api_lag.h>
#include <kq_api_mc.h>
#include <kq_api_port_settings.h>
#include <kq_api_port_vport.h>
#include <kq_api_router.h>
#include <kq_api_uc_route.h>
#include <kq_api_span.h>
#include <kq_api_tunnel.h>
#include <kq_sim_objects.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

class RegistryTest : public SimTest {
protected:
    kq_bridge_id_t bridge()
    {
        kq_bridge_id_t id = 0;
        EXPECT_EQ(kq_api_bridge_set(handle_, KQ_ACCESS_CMD_CREATE, &id), KQ_STATUS_SUCCESS);
        return id;
    }
    uint32_t lag()
    {
        uint32_t lid = 0;
        EXPECT_EQ(kq_api_lag_port_group_set(handle_, KQ_ACCESS_CMD_CREATE, 0, &lid, nullptr, 0), KQ_STATUS_SUCCESS);
        return lid;
    }
    kq_status_t lag_destroy(uint32_t lid)
    {
        return kq_api_lag_port_group_set(handle_, KQ_ACCESS_CMD_DESTROY, 0, &lid, nullptr, 0);
    }
    // A router interface on a port's VLAN (a LAG's when port is a LAG).
    kq_status_t port_vlan_rif(uint32_t port, uint16_t vid, kq_router_interface_t &rif)
    {
        kq_router_interface_param_t p{};
        p.type = KQ_ROUTER_IF_TYPE_PORT_VLAN;
        p.ifc.port_vlan.port = port;
        p.ifc.port_vlan.vlan = vid;
        const kq_interface_attributes_t a{};
        return kq_api_router_interface_set(handle_, KQ_ACCESS_CMD_ADD, 0, &p, &a, &rif);
    }
    kq_status_t rif_delete(kq_router_interface_t rif)
    {
        return kq_api_router_interface_set(handle_, KQ_ACCESS_CMD_DELETE, 0, nullptr, nullptr, &rif);
    }
    kq_status_t vport_add(uint32_t parent, uint16_t vid, uint32_t &vport)
    {
        return kq_api_port_vport_set(handle_, KQ_ACCESS_CMD_ADD, parent, vid, &vport);
    }
    kq_status_t vport_delete(uint32_t parent, uint16_t vid, uint32_t vport)
    {
        return kq_api_port_vport_set(handle_, KQ_ACCESS_CMD_DELETE, parent, vid, &vport);
    }
    kq_status_t container(kq_mc_container_id_t &id, const std::vector<kq_mc_next_hop_t> &nhs)
    {
        kq_mc_container_attributes_t a{};
        a.type = KQ_MC_CONTAINER_TYPE_BRIDGE_MC;
        return kq_api_mc_container_set(handle_, KQ_ACCESS_CMD_CREATE, &id, nhs.data(),
                                       static_cast<uint32_t>(nhs.size()), &a);
    }
    kq_status_t container_destroy(kq_mc_container_id_t id)
    {
        kq_mc_container_attributes_t a{};
        return kq_api_mc_container_set(handle_, KQ_ACCESS_CMD_DESTROY, &id, nullptr, 0, &a);
    }
    static kq_mc_next_hop_t rif_hop(uint16_t rif)
    {
        kq_mc_next_hop_t nh{};
        nh.type = KQ_MC_NEXT_HOP_TYPE_VIF;
        nh.data.vif.type = KQ_ROUTER_VINTERFACE_TYPE_RIF;
        nh.data.vif.id.rif = rif;
        return nh;
    }
    static kq_mc_next_hop_t port_hop(uint32_t lid)
    {
        kq_mc_next_hop_t nh{};
        nh.type = KQ_MC_NEXT_HOP_TYPE_LOG_PORT;
        nh.data.log_port = lid;
        return nh;
    }
    kq_span_session_id_t session()
    {
        kq_span_session_params_t p{};
        p.span_type = KQ_SPAN_TYPE_LOCAL_ETH;
        kq_span_session_id_t id = 0;
        EXPECT_EQ(kq_api_span_session_set(handle_, KQ_ACCESS_CMD_CREATE, &p, &id), KQ_STATUS_SUCCESS);
        return id;
    }
    kq_status_t session_destroy(kq_span_session_id_t id)
    {
        return kq_api_span_session_set(handle_, KQ_ACCESS_CMD_DESTROY, nullptr, &id);
    }
};

// Each kind refuses a new object naming a missing one with the status the
// chip answers for that kind, and the refused object holds nothing.
TEST_F(RegistryTest, NamingAMissingObjectIsRefusedWithTheKindsStatus)
{
    const kq_bridge_id_t fid = bridge();
    struct Case {
        const char *what;
        const char *kind;  // the kind whose count must not move
        kq_status_t want;
        std::function<kq_status_t()> create;
    };
    const std::vector<Case> cases = {
        {"container naming a missing RIF", "mc_container", KQ_STATUS_PARAM_ERROR,
         [&] {
             kq_mc_container_id_t id = 0;
             return container(id, {port_hop(0x100), rif_hop(77)});
         }},
        {"flood group naming a missing container", "fdb_flood", KQ_STATUS_PARAM_ERROR,
         [&] { return kq_api_fdb_flood_set(handle_, KQ_ACCESS_CMD_ADD, 0, fid, 4242); }},
        {"mirror feeding a missing session", "span_mirror", KQ_STATUS_ENTRY_NOT_FOUND,
         [&] { return kq_api_span_mirror_set(handle_, KQ_ACCESS_CMD_ADD, 0x100, KQ_SPAN_DIRECTION_INGRESS, 5); }},
        {"router interface on a missing LAG's VLAN", "rif", KQ_STATUS_ENTRY_NOT_FOUND,
         [&] {
             kq_router_interface_t rif = 0;
             return port_vlan_rif(0x10000042, 10, rif);
         }},
        {"vport bound to a missing bridge", "bridge_vport", KQ_STATUS_ENTRY_NOT_FOUND,
         [&] { return kq_api_bridge_vport_set(handle_, KQ_ACCESS_CMD_ADD, 9999, 0x20010100); }},
        {"RED/ECN binding of a missing profile", "redecn_binding", KQ_STATUS_ENTRY_NOT_FOUND,
         [&] {
             const uint8_t tc = 3;
             return kq_api_cos_redecn_profile_tc_bind_set(handle_, 0x100, KQ_ACCESS_CMD_BIND, &tc, 1, 0, 17);
         }},
        {"bridge counter binding of a missing counter", "flow_counter", KQ_STATUS_ENTRY_NOT_FOUND,
         [&] { return kq_api_bridge_counter_bind_set(handle_, KQ_ACCESS_CMD_BIND, fid, 31); }},
        {"multicast MAC entry on a missing bridge", "l2mc_entry", KQ_STATUS_ENTRY_NOT_FOUND,
         [&] {
             kq_mac_addr_t mac{{0x01, 0x00, 0x5e, 0x01, 0x02, 0x03}};
             return kq_api_fdb_mc_mac_addr_set(handle_, KQ_ACCESS_CMD_ADD, 0, 9999, mac, nullptr, 0);
         }},
        {"parse point extracting with a missing extraction point", "flex_fpp", KQ_STATUS_ENTRY_NOT_FOUND,
         [&] {
             const kq_flex_parser_init_params_t init{};
             EXPECT_EQ(kq_api_flex_parser_init_set(handle_, &init), KQ_STATUS_SUCCESS);
             kq_flex_parser_fpp_t fpp{};
             fpp.fpp_type = 1;
             fpp.fexp_id = 77;
             uint32_t id = 0;
             return kq_api_flex_parser_fpp_set(handle_, KQ_ACCESS_CMD_CREATE, &id, &fpp);
         }},
    };
    for (const Case &c : cases) {
        const uint32_t before = kq_sim_object_count(c.kind);
        EXPECT_EQ(c.create(), c.want) << c.what;
        EXPECT_EQ(kq_sim_object_count(c.kind), before) << c.what;
    }
    // The bridge the refused flood group and counter binding named holds no
    // reference: it goes at once.
    kq_bridge_id_t id = fid;
    EXPECT_EQ(kq_api_bridge_set(handle_, KQ_ACCESS_CMD_DESTROY, &id), KQ_STATUS_SUCCESS);
}

// A chain LAG <- vport <- bridge binding: each link refuses its removal
// while named and goes once its last user is gone.
TEST_F(RegistryTest, NamedObjectsStayUntilTheirLastUserGoes)
{
    const uint32_t lid = lag();
    uint32_t vport = 0;
    ASSERT_EQ(vport_add(lid, 10, vport), KQ_STATUS_SUCCESS);
    const kq_bridge_id_t a = bridge(), b = bridge();
    ASSERT_EQ(kq_api_bridge_vport_set(handle_, KQ_ACCESS_CMD_ADD, a, vport), KQ_STATUS_SUCCESS);
    ASSERT_EQ(kq_api_bridge_vport_set(handle_, KQ_ACCESS_CMD_ADD, b, vport), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_sim_object_users("vport", vport), 2u);
    EXPECT_EQ(kq_sim_object_users("lag", lid), 1u);

    EXPECT_EQ(lag_destroy(lid), KQ_STATUS_RESOURCE_IN_USE);
    EXPECT_EQ(vport_delete(lid, 10, vport), KQ_STATUS_RESOURCE_IN_USE);
    kq_bridge_id_t id = a;
    EXPECT_EQ(kq_api_bridge_set(handle_, KQ_ACCESS_CMD_DESTROY, &id), KQ_STATUS_RESOURCE_IN_USE);

    ASSERT_EQ(kq_api_bridge_vport_set(handle_, KQ_ACCESS_CMD_DELETE, a, vport), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_api_bridge_set(handle_, KQ_ACCESS_CMD_DESTROY, &id), KQ_STATUS_SUCCESS);
    EXPECT_EQ(vport_delete(lid, 10, vport), KQ_STATUS_RESOURCE_IN_USE);  // b still binds it
    ASSERT_EQ(kq_api_bridge_vport_set(handle_, KQ_ACCESS_CMD_DELETE, b, vport), KQ_STATUS_SUCCESS);
    EXPECT_EQ(vport_delete(lid, 10, vport), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_sim_object_users("lag", lid), 0u);
    EXPECT_EQ(lag_destroy(lid), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_sim_object_count("lag"), 0u);
    EXPECT_EQ(kq_sim_object_count("vport"), 0u);
}

// A router interface on a LAG's VLAN holds the LAG: its destruction is
// refused while the interface stands and goes through once it is deleted.
// One on a port's VLAN names nothing.
TEST_F(RegistryTest, ARouterInterfaceOnALagsVlanKeepsTheLag)
{
    const uint32_t lid = lag();
    kq_router_interface_t on_lag = 0, on_port = 0;
    ASSERT_EQ(port_vlan_rif(lid, 10, on_lag), KQ_STATUS_SUCCESS);
    ASSERT_EQ(port_vlan_rif(0x100, 10, on_port), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_sim_object_users("lag", lid), 1u);
    EXPECT_EQ(lag_destroy(lid), KQ_STATUS_RESOURCE_IN_USE);
    EXPECT_EQ(kq_sim_object_exists("lag", lid), 1);
    ASSERT_EQ(rif_delete(on_lag), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_sim_object_users("lag", lid), 0u);
    EXPECT_EQ(lag_destroy(lid), KQ_STATUS_SUCCESS);
    EXPECT_EQ(rif_delete(on_port), KQ_STATUS_SUCCESS);
}

// Replacing what an object names hands back what it no longer names; a
// session is held by each mirror feeding it, not by the edit of another.
TEST_F(RegistryTest, EditsHandBackWhatTheyNoLongerName)
{
    kq_mc_container_id_t c = 0;
    ASSERT_EQ(container(c, {port_hop(0x100)}), KQ_STATUS_SUCCESS);
    const kq_bridge_id_t fid = bridge();
    ASSERT_EQ(kq_api_fdb_flood_set(handle_, KQ_ACCESS_CMD_SET, 0, fid, c), KQ_STATUS_SUCCESS);
    kq_mc_container_id_t other = 0;
    ASSERT_EQ(container(other, {port_hop(0x200)}), KQ_STATUS_SUCCESS);
    // The flood group moves to the other container: the first is free.
    ASSERT_EQ(kq_api_fdb_flood_set(handle_, KQ_ACCESS_CMD_SET, 0, fid, other), KQ_STATUS_SUCCESS);
    EXPECT_EQ(container_destroy(c), KQ_STATUS_SUCCESS);
    EXPECT_EQ(container_destroy(other), KQ_STATUS_RESOURCE_IN_USE);
    uint32_t bound = 0;
    EXPECT_TRUE(kq_sim_object_get("fdb_flood", fid, bound));
    EXPECT_EQ(bound, other);
    ASSERT_EQ(kq_api_fdb_flood_set(handle_, KQ_ACCESS_CMD_DELETE, 0, fid, other), KQ_STATUS_SUCCESS);
    EXPECT_EQ(container_destroy(other), KQ_STATUS_SUCCESS);

    const kq_span_session_id_t s = session();
    ASSERT_EQ(kq_api_span_mirror_set(handle_, KQ_ACCESS_CMD_ADD, 0x100, KQ_SPAN_DIRECTION_INGRESS, s),
              KQ_STATUS_SUCCESS);
    ASSERT_EQ(kq_api_span_mirror_set(handle_, KQ_ACCESS_CMD_ADD, 0x100, KQ_SPAN_DIRECTION_EGRESS, s),
              KQ_STATUS_SUCCESS);
    EXPECT_EQ(session_destroy(s), KQ_STATUS_RESOURCE_IN_USE);
    ASSERT_EQ(kq_api_span_mirror_set(handle_, KQ_ACCESS_CMD_DELETE, 0x100, KQ_SPAN_DIRECTION_INGRESS, s),
              KQ_STATUS_SUCCESS);
    EXPECT_EQ(session_destroy(s), KQ_STATUS_RESOURCE_IN_USE);
    ASSERT_EQ(kq_api_span_mirror_set(handle_, KQ_ACCESS_CMD_DELETE, 0x100, KQ_SPAN_DIRECTION_EGRESS, s),
              KQ_STATUS_SUCCESS);
    EXPECT_EQ(session_destroy(s), KQ_STATUS_SUCCESS);
}

// A reset forgets the references with the objects: the same ids made again
// are free.
TEST_F(RegistryTest, ResetForgetsReferences)
{
    const uint32_t lid = lag();
    uint32_t vport = 0;
    ASSERT_EQ(vport_add(lid, 10, vport), KQ_STATUS_SUCCESS);
    kq_sim_reset();
    ASSERT_EQ(kq_sim_board_select(KQ_SIM_DEFAULT_BOARD), 0);
    ASSERT_EQ(kq_api_open(nullptr, &handle_), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_sim_object_count("vport"), 0u);
    EXPECT_EQ(lag(), lid);
    EXPECT_EQ(kq_sim_object_users("lag", lid), 0u);
    EXPECT_EQ(lag_destroy(lid), KQ_STATUS_SUCCESS);
}

// Count, walk (in the kind's order, stopping when asked), exists and read of
// one kind; a read of the wrong size or a missing object fails.
TEST_F(RegistryTest, GenericInspection)
{
    const kq_span_session_id_t a = session(), b = session(), c = session();
    ASSERT_EQ(kq_api_span_session_state_set(handle_, b, 1), KQ_STATUS_SUCCESS);
    ASSERT_EQ(session_destroy(a), KQ_STATUS_SUCCESS);

    EXPECT_EQ(kq_sim_object_count("span_session"), 2u);
    EXPECT_EQ(kq_sim_object_ids("span_session"), (std::vector<uint64_t>{b, c}));
    uint32_t seen = kq_sim_object_walk(
        "span_session", [](uint64_t, void *) { return 1; }, nullptr);
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(kq_sim_object_exists("span_session", a), 0);
    EXPECT_EQ(kq_sim_object_exists("span_session", b), 1);

    kq_sim_span_session_t s{};
    ASSERT_TRUE(kq_sim_object_get("span_session", b, s));
    EXPECT_EQ(s.enabled, 1u);
    EXPECT_EQ(s.params.span_type, static_cast<uint32_t>(KQ_SPAN_TYPE_LOCAL_ETH));
    EXPECT_FALSE(kq_sim_object_get("span_session", a, s));
    uint32_t small = 0;
    EXPECT_EQ(kq_sim_object_read("span_session", b, &small, sizeof small), -1);
    // A kind that keeps no record reads nothing.
    EXPECT_EQ(kq_sim_object_read("bridge", 4096, &small, sizeof small), -1);
}

// The chip's picture counts a kind's objects and the references held to
// them, never the ids the model handed out, and lists the settings kept per
// port: two chips holding the same give the same picture.
TEST_F(RegistryTest, PictureShowsObjectsReferencesAndSettingsNotIds)
{
    const std::vector<std::string> empty = kq_sim_picture();
    const uint32_t first = lag();
    const std::vector<std::string> one = kq_sim_picture();
    EXPECT_NE(one, empty);

    // The same chip reached another way: the remaining LAG has another id.
    const uint32_t second = lag();
    ASSERT_EQ(lag_destroy(first), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_sim_picture(), one);

    // A reference to it shows, and goes with its user.
    uint32_t vport = 0;
    ASSERT_EQ(vport_add(second, 10, vport), KQ_STATUS_SUCCESS);
    const std::vector<std::string> used = kq_sim_picture();
    EXPECT_NE(std::find(used.begin(), used.end(), "lag: 1, used 1"), used.end());
    ASSERT_EQ(vport_delete(second, 10, vport), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_sim_picture(), one);

    // A port's setting shows as a line of its own until it is switched off.
    ASSERT_EQ(kq_api_fdb_src_miss_protect_set(handle_, 0x10001, 1), KQ_STATUS_SUCCESS);
    const std::vector<std::string> protecting = kq_sim_picture();
    EXPECT_NE(std::find(protecting.begin(), protecting.end(), "src_miss_protect: port 65537"), protecting.end());
    ASSERT_EQ(kq_api_fdb_src_miss_protect_set(handle_, 0x10001, 0), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_sim_picture(), one);
}

// With kq_sim_picture_attributes on, the picture describes each object by
// its content and by what it names, so a switch built with other ids
// (objects made and destroyed before) looks the same, and one attribute
// changed anywhere looks different.
struct Scene {
    uint16_t pvid = 20;
    uint8_t mac_last = 0x01;
    uint32_t cir = 1000;
    uint32_t second_hop = 0x0a000102;
    uint8_t acl_dip = 0x01;
    bool acl_on_vlan_rif = false;  // the rule matches packets in on the VLAN's RIF, not the bridge's
    uint8_t span_ttl = 64;
    uint32_t mirror_direction = KQ_SPAN_DIRECTION_INGRESS;
    uint32_t flex_offset = 4;
};

class PictureTest : public RegistryTest {
protected:
    // A policer, a LAG with a vport in a bridge, a RIF on the bridge and one
    // on a VLAN, an ECMP container over both, a route to it, a port's PVID.
    // With churn, objects of each kind are made first and destroyed after,
    // so the scene's objects get other ids.  attributes: the picture's
    // control (kq_sim_reset, which ends the build, turns it off again).
    std::vector<std::string> build(const Scene &scene, bool churn, bool attributes = true)
    {
        kq_sim_picture_attributes(attributes);
        std::vector<std::function<void()>> undo;
        const kq_flex_parser_init_params_t init{};
        EXPECT_EQ(kq_api_flex_parser_init_set(handle_, &init), KQ_STATUS_SUCCESS);
        if (churn) {
            kq_span_session_params_t sp{};
            kq_span_session_id_t session = 0;
            EXPECT_EQ(kq_api_span_session_set(handle_, KQ_ACCESS_CMD_CREATE, &sp, &session), KQ_STATUS_SUCCESS);
            uint32_t fexp = 0;
            EXPECT_EQ(kq_api_flex_parser_fexp_set(handle_, KQ_ACCESS_CMD_CREATE, &fexp), KQ_STATUS_SUCCESS);
            undo.push_back([=, this]() mutable {
                EXPECT_EQ(kq_api_span_session_set(handle_, KQ_ACCESS_CMD_DESTROY, nullptr, &session), KQ_STATUS_SUCCESS);
                EXPECT_EQ(kq_api_flex_parser_fexp_set(handle_, KQ_ACCESS_CMD_DESTROY, &fexp), KQ_STATUS_SUCCESS);
            });
            kq_policer_attributes_t pa{};
            kq_policer_id_t p = 0;
            EXPECT_EQ(kq_api_policer_set(handle_, KQ_ACCESS_CMD_CREATE, &pa, &p), KQ_STATUS_SUCCESS);
            const uint32_t l = lag();
            const kq_bridge_id_t b = bridge();
            kq_router_interface_t r = rif_on_vlan(99, 0x99);
            kq_ecmp_id_t e = ecmp({});
            kq_flow_counter_id_t c = 0;
            EXPECT_EQ(kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_FLOW_COUNTER_TYPE_PACKETS, &c),
                      KQ_STATUS_SUCCESS);
            undo.push_back([=, this]() mutable {
                EXPECT_EQ(kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_DESTROY, 0, &c), KQ_STATUS_SUCCESS);
                EXPECT_EQ(kq_api_policer_set(handle_, KQ_ACCESS_CMD_DESTROY, &pa, &p), KQ_STATUS_SUCCESS);
                EXPECT_EQ(lag_destroy(l), KQ_STATUS_SUCCESS);
                kq_bridge_id_t bb = b;
                EXPECT_EQ(kq_api_bridge_set(handle_, KQ_ACCESS_CMD_DESTROY, &bb), KQ_STATUS_SUCCESS);
                kq_interface_attributes_t a{};
                kq_router_interface_param_t prm{};
                EXPECT_EQ(kq_api_router_interface_set(handle_, KQ_ACCESS_CMD_DELETE, 0, &prm, &a, &r),
                          KQ_STATUS_SUCCESS);
                uint32_t n = 0;
                EXPECT_EQ(kq_api_router_ecmp_set(handle_, KQ_ACCESS_CMD_DESTROY, &e, nullptr, &n), KQ_STATUS_SUCCESS);
            });
        }
        kq_policer_attributes_t pa{};
        pa.cir = scene.cir;
        pa.cbs = 7;
        kq_policer_id_t policer = 0;
        EXPECT_EQ(kq_api_policer_set(handle_, KQ_ACCESS_CMD_CREATE, &pa, &policer), KQ_STATUS_SUCCESS);
        const uint32_t l = lag();
        uint32_t vport = 0;
        EXPECT_EQ(vport_add(l, 10, vport), KQ_STATUS_SUCCESS);
        const kq_bridge_id_t b = bridge();
        EXPECT_EQ(kq_api_bridge_vport_set(handle_, KQ_ACCESS_CMD_ADD, b, vport), KQ_STATUS_SUCCESS);
        kq_router_interface_param_t on_bridge{};
        on_bridge.type = KQ_ROUTER_IF_TYPE_BRIDGE;
        on_bridge.ifc.bridge.bridge = static_cast<uint16_t>(b);
        const kq_router_interface_t bridged = rif(on_bridge, scene.mac_last);
        const kq_router_interface_t vlan = rif_on_vlan(30, 0x30);
        const kq_ecmp_id_t e = ecmp({hop(bridged, 0x0a000101), hop(vlan, scene.second_hop)});
        kq_ip_prefix_t p{};
        p.version = KQ_IP_VERSION_IPV4;
        p.prefix.ipv4.addr.s_addr = 0x0b000000;
        p.prefix.ipv4.mask.s_addr = 0xff000000;
        kq_uc_route_data_t d{};
        d.action = KQ_ROUTER_ACTION_FORWARD;
        d.type = KQ_UC_ROUTE_TYPE_NEXT_HOP;
        d.uc_route_param.ecmp_id = e;
        EXPECT_EQ(kq_api_router_uc_route_set(handle_, KQ_ACCESS_CMD_ADD, 0, &p, &d), KQ_STATUS_SUCCESS);
        EXPECT_EQ(kq_api_vlan_port_pvid_set(handle_, KQ_ACCESS_CMD_ADD, 0x10001, scene.pvid), KQ_STATUS_SUCCESS);
        acl_rule_counted(scene.acl_dip, scene.acl_on_vlan_rif ? vlan : bridged);
        span_and_flex(scene, l);
        for (auto &u : undo)
            u();
        std::vector<std::string> picture = kq_sim_picture();
        kq_sim_reset();
        EXPECT_EQ(kq_api_open(nullptr, &handle_), KQ_STATUS_SUCCESS);
        return picture;
    }
    kq_router_interface_t rif(const kq_router_interface_param_t &params, uint8_t mac_last)
    {
        kq_interface_attributes_t a{};
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, mac_last};
        std::copy(mac, mac + 6, a.mac_addr);
        a.mtu = 1500;
        kq_router_interface_t id = 0;
        EXPECT_EQ(kq_api_router_interface_set(handle_, KQ_ACCESS_CMD_ADD, 0, &params, &a, &id), KQ_STATUS_SUCCESS);
        return id;
    }
    kq_router_interface_t rif_on_vlan(uint16_t vid, uint8_t mac_last)
    {
        kq_router_interface_param_t p{};
        p.type = KQ_ROUTER_IF_TYPE_VLAN;
        p.ifc.vlan.vlan = vid;
        return rif(p, mac_last);
    }
    // A mirror session to the LAG fed by a port, and a flex-parser chain: an
    // extraction point, a program extracting with it, a register loading
    // from it and a transition to the program.
    void span_and_flex(const Scene &scene, uint32_t lag_lid)
    {
        kq_span_session_params_t sp{};
        sp.span_type = 2;
        sp.ttl = scene.span_ttl;
        kq_span_session_id_t session = 0;
        EXPECT_EQ(kq_api_span_session_set(handle_, KQ_ACCESS_CMD_CREATE, &sp, &session), KQ_STATUS_SUCCESS);
        const kq_span_analyzer_port_params_t ap{1};
        EXPECT_EQ(kq_api_span_analyzer_set(handle_, KQ_ACCESS_CMD_ADD, lag_lid, &ap, session), KQ_STATUS_SUCCESS);
        EXPECT_EQ(kq_api_span_mirror_set(handle_, KQ_ACCESS_CMD_ADD, 0x10001, scene.mirror_direction, session),
                  KQ_STATUS_SUCCESS);
        uint32_t fexp = 0, fpp_id = 0;
        EXPECT_EQ(kq_api_flex_parser_fexp_set(handle_, KQ_ACCESS_CMD_CREATE, &fexp), KQ_STATUS_SUCCESS);
        kq_flex_parser_fpp_t fpp{};
        fpp.fpp_type = 1;
        fpp.hdr_len = 8;
        fpp.fexp_id = fexp;
        EXPECT_EQ(kq_api_flex_parser_fpp_set(handle_, KQ_ACCESS_CMD_CREATE, &fpp_id, &fpp), KQ_STATUS_SUCCESS);
        kq_register_key_t reg{};
        reg.gp_reg = 1;
        uint32_t one = 1;
        EXPECT_EQ(kq_api_register_set(handle_, KQ_ACCESS_CMD_CREATE, &reg, &one), KQ_STATUS_SUCCESS);
        const kq_flex_parser_ext_point_t point{50, scene.flex_offset, fexp};
        EXPECT_EQ(kq_api_flex_parser_reg_ext_point_set(handle_, KQ_ACCESS_CMD_SET, reg, &point, &one),
                  KQ_STATUS_SUCCESS);
        kq_flex_parser_transition_t to{};
        to.fpp_id = fpp_id;
        to.value = 2152;
        EXPECT_EQ(kq_api_flex_parser_transition_set(handle_, KQ_ACCESS_CMD_SET, kq_flex_parser_header_t{0, 17}, to),
                  KQ_STATUS_SUCCESS);
    }
    // An ACL rule matching a destination and the RIF a packet came in on,
    // that counts through a flow counter.
    void acl_rule_counted(uint8_t dip, kq_router_interface_t in_rif)
    {
        const uint32_t keys[] = {500, 1526};
        uint32_t key = 0, region = 0;
        EXPECT_EQ(kq_api_acl_flex_key_set(handle_, KQ_ACCESS_CMD_CREATE, keys, 2, &key), KQ_STATUS_SUCCESS);
        EXPECT_EQ(kq_api_acl_region_set(handle_, KQ_ACCESS_CMD_CREATE, key, 0, 1, &region), KQ_STATUS_SUCCESS);
        kq_flow_counter_id_t counter = 0;
        EXPECT_EQ(kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_FLOW_COUNTER_TYPE_PACKETS, &counter),
                  KQ_STATUS_SUCCESS);
        kq_flex_acl_key_desc_t k[2]{};
        k[0].key_id = 500;
        k[0].key[0] = dip;
        k[0].mask[0] = 0xff;
        k[1].key_id = 1526;
        std::memcpy(k[1].key, &in_rif, 2);
        k[1].mask[0] = 0xff;
        k[1].mask[1] = 0xff;
        kq_flex_acl_action_t count{};
        count.type = 2;
        count.fields.raw[0] = counter;
        kq_flex_acl_rule_t r{};
        r.valid = 1;
        r.key_desc_count = 2;
        r.key_desc_list = k;
        r.action_count = 1;
        r.action_list = &count;
        const uint32_t offset = 0;
        EXPECT_EQ(kq_api_acl_flex_rules_set(handle_, KQ_ACCESS_CMD_SET, region, &offset, &r, 1), KQ_STATUS_SUCCESS);
    }
    static kq_next_hop_t hop(kq_router_interface_t rif, uint32_t ip)
    {
        kq_next_hop_t nh{};
        nh.next_hop_key.type = 1;
        nh.next_hop_key.next_hop_key_entry.ip.address.version = KQ_IP_VERSION_IPV4;
        nh.next_hop_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr = ip;
        nh.next_hop_key.next_hop_key_entry.ip.rif = rif;
        nh.next_hop_data.weight = 1;
        return nh;
    }
    kq_ecmp_id_t ecmp(std::vector<kq_next_hop_t> hops)
    {
        kq_ecmp_id_t id = 0;
        uint32_t n = static_cast<uint32_t>(hops.size());
        EXPECT_EQ(kq_api_router_ecmp_set(handle_, KQ_ACCESS_CMD_CREATE, &id, hops.data(), &n), KQ_STATUS_SUCCESS);
        return id;
    }
};

TEST_F(PictureTest, SameObjectsUnderOtherIdsLookAlikeAndAnAttributeChangedShows)
{
    const std::vector<std::string> base = build(Scene{}, false);
    EXPECT_EQ(build(Scene{}, true), base);

    struct Case {
        const char *what;
        Scene scene;
    };
    const Case cases[] = {
        {"a port's PVID", {.pvid = 21}},
        {"a RIF's MAC", {.mac_last = 0x02}},
        {"a policer's rate", {.cir = 2000}},
        {"an ECMP member", {.second_hop = 0x0a000103}},
        {"an ACL rule's key", {.acl_dip = 0x02}},
        {"the RIF an ACL rule matches", {.acl_on_vlan_rif = true}},
        {"a mirror session's TTL", {.span_ttl = 32}},
        {"the direction a port feeds a mirror session", {.mirror_direction = KQ_SPAN_DIRECTION_EGRESS}},
        {"a flex register's extraction offset", {.flex_offset = 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> changed = build(c.scene, true);
        EXPECT_EQ(changed.size(), base.size());
        EXPECT_NE(changed, base);
    }
}

// By default the picture holds the kinds' counts and references and the
// settings kept per port and group, no object's attributes: the scene with
// an attribute changed looks the same, and every line is one the picture
// with attributes also holds.
TEST_F(PictureTest, WithoutAttributesThePictureHoldsCountsReferencesAndSettingsOnly)
{
    const std::vector<std::string> plain = build(Scene{}, false, false);
    const std::vector<std::string> described = build(Scene{}, false);
    EXPECT_LT(plain.size(), described.size());
    EXPECT_TRUE(std::includes(described.begin(), described.end(), plain.begin(), plain.end()));
    for (const std::string &line : plain) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line.find('{'), std::string::npos);
        EXPECT_NE(line.rfind("port: ", 0), 0u);
        EXPECT_NE(line.rfind("l2: ", 0), 0u);
    }
    EXPECT_EQ(build({.pvid = 21, .mac_last = 0x02, .cir = 2000, .second_hop = 0x0a000103}, true, false), plain);
}

// A LAG's layer-2 port settings and its own hash settings go with it: a LAG
// made later under the same id starts as a new one, and the picture shows
// no trace of the first.
TEST_F(RegistryTest, ADestroyedLagTakesItsPortSettingsWithIt)
{
    kq_sim_picture_attributes(true);
    const std::vector<std::string> bare = kq_sim_picture();
    const uint32_t first = lag();
    kq_vlan_id_t fresh = 0;
    ASSERT_EQ(kq_api_vlan_port_pvid_get(handle_, first, &fresh), KQ_STATUS_SUCCESS);
    ASSERT_EQ(kq_api_vlan_port_pvid_set(handle_, KQ_ACCESS_CMD_ADD, first, 300), KQ_STATUS_SUCCESS);
    const kq_port_hash_params_t hash{0, 1, 77};
    const uint32_t fields[] = {3, 4};
    ASSERT_EQ(kq_api_lag_port_hash_flow_params_set(handle_, KQ_ACCESS_CMD_SET, first, &hash, nullptr, 0, fields, 2),
              KQ_STATUS_SUCCESS);
    ASSERT_EQ(lag_destroy(first), KQ_STATUS_SUCCESS);
    const uint32_t again = lag();
    ASSERT_EQ(again, first);
    kq_vlan_id_t pvid = 0;
    ASSERT_EQ(kq_api_vlan_port_pvid_get(handle_, again, &pvid), KQ_STATUS_SUCCESS);
    EXPECT_EQ(pvid, fresh);
    EXPECT_EQ(kq_sim_port_hash_get(KQ_SIM_PORT_HASH_LAG, again, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    ASSERT_EQ(lag_destroy(again), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_sim_picture(), bare);
}

// An NVE port's learning goes with the last NVE tunnel that names it, as a
// LAG's settings go with the LAG; while another names it, it stays.
TEST_F(RegistryTest, TheLastNveTunnelTakesItsPortsLearningWithIt)
{
    kq_sim_picture_attributes(true);
    const std::vector<std::string> bare = kq_sim_picture();
    kq_tunnel_general_params_t params{};
    ASSERT_EQ(kq_api_tunnel_init_set(handle_, &params), KQ_STATUS_SUCCESS);
    const std::vector<std::string> inited = kq_sim_picture();
    constexpr uint32_t kNvePort = 0x80010001;
    auto nve = [&](uint32_t sip) {
        kq_tunnel_attribute_t a{};
        a.type = KQ_TUNNEL_TYPE_NVE_VXLAN;
        a.direction = KQ_TUNNEL_DIRECTION_SYMMETRIC;
        a.encap_underlay_sip.version = 1;
        a.encap_underlay_sip.addr.ipv4.s_addr = sip;
        a.nve_log_port = kNvePort;
        kq_tunnel_id_t id = 0;
        EXPECT_EQ(kq_api_tunnel_set(handle_, KQ_ACCESS_CMD_CREATE, &a, &id), KQ_STATUS_SUCCESS);
        return id;
    };
    auto destroy = [&](kq_tunnel_id_t id) { return kq_api_tunnel_set(handle_, KQ_ACCESS_CMD_DESTROY, nullptr, &id); };
    kq_tunnel_id_t first = nve(1), second = nve(2);
    ASSERT_EQ(kq_api_fdb_port_learn_mode_set(handle_, kNvePort, 2), KQ_STATUS_SUCCESS);
    ASSERT_EQ(destroy(first), KQ_STATUS_SUCCESS);
    uint32_t mode = 0;
    ASSERT_EQ(kq_api_fdb_port_learn_mode_get(handle_, kNvePort, &mode), KQ_STATUS_SUCCESS);
    EXPECT_EQ(2u, mode) << "the other tunnel still names the port";
    ASSERT_EQ(destroy(second), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_sim_picture(), inited);
    ASSERT_EQ(kq_api_tunnel_deinit_set(handle_), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_sim_picture(), bare);
}

TEST_F(RegistryTest, UnknownKindAborts)
{
    EXPECT_DEATH(kq_sim_object_count("span_sessions"), "unknown object kind 'span_sessions'");
}

}  // namespace
