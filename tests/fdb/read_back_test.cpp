// The FDB read back (slots 55 and 63), learned layer-3 MACs on routed VLANs,
// the flushes (slots 64 and 65, by VLAN) and the bump, against the
// simulated FDB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <hal_carrier.h>
#include <kestd_test.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/interface/hal_brx_if_membership.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/l2/hal_brx_brmac.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_l2_l3mac.h"
#include "backend/brx/l2/hal_brx_l2_vlan.h"
#include "backend/brx/core/hal_brx_platform_kqd.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "fdb_fixture.h"

namespace slot = hal_brx::slot;

namespace fdb {
namespace {

// The clock and the record stamps count in microseconds, so this is one second.
constexpr uint64_t kSecond = 1000000;

// Keeps the table of the latest read so that a test can look MACs up in it. Pointers from
// reported() point into that table and are valid only until the next read() or drop().
class read_back : public mac_switch {
protected:
    hash_table_t *table_ = nullptr;

    ~read_back() override { drop(); }

    void drop()
    {
        if (!table_)
            return;
        // The table's values are malloc memory owned by the caller. The walk frees each one and
        // has its entry removed, so the table is empty by the time it is freed itself.
        hash_table_foreach(
            table_, [](void *v, void *) { std::free(v); return HASH_TABLE_WALK_REMOVE; }, nullptr);
        hash_table_free(table_);
        // Cleared so that the destructor, or a later read(), does not free the same table twice.
        table_ = nullptr;
    }

    // Slot 55: the number of MACs reported.
    int read()
    {
        // The previous result is released first, since the pointer to it is about to be
        // overwritten.
        drop();
        // Starts at 0 so that the 1 expected below can only have been written by the slot.
        uint8_t age = 0;
        table_ = hal_brx::backend_slot<slot::brmac_get_all>(b_)(b_, 0, 1, &age);
        EXPECT_EQ(1, age);
        // A missing table gives -1, which keeps a failed read apart from an empty one, which gives
        // 0.
        return table_ ? hash_table_count(table_) : -1;
    }

    hal_brmac *reported(uint32_t n, uint32_t vlan = 0)
    {
        // The lookup takes the whole structure as its key, so the fields not set here have to be
        // zero. The VLAN is 0 unless the caller asks for another.
        hal_brmac_key k{};
        std::memcpy(k.mac, mac_n(n).b, 6);
        k.bridge_id = kBridge;
        k.vlan = vlan;
        void *v = nullptr;
        return table_ && hash_table_find(table_, &k, sizeof(k), &v) ? static_cast<hal_brmac *>(v) : nullptr;
    }

    // A routed VLAN (no bridge) with its vFID, in learn mode 2.
    hal_brx_bridge_vlan_info *routed_vlan(uint16_t *vfid)
    {
        // EXPECT and a plain return are used because an ASSERT cannot stand in a function that
        // returns a value. Callers therefore have to check for null before they use the entry.
        hal_brx_bridge_vlan_info *e = hal_brx_vlan_alloc(b_, 0, 0, 0, 0, 0, 0, nullptr);
        EXPECT_NE(nullptr, e);
        if (!e)
            return nullptr;
        e->learn_mode = 2;
        *vfid = static_cast<uint16_t>(hal_brx_vid_vfid_get(b_, 0, e->vlan));
        return e;
    }
};

// Five records cover the cases: MACs 1 and 2 on the forwarding port 0, learned and static; 3 and 4
// the same on the discarding port 1; and 5 in a FID without a VLAN entry. Only 3 and 5 are stale,
// because a static entry does not depend on the port's state, so three MACs are reported.
TEST_F(read_back, valid_macs_come_back_stale_ones_are_deleted)
{
    isolated([&] {
        ASSERT_TRUE(start());
        port_[1]->hal_if.fwd_state = 1; // discarding: neither learning nor forwarding
        // Made directly through the SDK, so the backend has no VLAN entry for this FID and cannot
        // place a MAC found in it.
        kq_bridge_id_t unknown = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_CREATE, &unknown));
        fdb_put({sdk_mac(1, vport_of(0)), sdk_mac(2, vport_of(0), KQ_FDB_UC_STATIC), sdk_mac(3, vport_of(1)),
                 sdk_mac(4, vport_of(1), KQ_FDB_UC_STATIC), sdk_mac(5, vport_of(0), KQ_FDB_UC_AGEABLE, unknown)});
        // Ageing does not remove the entry from the chip. It only makes the read report MAC 1 as
        // inactive, which is the 0 in the first row below.
        ASSERT_EQ(0, kq_sim_fdb_age(0, vfid_, mac_n(1).b));
        // The same MAC key seen again in a second partition.
        hal_brx_swid_entry two[] = {{0, 2, 0}, {1, 2, 0}};
        const hal_brx_swid_kvec saved = brx_swid_kvec;
        brx_swid_kvec = hal_brx_swid_kvec{2, 2, two};
        // The copy in partition 1 sits on port 1, while the row for MAC 2 expects port 0 and
        // partition 0: the first entry found is kept and the second adds nothing to the count.
        fdb_put({sdk_mac(2, vport_of(1), KQ_FDB_UC_STATIC)}, 1);
        kq_sim_calls_clear();
        hal_mac_count = 10;

        EXPECT_EQ(3, read());
        // 10 less MACs 3 and 5 is 8; reading the valid entries does not change the count.
        EXPECT_EQ(8u, hal_mac_count) << "less the two stale entries deleted";
        brx_swid_kvec = saved;
        const struct {
            uint32_t n, type;
            uint8_t active;
            uint32_t port;
        } rows[] = {{1, HAL_BRMAC_TYPE_DYNAMIC, 0, 0}, {2, HAL_BRMAC_TYPE_STATIC, 1, 0}, {4, HAL_BRMAC_TYPE_STATIC, 1, 1}};
        for (const auto &r : rows) {
            SCOPED_TRACE(r.n);
            const hal_brmac *m = reported(r.n);
            ASSERT_NE(nullptr, m);
            EXPECT_EQ(r.type, m->type);
            EXPECT_EQ(r.active, m->active);
            EXPECT_EQ(HAL_IF_TYPE_PORT, m->key.type);
            EXPECT_EQ(r.port, m->key.id);
            EXPECT_EQ(0u, m->swid);
        }
        EXPECT_TRUE(logged_containing("ERR cannot find vfid entry, brmac 02:00:00:00:00:05"));
        EXPECT_FALSE(in_fdb(3));
        EXPECT_FALSE(in_fdb(5, unknown));
        EXPECT_TRUE(in_fdb(1));
        // The single element also shows that partition 1, which had nothing stale, was sent no
        // delete at all.
        EXPECT_EQ((std::vector<unsigned long long>{2}), set_counts(KQ_ACCESS_CMD_DELETE))
            << "stale entries go in one delete per partition";
    });
}

// A MAC learned on an individual bond member is reported with the member
// flag, and, in a bridge that is not VLAN-aware, on the member's bond.
TEST_F(read_back, macs_of_an_individual_member_are_reported_on_its_bond)
{
    isolated([&] {
        ASSERT_TRUE(start());
        // The flag and the bond number are set straight on the interface, and port 1 is left as it
        // was for comparison. MAC 1 must then be keyed by bond 7 instead of port 0, while MAC 2
        // keeps port 1 as its key.
        port_[0]->hal_if.flags |= HAL_BRX_IF_FLAG_INDIVIDUAL;
        port_[0]->hal_if.bond_id = 7;
        fdb_put({sdk_mac(1, vport_of(0)), sdk_mac(2, vport_of(1))});
        EXPECT_EQ(2, read());
        const hal_brmac *member = reported(1);
        ASSERT_NE(nullptr, member);
        EXPECT_EQ(HAL_IF_TYPE_BOND, member->key.type);
        EXPECT_EQ(7u, member->key.id);
        EXPECT_TRUE(member->flags & HAL_BRMAC_FLAG_INDIVIDUAL);
        const hal_brmac *other = reported(2);
        ASSERT_NE(nullptr, other);
        EXPECT_EQ(HAL_IF_TYPE_PORT, other->key.type);
        EXPECT_EQ(1u, other->key.id);
        EXPECT_FALSE(other->flags & HAL_BRMAC_FLAG_INDIVIDUAL);
        EXPECT_TRUE(in_fdb(1));
    });
}

// A page holds 64 records. A page that comes back full does not tell whether more follow, so a
// second read is needed to find the end, even though here it brings nothing new.
TEST_F(read_back, a_full_page_is_followed_by_one_more_read)
{
    isolated([&] {
        ASSERT_TRUE(start());
        std::vector<kq_fdb_uc_mac_addr_params_t> recs;
        for (uint32_t i = 0; i < 64; ++i)
            recs.push_back(sdk_mac(i + 1, vport_of(i % 2)));
        fdb_put(recs);
        kq_sim_calls_clear();
        EXPECT_EQ(64, read());
        EXPECT_EQ(2u, calls_of("kq_api_fdb_uc_mac_addr_get").size());
    });
}

TEST_F(read_back, learned_layer3_macs_age_on_routed_vlans)
{
    isolated([&] {
        // The clock is stopped at 1000 seconds before anything is recorded, so the ages below are
        // exact and do not depend on how long the test runs.
        kestd_clock_set_manual(1000 * kSecond);
        ASSERT_TRUE(start());
        uint16_t rvfid = 0;
        hal_brx_bridge_vlan_info *rv = routed_vlan(&rvfid);
        ASSERT_NE(nullptr, rv);
        // The record uses the port's own logical port, not a vport, together with the routed
        // VLAN's FID.
        fdb_put({sdk_mac(7, port_[0]->lid, KQ_FDB_UC_AGEABLE, rvfid)});

        EXPECT_EQ(0, read()) << "a MAC on a routed VLAN is kept by the backend, not reported";
        ASSERT_NE(nullptr, hal_brx_vlan_learned_l3mac_find(b_, 0, rv->vlan, mac_n(7).b, nullptr));
        // The clock has not moved since the read that made the record, so the age counts from 1000
        // seconds whichever of the two steps sets the stamp.
        ASSERT_EQ(0, kq_sim_fdb_age(0, rvfid, mac_n(7).b));
        kestd_clock_advance_us(299 * kSecond);
        EXPECT_EQ(0, read());
        EXPECT_TRUE(in_fdb(7, rvfid)) << "aged for 299 seconds";
        EXPECT_NE(nullptr, hal_brx_vlan_learned_l3mac_find(b_, 0, rv->vlan, mac_n(7).b, nullptr));
        // One more second makes 299 into 300, the first age at which the entry goes. It has to
        // leave the chip, the VLAN's records and the global table together.
        kestd_clock_advance_us(kSecond);
        EXPECT_EQ(0, read());
        EXPECT_FALSE(in_fdb(7, rvfid)) << "aged for 300 seconds";
        EXPECT_EQ(nullptr, hal_brx_vlan_learned_l3mac_find(b_, 0, rv->vlan, mac_n(7).b, nullptr));
        EXPECT_EQ(0, hash_table_count(hal_brx::l2_data()->learned_l3mac_ht));
    });
}

// Each record is held twice, in its VLAN's table and in a global one, so the global count is
// checked after changes made through a VLAN. The logical ports are plain numbers, as nothing here
// has to exist in the chip.
TEST_F(read_back, learned_layer3_mac_records)
{
    isolated([&] {
        ASSERT_TRUE(start(0));
        uint16_t vfid_a = 0, vfid_b = 0;
        hal_brx_bridge_vlan_info *a = routed_vlan(&vfid_a);
        hal_brx_bridge_vlan_info *b = routed_vlan(&vfid_b);
        ASSERT_TRUE(a && b);
        hash_table_t *global = hal_brx::l2_data()->learned_l3mac_ht;
        EXPECT_EQ(1, hal_brx_vlan_learned_l3mac_set(b_, 0, a->vlan, mac_n(1).b, 0x100, 5));
        // Setting a known MAC again still answers 1 but changes neither port nor stamp, so 0x200
        // and 9 are dropped.
        EXPECT_EQ(1, hal_brx_vlan_learned_l3mac_set(b_, 0, a->vlan, mac_n(1).b, 0x200, 9));
        const hal_brx_vlan_learned_l3mac_entry *e = hal_brx_vlan_learned_l3mac_find(b_, 0, a->vlan, mac_n(1).b, a);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(0x100u, e->lid) << "the first record stays";
        EXPECT_EQ(5u, e->stamp_us);
        EXPECT_EQ(0, hal_brx_vlan_learned_l3mac_set(b_, 0, 4000, mac_n(1).b, 0x100, 5)) << "no such VLAN";
        // The stamp is 5, so the difference is 299999999 microseconds. The age is in whole
        // seconds, rounded down: 299, not 300.
        EXPECT_EQ(299u, hal_brx_vlan_learned_l3mac_age_get(b_, e, 5 + 299 * kSecond + 999999));
        hal_brx_vlan_learned_l3mac_set(b_, 0, a->vlan, mac_n(2).b, 0x200, 0);
        hal_brx_vlan_learned_l3mac_set(b_, 0, b->vlan, mac_n(3).b, 0x200, 0);
        hal_brx_vlan_learned_l3mac_set(b_, 0, b->vlan, mac_n(4).b, 0x300, 0);
        // MACs 1 and 2 in the first VLAN, 3 and 4 in the second. The repeated set of MAC 1 did not
        // add a record.
        EXPECT_EQ(4, hash_table_count(global));

        // The VLAN and the port both have to match: MAC 2 goes, MAC 1 stays because it is on
        // 0x100, and MAC 3 stays because it is in the other VLAN although it is on 0x200 as well.
        hal_brx_vlan_learned_l3mac_flush(b_, 0, a->vlan, 0x200);
        EXPECT_EQ(nullptr, hal_brx_vlan_learned_l3mac_find(b_, 0, a->vlan, mac_n(2).b, nullptr));
        EXPECT_NE(nullptr, hal_brx_vlan_learned_l3mac_find(b_, 0, a->vlan, mac_n(1).b, nullptr));
        kestd_issu_in_progress_set(1);
        hal_brx_vlan_learned_l3mac_flush(b_, 0, 0, 0);
        EXPECT_EQ(3, hash_table_count(global)) << "nothing over all VLANs during an upgrade";
        kestd_issu_in_progress_set(0);
        // VLAN 0 stands for all VLANs, still limited to the given port. This takes MAC 3 and
        // leaves MACs 1 and 4.
        hal_brx_vlan_learned_l3mac_flush(b_, 0, 0, 0x200);
        EXPECT_EQ(nullptr, hal_brx_vlan_learned_l3mac_find(b_, 0, b->vlan, mac_n(3).b, nullptr));
        // Destroying the VLAN's table must also take its MAC 4 out of the global table, which
        // would otherwise keep a record of a VLAN table that is gone.
        hal_brx_vlan_learned_l3mac_ht_destroy(b_, 0, b->vlan);
        EXPECT_EQ(nullptr, b->learned_l3mac_ht);
        EXPECT_EQ(1, hash_table_count(global)) << "only the first VLAN's record is left";
    });
}

TEST_F(read_back, one_mac)
{
    isolated([&] {
        ASSERT_TRUE(start());
        fdb_put({sdk_mac(1, vport_of(1), KQ_FDB_UC_STATIC)});
        // Only the MAC and the bridge are filled in. The VLAN stays 0, and the lookup writes the
        // type and the interface key into the same structure.
        hal_brmac m{};
        std::memcpy(m.mac, mac_n(1).b, 6);
        m.bridge_id = kBridge;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::brmac_get_by_mac_and_bridge_id>(b_)(b_, &m));
        EXPECT_EQ(HAL_BRMAC_TYPE_STATIC, m.type);
        EXPECT_EQ(1u, m.key.id);
        // Copied from a query that has been answered, so the VLAN is set back to 0 before it is
        // used again.
        hal_brmac missing = m;
        missing.mac[5] = 9;
        missing.vlan = 0;
        EXPECT_EQ(0, hal_brx::backend_slot<slot::brmac_get_by_mac_and_bridge_id>(b_)(b_, &missing));
        // Also answers 0, but for another reason: VLAN 100 has no FID to search in, and that is
        // logged.
        missing.vlan = 100;
        EXPECT_EQ(0, hal_brx::backend_slot<slot::brmac_get_by_mac_and_bridge_id>(b_)(b_, &missing));
        EXPECT_TRUE(logged("ERR vfid not set for vlan 100"));
    });
}

class flushes : public read_back {};

TEST_F(flushes, by_port)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const uint32_t lid = port_[0]->lid;
        fdb_put({sdk_mac(1, lid), sdk_mac(2, lid), sdk_mac(3, lid, KQ_FDB_UC_STATIC), sdk_mac(4, port_[1]->lid)});
        uint16_t rvfid = 0;
        hal_brx_bridge_vlan_info *rv = routed_vlan(&rvfid);
        ASSERT_NE(nullptr, rv);
        // The three records differ in their logical port: port 0 itself, port 0's vport and port
        // 1. Flushing port 0 has to take the first two and leave the third.
        ASSERT_EQ(1, hal_brx_vlan_learned_l3mac_set(b_, 0, rv->vlan, mac_n(10).b, lid, 0));
        ASSERT_EQ(1, hal_brx_vlan_learned_l3mac_set(b_, 0, rv->vlan, mac_n(11).b, vport_of(0), 0));
        ASSERT_EQ(1, hal_brx_vlan_learned_l3mac_set(b_, 0, rv->vlan, mac_n(12).b, port_[1]->lid, 0));

        kestd_issu_in_progress_set(1);
        kq_sim_calls_clear();
        // The slot answers success although nothing is flushed, so a caller cannot tell from the
        // answer that the MACs are still there.
        EXPECT_EQ(1, hal_brx::backend_slot<slot::brmac_del_by_port>(b_)(b_, &port_[0]->hal_if.key));
        EXPECT_TRUE(calls_of("kq_api_fdb_uc_flush_port_set").empty()) << "not during an upgrade";
        EXPECT_TRUE(in_fdb(1));
        kestd_issu_in_progress_set(0);

        hal_mac_count = 10;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::brmac_del_by_port>(b_)(b_, &port_[0]->hal_if.key));
        EXPECT_EQ(1u, calls_of("kq_api_fdb_uc_flush_port_set").size());
        EXPECT_FALSE(in_fdb(1));
        EXPECT_FALSE(in_fdb(2));
        EXPECT_TRUE(in_fdb(3)) << "static entries stay";
        EXPECT_TRUE(in_fdb(4));
        EXPECT_EQ(7u, hal_mac_count) << "less the three the port held";
        EXPECT_EQ(nullptr, hal_brx_vlan_learned_l3mac_find(b_, 0, rv->vlan, mac_n(10).b, nullptr));
        EXPECT_EQ(nullptr, hal_brx_vlan_learned_l3mac_find(b_, 0, rv->vlan, mac_n(11).b, nullptr));
        EXPECT_NE(nullptr, hal_brx_vlan_learned_l3mac_find(b_, 0, rv->vlan, mac_n(12).b, nullptr));

        // A port without MACs counts one; the count does not go below 0.
        const struct {
            uint32_t before, after;
        } rows[] = {{5, 4}, {0, 0}};
        for (const auto &r : rows) {
            hal_mac_count = r.before;
            EXPECT_EQ(1, hal_brx::backend_slot<slot::brmac_del_by_port>(b_)(b_, &port_[1]->hal_if.key));
            EXPECT_EQ(r.after, hal_mac_count);
        }
        // A port key not used elsewhere in this test is still answered with success.
        const hal_if_key none{HAL_IF_TYPE_PORT, 3, 0, 0, {}};
        EXPECT_EQ(1, hal_brx::backend_slot<slot::brmac_del_by_port>(b_)(b_, &none));
    });
}

TEST_F(flushes, learning_off_flushes_the_port_unless_told_not_to)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const uint32_t lid = port_[0]->lid;
        // The round that keeps the MAC comes first, so MAC 1 is still in the FDB when the second
        // round puts it again under the same key. The flag is set or cleared explicitly each time,
        // so neither round relies on the state the other left.
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(keep);
            fdb_put({sdk_mac(1, lid)});
            port_[0]->hal_if.flags = keep ? port_[0]->hal_if.flags | HAL_IF_FLAG_NO_LEARN_FLUSH
                                          : port_[0]->hal_if.flags & ~HAL_IF_FLAG_NO_LEARN_FLUSH;
            kq_sim_calls_clear();
            EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_fdb_fid_port_learn_mode_set(b_, port_[0], 0, vlan_, 0));
            EXPECT_EQ(keep ? 0u : 1u, calls_of("kq_api_fdb_uc_flush_port_set").size());
            EXPECT_EQ(keep, in_fdb(1));
        }
    });
}

TEST_F(flushes, by_bridge_port_and_vlan)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const uint32_t v0 = vport_of(0), v1 = vport_of(1);
        fdb_put({sdk_mac(1, v0), sdk_mac(2, v0, KQ_FDB_UC_STATIC), sdk_mac(3, v1), sdk_mac(4, v1, KQ_FDB_UC_STATIC)});
        kq_sim_calls_clear();
        // The last argument, 1, skips the walk over the entries. What is left is one SDK flush for
        // the port and FID, which removes the learned MAC 1 but not the static MAC 2.
        EXPECT_EQ(1, hal_brx::backend_slot<slot::brmac_del_by_bridge_port>(b_)(b_, &port_[0]->hal_if.key, kBridge, 1));
        EXPECT_EQ(1u, calls_of("kq_api_fdb_uc_flush_port_fid_set").size());
        EXPECT_FALSE(in_fdb(1));
        EXPECT_TRUE(in_fdb(2)) << "skip-walk leaves what the SDK's flush keeps";
        // With the walk, the port's static entry is deleted too. MACs 3 and 4 share the FID but
        // are on port 1, so they have to survive both calls.
        EXPECT_EQ(1, hal_brx::backend_slot<slot::brmac_del_by_bridge_port>(b_)(b_, &port_[0]->hal_if.key, kBridge, 0));
        EXPECT_FALSE(in_fdb(2));
        EXPECT_TRUE(in_fdb(3));
        EXPECT_TRUE(in_fdb(4));
        EXPECT_EQ(0, hal_brx::backend_slot<slot::brmac_del_by_bridge_port>(b_)(b_, &port_[0]->hal_if.key, 77, 0))
            << "no such bridge";

        // A VXLAN key ends at once, whichever way it comes in.
        const hal_if_key vxlan{3, 1, 5000, 0, {}};
        // The count is cleared once for everything that follows: neither the three VXLAN calls nor
        // the bond member's flush may reach the SDK. The three answers differ, 0, 1 and 0, though
        // none of them does any work.
        kq_sim_calls_clear();
        EXPECT_EQ(0, hal_brx::backend_slot<slot::brmac_del_by_bridge_port>(b_)(b_, &vxlan, kBridge, 0));
        EXPECT_EQ(1, hal_brx_brmac_del_by_vlan_port(b_, &vxlan, vlan_, 0));
        EXPECT_EQ(0, hal_brx::backend_slot<slot::brmac_del_by_port>(b_)(b_, &vxlan)) << "the answer of slot 65";
        EXPECT_EQ(0u, kq_sim_call_count());

        // A bond member port is left alone.
        hal_brx_port_get(b_, 1)->flags |= HAL_BRX_IF_LID_FLAG_LAG_MEMBER;
        EXPECT_EQ(1, hal_brx_brmac_del_by_vlan_port(b_, &port_[1]->hal_if.key, vlan_, 0));
        EXPECT_EQ(0u, kq_sim_call_count());
        EXPECT_TRUE(in_fdb(3));
    });
}

// The walk's delete refused leaves the interface's MACs in the chip: the
// flush answers failure, and sent again it leaves the chip of a flush the
// chip took at once.
TEST_F(flushes, a_refused_delete_of_the_walk_fails_the_flush_by_bridge_port)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const uint32_t v0 = vport_of(0), v1 = vport_of(1);
        // The first round runs without a fault and keeps a picture of the simulated chip. The
        // second has its delete refused, sends the flush again and must end with the same picture.
        std::vector<std::string> fault_free;
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(refused);
            // The first round leaves only MAC 4, so putting all three again gives both rounds the
            // same start. The static MAC 2 is what makes the walk send a delete, as the SDK's own
            // flush leaves it in place.
            fdb_put({sdk_mac(2, v0, KQ_FDB_UC_STATIC), sdk_mac(5, v0), sdk_mac(4, v1, KQ_FDB_UC_STATIC)});
            if (refused) {
                // Set after the entries are in place and for one call only, so it is the walk's
                // delete that is refused and the repeated flush goes through.
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_uc_mac_addr_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            }
            const auto flush = [&] {
                return hal_brx::backend_slot<slot::brmac_del_by_bridge_port>(b_)(b_, &port_[0]->hal_if.key, kBridge, 0);
            };
            if (refused) {
                EXPECT_EQ(0, flush()) << "the chip kept the port's MACs";
                EXPECT_TRUE(in_fdb(2));
            }
            EXPECT_EQ(1, flush());
            EXPECT_FALSE(in_fdb(2));
            EXPECT_TRUE(in_fdb(4));
            if (!refused) {
                fault_free = kq_sim_picture();
                continue;
            }
            EXPECT_EQ(fault_free, kq_sim_picture());
        }
    });
}

TEST_F(flushes, by_vlan)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "br2", 2, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0,
                                                                 0, 300, nullptr));
        // MAC 5 is put in this second bridge's FID, on a port whose other MACs are flushed, to
        // show that the flush stays within one VLAN.
        const auto vfid2 = static_cast<uint16_t>(
            hal_brx_vid_vfid_get(b_, 2, static_cast<uint16_t>(hal_brx_bridge_id_to_vlan(b_, 2, nullptr))));
        fdb_put({sdk_mac(1, vport_of(0)), sdk_mac(2, vport_of(0), KQ_FDB_UC_STATIC), sdk_mac(3, vport_of(1)),
                 sdk_mac(4, vport_of(1), KQ_FDB_UC_STATIC), sdk_mac(5, vport_of(1), KQ_FDB_UC_STATIC, vfid2)});
        router_mac_count = 0;
        // Deliberately not the number of entries in the chip, which is five. Subtracting the four
        // that are removed would give 36, so the 1 expected below can only come from a fresh
        // count.
        hal_mac_count = 40;
        kq_sim_calls_clear();
        EXPECT_EQ(1, hal_brx_brmac_del_by_vlan(b_, kBridge, vlan_, 0));
        EXPECT_EQ(1u, calls_of("kq_api_fdb_uc_flush_fid_set").size());
        EXPECT_EQ(1u, calls_of("kq_api_fdb_mc_flush_fid_set").size());
        EXPECT_EQ((std::vector<unsigned long long>{2}), set_counts(KQ_ACCESS_CMD_DELETE)) << "the static ones";
        EXPECT_EQ(1u, kq_sim_object_count("fdb_uc"));
        EXPECT_EQ(1u, hal_mac_count) << "re-read from the SDK";
        // An unknown VLAN counts as already flushed and is answered with success.
        EXPECT_EQ(1, hal_brx_brmac_del_by_vlan(b_, kBridge, 999, 0)) << "no such bridge VLAN";
    });
}

TEST_F(flushes, bump)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "br2", 2, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0,
                                                                 0, 300, nullptr));
        std::vector<kq_fdb_uc_mac_addr_params_t> recs;
        for (uint32_t i = 0; i < 100; ++i)
            recs.push_back(sdk_mac(i + 1, vport_of(0)));
        recs.push_back(sdk_mac(500, vport_of(0), KQ_FDB_UC_STATIC));
        fdb_put(recs);
        hal_mac_count = 100;
        kq_sim_calls_clear();
        // A count of 0 removes 64 MACs: 101 entries become 37 and the MAC count goes from 100 to
        // 36. One read is enough, since it finds ageable MACs in this VLAN.
        EXPECT_EQ(1, hal_brx_brmac_bump(b_, kBridge, vlan_, 0));
        EXPECT_EQ(37u, kq_sim_object_count("fdb_uc"));
        EXPECT_EQ(36u, hal_mac_count);
        EXPECT_EQ(1u, calls_of("kq_api_fdb_uc_mac_addr_get").size());

        // No ageable MAC in br2's VLAN: once more over all FIDs.
        kq_sim_calls_clear();
        // The first read, limited to br2's FID, finds nothing, so the second takes 10 MACs from
        // the other bridge. That leaves 27 entries, 26 of them ageable.
        EXPECT_EQ(1, hal_brx_brmac_bump(b_, 2, hal_brx_bridge_id_to_vlan(b_, 2, nullptr), 10));
        EXPECT_EQ(2u, calls_of("kq_api_fdb_uc_mac_addr_get").size());
        EXPECT_EQ(27u, kq_sim_object_count("fdb_uc"));
        // Fewer than the 64 asked for are left, and removing those 26 still counts as success. The
        // next call finds none and answers 0.
        EXPECT_EQ(1, hal_brx_brmac_bump(b_, kBridge, vlan_, 64));
        EXPECT_EQ(0, hal_brx_brmac_bump(b_, kBridge, vlan_, 64)) << "only the static entry is left";
        EXPECT_EQ(1u, kq_sim_object_count("fdb_uc"));

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_uc_mac_addr_get", KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_brmac_bump(b_, kBridge, vlan_, 1));
        EXPECT_TRUE(logged(std::string("ERR get failed: ") + kq_status_str(KQ_STATUS_PARAM_ERROR)));
    });
}

} // namespace
} // namespace fdb
