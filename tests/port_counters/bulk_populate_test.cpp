// Population of the daemon's counter blocks from a done port transaction,
// called as the trap dispatcher calls it.
#include <vector>

#include "counters_fixture.h"

namespace counters_test {
namespace {

// The model's counter of one field of a group record: distinct everywhere.
uint64_t v(uint32_t grp, uint32_t idx, uint32_t field)
{
    // Groups, indexes and fields use separate decimal places, so a wrong slot shows up as a wrong
    // number: v(32, 7, 8) is 3207009. The added 1 keeps the first field from being 0, which would
    // look like a counter that was never copied.
    return grp * 100000ull + idx * 1000ull + field + 1;
}

constexpr uint32_t kGroups[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
// The number of 64-bit words in a record of the group at the same position in kGroups. The two
// arrays must be changed together.
constexpr uint32_t kWords[] = {19, 13, 21, 16, 16, 9, 4, 17, 15};

// Follows a finished bulk read into the daemon's counters. SetUp gives the simulated chip known
// values for two ports. poll_and_complete() then starts a read, lets the chip finish it and calls
// the populate function with the buffer, a list of logical ports and the start and done times. The
// tests look at the counter block of each switch port, its timestamp and the history of reads in
// the port record. They also check that a failed group or an unknown port does not stop the rest.
class BulkPopulate : public CountersWorld {
protected:
    void SetUp() override
    {
        CountersWorld::SetUp();
        // The history of every port is allocated here, and TearDown has to release it.
        for (uint32_t i = 0; i < kPorts; ++i)
            hal_brx_bulk_stats_init(port(i));
        // Only ports 0 and 1 get chip values. Port 1's are 10000000 higher, so a mix-up between
        // the ports is visible.
        for (uint32_t hp : {0u, 1u})
            for (size_t g = 0; g < std::size(kGroups); ++g) {
                // These three groups have one record for each priority, traffic class or priority
                // group, eight in all. The others have a single record at index 0.
                const bool indexed = kGroups[g] == 16 || kGroups[g] == 32 || kGroups[g] == 64;
                for (uint32_t idx = 0; idx < (indexed ? 8u : 1u); ++idx) {
                    std::vector<uint64_t> rec(kWords[g]);
                    for (uint32_t f = 0; f < kWords[g]; ++f)
                        rec[f] = v(kGroups[g], idx, f) + hp * 10000000ull;
                    ASSERT_EQ(0, kq_sim_bulk_counter_set(lid(hp), kGroups[g], idx, rec.data(), kWords[g]));
                }
            }
    }

    void TearDown() override
    {
        for (uint32_t i = 0; i < kPorts; ++i) {
            // The pointer is cleared after the free because the port record lives on into the base
            // TearDown.
            std::free(port(i)->bulk_stats);
            port(i)->bulk_stats = nullptr;
        }
        CountersWorld::TearDown();
    }

    // Slot 9 for the ports, the chip finishing the read, and the dispatcher's
    // call with the buffer's own lid list.
    void poll_and_complete(std::vector<int32_t> ports, const std::vector<uint32_t> *lids = nullptr)
    {
        hal_brx_bulk_port_stats_get(nullptr, ports.data(), static_cast<uint32_t>(ports.size()));
        kq_bulk_cntr_buffer_t &b = row().buffers[0];
        // The transaction has to be finished in the chip model before its counters are read.
        ASSERT_EQ(0, kq_sim_bulk_transaction_complete(b.buffer_id));
        // Puts 250 ms between start and done, so the two times cannot be confused in the checks.
        kestd_clock_advance_us(250000);
        done_ = hal_brx::bulk_monotonic_now();
        // A list given by the test replaces the buffer's own, which allows ports that were never
        // polled.
        if (lids)
            hal_brx_bulk_port_stats_populate(&b, lids->data(), static_cast<uint32_t>(lids->size()),
                                             row().start_times[0], done_);
        else
            hal_brx_bulk_port_stats_populate(&b, b.key.log_ports, b.key.port_count, row().start_times[0], done_);
    }

    timespec done_{};
};

TEST_F(BulkPopulate, block_slots_take_the_model_counters)
{
    kestd_clock_advance_us(1234567);
    poll_and_complete({0});
    const uint64_t *b = sw(0)->counters;
    auto sum = [](uint32_t grp, uint32_t idx, std::initializer_list<uint32_t> fields) {
        uint64_t s = 0;
        for (uint32_t f : fields)
            s += v(grp, idx, f);
        return s;
    };
    // No-buffer discards come per traffic class and the block has a single slot for them, so the
    // eight values are added up.
    uint64_t tc_nobuf = 0;
    for (uint32_t t = 0; t < 8; ++t)
        tc_nobuf += v(32, t, 6);
    // Some slots copy one field and others add several. Slot 19 takes the class sum 25628056 plus
    // the multicast discards 12800003, which gives 38428059. Indexed groups are spread with a
    // stride: priority group 5 lands in slot 130 + 3 * 5 = 145, priority 3 starts at 24 + 4 * 3 =
    // 36.
    const struct {
        uint32_t slot;
        uint64_t value;
    } rows[] = {
        {0, v(2, 0, 0)},
        {4, sum(256, 0, {0, 1, 2, 3})},
        {16, sum(256, 0, {6, 4, 7, 9, 10, 8})},
        {19, tc_nobuf + v(128, 0, 2)},
        {20, sum(256, 0, {6, 4, 7, 9, 10, 8})},
        {64, [] { uint64_t s = 0; for (uint32_t t = 0; t < 8; ++t) s += v(32, t, 7); return s; }()},
        {105, v(4, 0, 5)},
        {118, sum(4, 0, {19, 20})},
        {130 + 3 * 0, v(64, 0, 1)},
        {130 + 3 * 5, v(64, 5, 1)},
        {130 + 3 * 7, v(64, 7, 1)},
        {156 + 0, v(32, 0, 8)},
        {156 + 7, v(32, 7, 8)},
        {11, sum(1, 0, {10, 11})},
        {22, v(1, 0, 17)},
        {24 + 4 * 3, v(16, 3, 10)},
        {25 + 4 * 3, v(16, 3, 11)},
        {27 + 4 * 7, v(16, 7, 13)},
        {127, sum(128, 0, {15, 16})},
        {154, v(128, 0, 2)},
        {155, v(128, 0, 0)},
        {129, v(4, 0, 1)},
        {21, v(8, 0, 1)},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.value, b[r.slot]) << "slot " << r.slot;
    // classes 8 and 9 were not read
    EXPECT_EQ(0u, b[65 + 8]);
    // The block has room for ten classes, slots 156 to 165, but the read covers eight, so the last
    // two stay 0.
    EXPECT_EQ(0u, b[156 + 8]);
    // port 1 was not listed
    EXPECT_EQ(0u, sw(1)->counters[0]);
}

TEST_F(BulkPopulate, the_timestamp_is_the_start_time_and_the_history_gains_an_entry)
{
    kestd_clock_advance_us(2500000);
    // Taken before the poll. The clock moves only when a test advances it, so the poll starts at
    // this very time.
    const timespec start = hal_brx::bulk_monotonic_now();
    poll_and_complete({0, 1});
    for (uint32_t hp : {0u, 1u}) {
        EXPECT_EQ(start.tv_sec, sw(hp)->ts_sec);
        EXPECT_EQ(start.tv_nsec, sw(hp)->ts_nsec);
        // bulk_stats_count is the index of the newest entry, not a number of entries: after the
        // first read it is 0.
        EXPECT_EQ(0, port(hp)->bulk_stats_count);
        const auto *h = static_cast<const hal_brx_bulk_stats_entry *>(port(hp)->bulk_stats);
        EXPECT_EQ(start.tv_sec, h[0].start.tv_sec);
        EXPECT_EQ(start.tv_nsec, h[0].start.tv_nsec);
        EXPECT_EQ(done_.tv_sec, h[0].done.tv_sec);
        EXPECT_EQ(done_.tv_nsec, h[0].done.tv_nsec);
    }
    EXPECT_EQ(v(2, 0, 0) + 10000000ull, sw(1)->counters[0]);
}

TEST_F(BulkPopulate, the_history_wraps_after_20_entries)
{
    // 19 is the last of the 20 entries, so the next read goes back to 0.
    port(0)->bulk_stats_count = 19;
    poll_and_complete({0});
    EXPECT_EQ(0, port(0)->bulk_stats_count);
    port(0)->bulk_stats_count = 18;
    // Populates again from the same buffer without a new poll. From 18 the index moves to 19,
    // which shows that the last entry is used before the wrap.
    hal_brx_bulk_port_stats_populate(&row().buffers[0], row().buffers[0].key.log_ports, 1, row().start_times[0],
                                     done_);
    EXPECT_EQ(19, port(0)->bulk_stats_count);
}

TEST_F(BulkPopulate, failed_reads_are_logged_and_the_other_groups_copied)
{
    struct Case {
        const char *what;
        const char *target;
        uint32_t slot;
        uint64_t value;
        const char *error;
        size_t errors;
    };
    // The fault target names the group by its number. Slot 105 is written by two groups: normally
    // group 4 decides with 400006, and when that read fails the 800001 from group 8 remains.
    // Groups with eight records log eight errors, the others one.
    const Case cases[] = {
        {"RFC 2819 fails: 105 keeps the RFC 3635 alignment errors", "kq_api_bulk_counter_transaction_get:4", 105,
         v(8, 0, 0), " rfc2819 failed: ", 1},
        {"every TC fails: 19 is the multicast no-buffer discards", "kq_api_bulk_counter_transaction_get:32", 19,
         v(128, 0, 2), " TC ", 8},
        {"RFC 2863 fails", "kq_api_bulk_counter_transaction_get:2", 0, 0, " rfc_2863 failed: ", 1},
        {"priorities fail", "kq_api_bulk_counter_transaction_get:16", 24, 0, " SP ", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kestd_log_clear();
        // Clears what the row before left, since a failed group writes nothing and an old value
        // would pass for a new one.
        for (uint32_t hp = 0; hp < kPorts; ++hp)
            std::fill(std::begin(sw(hp)->counters), std::end(sw(hp)->counters), 0);
        fail(c.target, KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS);
        poll_and_complete({0});
        // The fault is set to last, so it must be lifted or the next row would fail in two groups.
        kq_sim_fault_clear(nullptr);
        EXPECT_EQ(c.value, sw(0)->counters[c.slot]);
        EXPECT_EQ(c.errors, log_count(c.error));
        EXPECT_TRUE(logged_containing("ERR kq_api_bulk_counter_transaction_get intf name swp1 lid 0x" + hex(lid(0))));
        // the other groups still arrive
        EXPECT_EQ(v(1, 0, 17), sw(0)->counters[22]);
        // the next poll finds the slot done
        row().states[0] = HAL_BRX_BULK_SLOT_DONE;
    }
}

TEST_F(BulkPopulate, a_lid_without_a_port_is_logged_and_skipped)
{
    // The unknown port comes first, so the values of port 1 prove that the loop went on after the
    // error.
    const std::vector<uint32_t> lids = {0x1abcd, lid(1)};
    poll_and_complete({0, 1}, &lids);
    EXPECT_TRUE(logged("ERR Unable to get the hal_port for the lid 0x1abcd"));
    EXPECT_EQ(v(2, 0, 0) + 10000000ull, sw(1)->counters[0]);
    // Port 0 was polled but is not in the list given. The list decides which blocks are written,
    // not the buffer's key.
    EXPECT_EQ(0u, sw(0)->counters[0]);
}

TEST_F(BulkPopulate, a_port_without_a_switch_port_record_is_skipped_silently)
{
    poll_and_complete({0, 1});
    // the record went away between the poll and the done event
    for (uint32_t hp : {0u, 1u})
        std::fill(std::begin(sw(hp)->counters), std::end(sw(hp)->counters), 0);
    // swp1 is the interface of port 0, the first in the list, so port 1 again shows that the loop
    // carries on.
    kestd_sw_port_remove("swp1");
    kestd_log_clear();
    hal_brx_bulk_port_stats_populate(&row().buffers[0], row().buffers[0].key.log_ports, 2, row().start_times[0],
                                     done_);
    EXPECT_EQ(0u, kestd_log_count());
    EXPECT_EQ(v(2, 0, 0) + 10000000ull, sw(1)->counters[0]);
}

TEST_F(BulkPopulate, a_lid_count_beyond_the_key_is_cut_at_its_array)
{
    poll_and_complete({0});
    kq_bulk_cntr_buffer_t &b = row().buffers[0];
    kestd_log_clear();
    // The key holds 1028 logical ports. A loop over 5000 would read far past the end of that
    // array.
    hal_brx_bulk_port_stats_populate(&b, b.key.log_ports, 5000, row().start_times[0], done_);
    EXPECT_TRUE(logged("ERR Bulk port counters: lid count 5000 above 1028"));
}

TEST(BulkRecords, class_records_outside_their_slots_are_ignored)
{
    std::vector<uint64_t> block(HAL_SW_PORT_COUNTERS, 0);
    // The fields count up from 1, so the value in a slot tells which field it came from.
    const kq_bulk_port_cntr_tc_t tc{1, 2, 3, 4, 5, 6, 7, 8, 9};
    hal_brx_port_update_tc_stats(block.data(), 9, &tc);
    hal_brx_port_update_tc_stats(block.data(), 10, &tc);
    // The eighth field of both calls is added here, 8 + 8 = 16. Class 10 has no slot of its own
    // but still counts in this total.
    EXPECT_EQ(16u, block[64]);  // WRED of both classes
    EXPECT_EQ(8u, block[65 + 9]);
    EXPECT_EQ(9u, block[156 + 9]);
    // Slot 166 follows the last class slot, 165. Class 10 would land there if its index were not
    // checked.
    EXPECT_EQ(0u, block[166]);
    const kq_bulk_port_cntr_prio_t prio{};
    const kq_bulk_port_cntr_buff_t pg{1, 2, 3, 4};
    std::vector<uint64_t> before = block;
    hal_brx_port_update_prio_stats(block.data(), 8, &prio);
    hal_brx_port_update_buff_stats(block.data(), 8, &pg);
    // Priorities and priority groups end at 7. Index 8 must leave the whole block as it was,
    // because its slots would fall on those of other counters.
    EXPECT_EQ(before, block);
}

} // namespace
} // namespace counters_test
