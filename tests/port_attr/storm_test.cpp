// Storm control, learning and peer-link isolation.
#include "port_attr_fixture.h"

#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/host_ifc/hal_brx_policer_units.h"
#include "backend/brx/port/hal_brx_port_storm.h"

namespace port_attr_test {
namespace {

// Checks storm control per port and traffic type, with the policer units and learn modes beside
// it, by comparing the return value, the simulated chip, the recorded SDK commands and the
// attribute kept in the port record. Storm control finds a port through its interface record, so
// the fixture builds those records before any test body runs. Isolation extends this fixture and
// reuses its keys and records for the peer-link tests.
class Storm : public PortAttrWorld {
protected:
    void SetUp() override
    {
        // The base world has to stand before the interface module comes up, and the module before
        // records can be added to its tables.
        PortAttrWorld::SetUp();
        // The interface records live in the INTERFACE module's tables.
        interface_module_up();
        for (uint32_t i = 0; i < kPorts; ++i)
            ASSERT_NE(nullptr, hal_brx_vlan_if_add(nullptr, &key_[i], 0, 0)) << i;
        // Setup may itself reach the SDK. Clearing the record lets the tests compare whole command
        // lists and expect a count of zero.
        kq_sim_calls_clear();
    }
    static hal_if_key port_key(uint32_t hal_port)
    {
        // The fields not set here stay zero. That matters for lookups, since the hash tables in
        // these tests take the key as sizeof(hal_if_key) raw bytes.
        hal_if_key k{};
        k.type = HAL_IF_TYPE_PORT;
        k.id = hal_port;
        return k;
    }
    std::vector<unsigned long long> storm_cmds()
    {
        return testsupport::call_arg_nums_of("kq_api_port_storm_control_set", "cmd");
    }
    // The type selects one of the separate storm entries of a port, so each type is read back on
    // its own.
    kq_port_storm_control_params_t chip(uint32_t hal_port, uint32_t type)
    {
        kq_port_storm_control_params_t p{};
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_storm_control_get(brx_handle, lid(hal_port), type, &p));
        return p;
    }
    // The keys live as long as the fixture, because the dual table of Isolation stores pointers to
    // these elements.
    const hal_if_key key_[kPorts] = {port_key(0), port_key(1), port_key(2), port_key(3)};
};

TEST_F(Storm, RatesBurstsAndPacketTypes)
{
    struct Case {
        uint32_t type;
        uint32_t pps;
        uint32_t programmed;
        uint32_t burst;
        kq_port_packet_types_t types;
        bool warned;
    };
    // Type 0 sets the third packet flag, type 1 the second and fifth, type 2 the fourth. 16771376
    // is the highest rate accepted as it stands; one more, 16771377, is cut back to it with a
    // warning and still succeeds.
    const Case cases[] = {
        {0, 1000, 1000, 11, {0, 0, 1, 0, 0}, false},
        {1, 1, 1, 4, {0, 1, 0, 0, 1}, false},
        {2, 16771376, 16771376, 24, {0, 0, 0, 1, 0}, false},
        {0, 16771377, 16771376, 24, {0, 0, 1, 0, 0}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.pps));
        kestd_log_clear();
        // Every row uses port 2. The last row therefore meets the type 0 entry left by the first
        // one and changes its rate from 1000 to 16771376.
        ASSERT_EQ(1, hal_brx_port_storm_ctrl_set(nullptr, &key_[2], c.type, c.pps, 0));
        const kq_port_storm_control_params_t p = chip(2, c.type);
        EXPECT_EQ(c.programmed, p.policer_params.cir);
        EXPECT_EQ(0u, p.policer_params.eir);
        // Committed and excess burst get the same value, while the excess rate stays 0.
        EXPECT_EQ(c.burst, p.policer_params.cbs);
        EXPECT_EQ(c.burst, p.policer_params.ebs);
        EXPECT_EQ(1u, p.policer_params.yellow_action);
        EXPECT_EQ(1u, p.policer_params.red_action);
        EXPECT_EQ(1u, p.policer_params.rate_type);
        // Comparing the whole struct also proves that the flags of the other traffic types are
        // off.
        EXPECT_EQ(0, std::memcmp(&c.types, &p.packet_types, sizeof(c.types)));
        EXPECT_EQ(c.warned, logged("WARN reducing pps " + std::to_string(c.pps) +
                                   " which is too large for port port 2 vlan 0.0. Setting it to 16771376"));
        uint32_t stored = 0;
        // The getter returns the rate that was programmed, not the one asked for: after a request
        // for 16771377 it gives 16771376.
        EXPECT_EQ(1, hal_brx_port_storm_ctrl_get(nullptr, &key_[2], c.type, &stored));
        EXPECT_EQ(c.programmed, stored);
    }
}

TEST_F(Storm, SameRateOnceForceModifiesZeroRemoves)
{
    ASSERT_EQ(1, hal_brx_port_storm_ctrl_set(nullptr, &key_[0], 0, 500, 0));
    ASSERT_EQ(1, hal_brx_port_storm_ctrl_set(nullptr, &key_[0], 0, 500, 0));
    // Only one add for two equal requests: the stored rate matched, so the second call succeeded
    // without the SDK.
    EXPECT_EQ((std::vector<unsigned long long>{1}), storm_cmds());
    // The last argument forces the write even though the rate is unchanged, and it goes out as a
    // modify (2) because the entry exists.
    ASSERT_EQ(1, hal_brx_port_storm_ctrl_set(nullptr, &key_[0], 0, 500, 1));
    EXPECT_EQ((std::vector<unsigned long long>{1, 2}), storm_cmds());
    // Rate 0 means delete (3), not a policer with rate 0.
    ASSERT_EQ(1, hal_brx_port_storm_ctrl_set(nullptr, &key_[0], 0, 0, 0));
    EXPECT_EQ((std::vector<unsigned long long>{1, 2, 3}), storm_cmds());
    kq_port_storm_control_params_t gone{};
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_port_storm_control_get(brx_handle, lid(0), 0, &gone));
    // Both the rate and the flags are cleared, so a later non-zero rate starts again with an add.
    EXPECT_EQ(0u, port(0)->storm_ctrl[0].pps);
    EXPECT_EQ(0u, port(0)->storm_ctrl[0].flags);

    // nothing programmed: 0 answers 1 with no call
    kq_sim_calls_clear();
    EXPECT_EQ(1, hal_brx_port_storm_ctrl_set(nullptr, &key_[1], 1, 0, 0));
    EXPECT_EQ(1, hal_brx_port_storm_ctrl_unset(nullptr, &key_[1], 1));
    EXPECT_EQ(0u, kq_sim_call_count());
}

TEST_F(Storm, FailedDeleteIsRetriedByTheNextZero)
{
    ASSERT_EQ(1, hal_brx_port_storm_ctrl_set(nullptr, &key_[3], 2, 800, 0));
    fail("kq_api_port_storm_control_set", KQ_STATUS_DEVICE_ERROR);
    // A failed delete answers 0 and keeps the rate and the programmed flag. If they were cleared
    // here, the next zero would find nothing to delete and the chip would go on limiting the port.
    EXPECT_EQ(0, hal_brx_port_storm_ctrl_set(nullptr, &key_[3], 2, 0, 0));
    EXPECT_TRUE(logged(std::string("ERR failed to delete storm control for port port 3 vlan 0.0: ") +
                       kq_status_str(KQ_STATUS_DEVICE_ERROR)));
    EXPECT_EQ(800u, port(3)->storm_ctrl[2].pps);
    EXPECT_EQ(HAL_BRX_STORM_CTRL_PROGRAMMED, port(3)->storm_ctrl[2].flags);
    EXPECT_EQ(1, hal_brx_port_storm_ctrl_set(nullptr, &key_[3], 2, 0, 0));
    // The refused delete is in the record as well: one add, the failed 3, then the 3 that worked.
    EXPECT_EQ((std::vector<unsigned long long>{1, 3, 3}), storm_cmds());
    EXPECT_EQ(0u, port(3)->storm_ctrl[2].pps);

    // a failed create leaves the attribute as it was
    fail("kq_api_port_storm_control_set", KQ_STATUS_NO_RESOURCES);
    EXPECT_EQ(0, hal_brx_port_storm_ctrl_set(nullptr, &key_[3], 0, 100, 0));
    EXPECT_TRUE(logged_containing("ERR failed to create/edit storm control for port port 3 vlan 0.0: "));
    // The rate is stored only after the chip takes it. Otherwise a repeat of the same rate would
    // look already done and never be programmed.
    EXPECT_EQ(0u, port(3)->storm_ctrl[0].pps);
    EXPECT_EQ(0u, port(3)->storm_ctrl[0].flags);
}

TEST_F(Storm, BadTypesKeysAndMembers)
{
    uint32_t pps = 9;
    // Valid types are 0 to 2, one for each element of storm_ctrl that these tests use. 3 is the
    // first value outside.
    EXPECT_EQ(0, hal_brx_port_storm_ctrl_set(nullptr, &key_[0], 3, 100, 0));
    EXPECT_EQ(0, hal_brx_port_storm_ctrl_unset(nullptr, &key_[0], 3));
    // The getter differs from set and unset: for a bad type it still answers 1, and it overwrites
    // the 9 with 0.
    EXPECT_EQ(1, hal_brx_port_storm_ctrl_get(nullptr, &key_[0], 3, &pps));
    EXPECT_EQ(0u, pps);
    // One line each from set, unset and get.
    EXPECT_EQ(3u, log_count("ERR invalid port_storm_ctrl_type 3"));

    hal_if_key svi{};
    svi.type = HAL_IF_TYPE_SVI;
    EXPECT_EQ(0, hal_brx_port_storm_ctrl_set(nullptr, &svi, 0, 100, 0));
    EXPECT_TRUE(logged("ERR unsupported interface type: 2"));
    // a port without an interface record is not established
    const hal_if_key unknown = port_key(10);
    EXPECT_EQ(0, hal_brx_port_storm_ctrl_set(nullptr, &unknown, 0, 100, 0));
    EXPECT_TRUE(logged("ERR port port 10 vlan 0.0 not established"));

    // a bond member keeps its rate for the bond and programs nothing itself
    port(1)->flags |= HAL_BRX_PORT_FLAG_BOND_MEMBER;
    kestd_log_clear();
    // The member's rate is stored before the parent bond is looked up. That lookup fails here, so
    // the call answers 0 although the 300 is kept.
    EXPECT_EQ(0, hal_brx_port_storm_ctrl_set(nullptr, &key_[1], 0, 300, 0));
    EXPECT_TRUE(logged("ERR parent bond not found for port port 1 vlan 0.0"));
    EXPECT_EQ(300u, port(1)->storm_ctrl[0].pps);
    EXPECT_EQ(1, hal_brx_port_storm_ctrl_unset(nullptr, &key_[1], 0));
    // Counted over the whole test: none of the bad types, bad keys or bond member calls reached
    // the chip.
    EXPECT_EQ(0u, count("kq_api_port_storm_control_set"));
}

TEST_F(Storm, PolicerUnitsRefuseWhatHasNoMeaning)
{
    kq_policer_attributes_t a{};
    // Non-zero start values show that a refused category clears all four rate and burst fields,
    // while red_action, which is not a unit, keeps its 1.
    a.cir = a.eir = a.cbs = a.ebs = 5;
    a.red_action = 1;
    // The return value is 0 for the refused category and for the accepted one below alike, so only
    // the outputs and the log tell them apart.
    EXPECT_EQ(0, hal_brx_policer_cat_units_get(2, 0, 0, 100, 0, 0, &a));
    EXPECT_EQ(0u, a.cir + a.eir + a.cbs + a.ebs);
    EXPECT_EQ(1u, a.red_action);
    EXPECT_TRUE(logged_containing("ERR policer category 2"));
    a.cir = 5;
    EXPECT_EQ(0, hal_brx_policer_cat_units_get(1, 0, 0, 0, 0, 0, &a));
    EXPECT_EQ(0u, a.cir);
    // a burst given is kept as its exponent; a large rate's own floor wins
    EXPECT_EQ(0, hal_brx_policer_cat_units_get(0, 0, 7, 100, 64, 65, &a));
    // Bursts are stored as powers of two, rounded up: 64 is 2^6 and gives 6, while 65 no longer
    // fits and gives 7.
    EXPECT_EQ(6u, a.cbs);
    EXPECT_EQ(7u, a.ebs);
    EXPECT_EQ(7u, a.eir);
}

TEST_F(Storm, LearningModes)
{
    EXPECT_EQ(1, hal_brx_port_l2_learn_set(nullptr, 2, 1));
    EXPECT_EQ(1, hal_brx_port_l2_learn_set(nullptr, 2, 0));
    // Enable maps to mode 2 and disable to mode 0, so the flag is not passed through as it is.
    EXPECT_EQ((std::vector<unsigned long long>{2, 0}),
              testsupport::call_arg_nums_of("kq_api_fdb_port_learn_mode_set", "mode"));
    EXPECT_EQ(0, hal_brx_port_l2_learn_set(nullptr, 12, 1));
    EXPECT_TRUE(logged("ERR Unable to get the port_info for hal_port 12"));
    fail("kq_api_fdb_port_learn_mode_set", KQ_STATUS_ERROR);
    // This variant takes the logical port directly, where the calls above take a hal port and look
    // it up first.
    EXPECT_EQ(0, hal_brx_port_learn_set(nullptr, lid(1), 1));
    EXPECT_TRUE(logged("ERR learn mode set failed for lid 0x" + hex(lid(1)) + ": enable:1 " +
                       kq_status_str(KQ_STATUS_ERROR)));
}

// Works on egress masks: every port in the dual table is to be isolated from the peer link. The
// chip's own list comes from isolated_from(), and the table kept in the interface record from
// in_table(). The two must agree, since that table decides which SDK calls a later mask update
// makes.
class Isolation : public Storm {
protected:
    void SetUp() override
    {
        Storm::SetUp();
        dual_ = hash_table_alloc(8);
    }
    void TearDown() override
    {
        hash_table_free(dual_);
        Storm::TearDown();
    }
    // Adding a port only edits the test's table. Nothing reaches the chip until
    // hal_brx_port_egress_mask_set is called with it.
    void dual(uint32_t hal_port) { hash_table_add(dual_, &key_[hal_port], sizeof(hal_if_key), (void *)&key_[hal_port]); }
    std::vector<uint32_t> isolated_from(uint32_t hal_port)
    {
        uint32_t n = 0;
        // A null list asks only for the number of ports. The second call then fills a buffer of
        // that size, and is skipped when there is nothing to fetch.
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_isolate_get(brx_handle, lid(hal_port), nullptr, &n));
        std::vector<uint32_t> out(n);
        if (n) {
            EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_isolate_get(brx_handle, lid(hal_port), out.data(), &n));
        }
        return out;
    }
    bool in_table(uint32_t hal_port, uint32_t peer)
    {
        hal_brx_if_t *ifp = hal_brx_ifp_get(nullptr, &key_[hal_port]);
        // The table is keyed by the peer's logical port and its pointer may be null, so a port
        // without a table counts as not isolated.
        return ifp->isolate_ports && hash_table_find(ifp->isolate_ports, &peer, sizeof(peer), nullptr);
    }
    hash_table *dual_ = nullptr;
};

TEST_F(Isolation, SecondCallMakesNoSdkCall)
{
    dual(1);
    dual(2);
    dual(0); // the peer link itself
    EXPECT_EQ(1, hal_brx_port_egress_mask_set(nullptr, &key_[0], dual_));
    // Three ports are in the table but only two calls are made: a peer link is not isolated from
    // itself.
    EXPECT_EQ(2u, count("kq_api_port_isolate_set"));
    EXPECT_EQ(std::vector<uint32_t>{lid(0)}, isolated_from(1));
    EXPECT_EQ(std::vector<uint32_t>{lid(0)}, isolated_from(2));
    EXPECT_TRUE(isolated_from(0).empty());
    // Both isolations are already in the interface tables, so the repeat finds nothing to change.
    EXPECT_EQ(1, hal_brx_port_egress_mask_set(nullptr, &key_[0], dual_));
    EXPECT_EQ(2u, count("kq_api_port_isolate_set"));

    // port 2 leaves the dual links; no table lifts every isolation
    hash_table_delete(dual_, &key_[2], sizeof(hal_if_key), nullptr);
    EXPECT_EQ(1, hal_brx_port_egress_mask_set(nullptr, &key_[0], dual_));
    EXPECT_TRUE(isolated_from(2).empty());
    EXPECT_FALSE(in_table(2, lid(0)));
    EXPECT_EQ(1, hal_brx_port_egress_mask_set(nullptr, &key_[0], nullptr));
    EXPECT_TRUE(isolated_from(1).empty());
    // Two adds for ports 1 and 2, then a delete for port 2 when it left the table and one for port
    // 1 when the table was null.
    EXPECT_EQ((std::vector<unsigned long long>{1, 1, 3, 3}),
              testsupport::call_arg_nums_of("kq_api_port_isolate_set", "cmd"));
}

TEST_F(Isolation, FailedChangesAreRetried)
{
    dual(3);
    fail("kq_api_port_isolate_set", KQ_STATUS_NO_RESOURCES);
    // The mask call answers 1 even when a port could not be isolated, so callers learn of it only
    // from the log.
    EXPECT_EQ(1, hal_brx_port_egress_mask_set(nullptr, &key_[1], dual_));
    EXPECT_TRUE(logged("WARN Error adding isolated port " + std::to_string(lid(1)) + " to " + std::to_string(lid(3)) +
                       ". Error: " + kq_status_str(KQ_STATUS_NO_RESOURCES)));
    // A refused isolation is not recorded, and this is what makes the next identical call try
    // again.
    EXPECT_FALSE(in_table(3, lid(1)));
    EXPECT_EQ(1, hal_brx_port_egress_mask_set(nullptr, &key_[1], dual_));
    EXPECT_TRUE(in_table(3, lid(1)));
    EXPECT_EQ(std::vector<uint32_t>{lid(1)}, isolated_from(3));

    fail("kq_api_port_isolate_set", KQ_STATUS_DEVICE_ERROR);
    EXPECT_EQ(1, hal_brx_port_egress_mask_set(nullptr, &key_[1], nullptr));
    EXPECT_TRUE(logged_containing("WARN Error removing isolated port " + std::to_string(lid(1))));
    // The same rule the other way round: the entry stays until the chip has confirmed the removal,
    // so the next call repeats the delete.
    EXPECT_TRUE(in_table(3, lid(1)));
    EXPECT_EQ(1, hal_brx_port_egress_mask_set(nullptr, &key_[1], nullptr));
    EXPECT_FALSE(in_table(3, lid(1)));
    EXPECT_TRUE(isolated_from(3).empty());
}

TEST_F(Isolation, NoKeyOrUnknownPeerDoesNothing)
{
    dual(1);
    hal_if_key none{};
    // Type 10 marks a key that names no interface. It is treated like a null key: answer 1 and do
    // nothing.
    none.type = 10;
    EXPECT_EQ(1, hal_brx_port_egress_mask_set(nullptr, nullptr, dual_));
    EXPECT_EQ(1, hal_brx_port_egress_mask_set(nullptr, &none, dual_));
    // A well-formed key without an interface record also ends with 1 and no SDK call.
    const hal_if_key missing = port_key(40);
    EXPECT_EQ(1, hal_brx_port_egress_mask_set(nullptr, &missing, dual_));
    EXPECT_EQ(0u, count("kq_api_port_isolate_set"));

    // the exported single removal leaves the table alone and frees its buffer
    auto *buf = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t)));
    *buf = lid(2);
    // Port 1 was never isolated from port 2, so the removal fails with a warning, yet the answer
    // is still 1. The test must not touch buf afterwards.
    EXPECT_EQ(1, hal_brx_port_remove_isolation(buf, hal_brx_ifp_get(nullptr, &key_[1])));
    EXPECT_TRUE(logged_containing("WARN Error removing isolated port " + std::to_string(lid(2))));
}

} // namespace
} // namespace port_attr_test
