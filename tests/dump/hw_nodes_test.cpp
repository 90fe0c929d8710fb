// The hardware dump switches and show nodes: registration order and shape,
// the gates, the write logs, and where lines go for each print target.
#include "backend/brx/core/hal_brx_platform_module.h"
#include "backend/brx/show/hal_brx_port_info_print.h"
#include "dump_fixture.h"

namespace dump {
namespace {

// A printer that prints nothing, offered where one has joined already.
void no_printer(zof_out *, uint32_t) {}

const char *const kNodes[] = {
    "/ctrl/hw/enable",       "/ctrl/hw/port",         "/ctrl/hw/lag",           "/ctrl/hw/bridge",
    "/ctrl/hw/router",       "/ctrl/hw/nexthop",      "/ctrl/hw/acl",           "/ctrl/hw/host_ifc",
    "/ctrl/hw/multicast",    "/ctrl/hw/unicast",      "/ctrl/hw/span",          "/ctrl/hw/tunnel",
    "/run/hw/port/all",      "/run/hw/lag/all",       "/run/hw/bridge/all",     "/run/hw/router/all",
    "/run/hw/nexthop/all",   "/run/hw/acl/all",       "/run/hw/host_ifc/all",   "/run/hw/multicast/all",
    "/run/hw/unicast/all",   "/run/hw/span/all",      "/run/hw/tunnel/all",     "/ctrl/hw/fdb-params",
    "/run/hw/fdb-params/all",
};

// Failing the nth registration leaves exactly the n - 1 before it; with all
// 25 added, each has its type and the object switches are write-only.
TEST_F(dump_test, nodes_register_in_order_and_stop_at_the_first_refusal)
{
    for (unsigned fail_at : {1u, 13u, 25u}) {
        SCOPED_TRACE(fail_at);
        isolated([&] {
            kestd_zof_add_fail_nth(fail_at);
            EXPECT_EQ(hal_brx_hw_zof_init(), 0);
            for (unsigned i = 0; i < 25; ++i)
                EXPECT_EQ(zof_exists(kNodes[i]), i + 1 < fail_at ? 1 : 0) << kNodes[i];
        });
    }
    isolated([&] {
        ASSERT_EQ(hal_brx_hw_zof_init(), 1);
        for (unsigned i = 0; i < 25; ++i) {
            const bool show = (i >= 12 && i < 23) || i == 24;
            EXPECT_EQ(kestd_zof_type(kNodes[i]), show ? ZOF_TYPE_SHOW : ZOF_TYPE_BOOL) << kNodes[i];
        }
        EXPECT_STREQ(kestd_zof_help("/ctrl/hw/host_ifc"), "Enable/Disable host ifc hardware object dumps");
        EXPECT_STREQ(kestd_zof_help("/run/hw/fdb-params/all"), "Show FDB params dumps");
        EXPECT_EQ(kestd::zof_read("/ctrl/hw/lag"), "") << "object switches are write-only";
        EXPECT_EQ(kestd::zof_write("/run/hw/lag/all", "1"), ZOF_ERR_PERM);
    });
}

// A refusal at the first show node during bring-up fails the BACKEND module.
TEST_F(dump_test, a_refused_node_fails_backend_initialisation)
{
    isolated([&] {
        testsupport::enumeration e = testsupport::enumerate();
        ASSERT_EQ(e.found, 1);
        std::free(e.ports);
        hal_brx_module_init_ctx pass0{e.handle, nullptr, 0, 0};
        ASSERT_EQ(hal_brx_platform_module_init(&pass0), 1);
        const hal_brx_platform_module_list *list = hal_brx_platform_module_list_get();
        hal_brx_platform_module_ops ops{};
        for (uint32_t i = 0; i < 3; ++i) {
            list->platform_module_list[i].platform_module_ops_set_cb(&ops);
            hal_brx_module_init_ctx ctx{e.handle, hal_brx_module_get(i), 0, 1};
            ASSERT_EQ(ops.init_cb(&ctx), 1) << i;
        }
        kestd_zof_add_fail_nth(13);
        list->platform_module_list[3].platform_module_ops_set_cb(&ops);
        hal_brx_module_init_ctx ctx{e.handle, hal_brx_module_get(HAL_BRX_MODULE_BACKEND), 0, 1};
        EXPECT_EQ(ops.init_cb(&ctx), 0);
        EXPECT_TRUE(logged("ERR Failed to initialise hardware zof dumps"));
        EXPECT_TRUE(zof_exists("/ctrl/hw/tunnel"));
        EXPECT_FALSE(zof_exists("/run/hw/port/all"));
    });
}

// The port dump runs only with both its switch and the global one on, and
// its printer starts at indent 0 (one leading space).
TEST_F(dump_test, the_object_and_global_switches_gate_the_dump)
{
    struct gate {
        const char *global, *port;
        const char *want;
    };
    const gate gates[] = {
        {"0", "0", "#Hardware port object dumps is disabled\n"},
        {"0", "1", "#Hardware port object dumps is disabled\n"},
        {"1", "0", "#Hardware port object dumps is disabled\n"},
        {"1", "1", "#Hardware port object dumps is enabled\n hw-devices:\n"},
    };
    for (const gate &g : gates) {
        SCOPED_TRACE(std::string(g.global) + "/" + g.port);
        isolated([&] {
            ASSERT_EQ(hal_brx_hw_zof_init(), 1);
            // A second printer is refused once the port dump's own has joined.
            ASSERT_EQ(hal_brx_hw_object_printer_register(HAL_BRX_HW_OBJECT_PORT, no_printer), 0);
            EXPECT_EQ(kestd::zof_write("/ctrl/hw/enable", g.global), 0);
            EXPECT_EQ(kestd::zof_write("/ctrl/hw/port", g.port), 0);
            const std::string text = kestd::zof_read("/run/hw/port/all");
            const bool on = std::string(g.want).find("enabled") != std::string::npos;
            if (on)
                EXPECT_EQ(text.rfind(g.want, 0), 0u) << text;
            else
                EXPECT_EQ(text, g.want);
        });
    }
}

TEST_F(dump_test, printerless_objects_print_their_header_and_fdb_params_follow_their_own_switch)
{
    isolated([&] {
        ASSERT_EQ(hal_brx_hw_zof_init(), 1);
        EXPECT_EQ(kestd::zof_read("/ctrl/hw/enable"), "#Hardware object dumps is disabled\n");
        EXPECT_EQ(kestd::zof_write("/ctrl/hw/fdb-params", "1"), 0);
        EXPECT_EQ(kestd::zof_read("/run/hw/fdb-params/all").rfind("#FDB Params dumps is enabled\n FDB-PARAMS:\n", 0),
                  0u)
            << "the global switch is off";
        EXPECT_EQ(kestd::zof_write("/ctrl/hw/enable", "1"), 0);
        EXPECT_EQ(kestd::zof_read("/ctrl/hw/enable"), "#Hardware object dumps is enabled\n");
        for (const char *obj : {"acl", "host_ifc", "span"}) {
            EXPECT_EQ(kestd::zof_write((std::string("/ctrl/hw/") + obj).c_str(), "1"), 0);
            std::string label = obj == std::string("host_ifc") ? "host ifc" : obj;
            EXPECT_EQ(kestd::zof_read((std::string("/run/hw/") + obj + "/all").c_str()),
                      "#Hardware " + label + " object dumps is enabled\n");
        }
        EXPECT_EQ(kestd::zof_write("/ctrl/hw/lag", "1"), 0);
        EXPECT_TRUE(logged("#Enabling Hardware lag object dumps"));
        EXPECT_EQ(kestd::zof_write("/ctrl/hw/lag", "0"), 0);
        EXPECT_TRUE(logged("#Disabling Hardware lag object dumps"));
    });
}

// Target 0 is for printers the host calls with a stdio stream: node reads
// still write into the node, and a host call writes with fprintf.
TEST_F(dump_test, print_target_zero_leaves_node_reads_in_the_node)
{
    isolated([&] {
        ASSERT_EQ(hal_brx_hw_zof_init(), 1);
        hal_brx_object_print_setup(0, nullptr);
        EXPECT_EQ(hal_brx_object_print_zof_get(), 0);
        size_t before = kestd_zof_printf_count();
        EXPECT_EQ(kestd::zof_read("/ctrl/hw/enable"), "#Hardware object dumps is disabled\n");
        EXPECT_EQ(kestd::zof_read("/run/hw/port/all"), "#Hardware port object dumps is disabled\n");
        EXPECT_EQ(kestd_zof_printf_count(), before + 2);

        hal_brx_port_info_entry port{};
        std::snprintf(port.linux_intf, sizeof port.linux_intf, "swp9");
        captured host;
        before = kestd_zof_printf_count();
        hal_brx_port_info_entry_print(&port, host.out(), 0, nullptr);
        const std::string text = host.text();
        EXPECT_EQ(kestd_zof_printf_count(), before) << "every line through fprintf";
        EXPECT_EQ(text.rfind(" port-info swp9 -\n", 0), 0u) << text;

        // Back to target 1: the same host call goes through zof_printf.
        hal_brx_object_print_setup(1, nullptr);
        captured again;
        before = kestd_zof_printf_count();
        hal_brx_port_info_entry_print(&port, again.out(), 0, nullptr);
        EXPECT_EQ(again.text(), text);
        EXPECT_GT(kestd_zof_printf_count(), before);
    });
}

TEST_F(dump_test, line_layout_is_indent_plus_one_spaces)
{
    captured c;
    hal_brx_print_line(c.out(), 0, "hw-devices:\n");
    hal_brx_print_line(c.out(), 2, "vlan : %d\n", 7);
    hal_brx_print_line(c.out(), 4, "\n");
    EXPECT_EQ(c.text(), " hw-devices:\n   vlan : 7\n     \n");
}

} // namespace
} // namespace dump
