// Port buffer lists (datapath slot 22 through shared backend slot 10) and
// the PFC watchdog action (datapath slot 21 through slot 9).
#include <cstring>

#include "buffers_fixture.h"

namespace buffers {
namespace {

// The tests look at buffers from two sides: sent() gives the last list handed to the SDK for a
// port, while reserved() and shared() give what the chip holds afterwards. The two differ when a
// call sends just a part, as the watchdog does.
class port_buffers : public buffer_switch {
protected:
    // corvane2 with four ports, two pools each way, queue = switch priority,
    // the pools created.
    void ready(const std::string &extra = "")
    {
        start("corvane2", {"1=1x", "2=1x", "3=1x", "4=1x"});
        read_qos(std::string(kTwoPools) + cos_map_identity() + extra);
        // Port entries name pools by hardware id, so the pools have to exist before a port is set.
        // The settle() that follows keeps the init's calls out of what a test reads back.
        ASSERT_EQ(0u, init());
        settle();
    }
    // The reserved list last sent for lid.
    static std::vector<kq_cos_port_buff_attr_t> sent(uint32_t lid)
    {
        // A later match overwrites an earlier one, so the last SET for the port is what remains.
        // The list is empty when there was none.
        std::vector<kq_cos_port_buff_attr_t> out;
        for (const kq_sim_call_t &c : calls_of("kq_api_cos_port_buff_type_set"))
            if (call_arg_num(c, "lid") == lid && call_arg_num(c, "cmd") == KQ_ACCESS_CMD_SET && c.record) {
                // The record is the raw bytes of the entry array, so its length must be a whole
                // number of entries: the vector is sized by division, yet record_len bytes are
                // copied into it.
                out.resize(c.record_len / sizeof(kq_cos_port_buff_attr_t));
                std::memcpy(out.data(), c.record, c.record_len);
            }
        return out;
    }
    // Bytes per cell, by which the tests turn byte settings into cells, cutting off the remainder.
    // It is 144 on corvane2.
    uint32_t cell() { return data()->cell_size; }
};

TEST_F(port_buffers, the_mcsp_region_goes_first_once_after_an_init)
{
    isolated([&] {
        ready();
        EXPECT_EQ(0u, port_set(ports_[0]));
        EXPECT_EQ(0u, port_set(ports_[1]));
        std::vector<uint64_t> lids;
        for (const kq_sim_call_t &c : calls_of("kq_api_cos_port_buff_type_set"))
            lids.push_back(*call_arg_num(c, "lid"));
        // The exact list shows both the order and the number of calls: the region is sent ahead of
        // the first port and is not sent again for the second.
        EXPECT_EQ((std::vector<uint64_t>{KQ_COS_MC_SP_PORT, lid(ports_[0]), lid(ports_[1])}), lids);
        // The region: one multicast entry per switch priority of the groups.
        EXPECT_EQ(8u, of(reserved(KQ_COS_MC_SP_PORT), KQ_COS_BUFF_MC_SP).size());
        // Every queue of the port: unicast, multicast half, both descriptors.
        const auto r = reserved(lid(ports_[0]));
        for (int t = 0; t < 8; ++t) {
            EXPECT_EQ(1u, of(r, KQ_COS_BUFF_EGRESS_TC, t).size()) << t;
            EXPECT_EQ(1u, of(r, KQ_COS_BUFF_EGRESS_TC, t + 8).size()) << t;
            EXPECT_EQ(1u, of(r, KQ_COS_BUFF_EGRESS_TC_DESC, t).size()) << t;
        }
        // 1024 bytes in cells of 144 give 7 cells.
        EXPECT_EQ(1024 / cell(), of(r, KQ_COS_BUFF_EGRESS_TC, 2)[0].size);
        // Lossy groups 0 and 3 and the management group, with default headroom.
        const auto pgs = of(r, KQ_COS_BUFF_INGRESS_PG);
        ASSERT_EQ(3u, pgs.size());
        for (const auto &e : pgs) {
            EXPECT_EQ(1, e.is_lossy) << e.index;
            // Index 9 is the management group, with 10240 / 144 = 71 cells; groups 0 and 3 get
            // 19456 / 144 = 135.
            EXPECT_EQ((e.index == 9 ? 10240u : 19456u) / cell(), e.headroom) << e.index;
        }
        EXPECT_EQ(uint32_t(bc().ingress_pools[1].hw_pool_id), of(shared(lid(ports_[0])), KQ_COS_BUFF_INGRESS_PG, 3)[0].pool_id);
    });
}

// The region's reserved or shared list refused fails the port's set and the
// region stays to do: the daemon's retry of the set programs it, and the
// chip then holds what a set the chip took at once leaves.
TEST_F(port_buffers, a_refused_mcsp_region_is_programmed_by_the_retry)
{
    for (const char *call : {"kq_api_cos_port_buff_type_set", "kq_api_cos_port_shared_buff_type_set"}) {
        SCOPED_TRACE(call);
        isolated([&] {
            ready();
            // The fault hits one call, and as the region goes first it is the region's list that
            // is refused. In the second case its reserved list has already been taken, so the
            // retry sends that list once more.
            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_NE(0u, port_set(ports_[0]));
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(0u, port_set(ports_[0]));
            EXPECT_EQ(8u, of(reserved(KQ_COS_MC_SP_PORT), KQ_COS_BUFF_MC_SP).size());
            // Two objects are the region and the port. A list sent twice must replace what is
            // there and not add a third.
            EXPECT_EQ(2u, kq_sim_object_count("cos_port_reserved_buffers"));
            EXPECT_EQ(2u, kq_sim_object_count("cos_port_shared_buffers"));
        });
    }
}

TEST_F(port_buffers, flow_control_modes_shape_the_ingress_groups)
{
    isolated([&] {
        ready();
        // Link pause: no lossy groups, a lossless PG 0 with the thresholds in cells.
        flow_control(ports_[0], HAL_DP_FC_LINK_PAUSE, 19456, 19456, 81425);
        ASSERT_EQ(0u, port_set(ports_[0]));
        auto pgs = of(reserved(lid(ports_[0])), KQ_COS_BUFF_INGRESS_PG);
        ASSERT_EQ(2u, pgs.size());
        // The management group comes ahead of the flow-control group in the list, so the entry to
        // inspect is the second.
        EXPECT_EQ(9u, pgs[0].index);
        EXPECT_EQ(0u, pgs[1].index);
        EXPECT_EQ(0, pgs[1].is_lossy);
        EXPECT_EQ(19456 / cell(), pgs[1].xon);
        EXPECT_EQ(19456 / cell(), pgs[1].xoff);
        // The size is headroom plus xoff, each cut to cells by itself: 81425 / 144 = 565 and 19456
        // / 144 = 135 make 700.
        EXPECT_EQ(81425 / cell() + 19456 / cell(), pgs[1].size);

        // PFC with a negative xoff: no lossless group, but its descriptors.
        // Ids 0 and 3 are used: the PFC group is 1.
        flow_control(ports_[1], HAL_DP_FC_PFC, 100, -1, 100, {3});
        ASSERT_EQ(0u, port_set(ports_[1]));
        const auto r = reserved(lid(ports_[1]));
        EXPECT_TRUE(of(r, KQ_COS_BUFF_INGRESS_PG, 1).empty());
        EXPECT_EQ(1u, of(r, KQ_COS_BUFF_INGRESS_PG_DESC, 1).size());
        EXPECT_EQ(2u, of(r, KQ_COS_BUFF_INGRESS_PG, 0).size() + of(r, KQ_COS_BUFF_INGRESS_PG, 3).size());

        // No group can be the PFC group: no lossless entries, an error line.
        hal_sh_priority_group_config many[8];
        // The group records hold bare pointers into these vectors, so cos has to stay alive and
        // unchanged until the set call below has returned.
        std::vector<std::vector<int32_t>> cos(8);
        for (int i = 0; i < 8; ++i) {
            // The eight groups use up ids 0 to 7 and none of them holds priority 12, so there is
            // neither a matching group nor a free id for PFC.
            cos[i] = {i};
            many[i] = {{cos[i].data(), 1}, i};
        }
        hal_sh_priority_group_info info{};
        info.pg_count = 8;
        info.pgs = many;
        flow_control(ports_[2], HAL_DP_FC_PFC, 100, 100, 100, {12});
        // The backend is called directly so that it gets the hand-made groups in place of the
        // configured ones. It still returns 0: the missing PFC group is logged and does not fail
        // the set.
        ASSERT_EQ(0u, sh().packet_buffer_set(b_, static_cast<int32_t>(ports_[2]), fc(ports_[2]), &info, &bc(),
                                             &st()->port_queue_map[ports_[2]]));
        const auto r2 = sent(lid(ports_[2]));
        for (const auto &e : r2)
            EXPECT_TRUE(e.type != KQ_COS_BUFF_INGRESS_PG || e.is_lossy) << "lossless PG " << e.index;
        EXPECT_TRUE(logged_containing("No priority group for the PFC priorities"));
    });
}

TEST_F(port_buffers, queues_priorities_and_the_watchdog_state)
{
    isolated([&] {
        // 20 and -1 lie outside the switch priorities 0 to 15. They must be skipped with a
        // warning, not used as an index into the queue map.
        ready("priority_group/bulk/cos_list = [0, 1, 2, 4, 5, 6, 20, -1]\n");
        // Two priorities on one queue: one set of entries.
        st()->port_queue_map[ports_[0]].uc_queue[2] = 1;
        // Priorities 1 and 2 now both lead to queue 1. That queue must still get one set of
        // entries, and queue 2, which has lost its priority, must get none.
        ASSERT_EQ(0u, port_set(ports_[0]));
        const auto r = sent(lid(ports_[0]));
        EXPECT_EQ(1u, of(r, KQ_COS_BUFF_EGRESS_TC, 1).size());
        EXPECT_EQ(1u, of(r, KQ_COS_BUFF_EGRESS_TC_DESC, 1).size());
        EXPECT_TRUE(of(r, KQ_COS_BUFF_EGRESS_TC_DESC, 2).empty());
        EXPECT_TRUE(of(r, KQ_COS_BUFF_EGRESS_TC, 2).empty());
        EXPECT_TRUE(logged("WARN cos ID 20 larger than maximum switch priority value 15", KESTD_LOG_WARN));
        EXPECT_TRUE(logged("WARN cos ID -1 larger than maximum switch priority value 15", KESTD_LOG_WARN));

        // A traffic class in watchdog deadlock loses only its unicast entry.
        hal_datapath_port_fc *w = fc(ports_[1]);
        w->unlimited_egress = 1;
        w->pfc_wd_state[3] = HAL_DP_PFC_WD_DEADLOCK;
        ASSERT_EQ(0u, port_set(ports_[1]));
        const auto d = sent(lid(ports_[1]));
        EXPECT_TRUE(of(d, KQ_COS_BUFF_EGRESS_TC, 3).empty());
        // Index 11 is the multicast half of queue 3, as 3 + 8. It stays, and so do the queue's
        // descriptors; just the unicast entry is left out.
        EXPECT_EQ(1u, of(d, KQ_COS_BUFF_EGRESS_TC, 11).size());
        EXPECT_EQ(1u, of(d, KQ_COS_BUFF_EGRESS_TC_DESC, 3).size());
        ASSERT_EQ(1u, of(d, KQ_COS_BUFF_EGRESS_TC, 4).size());
        EXPECT_EQ(uint32_t(bc().egress_pools[1].hw_pool_id), of(shared(lid(ports_[1])), KQ_COS_BUFF_EGRESS_TC, 4)[0].pool_id)
            << "unlimited egress: the flow-control pool";
    });
}

TEST_F(port_buffers, headroom_limit_room_and_failures)
{
    isolated([&] {
        ready();
        // Management 71 cells, PG 0 135, PG 3 135: the last group is cut.
        kq_sim_cos_port_headroom_limit_set(lid(ports_[0]), 300);
        ASSERT_EQ(0u, port_set(ports_[0]));
        // 71 + 135 + 135 is 341 cells, 41 over the limit of 300, and the last group bears the
        // whole cut: 135 - 41 = 94.
        EXPECT_TRUE(logged("WARN Total port headroom count 341 exceeds the maximum value 300. Reset the priority "
                           "group 3 headroom to 94",
                           KESTD_LOG_WARN));
        EXPECT_EQ(94u, of(reserved(lid(ports_[0])), KQ_COS_BUFF_INGRESS_PG, 3)[0].headroom);

        // More than a list can hold: refused, nothing sent.
        hal_sh_priority_group_config many[8];
        std::vector<int32_t> all = {0, 1, 2, 3, 4, 5, 6, 7};
        // Each of the eight groups claims the same eight priorities, giving 64 pairs of group and
        // priority, which overfills a list.
        for (int i = 0; i < 8; ++i)
            many[i] = {{all.data(), 8}, i};
        hal_sh_priority_group_info info{};
        info.pg_count = 8;
        info.pgs = many;
        settle();
        EXPECT_EQ(3u, sh().packet_buffer_set(b_, static_cast<int32_t>(ports_[1]), fc(ports_[1]), &info, &bc(),
                                             &st()->port_queue_map[ports_[1]]));
        EXPECT_TRUE(logged_containing("needs more than 100 entries in one list"));
        // The room is checked before the first SDK call, so a refusal with status 3 leaves the
        // port's buffers as they were.
        EXPECT_TRUE(calls_of("kq_api_cos_port_buff_type_set").empty());

        // A refused list: the list and the consumption are logged.
        fail("kq_api_cos_port_buff_type_set", KQ_STATUS_NO_RESOURCES);
        EXPECT_EQ(1u, port_set(ports_[2]));
        EXPECT_TRUE(logged_containing("WARN kq_api_cos_port_buff_type_set failed for BRX port"));
        EXPECT_TRUE(logged_containing("Port priority group buffer: pool id"));
        EXPECT_TRUE(logged_containing("reserved ingress "));
        // The reserved list goes before the shared one, and a refusal stops the set there, so no
        // shared list is sent.
        EXPECT_TRUE(calls_of("kq_api_cos_port_shared_buff_type_set").empty());
        kq_sim_fault_clear("kq_api_cos_port_buff_type_set");

        // An empty list sends nothing.
        settle();
        EXPECT_EQ(0u, _buffer_list_set(nullptr, 0, 0, lid(ports_[0]), 1));
        EXPECT_TRUE(testsupport::calls().empty());
        EXPECT_EQ(0u, dp().packet_buffer_set(b_, -1, nullptr));
    });
}

TEST_F(port_buffers, shared_values_per_pool_mode)
{
    isolated([&] {
        ready();
        struct row {
            const char *what;
            uint32_t mode, size;
            uint64_t shared;
            int32_t alpha;
            uint32_t want;
        };
        const uint32_t c = 144;
        // For 14400 bytes and 144-byte cells, buffer units give 100 cells. Static gives the share
        // of the pool in hundredths of a percent: 100 of 1000 cells is 10 percent, or 1000. The
        // all-ones size means unlimited and passes through unconverted, and an empty pool gives 0,
        // as no share of it can be computed.
        const std::vector<row> rows = {
            {"dynamic: the alpha", KQ_COS_POOL_MODE_DYNAMIC, 1000, 0, 11, 11},
            {"dynamic: invalid alpha", KQ_COS_POOL_MODE_DYNAMIC, 1000, 0, -1, 0},
            {"buffer units", KQ_COS_POOL_MODE_BUFFER_UNITS, 1000, 14400, 0, 100},
            {"buffer units, unlimited", KQ_COS_POOL_MODE_BUFFER_UNITS, 1000, 4294967295ull, 0, 0xffffffffu},
            {"static: a share", KQ_COS_POOL_MODE_STATIC, 1000, 14400, 0, 1000},
            {"static, unlimited", KQ_COS_POOL_MODE_STATIC, 1000, 4294967295ull, 0, 0xffffffffu},
            {"static, empty pool", KQ_COS_POOL_MODE_STATIC, 0, 14400, 0, 0},
        };
        // The wanted values in the table are worked out for 144-byte cells, so another cell size
        // must stop the test here.
        ASSERT_EQ(c, cell());
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            kq_cos_pool_attr_t a{KQ_COS_POOL_DIR_EGRESS, r.size, r.mode, KQ_COS_POOL_BUFFER_DATA, 0, 0};
            uint32_t id = 0;
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_shared_buff_pool_set(brx_handle, KQ_ACCESS_CMD_CREATE, &a, &id));
            // A fresh context for each row starts with an empty list, so the entry to check is at
            // index 0.
            hal_brx_buffer_build_ctx ctx{};
            ctx.shared.size = r.shared;
            ctx.shared.alpha = r.alpha;
            // The function is given just the pool's id, so the mode and size that steer the
            // conversion have to come from the pool created above.
            ASSERT_EQ(0u, _shared_buffer_populate(b_, &ctx, KQ_COS_BUFF_EGRESS_PORT, -1, -1, id));
            ASSERT_EQ(1u, ctx.shared.count);
            EXPECT_EQ(r.mode, ctx.shared.list[0].mode);
            EXPECT_EQ(r.want, ctx.shared.list[0].value);
        }
        EXPECT_TRUE(logged_containing("has size 0: shared buffer of 14400 bytes set to 0"));
    });
}

TEST_F(port_buffers, the_watchdog_takes_a_class_out_and_gives_it_back)
{
    isolated([&] {
        ready();
        const uint32_t l = lid(ports_[0]);
        auto wd = [&](uint8_t flag) {
            return dp().fc_wd_eport_tc_buffer_set(b_, static_cast<int32_t>(ports_[0]), fc(ports_[0]), 3, 3, flag);
        };
        ASSERT_EQ(0u, wd(1));
        auto r = of(reserved(l), KQ_COS_BUFF_EGRESS_TC, 3);
        auto s = of(shared(l), KQ_COS_BUFF_EGRESS_TC, 3);
        ASSERT_EQ(1u, r.size());
        ASSERT_EQ(1u, s.size());
        EXPECT_EQ(uint32_t(bc().egress_pools[1].hw_pool_id), s[0].pool_id);
        // Taking a class out does not remove its entry: the entry is moved to egress pool 1 with a
        // reserved size and a shared value of 0.
        EXPECT_EQ(0u, r[0].size);
        EXPECT_EQ(0u, s[0].value);
        // The call carries the one queue concerned, so the port's other entries are not sent
        // again.
        EXPECT_EQ(1u, sent(l).size()) << "one entry";

        ASSERT_EQ(0u, wd(0));
        r = of(reserved(l), KQ_COS_BUFF_EGRESS_TC, 3);
        s = of(shared(l), KQ_COS_BUFF_EGRESS_TC, 3);
        EXPECT_EQ(uint32_t(bc().egress_pools[0].hw_pool_id), s[0].pool_id);
        // Giving the class back restores the normal values: egress pool 0, 1024 / 144 = 7 reserved
        // cells and the default alpha.
        EXPECT_EQ(1024 / cell(), r[0].size);
        EXPECT_EQ(11u, s[0].value) << "ALPHA_8";
        kestd_log_clear();
        _buffer_list_print(l);
        EXPECT_TRUE(logged_containing("Port traffic class buffer: pool id -1 size 7 tc 3"));
        EXPECT_TRUE(logged_containing("Port traffic class shared_buffer: attr "));

        // This comes last because it changes the live configuration. Without a lossless pool there
        // is nowhere to move the queue, so the call fails with 1.
        bc().lossless_buffer.egress_uc.service_pool = -1;
        EXPECT_EQ(1u, wd(1));
        EXPECT_TRUE(logged_containing("Cannot configure buffers for egress queue-id 3 since lossless pool not configured"));
    });
}


// The quotas in which the chips differ, as they reach a PFC port's shared
// entries: the egress pool's default quota, the lossy egress descriptors,
// the lossless group's descriptors and the ingress descriptors of the
// flow-control pool and of a lossy pool.
TEST_F(port_buffers, each_chip_gives_its_own_quotas)
{
    struct row {
        const char *chip;
        uint32_t egress_port, egress_port_desc, lossless_pg_desc, lossless_port_desc, lossy_port_desc;
    };
    constexpr uint32_t inf = HAL_SH_ALPHA_INFINITY, a1 = 8, a2 = 9, a8 = 11, a16 = 12;
    // On corvane the descriptor quotas are infinite while the egress data quota is not.
    // corvane_a1, corvane2 and corvane3 share one set of values, and corvane4 and corvane5
    // another.
    const std::vector<row> rows = {
        {"corvane", a16, inf, inf, inf, inf},
        {"corvane_a1", a16, a16, a2, a2, a8},
        {"corvane2", a16, a16, a2, a2, a8},
        {"corvane3", a16, a16, a2, a2, a8},
        {"corvane4", a8, a8, a1, a8, a8},
        {"corvane5", a8, a8, a1, a8, a8},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.chip);
        isolated([&] {
            start(c.chip, {"1=1x"});
            read_qos(std::string(kTwoPools) + cos_map_identity());
            ASSERT_EQ(0u, init());
            // Groups 0 and 3 are taken: the PFC group is 1.
            flow_control(ports_[0], HAL_DP_FC_PFC, 19456, 19456, 81425, {3});
            ASSERT_EQ(0u, port_set(ports_[0]));
            const auto l = shared(lid(ports_[0]));
            // A port can have entries of one type and index on several pools, so the pool id is
            // needed to pick the right one.
            auto value = [&](uint32_t type, int64_t index, int32_t pool) {
                for (const auto &e : of(l, type, index))
                    if (e.pool_id == static_cast<uint32_t>(pool))
                        return e.value;
                // A fatal assertion cannot be used in a lambda that returns a value, so a missing
                // entry is reported here and 0 is returned to let the remaining checks run.
                ADD_FAILURE() << "no entry of type " << type << " on pool " << pool;
                return 0u;
            };
            const hal_sh_service_pool &in_lossy = bc().ingress_pools[0], &in_lossless = bc().ingress_pools[1];
            const hal_sh_service_pool &out_lossy = bc().egress_pools[0];
            // Data entries are looked up by the pool's data id and descriptor entries by its
            // descriptor id, since the two are separate pools on the chip.
            EXPECT_EQ(c.egress_port, value(KQ_COS_BUFF_EGRESS_PORT, -1, out_lossy.hw_pool_id));
            EXPECT_EQ(c.egress_port_desc, value(KQ_COS_BUFF_EGRESS_PORT_DESC, -1, out_lossy.desc_hw_pool_id));
            EXPECT_EQ(c.lossless_pg_desc, value(KQ_COS_BUFF_INGRESS_PG_DESC, 1, in_lossless.desc_hw_pool_id));
            EXPECT_EQ(c.lossless_port_desc, value(KQ_COS_BUFF_INGRESS_PORT_DESC, -1, in_lossless.desc_hw_pool_id));
            EXPECT_EQ(c.lossy_port_desc, value(KQ_COS_BUFF_INGRESS_PORT_DESC, -1, in_lossy.desc_hw_pool_id));
        });
    }
}

} // namespace
} // namespace buffers
