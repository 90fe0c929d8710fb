// The lane cache read from the chip's PTYS and PMLP registers, the
// initialisation of unsplit ports and the breakout into subports.
#include "port_fixture.h"
#include "backend/brx/port/hal_brx_port_conf.h"
#include "backend/brx/port/hal_brx_port_lane.h"

#include <algorithm>
#include <array>

namespace {

using testsupport::log_count;
using port_test::PortWorld;

// The tests follow one path: change the PMLP or PTYS register in the simulator, let
// hal_brx_port_self_init_cache copy it into port_lane_cache, set the split and width tables, then
// let hal_brx_port_self_init fill the port entry from the cache. hal_brx_port_self_split comes
// last, since it divides the lanes that entry holds.
class PortLane : public PortWorld {
protected:
    // Tests start from the board's own mapping and change only the fields they care about. A
    // failed read is reported by EXPECT, because ASSERT cannot be used in a function that returns
    // a value; the caller then gets a zeroed record.
    kqd_reg_pmlp_t pmlp_of(uint32_t lp)
    {
        kqd_reg_pmlp_t r{};
        EXPECT_EQ(0, kq_sim_reg_read(kDevId, "pmlp", lp, &r, sizeof(r)));
        return r;
    }
    // A failed ASSERT here leaves only this helper; the calling test is marked failed but runs on.
    void pmlp_set(uint32_t lp, const kqd_reg_pmlp_t &r) { ASSERT_EQ(0, kq_sim_reg_write(kDevId, "pmlp", lp, &r, sizeof(r))); }

    // Label 5 (module 4) sits on local port 17 of the corvane2 board.
    hal_brx_port_info_entry *label5() { return dev_port(16); }

    // Takes label 5 up to the point where it can be split. The cache must be filled first, since
    // the port's initialisation reads it, and the two tables must be set before that call. A width
    // of 0 asks for the default, the port's lanes shared out over the split: 4 lanes split in 2
    // gives 2 each.
    void cache_and_init_label5(uint8_t split, uint8_t width)
    {
        ASSERT_EQ(1, hal_brx_port_self_init_cache(label5(), dev_, 0));
        ASSERT_EQ(1, hal_brx_cache_split_info(dev_));
        ports_conf_tab[16] = split;
        ports_width_tab[16] = width;
        ASSERT_EQ(1, hal_brx_port_self_init(label5()));
    }
};

TEST_F(PortLane, CacheEntryFromTheRegisters)
{
    kqd_reg_pmlp_t r = pmlp_of(17);
    r.diff_rx_tx = 1;
    // Receive lanes run 3, 2, 1, 0 against transmit lanes 0 to 3, so a mix-up of the two arrays
    // shows at both ends.
    for (int i = 0; i < 4; ++i)
        r.rx_lane[i] = static_cast<uint8_t>(3 - i);
    pmlp_set(17, r);

    ASSERT_EQ(1, hal_brx_port_self_init_cache(label5(), dev_, 0));
    const hal_brx_port_lane_cache_entry &e = port_lane_cache[16];
    EXPECT_EQ(1, e.valid);
    EXPECT_STREQ("xe17", e.sdk_intf);
    EXPECT_EQ(17u, e.local_port);
    EXPECT_EQ(17u, e.cached_local_port);
    EXPECT_EQ(4, e.module);
    EXPECT_EQ(5, e.label_port);
    EXPECT_EQ(4, e.width);
    EXPECT_EQ(4, e.def_width);
    EXPECT_EQ(0x0F, e.lane_bmap);
    EXPECT_EQ(0u, e.mode);
    EXPECT_EQ(1u, e.mapping_mode);
    EXPECT_EQ(0, e.swid);
    EXPECT_EQ(dev_, e.device);
    EXPECT_EQ(1, e.use_rx_tx);
    EXPECT_EQ(3, e.rx_lane[0]);
    EXPECT_EQ(0, e.rx_lane[3]);
    EXPECT_EQ(4, e.lane_module[3]);
    EXPECT_EQ(3, e.lane[3]);

    // partition 254 caches the port as a stacking port
    ASSERT_EQ(1, hal_brx_port_self_init_cache(dev_port(20), dev_, HAL_BRX_PORT_SWID_STACKING));
    EXPECT_EQ(1u, port_lane_cache[20].mode);
    EXPECT_EQ(254, port_lane_cache[20].swid);
}

// A lane number the chip reports beyond the eight lanes of a module has no
// bit in the lane bitmap: it must not claim one of lanes 0 to 7.
TEST_F(PortLane, LaneBitmapHasBitsOnlyForLanesZeroToSeven)
{
    // Lanes 0, 1, 2 and 11 give 1 + 2 + 4 = 0x07. Were 11 wrapped to 11 % 8 = 3, the result would
    // be 0x0F and lane 3 would look taken. The lane number itself is still cached as the chip gave
    // it.
    struct {
        std::array<uint8_t, 4> lanes;
        uint8_t bmap;
    } const cases[] = {
        {{0, 1, 2, 3}, 0x0F},
        {{4, 5, 6, 7}, 0xF0},
        {{0, 1, 2, 11}, 0x07},
        {{8, 9, 10, 31}, 0x00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.lanes));
        // The tables are initialised again for each row, so that an entry cached for the row
        // before does not stand in for this one.
        ASSERT_TRUE(hal_brx_port_info_init(nullptr));
        kqd_reg_pmlp_t r = pmlp_of(17);
        std::copy(c.lanes.begin(), c.lanes.end(), r.lane);
        pmlp_set(17, r);
        ASSERT_EQ(1, hal_brx_port_self_init_cache(label5(), dev_, 0));
        EXPECT_EQ(c.bmap, port_lane_cache[16].lane_bmap);
        EXPECT_EQ(c.lanes[3], port_lane_cache[16].lane[3]);
    }
}

TEST_F(PortLane, ReceiveLanesAreZeroWithoutSeparateLanes)
{
    kqd_reg_pmlp_t r = pmlp_of(17);
    r.diff_rx_tx = 0;
    // A nonzero lane in the register proves that the flag decides: with diff_rx_tx at 0 the value
    // is not copied.
    r.rx_lane[0] = 3;
    pmlp_set(17, r);
    ASSERT_EQ(1, hal_brx_port_self_init_cache(label5(), dev_, 0));
    EXPECT_EQ(0, port_lane_cache[16].rx_lane[0]);
}

TEST_F(PortLane, SpeedBitmapOfTheCache)
{
    // A nonzero extended capability wins and is marked by bit 31: 0x10 becomes 0x80000010 and the
    // legacy 0x40 is ignored. Only when it is 0 is the legacy bitmap taken, without the mark.
    struct {
        uint32_t ext, legacy, want;
    } const cases[] = {{0x10, 0x40, 0x80000010}, {0, 0x40, 0x40}};
    for (const auto &c : cases) {
        ASSERT_TRUE(hal_brx_port_info_init(nullptr));
        kqd_reg_ptys_t p{};
        p.local_port = 17;
        p.proto_mask = 4;
        p.ext_eth_proto_capability = c.ext;
        p.eth_proto_capability = c.legacy;
        ASSERT_EQ(0, kq_sim_reg_write(kDevId, "ptys", 17, &p, sizeof(p)));
        ASSERT_EQ(1, hal_brx_port_self_init_cache(label5(), dev_, 0));
        EXPECT_EQ(c.want, port_lane_cache[16].init_speed);
    }
}

TEST_F(PortLane, UnmappedAndSecondPortsOfAModuleAreNotCached)
{
    // local port 18 is a further lane of module 4: unmapped on this board
    hal_brx_port_info_entry *p18 = dev_port(17);
    // Skipping an unmapped port counts as success, so the result alone does not tell whether
    // anything was cached; the valid flag does.
    ASSERT_EQ(1, hal_brx_port_self_init_cache(p18, dev_, 0));
    EXPECT_EQ(1, p18->unmapped);
    EXPECT_EQ(0, port_lane_cache[17].valid);
    EXPECT_EQ(1u, log_count("Skipping hal_brx_port_self_init_cache for local_port = 18, lp_msb = 0"));

    // Module 4 gets its cache entry through port 17 first. Port 18 is then mapped to the same
    // module with one lane, so this time it is turned away because of the existing entry and not
    // for lack of a mapping.
    ASSERT_EQ(1, hal_brx_port_self_init_cache(label5(), dev_, 0));
    kqd_reg_pmlp_t r = pmlp_of(17);
    r.local_port = 18;
    r.width = 1;
    pmlp_set(18, r);
    ASSERT_EQ(1, hal_brx_port_self_init_cache(p18, dev_, 0));
    EXPECT_EQ(0, port_lane_cache[17].valid);
    EXPECT_EQ(1u, log_count("Port cache exists. Skipping hal_brx_port_self_init_cache for local_port = 18"));
}

TEST_F(PortLane, RegisterFailures)
{
    // The fault fires once, so the second half of the test gets past PTYS and can fail at PMLP.
    ASSERT_EQ(0, kq_sim_fault_set("kqd_access_reg_ptys", KQD_STATUS_FW_BUSY, KQ_SIM_FAULT_ONCE, 0));
    EXPECT_EQ(0, hal_brx_port_self_init_cache(label5(), dev_, 0));
    EXPECT_EQ(0, port_lane_cache[16].valid);
    // PTYS is read first, and its failure ends the call before PMLP is touched.
    EXPECT_EQ(0u, kq_sim_call_count_of("kqd_access_reg_pmlp"));
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR, "ERR Failed in PTYS get FW BUSY, local_port = 17"));

    ASSERT_EQ(0, kq_sim_fault_set("kqd_access_reg_pmlp", KQD_STATUS_TIMEOUT, KQ_SIM_FAULT_ONCE, 0));
    EXPECT_EQ(0, hal_brx_port_self_init_cache(label5(), dev_, 0));
    EXPECT_EQ(0, port_lane_cache[16].valid);
    EXPECT_EQ(1u, log_count("ERR Failed in PMLP get error: TIMEOUT, local_port = 17"));
}

TEST_F(PortLane, DisabledPortIsNotInitialised)
{
    ASSERT_EQ(1, hal_brx_port_self_init_cache(label5(), dev_, 0));
    // A split of 0 disables the port. Initialisation then answers 1 but leaves the name empty and
    // the port not configured.
    ports_conf_tab[16] = 0;
    EXPECT_EQ(1, hal_brx_port_self_init(label5()));
    EXPECT_STREQ("", label5()->sdk_intf);
    EXPECT_EQ(0, kestd_port_configured(16));
    EXPECT_EQ(1u, log_count("-SKIPPING self_init since port 5 is disabled-"));
    // a port whose cache entry was never filled is disabled too
    EXPECT_EQ(1, hal_brx_port_self_init(dev_port(40)));
    EXPECT_EQ(1, hal_brx_port_self_init(nullptr));
}

TEST_F(PortLane, UnsplitPortTakesTheCache)
{
    cache_and_init_label5(1, 0);
    EXPECT_EQ(1, kestd_port_configured(16));
    const hal_brx_port_info_entry *p = label5();
    EXPECT_STREQ("xe17", p->sdk_intf);
    EXPECT_EQ(5, p->label_port);
    EXPECT_EQ(4, p->width);
    EXPECT_EQ(4, p->def_width);
    EXPECT_EQ(0x0F, p->lane_bmap);
    EXPECT_EQ(1u, p->mapping_mode);
    EXPECT_EQ(dev_, p->device);
    EXPECT_EQ(0, p->swid);
    EXPECT_EQ(port_lane_cache[16].init_speed, p->init_speed);
    // A split of 1 returns before any breakout, and success here means there was nothing to do.
    EXPECT_EQ(1, hal_brx_port_self_split(label5(), dev_, nullptr));
    EXPECT_EQ(1u, log_count("no split for local_port 17 label port 5"));
}

// One breakout request and its outcome. A null error marks an accepted split; sub_width and
// first_lanes are checked only for those.
struct SplitCase {
    const char *name;
    uint8_t split;
    uint8_t width_conf;
    uint8_t def_width;
    uint8_t result;
    uint8_t sub_width;
    std::vector<uint8_t> first_lanes;   // lane[0] of each subport, by subport
    const char *error;
};

// Each refusal meets a different check. 4 x 2 = 8 lanes exceed the port's 4; 2 x 3 = 6 would fit
// in 8, which is why that row raises def_width, but 3 is no valid width; and a split of 3 is
// refused whatever the width.
TEST_F(PortLane, BreakoutWidths)
{
    // refusals first: the daemon's "configured" marks are never taken back
    const SplitCase cases[] = {
        {"4x width 2", 4, 2, 4, 0, 0, {}, "ERR Total configured lanes(width x split): 8 exceeds max port width 4 for swp5"},
        {"2x width 3 on 8 lanes", 2, 3, 8, 0, 0, {}, "ERR Invalid port width: 3 configured for swp5"},
        {"3x: not a split the chip makes", 3, 0, 4, 0, 0, {}, "ERR Invalid port split: 3 configured for swp5"},
        {"4x default width", 4, 0, 4, 1, 1, {0, 1, 2, 3}, nullptr},
        {"2x default width", 2, 0, 4, 1, 2, {0, 2}, nullptr},
        {"2x width 1", 2, 1, 4, 1, 1, {0, 1}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(hal_brx_port_info_init(nullptr));
        // Clears what an earlier accepted case may have left in the entries of local ports 17 to
        // 24, or the check for unnamed subports would read old values.
        for (uint32_t i = 16; i < 24; ++i) {
            hal_brx_port_info_entry &p = *dev_port(i);
            std::memset(p.sdk_intf, 0, sizeof(p.sdk_intf));
            p.width = 0;
            p.lane_bmap = 0;
        }
        kestd_log_clear();
        cache_and_init_label5(c.split, c.width_conf);
        // Set after initialisation, which has just copied the cached default width of 4 into the
        // entry.
        label5()->def_width = c.def_width;
        std::vector<hal_brx_device_port_config> port_cfg(hal_num_ports_max);
        EXPECT_EQ(c.result, hal_brx_port_self_split(label5(), dev_, port_cfg.data()));
        if (c.error) {
            EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR, c.error));
            // nothing changed: the parent keeps its whole width, no subport
            // is named or reported configured
            EXPECT_EQ(4, label5()->width);
            for (uint32_t lp = 18; lp <= 20; ++lp) {
                EXPECT_STREQ("", dev_port(lp - 1)->sdk_intf) << lp;
                EXPECT_EQ(0, kestd_port_configured(lp - 1)) << lp;
            }
            continue;
        }
        for (size_t i = 0; i < c.first_lanes.size(); ++i) {
            // Subports lie as many local ports apart as they have lanes: two of width 2 are 17 and
            // 19, two of width 1 are 17 and 18.
            const uint32_t lp = 17 + static_cast<uint32_t>(i) * c.sub_width;
            const hal_brx_port_info_entry &s = *dev_port(lp - 1);
            SCOPED_TRACE(lp);
            EXPECT_EQ(std::string("xe") + std::to_string(lp), s.sdk_intf);
            EXPECT_EQ(c.sub_width, s.width);
            EXPECT_EQ(c.first_lanes[i], s.lane[0]);
            EXPECT_EQ(5, s.label_port);
            EXPECT_EQ(4, s.module);
            EXPECT_EQ(1u, s.mapping_mode);
            // The expected bitmap covers the subport's own lanes only: first lane 2 with width 2
            // gives bits 2 and 3, 0x0C.
            uint8_t bmap = 0;
            for (uint8_t j = 0; j < c.sub_width; ++j)
                bmap |= static_cast<uint8_t>(1u << (c.first_lanes[i] + j));
            EXPECT_EQ(bmap, s.lane_bmap);
            // The speed handed to the device configuration is the parent's bitmap, not one reduced
            // to the subport's width.
            EXPECT_EQ(label5()->init_speed, port_cfg[lp - 1].speed);
            EXPECT_EQ(1, kestd_port_configured(lp - 1));
        }
    }
}

// Subport i takes the parent's receive lanes of its own transmit lanes
// (lane k = j + i x width), as they were before the breakout (the parent is
// subport 0 itself): no two subports share a receive lane.
TEST_F(PortLane, SubportsTakeTheReceiveLanesOfTheirOwnLanes)
{
    struct Case {
        const char *name;
        uint8_t split, width_conf, sub_width;
        std::vector<std::vector<uint8_t>> rx;   // receive lanes of each subport
    };
    // In the last row only two of the four lanes are used, so receive lanes 6 and 7 belong to no
    // subport.
    const Case cases[] = {
        {"4x", 4, 0, 1, {{4}, {5}, {6}, {7}}},
        {"2x", 2, 0, 2, {{4, 5}, {6, 7}}},
        {"2x width 1", 2, 1, 1, {{4}, {5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(hal_brx_port_info_init(nullptr));
        kqd_reg_pmlp_t r = pmlp_of(17);
        r.diff_rx_tx = 1;
        // Receive lanes 4 to 7 share no number with transmit lanes 0 to 3, so a transmit lane
        // copied by mistake is noticed.
        for (int i = 0; i < 4; ++i)
            r.rx_lane[i] = static_cast<uint8_t>(4 + i);
        pmlp_set(17, r);
        cache_and_init_label5(c.split, c.width_conf);
        ASSERT_EQ(4, label5()->rx_lane[0]);
        ASSERT_EQ(1, hal_brx_port_self_split(label5(), dev_, nullptr));
        for (size_t i = 0; i < c.rx.size(); ++i) {
            const hal_brx_port_info_entry &s = *dev_port(16 + static_cast<uint32_t>(i) * c.sub_width);
            SCOPED_TRACE(i);
            EXPECT_EQ(1, s.use_rx_tx);
            EXPECT_EQ(4, s.lane_module[0]);
            // All eight slots are checked, since the parent held 4, 5, 6, 7 before: after a 4x
            // split its slots 1 to 3 must be back at 0.
            for (uint8_t j = 0; j < 8; ++j)
                EXPECT_EQ(j < c.rx[i].size() ? c.rx[i][j] : 0, s.rx_lane[j]) << "lane " << int(j);
        }
    }
}

}  // namespace
