// Chip composition: each chip's module list, chip hooks and what the hooks
// install, after a full bring-up.
#include <cstring>

#include "acl/hal_brx_acl.h"
#include "l3/hal_brx_backend_slots_l3.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "l3/hal_brx_l3.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_platform_module.h"
#include "port/hal_brx_ptp.h"
#include "overlay/hal_brx_vpn.h"
#include "corvane/hal_brx_corvane.h"
#include "corvane2/hal_brx_corvane2.h"
#include "corvane3/hal_brx_corvane3.h"
#include "corvane4/hal_brx_corvane4.h"
#include "corvane5/hal_brx_corvane5.h"
#include "corvane_a1/hal_brx_corvane_a1.h"
#include "spine_fixture.h"

namespace slot = hal_brx::slot;

namespace spine {
namespace {

// One row of the per-chip table. The test body is the same for every chip, so a difference between
// two chips can only be stated as a different field value here. The fields are filled by position,
// which makes their order part of the table's meaning.
struct chip_case {
    const char *board;
    // capabilities: mirror agent, CPU port analyzer, timestamp, invalid-SMAC trap
    bool mirror, analyzer, timestamp, invalid_smac;
    // An absent ATCAM query counts as supported, so false here demands an installed query that
    // returns 0.
    bool atcam;
    bool ar_capable, ar_cvnx;
    const char *ar_profile;   // "" when slot 313 copies nothing
    uint8_t multihoming;
    bool acl_print_hook;
    // Compared as a function address, so chips that share an init routine name the same function:
    // the corvane_a1 row expects corvane's.
    uint8_t (*chip_init)(hal_brx_backend *);
};

class chip_composition : public switch_test, public ::testing::WithParamInterface<chip_case> {};

// A capability query: an absent one counts as supported, except for the
// invalid-SMAC trap.
bool ask(hal_brx_host_ifc_query_fn q, bool absent)
{
    // A null query yields the given default, and any non-zero answer becomes true. With absent =
    // true, a chip expected to lack a feature must therefore install a query that returns 0;
    // merely leaving the hook out would read as supported.
    return q ? q() != 0 : absent;
}

// Runs once per table row: selects the board, brings the backend up, then compares the installed
// hooks and what they answer with the row.
TEST_P(chip_composition, hooks_install_the_chips_behaviour)
{
    const chip_case &c = GetParam();
    board(c.board);
    isolated([&] {
        hal_brx_backend *h = bring_up();
        // ASSERT_NE returns from the lambda on failure, which keeps the checks below from using a
        // null handle.
        ASSERT_NE(h, nullptr);

        EXPECT_EQ(hal_brx_plat_module_ops_get(h)->chip_init_cb, c.chip_init);

        auto *host = hal_brx_host_ifc_module_ops_get(h);
        // The second argument is the meaning of a missing query. It is true for the first three
        // capabilities and false for the invalid-SMAC trap, so swapping one changes what a missing
        // hook is taken to mean.
        EXPECT_EQ(ask(host->mirror_agent_supported_cb, true), c.mirror);
        EXPECT_EQ(ask(host->cpu_port_analyzer_supported_cb, true), c.analyzer);
        EXPECT_EQ(ask(host->timestamp_attr_supported_cb, true), c.timestamp);
        EXPECT_EQ(ask(host->invalid_smac_trap_supported_cb, false), c.invalid_smac);

        auto *acl = hal_brx_acl_module_ops_get(h);
        // The same rule as ask(q, true), written out in place for the ACL operations.
        EXPECT_EQ(acl->atcam_supported_cb ? acl->atcam_supported_cb() != 0 : true, c.atcam);
        EXPECT_EQ(acl->chip.print_hook != nullptr, c.acl_print_hook);

        EXPECT_EQ(hal_brx_is_chip_ar_capable(), c.ar_capable);
        EXPECT_EQ(hal_brx_is_chip_ar_cvnx(), c.ar_cvnx);
        // The buffer starts zeroed, so a slot that copies nothing leaves an empty string, as the
        // corvane and corvane_a1 rows expect. The extra byte leaves room for a terminator after a
        // name of full length.
        char name[HAL_BRX_AR_PROFILE_NAME_LEN + 1] = {};
        hal_brx::backend_slot<slot::l3_ar_profile_name_get>(h)(h, name);
        EXPECT_STREQ(name, c.ar_profile);

        EXPECT_EQ(hal_brx_get_backend_multihoming_config(h), c.multihoming);

        // No chip sets reinit, deinit or finish hooks.
        const hal_brx_platform_module_list *list = hal_brx_platform_module_list_get();
        // Walks the list that bring-up installed for this chip, so every module it carries is
        // checked, not a fixed set.
        for (uint32_t i = 0; i < list->count; ++i) {
            // The module is looked up by its type, not by the loop index, because the two can
            // differ: corvane's row 23 holds type 24.
            auto *chip = hal_brx::chip_ops_of(hal_brx_module_get(list->platform_module_list[i].type));
            EXPECT_EQ(chip->reinit_hook, nullptr) << list->platform_module_list[i].name;
            EXPECT_EQ(chip->deinit_hook, nullptr) << list->platform_module_list[i].name;
            EXPECT_EQ(chip->finish_hook, nullptr) << list->platform_module_list[i].name;
        }
    });
}

// The board name becomes the test name suffix, so names must be unique and use only letters,
// digits and underscores. As an example of reading the columns, corvane4 differs from corvane2 in
// the trap, ar_cvnx, the profile name and the init function.
INSTANTIATE_TEST_SUITE_P(
    chips, chip_composition,
    ::testing::Values(
        chip_case{"corvane", false, false, false, false, false, false, false, "", 0, false, hal_brx_corvane_init},
        chip_case{"corvane_a1", false, false, false, false, false, false, false, "", 0, true, hal_brx_corvane_init},
        chip_case{"corvane2", true, true, true, false, true, true, false, "profile-1", 1, true, hal_brx_corvane2_init},
        chip_case{"corvane3", true, true, true, false, true, true, false, "profile-1", 1, true, hal_brx_corvane3_init},
        chip_case{"corvane4", true, true, true, true, true, true, true, "profile-2", 1, true, hal_brx_corvane4_init},
        chip_case{"corvane5", true, true, true, true, true, true, true, "profile-2", 1, true, hal_brx_corvane5_init}),
    [](const auto &info) { return std::string(info.param.board); });

// Which rows carry which chip hook setter.
TEST(chip_lists, rows_and_setters)
{
    // The lists come straight from their getters, so this test needs no board and no bring-up.
    const hal_brx_platform_module_list *a1 = hal_brx_corvane_a1_module_list_get();
    const hal_brx_platform_module_list *cvn = hal_brx_corvane_module_list_get();
    // Rows up to index 23 are read below, so a shorter list has to stop the test here.
    ASSERT_EQ(a1->count, 24u);
    ASSERT_EQ(cvn->count, 24u);
    // corvane_a1 uses corvane's RM and VPN setters and has no L3 hook.
    EXPECT_EQ(a1->platform_module_list[1].chip_ops_set_cb, cvn->platform_module_list[1].chip_ops_set_cb);
    EXPECT_EQ(a1->platform_module_list[16].chip_ops_set_cb, cvn->platform_module_list[16].chip_ops_set_cb);
    EXPECT_EQ(a1->platform_module_list[13].chip_ops_set_cb, nullptr);
    EXPECT_NE(cvn->platform_module_list[13].chip_ops_set_cb, nullptr);
    // The multicast-container manager is row 23 without NAT.
    EXPECT_STREQ(cvn->platform_module_list[23].name, "MC_CONTAINER");
    // Index and type part at this row, since type 23 is skipped.
    EXPECT_EQ(cvn->platform_module_list[23].type, 24u);

    using getter = const hal_brx_platform_module_list *(*)();
    for (getter get : {hal_brx_corvane_module_list_get, hal_brx_corvane_a1_module_list_get}) {
        for (uint32_t i = 0; i < get()->count; ++i) {
            const auto &row = get()->platform_module_list[i];
            // Index 22 must hold type 22, while index 23 must hold type 24.
            EXPECT_EQ(row.type, i < 23 ? i : 24u);
            EXPECT_NE(row.platform_module_ops_set_cb, nullptr) << row.name;
            bool hooked = row.chip_ops_set_cb != nullptr;
            // Types 1, 2, 4, 5, 16 and 17 carry a setter on both chips. Corvane adds 13, making
            // seven hooked rows; corvane_a1 adds 10 and 11, making eight. Comparing for equality
            // catches an unexpected setter as well as a missing one.
            bool expected = row.type == 1 || row.type == 2 || row.type == 4 || row.type == 5 || row.type == 16 ||
                            row.type == 17 || (get == hal_brx_corvane_module_list_get ? row.type == 13
                                                                                       : row.type == 10 || row.type == 11);
            EXPECT_EQ(hooked, expected) << row.name;
        }
    }
}

// Every PTP row makes the common PTP record and runs its reinit, deinit,
// finish and print; only the later chips bring their own init.
TEST(chip_lists, ptp_rows_run_on_the_common_ptp_module)
{
    // The common setter fills this record once, and it then serves as the reference for every
    // chip's PTP row.
    hal_brx_platform_module_ops common{};
    hal_brx_ptp_platform_module_ops_set(&common);
    using getter = const hal_brx_platform_module_list *(*)();
    struct {
        getter get;
        uint8_t (*init)(hal_brx_module_init_ctx *);
    } cases[] = {
        {hal_brx_corvane_module_list_get, hal_brx_ptp_module_init},
        {hal_brx_corvane_a1_module_list_get, hal_brx_ptp_module_init},
        {hal_brx_corvane2_module_list_get, hal_brx_tq2_ptp_module_init},
        {hal_brx_corvane3_module_list_get, hal_brx_tq3_ptp_module_init},
        {hal_brx_corvane4_module_list_get, hal_brx_tq4_ptp_module_init},
        {hal_brx_corvane5_module_list_get, hal_brx_tq5_ptp_module_init},
    };
    for (const auto &c : cases) {
        const hal_brx_platform_module_entry &row = c.get()->platform_module_list[7];
        // Checks the name before using the row, so a list whose rows have moved fails here instead
        // of comparing another module's callbacks.
        ASSERT_STREQ(row.name, "PTP");
        // A fresh zeroed record for each chip, so a callback its setter leaves out cannot be
        // inherited from the previous one.
        hal_brx_platform_module_ops ops{};
        row.platform_module_ops_set_cb(&ops);
        EXPECT_EQ(ops.new_cb, common.new_cb);
        // Init is the one callback taken from the case table; the others must equal the common
        // record's.
        EXPECT_EQ(ops.init_cb, c.init);
        EXPECT_EQ(ops.reinit_cb, common.reinit_cb);
        EXPECT_EQ(ops.deinit_cb, common.deinit_cb);
        EXPECT_EQ(ops.finish_cb, common.finish_cb);
        EXPECT_EQ(ops.print_cb, common.print_cb);
    }
}

// On corvane_a1 to corvane5 the registry's node prints the ACL module entry.
TEST_F(chip_composition, acl_entry_appears_in_the_module_table)
{
    // No parameter exists under TEST_F, so this body must not call GetParam(), although the
    // fixture is shared with the parameterised test.
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        std::string text = kestd::zof_read("/run/hal/tables/Backend_Module_Table");
        // The pattern spans the line break, so the non-df-mark field must directly follow the ACL
        // entry's heading; finding the two apart in the table is not enough.
        EXPECT_NE(text.find(" acl-module-entry -\n   non-df-mark "), std::string::npos) << text;
    });
}

} // namespace
} // namespace spine
