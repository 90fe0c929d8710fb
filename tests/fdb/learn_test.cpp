// FDB notifications against the simulated FDB: which records are learned,
// deleted or left alone, the order of the SDK calls, the daemon's callback
// and the MAC limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "fdb_fixture.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/l2/hal_brx_brmac.h"
#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/l2/hal_brx_l2.h"

namespace slot = hal_brx::slot;

namespace fdb {
namespace {

class learning : public mac_switch {
protected:
    kq_fdb_notify_data_t block_{};

    bool start_learning(unsigned members = 2)
    {
        if (!start(members))
            return false;
        hal_brx::backend_slot<slot::brmac_cb_register>(b_)(b_, kestd_brmac_cb);
        return true;
    }
    void note(uint32_t type, uint32_t n, uint32_t lid, uint16_t fid = 0)
    {
        ASSERT_GE(kq_sim_fdb_notify_add(&block_, type, fid ? fid : vfid_, mac_n(n).b, lid), 0);
    }
    void event()
    {
        hal_brx_brmac_event(&block_);
        block_ = kq_fdb_notify_data_t{};
    }
};

TEST_F(learning, blocks_the_backend_does_not_handle)
{
    isolated([&] {
        ASSERT_TRUE(start_learning());
        for (uint32_t i = 0; i < 81; ++i)
            note(KQ_FDB_NOTIFY_LEARNED, i + 1, vport_of(0));
        kq_sim_calls_clear();
        event();
        hal_brx_brmac_event(nullptr);
        event(); // empty
        EXPECT_EQ(0u, kestd_brmac_cb_count());
        EXPECT_EQ(0u, kq_sim_object_count("fdb_uc"));
        EXPECT_TRUE(calls_of("kq_api_fdb_uc_mac_addr_set").empty());

        // Outside control-learn a block is only reported.
        hal_brx::l2_data()->learn_mode = 1;
        note(KQ_FDB_NOTIFY_LEARNED, 1, vport_of(0));
        event();
        EXPECT_EQ(1u, kestd_brmac_cb_count());
        EXPECT_EQ(0u, kq_sim_object_count("fdb_uc"));
    });
}

TEST_F(learning, a_mixed_block)
{
    isolated([&] {
        ASSERT_TRUE(start_learning());
        // A second bridge whose VLAN port 0 is not a member of.
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "br2", 2, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0,
                                                                 0, 300, nullptr));
        const uint32_t vlan2 = hal_brx_bridge_id_to_vlan(b_, 2, nullptr);
        const auto vfid2 = static_cast<uint16_t>(hal_brx_vid_vfid_get(b_, 2, static_cast<uint16_t>(vlan2)));
        port_[1]->hal_if.flags &= ~HAL_IF_FLAG_LEARNING;
        const uint32_t v0 = vport_of(0), v1 = vport_of(1);

        const struct {
            const char *what;
            uint32_t type, n, lid;
            uint16_t fid;
            bool learned;
        } rows[] = {
            {"learned on port 0's vport", KQ_FDB_NOTIFY_LEARNED, 1, v0, 0, true},
            {"a new MAC on port 0's vport", KQ_FDB_NOTIFY_NEW_MAC_LAG, 2, v0, 0, true},
            {"all-zero MAC", KQ_FDB_NOTIFY_LEARNED, 0, v0, 0, false},
            {"no learning on the interface", KQ_FDB_NOTIFY_LEARNED, 3, v1, 0, false},
            {"a vport the interface does not use in that VLAN", KQ_FDB_NOTIFY_LEARNED, 4, v0, vfid2, false},
            {"an unknown vport", KQ_FDB_NOTIFY_LEARNED, 5, 0x2000ffffu, 0, false},
            {"a FID the backend does not know", KQ_FDB_NOTIFY_LEARNED, 6, v0, 0x3333, false},
            {"tunnel entries flushed", KQ_FDB_NOTIFY_FLUSH_TUNNEL, 7, 0, 0, false},
            {"aged", KQ_FDB_NOTIFY_AGED, 8, v0, 0, false},
        };
        for (const auto &r : rows) {
            const mac_addr zero{};
            ASSERT_GE(kq_sim_fdb_notify_add(&block_, r.type, r.fid ? r.fid : vfid_, r.n ? mac_n(r.n).b : zero.b,
                                            r.lid),
                      0);
        }
        kq_sim_calls_clear();
        event();
        for (const auto &r : rows) {
            SCOPED_TRACE(r.what);
            EXPECT_EQ(r.learned, in_fdb(r.n, r.fid));
        }
        // The four deletes (all-zero MAC, no learning, wrong vport, unknown
        // vport) go first, in one call; then the two learns.
        std::vector<std::pair<unsigned long long, unsigned long long>> seen;
        for (const auto &c : calls_of("kq_api_fdb_uc_mac_addr_set"))
            seen.emplace_back(call_arg_num(c, "cmd").value_or(0), call_arg_num(c, "count").value_or(0));
        EXPECT_EQ((std::vector<std::pair<unsigned long long, unsigned long long>>{{3, 4}, {1, 2}}), seen);
        EXPECT_EQ(1u, kestd_brmac_cb_count());
        EXPECT_EQ(2u, hal_mac_count);
        EXPECT_TRUE(logged("FDB-trap-event: Tunnel mac entries flushed"));
        EXPECT_TRUE(logged_containing("vfid_bridge_vid_get failed() for fid 13107"));
        kq_fdb_uc_mac_addr_params_t e{};
        ASSERT_TRUE(in_fdb(1, 0, &e));
        EXPECT_EQ(KQ_FDB_UC_AGEABLE, e.entry_type);
        EXPECT_EQ(v0, e.log_port);

        // A block with nothing to learn deletes and does not call back.
        note(KQ_FDB_NOTIFY_LEARNED, 9, v1);
        event();
        EXPECT_EQ(1u, kestd_brmac_cb_count());
    });
}

TEST_F(learning, the_mac_limit)
{
    isolated([&] {
        ASSERT_TRUE(start_learning());
        std::vector<kq_fdb_uc_mac_addr_params_t> held;
        for (uint32_t i = 0; i < 95; ++i)
            held.push_back(sdk_mac(1000 + i, vport_of(1)));
        fdb_put(held);
        max_mac_count = 100;
        hal_mac_count = 95;
        for (uint32_t i = 0; i < 10; ++i)
            note(KQ_FDB_NOTIFY_LEARNED, i + 1, vport_of(0));
        event();
        EXPECT_EQ(100u, kq_sim_object_count("fdb_uc"));
        EXPECT_EQ(100u, hal_mac_count);
        EXPECT_EQ(1u, log_count("WARN MAC table full, skipped processing 5 learn records"));

        // Full: nothing is programmed and the warning is written once.
        for (int round = 0; round < 2; ++round) {
            for (uint32_t i = 0; i < 10; ++i)
                note(KQ_FDB_NOTIFY_LEARNED, 100 + i, vport_of(0));
            event();
        }
        EXPECT_EQ(100u, kq_sim_object_count("fdb_uc"));
        EXPECT_EQ(1u, log_count("WARN MAC table full, skipped processing 10 learn records"));

        // Room again: learning goes on and the warning may come back.
        max_mac_count = 1000;
        note(KQ_FDB_NOTIFY_LEARNED, 200, vport_of(0));
        event();
        EXPECT_EQ(101u, kq_sim_object_count("fdb_uc"));
        EXPECT_EQ(0, warn_msg_thrown);
    });
}

TEST_F(learning, sdk_refusals_are_logged_and_dropped)
{
    isolated([&] {
        ASSERT_TRUE(start_learning());
        const struct {
            int status;
            const char *line; // nullptr: silent
        } rows[] = {{KQ_STATUS_NO_RESOURCES, nullptr}, {KQ_STATUS_PARAM_ERROR, "ERR num_macs 1 learn set failed: "}};
        uint32_t n = 0;
        for (const auto &r : rows) {
            SCOPED_TRACE(r.status);
            kestd_log_clear();
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_uc_mac_addr_set", r.status, KQ_SIM_FAULT_ONCE, 0));
            note(KQ_FDB_NOTIFY_LEARNED, ++n, vport_of(0));
            event();
            EXPECT_FALSE(in_fdb(n));
            EXPECT_EQ(0u, hal_mac_count);
            EXPECT_EQ(r.line != nullptr, logged_containing("learn set failed"));
            if (r.line) {
                EXPECT_TRUE(logged(std::string(r.line) + kq_status_str(static_cast<kq_status_t>(r.status))));
            }
        }
    });
}

// The layer-2 module's chip hook runs after the module's own set-up and
// before the MAC collectors are made, so the collectors take what the hook
// set: on a chip whose hook asks for FDB bulk calls of two records, three
// deletes of one event go out as two and one.
uint8_t two_record_bulks(hal_brx_module_handler_arg *arg)
{
    if (arg->handler_type == 1)
        fdb_batch_size = 2;
    return 1;
}

void two_record_bulk_chip(hal_brx_module_chip_ops *ops)
{
    ops->init_hook = two_record_bulks;
}

class l2_module_hook : public testsupport::sim_switch {};

TEST_F(l2_module_hook, mac_collectors_are_made_after_the_chip_hook)
{
    isolated([&] {
        ASSERT_NO_FATAL_FAILURE(
            modules({{"PLATFORM", HAL_BRX_MODULE_PLATFORM, nullptr, hal_brx_plat_platform_module_ops_set},
                     {"L2", HAL_BRX_MODULE_L2, two_record_bulk_chip, hal_brx_l2_platform_module_ops_set}}));
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &brx_handle));
        // The layer-2 module's first pass alone (the platform's record is
        // there for it to ask, without a chip of its own).
        hal_brx_module_init_ctx ctx{backend(), hal_brx_l2_engine_get(backend()), 0, 1};
        ASSERT_NE(nullptr, ctx.module);
        ASSERT_EQ(1, hal_brx_l2_module_init(&ctx));
        const uint16_t vfid = 4097;
        hal_brx_vid_vfid_set(backend(), 3000, 1, vfid);
        // Learned on a vport the backend does not know: each is deleted.
        kq_fdb_notify_data_t block{};
        for (uint8_t n = 1; n <= 3; ++n) {
            const uint8_t mac[6] = {0x02, 0, 0, 0, 0, n};
            ASSERT_GE(kq_sim_fdb_notify_add(&block, KQ_FDB_NOTIFY_LEARNED, vfid, mac, 0x2000ffffu), 0);
        }
        kq_sim_calls_clear();
        hal_brx_brmac_event(&block);
        std::vector<unsigned long long> counts;
        for (const auto &c : calls_of("kq_api_fdb_uc_mac_addr_set")) {
            EXPECT_EQ(3u, call_arg_num(c, "cmd").value_or(0));
            counts.push_back(call_arg_num(c, "count").value_or(0));
        }
        EXPECT_EQ((std::vector<unsigned long long>{2, 1}), counts);
    });
}

} // namespace
} // namespace fdb
