// PFC watchdog slots 10 to 14 over the counter block of one port (hal
// port 0, "swp1"), samples taken as the daemon takes them: counters
// refreshed, slot 14, then the daemon counts the sample.
#include "counters_fixture.h"
#include "backend/brx/port/hal_brx_port_life.h"
#include "backend/brx/port/hal_brx_port_pfc.h"

namespace counters_test {
namespace {

// Drives the watchdog through one port's counters. The samples lie in a ring held by the port
// record, while the ring index and the sample count live in the switch-port record, so a test that
// wants a fresh start has to reset both.
class PfcWatchdog : public CountersWorld {
protected:
    static constexpr uint32_t kPrio = 3;

    void SetUp() override
    {
        CountersWorld::SetUp();
        // Creates the ring in the port record; without it the sample and detection calls just log
        // an error and answer 0.
        hal_brx_fc_wd_stats_init(nullptr, 0);
        ASSERT_NE(nullptr, port(0)->fc_wd);
        // A global threshold, set for each test because the detection table changes it.
        fc_wd_pause_percentage = 50;
    }
    // Frees the ring while the port record still exists. The call has to cope with a ring that is
    // already gone, since the re-initialisation test leaves a null pointer here.
    void TearDown() override
    {
        hal_brx_fc_wd_stats_deinit(nullptr, 0);
        CountersWorld::TearDown();
    }

    // The counters the bulk read would leave, then slot 14.
    uint8_t sample(int64_t sec, int64_t nsec, uint64_t duration, uint64_t frames = 0, uint64_t link_pause = 0)
    {
        hal_sw_port *s = sw(0);
        s->ts_sec = sec;
        s->ts_nsec = nsec;
        // Each priority has a pair of counters, frames then duration. For priority 3 the duration
        // is entry 25 + 12 = 37 and the frames are entry 36.
        s->counters[25 + 4 * kPrio] = duration;
        s->counters[24 + 4 * kPrio] = frames;
        s->counters[22] = link_pause;
        const uint8_t stored = hal_brx_fc_wd_stats_get(nullptr, 0);
        // The slot stores the sample but leaves the counting to its caller. A refused sample
        // returns 0 and so does not raise the count, on which detection relies to know that two
        // samples exist.
        s->fc_wd_count += stored;
        return stored;
    }
    const hal_brx_fc_wd_sample *ring() { return static_cast<const hal_brx_fc_wd_sample *>(port(0)->fc_wd); }
    uint8_t detect(uint32_t prio = kPrio) { return hal_brx_fc_wd_storm_detection(nullptr, 0, prio, 5); }
    uint8_t retained(uint8_t link_level, uint32_t prio = kPrio)
    {
        return hal_brx_fc_wd_storm_retention(nullptr, 0, prio, link_level);
    }
};

// The ring has ten entries. Samples 1 to 10 fill entries 0 to 9, and the eleventh overwrites entry
// 0.
TEST_F(PfcWatchdog, samples_fill_the_ring_from_entry_0_and_wrap)
{
    EXPECT_EQ(1, sample(1, 0, 100, 7, 9));
    EXPECT_EQ(0, sw(0)->fc_wd_idx);
    EXPECT_EQ(100u, ring()[0].pause_duration[kPrio]);
    EXPECT_EQ(7u, ring()[0].pause_frames[kPrio]);
    EXPECT_EQ(9u, ring()[0].link_pause);
    EXPECT_EQ(1u, ring()[0].ts_sec);
    for (int i = 2; i <= 10; ++i)
        EXPECT_EQ(1, sample(i, 0, 100 * i));
    EXPECT_EQ(9, sw(0)->fc_wd_idx);
    EXPECT_EQ(1, sample(11, 5, 1100));
    EXPECT_EQ(0, sw(0)->fc_wd_idx);
    EXPECT_EQ(11u, ring()[0].ts_sec);
    EXPECT_EQ(5u, ring()[0].ts_nsec);
    EXPECT_EQ(1100u, ring()[0].pause_duration[kPrio]);
    EXPECT_EQ(0u, ring()[0].pause_frames[kPrio]);  // the entry starts afresh
}

// A sample with the same timestamp as the last one means the counters were not refreshed. It is
// refused, and both the index and the stored duration stay as they were.
TEST_F(PfcWatchdog, no_counter_refresh_no_sample)
{
    EXPECT_EQ(1, sample(1, 500, 100));
    EXPECT_EQ(0, sample(1, 500, 200));
    EXPECT_TRUE(logged("PFC WD stats will not be fetched since updated stats are not available yet for port swp1."));
    EXPECT_EQ(0, sw(0)->fc_wd_idx);
    EXPECT_EQ(100u, ring()[0].pause_duration[kPrio]);
}

// A storm needs the pause time to rise by more than the given percentage of the time between two
// samples; exactly reaching it is not enough.
TEST_F(PfcWatchdog, storm_detection_at_the_threshold)
{
    struct Case {
        const char *what;
        uint16_t percent;
        uint64_t rise;
        int64_t nsec;  // of the second sample
        uint8_t storm;
    };
    // The rise is in microseconds. Over 1 s at 50 percent the limit is 500000, so 500001 is a
    // storm. With the nanoseconds going from 1000 to 0 the interval is 999999 microseconds and
    // half is 499999.5: 499999 stays below, 500000 passes.
    const Case cases[] = {
        {"one more than half of 1 s", 50, 500001, 0, 1},
        {"exactly half of 1 s", 50, 500000, 0, 0},
        {"half of 1.5 s", 50, 750000, 500000000, 0},
        {"a nanosecond step back: 0.999999 s", 50, 499999, -1000, 0},
        {"a nanosecond step back: 0.999999 s, one more", 50, 500000, -1000, 1},
        {"0 percent: any pause", 0, 1, 0, 1},
        {"0 percent: no pause", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hal_brx_fc_wd_stats_init(nullptr, 0);
        // Index and count are reset along with the ring, so that the first sample lands in entry 0
        // and is not compared with the previous row's.
        sw(0)->fc_wd_idx = HAL_SW_PORT_FC_WD_NONE;
        sw(0)->fc_wd_count = 0;
        fc_wd_pause_percentage = c.percent;
        kestd_log_clear();
        ASSERT_EQ(1, sample(10, 1000, 7000));
        ASSERT_EQ(1, sample(11, 1000 + c.nsec, 7000 + c.rise));
        EXPECT_EQ(c.storm, detect());
        EXPECT_EQ(c.storm ? 1u : 0u, log_count("PFC Storm detected for hal_port: 0 port: swp1 sp: 3 tc: 5"));
    }
}

// The override replaces the threshold but not the need for two samples. The pause time never rises
// here, so the storm answer can come only from the override.
TEST_F(PfcWatchdog, the_override_answers_once_two_samples_exist)
{
    pfc_wd_storm_detect_override = 1;
    EXPECT_EQ(0, detect());
    EXPECT_EQ(0, retained(0));
    ASSERT_EQ(1, sample(1, 0, 0));
    EXPECT_EQ(0, detect());
    EXPECT_EQ(0, retained(0));
    ASSERT_EQ(1, sample(2, 0, 0));
    EXPECT_EQ(1, detect());
    // Retention does not follow the override to 1, although the frame counts have not changed.
    EXPECT_EQ(0, retained(0));
}

// Retention answers 1 when the frame count is the same in the last two samples. The second
// argument chooses which count: 0 the priority's own, 1 the link-level one. Between samples 1 and
// 2 the priority stays at 40 while the link goes from 100 to 130, so the answers are 1 and 0;
// sample 3 reverses them.
TEST_F(PfcWatchdog, retention_compares_the_priority_or_the_link_level_pause_frames)
{
    ASSERT_EQ(1, sample(1, 0, 0, 40, 100));
    ASSERT_EQ(1, sample(2, 0, 0, 40, 130));
    EXPECT_EQ(1, retained(0));
    EXPECT_TRUE(logged("PFC Storm retention possible for hal_port: 0 port: swp1 sp: 3"));
    EXPECT_EQ(0, retained(1));
    ASSERT_EQ(1, sample(3, 0, 0, 41, 130));
    EXPECT_EQ(0, retained(0));
    EXPECT_EQ(1, retained(1));
    // the previous sample of entry 0 is entry 9
    for (int i = 4; i <= 11; ++i)
        ASSERT_EQ(1, sample(i, 0, 0, 41, 130));
    // Sample 11 has wrapped to entry 0, so the comparison must step back to entry 9 and not to -1.
    EXPECT_EQ(0, sw(0)->fc_wd_idx);
    EXPECT_EQ(1, retained(0));
}

TEST_F(PfcWatchdog, bad_rings_priorities_and_indexes_answer_0)
{
    ASSERT_EQ(1, sample(1, 0, 0));
    ASSERT_EQ(1, sample(2, 0, 9000000));
    // Shows that these two samples do give a storm, with 9 s of pause in 1 s, so the zeros in the
    // table come from what each row spoils.
    ASSERT_EQ(1, detect());
    // Each row damages one thing through its function, then names the error expected and whether
    // taking a new sample must fail as well.
    struct Case {
        const char *what;
        void (*spoil)(PfcWatchdog *);
        uint32_t prio;
        const char *error;
        bool sample_refused;
    };
    const Case cases[] = {
        {"freed ring", [](PfcWatchdog *) { hal_brx_fc_wd_stats_deinit(nullptr, 0); }, kPrio,
         "ERR PFC WD stats are not initialised for port swp1", true},
        {"priority 8", [](PfcWatchdog *) {}, 8, "ERR PFC WD priority 8 out of range for port swp1", false},
        {"index 12", [](PfcWatchdog *) { tap_to_sw_port("swp1")->fc_wd_idx = 12; }, kPrio,
         "ERR PFC WD sample index 12 out of range for port swp1", true},
        {"index -1", [](PfcWatchdog *) { tap_to_sw_port("swp1")->fc_wd_idx = -1; }, kPrio,
         "ERR PFC WD sample index -1 out of range for port swp1", true},
        {"no switch-port record", [](PfcWatchdog *) { kestd_sw_port_remove("swp1"); }, kPrio,
         "ERR Failed to get sw_port for tap = swp1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The record is added again each time because the last row removes it.
        kestd_sw_port_add("swp1")->fc_wd_count = 2;
        hal_brx_fc_wd_stats_init(nullptr, 0);
        sw(0)->fc_wd_idx = HAL_SW_PORT_FC_WD_NONE;
        ASSERT_EQ(1, sample(1, 0, 0));
        ASSERT_EQ(1, sample(2, 0, 9000000));
        c.spoil(this);
        // Drops the lines of the set-up, so that the count below covers the two calls under test.
        kestd_log_clear();
        EXPECT_EQ(0, hal_brx_fc_wd_storm_detection(nullptr, 0, c.prio, 0));
        EXPECT_EQ(0, hal_brx_fc_wd_storm_retention(nullptr, 0, c.prio, 0));
        // One line from detection and one from retention. The sample call comes after this check
        // because it may log the same error.
        EXPECT_EQ(2u, log_count(c.error));
        // A bad priority does not affect sampling, since that call takes no priority; the other
        // rows break something it needs.
        if (c.sample_refused) {
            EXPECT_EQ(0, hal_brx_fc_wd_stats_get(nullptr, 0));
        }
    }
    kestd_sw_port_add("swp1");
}

TEST_F(PfcWatchdog, a_port_without_a_record)
{
    hal_brx_fc_wd_stats_init(nullptr, 77);
    hal_brx_fc_wd_stats_deinit(nullptr, 77);
    EXPECT_EQ(0, hal_brx_fc_wd_stats_get(nullptr, 77));
    EXPECT_EQ(0, hal_brx_fc_wd_storm_detection(nullptr, 77, 0, 0));
    EXPECT_EQ(0, hal_brx_fc_wd_storm_retention(nullptr, 77, 0, 0));
    // Each of the five calls logs the missing port once and returns without touching anything.
    EXPECT_EQ(5u, log_count("ERR Unable to get the port_info for hal_port 77"));
}

TEST_F(PfcWatchdog, a_port_reinitialisation_frees_the_ring)
{
    // the re-initialisation's own pass over the mapped ports
    for (uint32_t hp = 0; hp < kPorts; ++hp)
        hal_port_map(hp);
    ASSERT_EQ(1, sample(1, 0, 0));
    // Runs the port initialisation over records that already exist. The watchdog ring does not
    // survive it, so sampling and detection answer 0 afterwards.
    hal_brx_port_backend_init(nullptr, 0);
    EXPECT_EQ(nullptr, port(0)->fc_wd);
    EXPECT_EQ(0, hal_brx_fc_wd_stats_get(nullptr, 0));
    EXPECT_EQ(0, detect());
    // the re-initialisation gave the ports their bulk history
    EXPECT_NE(nullptr, port(0)->bulk_stats);
    EXPECT_EQ(20, port(0)->bulk_stats_count);
    // The initialisation allocated a history for each port. The test releases them and clears the
    // pointers, so that no later step sees freed memory.
    for (uint32_t hp = 0; hp < kPorts; ++hp) {
        std::free(port(hp)->bulk_stats);
        port(hp)->bulk_stats = nullptr;
    }
}

} // namespace
} // namespace counters_test
