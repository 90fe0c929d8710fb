// Roads of the fault sweep through layer-2 multicast: after a cold start with
// four ports in service, br0 holding two of them (not swept), a snooped
// group added and deleted (slots 171, 172); with VNI 100 on br0 and one
// replicating remote VTEP (not swept), a group whose members are a port and
// the VNI added and deleted (slots 171, 172); and, with the
// unregistered-multicast switch on and a prune container installed (not
// swept), a router-port change moving both flood types to a new prune
// container (slot 173).
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <hal_if.h>
#include <hal_ln.h>
#include <hal_mdb.h>
#include <kestd_test.h>

#include "core/hal_brx_backend.h"
#include "interface/hal_brx_backend_slots_interface.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l2/hal_brx_backend_slots_l2mc.h"
#include "overlay/hal_brx_backend_slots_ln.h"
#include "core/hal_brx_kestd_conf.h"
#include "interface/hal_brx_vlan_util.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"
#include "tests/l2mc/l2mc_fixture.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

constexpr uint32_t kL2mcBr0 = 1;

hal_if_key port(uint32_t n)
{
    hal_if_key k;
    hal_brx_port_if_key_init(n, 0, 0, &k);
    return k;
}

int four_ports_unreg_init()
{
    if (road_four_ports() != prepare_done)
        return prepare_failed;
    return kestd_sim::write_file(kestd_root_get(), HAL_BRX_KESTD_CONF, "bridge/unreg_mcast_init = 1\n")
               ? prepare_done
               : prepare_failed;
}

// br0 with ports 0 and 4 (front-panel ports of corvane2).
bool br0_up(hal_brx_backend **h)
{
    if (!road_default_ports(h))
        return false;
    if (hal_brx::backend_slot<slot::bridge_set>(*h)(*h, "br0", kL2mcBr0, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0,
                                                    300, nullptr) != 1)
        return false;
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x11};
    for (uint32_t p : {0u, 4u}) {
        const hal_if_key k = port(p);
        uint32_t error = 0;
        if (hal_brx::backend_slot<slot::vlan_if_membership_config>(*h)(
                *h, &k, 0x30, mac, kL2mcBr0, -1, 1500, 3, nullptr, nullptr, 0x8100, 0, -1, 0, 0, nullptr, &error) != 1)
            return false;
    }
    return true;
}

// Group 239.1.1.1 of br0 with the two members added, then deleted.
bool group_add_del_of(hal_brx_backend *h, hal_if_key (&members)[2])
{
    return road_steps([&] {
        hal_mdb_vlan v{};
        v.bridge_id = kL2mcBr0;
        v.groups = hash_table_alloc(4);
        v.rports = hash_table_alloc(4);
        hal_mdb_grp g{};
        g.family = 2;
        inet_pton(AF_INET, "239.1.1.1", g.addr);
        g.ports = hash_table_alloc(4);
        for (hal_if_key &k : members)
            hash_table_add(g.ports, &k, sizeof k, &k);
        const bool added = hal_brx::backend_slot<slot::l2mc_group_add>(h)(h, &v, &g);
        const bool deleted = hal_brx::backend_slot<slot::l2mc_group_del>(h)(h, &v, &g);
        hash_table_free(g.ports);
        hash_table_free(v.groups);
        hash_table_free(v.rports);
        return added && deleted;
    });
}

bool group_add_del()
{
    hal_brx_backend *h = nullptr;
    if (!br0_up(&h))
        return false;
    hal_if_key keys[2] = {port(0), port(4)};
    return group_add_del_of(h, keys);
}

// VNI 100 on br0 from 10.0.0.1 with the replicating remote VTEP 10.0.2.1.
bool vni_with_remote(hal_brx_backend *h)
{
    hal_logical_network ln = l2mc::vxlan_ln(100, kL2mcBr0);
    uint32_t status = 0;
    hal_tunnel t = l2mc::vxlan_remote(100, "10.0.2.1", true);
    return hal_brx::backend_slot<slot::logical_network_set>(h)(h, &ln, &status) &&
           hal_brx::backend_slot<slot::tunnel_set>(h)(h, &t, 1);
}

bool vxlan_group_add_del()
{
    hal_brx_backend *h = nullptr;
    if (!br0_up(&h) || !vni_with_remote(h))
        return false;
    hal_if_key keys[2] = {port(0), l2mc::vxlan_key(100)};
    return group_add_del_of(h, keys);
}

std::vector<rule> group_rules()
{
    return {
        {"kq_api_fdb_mc_mac_addr_group_get", times::every, end::succeeded, 0, false,
         "a group read that fails reads as no multicast-MAC group: the entry is a plain FDB entry"},
    };
}

std::vector<rule> vxlan_group_rules()
{
    std::vector<rule> rules = {
        {"kq_api_fdb_mc_mac_addr_group_get", times::last, end::failed, 0, true,
         "the delete's group read: a MAC with no plain entry whose group cannot be read is a group left for the "
         "retry, and the delete fails"},
    };
    const std::vector<rule> plain = group_rules();
    rules.insert(rules.end(), plain.begin(), plain.end());
    rules.push_back({"kq_api_fdb_mc_mac_addr_group_set", times::first, end::failed, 0, false,
                     "a refused bind of a new container is told at debug level; the container is destroyed and "
                     "the add fails"});
    return rules;
}

bool rport_change()
{
    kestd_settings_set_mc_snoop(1);
    kestd_settings_set_unreg_v4_mc_prune(1);
    kestd_settings_set_unreg_v6_mc_prune(1);
    hal_brx_backend *h = nullptr;
    if (!br0_up(&h))
        return false;
    hal_mdb_vlan v{};
    v.bridge_id = kL2mcBr0;
    v.flags = HAL_MDB_VLAN_FLAG_UNREG_PRUNE;
    v.groups = hash_table_alloc(4);
    v.rports = hash_table_alloc(4);
    hal_mdb_rport r[2]{};
    r[0].key = port(0);
    r[1].key = port(4);
    hash_table_add(v.rports, &r[0].key, sizeof r[0].key, &r[0]);
    // The daemon's records outlive its calls: a retry sends the same VLAN
    // with the same router ports again.
    const bool ok = hal_brx::backend_slot<slot::l2mc_update_rport>(h)(h, &v) &&
                    road_steps([&] {
                        hash_table_add(v.rports, &r[1].key, sizeof r[1].key, &r[1]);
                        return hal_brx::backend_slot<slot::l2mc_update_rport>(h)(h, &v) != 0;
                    });
    hash_table_free(v.groups);
    hash_table_free(v.rports);
    return ok;
}

std::vector<rule> rport_rules()
{
    return {
        differing({"kq_api_mc_container_set", times::last, end::succeeded, 0, true,
                   "the old container's destroy comes after both flood types moved to the new one: logged, the change "
                   "stands"},
                  "the old container the chip would not destroy keeps its record, held by no one: the next container "
                  "of the same ports takes it over"),
    };
}

const road kL2mcRoads[] = {
    {"corvane2_l2mc_group_add_del", "corvane2", road_four_ports, group_add_del, group_rules()},
    {"corvane2_l2mc_vxlan_group_add_del", "corvane2", road_four_ports, vxlan_group_add_del, vxlan_group_rules()},
    {"corvane2_l2mc_prune_change", "corvane2", four_ports_unreg_init, rport_change, rport_rules()},
};

SWEEP_ROADS(l2mc_roads, l2mc_fault_sweep, ::testing::ValuesIn(kL2mcRoads));

} // namespace
} // namespace sweep
