// EVPN multihoming of bonds: the handlers slot 122 drives, the layer-2 MAC
// table and its registrations, the MAC user database moving a segment bond's
// MACs to its backup group's container and back, migration and flush, and
// the member filters.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include <hal_brmac.h>
#include <hal_l2_nexthop.h>
#include <hal_ln.h>
#include <kq_api_router.h>
#include <kq_sim_fdb.h>
#include <kq_sim_acl.h>
#include <kq_sim_fdb_protect.h>
#include <kq_sim_objects.h>

#include "backend/brx/l2/hal_brx_backend_slots_bond.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/nexthop/hal_brx_backend_slots_nexthop.h"
#include "backend/brx/l2/hal_brx_bond_member.h"
#include "backend/brx/l2/hal_brx_bond_mh.h"
#include "backend/brx/acl/hal_brx_acl.h"
#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/interface/hal_brx_if_membership_del.h"
#include "backend/brx/interface/hal_brx_if_mh.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/interface/hal_brx_if_vport.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/l2/hal_brx_l2_fdb.h"
#include "backend/brx/l2/hal_brx_l2_mac_table.h"
#include "backend/brx/nexthop/hal_brx_l2_nexthop.h"
#include "backend/brx/overlay/hal_brx_vpn.h"
#include "tests/bond/bond_fixture.h"

namespace slot = hal_brx::slot;

namespace bond {
namespace {

constexpr uint32_t kRedirectEsBond = 0x80000u;
constexpr uint32_t kRedirectGroup = 0x50;
constexpr uint32_t kRedirectVni = 1000;

class evpn_mh : public bond_switch {
protected:
    int bond_ = -1;
    hal_brx_if_t *bond_ifp_ = nullptr;
    uint16_t vlan_ = 0;
    kq_ecmp_id_t ecmp_ = 0;
    hal_brx_l2_nhg_backend_info *info_ = nullptr;

    // br0 with a segment bond of two members, br0's VLAN mapped to a VNI
    // whose logical network is up, and the bond's backup group known to the
    // daemon with a container in the chip (its backend record stays
    // reachable through the daemon's group).
    bool segment()
    {
        if (!start())
            return false;
        bond_ = create("bond1");
        if (bond_ < 0 || !add(bond_, kP0) || !add(bond_, kP1))
            return false;
        if (!program(bond_key(bond_), kBr0, 0, bond_))
            return false;
        bond_ifp_ = ifp(bond_key(bond_));
        vlan_ = static_cast<uint16_t>(hal_brx_bridge_id_to_vlan(b_, kBr0, nullptr));
        hal_brx_bridge_vlan_info *bv = hal_brx_vlan_get(b_, kBr0, vlan_);
        if (!bond_ifp_ || !bv)
            return false;
        bv->vni = kRedirectVni;
        hal_logical_network ln{};
        ln.ln_type = 1;
        ln.ln_key = kRedirectVni;
        ln.oper = 1;
        kestd_logical_network_add(&ln);
        bond_ifp_->hal_if.flags |= kRedirectEsBond;
        bond_ifp_->hal_if.backup_nhid = kRedirectGroup;
        uint32_t n = 0;
        if (kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_CREATE, &ecmp_, nullptr, &n) != KQ_STATUS_SUCCESS)
            return false;
        kestd_l2_nexthop_add(1, 0xc0000201u, 7);
        const uint32_t members[1] = {1};
        kestd_l2_nhg_add(kRedirectGroup, members, 1);
        info_ = static_cast<hal_brx_l2_nhg_backend_info *>(std::calloc(1, sizeof *info_));
        info_->ecmp_id.sdk_id = ecmp_;
        info_->l2_nhg_user_ht = hash_table_alloc(16);
        hal_l2_nhg_find(kRedirectGroup)->backend = info_;
        settle();
        return true;
    }

    static hal_brmac mac_on(const hal_if_key &dest, uint32_t n, uint32_t bridge, uint32_t vlan)
    {
        hal_brmac m{};
        m.mac[0] = 0x02;
        m.mac[3] = static_cast<uint8_t>(n >> 16);
        m.mac[4] = static_cast<uint8_t>(n >> 8);
        m.mac[5] = static_cast<uint8_t>(n);
        m.bridge_id = bridge;
        m.vlan = vlan;
        m.key = dest;
        m.type = HAL_BRMAC_TYPE_DYNAMIC;
        return m;
    }
    // n MACs of the bond, kept in the layer-2 MAC table and in the FDB.
    void bond_macs(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            hal_brmac m = mac_on(bond_key(bond_), i, kBr0, vlan_);
            ASSERT_EQ(1, hal_brx_l2_mac_process(b_, &m, 0));
        }
    }
    // A bond of kP0 and kP1 in br0, multihoming on: its id, or -1.
    int multihomed_bond()
    {
        if (!start())
            return -1;
        hal_brx_set_backend_multihoming_config(1);
        const int bond = create("bond1");
        if (bond < 0 || add(bond, kP0) != 1 || add(bond, kP1) != 1 || program(bond_key(bond), kBr0, 0, bond) != 1)
            return -1;
        return bond;
    }
    // The bond's membership of br0 sent again with block-BUM and the
    // split-horizon peers (none: neither flag).
    uint8_t mh_set(int bond, const uint32_t *peers)
    {
        const hal_if_key k = bond_key(bond);
        uint32_t error = 0;
        return hal_brx::backend_slot<slot::vlan_if_membership_config>(b_)(
            b_, &k, kLearn | kFlood | (peers ? 0x100000u | 0x200000u : 0), kMac, kBr0, bond, 1500, 3, nullptr,
            nullptr, 0x8100, kBr0, bond, 0, 0, peers, &error);
    }
    bool redirect(uint32_t fwd, uint32_t old_id = 0)
    {
        return hal_brx_if_evpn_mh_bond_redirect_handler(b_, bond_ifp_, old_id, kRedirectGroup, fwd);
    }
    bool active() { return hal_brx_if_backup_nexthop_is_active(b_, bond_ifp_) == 1; }
    std::vector<unsigned long long> fdb_batches()
    {
        return testsupport::call_arg_nums_of("kq_api_fdb_uc_mac_addr_set", "count");
    }
    static std::string text(const hal_if_key &k)
    {
        char buf[256];
        return hal_brx_if_key_to_str(&k, buf, sizeof buf);
    }
    // The captured lines containing needle, in order.
    static std::vector<std::string> lines_with(const char *needle)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < kestd_log_count(); ++i) {
            kestd_log_line l{};
            if (kestd_log_get(i, &l) == 0 && l.text && std::strstr(l.text, needle))
                out.emplace_back(l.text);
        }
        return out;
    }
};

// The forwarding state picks the action: 0 clear, 3 unset, others set; an
// unknown group changes nothing.
TEST_F(evpn_mh, RedirectActionFollowsTheForwardingState)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        const struct {
            uint32_t fwd;
            bool active_after;
        } rows[] = {{1, true}, {3, false}, {2, true}, {0, false}, {4, true}, {3, false}};
        for (const auto &r : rows) {
            EXPECT_TRUE(redirect(r.fwd)) << r.fwd;
            EXPECT_EQ(r.active_after, active()) << r.fwd;
            EXPECT_EQ(r.active_after ? 1u : 0u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kRedirectGroup))) << r.fwd;
        }
        hal_brx_logging |= HAL_BRX_LOG_VLAN_IF;
        ASSERT_TRUE(redirect(4));
        EXPECT_TRUE(redirect(4));
        EXPECT_TRUE(logged_containing("mac db already backup 0x50 active state"));
        ASSERT_TRUE(redirect(3));
        bond_ifp_->hal_if.backup_nhid = 0x99;
        EXPECT_TRUE(hal_brx_if_evpn_mh_bond_redirect_handler(b_, bond_ifp_, 0, 0x99, 4));
        EXPECT_FALSE(active());
    });
}

// 10000 MACs, batch 4096: three SDK batches to the group's container through
// the NVE port; a MAC on a VLAN without VNI stays; unset brings them back.
TEST_F(evpn_mh, SetAndUnsetRewriteTheBondMacsInBatches)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        fdb_batch_size = 4096;
        bond_macs(10000);
        // One MAC on a VLAN whose bridge VLAN has no VNI.
        hal_brmac other = mac_on(bond_key(bond_), 20000, kBr0, 4001);
        ASSERT_EQ(1, hal_brx_l2_mac_process(b_, &other, 0));
        EXPECT_EQ(10001, hash_table_count(bond_ifp_->mac_user_db));
        settle();
        ASSERT_TRUE(redirect(4));
        EXPECT_EQ((std::vector<unsigned long long>{4096, 4096, 1808}), fdb_batches());
        const uint16_t vfid = static_cast<uint16_t>(hal_brx_vid_vfid_get(b_, kBr0, vlan_));
        hal_brmac probe = mac_on(bond_key(bond_), 9999, kBr0, vlan_);
        kq_fdb_uc_mac_addr_params_t e{};
        ASSERT_EQ(0, kq_sim_fdb_entry_get(0, vfid, probe.mac, &e));
        EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_UC_REMOTE), e.entry_type);
        EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_DEST_ECMP), e.dest_type);
        EXPECT_EQ(ecmp_, e.dest.ecmp_id);
        EXPECT_EQ(hal_brx_device_nve_port_lid_get(b_), e.log_port);

        settle();
        ASSERT_TRUE(redirect(3));
        EXPECT_EQ((std::vector<unsigned long long>{4096, 4096, 1808}), fdb_batches());
        ASSERT_EQ(0, kq_sim_fdb_entry_get(0, vfid, probe.mac, &e));
        EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_DEST_LOG_PORT), e.dest_type);
        // Back on the bond's vport of br0's VLAN.
        hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(b_, bond_ifp_, vlan_);
        EXPECT_EQ(hal_brx_ifp_vport_oper_lid_get(b_, bond_ifp_, vport, vlan_), e.log_port);
        EXPECT_NE(0u, e.log_port);
        EXPECT_FALSE(active());
        EXPECT_EQ(0u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kRedirectGroup)));
    });
}

// The daemon takes the backup off a redirected segment bond through its
// membership (no segment flag, no backup group, forwarding): the bond's MACs
// are cleared from the group.  A membership refused before it reached the
// redirect, or whose clear the chip refused, answers 0 and, sent again,
// still clears them from the group the record named before the failed call.
TEST_F(evpn_mh, ABackupClearRefusedIsFinishedWhenSentAgain)
{
    const char *const refused[] = {nullptr, "kq_api_fdb_flood_control_get", "kq_api_fdb_port_learn_mode_set",
                                   "kq_api_fdb_uc_mac_addr_set"};
    for (const char *call : refused) {
        SCOPED_TRACE(call ? call : "no refusal");
        isolated([&] {
            ASSERT_TRUE(segment());
            bond_macs(2);
            auto membership = [&](uint32_t flags, uint32_t backup, uint32_t fwd) {
                uint32_t error = 0;
                const hal_if_key key = bond_key(bond_);
                return hal_brx::backend_slot<slot::vlan_if_membership_config>(b_)(
                    b_, &key, kLearn | kFlood | flags, kMac, kBr0, bond_, 1500, fwd, nullptr, nullptr, 0x8100, kBr0,
                    bond_, 0, backup, nullptr, &error);
            };
            ASSERT_EQ(1, membership(kRedirectEsBond, kRedirectGroup, 4));
            ASSERT_TRUE(active());
            const uint16_t vfid = static_cast<uint16_t>(hal_brx_vid_vfid_get(b_, kBr0, vlan_));
            const hal_brmac probe = mac_on(bond_key(bond_), 1, kBr0, vlan_);
            kq_fdb_uc_mac_addr_params_t e{};
            ASSERT_EQ(0, kq_sim_fdb_entry_get(0, vfid, probe.mac, &e));
            ASSERT_EQ(static_cast<uint32_t>(KQ_FDB_DEST_ECMP), e.dest_type);
            if (call) {
                ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
                EXPECT_EQ(0, membership(0, 0, 3));
                kq_sim_fault_clear(nullptr);
            }
            EXPECT_EQ(1, membership(0, 0, 3));
            EXPECT_FALSE(active());
            EXPECT_EQ(0u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kRedirectGroup)));
            EXPECT_NE(0, kq_sim_fdb_entry_get(0, vfid, probe.mac, &e));
        });
    }
}

// A chunk the chip answers short fails the set with its line; a set with
// the logical network down moves nothing.
TEST_F(evpn_mh, ShortBatchesAndDownNetworksAreReported)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        bond_macs(3);
        hal_logical_network ln{};
        ln.ln_type = 1;
        ln.ln_key = kRedirectVni;
        kestd_logical_network_add(&ln);  // oper down
        settle();
        ASSERT_TRUE(redirect(4));
        EXPECT_TRUE(fdb_batches().empty());
        ASSERT_TRUE(redirect(3));

        ln.oper = 1;
        kestd_logical_network_add(&ln);
        settle();
        kq_sim_fault_set("kq_api_fdb_uc_mac_addr_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0);
        EXPECT_FALSE(redirect(4));
        EXPECT_TRUE(logged_containing("failed to update mac list 3 -> "));
        kq_sim_fault_clear(nullptr);
    });
}

// Fast local protection: two rules per vport on set, one on unset; no vport,
// no call; a refused rule fails the method while the others are still made.
TEST_F(evpn_mh, FastLocalProtectionProgramsRulesPerVport)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        kestd_settings_set_evpn_mh_fast_local_protect(1);
        hal_brx_logging |= HAL_BRX_LOG_VLAN_IF;
        ASSERT_TRUE(redirect(4));
        EXPECT_EQ(0u, kq_sim_fdb_local_protect_count());
        EXPECT_TRUE(logged_containing("(FLP) mac backup nh 0x50 set for 0 vports"));
        ASSERT_TRUE(redirect(3));

        // Two vports of the bond, filed by their VLAN.
        hal_brx_ifp_ext_vlan_vport_ht_need_create(b_, bond_ifp_);
        hal_brx_if_vport_entry v[2]{};
        const uint16_t vfid = static_cast<uint16_t>(hal_brx_vid_vfid_get(b_, kBr0, vlan_));
        for (uint16_t i = 0; i < 2; ++i) {
            v[i].vport_lid = 0x30000100u + i;
            v[i].int_vid = static_cast<uint16_t>(10 + i);
            v[i].programmed_vfid = vfid;
            ASSERT_EQ(1, hash_table_add(bond_ifp_->ext_vlan_vport_ht, &v[i].int_vid, sizeof v[i].int_vid, &v[i]));
        }
        ASSERT_TRUE(redirect(4));
        ASSERT_EQ(4u, kq_sim_fdb_local_protect_count());
        kq_fdb_uc_local_protect_key_t key;
        kq_fdb_uc_local_protect_data_t data;
        ASSERT_EQ(0, kq_sim_fdb_local_protect_get(0, &key, &data));
        EXPECT_EQ(3u, key.key_kind);
        EXPECT_EQ(vfid, key.bridge_id);
        EXPECT_EQ(v[0].vport_lid & 0xffffff00u, key.log_port & 0xffffff00u);
        EXPECT_EQ(ecmp_, data.ecmp_id);
        EXPECT_EQ(2u, data.dest_type);
        ASSERT_EQ(0, kq_sim_fdb_local_protect_get(1, &key, &data));
        EXPECT_EQ(5u, key.key_kind);
        ASSERT_TRUE(redirect(3));
        ASSERT_EQ(6u, kq_sim_fdb_local_protect_count());
        ASSERT_EQ(0, kq_sim_fdb_local_protect_get(5, &key, &data));
        EXPECT_EQ(1u, key.key_kind);
        EXPECT_EQ(ecmp_, key.ecmp_id);
        EXPECT_EQ(3u, data.data_kind);

        kq_sim_fault_set("kq_api_fdb_uc_local_protect_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, 2);
        EXPECT_FALSE(redirect(4));
        EXPECT_EQ(9u, kq_sim_fdb_local_protect_count());  // three of the four accepted
        kq_sim_fault_clear(nullptr);
        for (auto &e : v)
            hash_table_delete(bond_ifp_->ext_vlan_vport_ht, &e.int_vid, sizeof e.int_vid, nullptr);
        kestd_settings_set_evpn_mh_fast_local_protect(0);
    });
}

// The layer-2 MAC table: a port MAC is only kept, a bond MAC is a user of the
// bond, a group MAC a user of the group; group 0 is refused; a re-add moves
// the registration; a delete of a MAC not kept answers 0.
TEST_F(evpn_mh, MacTableRegistersEachMacWithItsDestination)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        hal_brmac on_port = mac_on(port_key(kP2), 1, kBr0, vlan_);
        ASSERT_EQ(1, hal_brx_l2_mac_process(b_, &on_port, 0));
        hal_brx_l2_mac_table_entry *e = nullptr;
        ASSERT_EQ(1, hal_brx_l2_mac_find(b_, reinterpret_cast<hal_brmac_key *>(&on_port), &e));
        EXPECT_EQ(0, hash_table_count(bond_ifp_->mac_user_db));

        hal_brmac moved = mac_on(bond_key(bond_), 2, kBr0, vlan_);
        ASSERT_EQ(1, hal_brx_l2_mac_process(b_, &moved, 0));
        EXPECT_EQ(1, hash_table_count(bond_ifp_->mac_user_db));

        // The same MAC now behind the group, from a VXLAN destination.
        const uint32_t tunnel[6] = {3, 1, kRedirectVni, 0xc0000201u, 0, 0};
        std::memcpy(&moved.key, tunnel, sizeof tunnel);
        moved.flags = HAL_BRMAC_FLAG_L2_NHG;
        moved.l2_nhg_id = kRedirectGroup;
        ASSERT_EQ(1, hal_brx_l2_mac_process(b_, &moved, 0));
        EXPECT_EQ(0, hash_table_count(bond_ifp_->mac_user_db));
        EXPECT_EQ(1u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kRedirectGroup)));
        ASSERT_EQ(1, hal_brx_l2_mac_find(b_, reinterpret_cast<hal_brmac_key *>(&moved), &e));
        EXPECT_EQ(kRedirectGroup, hal_brx_l2_mac_dest_nhg_id(e));
        EXPECT_EQ(0xc0000201u, e->tunnel_word);

        // A new registration refused: the MAC stays where it was registered.
        moved.l2_nhg_id = 0x77;  // unknown to the daemon
        EXPECT_EQ(0, hal_brx_l2_mac_process(b_, &moved, 0));
        EXPECT_EQ(1u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kRedirectGroup)));
        EXPECT_EQ(kRedirectGroup, hal_brx_l2_mac_dest_nhg_id(e));

        hal_brmac zero = mac_on(bond_key(bond_), 3, kBr0, vlan_);
        std::memcpy(&zero.key, tunnel, sizeof tunnel);
        zero.flags = HAL_BRMAC_FLAG_L2_NHG;
        EXPECT_EQ(0, hal_brx_l2_mac_process(b_, &zero, 0));
        EXPECT_TRUE(logged_containing("ERR mac add: invalid nhg id, l2 nhg mac"));
        EXPECT_EQ(0, hal_brx_l2_mac_find(b_, reinterpret_cast<hal_brmac_key *>(&zero), &e));

        settle();
        hal_brmac never = mac_on(bond_key(bond_), 4, kBr0, vlan_);
        EXPECT_EQ(0, hal_brx_l2_mac_process(b_, &never, 1));
        EXPECT_FALSE(logged_containing("ERR"));
        moved.l2_nhg_id = kRedirectGroup;
        EXPECT_EQ(1, hal_brx_l2_mac_process(b_, &moved, 1));
        EXPECT_EQ(0u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kRedirectGroup)));
    });
}

// A re-registration whose old registration cannot be removed (the stored
// entry names group 0, which no add lets in: the entry is damaged) answers 0
// and leaves the stored entry naming what it named.
TEST_F(evpn_mh, a_mac_whose_old_registration_cannot_go_is_not_re_registered)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        hal_brmac mac = mac_on(bond_key(bond_), 5, kBr0, vlan_);
        const uint32_t tunnel[6] = {3, 1, kRedirectVni, 0xc0000201u, 0, 0};
        std::memcpy(&mac.key, tunnel, sizeof tunnel);
        mac.flags = HAL_BRMAC_FLAG_L2_NHG;
        mac.l2_nhg_id = kRedirectGroup;
        ASSERT_EQ(1, hal_brx_l2_mac_process(b_, &mac, 0));
        hal_brx_l2_mac_table_entry *e = nullptr;
        ASSERT_EQ(1, hal_brx_l2_mac_find(b_, reinterpret_cast<hal_brmac_key *>(&mac), &e));
        uint32_t words[6];
        std::memcpy(words, &e->dest, sizeof words);
        words[2] = 0;
        std::memcpy(&e->dest, words, sizeof words);
        settle();
        EXPECT_EQ(0, hal_brx_l2_mac_process(b_, &mac, 0));
        EXPECT_TRUE(logged_containing("ERR failed to delete old mac "));
        EXPECT_TRUE(logged_containing("ERR failed to update l2 mac "));
        EXPECT_EQ(0u, hal_brx_l2_mac_dest_nhg_id(e));
    });
}

// Carrier events, migration and flush of the interface users of a group.
TEST_F(evpn_mh, CarrierMigrateAndFlush)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        bond_macs(2);
        hal_brx_if_t *p = ifp(port_key(kP2));
        ASSERT_TRUE(p);
        EXPECT_EQ(0, hal_brx_if_carrier_event_process(b_, p, 0));
        EXPECT_TRUE(logged_containing("unsupported interface: for carrier-down event"));
        ASSERT_EQ(1, hal_brx_if_carrier_event_process(b_, bond_ifp_, 0));
        EXPECT_TRUE(active());

        // The group moves to another container: the bond's entries follow.
        kq_ecmp_id_t next = 0;
        uint32_t n = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_CREATE, &next, nullptr, &n));
        info_->ecmp_id.sdk_id = next;
        hal_brx_if_t *items[2] = {nullptr, bond_ifp_};
        hal_brx_l2_nhg_if_list list{2, 2, items};
        EXPECT_EQ(0, hal_brx_if_l2_nhg_migrate(b_, &list));
        EXPECT_TRUE(logged_containing("ERR migrating backup nh: invalid interface at index 0 total 2"));
        const uint16_t vfid = static_cast<uint16_t>(hal_brx_vid_vfid_get(b_, kBr0, vlan_));
        hal_brmac probe = mac_on(bond_key(bond_), 1, kBr0, vlan_);
        kq_fdb_uc_mac_addr_params_t e{};
        ASSERT_EQ(0, kq_sim_fdb_entry_get(0, vfid, probe.mac, &e));
        EXPECT_EQ(next, e.dest.ecmp_id);

        // Flush: the inactive interface is reported, the active one cleared.
        hal_brx_if_t *idle = ifp(port_key(kP2));
        hal_brx_if_t *flush_items[2] = {idle, bond_ifp_};
        hal_brx_l2_nhg_if_list flush{2, 2, flush_items};
        settle();
        EXPECT_EQ(0, hal_brx_if_l2_nhg_flush(b_, &flush));
        EXPECT_TRUE(logged_containing("unset backup nh at index 0 total 2 nhg active 0"));
        EXPECT_EQ((std::vector<unsigned long long>{2}), fdb_batches());
        EXPECT_EQ(KQ_ACCESS_CMD_DELETE, testsupport::call_arg_nums_of("kq_api_fdb_uc_mac_addr_set", "cmd").at(0));
        EXPECT_FALSE(active());
        EXPECT_NE(0, kq_sim_fdb_entry_get(0, vfid, probe.mac, &e));

        hal_brx_l2_nhg_if_list empty{0, 0, nullptr};
        settle();
        EXPECT_EQ(1, hal_brx_if_l2_nhg_migrate(b_, &empty));
        EXPECT_EQ(1, hal_brx_if_l2_nhg_flush(b_, &empty));
        EXPECT_EQ(0u, kq_sim_call_count());
    });
}

// Filters: multihoming off answers 1 and calls nothing; the adds need the
// flag and the bond's LAG; slot 120 removes the stale mode's filter.
TEST_F(evpn_mh, FiltersFollowFlagsAndMode)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        hal_brx_set_backend_multihoming_config(0);
        const uint32_t peers[HAL_IF_SPH_PEERS] = {0x0100000a};
        EXPECT_TRUE(hal_brx_if_evpn_mh_block_bum_handler(b_, bond_ifp_, 1));
        EXPECT_TRUE(hal_brx_if_evpn_mh_sph_filter_handler(b_, bond_ifp_, nullptr, peers));
        EXPECT_EQ(0u, kq_sim_call_count());

        EXPECT_EQ(1, hal_brx_bond_non_df_filter_add(b_, bond_ifp_));  // no block-BUM flag
        EXPECT_EQ(0u, kq_sim_call_count());
        const uint32_t lid = bond_ifp_->lid;
        bond_ifp_->lid = 0;
        EXPECT_EQ(0, hal_brx_bond_non_df_filter_add(b_, bond_ifp_));
        EXPECT_TRUE(logged_containing("Invalid port lid"));
        bond_ifp_->lid = lid;
    });
}

// With multihoming on and no internal ACL registered on this chip, every
// filter add is refused and named: the refusals show which users were asked
// for, in which order.  A member joining a flagged bond asks for its non-DF
// user, then one ES peer user per peer in slot order; a peer change removes
// the old peers first, then adds the new ones; in both the first refused add
// ends the adds and fails the call (sent again, it makes the rest in their
// order).
TEST_F(evpn_mh, MemberFiltersFollowTheBondInSlotOrder)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        hal_brx_set_backend_multihoming_config(1);
        bond_ifp_->hal_if.flags |= 0x100000u | 0x200000u;
        bond_ifp_->hal_if.sph_peers[0] = htonl(0x0a000001);
        bond_ifp_->hal_if.sph_peers[3] = htonl(0x0a000002);
        ASSERT_EQ(1, del(bond_, kP1));
        settle();
        // Every filter the chip is asked for is refused: the first add the
        // member asks for names itself in an error line, and ends the adds.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
        EXPECT_EQ(0, add(bond_, kP1));
        const std::string bond = text(bond_key(bond_)), member = text(port_key(kP1));
        EXPECT_EQ((std::vector<std::string>{"ERR IF: " + bond + ": Failed to add non-df filter for member " + member}),
                  lines_with("Failed to add"));
        // Without block-BUM the first is the peer in the lowest slot.
        settle();
        bond_ifp_->hal_if.flags &= ~0x100000u;
        EXPECT_EQ(0, add(bond_, kP1));
        EXPECT_EQ((std::vector<std::string>{"ERR IF: " + bond + ": Failed to add sph-filter [10.0.0.1] for member " +
                                            member}),
                  lines_with("Failed to add"));
        bond_ifp_->hal_if.flags |= 0x100000u;

        settle();
        const uint32_t a = htonl(0x0a000001), b = htonl(0x0a000002), c = htonl(0x0a000003);
        const uint32_t old_peers[HAL_IF_SPH_PEERS] = {a, b};
        const uint32_t new_peers[HAL_IF_SPH_PEERS] = {b, 0, c};
        EXPECT_FALSE(hal_brx_if_evpn_mh_sph_filter_handler(b_, bond_ifp_, old_peers, new_peers));
        const std::vector<std::string> adds = lines_with("Failed to add sph-filter");
        ASSERT_EQ(1u, adds.size());  // peer b's first member, then no more
        EXPECT_NE(std::string::npos, adds[0].find("[10.0.0.2]"));
        EXPECT_TRUE(logged_containing("Failed to add new sph-filters for bond"));
        EXPECT_FALSE(logged_containing("Failed to remove old sph-filters"));

        // Without the flag the bond's add needs nothing.
        settle();
        bond_ifp_->hal_if.flags &= ~0x100000u;
        EXPECT_EQ(1, hal_brx_bond_non_df_filter_add(b_, bond_ifp_));
        EXPECT_TRUE(lines_with("Failed to add").empty());
    });
}

// The peer handler reaches every one of the ten peer slots: a peer in the
// last slot gets its members' filters, and loses them again.
TEST_F(evpn_mh, PeerFiltersReachTheLastSlot)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        hal_brx_set_backend_multihoming_config(1);
        bond_ifp_->hal_if.flags |= 0x200000u;
        uint32_t peers[HAL_IF_SPH_PEERS] = {};
        peers[HAL_IF_SPH_PEERS - 1] = htonl(0x0a000009);
        settle();
        EXPECT_TRUE(hal_brx_if_evpn_mh_sph_filter_handler(b_, bond_ifp_, nullptr, peers));
        EXPECT_NE(0u, count_of("kq_api_acl_flex_rules_set"));
        settle();
        EXPECT_TRUE(hal_brx_if_evpn_mh_sph_filter_handler(b_, bond_ifp_, peers, nullptr));
        EXPECT_NE(0u, count_of("kq_api_acl_flex_rules_set"));
        EXPECT_FALSE(logged_containing("ERR"));
    });
}

// A member's sync fails when a split-horizon peer filter is refused, also
// when its non-DF filter needs nothing (the bond does not block BUM): the
// member's add names the failed sync; a join or leave the chip takes names
// nothing.
TEST_F(evpn_mh, MemberSyncFailsOnARefusedPeerFilter)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        hal_brx_set_backend_multihoming_config(1);
        bond_ifp_->hal_if.flags |= 0x200000u;
        bond_ifp_->hal_if.sph_peers[1] = htonl(0x0a000001);
        ASSERT_EQ(1, del(bond_, kP1));
        const std::string failed = "ERR Failed to sync evpn-mh-bum for bond [" + text(bond_key(bond_)) +
                                   "] member " + text(port_key(kP1));
        const struct {
            const char *what;
            bool join;     // else the member leaves
            bool refused;  // the chip refuses the peer filter's rule
        } cases[] = {
            {"join", true, false},
            {"leave", false, false},
            {"join, refused", true, true},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            if (!c.join) {
                ASSERT_EQ(1, add(bond_, kP1));
            }
            settle();
            if (c.refused) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
            }
            if (c.join)
                add(bond_, kP1);
            else
                del(bond_, kP1);
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(c.refused, logged(failed));
            EXPECT_EQ(c.refused, logged_containing("sph-filter [10.0.0.1]"));
            if (c.join) {
                ASSERT_EQ(1, del(bond_, kP1));
            }
        }
    });
}

// A bridged bond's split-horizon filters go as it leaves its bridge (slot
// 122): the filters' ACL leaves the egress group, which empties, and goes.
// A refused group write leaves the ACL in the group: the leave answers
// failure, and the same leave sent again takes the ACL out of the group,
// unbinds the group and destroys the ACL.
TEST_F(evpn_mh, ALeaveWhoseFilterAclStaysInItsGroupIsFinishedWhenSentAgain)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        hal_brx_set_backend_multihoming_config(1);
        const hal_if_key key = bond_key(bond_);
        auto send = [&](uint32_t bridge, uint32_t old_bridge, uint32_t flags, const uint32_t *peers) {
            uint32_t error = 0;
            return hal_brx::backend_slot<slot::vlan_if_membership_config>(b_)(
                b_, &key, kLearn | kFlood | flags, kMac, bridge, bond_, 1500, 3, nullptr, nullptr, 0x8100, old_bridge,
                bond_, 0, 0, peers, &error);
        };
        const uint32_t egress = hal_brx_acl_module_data_get(b_)->binding[HAL_BRX_ACL_DIR_EGRESS].group_id;
        uint32_t peers[HAL_IF_SPH_PEERS] = {};
        peers[0] = htonl(0x0a000015);
        // What a leave the chip takes leaves, and which of its group writes
        // empties the egress group.
        ASSERT_EQ(1, send(kBr0, kBr0, 0x200000u, peers));
        const size_t from = kq_sim_call_count();
        ASSERT_EQ(1, send(0, kBr0, 0, nullptr));
        const std::vector<std::string> picture = kq_sim_picture();
        uint32_t nth = 0, n = 0;
        for (const kq_sim_call_t &c : testsupport::calls(from))
            if (std::string(c.func) == "kq_api_acl_group_set" && (++n, testsupport::call_arg(c, "dir") == "1"))
                nth = n;
        ASSERT_NE(0u, nth);
        ASSERT_EQ(1, send(kBr0, 0, 0x200000u, peers));
        ASSERT_EQ(1, kq_sim_object_record<kq_sim_acl_group_t>("acl_group", egress).count);

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
        EXPECT_EQ(0, send(0, kBr0, 0, nullptr)) << "the filters' ACL is still in the group";
        kq_sim_fault_clear(nullptr);
        EXPECT_EQ(1, send(0, kBr0, 0, nullptr)) << "the daemon's retry";
        EXPECT_EQ(0u, kq_sim_object_record<kq_sim_acl_group_t>("acl_group", egress).count);
        EXPECT_EQ(picture, kq_sim_picture());
    });
}

// Slot 120 removes the mode that is not current from every bond and adds
// the current one on flagged bonds; any mode but underlay multicast counts
// as ingress replication.
TEST_F(evpn_mh, ResyncRemovesTheStaleMode)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        const int other = create("bond2");
        ASSERT_GE(other, 0);
        ASSERT_EQ(1, program(bond_key(other), kBr0, 0, other));
        bond_ifp_->hal_if.flags |= 0x100000u;
        const struct {
            int mode;
            const char *removed, *added;
        } rows[] = {{0, "ul_mcast", "ingr_repl"}, {1, "ingr_repl", "ul_mcast"}, {2, "ul_mcast", "ingr_repl"}};
        for (const auto &r : rows) {
            settle();
            hal_vxlan_flood_ctrl = r.mode;
            hal_brx::backend_slot<slot::bond_evpn_mh_bum_resync>(b_)(b_);
            EXPECT_EQ(2u, lines_with((std::string("Removing ") + r.removed + " NON-DF Filter").c_str()).size())
                << r.mode;
            EXPECT_EQ((std::vector<std::string>{"IF: " + text(bond_key(bond_)) + ": EVPN MH Bum Resync. Add " +
                                                r.added + " NON-DF Filter."}),
                      lines_with("Bum Resync. Add"))
                << r.mode;
        }
        hal_vxlan_flood_ctrl = 0;
    });
}

// The DT handler: a VLAN-aware or missing bridge refuses without text and
// leaves the flag; a refused QinQ user is named.
TEST_F(evpn_mh, DecapsulationInterfaceNeedsATraditionalBridge)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        hal_brx_if_t *p = bond_ifp_;
        hal_brx_bridge_info_entry *br = hal_brx_bridge_get_by_bridge_id(b_, kBr0);
        ASSERT_TRUE(br);
        p->ifp_flags |= HAL_BRX_IFP_FLAG_DT_INTF;
        br->flags |= HAL_BRX_BRIDGE_FLAG_VLAN_AWARE;
        EXPECT_EQ(0, hal_brx_if_handle_dt_intf(b_, p, vlan_, 1));
        EXPECT_EQ(HAL_BRX_IFP_FLAG_DT_INTF, p->ifp_flags & HAL_BRX_IFP_FLAG_DT_INTF);
        br->flags &= static_cast<uint8_t>(~HAL_BRX_BRIDGE_FLAG_VLAN_AWARE);
        p->hal_if.bridge_id = 77;
        p->ifp_flags &= ~HAL_BRX_IFP_FLAG_DT_INTF;
        EXPECT_EQ(0, hal_brx_if_handle_dt_intf(b_, p, vlan_, 1));
        EXPECT_EQ(0u, p->ifp_flags & HAL_BRX_IFP_FLAG_DT_INTF);
        EXPECT_FALSE(logged_containing("Failed to add DT IACL"));
        p->hal_if.bridge_id = kBr0;
    });
}

// A QinQ sub-interface forwarding in the traditional bridge gets its DT
// internal ACL through slot 122: the QinQ user is {its key, the bridge's VNI,
// the bridge VLAN, that VLAN's vFID} (the VNI's marker goes with the VNI) and
// the interface is flagged.  The handler's removal takes the user away and
// clears the flag; installed again, the interface's removal from the bridge
// takes it away too.
TEST_F(evpn_mh, QinqSubInterfaceInstallsAndRemovesItsDecapsulationAcl)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        hal_brx_bridge_info_entry *br = hal_brx_bridge_get_by_bridge_id(b_, kBr0);
        ASSERT_TRUE(br);
        br->vni = kRedirectVni;
        const uint16_t vfid = static_cast<uint16_t>(hal_brx_vid_vfid_get(b_, kBr0, vlan_));
        hal_if_key sub;
        hal_brx_port_if_key_init(kP2, 100, 200, &sub);
        hal_brx_acl_module_data *acl = hal_brx_acl_module_data_get(b_);
        ASSERT_TRUE(acl);
        const hal_brx_flx_iacl_mdata &m = acl->iacl;
        ASSERT_EQ(1, program(sub, kBr0, 0));
        hal_brx_if_t *p = ifp(sub);
        ASSERT_TRUE(p);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            EXPECT_EQ(HAL_BRX_IFP_FLAG_DT_INTF, p->ifp_flags & HAL_BRX_IFP_FLAG_DT_INTF);
            ASSERT_TRUE(m.qinq_match.ht);
            const hal_brx_l2_qinq_match_key key{sub, vlan_};
            void *v = nullptr;
            ASSERT_TRUE(hash_table_find(m.qinq_match.ht, &key, sizeof key, &v));
            const auto *user = static_cast<hal_brx_l2_qinq_match_entry *>(v);
            EXPECT_TRUE(user->ingress_valid && user->egress_valid);
            EXPECT_EQ(vfid, user->ingress.action.bridge_fid);
            EXPECT_EQ(vlan_, user->ingress.action.push_vlan_id);
            EXPECT_EQ(100u, user->ingress.key.vlan_id);
            EXPECT_EQ(200u, user->ingress.key.inner_vlan_id);
            ASSERT_TRUE(m.qinq_vni.ht);
            const hal_brx_l2_qinq_vni_match_key marker{kRedirectVni, vlan_};
            EXPECT_TRUE(hash_table_find(m.qinq_vni.ht, &marker, sizeof marker, nullptr));
            EXPECT_FALSE(logged_containing("ERR"));
            if (round == 0) {
                ASSERT_EQ(1, hal_brx_if_handle_dt_intf(b_, p, vlan_, 0));
                EXPECT_EQ(0u, p->ifp_flags & HAL_BRX_IFP_FLAG_DT_INTF);
                EXPECT_EQ(nullptr, m.qinq_match.ht);
                ASSERT_EQ(1, hal_brx_if_handle_dt_intf(b_, p, vlan_, 1));
            }
        }
        uint32_t error = 0;
        ASSERT_EQ(1, hal_brx_vlan_if_membership_unconfig(b_, &sub, kMac, kBr0, -1, &error));
        EXPECT_EQ(nullptr, m.qinq_match.ht);
    });
}

// Slots 58 and 59 keep the table: a bond MAC is kept and registered, its
// delete drops both; slot 59 of a MAC the table does not keep still deletes
// it from the chip.  A MAC behind a group follows the group's container
// when an update moves the group, and leaves the chip with the group.
TEST_F(evpn_mh, MacSlotsAndGroupChangesKeepTheTableInStep)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        auto mac_add = hal_brx::backend_slot<slot::add_brmac>(b_);
        auto mac_del = hal_brx::backend_slot<slot::del_brmac>(b_);
        hal_brmac on_bond = mac_on(bond_key(bond_), 1, kBr0, vlan_);
        on_bond.type = HAL_BRMAC_TYPE_STATIC;
        ASSERT_EQ(1, mac_add(b_, &on_bond));
        hal_brx_l2_mac_table_entry *e = nullptr;
        EXPECT_EQ(1, hal_brx_l2_mac_find(b_, reinterpret_cast<hal_brmac_key *>(&on_bond), &e));
        EXPECT_EQ(1, hash_table_count(bond_ifp_->mac_user_db));
        ASSERT_EQ(1, mac_del(b_, &on_bond));
        EXPECT_EQ(0, hal_brx_l2_mac_find(b_, reinterpret_cast<hal_brmac_key *>(&on_bond), &e));
        EXPECT_EQ(0, hash_table_count(bond_ifp_->mac_user_db));
        ASSERT_EQ(1, mac_add(b_, &on_bond));
        ASSERT_EQ(1, hal_brx_l2_mac_process(b_, &on_bond, 1));
        settle();
        EXPECT_EQ(1, mac_del(b_, &on_bond));
        EXPECT_FALSE(logged_containing("ERR"));

        // A group of the daemon's, programmed, and a twin sharing its container.
        kestd_l2_nexthop_add(2, 0xc0000202u, 7);
        kestd_l2_nexthop_add(3, 0xc0000203u, 7);
        hal_l2_nhg_find(kRedirectGroup)->backend = nullptr;  // the slot makes the real record
        hash_table_free(info_->l2_nhg_user_ht);
        std::free(info_);
        info_ = nullptr;
        const uint32_t two[] = {1, 2};
        kestd_l2_nhg_add(kRedirectGroup, two, 2);
        kestd_l2_nhg_add(kRedirectGroup + 1, two, 2);
        hal_l2_nhg *g = hal_l2_nhg_find(kRedirectGroup);
        ASSERT_EQ(1, hal_brx::backend_slot<slot::l2_nhg_add>(b_)(b_, g));
        ASSERT_EQ(1, hal_brx::backend_slot<slot::l2_nhg_add>(b_)(b_, hal_l2_nhg_find(kRedirectGroup + 1)));
        const uint32_t first = hal_brx::backend_slot<slot::l2_ecmp_get_hw_nhg_id>(b_)(b_, kRedirectGroup);
        ASSERT_NE(0u, first);
        hal_brmac remote = mac_on(hal_if_key{}, 2, kBr0, vlan_);
        const uint32_t tunnel[6] = {3, 1, kRedirectVni, 0xc0000201u, 0, 0};
        std::memcpy(&remote.key, tunnel, sizeof tunnel);
        remote.flags = HAL_BRMAC_FLAG_L2_NHG;
        remote.l2_nhg_id = kRedirectGroup;
        remote.type = HAL_BRMAC_TYPE_STATIC;
        ASSERT_EQ(1, mac_add(b_, &remote));
        const uint16_t vfid = static_cast<uint16_t>(hal_brx_vid_vfid_get(b_, kBr0, vlan_));
        kq_fdb_uc_mac_addr_params_t rec{};
        ASSERT_EQ(0, kq_sim_fdb_entry_get(0, vfid, remote.mac, &rec));
        EXPECT_EQ(first, rec.dest.ecmp_id);
        EXPECT_EQ(1u, hal_brx_l2_nhg_user_count(g));

        const uint32_t moved[] = {1, 3};
        kestd_l2_nhg_add(kRedirectGroup, moved, 2);
        ASSERT_EQ(1, hal_brx::backend_slot<slot::l2_nhg_update>(b_)(b_, g));
        const uint32_t second = hal_brx::backend_slot<slot::l2_ecmp_get_hw_nhg_id>(b_)(b_, kRedirectGroup);
        ASSERT_NE(first, second);
        ASSERT_EQ(0, kq_sim_fdb_entry_get(0, vfid, remote.mac, &rec));
        EXPECT_EQ(second, rec.dest.ecmp_id);

        ASSERT_EQ(1, hal_brx::backend_slot<slot::l2_nhg_delete>(b_)(b_, g));
        EXPECT_NE(0, kq_sim_fdb_entry_get(0, vfid, remote.mac, &rec));
    });
}

// A bridged bond's membership sent again with block-BUM and split-horizon
// peers installs its members' filters, a change of peers replaces them, and
// the flags taken away remove them (the last user's ACL going with them).
// A call of it the chip refuses (one of the growing regions, a rule, a
// binding, the flood list read, an ACL's unlinking from its group) fails
// the membership or leaves nothing undone; sent again, the membership
// leaves the chip as one never refused, its rules in the same order.
TEST_F(evpn_mh, MultihomingFlagsRefusedOnceAreFinishedWhenSentAgain)
{
    const uint32_t a = htonl(0x0a000015), b = htonl(0x0a000016), c = htonl(0x0a000017);
    const uint32_t ab[HAL_IF_SPH_PEERS] = {a, b}, bc[HAL_IF_SPH_PEERS] = {b, c};
    const struct {
        const char *call;
        uint32_t nth;
        const uint32_t *from, *to;  // the peers before and after; none: no multihoming
    } cases[] = {{"kq_api_acl_region_set", 5, nullptr, bc},        {"kq_api_acl_region_set", 9, nullptr, bc},
                 {"kq_api_acl_flex_rules_set", 6, nullptr, bc},    {"kq_api_acl_port_bind_set", 3, nullptr, bc},
                 {"kq_api_fdb_flood_control_get", 1, nullptr, bc}, {"kq_api_acl_flex_rules_set", 2, ab, bc},
                 {"kq_api_acl_region_set", 2, ab, bc},             {"kq_api_acl_group_set", 1, bc, nullptr},
                 {"kq_api_acl_group_set", 3, bc, nullptr},
                 // the filters' key handles the chip will not delete as
                 // their ACLs go: the first and the last
                 {"kq_api_acl_flex_key_set", 1, bc, nullptr},      {"kq_api_acl_flex_key_set", 4, bc, nullptr}};
    for (const auto &t : cases) {
        SCOPED_TRACE(std::string(t.call) + " " + std::to_string(t.nth) + (t.from ? " from peers" : "") +
                     (t.to ? " to peers" : ""));
        isolated([&] {
            const int bond = multihomed_bond();
            ASSERT_LE(0, bond);
            ASSERT_EQ(1, mh_set(bond, t.from));
            const std::vector<std::string> before = kq_sim_picture();
            ASSERT_EQ(1, mh_set(bond, t.to));
            const std::vector<std::string> made = kq_sim_picture();
            ASSERT_EQ(1, mh_set(bond, t.from));
            ASSERT_EQ(before, kq_sim_picture());

            ASSERT_EQ(0, kq_sim_fault_set(t.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, t.nth));
            const uint8_t rc = mh_set(bond, t.to);
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            if (rc != 1) {
                EXPECT_EQ(1, mh_set(bond, t.to));
            }
            EXPECT_EQ(made, kq_sim_picture());
            EXPECT_EQ(1, mh_set(bond, t.from));
            EXPECT_EQ(before, kq_sim_picture());
        });
    }
}

// A peer or block-BUM leaving a bond while another bond keeps the filters'
// ACLs in use: a drop rule of one of its members, or a peer's marker rule,
// that the chip refuses to delete stays recorded; the change answers
// failure, and sent again deletes the rule, leaving the chip as a change
// never refused.
TEST_F(evpn_mh, ARuleDeleteRefusedAsAFilterLeavesFailsTheChangeUntilSentAgain)
{
    const uint32_t a = htonl(0x0a000015), b = htonl(0x0a000016);
    const uint32_t ab[HAL_IF_SPH_PEERS] = {a, b}, only_b[HAL_IF_SPH_PEERS] = {b};
    // To B alone, the old peers' rules go first: A's drop rules for kP0 and
    // kP1 (1, 2), then A's marker (3), then B's drop rules (4, 5) before they
    // come back.  Without multihoming, kP0's BUM drop rule goes first (1).
    const struct {
        uint32_t nth;
        const uint32_t *to;
    } cases[] = {{1, only_b}, {3, only_b}, {5, only_b}, {1, nullptr}};
    for (const auto &t : cases) {
        const uint32_t nth = t.nth;
        SCOPED_TRACE(std::to_string(nth) + (t.to ? " to B" : " to none"));
        isolated([&] {
            const int bond = multihomed_bond();
            ASSERT_LE(0, bond);
            const int other = create("bond2");
            ASSERT_EQ(1, add(other, kP2));
            ASSERT_EQ(1, program(bond_key(other), kBr0, 0, other));
            ASSERT_EQ(1, mh_set(other, only_b));
            ASSERT_EQ(1, mh_set(bond, ab));
            const std::vector<std::string> before = kq_sim_picture();
            ASSERT_EQ(1, mh_set(bond, t.to));
            const std::vector<std::string> made = kq_sim_picture();
            ASSERT_EQ(1, mh_set(bond, ab));
            ASSERT_EQ(before, kq_sim_picture());

            ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            EXPECT_EQ(0, mh_set(bond, t.to));
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, mh_set(bond, t.to)) << "the daemon's retry";
            EXPECT_EQ(made, kq_sim_picture());
            EXPECT_EQ(1, mh_set(bond, ab));
            EXPECT_EQ(before, kq_sim_picture());
        });
    }
}

// A member leaving a multihomed bond takes its filters with it: its BUM
// drop rule and a drop rule per peer, and as the last member the markers and
// the filters' ACLs too.  A rule delete or group write the chip refuses keeps
// the port a member out of the LAG, its filters recorded as the chip has
// them, and fails the leave; sent again, the leave removes the rest and
// finishes, the chip as after a leave never refused, and the bond takes the
// port back.
TEST_F(evpn_mh, AMemberLeaveWhoseFilterRemovalIsRefusedIsFinishedWhenSentAgain)
{
    const uint32_t ab[HAL_IF_SPH_PEERS] = {htonl(0x0a000015), htonl(0x0a000016)};
    const struct {
        bool last;  // the bond's last member leaves (kP1 left before)
        const char *call;
        uint32_t nth;
    } cases[] = {{false, "kq_api_acl_flex_rules_set", 1},  // its BUM drop rule
                 {false, "kq_api_acl_flex_rules_set", 3},  // its last peer's drop rule
                 {true, "kq_api_acl_flex_rules_set", 2},   // the BUM marker
                 {true, "kq_api_acl_group_set", 1}};       // the BUM match ACL out of its group
    for (const auto &t : cases) {
        SCOPED_TRACE(std::string(t.call) + " " + std::to_string(t.nth) + (t.last ? ", last member" : ""));
        isolated([&] {
            const int bond = multihomed_bond();
            ASSERT_LE(0, bond);
            ASSERT_EQ(1, mh_set(bond, ab));
            if (t.last) {
                ASSERT_EQ(1, del(bond, kP1));
            }
            const uint32_t leaving = t.last ? kP0 : kP1;
            // A first leave and join shrink the filters' regions to what
            // their rules need; after it a leave and join give the same chip.
            ASSERT_EQ(1, del(bond, leaving));
            ASSERT_EQ(1, add(bond, leaving));
            const std::vector<std::string> joined = kq_sim_picture();
            ASSERT_EQ(1, del(bond, leaving));
            const std::vector<std::string> left = kq_sim_picture();
            ASSERT_EQ(1, add(bond, leaving));
            ASSERT_EQ(joined, kq_sim_picture());
            settle();

            ASSERT_EQ(0, kq_sim_fault_set(t.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, t.nth));
            EXPECT_EQ(0, del(bond, leaving));
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_NE(nullptr, hal_brx_bond_member_find(b_, ifp(bond_key(bond)), port(leaving), nullptr));
            EXPECT_EQ(t.last ? 0u : 1u, lag_ports(lag(bond)).size());
            EXPECT_EQ(1, del(bond, leaving)) << "the daemon's retry";
            EXPECT_EQ(nullptr, hal_brx_bond_member_find(b_, ifp(bond_key(bond)), port(leaving), nullptr));
            EXPECT_EQ(left, kq_sim_picture());
            EXPECT_EQ(1, add(bond, leaving));
            EXPECT_EQ(joined, kq_sim_picture());
        });
    }
}

// A bring-up again takes the members out of their multihomed bond, filters
// and all: at the end (slot 2) when the daemon released the ports, else at
// the take-over of the held ports.  A rule delete the chip refuses there
// keeps the port listed by the bond, out of the LAG: the end sent again, or
// the port's set-up after the take-over (or the bring-up sent again),
// finishes the leave before the port's record is made afresh, and the
// daemon's members and membership sent after it leave the chip as a
// bring-up never refused.
TEST_F(evpn_mh, ABringUpAgainWhoseFilterRemovalIsRefusedFinishesTheLeaveWhenSentAgain)
{
    const uint32_t ab[HAL_IF_SPH_PEERS] = {htonl(0x0a000015), htonl(0x0a000016)};
    // The first member's BUM drop rule, its last peer's, the second's BUM
    // drop rule.
    for (const bool released : {false, true}) {
        for (const uint32_t nth : {1u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message() << nth << (released ? ", ports released" : ", ports held"));
            isolated([&] {
                const int bond = multihomed_bond();
                ASSERT_LE(0, bond);
                ASSERT_EQ(1, mh_set(bond, ab));
                const auto again = [&](uint32_t refused) {
                    if (released)
                        for (uint32_t hp : {kP0, kP1})
                            kestd_port_state_set(hp, HAL_PORT_STATE_RELEASING);
                    if (refused) {
                        EXPECT_EQ(0, kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR,
                                                      KQ_SIM_FAULT_NTH, refused));
                    }
                    const bool ended = hal_brx::backend_slot<slot::backend_deinit>(b_)(b_) == 1;
                    const bool up = ended && hal_brx_backend_init(b_, 1) == 1;
                    EXPECT_EQ(0u, kq_sim_faults_unfired());
                    kq_sim_fault_clear(nullptr);
                    if (!ended && hal_brx::backend_slot<slot::backend_deinit>(b_)(b_) != 1)
                        return false;
                    return (up || hal_brx_backend_init(b_, 1) == 1) && add(bond, kP0) == 1 &&
                           add(bond, kP1) == 1 && mh_set(bond, ab) == 1;
                };
                ASSERT_TRUE(again(0));
                const std::vector<std::string> made = kq_sim_picture();
                EXPECT_TRUE(again(nth));
                EXPECT_EQ(made, kq_sim_picture());
            });
        }
    }
}

// A multihomed bond brought up again with its member ports held: the
// bring-up takes the members out of the bond with their filters, and the
// daemon sends the bond's members and membership again.  That logs no error
// and, done twice, leaves the same chip; the filters follow a change of
// peers after it.  A filter call the chip refuses as a member comes back
// fails its add; sent again, the add installs what the member lacks.
TEST_F(evpn_mh, ABringUpAgainGivesTheMembersTheirFiltersBack)
{
    // What the filters are: the chip's ACL objects and bindings.
    const auto acls = [] {
        std::vector<std::string> out;
        for (const std::string &line : kq_sim_picture())
            if (line.rfind("acl", 0) == 0)
                out.push_back(line);
        return out;
    };
    const uint32_t a = htonl(0x0a000015), b = htonl(0x0a000016);
    const uint32_t ab[HAL_IF_SPH_PEERS] = {a, b}, only_b[HAL_IF_SPH_PEERS] = {b};
    const struct {
        const char *call;  // refused as the first member comes back; none: no refusal
        uint32_t nth;
    } cases[] = {{nullptr, 0},
                 {"kq_api_acl_flex_key_attr_get", 1},
                 {"kq_api_acl_flex_key_attr_get", 4},
                 {"kq_api_acl_flex_rules_set", 3},
                 {"kq_api_acl_group_set", 2}};
    for (const auto &t : cases) {
        SCOPED_TRACE(std::string(t.call ? t.call : "no refusal") + " " + std::to_string(t.nth));
        isolated([&] {
            const int bond = multihomed_bond();
            ASSERT_LE(0, bond);
            const auto end_and_up = [&] {
                return hal_brx::backend_slot<slot::backend_deinit>(b_)(b_) == 1 && hal_brx_backend_init(b_, 1) == 1;
            };
            ASSERT_EQ(1, mh_set(bond, ab));
            ASSERT_TRUE(end_and_up());
            kestd_log_clear();
            ASSERT_EQ(1, add(bond, kP0));
            ASSERT_EQ(1, add(bond, kP1));
            ASSERT_EQ(1, mh_set(bond, ab));
            EXPECT_EQ(std::vector<std::string>{}, lines_with("ERR"));
            const std::vector<std::string> made = acls();

            ASSERT_TRUE(end_and_up());
            if (t.call) {
                ASSERT_EQ(0, kq_sim_fault_set(t.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, t.nth));
            }
            const uint8_t first = add(bond, kP0);
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(t.call ? 0 : 1, first);
            if (!first) {
                EXPECT_EQ(1, add(bond, kP0)) << "the daemon's retry";
            }
            EXPECT_EQ(1, add(bond, kP1));
            EXPECT_EQ(1, mh_set(bond, ab));
            EXPECT_EQ(made, acls());
            // The filters still follow the bond's peers: peer A's marker rule
            // and its two members' drop rules go, and come back.
            const uint32_t rules = kq_sim_object_count("acl_rule");
            EXPECT_EQ(1, mh_set(bond, only_b));
            EXPECT_EQ(rules - 3, kq_sim_object_count("acl_rule"));
            EXPECT_EQ(1, mh_set(bond, ab));
            EXPECT_EQ(rules, kq_sim_object_count("acl_rule"));
        });
    }
}

} // namespace
} // namespace bond

