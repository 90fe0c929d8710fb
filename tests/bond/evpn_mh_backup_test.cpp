// corvane_a1's backup next hop of a segment bond: the bond's MACs are sent
// in batches straight to the backup group's one remote VTEP, back to the
// bond, or deleted; a group of more than one VTEP is refused; a MAC read
// back from the chip that points at that VTEP is reported on the bond.  On
// a traditional bridge, both this path and the container path move the
// MACs the daemon gives through the MAC slots.  On both paths, a set that
// failed part-way is carried out when tried again, and the per-MAC trace
// names the record's logical port; with fast local protection, a clear
// gives the bond's vports back before the group's container goes.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <hal_brmac.h>
#include <hal_l2_nexthop.h>
#include <hal_ln.h>
#include <kq_sim_fdb.h>
#include <kq_sim_objects.h>

#include "backend/brx/corvane_a1/hal_brx_corvane_a1_mh.h"
#include "backend/brx/l2/hal_brx_backend_slots_bond.h"
#include "backend/brx/interface/hal_brx_backend_slots_interface.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/overlay/hal_brx_backend_slots_ln.h"
#include "backend/brx/nexthop/hal_brx_backend_slots_nexthop.h"
#include "backend/brx/l2/hal_brx_brmac.h"
#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/interface/hal_brx_if_mh.h"
#include "backend/brx/interface/hal_brx_if_vport.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_l2_fdb.h"
#include "backend/brx/l2/hal_brx_l2_mac_table.h"
#include "backend/brx/nexthop/hal_brx_l2_nexthop.h"
#include "backend/brx/l2/hal_brx_l2_vlan.h"
#include "backend/brx/overlay/hal_brx_vpn_decap.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "tests/bond/bond_fixture.h"

namespace slot = hal_brx::slot;

namespace bond {
namespace {

using testsupport::call_arg_nums_of;

constexpr uint32_t kEsBond = 0x80000u;
constexpr uint32_t kGroup = 0x60;
constexpr uint32_t kVni = 1000;
constexpr uint32_t kVtep = 0xc0000201u;  // 192.0.2.1, the group's anchor next hop
constexpr uint32_t kAnchor = 1;

class a1_backup : public bond_switch {
protected:
    int bond_ = -1;
    hal_brx_if_t *bond_ifp_ = nullptr;
    uint16_t vlan_ = 0;
    uint16_t vfid_ = 0;

    // On chip: br0 mapped to a VNI whose logical network is up, a segment
    // bond in br0 whose backup is kGroup, and kGroup of one remote VTEP.
    bool segment(const char *chip = "corvane_a1")
    {
        board(chip);
        if (!start())
            return false;
        bond_ = create("bond1");
        if (bond_ < 0 || !program(bond_key(bond_), kBr0, 0, bond_))
            return false;
        bond_ifp_ = ifp(bond_key(bond_));
        vlan_ = static_cast<uint16_t>(hal_brx_bridge_id_to_vlan(b_, kBr0, nullptr));
        vfid_ = static_cast<uint16_t>(hal_brx_vid_vfid_get(b_, kBr0, vlan_));
        hal_logical_network ln = network(1);
        kestd_logical_network_add(&ln);
        uint32_t status = 0;
        if (!bond_ifp_ || hal_brx::backend_slot<slot::logical_network_set>(b_)(b_, &ln, &status) != 1)
            return false;
        const hal_brx_bridge_vlan_info *bv = hal_brx_vlan_get(b_, kBr0, vlan_);
        if (!bv || bv->vni != kVni)
            return false;
        bond_ifp_->hal_if.flags |= kEsBond;
        bond_ifp_->hal_if.backup_nhid = kGroup;
        kestd_l2_nexthop_add(kAnchor, kVtep, 7);
        group({kAnchor});
        if (hal_brx::backend_slot<slot::l2_nhg_add>(b_)(b_, hal_l2_nhg_find(kGroup)) != 1)
            return false;
        settle();
        return true;
    }
    // br0's logical network of kVni, learning, up (oper 1) or down.
    static hal_logical_network network(uint8_t oper)
    {
        hal_logical_network ln{};
        ln.ln_type = 1;
        ln.ln_key = kVni;
        ln.bridge_id = kBr0;
        ln.af = 2;
        const uint32_t local = 0x0100000a;  // 10.0.0.1
        std::memcpy(ln.local_ip, &local, sizeof local);
        ln.learn_en = 1;
        ln.oper = oper;
        ln.ttl = 64;
        ln.vlan_proto = 0x8100;
        return ln;
    }
    static void group(std::vector<uint32_t> members)
    {
        kestd_l2_nhg_add(kGroup, members.data(), static_cast<uint32_t>(members.size()));
    }

    static hal_brmac mac_on(const hal_if_key &dest, uint32_t n, uint32_t vlan)
    {
        hal_brmac m{};
        m.mac[0] = 0x02;
        m.mac[4] = static_cast<uint8_t>(n >> 8);
        m.mac[5] = static_cast<uint8_t>(n);
        m.bridge_id = kBr0;
        m.vlan = vlan;
        m.key = dest;
        m.type = HAL_BRMAC_TYPE_DYNAMIC;
        return m;
    }
    // n MACs of the bond in the layer-2 MAC table (so in its MAC user DB).
    void bond_macs(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            hal_brmac m = mac_on(bond_key(bond_), i, vlan_);
            ASSERT_EQ(1, hal_brx_l2_mac_process(b_, &m, 0));
        }
    }
    // What the chip holds for MAC n (nullopt-like: ok false when nothing).
    bool entry(uint32_t n, kq_fdb_uc_mac_addr_params_t *out)
    {
        const hal_brmac m = mac_on(bond_key(bond_), n, vlan_);
        return kq_sim_fdb_entry_get(0, vfid_, m.mac, out) == 0;
    }

    // Two vports of the bond in br0's vFID, filed by their VLAN (v holds
    // them); forget_vports takes them out of the bond's table again.
    bool bond_vports(hal_brx_if_vport_entry (&v)[2])
    {
        hal_brx_ifp_ext_vlan_vport_ht_need_create(b_, bond_ifp_);
        for (uint16_t i = 0; i < 2; ++i) {
            v[i].vport_lid = 0x30000100u + i;
            v[i].int_vid = static_cast<uint16_t>(10 + i);
            v[i].programmed_vfid = vfid_;
            if (hash_table_add(bond_ifp_->ext_vlan_vport_ht, &v[i].int_vid, sizeof v[i].int_vid, &v[i]) != 1)
                return false;
        }
        return true;
    }
    void forget_vports(hal_brx_if_vport_entry (&v)[2])
    {
        for (auto &e : v)
            hash_table_delete(bond_ifp_->ext_vlan_vport_ht, &e.int_vid, sizeof e.int_vid, nullptr);
    }

    const hal_brx_if_module_ops *ops() { return hal_brx_if_module_ops_get(b_); }
    uint8_t dispatch(uint32_t op) { return hal_brx_if_mac_user_db_process(b_, bond_ifp_, 0, kGroup, op); }
    static std::vector<unsigned long long> batches() { return call_arg_nums_of("kq_api_fdb_uc_mac_addr_set", "count"); }
    static std::vector<unsigned long long> commands() { return call_arg_nums_of("kq_api_fdb_uc_mac_addr_set", "cmd"); }
    std::string name() { return key_str(bond_key(bond_)); }
};

// The hooks fill INTERFACE slots 5 and 6 and L2 slot 6 on corvane_a1 only.
TEST_F(a1_backup, HooksInstallTheOperationsOnCorvaneA1Only)
{
    for (const char *chip : {"corvane_a1", "corvane", "corvane2"}) {
        SCOPED_TRACE(chip);
        isolated([&] {
            board(chip);
            ASSERT_TRUE(start());
            const bool a1 = std::strcmp(chip, "corvane_a1") == 0;
            EXPECT_EQ(a1 ? hal_brx_if_mac_user_db_backup_nh_process : nullptr, ops()->bkup_nh_mac_process);
            EXPECT_EQ(a1 ? hal_brx_if_mac_user_db_backup_nh_clear : nullptr, ops()->bkup_nh_mac_clear);
            EXPECT_EQ(a1 ? tunnel_mac_to_brmac : nullptr, hal_brx_l2_module_ops_get(b_)->tunnel_mac_to_brmac);
        });
    }
}

// 70 MACs, batch size 32: batches of 32, 32 and 6 records (command 1) that
// point at the anchor's tunnel through the NVE port, and the totals line.
// With the logical network down nothing moves; a batch the chip takes only
// in part fails the run while the batches after it are still sent.
TEST_F(a1_backup, RedirectSendsTheMacsToTheAnchorInBatches)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        fdb_batch_size = 32;
        bond_macs(70);
        hal_brx_logging |= HAL_BRX_LOG_VLAN_IF;
        settle();
        ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
        EXPECT_EQ((std::vector<unsigned long long>{32, 32, 6}), batches());
        EXPECT_EQ((std::vector<unsigned long long>{1, 1, 1}), commands());
        EXPECT_TRUE(logged("IF: " + name() + ": mac backup nh 0x60 set macs 70 -> 70"));
        EXPECT_FALSE(logged_containing("ERR"));
        uint32_t anchor_addr = 0;
        std::memcpy(&anchor_addr, hal_l2_nexthop_find(kAnchor)->addr, sizeof anchor_addr);
        kq_ip_addr_t vtep{};
        hal_brx_vpn_ipv4_addr_to_hw(&anchor_addr, &vtep);
        for (uint32_t n : {0u, 31u, 69u}) {
            kq_fdb_uc_mac_addr_params_t e{};
            ASSERT_TRUE(entry(n, &e)) << n;
            EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_DEST_NEXT_HOP), e.dest_type);
            EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_NEXT_HOP_TUNNEL_ENCAP), e.dest.next_hop.type);
            EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_UC_REMOTE), e.entry_type);
            EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_ACTION_FORWARD), e.action);
            EXPECT_EQ(0, std::memcmp(&vtep, &e.dest.next_hop.ip, sizeof vtep));
            EXPECT_EQ(hal_brx_device_nve_port_lid_get(b_), e.log_port);
        }
        ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_UNSET));

        // The logical network goes down: the MACs are left as they are.
        hal_logical_network down{};
        down.ln_type = 1;
        down.ln_key = kVni;
        kestd_logical_network_add(&down);
        settle();
        ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
        EXPECT_TRUE(batches().empty());
        EXPECT_TRUE(logged_containing("ln 1000 oper down - skipping redirect"));
        ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_UNSET));

        // Up again, with room for 40 MACs on the VLAN: the second batch is
        // taken in part, the third is still sent.
        down.oper = 1;
        kestd_logical_network_add(&down);
        hal_brx_brmac_del_by_vlan(b_, kBr0, vlan_, 0);
        ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_fdb_uc_limit_fid_set(b_, KQ_ACCESS_CMD_SET, 0, kBr0, vlan_, 40));
        settle();
        EXPECT_EQ(0, dispatch(HAL_BRX_IF_MAC_DB_SET));
        EXPECT_EQ((std::vector<unsigned long long>{32, 32, 6}), batches());
        EXPECT_TRUE(logged("ERR IF: " + name() + ": failed to update mac list 32 -> 8"));
        EXPECT_TRUE(logged("ERR IF: " + name() + ": failed to update mac list 6 -> 0"));
        EXPECT_TRUE(logged("IF: " + name() + ": mac backup nh 0x60 set macs 70 -> 40"));
        EXPECT_TRUE(logged("ERR IF: " + name() + ": failed to process mac db for op 1"));
    });
}

// What the redirect refuses: a group of two VTEPs (0, before any hardware
// change), a group without anchor (1), a bond without the backup flag (1,
// silently); restore and clear while the backup is not active (1).  None
// touches the chip.
TEST_F(a1_backup, RefusalsTouchNoHardware)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        bond_macs(3);
        const std::string two = "ERR IF: " + name() +
                                ": backup nh 0x60 has more than one vteps which is unsupported. skipping redirect, "
                                "l2-nhg-member count 2";
        const std::string no_anchor =
            "ERR IF: " + name() + ": backup anchor for nhid 0x60 doesn't exists. skipping redirect";
        kestd_l2_nexthop_add(2, 0xc0000202u, 7);
        const struct {
            const char *what;
            std::vector<uint32_t> members;
            uint32_t flags_clear;
            uint8_t set;
            uint8_t clear;
            uint8_t result;
            std::string line;  // "" : no error line at all
        } rows[] = {
            {"two members", {kAnchor, 2}, 0, 1, 0, 0, two},
            {"no anchor", {}, 0, 1, 0, 1, no_anchor},
            {"flag clear", {kAnchor}, kEsBond, 1, 0, 1, ""},
            {"restore, not active", {kAnchor}, 0, 0, 0, 1, ""},
            {"clear, not active", {kAnchor}, 0, 0, 1, 1, ""},
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(r.what);
            group(r.members);
            bond_ifp_->hal_if.flags = (bond_ifp_->hal_if.flags | kEsBond) & ~r.flags_clear;
            bond_ifp_->mac_user_db_state = 0;
            settle();
            const uint8_t rc = r.clear ? ops()->bkup_nh_mac_clear(b_, bond_ifp_, kGroup)
                                       : ops()->bkup_nh_mac_process(b_, bond_ifp_, kGroup, r.set);
            EXPECT_EQ(r.result, rc);
            EXPECT_EQ(0u, kq_sim_call_count());
            if (r.line.empty())
                EXPECT_FALSE(logged_containing("ERR"));
            else
                EXPECT_TRUE(logged(r.line));
        }
        // A group the daemon does not have: skipped.
        settle();
        bond_ifp_->hal_if.flags |= kEsBond;
        EXPECT_EQ(1, ops()->bkup_nh_mac_process(b_, bond_ifp_, 0x99, 1));
        EXPECT_TRUE(logged("ERR IF: " + name() + ": backup nhid 0x99 doesn't exists. skipping redirect"));
        EXPECT_EQ(0u, kq_sim_call_count());
    });
}

// A MAC user DB key whose MAC left the layer-2 table is logged once, dropped
// from the database and freed; the others are still redirected.
TEST_F(a1_backup, MacGoneFromTheTableIsDroppedOnce)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        bond_macs(2);
        hal_brmac gone = mac_on(bond_key(bond_), 9, vlan_);
        auto *key = static_cast<hal_brmac_key *>(std::calloc(1, sizeof(hal_brmac_key)));
        std::memcpy(key, &gone, sizeof *key);
        ASSERT_EQ(1, hash_table_add(bond_ifp_->mac_user_db, key, sizeof *key, key));
        char text[256];
        const std::string line = "ERR IF: " + name() + ": [set] : mac " + hal_brmac_key_to_string(key, text) +
                                 " doesnt exist";
        settle();
        ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
        EXPECT_EQ(1u, log_count(line));
        EXPECT_EQ(2, hash_table_count(bond_ifp_->mac_user_db));
        EXPECT_EQ((std::vector<unsigned long long>{2}), batches());
        ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_UNSET));
        settle();
        ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
        EXPECT_FALSE(logged_containing("doesnt exist"));
    });
}

// Restore sends each MAC's own record (command 1, the bond's vport); clear
// deletes the redirected records (command 3), ends the backup state and the
// bond's use of the group.  A clear whose delete records cannot be made (the
// group grew, the anchor's next hop left) sends nothing and says why.
TEST_F(a1_backup, RestoreAndClear)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        bond_macs(3);
        ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
        settle();
        ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_UNSET));
        EXPECT_EQ((std::vector<unsigned long long>{3}), batches());
        EXPECT_EQ((std::vector<unsigned long long>{KQ_ACCESS_CMD_ADD}), commands());
        kq_fdb_uc_mac_addr_params_t e{};
        ASSERT_TRUE(entry(2, &e));
        EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_DEST_LOG_PORT), e.dest_type);
        hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(b_, bond_ifp_, vlan_);
        EXPECT_EQ(hal_brx_ifp_vport_oper_lid_get(b_, bond_ifp_, vport, vlan_), e.log_port);

        ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
        EXPECT_EQ(1u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kGroup)));
        settle();
        ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_CLEAR));
        EXPECT_EQ((std::vector<unsigned long long>{3}), batches());
        EXPECT_EQ((std::vector<unsigned long long>{KQ_ACCESS_CMD_DELETE}), commands());
        EXPECT_FALSE(entry(2, &e));
        EXPECT_EQ(0u, bond_ifp_->mac_user_db_state);
        EXPECT_EQ(0u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kGroup)));
        EXPECT_EQ(3, hash_table_count(bond_ifp_->mac_user_db));
        EXPECT_FALSE(logged_containing("ERR"));

        // Delete records that cannot be made: each MAC says why, nothing is
        // sent, the backup ends all the same.
        kestd_l2_nexthop_add(2, 0xc0000202u, 7);
        const struct {
            const char *what;
            std::vector<uint32_t> members;
            bool nh_gone;
            std::string cause;
            size_t failed_pushes;
        } rows[] = {
            {"group of two", {kAnchor, 2}, false,
             "ERR IF: " + name() + ": backup nh 0x60 has more than one vteps which is unsupported", 0},
            {"anchor's next hop gone", {kAnchor}, true, "ERR l2nh 0x1 doesn't exists - l2nh to hw addr for l2 mac", 3},
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(r.what);
            group({kAnchor});
            kestd_l2_nexthop_add(kAnchor, kVtep, 7);
            ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
            group(r.members);
            if (r.nh_gone)
                kestd_l2_nexthop_remove(kAnchor);
            settle();
            EXPECT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_CLEAR));
            EXPECT_TRUE(batches().empty());
            EXPECT_EQ(3u, log_count(r.cause));
            EXPECT_EQ(r.failed_pushes, log_count("push op failed"));
            // The line names the bond and the MAC's key, as the doesnt-exist line does.
            const hal_brmac first = mac_on(bond_key(bond_), 0, vlan_);
            char k[256];
            EXPECT_EQ(r.failed_pushes ? 1u : 0u,
                      log_count("ERR IF: " + name() + ": [clear] : mac " +
                                hal_brmac_key_to_string(reinterpret_cast<const hal_brmac_key *>(&first), k) +
                                " push op failed"));
            EXPECT_EQ(0u, bond_ifp_->mac_user_db_state);
            EXPECT_EQ(0u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kGroup)));
        }
    });
}

// The record towards one layer-2 next hop: a tunnel encapsulation to the
// next hop's address through the NVE port for a delete (sync 3) whatever the
// VNI's state, and for an add (sync 2) while the VNI is up; an add while it
// is down, or any other sync type, gives a discard record.  All answer 1.
TEST_F(a1_backup, SingleNextHopRecordFollowsSyncTypeAndVniState)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        bond_macs(1);
        hal_brmac m = mac_on(bond_key(bond_), 0, vlan_);
        hal_brx_l2_mac_table_entry *stored = nullptr;
        ASSERT_EQ(1, hal_brx_l2_mac_find(b_, reinterpret_cast<hal_brmac_key *>(&m), &stored));
        uint32_t anchor_addr = 0;
        std::memcpy(&anchor_addr, hal_l2_nexthop_find(kAnchor)->addr, sizeof anchor_addr);
        kq_ip_addr_t vtep{};
        hal_brx_vpn_ipv4_addr_to_hw(&anchor_addr, &vtep);
        const struct {
            const char *what;
            uint8_t oper;
            uint32_t sync;
            bool tunnel;  // else a discard record
        } cases[] = {
            {"add, VNI up", 1, HAL_BRX_BRMAC_SYNC_ADD, true},
            {"delete, VNI up", 1, HAL_BRX_BRMAC_SYNC_DEL, true},
            {"other sync type", 1, 4, false},
            {"add, VNI down", 0, HAL_BRX_BRMAC_SYNC_ADD, false},
            {"delete, VNI down", 0, HAL_BRX_BRMAC_SYNC_DEL, true},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            hal_logical_network ln = network(c.oper);
            ASSERT_EQ(1, hal_brx::backend_slot<slot::logical_network_state_update>(b_)(b_, &ln));
            hal_brx_hw_mac_addr rec{};
            ASSERT_EQ(1, hal_brx_l2_mac_nh_hw_addr_set(b_, stored, kAnchor, c.sync, &rec));
            EXPECT_EQ(0, std::memcmp(m.mac, rec.mac.mac_addr, 6));
            EXPECT_EQ(vfid_, rec.mac.fid_vid);
            if (c.tunnel) {
                EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_ACTION_FORWARD), rec.mac.action);
                EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_UC_REMOTE), rec.mac.entry_type);
                EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_DEST_NEXT_HOP), rec.mac.dest_type);
                EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_NEXT_HOP_TUNNEL_ENCAP), rec.mac.dest.next_hop.type);
                EXPECT_EQ(0, std::memcmp(&vtep, &rec.mac.dest.next_hop.ip, sizeof vtep));
                EXPECT_EQ(hal_brx_device_nve_port_lid_get(b_), rec.mac.log_port);
            } else {
                EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_ACTION_DISCARD), rec.mac.action);
                EXPECT_NE(static_cast<uint32_t>(KQ_FDB_DEST_NEXT_HOP), rec.mac.dest_type);
            }
        }
    });
}

// A traditional bridge: the daemon gives its MACs VLAN 0 through the MAC
// slots, and the MACs live in the bridge's own VLAN.  Redirect, restore and
// clear move them as on a VLAN-aware bridge, on the container path
// (corvane2) and on corvane_a1's path to the anchor's tunnel; the slots'
// deletes still take them out of the table and the bond's MAC user DB.
TEST_F(a1_backup, TraditionalBridgeMacsFromTheSlotsFollowTheBackup)
{
    for (const char *chip : {"corvane2", "corvane_a1"}) {
        SCOPED_TRACE(chip);
        isolated([&] {
            ASSERT_TRUE(segment(chip));
            hal_brmac macs[3];
            hal_brmac *items[3];
            for (uint32_t n = 0; n < 3; ++n) {
                macs[n] = mac_on(bond_key(bond_), n, 0);
                items[n] = &macs[n];
            }
            ASSERT_EQ(1, hal_brx::backend_slot<slot::add_brmac>(b_)(b_, &macs[0]));
            ASSERT_EQ(2u, hal_brx::backend_slot<slot::add_brmac_batch>(b_)(b_, hal_brx_brmac_list{2, 2, items + 1}));
            ASSERT_EQ(1, hal_brx::backend_slot<slot::update_brmac>(b_)(b_, &macs[0]));
            EXPECT_EQ(3, hash_table_count(bond_ifp_->mac_user_db));
            const uint32_t own_lid =
                hal_brx_ifp_vport_oper_lid_get(b_, bond_ifp_, hal_brx_ifp_vport_find_by_vid(b_, bond_ifp_, vlan_), vlan_);
            ASSERT_NE(0u, own_lid);
            // Where the chip sends each MAC: 0 on the bond, 1 redirected, -1 absent.
            auto where = [&]() {
                std::vector<int> out;
                for (uint32_t n = 0; n < 3; ++n) {
                    kq_fdb_uc_mac_addr_params_t e{};
                    if (!entry(n, &e))
                        out.push_back(-1);
                    else if (e.dest_type == KQ_FDB_DEST_LOG_PORT && e.log_port == own_lid)
                        out.push_back(0);
                    else
                        out.push_back(e.entry_type == KQ_FDB_UC_REMOTE ? 1 : 2);
                }
                return out;
            };
            ASSERT_EQ((std::vector<int>{0, 0, 0}), where());
            settle();
            ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
            EXPECT_EQ((std::vector<int>{1, 1, 1}), where());
            // Read back (slot 63, VLAN 0 as the daemon asks), a redirected
            // MAC is still the bond's.
            hal_brmac got{};
            std::memcpy(got.mac, macs[1].mac, 6);
            got.bridge_id = kBr0;
            ASSERT_EQ(1, hal_brx::backend_slot<slot::brmac_get_by_mac_and_bridge_id>(b_)(b_, &got));
            EXPECT_EQ(key_str(bond_key(bond_)), key_str(got.key));
            EXPECT_NE(0u, got.flags & HAL_BRMAC_FLAG_BACKUP);
            ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_UNSET));
            EXPECT_EQ((std::vector<int>{0, 0, 0}), where());
            ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
            EXPECT_EQ((std::vector<int>{1, 1, 1}), where());
            ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_CLEAR));
            EXPECT_EQ((std::vector<int>{-1, -1, -1}), where());
            EXPECT_EQ(0u, bond_ifp_->mac_user_db_state);
            EXPECT_FALSE(logged_containing("ERR")) << chip;
            EXPECT_FALSE(logged_containing("non existent vlan"));

            // The slots' deletes find the entries the adds made.
            EXPECT_EQ(3, hash_table_count(bond_ifp_->mac_user_db));
            hal_brx::backend_slot<slot::del_brmac>(b_)(b_, &macs[0]);
            hal_brx::backend_slot<slot::del_brmac_batch>(b_)(b_, hal_brx_brmac_list{2, 2, items + 1});
            EXPECT_EQ(0, hash_table_count(bond_ifp_->mac_user_db));
            // Only the bond's own MAC entry in br0, made by its join, stays.
            EXPECT_EQ(1, hash_table_count(hal_brx_l2_mac_table_get()));
            hal_brmac_key own{};
            std::memcpy(own.mac, kMac, sizeof own.mac);
            own.bridge_id = kBr0;
            own.vlan = vlan_;
            hal_brx_l2_mac_table_entry *found = nullptr;
            EXPECT_EQ(1, hal_brx_l2_mac_find(b_, &own, &found));
        });
    }
}

// A traditional bridge's MAC that the daemon adds (VLAN 0, slot 58) while
// the bond's backup is already active goes straight to the backup, looked up
// in the VLAN the MAC is programmed in, on both paths; restore brings it back
// to the bond.
TEST_F(a1_backup, TraditionalBridgeMacAddedWhileTheBackupIsActive)
{
    for (const char *chip : {"corvane2", "corvane_a1"}) {
        SCOPED_TRACE(chip);
        isolated([&] {
            ASSERT_TRUE(segment(chip));
            ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
            ASSERT_TRUE(hal_brx_if_backup_nexthop_is_active(b_, bond_ifp_));
            hal_brx_logging |= HAL_BRX_LOG_L2;
            settle();
            hal_brmac m = mac_on(bond_key(bond_), 5, 0);
            ASSERT_EQ(1, hal_brx::backend_slot<slot::add_brmac>(b_)(b_, &m));
            const uint32_t own_lid =
                hal_brx_ifp_vport_oper_lid_get(b_, bond_ifp_, hal_brx_ifp_vport_find_by_vid(b_, bond_ifp_, vlan_), vlan_);
            ASSERT_NE(0u, own_lid);
            kq_fdb_uc_mac_addr_params_t e{};
            ASSERT_TRUE(entry(5, &e));
            EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_UC_REMOTE), e.entry_type);
            EXPECT_NE(static_cast<uint32_t>(KQ_FDB_DEST_LOG_PORT), e.dest_type);
            EXPECT_NE(own_lid, e.log_port);
            EXPECT_FALSE(logged_containing("ERR"));
            EXPECT_FALSE(logged_containing("non existent bridge_id"));
            EXPECT_EQ(1, hash_table_count(bond_ifp_->mac_user_db));

            ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_UNSET));
            e = kq_fdb_uc_mac_addr_params_t{};
            ASSERT_TRUE(entry(5, &e));
            EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_DEST_LOG_PORT), e.dest_type);
            EXPECT_EQ(own_lid, e.log_port);
            EXPECT_FALSE(logged_containing("ERR"));
        });
    }
}

// A static MAC given while the bond's backup is active but the backup's
// logical network is down has no tunnel to go to: it is programmed on the
// bond, as the redirect leaves the bond's other MACs, and its delete takes
// it off the chip.
TEST_F(a1_backup, MacAddedWhileTheBackupNetworkIsDownGoesToTheBond)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
        hal_logical_network down = network(0);
        kestd_logical_network_add(&down);
        uint32_t status = 0;
        ASSERT_EQ(1, hal_brx::backend_slot<slot::logical_network_set>(b_)(b_, &down, &status));
        settle();
        hal_brmac m = mac_on(bond_key(bond_), 5, 0);
        m.type = HAL_BRMAC_TYPE_STATIC;
        hal_brmac *items[1] = {&m};
        ASSERT_EQ(1u, hal_brx::backend_slot<slot::add_brmac_batch>(b_)(b_, hal_brx_brmac_list{1, 1, items}));
        kq_fdb_uc_mac_addr_params_t e{};
        ASSERT_TRUE(entry(5, &e));
        EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_DEST_LOG_PORT), e.dest_type);
        EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_UC_STATIC), e.entry_type);
        EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_ACTION_FORWARD), e.action);
        EXPECT_EQ(hal_brx_ifp_vport_oper_lid_get(b_, bond_ifp_, hal_brx_ifp_vport_find_by_vid(b_, bond_ifp_, vlan_), vlan_),
                  e.log_port);
        EXPECT_EQ(1, hash_table_count(bond_ifp_->mac_user_db));
        EXPECT_FALSE(logged_containing("ERR"));

        ASSERT_EQ(1, hal_brx::backend_slot<slot::del_brmac>(b_)(b_, &m));
        EXPECT_FALSE(entry(5, &e));
        EXPECT_EQ(0, hash_table_count(bond_ifp_->mac_user_db));
    });
}

// A record that points at the anchor's tunnel, read back while the bond's
// backup is active (a VLAN-aware bridge, whose VLAN the daemon's MACs carry):
// corvane_a1 reports it on the bond, flagged as backup; corvane2 only looks
// for the remote tunnel end, and names no bond.
TEST_F(a1_backup, ReadBackOfARedirectedMac)
{
    constexpr uint32_t kAware = 5;
    constexpr uint16_t kVlan = 10;
    for (const char *chip : {"corvane_a1", "corvane2"}) {
        SCOPED_TRACE(chip);
        isolated([&] {
            ASSERT_TRUE(segment(chip));
            ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "br1", kAware, 3000, 1, 0x8100, 3, 0, 0, 0, 0,
                                                                     nullptr, 0, 0, 300, nullptr));
            ASSERT_NE(nullptr, hal_brx_vlan_alloc(b_, 1, 0, kVlan, kAware, 0, 0, nullptr));
            hal_logical_network ln{};
            ln.ln_type = 1;
            ln.ln_key = kVni + 1;
            ln.bridge_id = kAware;
            ln.af = 2;
            const uint32_t local = 0x0100000a;
            std::memcpy(ln.local_ip, &local, sizeof local);
            ln.oper = 1;
            ln.ttl = 64;
            ln.vlan = kVlan;
            ln.vlan_proto = 0x8100;
            kestd_logical_network_add(&ln);
            uint32_t status = 0;
            ASSERT_EQ(1, hal_brx::backend_slot<slot::logical_network_set>(b_)(b_, &ln, &status));

            hal_brmac m = mac_on(bond_key(bond_), 7, kVlan);
            m.bridge_id = kAware;
            ASSERT_EQ(1, hal_brx_l2_mac_process(b_, &m, 0));
            hal_brx_l2_mac_table_entry *stored = nullptr;
            ASSERT_EQ(1, hal_brx_l2_mac_find(b_, reinterpret_cast<hal_brmac_key *>(&m), &stored));
            hal_brx_hw_mac_addr rec{};
            ASSERT_EQ(1, hal_brx_l2_mac_nh_hw_addr_set(b_, stored, kAnchor, HAL_BRX_BRMAC_SYNC_DEL, &rec));
            hal_brx_hw_mac_list list{};
            hal_brx_hw_mac_list_append(&list, &rec.mac);
            ASSERT_EQ(1u, hal_brx_brmac_list_hw_set(b_, KQ_ACCESS_CMD_ADD, &list));
            hal_brx_hw_mac_list_free(&list);
            bond_ifp_->mac_user_db_state = HAL_BRX_IF_MAC_DB_BACKUP_ACTIVE;

            hal_brmac got{};
            std::memcpy(got.mac, m.mac, 6);
            got.bridge_id = kAware;
            got.vlan = kVlan;
            const uint8_t found = hal_brx_brmac_get_by_mac_and_bridge_id(b_, &got);
            if (std::strcmp(chip, "corvane_a1") == 0) {
                ASSERT_EQ(1, found);
                EXPECT_EQ(key_str(bond_key(bond_)), key_str(got.key));
                EXPECT_NE(0u, got.flags & HAL_BRMAC_FLAG_BACKUP);
            } else {
                EXPECT_FALSE(found == 1 && key_str(got.key) == key_str(bond_key(bond_)));
            }
        });
    }
}

// A set that failed part-way leaves the bond marked active; the same set
// tried again moves the MACs all the same: after a refused FDB batch on both
// paths and, on corvane_a1, after a group of two VTEPs that is back to one.
TEST_F(a1_backup, ASetTriedAgainAfterAFailureMovesTheMacs)
{
    const struct {
        const char *chip;
        bool two_vteps;  // else the FDB refuses the batch
    } rows[] = {{"corvane2", false}, {"corvane_a1", false}, {"corvane_a1", true}};
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.chip) + (r.two_vteps ? ", group of two VTEPs" : ", batch refused"));
        isolated([&] {
            ASSERT_TRUE(segment(r.chip));
            bond_macs(3);
            if (r.two_vteps) {
                kestd_l2_nexthop_add(2, 0xc0000202u, 7);
                group({kAnchor, 2});
            } else {
                kq_sim_fault_set("kq_api_fdb_uc_mac_addr_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0);
            }
            EXPECT_EQ(0, dispatch(HAL_BRX_IF_MAC_DB_SET));
            ASSERT_TRUE(hal_brx_if_backup_nexthop_is_active(b_, bond_ifp_));
            kq_sim_fault_clear(nullptr);
            if (r.two_vteps)
                group({kAnchor});
            settle();
            EXPECT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
            EXPECT_EQ((std::vector<unsigned long long>{3}), batches());
            for (uint32_t n = 0; n < 3; ++n) {
                kq_fdb_uc_mac_addr_params_t e{};
                ASSERT_TRUE(entry(n, &e)) << n;
                EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_UC_REMOTE), e.entry_type) << n;
                EXPECT_NE(static_cast<uint32_t>(KQ_FDB_DEST_LOG_PORT), e.dest_type) << n;
            }
            EXPECT_EQ(1u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kGroup)));
            EXPECT_FALSE(logged_containing("ERR"));
        });
    }
}

// Fast local protection on the container path: the set redirects each
// vport of the bond to the group's container (two rules a vport); a clear,
// from the redirect handler or from the group's delete, gives the vports
// back, so that the delete can release the container.
TEST_F(a1_backup, ClearAfterFastLocalProtectionGivesTheVportsBack)
{
    for (const bool group_delete : {false, true}) {
        SCOPED_TRACE(group_delete ? "group deleted" : "clear from the redirect handler");
        isolated([&] {
            ASSERT_TRUE(segment("corvane2"));
            kestd_settings_set_evpn_mh_fast_local_protect(1);
            hal_brx_if_vport_entry v[2]{};
            ASSERT_TRUE(bond_vports(v));
            const auto *info = static_cast<const hal_brx_l2_nhg_backend_info *>(hal_l2_nhg_find(kGroup)->backend);
            ASSERT_NE(nullptr, info);
            const kq_ecmp_id_t ecmp = info->ecmp_id.sdk_id;
            ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
            EXPECT_EQ(4u, kq_sim_object_count("fdb_protect"));
            settle();
            if (group_delete) {
                EXPECT_EQ(1, hal_brx::backend_slot<slot::l2_nhg_delete>(b_)(b_, hal_l2_nhg_find(kGroup)));
                EXPECT_EQ(0, kq_sim_object_exists("ecmp", ecmp));
            } else {
                EXPECT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_CLEAR));
                EXPECT_EQ(0u, kq_sim_object_users("ecmp", ecmp));
            }
            EXPECT_EQ(0u, kq_sim_object_count("fdb_protect"));
            EXPECT_EQ(2u, count_of("kq_api_fdb_uc_local_protect_set"));
            EXPECT_FALSE(hal_brx_if_backup_nexthop_is_active(b_, bond_ifp_));
            EXPECT_FALSE(logged_containing("ERR"));
            forget_vports(v);
        });
    }
}

// Fast local protection switched between the set and its undoing: the
// unset and the clear undo what the set did.  Rules the set left on the
// vports are taken off (else the group's delete cannot release its
// container); MACs the set rewrote go back to the bond's vport.
TEST_F(a1_backup, TheUndoingFollowsTheMethodTheSetUsed)
{
    const struct {
        const char *what;
        bool flp_at_set;
        uint32_t undo;  // 0: the group's delete
        bool set_again; // the set is sent again after the switch
    } rows[] = {
        {"protection on for the set, off for the group's delete", true, 0, false},
        {"protection on for the set, off for the unset", true, HAL_BRX_IF_MAC_DB_UNSET, false},
        {"protection off for the set, on for the unset", false, HAL_BRX_IF_MAC_DB_UNSET, false},
        {"protection off for the set, on for the set sent again and the unset", false, HAL_BRX_IF_MAC_DB_UNSET, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        isolated([&] {
            ASSERT_TRUE(segment("corvane2"));
            bond_macs(2);
            kestd_settings_set_evpn_mh_fast_local_protect(r.flp_at_set ? 1 : 0);
            hal_brx_if_vport_entry v[2]{};
            ASSERT_TRUE(bond_vports(v));
            const kq_ecmp_id_t ecmp =
                static_cast<const hal_brx_l2_nhg_backend_info *>(hal_l2_nhg_find(kGroup)->backend)->ecmp_id.sdk_id;
            ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
            ASSERT_EQ(r.flp_at_set ? 4u : 0u, kq_sim_object_count("fdb_protect"));
            kestd_settings_set_evpn_mh_fast_local_protect(r.flp_at_set ? 0 : 1);
            if (r.set_again) {
                ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
                EXPECT_EQ(0u, kq_sim_object_count("fdb_protect"));
            }
            settle();
            if (r.undo)
                EXPECT_EQ(1, dispatch(r.undo));
            else
                EXPECT_EQ(1, hal_brx::backend_slot<slot::l2_nhg_delete>(b_)(b_, hal_l2_nhg_find(kGroup)));
            EXPECT_EQ(0u, kq_sim_object_count("fdb_protect"));
            if (r.undo)
                EXPECT_EQ(0u, kq_sim_object_users("ecmp", ecmp));
            else
                EXPECT_EQ(0, kq_sim_object_exists("ecmp", ecmp));
            // MACs the set rewrote to the container are the bond's again.
            const uint32_t own_lid =
                hal_brx_ifp_vport_oper_lid_get(b_, bond_ifp_, hal_brx_ifp_vport_find_by_vid(b_, bond_ifp_, vlan_), vlan_);
            for (uint32_t n = 0; n < 2 && !r.flp_at_set; ++n) {
                kq_fdb_uc_mac_addr_params_t e{};
                ASSERT_TRUE(entry(n, &e)) << n;
                EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_DEST_LOG_PORT), e.dest_type) << n;
                EXPECT_EQ(own_lid, e.log_port) << n;
            }
            EXPECT_FALSE(hal_brx_if_backup_nexthop_is_active(b_, bond_ifp_));
            EXPECT_FALSE(logged_containing("ERR"));
            forget_vports(v);
        });
    }
}

// An unset or a clear whose rule removal the chip refuses answers 0 and
// leaves the bond active, with its use of the group: sent again, it removes
// what is left.
TEST_F(a1_backup, ARefusedUndoIsFinishedWhenSentAgain)
{
    for (const uint32_t op : {HAL_BRX_IF_MAC_DB_UNSET, HAL_BRX_IF_MAC_DB_CLEAR}) {
        SCOPED_TRACE(op == HAL_BRX_IF_MAC_DB_UNSET ? "unset" : "clear");
        isolated([&] {
            ASSERT_TRUE(segment("corvane2"));
            kestd_settings_set_evpn_mh_fast_local_protect(1);
            hal_brx_if_vport_entry v[2]{};
            ASSERT_TRUE(bond_vports(v));
            ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
            ASSERT_EQ(4u, kq_sim_object_count("fdb_protect"));
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_uc_local_protect_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(0, dispatch(op));
            EXPECT_NE(0u, kq_sim_object_count("fdb_protect"));
            EXPECT_TRUE(hal_brx_if_backup_nexthop_is_active(b_, bond_ifp_));
            EXPECT_EQ(1u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kGroup)));
            EXPECT_EQ(1, dispatch(op));
            EXPECT_EQ(0u, kq_sim_object_count("fdb_protect"));
            EXPECT_FALSE(hal_brx_if_backup_nexthop_is_active(b_, bond_ifp_));
            EXPECT_EQ(0u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kGroup)));
            forget_vports(v);
        });
    }
}

// corvane_a1's clear whose MAC delete the chip refuses answers 0 and leaves
// the bond active, with its use of the group: sent again, it deletes the
// MACs still redirected.
TEST_F(a1_backup, ARefusedClearDeletesTheMacsWhenSentAgain)
{
    isolated([&] {
        ASSERT_TRUE(segment());
        bond_macs(3);
        ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_uc_mac_addr_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, dispatch(HAL_BRX_IF_MAC_DB_CLEAR));
        kq_fdb_uc_mac_addr_params_t e{};
        EXPECT_TRUE(entry(2, &e));
        EXPECT_TRUE(hal_brx_if_backup_nexthop_is_active(b_, bond_ifp_));
        EXPECT_EQ(1u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kGroup)));
        EXPECT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_CLEAR));
        for (uint32_t n : {0u, 1u, 2u})
            EXPECT_FALSE(entry(n, &e)) << n;
        EXPECT_FALSE(hal_brx_if_backup_nexthop_is_active(b_, bond_ifp_));
        EXPECT_EQ(0u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kGroup)));
    });
}

// A MAC the restore sends back to the bond keeps its kind: a static MAC is
// static again, a learned one ageable.
TEST_F(a1_backup, ARestoredMacKeepsItsKind)
{
    const struct {
        uint32_t type;
        uint32_t entry_type;
    } rows[] = {{HAL_BRMAC_TYPE_STATIC, KQ_FDB_UC_STATIC}, {HAL_BRMAC_TYPE_DYNAMIC, KQ_FDB_UC_AGEABLE}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.type);
        isolated([&] {
            ASSERT_TRUE(segment("corvane2"));
            hal_brmac m = mac_on(bond_key(bond_), 0, vlan_);
            m.type = r.type;
            ASSERT_EQ(1, hal_brx_l2_mac_process(b_, &m, 0));
            ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
            ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_UNSET));
            kq_fdb_uc_mac_addr_params_t e{};
            ASSERT_TRUE(entry(0, &e));
            EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_DEST_LOG_PORT), e.dest_type);
            EXPECT_EQ(r.entry_type, static_cast<uint32_t>(e.entry_type));
        });
    }
}

// An unset that names the group the bond leaves (old) beside the one it
// restores from (new) ends the bond's use of both.
TEST_F(a1_backup, UnsetWithAnOldGroupReleasesBoth)
{
    isolated([&] {
        ASSERT_TRUE(segment("corvane2"));
        constexpr uint32_t kOld = 0x61;
        const uint32_t members[] = {kAnchor};
        kestd_l2_nhg_add(kOld, members, 1);
        ASSERT_EQ(1, hal_brx::backend_slot<slot::l2_nhg_add>(b_)(b_, hal_l2_nhg_find(kOld)));
        bond_macs(1);
        ASSERT_EQ(1, hal_brx_if_mac_user_db_process(b_, bond_ifp_, 0, kOld, HAL_BRX_IF_MAC_DB_SET));
        ASSERT_EQ(1u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kOld)));
        ASSERT_EQ(1, hal_brx_if_mac_user_db_process(b_, bond_ifp_, kOld, kGroup, HAL_BRX_IF_MAC_DB_UNSET));
        EXPECT_EQ(0u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kOld)));
        EXPECT_EQ(0u, hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kGroup)));
        EXPECT_FALSE(hal_brx_if_backup_nexthop_is_active(b_, bond_ifp_));
    });
}

// With verbose logging each MAC a set pushes is traced with the record's
// logical port as its destination, on both paths (the NVE port, whatever
// the record's destination type).
TEST_F(a1_backup, PerMacTraceNamesTheLogicalPort)
{
    for (const char *chip : {"corvane2", "corvane_a1"}) {
        SCOPED_TRACE(chip);
        isolated([&] {
            ASSERT_TRUE(segment(chip));
            bond_macs(1);
            hal_brx_logging |= HAL_BRX_LOG_VLAN_IF | HAL_BRX_LOG_VLAN_IF_VERBOSE;
            settle();
            ASSERT_EQ(1, dispatch(HAL_BRX_IF_MAC_DB_SET));
            kq_fdb_uc_mac_addr_params_t e{};
            ASSERT_TRUE(entry(0, &e));
            ASSERT_NE(e.dest_type, e.log_port);
            char m[18];
            const std::string line = "IF: " + name() + ": [set] : hw mac " + hal_mac_to_string(e.mac_addr, m) +
                                     " vid " + std::to_string(e.fid_vid) + " dest " +
                                     std::to_string(static_cast<int>(e.log_port)) + " type " +
                                     std::to_string(e.entry_type) + " action " + std::to_string(e.action);
            EXPECT_TRUE(logged(line)) << line;
        });
    }
}

// corvane_a1's totals line closes a run whose last records are left in the
// batch at the end of the walk; a run that ends on a full batch, already
// sent, writes none.
TEST_F(a1_backup, TotalsLineOnlyWhenRecordsAreLeftAtTheEnd)
{
    const struct {
        uint32_t macs;
        bool line;
    } rows[] = {{64, false}, {70, true}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.macs);
        isolated([&] {
            ASSERT_TRUE(segment());
            fdb_batch_size = 32;
            bond_macs(r.macs);
            hal_brx_logging |= HAL_BRX_LOG_VLAN_IF;
            const std::string n = std::to_string(r.macs);
            const struct {
                uint32_t op;
                std::string text;
            } ops[] = {
                {HAL_BRX_IF_MAC_DB_SET, "IF: " + name() + ": mac backup nh 0x60 set macs " + n + " -> " + n},
                {HAL_BRX_IF_MAC_DB_CLEAR, "IF: " + name() + ": mac backup nh 0x60 cleared macs " + n + " -> " + n},
            };
            for (const auto &op : ops) {
                settle();
                ASSERT_EQ(1, dispatch(op.op));
                EXPECT_FALSE(batches().empty());
                EXPECT_EQ(r.line, logged(op.text)) << op.text;
                EXPECT_EQ(r.line ? 1u : 0u, log_count("macs " + n + " -> "));
            }
        });
    }
}

} // namespace
} // namespace bond
