// The daemon's MACs into the simulated FDB (slots 58 to 62), in batches of
// the FDB batch size, and the FDB age time (slots 0 and 66).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <hal_core.h>
#include <kestd_test.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/core/hal_brx_platform_kqd.h"
#include "fdb_fixture.h"

namespace slot = hal_brx::slot;

namespace fdb {
namespace {

using hw_mac_table = mac_switch;

// Each row adds one MAC through the single-MAC slot and reads the entry back. A port destination
// must end up on that port's vport lid with a forward action, while the SVI, layer-3-only and CPU
// destinations must trap with log_port 0. The last two rows must answer 0.
TEST_F(hw_mac_table, one_mac_by_its_destination)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const uint32_t vport0 = vport_of(0);
        ASSERT_NE(0u, vport0);
        const struct {
            const char *what;
            uint32_t key_type, key_id, flags, type, vlan;
            uint8_t answer;
            uint32_t entry_type, action, lid;
        } rows[] = {
            {"static on a port", HAL_IF_TYPE_PORT, 0, 0, HAL_BRMAC_TYPE_STATIC, 0, 1, KQ_FDB_UC_STATIC,
             KQ_FDB_ACTION_FORWARD, vport0},
            {"dynamic on a port", HAL_IF_TYPE_PORT, 0, 0, HAL_BRMAC_TYPE_DYNAMIC, 0, 1, KQ_FDB_UC_AGEABLE,
             KQ_FDB_ACTION_FORWARD, vport0},
            {"the bridge's SVI", HAL_IF_TYPE_SVI, kBridge, 0, HAL_BRMAC_TYPE_STATIC, 0, 1, KQ_FDB_UC_STATIC,
             KQ_FDB_ACTION_TRAP, 0},
            {"layer-3 only, trapped", HAL_IF_TYPE_L3_ONLY, 7, HAL_BRMAC_FLAG_TRAP, HAL_BRMAC_TYPE_STATIC, 0, 1,
             KQ_FDB_UC_STATIC, KQ_FDB_ACTION_TRAP, 0},
            {"CPU", HAL_CPU_IF_KEY.type, HAL_CPU_IF_KEY.id, 0, HAL_BRMAC_TYPE_STATIC, 0, 1, KQ_FDB_UC_STATIC,
             KQ_FDB_ACTION_TRAP, 0},
            {"a VLAN without vFID", HAL_IF_TYPE_PORT, 0, 0, HAL_BRMAC_TYPE_STATIC, 100, 0, 0, 0, 0},
            {"a port outside the bridge", HAL_IF_TYPE_PORT, 3, 0, HAL_BRMAC_TYPE_STATIC, 0, 0, 0, 0, 0},
        };
        // Every row gets its own address, so an entry left by an earlier row cannot satisfy the
        // lookup of a later one. The first row uses 1, which the delete at the end relies on.
        uint32_t n = 0;
        for (const auto &r : rows) {
            SCOPED_TRACE(r.what);
            hal_brmac m = brmac(++n, 0, r.type);
            // Replaces the port 0 key that brmac() filled in, so the row alone decides the
            // destination.
            m.key = hal_if_key{r.key_type, r.key_id, 0, 0, {}};
            m.flags = r.flags;
            m.vlan = r.vlan;
            // Cleared for each row, since the refused rows check that their own add made no SDK
            // call.
            kq_sim_calls_clear();
            EXPECT_EQ(r.answer, hal_brx::backend_slot<slot::add_brmac>(b_)(b_, &m));
            kq_fdb_uc_mac_addr_params_t e{};
            if (!r.answer) {
                // A refusal has to come before the SDK is reached: neither a set call nor an entry
                // may be left behind.
                EXPECT_TRUE(calls_of("kq_api_fdb_uc_mac_addr_set").empty());
                EXPECT_FALSE(in_fdb(n));
                continue;
            }
            // Asserted rather than expected, because the comparisons below would otherwise read a
            // record that was never filled in.
            ASSERT_TRUE(in_fdb(n, 0, &e));
            EXPECT_EQ(r.entry_type, e.entry_type);
            EXPECT_EQ(r.action, e.action);
            EXPECT_EQ(r.lid, e.log_port);
        }
        // A delete takes the entry out again; a second one finds nothing.
        hal_brmac m = brmac(1, 0);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::del_brmac>(b_)(b_, &m));
        EXPECT_FALSE(in_fdb(1));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::del_brmac>(b_)(b_, &m)) << "a missing entry counts as deleted";
    });
}

// Ten thousand dynamic MACs, alternating between the two ports, go down in one call. The counts of
// the SDK calls show how the list was cut, and the slot's answer is the sum over the chunks.
TEST_F(hw_mac_table, a_batch_reaches_the_sdk_in_chunks_of_the_batch_size)
{
    isolated([&] {
        ASSERT_TRUE(start());
        std::vector<hal_brmac> macs;
        for (uint32_t i = 0; i < 10000; ++i)
            macs.push_back(brmac(i + 1, i % 2, HAL_BRMAC_TYPE_DYNAMIC));
        // Pointers are taken only once macs is complete: a push_back that reallocates would leave
        // the earlier ones dangling.
        std::vector<hal_brmac *> ptrs;
        for (auto &m : macs)
            ptrs.push_back(&m);
        kq_sim_calls_clear();
        const size_t health = kestd_health_update_count();
        EXPECT_EQ(10000u, hal_brx::backend_slot<slot::add_brmac_batch>(b_)(
                              b_, hal_brx_brmac_list{ptrs.size(), ptrs.size(), ptrs.data()}));
        // 10000 is two full chunks of 4096 and a rest of 1808, in that order.
        EXPECT_EQ((std::vector<unsigned long long>{4096, 4096, 1808}), set_counts(KQ_ACCESS_CMD_ADD));
        EXPECT_EQ(health, kestd_health_update_count());
        EXPECT_EQ(10000u, kq_sim_object_count("fdb_uc"));
        EXPECT_EQ(0u, hal_mac_count) << "the daemon's own MACs are not counted as learned";

        // After batch_size 32 the same list is written 32 at a time, and a
        // delete batch takes everything out.
        ASSERT_EQ(0, kestd::zof_write("/config/hal/brx/fdb/batch_size", "32"));
        kq_sim_calls_clear();
        // Only the first 100 pointers are passed, so chunks of 32 give three full calls and one of
        // 4.
        EXPECT_EQ(100u,
                  hal_brx::backend_slot<slot::del_brmac_batch>(b_)(b_, hal_brx_brmac_list{100, 100, ptrs.data()}));
        EXPECT_EQ((std::vector<unsigned long long>{32, 32, 32, 4}), set_counts(KQ_ACCESS_CMD_DELETE));

        // An empty list with a null array must answer 0 without calling the SDK.
        kq_sim_calls_clear();
        EXPECT_EQ(0u, hal_brx::backend_slot<slot::add_brmac_batch>(b_)(b_, hal_brx_brmac_list{0, 0, nullptr}));
        EXPECT_TRUE(calls_of("kq_api_fdb_uc_mac_addr_set").empty());
    });
}

TEST_F(hw_mac_table, the_answer_counts_what_the_sdk_accepted)
{
    isolated([&] {
        ASSERT_TRUE(start());
        // The vFID may hold four entries, so of the ten distinct MACs added below, four are
        // accepted and the answer is 4 rather than 10.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_fdb_uc_limit_fid_set(brx_handle, KQ_ACCESS_CMD_SET, 0, vfid_, 4));
        std::vector<hal_brmac> macs;
        for (uint32_t i = 0; i < 10; ++i)
            macs.push_back(brmac(i + 1, 0));
        std::vector<hal_brmac *> ptrs;
        for (auto &m : macs)
            ptrs.push_back(&m);
        EXPECT_EQ(4u, hal_brx::backend_slot<slot::add_brmac_batch>(b_)(b_, hal_brx_brmac_list{10, 10, ptrs.data()}));
        EXPECT_TRUE(logged("ERR failed to update mac list 10 -> 4"));

        // Deleting entries of which some are gone counts the whole chunk.
        EXPECT_EQ(10u, hal_brx::backend_slot<slot::del_brmac_batch>(b_)(b_, hal_brx_brmac_list{10, 10, ptrs.data()}));
        // Only four entries existed, and all ten addresses were in the delete list, so nothing
        // remains.
        EXPECT_EQ(0u, kq_sim_object_count("fdb_uc"));

        // An empty list, a null list and an unknown operation number each answer 0.
        hal_brx_hw_mac_list empty{};
        EXPECT_EQ(0u, hal_brx_brmac_list_hw_set(b_, KQ_ACCESS_CMD_ADD, &empty));
        EXPECT_TRUE(logged_containing("ERR invalid parameters 0x"));
        EXPECT_EQ(0u, hal_brx_brmac_list_hw_set(b_, KQ_ACCESS_CMD_ADD, nullptr));
        EXPECT_EQ(0u, hal_brx_process_brmac(b_, 5, nullptr));
        EXPECT_TRUE(logged("ERR Invalid mac process operation"));
    });
}

TEST_F(hw_mac_table, age_time)
{
    isolated([&] {
        // No ports are joined, as the age time is set per partition.
        ASSERT_TRUE(start(0));
        EXPECT_EQ(33u, kq_sim_fdb_age_time(0)) << "set at the layer-2 module's initialisation";

        // Ethernet partitions up to the first of another type.
        hal_brx_swid_entry extra[] = {{0, 2, 0}, {1, 2, 0}, {2, 1, 0}, {3, 2, 0}};
        // The replacement entries live on this lambda's stack, so the global must be put back
        // before it returns.
        const hal_brx_swid_kvec saved = brx_swid_kvec;
        brx_swid_kvec = hal_brx_swid_kvec{4, 4, extra};
        // Zero and anything above the maximum become 1000000, a negative value becomes 1, and
        // values in between pass unchanged. The last row leaves 120 in place for the failure check
        // below.
        const struct {
            int32_t asked;
            uint32_t set;
        } rows[] = {{0, 1000000}, {-5, 1}, {2000000, 1000000}, {1000000, 1000000}, {120, 120}};
        for (const auto &r : rows) {
            SCOPED_TRACE(r.asked);
            EXPECT_EQ(1, hal_brx::backend_slot<slot::brmac_age_timer_set>(b_)(b_, r.asked));
            EXPECT_EQ(r.set, kq_sim_fdb_age_time(0));
            EXPECT_EQ(r.set, kq_sim_fdb_age_time(1));
            // Partition 2 has another type and ends the walk, so partition 3 keeps 0 although its
            // type matches that of 0 and 1.
            EXPECT_EQ(0u, kq_sim_fdb_age_time(2));
            EXPECT_EQ(0u, kq_sim_fdb_age_time(3));
        }
        // The fault hits the second set call, which is partition 1; partition 0 has taken the new
        // 50 by then, and the slot still answers 0.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_age_time_set", 13, KQ_SIM_FAULT_NTH, 2));
        EXPECT_EQ(0, hal_brx::backend_slot<slot::brmac_age_timer_set>(b_)(b_, 50));
        EXPECT_EQ(50u, kq_sim_fdb_age_time(0));
        EXPECT_EQ(120u, kq_sim_fdb_age_time(1)) << "the failing partition keeps its age time";
        EXPECT_TRUE(logged(std::string("ERR age_time set failed ") + kq_status_str(KQ_STATUS_PARAM_ERROR) +
                           " on swid 1"));
        brx_swid_kvec = saved;
    });
}

TEST(hw_mac_collector, capacity_and_flush_when_full)
{
    struct seen {
        std::vector<uint32_t> flushes;
    } s;
    // The callback captures nothing and reaches the list of flush sizes only through the user
    // pointer.
    auto cb = [](uint8_t, const kq_fdb_uc_mac_addr_params_t *, uint32_t count, void *user) {
        static_cast<seen *>(user)->flushes.push_back(count);
    };
    // A capacity above the most holds the most: its 1369th add hands on 1368
    // (capacity 0 does the same, below).
    {
        hal_brx_brmac_collector *c = hal_brx_brmac_collector_new(0, 5000, cb, &s);
        const kq_fdb_uc_mac_addr_params_t rec{};
        for (int i = 0; i < 1369; ++i)
            hal_brx_brmac_collector_add(c, &rec);
        EXPECT_EQ((std::vector<uint32_t>{1368}), s.flushes);
        // Freed with one record still held; the sizes are then cleared so that the second
        // collector starts from an empty list.
        hal_brx_brmac_collector_free(c);
        s.flushes.clear();
    }
    hal_brx_brmac_collector *c = hal_brx_brmac_collector_new(0, 0, cb, &s);
    const kq_fdb_uc_mac_addr_params_t rec{};
    for (int i = 0; i < 1369; ++i)
        hal_brx_brmac_collector_add(c, &rec);
    EXPECT_EQ((std::vector<uint32_t>{1368}), s.flushes);
    // Of 1369 records 1368 have gone out, so the first flush hands on the remaining one and the
    // second has nothing to pass.
    hal_brx_brmac_collector_flush(c);
    hal_brx_brmac_collector_flush(c);
    EXPECT_EQ((std::vector<uint32_t>{1368, 1}), s.flushes) << "an empty collector is not handed on";
    hal_brx_brmac_collector_free(c);
    // Flush and free must both accept a null collector.
    hal_brx_brmac_collector_flush(nullptr);
    hal_brx_brmac_collector_free(nullptr);
}

} // namespace
} // namespace fdb
