// Slot 9: one bulk read of the listed ports, the busy and collision rings,
// the reclaim of a stale transaction, the port row's life with the module.
#include <vector>

#include <kq_sim_objects.h>

#include "backend/brx/stats/hal_brx_stat.h"
#include "counters_fixture.h"

namespace counters_test {
namespace {

// Runs the bulk read of port counters from the poll up to the started transaction. A poll takes a
// free slot of the port row, creates a buffer keyed by the logical ports, and starts a transaction
// on it. The tests then follow the slot state, the busy mask and the two rings when a read is
// still pending, has gone stale, or is refused by the SDK. Two rules run through them: a slot is
// pending only while a transaction runs, and a buffer is never forgotten before the chip has
// destroyed it.
class BulkPoll : public CountersWorld {
protected:
    // Taken by value so that a test can pass a brace list. An empty list is allowed and gives a
    // count of 0.
    void poll(std::vector<int32_t> ports)
    {
        hal_brx_bulk_port_stats_get(nullptr, ports.data(), static_cast<uint32_t>(ports.size()));
    }
};

TEST_F(BulkPoll, the_row_is_set_up_with_the_module_and_released_at_finish)
{
    // The row outlives the module, so this reference can still be read after the finish below.
    const hal_brx_bulk_transaction &r = row();
    EXPECT_EQ(1, r.slots);
    // In milliseconds: a pending read counts as stale after 15 s.
    EXPECT_EQ(15000u, r.timeout);
    ASSERT_NE(nullptr, r.buffers);
    ASSERT_NE(nullptr, r.states);
    EXPECT_EQ(0u, r.states[0]);
    EXPECT_NE(nullptr, r.busy_ring);
    EXPECT_NE(nullptr, r.collision_ring);
    // 255 marks a ring without entries. The first event then lands at index 0, as the later tests
    // see.
    EXPECT_EQ(255, r.busy_idx);
    EXPECT_EQ(255, r.collision_idx);
    EXPECT_EQ(0u, bulk_cntr_buffer.busy_mask);

    hal_brx_module_unset(port_);
    hal_brx_module_ctx fctx{nullptr, port_};
    ASSERT_EQ(1, hal_brx_port_module_finish(&fctx));
    // The module is finished at this point, so the pointer is dropped to keep anything later from
    // using it.
    port_ = nullptr;
    EXPECT_EQ(nullptr, r.buffers);
    EXPECT_EQ(nullptr, r.busy_ring);
    EXPECT_EQ(255, r.busy_idx);
    EXPECT_EQ(0u, r.busy_count);
    // a poll without the row neither crashes nor reaches the SDK
    poll({0});
    EXPECT_EQ(0u, count("kq_api_bulk_counter_buffer_set"));
}

TEST_F(BulkPoll, one_buffer_of_the_listed_ports_and_one_started_transaction)
{
    poll({0, 1, 2, 3});
    const auto creates = calls_of("kq_api_bulk_counter_buffer_set");
    ASSERT_EQ(1u, creates.size());
    // Command 12 creates a buffer and 13 destroys it. For transactions, 31 starts one and 11
    // cancels it.
    EXPECT_EQ(12u, call_arg_num(creates[0], "cmd"));
    // Nine bits set, one for each counter group from 1 to 256, so a single transaction reads them
    // all.
    EXPECT_EQ(0x1FFu, call_arg_num(creates[0], "groups"));
    EXPECT_EQ(4u, call_arg_num(creates[0], "ports"));
    EXPECT_EQ(0x10000001u, call_arg_num(creates[0], "cookie"));
    const kq_bulk_cntr_buffer_t &b = row().buffers[0];
    for (uint32_t i = 0; i < kPorts; ++i)
        EXPECT_EQ(lid(i), b.key.log_ports[i]) << i;
    EXPECT_EQ(8u, b.key.tc_count);
    // The index lists run from 0, so the eighth element of each is 7.
    EXPECT_EQ(7u, b.key.tcs[7]);
    EXPECT_EQ(7u, b.key.pgs[7]);
    EXPECT_EQ(7u, b.key.prios[7]);

    const auto starts = calls_of("kq_api_bulk_counter_transaction_set");
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ(31u, call_arg_num(starts[0], "cmd"));
    // The same cookie as in the buffer's key, so that both calls belong together.
    EXPECT_EQ(0x10000001u, call_arg_num(starts[0], "cookie"));
    // Bit 0 stands for slot 0, the only slot of this row.
    EXPECT_EQ(1u, bulk_cntr_buffer.busy_mask);
    EXPECT_EQ(1u, row().states[0]);
    EXPECT_EQ(1000, row().start_times[0].tv_sec);
    EXPECT_EQ(1, kq_sim_bulk_transaction_state(b.buffer_id));
}

TEST_F(BulkPoll, a_poll_while_pending_is_counted_and_a_stale_one_is_cancelled_after_15_s)
{
    poll({0, 1, 2, 3});
    const uint64_t first_id = row().buffers[0].buffer_id;
    kq_sim_calls_clear();

    // 14.999 s after the start, one millisecond short of the timeout.
    kestd_clock_advance_us(14999ull * 1000);
    poll({0, 1, 2, 3});
    // While the read is pending and young, a poll only notes itself in the busy ring. It must not
    // touch the buffer the chip may still be writing.
    EXPECT_EQ(0u, kq_sim_call_count());
    EXPECT_EQ(0, row().busy_idx);
    EXPECT_EQ(1u, row().busy_count);
    timespec wall{};
    // The busy ring holds wall-clock times, whereas start_times comes from the monotonic clock and
    // is what the age is measured by.
    kestd_realtime(&wall);
    EXPECT_EQ(wall.tv_sec, row().busy_ring[0].tv_sec);

    kestd_clock_advance_us(2000);  // 15.001 s after the start
    poll({0, 1, 2, 3});
    const auto trans = call_args_of("kq_api_bulk_counter_transaction_set");
    ASSERT_EQ(2u, trans.size());
    // A result of 0 from find means that the text begins with this: the cancel comes first and
    // names the old buffer, and only then does the new start follow.
    EXPECT_EQ(0u, trans[0].find("cmd=11 id=" + std::to_string(first_id))) << trans[0];
    EXPECT_EQ(0u, trans[1].find("cmd=31")) << trans[1];
    EXPECT_TRUE(logged_containing("ERR Cancel the oldest transaction with idx 0 for bulk buffer"));
    EXPECT_EQ(1u, row().states[0]);
    // The slot is used again with a fresh start time: 1000 s plus 15.001 s gives 1015.
    EXPECT_EQ(1015, row().start_times[0].tv_sec);
    EXPECT_EQ(1u, bulk_cntr_buffer.busy_mask);
}

TEST_F(BulkPoll, a_failed_cancel_finishes_the_slot_and_the_poll_goes_on)
{
    poll({0});
    const uint64_t first_id = row().buffers[0].buffer_id;
    kestd_clock_advance_us(16000ull * 1000);
    // The suffix limits the fault to command 11, so the start that follows in the same poll is not
    // affected.
    fail("kq_api_bulk_counter_transaction_set:11", KQ_STATUS_ERROR);
    poll({0});
    EXPECT_TRUE(logged_containing("ERR kq_api_bulk_counter_transaction_set disable failed: "));
    // the create, the reclaimed buffer's destroy, the new create
    EXPECT_EQ((std::vector<unsigned long long>{12, 13, 12}),
              testsupport::call_arg_nums_of("kq_api_bulk_counter_buffer_set", "cmd"));
    EXPECT_FALSE(kq_sim_object_exists("bulk_counter_buffer", first_id));
    // One buffer remains, the new poll's own. Without the destroy in between, each stale read
    // would leave one behind.
    EXPECT_EQ(1u, kq_sim_object_count("bulk_counter_buffer"));
    EXPECT_EQ(1u, row().states[0]);
}

TEST_F(BulkPoll, a_refused_start_is_a_collision_and_destroys_the_buffer)
{
    // Only the start is refused. The buffer has already been created by then and has to be undone.
    fail("kq_api_bulk_counter_transaction_set:31", KQ_STATUS_BUSY);
    poll({0, 1});
    // A refused start goes to the collision ring, not the busy ring, which is for polls that found
    // the slot still in use.
    EXPECT_EQ(0, row().collision_idx);
    EXPECT_EQ(1u, row().collision_count);
    EXPECT_NE(0, row().collision_ring[0].tv_sec);
    const auto sets = calls_of("kq_api_bulk_counter_buffer_set");
    ASSERT_EQ(2u, sets.size());
    EXPECT_EQ(13u, call_arg_num(sets[1], "cmd"));
    EXPECT_EQ(0u, kq_sim_bulk_buffer_count());
    // Neither the mask nor the slot state may show a transaction that never began, or later polls
    // would wait for it until the timeout.
    EXPECT_EQ(0u, bulk_cntr_buffer.busy_mask);
    EXPECT_NE(1u, row().states[0]);

    // the slot is free: the next poll starts
    poll({0, 1});
    EXPECT_EQ(1u, bulk_cntr_buffer.busy_mask);
}

// A buffer whose destroy the chip refused stays in its keeping: the next
// poll destroys it again before it makes its own.
TEST_F(BulkPoll, a_buffer_the_chip_would_not_destroy_goes_at_the_next_poll)
{
    fail("kq_api_bulk_counter_transaction_set:31", KQ_STATUS_BUSY);
    // Hits the second buffer call. The first is the create, so the one refused is the destroy
    // after the failed start.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_bulk_counter_buffer_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
    poll({0, 1});
    EXPECT_TRUE(logged_containing("ERR kq_api_bulk_counter_buffer_set(destroy) for port bulk counters failed: "));
    // The id stays in the slot's buffer. It is the only handle left for destroying the object
    // later.
    const uint64_t kept = row().buffers[0].buffer_id;
    ASSERT_EQ(1u, kq_sim_object_count("bulk_counter_buffer"));

    kq_sim_calls_clear();
    poll({0, 1});
    const auto sets = call_args_of("kq_api_bulk_counter_buffer_set");
    ASSERT_EQ(2u, sets.size());
    // The kept buffer goes first, because the create that follows fills the same slot and would
    // overwrite its id.
    EXPECT_EQ(0u, sets[0].find("cmd=13 ")) << sets[0];
    EXPECT_NE(std::string::npos, sets[0].find("id=" + std::to_string(kept))) << sets[0];
    EXPECT_FALSE(kq_sim_object_exists("bulk_counter_buffer", kept));
    EXPECT_FALSE(logged_containing("of kept bulk buffer")) << "destroyed this time";
    EXPECT_EQ(1u, kq_sim_object_count("bulk_counter_buffer")) << "the new poll's own";
    EXPECT_EQ(1u, bulk_cntr_buffer.busy_mask);
}

TEST_F(BulkPoll, failures_that_create_nothing)
{
    struct Case {
        const char *what;
        std::vector<int32_t> ports;
        bool drop_sw_ports;
        const char *fault;
        const char *error;
    };
    // Each row stops the poll before a transaction starts: no port left to read, or no buffer to
    // read into. Only the last row reaches the buffer create with a usable port.
    const Case cases[] = {
        {"no switch-port records", {0, 1, 2, 3}, true, nullptr, nullptr},
        {"no port records", {-1, 40000}, false, nullptr, "ERR Unable to get the port_info for hal_port 40000"},
        {"empty list", {}, false, nullptr, nullptr},
        {"create refused", {0}, false, "kq_api_bulk_counter_buffer_set",
         "ERR kq_api_bulk_counter_buffer_set(create) for port bulk counters failed: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kq_sim_calls_clear();
        kestd_log_clear();
        if (c.drop_sw_ports)
            for (uint32_t i = 0; i < kPorts; ++i)
                kestd_sw_port_remove(port(i)->linux_intf);
        if (c.fault)
            fail(c.fault, KQ_STATUS_NO_RESOURCES);
        poll(c.ports);
        EXPECT_EQ(0u, count("kq_api_bulk_counter_transaction_set"));
        EXPECT_EQ(0u, kq_sim_bulk_buffer_count());
        EXPECT_EQ(0u, bulk_cntr_buffer.busy_mask);
        // Compared with 1, the pending value, because a slot may be free either as never used or
        // as done.
        EXPECT_NE(1u, row().states[0]);
        if (c.error) {
            EXPECT_TRUE(logged_containing(c.error));
        }
        // Put back after every row, not only after the one that removed them, so each row begins
        // with all records present.
        for (uint32_t i = 0; i < kPorts; ++i)
            kestd_sw_port_add(port(i)->linux_intf);
    }
}

TEST_F(BulkPoll, at_most_1028_lids_enter_the_key_with_one_warning)
{
    // The list repeats the four ports, so it can be longer than the key without more port records.
    // Repeats are not merged.
    std::vector<int32_t> ports(1100);
    for (size_t i = 0; i < ports.size(); ++i)
        ports[i] = static_cast<int32_t>(i % kPorts);
    poll(ports);
    const auto creates = calls_of("kq_api_bulk_counter_buffer_set");
    ASSERT_EQ(1u, creates.size());
    EXPECT_EQ(1028u, call_arg_num(creates[0], "ports"));
    // The last place in the key is 1027, and 1027 = 4 * 256 + 3, so port 3 belongs there. The
    // order of the list is kept up to the cut.
    EXPECT_EQ(lid(3), row().buffers[0].key.log_ports[1027]);
    EXPECT_EQ(1u, log_count("WARN Port bulk counters read at most 1028 ports"));
}

} // namespace
} // namespace counters_test

namespace counters_test {
namespace {

// The ring functions over a row of three slots of the test's own (the port
// row has one).
class BulkRing : public CountersWorld {
protected:
    void SetUp() override
    {
        CountersWorld::SetUp();
        // The row points into arrays of the fixture, so the test can set states and start times
        // directly and there is nothing to free.
        r_.slots = 3;
        r_.timeout = 1000;
        r_.buffers = buffers_;
        r_.start_times = starts_;
        r_.states = states_;
        r_.done_times = dones_;
        r_.collision_idx = r_.busy_idx = HAL_BRX_BULK_RING_NONE;
        r_.collision_ring = ring_;
    }
    hal_brx_bulk_transaction r_{};
    kq_bulk_cntr_buffer_t buffers_[3]{};
    timespec starts_[3]{}, dones_[3]{}, ring_[HAL_BRX_BULK_RING]{};
    uint32_t states_[3]{};
};

TEST_F(BulkRing, the_first_free_slot_then_the_oldest_pending_once_stale)
{
    states_[0] = HAL_BRX_BULK_SLOT_PENDING;
    states_[1] = HAL_BRX_BULK_SLOT_DONE;
    // Slot 0 is pending and slot 1 is done. A done slot counts as free, so 1 is chosen before the
    // unused slot 2.
    EXPECT_EQ(1, hal_brx_bulk_transaction_idx_get(&r_, 3));
    const timespec now = hal_brx::bulk_monotonic_now();
    for (int i = 0; i < 3; ++i) {
        states_[i] = HAL_BRX_BULK_SLOT_PENDING;
        starts_[i] = now;
    }
    // With all three slots pending, only age can decide. One nanosecond is enough to make slot 2
    // the oldest.
    starts_[2].tv_nsec -= 1;  // the oldest, by a nanosecond
    EXPECT_EQ(-1, hal_brx_bulk_transaction_idx_get(&r_, 3)) << "younger than the timeout";
    EXPECT_EQ(0u, kq_sim_call_count());
    // Advances by exactly the timeout of 1000 ms. Slot 2 is then 1 s and 1 ns old.
    kestd_clock_advance_us(1000 * 1000);
    EXPECT_EQ(2, hal_brx_bulk_transaction_idx_get(&r_, 3));
    // Only the chosen slot is cancelled. The other two stay pending although they are nearly as
    // old.
    EXPECT_EQ((std::vector<unsigned long long>{11}),
              testsupport::call_arg_nums_of("kq_api_bulk_counter_transaction_set", "cmd"));
    // a buffer the SDK does not know: the cancel fails and the slot is done
    EXPECT_EQ(HAL_BRX_BULK_SLOT_DONE, states_[2]);
    // slot counts the row does not have give nothing
    EXPECT_EQ(-1, hal_brx_bulk_transaction_idx_get(&r_, 4));
    EXPECT_EQ(-1, hal_brx_bulk_transaction_idx_get(&r_, 0));
    EXPECT_EQ(-1, hal_brx_bulk_transaction_idx_get(nullptr, 1));
    // Index 3 lies past the three slots, 0 to 2, and is refused before anything is started.
    EXPECT_EQ(0, hal_brx_bulk_transaction_set(&r_, 3));
}

TEST_F(BulkRing, refused_starts_fill_the_collision_ring_and_wrap)
{
    // The fault has to last for all 21 starts, where the default would refuse only the first.
    fail("kq_api_bulk_counter_transaction_set:31", KQ_STATUS_BUSY, KQ_SIM_FAULT_ALWAYS);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(0, hal_brx_bulk_transaction_set(&r_, 0));
    // The first refusal goes to index 0, and 20 more steps come back to 0. The index wraps while
    // the count keeps running to 21.
    EXPECT_EQ(0, r_.collision_idx);
    EXPECT_EQ(21u, r_.collision_count);
    EXPECT_EQ(0u, states_[0]);
    EXPECT_TRUE(logged_containing("kq_api_bulk_counter_transaction_set failed possibly due to same bulk counter "
                                  "query by other application: "));
}

} // namespace
} // namespace counters_test
