// Shared pools and packet-buffer init (shared backend slot 7 through
// datapath slot 12).
#include "buffers_fixture.h"
#include <kq_sim_objects.h>
#include "datapath/hal_brx_backend_slots_datapath.h"

namespace slot = hal_brx::slot;

namespace buffers {
namespace {

using pool_init = buffer_switch;

// Reads back the recorded pool writes and keeps just their command numbers, in call order. A call
// without a cmd argument counts as 0, so it still takes a place and the length equals the number
// of writes.
std::vector<int> pool_cmds()
{
    std::vector<int> out;
    for (const kq_sim_call_t &c : calls_of("kq_api_cos_shared_buff_pool_set"))
        out.push_back(static_cast<int>(call_arg_num(c, "cmd").value_or(0)));
    return out;
}

TEST_F(pool_init, pools_are_created_sized_edited_and_destroyed)
{
    isolated([&] {
        start("corvane");
        // Ingress pools 10 and 12 ask for a real share but lie past the ten ingress pools that are
        // set up. Egress pool 2 has 0 percent, which still makes a pool, of size 0, where -1 makes
        // none. Egress pool 3 names a mode that is not recognized.
        read_qos(std::string(kTwoPools) + "ingress_service_pool/10/percent = 10\n"
                                          "ingress_service_pool/12/percent = 10\n"
                                          "egress_service_pool/2/percent = 0\n"
                                          "egress_service_pool/3/percent = 5\n"
                                          "egress_service_pool/3/mode = 7\n");
        ASSERT_EQ(0u, init());
        // Both budgets are results of init(), so the expected pool sizes can be worked out no
        // earlier than here.
        const int32_t shared = data()->shared_data_cells;
        const int32_t desc = data()->shared_descriptor_count;
        ASSERT_GT(shared, 0);
        struct row {
            hal_sh_service_pool *p;
            uint32_t dir, size, mode;
        };
        // A data size is a float product, divided in double and cut to whole cells: of 1001 shared
        // cells, 40 percent is 400.4 and gives 400. Egress pool 3 expects mode 2 because the
        // unknown mode 7 falls back to buffer units.
        const std::vector<row> rows = {
            {&bc().ingress_pools[0], 0, static_cast<uint32_t>(static_cast<float>(shared) * 60.0f / 100.0), 1},
            {&bc().ingress_pools[1], 0, static_cast<uint32_t>(static_cast<float>(shared) * 40.0f / 100.0), 1},
            {&bc().egress_pools[1], 1, static_cast<uint32_t>(static_cast<float>(shared) * 40.0f / 100.0), 1},
            {&bc().egress_pools[2], 1, 0, 1},
            {&bc().egress_pools[3], 1, static_cast<uint32_t>(static_cast<float>(shared) * 5.0f / 100.0), 2},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.p->pool_id);
            ASSERT_NE(-1, r.p->hw_pool_id);
            const kq_cos_pool_attr_t a = pool(r.p->hw_pool_id);
            EXPECT_EQ(r.dir, a.pool_dir);
            EXPECT_EQ(r.size, a.pool_size);
            EXPECT_EQ(r.mode, a.mode);
            EXPECT_EQ(uint32_t{KQ_COS_POOL_BUFFER_DATA}, a.buffer_type);
            const kq_cos_pool_attr_t d = pool(r.p->desc_hw_pool_id);
            EXPECT_EQ(uint32_t{KQ_COS_POOL_BUFFER_DESCRIPTOR}, d.buffer_type);
            EXPECT_EQ(1u, d.infinite_size) << "descriptor pools are infinite on corvane";
            // This division is by an int, so the sum stays in float throughout, unlike the data
            // sizes above. The descriptor pool carries a computed size even though it is flagged
            // infinite.
            EXPECT_EQ(static_cast<uint32_t>(r.p->percent * static_cast<float>(desc) / 100), d.pool_size);
        }
        EXPECT_TRUE(logged("WARN Pool configuration mode 7 not recognized: defaulting to buffer units", KESTD_LOG_WARN));
        EXPECT_EQ(-1, bc().ingress_pools[2].hw_pool_id) << "percent -1: unused";
        EXPECT_EQ(-1, bc().ingress_pools[10].hw_pool_id) << "past the first 10 ingress pools";
        EXPECT_EQ(-1, bc().ingress_pools[12].hw_pool_id) << "past the first 10 ingress pools";
        // Six pools are in use, two ingress and four egress, and each takes one data write and one
        // descriptor write, which makes 12.
        EXPECT_EQ(2 + 2 * 2 + 2 * 3, static_cast<int>(calls_of("kq_api_cos_shared_buff_pool_set").size()));
        EXPECT_TRUE(data()->packet_buffer_initialised);
        EXPECT_EQ(7, kq_sim_cos_ieeeprio_get(7));
        EXPECT_EQ(0, kq_sim_cos_ieeeprio_get(8));

        // Unchanged pools are edited in place.
        const int32_t in0 = bc().ingress_pools[0].hw_pool_id;
        // settle() has to come before the second init(): pool_cmds() is then expected to return
        // that init's 12 edits alone, without the 12 writes of the first.
        settle();
        ASSERT_EQ(0u, init());
        EXPECT_EQ(in0, bc().ingress_pools[0].hw_pool_id);
        EXPECT_EQ(std::vector<int>(12, KQ_ACCESS_CMD_EDIT), pool_cmds());

        // Percent -1 destroys the descriptor pool, then the data pool.
        const int32_t data_id = bc().ingress_pools[1].hw_pool_id, desc_id = bc().ingress_pools[1].desc_hw_pool_id;
        bc().ingress_pools[1].percent = -1;
        settle();
        ASSERT_EQ(0u, init());
        const std::vector<kq_sim_call_t> set = calls_of("kq_api_cos_shared_buff_pool_set");
        // Writes 0 and 1 are the edits of ingress pool 0, so the two writes for pool 1 sit at 2
        // and 3. The size is asserted first because set[3] would otherwise read past the end.
        ASSERT_GE(set.size(), 4u);
        EXPECT_EQ(KQ_ACCESS_CMD_DESTROY, static_cast<int>(*call_arg_num(set[2], "cmd")));
        EXPECT_EQ(desc_id, static_cast<int32_t>(*call_arg_num(set[2], "pool")));
        EXPECT_EQ(KQ_ACCESS_CMD_DESTROY, static_cast<int>(*call_arg_num(set[3], "cmd")));
        EXPECT_EQ(data_id, static_cast<int32_t>(*call_arg_num(set[3], "pool")));
        EXPECT_EQ(-1, bc().ingress_pools[1].hw_pool_id);
        EXPECT_EQ(-1, bc().ingress_pools[1].desc_hw_pool_id);
        EXPECT_FALSE(pool_exists(data_id));
    });
}

// A pool whose mode changes cannot be edited into the new mode: it is
// destroyed and made again in that mode, while the unchanged pools are
// edited in place and the descriptor pool stays.
TEST_F(pool_init, a_pool_whose_mode_changes_is_made_again)
{
    isolated([&] {
        start("corvane2");
        read_qos(kTwoPools);
        ASSERT_EQ(0u, init());
        hal_sh_service_pool &eg = bc().egress_pools[1];
        // eg refers to the live configuration, which the next init rewrites, so the ids needed for
        // comparison are copied out here.
        const int32_t old_id = eg.hw_pool_id, desc_id = eg.desc_hw_pool_id, in0 = bc().ingress_pools[0].hw_pool_id;
        ASSERT_NE(-1, old_id);
        ASSERT_EQ(1u, pool(old_id).mode);

        eg.mode = 2;
        settle();
        ASSERT_EQ(0u, init());
        std::vector<std::pair<int, int64_t>> writes;  // {command, pool} of the pool's own writes
        for (const kq_sim_call_t &c : calls_of("kq_api_cos_shared_buff_pool_set")) {
            const int cmd = static_cast<int>(call_arg_num(c, "cmd").value_or(0));
            // A missing pool argument becomes -1 after the cast. It cannot be taken for old_id,
            // which was asserted above to differ from -1.
            const int64_t id = static_cast<int64_t>(call_arg_num(c, "pool").value_or(~0ull));
            // Keeping creates for whatever pool makes the count of two below a strict check: an
            // edit of the old pool, or a create for some other pool, would add a third entry.
            if (id == old_id || cmd == KQ_ACCESS_CMD_CREATE)
                writes.emplace_back(cmd, id);
        }
        ASSERT_EQ(2u, writes.size());
        EXPECT_EQ(KQ_ACCESS_CMD_DESTROY, writes[0].first);
        EXPECT_EQ(old_id, writes[0].second);
        EXPECT_EQ(KQ_ACCESS_CMD_CREATE, writes[1].first);
        EXPECT_NE(-1, eg.hw_pool_id);
        EXPECT_EQ(2u, pool(eg.hw_pool_id).mode);
        EXPECT_EQ(1u, pool(eg.hw_pool_id).pool_dir);
        EXPECT_EQ(static_cast<uint32_t>(static_cast<float>(data()->shared_data_cells) * eg.percent / 100.0),
                  pool(eg.hw_pool_id).pool_size);
        // The new pool may be given the number that was just freed, so a surviving id is accepted
        // when it is the new pool's own.
        EXPECT_TRUE(eg.hw_pool_id == old_id || !pool_exists(old_id)) << "the old pool is gone";
        EXPECT_EQ(desc_id, eg.desc_hw_pool_id) << "the descriptor pool is edited, not made again";
        EXPECT_EQ(in0, bc().ingress_pools[0].hw_pool_id) << "an unchanged pool keeps its id";
    });
}

TEST_F(pool_init, totals_match_a_hand_computation_and_idle_ports_add_nothing)
{
    isolated([&] {
        start("corvane", {"1=1x", "2=1x"});
        ASSERT_EQ(2u, ports_.size());
        read_qos("traffic/priority_group_list = [bulk]\npriority_group/bulk/id = 0\n"
                 "priority_group/bulk/cos_list = [0, 1, 2, 3, 4, 5, 6, 7]\n");
        ASSERT_EQ(0u, init());
        // Per port: PG 0's default headroom 19456 (202 cells) and the management
        // group's 10240 (106); ingress: port pool 0 and management (106 + 106);
        // egress: queue 0 (1024: 10), management 1024 (10), port multicast 10240
        // (106), port pool 0 (106).  Then 106 per switch priority of the group.
        const int64_t headroom = 2 * (202 + 106), ingress = 2 * (106 + 106), egress = 2 * (10 + 10 + 106 + 106) + 8 * 106;
        // The lossy reserve comes from the code under test instead of from hand, so the descriptor
        // check covers how the total is put together, not this one term.
        const int64_t lossy = _lossy_ePort_pool_res_packets_get(b_, static_cast<int32_t>(ports_[0]));
        const int64_t descriptors = 2 * (1 + 5) + 2 * (10 + lossy);
        // A cell is 96 bytes here, and each amount is cut to whole cells by itself: 19456 / 96
        // gives 202. The buffer has 146090 cells; taking off 616 headroom, 424 ingress, 1312
        // egress and 256 management pool cells leaves 143482.
        const int64_t total = 14024704 / 96, shareable = total - (headroom + ingress + egress) - 256;
        EXPECT_EQ(shareable, data()->shared_data_cells);
        EXPECT_EQ(81920 - descriptors, data()->shared_descriptor_count);
        char want[256];
        // The text has to match to the character. %02f prints six decimals, so 616 of 146090 cells
        // appears as 0.421658.
        std::snprintf(want, sizeof want,
                      "Total packet buffer cells %d: headroom cells %d (%02f percent), ingress reserved cells %d",
                      static_cast<int>(total), static_cast<int>(headroom), 100.0 * static_cast<double>(headroom) / static_cast<double>(total),
                      static_cast<int>(ingress));
        EXPECT_TRUE(logged_containing(want)) << want;
        std::snprintf(want, sizeof want, "egress reserved cells %d (", static_cast<int>(egress));
        EXPECT_TRUE(logged_containing(want)) << want;
        std::snprintf(want, sizeof want, "SDK management pool cells 256 (");
        EXPECT_TRUE(logged_containing(want)) << want;
        std::snprintf(want, sizeof want, "total descriptor packets 81920 total descriptor shareable packets %d",
                      static_cast<int>(81920 - descriptors));
        EXPECT_TRUE(logged_containing(want)) << want;
    });
}

TEST_F(pool_init, unlimited_egress_is_counted_before_sizing_whatever_the_port_order)
{
    isolated([&] {
        start("corvane2", {"1=1x", "2=1x"});
        read_qos(kTwoPools);
        // The second port sends switch priority 3 to its unlimited egress buffer:
        // both ports reserve priority 3's queue in the flow-control pool.
        hal_datapath_port_fc *r = fc(ports_[1]);
        r->unlimited_egress = 1;
        // Switch priorities run from 0 to 15, so 3 is counted while 16 and -2 are passed over with
        // a warning apiece, which gives the two log lines checked below.
        list_set(r->unlimited_egress_list, {3, 16, -2});
        ASSERT_EQ(0u, init());
        EXPECT_EQ(1u, data()->unlimited_egress_port_count[3]);
        EXPECT_EQ(0u, data()->unlimited_egress_port_count[4]);
        EXPECT_EQ(2, log_count("larger than maximum switch priority value 15"));
        EXPECT_TRUE(logged_containing("unlimited egress buffer for flow controlled switch priority 3: unicast config "
                                      "may not match multicast config on 1 ports"));
        const int32_t first = data()->shared_data_cells;
        // The same with the records swapped gives the same budget.
        std::swap(*fc(ports_[0]), *fc(ports_[1]));
        // The first port now has the unlimited record. If ports were counted while being sized,
        // the first port would see a count of 1 in this order and 0 in the other, and the two
        // budgets would differ.
        ASSERT_EQ(0u, init());
        EXPECT_EQ(first, data()->shared_data_cells);
    });
}

TEST_F(pool_init, pool_list_holds_39_and_a_warm_start_is_bracketed)
{
    isolated([&] {
        start("corvane2", {"1=1x"});
        read_qos(kTwoPools);
        ASSERT_EQ(0u, init());
        kq_cos_pool_attr_t a{KQ_COS_POOL_DIR_INGRESS, 1, KQ_COS_POOL_MODE_STATIC, KQ_COS_POOL_BUFFER_DATA, 0, 0};
        // The pools made by init() count towards the limit too, so the loop tops the chip up to 39
        // instead of adding 39.
        while (kq_sim_object_count("cos_pool") < HAL_BRX_POOL_LIST_MAX) {
            uint32_t id = 0;
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_shared_buff_pool_set(brx_handle, KQ_ACCESS_CMD_CREATE, &a, &id));
        }
        uint32_t ids[HAL_BRX_POOL_LIST_MAX];
        uint32_t count = 0;
        EXPECT_EQ(0u, _pool_buffer_list_get(b_, ids, &count));
        EXPECT_EQ(39u, count);
        uint32_t id = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_shared_buff_pool_set(brx_handle, KQ_ACCESS_CMD_CREATE, &a, &id));
        // ids has room for 39 entries, so a 40th pool has to be refused with status 3 instead of
        // being copied out.
        EXPECT_EQ(3u, _pool_buffer_list_get(b_, ids, &count));
        EXPECT_TRUE(logged("WARN existing_pool_count 40 exceeds max count 39", KESTD_LOG_WARN));
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_shared_buff_pool_set(brx_handle, KQ_ACCESS_CMD_DESTROY, nullptr, &id));

        EXPECT_EQ(0u, hal_brx::backend_slot<slot::compute_buffer_utilizn>(b_)(b_)) << "utilisation is not computed";

        // With this flag set, init() puts an access call before and after its other calls. Without
        // settle(), front() would be a call from an earlier step and the first check would fail.
        issu_start = 1;
        settle();
        EXPECT_EQ(0u, init());
        const std::vector<kq_sim_call_t> all = testsupport::calls();
        ASSERT_FALSE(all.empty());
        EXPECT_STREQ("kqd_dpt_set_access_control", all.front().func);
        EXPECT_EQ(1u, call_arg_num(all.front(), "access"));
        EXPECT_STREQ("kqd_dpt_set_access_control", all.back().func);
        EXPECT_EQ(2u, call_arg_num(all.back(), "access"));
        issu_start = 0;
    });
}

// A refused pool write, then the init retried: the chip ends with one pool
// per configured pool, whether the refusal hit the first init (whose retry
// makes every pool again) or an edit of a later one (whose pool stays).
TEST_F(pool_init, a_retried_init_leaves_no_pool_behind)
{
    struct row {
        const char *name;
        bool initialised_first;  // a clean init before the refused one
        uint32_t nth;            // the refused kq_api_cos_shared_buff_pool_set
    };
    // Four pools with a data and a descriptor write each make eight writes per init, data first.
    // Write 3 is therefore the second pool's data, write 8 the last pool's descriptors and write 2
    // the first pool's descriptors.
    for (const row &r : {row{"first init, third create", false, 3}, row{"first init, last create", false, 8},
                         row{"first init, a descriptor create", false, 2},
                         row{"re-init, third edit", true, 3}, row{"re-init, a descriptor edit", true, 2}}) {
        SCOPED_TRACE(r.name);
        isolated([&] {
            start("corvane2");
            read_qos(kTwoPools);
            // The chip may hold pools before the first init, so later counts are taken relative to
            // this number.
            const uint32_t before = kq_sim_object_count("cos_pool");
            uint32_t made = 0;
            if (r.initialised_first) {
                ASSERT_EQ(0u, init());
                made = kq_sim_object_count("cos_pool") - before;
            }
            // The nth call is counted from here on, so the writes of a clean init above do not use
            // it up.
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_cos_shared_buff_pool_set", KQ_STATUS_NO_RESOURCES,
                                          KQ_SIM_FAULT_NTH, r.nth));
            EXPECT_EQ(1u, init());
            // Without a clean init made is 0, so the refused init must have taken back the pools
            // it had already created. After a clean init the refused edit must leave the earlier
            // pools in place.
            EXPECT_EQ(before + made, kq_sim_object_count("cos_pool")) << "after the refused init";
            EXPECT_FALSE(logged_containing("ERR destroy")) << "only pools that exist are destroyed";
            kq_sim_fault_clear(nullptr);
            ASSERT_EQ(0u, init());
            const uint32_t after = kq_sim_object_count("cos_pool");
            if (r.initialised_first) {
                EXPECT_EQ(before + made, after);
            }
            uint32_t ids = 0;
            // Comparing in both directions finds two kinds of mismatch: an id in the configuration
            // with no pool behind it fails pool_exists(), and a pool on the chip that no id names
            // makes the count larger than before + ids.
            for (const hal_sh_service_pool *pools : {bc().ingress_pools, bc().egress_pools})
                for (int i = 0; i < HAL_SH_POOL_COUNT; ++i)
                    for (int32_t id : {pools[i].hw_pool_id, pools[i].desc_hw_pool_id})
                        if (id != -1) {
                            ++ids;
                            EXPECT_TRUE(pool_exists(id)) << id;
                        }
            EXPECT_EQ(before + ids, after) << "every pool the chip holds beyond its own is one the init knows";
        });
    }
}

} // namespace
} // namespace buffers
