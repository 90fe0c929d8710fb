// Pass 1 of the layer-2 module: its tables, the number pools and the
// reserved routed-port VLAN, and the three switch-wide SDK settings.
#include <kq_api_switch.h>

#include "l2/hal_brx_backend_slots_l2.h"
#include "l2br_fixture.h"

namespace slot = hal_brx::slot;

namespace l2br {
namespace {

// One expected row: a table's node path and the bucket count that kestd_table_buckets must report
// for it.
struct table_case {
    const char *node;
    uint32_t buckets;
};

// The same counts are checked on both boards, so a table sized by board would need the count moved
// into the test parameter.
const table_case kTables[] = {
    {"/run/hal/tables/Backend_STG_Shared_Table", 256},
    {"/run/hal/tables/Backend_Bridge_Info_Table", 275},
    {"/run/hal/tables/Backend_Global_Vlan_Learned_L3MAC_Table", 512},
    {"/run/hal/tables/Backend_VFID_to_Bridge_VID_Table", 1024},
    {"/run/hal/tables/Backend_L2_MAC_Table", 4096},
    {"/run/hal/tables/Backend_bridge_vlan_to_VFID_Table", 4096},
};

// The parameter is the board name, which the test hands to board() before the switch is brought
// up.
class l2_module : public l2_switch, public ::testing::WithParamInterface<const char *> {};

TEST_P(l2_module, pass_one_makes_tables_pools_and_switch_settings)
{
    board(GetParam());
    isolated([&] {
        hal_brx_backend *h = up();
        ASSERT_NE(h, nullptr);
        // A wrong count does not end the loop, so one run names each table that differs.
        for (const table_case &t : kTables)
            EXPECT_EQ(t.buckets, kestd_table_buckets(t.node)) << t.node;

        // Comparing the whole list also proves that the call was made exactly once; a repeated
        // call would add a second string.
        EXPECT_EQ(std::vector<std::string>{"swid=0 mode=2"}, call_args_of("kq_api_fdb_learn_mode_set"));
        EXPECT_EQ(std::vector<std::string>{"cmd=1 ethertype=0x88a8 index=0 count=1"},
                  call_args_of("kq_api_port_vlan_ethertype_set"));
        EXPECT_EQ(std::vector<std::string>{"mode=1"}, call_args_of("kq_api_port_isolate_mode_set"));
        // The call log above shows what was asked for; these read back what the simulated chip
        // holds.
        EXPECT_EQ(2, kq_sim_switch_learn_mode(0));
        EXPECT_EQ(0x88a8, kq_sim_switch_vlan_ethertype(0));
        EXPECT_EQ(1, kq_sim_switch_isolate_mode());

        // The reserved VLAN takes the first internal VLAN; the bridge limit
        // still counts the whole range.
        EXPECT_EQ(3725u, hal_brx_l3_port_reserved_vlan);
        EXPECT_TRUE(logged("L3 port reserved vlan allocation success, vid: 3725"));
        EXPECT_EQ(275u, hal_brx::backend_slot<slot::bridge_max_get>(h)(h));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::enable_dhcp_snoop>(h)());
        EXPECT_EQ(1, hal_brx::backend_slot<slot::pevra_configure_split_horizon>(h)());

        hal_brx_l2_module_data *d = hal_brx_l2_module_data_get(h);
        ASSERT_NE(d, nullptr);
        // Group ids run from 0 to 1024, which makes 1025.
        EXPECT_EQ(1025u, d->max_stgs);
        EXPECT_EQ(2u, d->learn_mode);
        EXPECT_EQ(300u, d->l3mac_age_limit);
        EXPECT_NE(0u, d->max_macs);
        EXPECT_EQ(nullptr, hal_brx_l2_module_ops_get(h)->brmac_cb);
    });
}

INSTANTIATE_TEST_SUITE_P(boards, l2_module, ::testing::Values("corvane2", "corvane5"));

// A refused switch-wide setting fails the bring-up with the call's line,
// before the settings after it; slot 0 sent again sets all three.
TEST_F(l2_switch, refused_switch_setting_fails_bring_up_and_slot0_again_sets_it)
{
    // Settings are made in row order, so a refusal keeps the earlier ones and leaves the rest
    // unset: -1 for the modes, 0 for the ethertype. When the ethertype call is refused, learn is
    // already 2 and isolate still -1.
    const struct {
        const char *call;
        int32_t learn, isolate; // what the chip holds after the refusal
        uint16_t ethertype;
    } cases[] = {
        {"kq_api_fdb_learn_mode_set", -1, -1, 0},
        {"kq_api_port_vlan_ethertype_set", 2, -1, 0},
        {"kq_api_port_isolate_mode_set", 2, -1, 0x88a8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        isolated([&] {
            // The fault fires once, so the second init below succeeds without clearing it.
            ASSERT_EQ(0, kq_sim_fault_set(c.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            // Enumeration is done by hand instead of through up(), which expects success, because
            // slot 0 has to fail here and the handle is needed again afterwards.
            enumeration e = enumerate();
            std::free(e.ports);
            ASSERT_EQ(e.found, 1);
            EXPECT_EQ(0, hal_brx_backend_init(e.handle, 0));
            EXPECT_TRUE(logged(std::string("ERR ") + c.call + " failed: " + kq_status_str(KQ_STATUS_ERROR)));
            EXPECT_EQ(c.learn, kq_sim_switch_learn_mode(0));
            EXPECT_EQ(c.ethertype, kq_sim_switch_vlan_ethertype(0));
            EXPECT_EQ(c.isolate, kq_sim_switch_isolate_mode());

            // Slot 0 is repeated on the same handle, without a new enumeration.
            EXPECT_EQ(1, hal_brx_backend_init(e.handle, 0));
            EXPECT_EQ(2, kq_sim_switch_learn_mode(0));
            EXPECT_EQ(0x88a8, kq_sim_switch_vlan_ethertype(0));
            EXPECT_EQ(1, kq_sim_switch_isolate_mode());
        });
    }
}

} // namespace
} // namespace l2br
