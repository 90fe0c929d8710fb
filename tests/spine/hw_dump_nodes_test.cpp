// The hardware object dump switches and show nodes the BACKEND module
// registers.
#include "core/hal_brx_reset.h"
#include "core/hal_brx_platform_module.h"
#include "show/hal_brx_object_print.h"
#include "spine_fixture.h"

namespace spine {
namespace {

// A dump printer that joins from this file, as a dump component's own file
// does (on the host-ifc node, which no dump of the library claims).
void host_ifc_objects_print(zof_out *out, uint32_t indent)
{
    // An empty string padded to the width indent yields that many spaces, so an indent of 2 prints
    // two before the text; the * takes an int, hence the cast.
    zof_printf(out, "%*strap group 7 policer 0\n", static_cast<int>(indent), "");
}
// Joined at file scope, so no test body registers it first, and a later register call for this
// object finds it taken.
HAL_BRX_HW_OBJECT_PRINTER(HAL_BRX_HW_OBJECT_HOST_IFC, host_ifc_objects_print);

class hw_dump_nodes : public switch_test {};

TEST_F(hw_dump_nodes, a_printer_from_its_own_file_prints_in_the_dump)
{
    isolated([&] {
        // Creates the nodes that the reads and writes below use, so it has to come first.
        ASSERT_EQ(hal_brx_hw_zof_init(), 1);
        EXPECT_EQ(kestd::zof_write("/ctrl/hw/host_ifc", "1"), 0);
        EXPECT_EQ(kestd::zof_read("/run/hw/host_ifc/all"), "#Hardware host ifc object dumps is disabled\n")
            << "the global switch is still off";
        EXPECT_EQ(kestd::zof_write("/ctrl/hw/enable", "1"), 0);
        EXPECT_EQ(kestd::zof_read("/run/hw/host_ifc/all"),
                  "#Hardware host ifc object dumps is enabled\ntrap group 7 policer 0\n");
        // Span's own switch was not written, and the global one alone does not enable its dump.
        EXPECT_EQ(kestd::zof_read("/run/hw/span/all"), "#Hardware span object dumps is disabled\n");
        // One printer per object; unknown objects and empty printers are refused.
        EXPECT_EQ(hal_brx_hw_object_printer_register(HAL_BRX_HW_OBJECT_HOST_IFC, host_ifc_objects_print), 0);
        EXPECT_EQ(hal_brx_hw_object_printer_register(HAL_BRX_HW_OBJECT_COUNT, host_ifc_objects_print), 0);
        EXPECT_EQ(hal_brx_hw_object_printer_register(HAL_BRX_HW_OBJECT_SPAN, nullptr), 0);
        EXPECT_EQ(hal_brx_hw_object_printer_register(HAL_BRX_HW_OBJECT_SPAN, host_ifc_objects_print), 1)
            << "the refused empty printer did not take the object";
        // A reset of the library puts the switches back but keeps the printers.
        hal_brx_library_reset();
        // The nodes still answer without a second hal_brx_hw_zof_init(). Only the switch values
        // went back, so both must be written again before the printer's text returns.
        EXPECT_EQ(kestd::zof_read("/run/hw/host_ifc/all"), "#Hardware host ifc object dumps is disabled\n");
        EXPECT_EQ(kestd::zof_write("/ctrl/hw/enable", "1"), 0);
        EXPECT_EQ(kestd::zof_write("/ctrl/hw/host_ifc", "1"), 0);
        EXPECT_EQ(kestd::zof_read("/run/hw/host_ifc/all"),
                  "#Hardware host ifc object dumps is enabled\ntrap group 7 policer 0\n");
    });
}

TEST_F(hw_dump_nodes, switches_gate_the_show_nodes)
{
    isolated([&] {
        ASSERT_EQ(hal_brx_hw_zof_init(), 1);
        EXPECT_EQ(kestd::zof_read("/ctrl/hw/enable"), "#Hardware object dumps is disabled\n");
        EXPECT_EQ(kestd::zof_read("/run/hw/span/all"), "#Hardware span object dumps is disabled\n");
        EXPECT_EQ(kestd::zof_write("/ctrl/hw/port", "1"), 0);
        EXPECT_TRUE(logged("#Enabling Hardware port object dumps"));
        EXPECT_EQ(kestd::zof_read("/run/hw/port/all"), "#Hardware port object dumps is disabled\n")
            << "the global switch is still off";
        EXPECT_EQ(kestd::zof_write("/ctrl/hw/enable", "1"), 0);
        EXPECT_TRUE(logged("#Enabling Hardware object dumps"));
        // rfind() with position 0 tests for a prefix, since the port lines after the heading are
        // not pinned here.
        EXPECT_EQ(kestd::zof_read("/run/hw/port/all").rfind("#Hardware port object dumps is enabled\n", 0), 0u);
        EXPECT_EQ(kestd::zof_read("/run/hw/lag/all"), "#Hardware lag object dumps is disabled\n");
        EXPECT_EQ(kestd::zof_read("/ctrl/hw/port"), "") << "object switches are write-only";
        // The FDB parameters dump has its own switch only.
        EXPECT_EQ(kestd::zof_write("/ctrl/hw/fdb-params", "1"), 0);
        EXPECT_EQ(kestd::zof_read("/run/hw/fdb-params/all").rfind("#FDB Params dumps is enabled\n FDB-PARAMS:\n", 0),
                  0u);
        EXPECT_EQ(hal_brx_object_print_zof_get(), 1);
    });
}

TEST_F(hw_dump_nodes, stops_at_the_first_failing_node)
{
    isolated([&] {
        // The adds go enable, port, lag, so failing the third leaves the first two in place: the
        // init returns 0 without removing them. The port show node would come later and is not
        // reached.
        kestd_zof_add_fail_nth(3);
        EXPECT_EQ(hal_brx_hw_zof_init(), 0);
        EXPECT_TRUE(zof_exists("/ctrl/hw/enable"));
        EXPECT_TRUE(zof_exists("/ctrl/hw/port"));
        EXPECT_FALSE(zof_exists("/ctrl/hw/lag"));
        EXPECT_FALSE(zof_exists("/run/hw/port/all"));
    });
}

TEST_F(hw_dump_nodes, failure_fails_the_backend_module)
{
    isolated([&] {
        enumeration e = enumerate();
        ASSERT_EQ(e.found, 1);
        std::free(e.ports);
        // The last field is the pass number. Pass 0 runs through the platform call with no module
        // named, and is done before single modules are taken through pass 1.
        hal_brx_module_init_ctx pass0{e.handle, nullptr, 0, 0};
        ASSERT_EQ(hal_brx_platform_module_init(&pass0), 1);
        // Pass 1 module by module up to BACKEND, whose node registration fails.
        const hal_brx_platform_module_list *list = hal_brx_platform_module_list_get();
        hal_brx_platform_module_ops ops{};
        // BACKEND is row 3, so rows 0 to 2 go first. Row and module index are the same number,
        // which lets i serve both the list and hal_brx_module_get().
        for (uint32_t i = 0; i < 3; ++i) {
            // Fills ops with this row's callbacks; until then init_cb is empty or still the
            // previous row's.
            list->platform_module_list[i].platform_module_ops_set_cb(&ops);
            hal_brx_module_init_ctx ctx{e.handle, hal_brx_module_get(i), 0, 1};
            ASSERT_EQ(ops.init_cb(&ctx), 1) << i;
        }
        // Armed after the three earlier modules are up, so the add that fails is the first one
        // BACKEND's own init makes.
        kestd_zof_add_fail_nth(1);
        list->platform_module_list[3].platform_module_ops_set_cb(&ops);
        hal_brx_module_init_ctx ctx{e.handle, hal_brx_module_get(HAL_BRX_MODULE_BACKEND), 0, 1};
        EXPECT_EQ(ops.init_cb(&ctx), 0);
        EXPECT_TRUE(logged("ERR Failed to initialise hardware zof dumps"));
    });
}

} // namespace
} // namespace spine
