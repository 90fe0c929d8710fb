// sFlow sampling through port operations 7 to 9 and the sFlow map.
#include "port_attr_fixture.h"

#include "backend/brx/port/hal_brx_port_sflow.h"

namespace port_attr_test {
namespace {

// Drives the sampling operations of the ops_ table and checks each result in up to three places:
// the settings the simulated chip holds, the order of SDK commands sent, and the lid_sflow_ht map
// that the hal_brx_port_sflow getters answer from. The tests go through add, modify and remove,
// then make the SDK refuse a step to show that the map changes only after the chip has accepted a
// setting.
class Sflow : public PortAttrWorld {
protected:
    std::vector<unsigned long long> commands() { return testsupport::call_arg_nums_of("kq_api_port_sflow_set", "cmd"); }
    // Reads back through the same SDK call that the code under test uses, so a fault still armed
    // on kq_api_port_sflow_get would fail here too.
    kq_port_sflow_params_t chip(uint32_t hal_port)
    {
        kq_port_sflow_params_t p{};
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_sflow_get(brx_handle, lid(hal_port), &p));
        return p;
    }
};

TEST_F(Sflow, CreateModifyRemoveKeepsTheEntry)
{
    ASSERT_EQ(0, ops_.samp_rate_set(nullptr, 1, 1000, 0));
    EXPECT_EQ(1000u, chip(1).ratio);
    EXPECT_EQ(0u, chip(1).deviation);
    EXPECT_EQ(1u, chip(1).packet_types.bc);
    EXPECT_EQ(1u, chip(1).packet_types.umc);
    ASSERT_EQ(0, ops_.samp_rate_set(nullptr, 1, 2000, 0));
    EXPECT_EQ(2000u, chip(1).ratio);
    EXPECT_EQ(1u, hal_brx_port_sflow_enabled_get(lid(1)));
    EXPECT_EQ(2000u, hal_brx_port_sflow_rate_get(lid(1)));

    uint32_t ingress = 0;
    int32_t egress = -1;
    EXPECT_EQ(0, ops_.samp_rate_get(nullptr, 1, &ingress, &egress));
    EXPECT_EQ(2000u, ingress);
    // The output started at -1, so 0 shows that the read wrote it.
    EXPECT_EQ(0, egress);

    ASSERT_EQ(0, ops_.samp_rate_set(nullptr, 1, 0, 0));
    // 1 adds, 2 modifies and 3 removes: the three rates 1000, 2000 and 0 each cost exactly one set
    // call.
    EXPECT_EQ((std::vector<unsigned long long>{1, 2, 3}), commands());
    kq_port_sflow_params_t gone{};
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_port_sflow_get(brx_handle, lid(1), &gone));
    void *entry = nullptr;
    // Removal zeroes the map entry but keeps it. Only the explicit map_del further down takes the
    // key out.
    ASSERT_TRUE(hash_table_find(lid_sflow_ht, &port(1)->lid, sizeof(uint32_t), &entry));
    EXPECT_EQ(0u, static_cast<hal_brx_lid_sflow_entry *>(entry)->sflow_enabled);
    EXPECT_EQ(0u, static_cast<hal_brx_lid_sflow_entry *>(entry)->sample_rate);
    EXPECT_EQ(0u, hal_brx_port_sflow_rate_get(lid(1)));
    // off: the read answers 4 and leaves the outputs alone
    ingress = 77;
    EXPECT_EQ(4, ops_.samp_rate_get(nullptr, 1, &ingress, &egress));
    EXPECT_EQ(77u, ingress);

    hal_brx_port_sflow_enabled_map_del(lid(1));
    EXPECT_FALSE(hash_table_find(lid_sflow_ht, &port(1)->lid, sizeof(uint32_t), nullptr));
}

TEST_F(Sflow, RemovalOfNothingMakesNoCall)
{
    EXPECT_EQ(0, ops_.samp_rate_set(nullptr, 2, 0, 0));
    // Rate 0 on a port that was never sampled ends at the map, without even a read of the chip.
    EXPECT_EQ(0u, kq_sim_call_count());
    EXPECT_EQ(0u, hal_brx_port_sflow_enabled_get(lid(2)));
}

TEST_F(Sflow, SamplingTheMapDoesNotKnowIsModified)
{
    // what a warm restart leaves: sampling in the chip, an empty map
    const kq_port_sflow_params_t old{500, 0, {1, 1, 1, 1, 1}};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_sflow_set(brx_handle, KQ_ACCESS_CMD_ADD, lid(0), &old));
    // Drops the ADD made by the test itself, so that commands() lists only what the operation
    // sends.
    kq_sim_calls_clear();
    ASSERT_EQ(0, ops_.samp_rate_set(nullptr, 0, 3000, 0));
    // With no map entry the operation tries an add first. The chip already holds an entry, so the
    // add is refused and a modify follows with the new rate.
    EXPECT_EQ((std::vector<unsigned long long>{1, 2}), commands());
    EXPECT_EQ(3000u, chip(0).ratio);
    EXPECT_EQ(1u, hal_brx_port_sflow_enabled_get(lid(0)));
}

TEST_F(Sflow, RefusedSettingsLeaveTheMap)
{
    fail("kq_api_port_sflow_set", KQ_STATUS_NO_RESOURCES);
    EXPECT_EQ(1, ops_.samp_rate_set(nullptr, 0, 1000, 0));
    EXPECT_TRUE(logged("WARN kq_api_port_sflow_set logical port 0x" + hex(lid(0)) + " returned " +
                       kq_status_str(KQ_STATUS_NO_RESOURCES)));
    // The refused add must not leave an entry behind, or the next set would take the port for a
    // sampled one.
    EXPECT_FALSE(hash_table_find(lid_sflow_ht, &port(0)->lid, sizeof(uint32_t), nullptr));

    // a modification the chip refuses keeps the old rate in the map
    ASSERT_EQ(0, ops_.samp_rate_set(nullptr, 0, 1000, 0));
    // A fault set by fail() hits one call and is then spent, which is why the add just before this
    // went through.
    fail("kq_api_port_sflow_set", KQ_STATUS_ERROR);
    EXPECT_EQ(1, ops_.samp_rate_set(nullptr, 0, 2000, 0));
    EXPECT_EQ(1000u, hal_brx_port_sflow_rate_get(lid(0)));
}

TEST_F(Sflow, RemovalWhoseReadFailsIsNotReportedDone)
{
    ASSERT_EQ(0, ops_.samp_rate_set(nullptr, 3, 1000, 0));
    kq_sim_calls_clear();
    // Removal reads the current settings before it deletes them. When that read fails it stops
    // there: no set call is sent, and both map and chip keep rate 1000.
    fail("kq_api_port_sflow_get", KQ_STATUS_DEVICE_ERROR);
    EXPECT_EQ(1, ops_.samp_rate_set(nullptr, 3, 0, 0));
    EXPECT_TRUE(logged_containing("WARN kq_api_port_sflow_get logical port 0x" + hex(lid(3)) + " returned"));
    EXPECT_EQ(0u, count("kq_api_port_sflow_set"));
    EXPECT_EQ(1u, hal_brx_port_sflow_enabled_get(lid(3)));
    EXPECT_EQ(1000u, chip(3).ratio);
    // the next removal goes through
    EXPECT_EQ(0, ops_.samp_rate_set(nullptr, 3, 0, 0));
    EXPECT_EQ(0u, hal_brx_port_sflow_enabled_get(lid(3)));
}

TEST_F(Sflow, EgressIsIgnoredAndDropsAreRead)
{
    // The egress rate of 100 only causes a warning. The ingress rate is still programmed and the
    // call returns 0.
    ASSERT_EQ(0, ops_.samp_rate_set(nullptr, 0, 4000, 100));
    EXPECT_TRUE(logged("WARN egress rate ignored: egress sampling not supported"));
    ASSERT_EQ(0, kq_sim_port_sflow_drops_add(lid(0), 42));
    uint64_t dropped = 0;
    EXPECT_EQ(0, ops_.samp_drop_get(nullptr, 0, &dropped));
    EXPECT_EQ(42u, dropped);
    EXPECT_EQ((std::vector<unsigned long long>{KQ_ACCESS_CMD_READ}),
              testsupport::call_arg_nums_of("kq_api_port_sflow_statistics_get", "cmd"));
    // a port without sampling and a failing read answer 4
    EXPECT_EQ(4, ops_.samp_drop_get(nullptr, 1, &dropped));
    fail("kq_api_port_sflow_statistics_get", KQ_STATUS_ERROR);
    // A marker value: it must survive the failed read, since the output is written only on
    // success.
    dropped = 9;
    EXPECT_EQ(4, ops_.samp_drop_get(nullptr, 0, &dropped));
    EXPECT_EQ(9u, dropped);
}

TEST_F(Sflow, MissingPortIsRefused)
{
    uint32_t ingress = 0;
    int32_t egress = 0;
    uint64_t dropped = 0;
    EXPECT_EQ(1, ops_.samp_rate_set(nullptr, 10, 1000, 0));
    EXPECT_TRUE(logged("ERR Unable to get the port_info for hal_port 10"));
    EXPECT_EQ(1, ops_.samp_rate_get(nullptr, 10, &ingress, &egress));
    EXPECT_EQ(1, ops_.samp_drop_get(nullptr, 10, &dropped));
    // A hal port far out of range is refused in the same way as the merely absent port 10.
    EXPECT_EQ(1, ops_.samp_rate_set(nullptr, 100000, 1000, 0));
    EXPECT_EQ(0u, count("kq_api_port_sflow_set"));
}

} // namespace
} // namespace port_attr_test
