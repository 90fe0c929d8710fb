// The FDB configuration nodes: in the library against the simulated SDK, and
// through the stand-in daemon's command line; and its sample scenario.
#include <gtest/gtest.h>

#include <string>

#include <kestd_test.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_platform_kqd.h"
#include "fdb_fixture.h"
#include "tests/support/kestd_sim_run.h"

namespace fdb {
namespace {

using fdb_nodes = mac_switch;
using testsupport::run_kestd_sim;

TEST_F(fdb_nodes, writes_reach_every_partition_until_one_fails)
{
    isolated([&] {
        ASSERT_TRUE(start(0));
        hal_brx_swid_entry two[] = {{0, 2, 0}, {1, 2, 0}};
        // The real partition list is put aside and replaced by one with partitions 0 and 1. The
        // new list points at an array local to this body, so the saved one goes back before the
        // body ends.
        const hal_brx_swid_kvec saved = brx_swid_kvec;
        brx_swid_kvec = hal_brx_swid_kvec{2, 2, two};

        // Only the threshold is written, yet the interval is checked too: both values go out in
        // one SDK call, and the interval must arrive as 1, not as zero.
        ASSERT_EQ(0, kestd::zof_write("/config/hal/brx/fdb/notify_threshold", "100"));
        for (kq_swid_t s : {0, 1}) {
            EXPECT_EQ(1u, kq_sim_fdb_notify_params(s).interval) << int(s);
            EXPECT_EQ(100u, kq_sim_fdb_notify_params(s).threshold) << int(s);
        }
        EXPECT_TRUE(logged("FDB: Notify interval 1 threshold 100"));
        ASSERT_EQ(0, kestd::zof_write("/config/hal/brx/fdb/poll_trigger", "yes"));
        ASSERT_EQ(0, kestd::zof_write("/config/hal/brx/fdb/poll_interval", "7"));
        for (kq_swid_t s : {0, 1}) {
            EXPECT_EQ(1u, kq_sim_fdb_poll_count(s)) << int(s);
            EXPECT_EQ(7u, kq_sim_fdb_poll_interval(s)) << int(s);
        }

        // With one call per partition, failing the second call lets partition 0 take interval 5
        // and leaves partition 1 at 1. The write then answers the SDK's status, 13.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_notify_params_set", 13, KQ_SIM_FAULT_NTH, 2));
        EXPECT_EQ(13, kestd::zof_write("/config/hal/brx/fdb/notify_interval", "5"));
        EXPECT_EQ(5u, kq_sim_fdb_notify_params(0).interval) << "the first partition was changed";
        EXPECT_EQ(1u, kq_sim_fdb_notify_params(1).interval);
        EXPECT_TRUE(logged_containing("ERR failed to set FDB notify_params swid 1: "));
        EXPECT_EQ("5\n", kestd::zof_read("/config/hal/brx/fdb/notify_interval")) << "the node keeps the value";

        // This fault hits the first call, so the error names partition 0.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_polling_interval_set", 13, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(13, kestd::zof_write("/config/hal/brx/fdb/poll_interval", "9"));
        EXPECT_TRUE(logged_containing("ERR failed to set FDB polling interval swid 0: "));
        // A refused size must leave the one in use alone, hence the check for 4096 afterwards.
        for (const char *bad : {"31", "4097"})
            EXPECT_NE(0, kestd::zof_write("/config/hal/brx/fdb/batch_size", bad)) << bad;
        EXPECT_EQ(4096u, hal_brx_brmac_hw_batch_size_get(b_));
        brx_swid_kvec = saved;
    });
}

TEST(fdb_nodes_kestd_sim, batch_size_notify_threshold_and_a_failed_poll)
{
    testsupport::sim_run r = run_kestd_sim({"--board", "corvane2", "--show", "/config/hal/brx/fdb/batch_size"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("/config/hal/brx/fdb/batch_size:\n4096\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("static MACs of br0 (slot 61): ")) << r.out;

    // The run still ends with status 0 when the poll is refused, so the log line is the only sign
    // of the failure that can be checked here.
    r = run_kestd_sim({"--board", "corvane2", "--fail", "kq_api_fdb_poll_set=13", "--set",
                       "/config/hal/brx/fdb/poll_trigger=1"});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("ERR failed to Trigger fdb poll swid 0: ")) << r.out;
}

} // namespace
} // namespace fdb
