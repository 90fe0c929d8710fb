// Hardware object dump switches and show nodes, and the line writer every
// printer shares.  The object printers join from their own files
// (HAL_BRX_HW_OBJECT_PRINTER); acl, host_ifc and span have none, so a
// switched-on dump of one of them prints its header only.
#include "hal_brx_object_print.h"
#include "core/hal_brx_status.h"
#include "hal_brx_hw_bridge_print.h"

#include <array>
#include <string>

#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_zof.h"

namespace {

// Puts hardware dumps behind a global switch plus one switch per object, and formats the lines the
// dump printers write. Printers enter a table while the library loads; hal_brx_hw_zof_init later
// registers the switch nodes and the show nodes that read them. A read of an object's show node
// prints its state and, with both switches on, runs the printer from the table. Printer lines pass
// through hal_brx_print_vline, which picks the output function from the read scope and the print
// target. The object table, the printer table and the write callback list share one index order,
// which has to stay the same in all three.
uint8_t print_target = 1;
HAL_BRX_RESET_TO_START(print_target);
FILE *recorded_stream;
HAL_BRX_RESET_TO_START(recorded_stream);

uint8_t global_switch;
HAL_BRX_RESET_TO_START(global_switch);
// Independent of global_switch: fdb_params_read tests this switch alone, so the FDB dump can be on
// while the object dumps are off.
uint8_t fdb_params_switch;
HAL_BRX_RESET_TO_START(fdb_params_switch);

// Filled while the library loads, by the printers' registrars: constant
// initialised so it is ready before any of them runs.  The printers are
// code, not state, and stay across resets.
constinit std::array<hal_brx_hw_object_printer_fn, HAL_BRX_HW_OBJECT_COUNT> printers{};

// One row per object. The address of a row is handed to its show node as ctx and the address of
// its switch to its control node, so rows must stay in place while the nodes exist.
struct hw_object {
    const char *ctrl_path;
    const char *show_path;
    const char *ctrl_help;
    const char *show_help;
    const char *label;         // word in header and log lines
    // The object's own switch, which is not enough by itself: object_read also needs
    // global_switch. It sits last in the row, so the initialisers below end in 0, meaning off at
    // start.
    uint8_t on;
};

// In registration order, indexed by enum hal_brx_hw_object.
std::array<hw_object, HAL_BRX_HW_OBJECT_COUNT> objects = {{
    {"/ctrl/hw/port", "/run/hw/port/all", "Enable/Disable port hardware object dumps", "Show port hardware object dumps", "port", 0},
    {"/ctrl/hw/lag", "/run/hw/lag/all", "Enable/Disable lag hardware object dumps", "Show lag hardware object dumps", "lag", 0},
    {"/ctrl/hw/bridge", "/run/hw/bridge/all", "Enable/Disable bridge hardware object dumps", "Show bridge hardware object dumps", "bridge", 0},
    {"/ctrl/hw/router", "/run/hw/router/all", "Enable/Disable router hardware object dumps", "Show router hardware object dumps", "router", 0},
    {"/ctrl/hw/nexthop", "/run/hw/nexthop/all", "Enable/Disable nexthop hardware object dumps", "Show nexthop hardware object dumps", "nexthop", 0},
    {"/ctrl/hw/acl", "/run/hw/acl/all", "Enable/Disable acl hardware object dumps", "Show acl hardware object dumps", "acl", 0},
    {"/ctrl/hw/host_ifc", "/run/hw/host_ifc/all", "Enable/Disable host ifc hardware object dumps", "Show host ifc hardware object dumps", "host ifc", 0},
    {"/ctrl/hw/multicast", "/run/hw/multicast/all", "Enable/Disable multicast hardware object dumps", "Show multicast hardware object dumps", "multicast", 0},
    {"/ctrl/hw/unicast", "/run/hw/unicast/all", "Enable/Disable unicast hardware object dumps", "Show unicast hardware object dumps", "unicast", 0},
    {"/ctrl/hw/span", "/run/hw/span/all", "Enable/Disable span hardware object dumps", "Show span hardware object dumps", "span", 0},
    {"/ctrl/hw/tunnel", "/run/hw/tunnel/all", "Enable/Disable tunnel hardware object dumps", "Show tunnel hardware object dumps", "tunnel", 0},
}};
HAL_BRX_RESET_TO_START(objects);

const char *state_word(bool on)
{
    return on ? "enabled" : "disabled";
}

const char *action_word(uint8_t on)
{
    return on ? "Enabling" : "Disabling";
}

HAL_BRX_NODISCARD int global_read(const char *, zof_out *out, void *)
{
    hal_brx::zof::read_scope scope;
    zof_printf(out, "#Hardware object dumps is %s\n", state_word(global_switch));
    return 0;
}

// Serves the show nodes of all objects; ctx says which one. The state line reports the combined
// result: with the port switch at 1 and the global switch at 0 it reads "#Hardware port object
// dumps is disabled", and the printer is not called.
HAL_BRX_NODISCARD int object_read(const char *, zof_out *out, void *ctx)
{
    // Has to live until the printer returns, because hal_brx_print_vline checks for an open read
    // scope on each line; without it, a print target of 0 would send the printer's lines through
    // fprintf.
    hal_brx::zof::read_scope scope;
    auto *object = static_cast<hw_object *>(ctx);
    const bool on = object->on && global_switch;
    zof_printf(out, "#Hardware %s object dumps is %s\n", object->label, state_word(on));
    // The distance of the row from the start of objects is the enum value, and so also the slot in
    // printers. A ctx that does not point into objects would give a meaningless index.
    if (hal_brx_hw_object_printer_fn printer = printers[static_cast<size_t>(object - objects.data())]; on && printer)
        printer(out, 0);
    return 0;
}

HAL_BRX_NODISCARD int fdb_params_read(const char *, zof_out *out, void *)
{
    hal_brx::zof::read_scope scope;
    zof_printf(out, "#FDB Params dumps is %s\n", state_word(fdb_params_switch));
    if (fdb_params_switch)
        hal_brx_hw_fdb_params_print(out, 0);
    return 0;
}

// Changes nothing itself. The word logged comes from the switch and not from the written text, so
// it reports the value the switch holds when the callback runs.
HAL_BRX_NODISCARD int object_write(hw_object &object)
{
    HAL_BRX_INFO("#%s Hardware %s object dumps", action_word(object.on), object.label);
    return 0;
}

} // namespace

extern "C" {

// The first printer for an object wins; a second call for the same object returns 0 even with the
// same function, and the slot keeps its printer.
HAL_BRX_NODISCARD uint8_t hal_brx_hw_object_printer_register(uint32_t object, hal_brx_hw_object_printer_fn printer)
{
    // The range test must come first, as it guards the array access at the end of the condition.
    // The valid values are 0 to 10, so HAL_BRX_HW_OBJECT_COUNT itself, 11, is refused.
    if (object >= printers.size() || !printer || printers[object])
        return 0;
    printers[object] = printer;
    return 1;
}

// Formats in two passes, one to measure and one to write, so a line has no fixed length limit. A
// formatting error drops the whole line. The caller keeps ownership of ap and must still call
// va_end on it.
void hal_brx_print_vline(zof_out *out, uint32_t indent, const char *fmt, va_list ap)
{
    if (!out || !fmt)
        return;
    // One write per line, so a line is never split between two targets.
    va_list count_ap;
    // The measuring pass uses up the list it is given, so it works on a copy and leaves ap intact
    // for the second pass.
    va_copy(count_ap, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, count_ap);
    va_end(count_ap);
    if (n < 0)
        return;
    std::string text(static_cast<size_t>(n), '\0');
    // The size passed includes the terminating zero, which lands on the string's own terminator.
    // Passing only text.size() would cut off the last character, usually the newline.
    std::vsnprintf(text.data(), text.size() + 1, fmt, ap);
    const int width = static_cast<int>(indent);
    // The finished text is passed as an argument and not as a format, so a percent sign in it
    // prints as it is. The empty string padded to width gives the indent and the format adds one
    // space: indent 2 yields three spaces.
    if (hal_brx::zof::in_read() || hal_brx_object_print_zof_get())
        zof_printf(out, "%*s %s", width, "", text.c_str());
    else
        std::fprintf(out, "%*s %s", width, "", text.c_str());
}

void hal_brx_print_line(zof_out *out, uint32_t indent, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    hal_brx_print_vline(out, indent, fmt, ap);
    va_end(ap);
}

HAL_BRX_NODISCARD uint8_t hal_brx_object_print_zof_get(void)
{
    return print_target;
}

// The line writer only tests the target for zero, so any non-zero value selects zof_printf.
void hal_brx_object_print_setup(uint8_t target, FILE *stream)
{
    print_target = target;
    recorded_stream = target == 1 ? nullptr : (stream ? stream : stdout);
}

HAL_BRX_NODISCARD int hal_brx_hw_zof_print_write_callback(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("#%s Hardware object dumps", action_word(global_switch));
    return 0;
}

// The generated callbacks ignore their arguments and carry their row index in the code, which is
// why the control nodes are registered without a ctx.
#define HW_OBJECT_WRITE_CB(name, index)                                            \
    int hal_brx_hw_##name##_zof_print_write_callback(const char *, zof_out *, void *) \
    {                                                                              \
        return object_write(objects[index]);                                       \
    }
HW_OBJECT_WRITE_CB(port, HAL_BRX_HW_OBJECT_PORT)
HW_OBJECT_WRITE_CB(lag, HAL_BRX_HW_OBJECT_LAG)
HW_OBJECT_WRITE_CB(bridge, HAL_BRX_HW_OBJECT_BRIDGE)
HW_OBJECT_WRITE_CB(router, HAL_BRX_HW_OBJECT_ROUTER)
HW_OBJECT_WRITE_CB(nexthop, HAL_BRX_HW_OBJECT_NEXTHOP)
HW_OBJECT_WRITE_CB(acl, HAL_BRX_HW_OBJECT_ACL)
HW_OBJECT_WRITE_CB(host_ifc, HAL_BRX_HW_OBJECT_HOST_IFC)
HW_OBJECT_WRITE_CB(multicast, HAL_BRX_HW_OBJECT_MULTICAST)
HW_OBJECT_WRITE_CB(unicast, HAL_BRX_HW_OBJECT_UNICAST)
HW_OBJECT_WRITE_CB(span, HAL_BRX_HW_OBJECT_SPAN)
HW_OBJECT_WRITE_CB(tunnel, HAL_BRX_HW_OBJECT_TUNNEL)
#undef HW_OBJECT_WRITE_CB

HAL_BRX_NODISCARD int hal_brx_hw_fdb_params_zof_print_write_callback(const char *, zof_out *, void *)
{
    HAL_BRX_DBG("#%s FDB params dump", action_word(fdb_params_switch));
    return 0;
}

// Returns 1 when every node was added, otherwise the result of the first one that was not.
HAL_BRX_NODISCARD uint8_t hal_brx_hw_zof_init(void)
{
    static constexpr zof_cb write_cbs[] = {
        hal_brx_hw_port_zof_print_write_callback,      hal_brx_hw_lag_zof_print_write_callback,
        hal_brx_hw_bridge_zof_print_write_callback,    hal_brx_hw_router_zof_print_write_callback,
        hal_brx_hw_nexthop_zof_print_write_callback,   hal_brx_hw_acl_zof_print_write_callback,
        hal_brx_hw_host_ifc_zof_print_write_callback,  hal_brx_hw_multicast_zof_print_write_callback,
        hal_brx_hw_unicast_zof_print_write_callback,   hal_brx_hw_span_zof_print_write_callback,
        hal_brx_hw_tunnel_zof_print_write_callback,
    };
    // Compares only the number of entries. Two callbacks in swapped positions would still compile,
    // and a write to one switch would then log the state of another object.
    static_assert(std::size(write_cbs) == std::tuple_size_v<decltype(objects)>);

    namespace zof = hal_brx::zof;
    // The first refused node ends the registration; the caller logs it.
    uint8_t rc = zof::add("/ctrl/hw/enable", zof::boolean("Enable/Disable hardware object dumps", 0644, &global_switch),
                          global_read, hal_brx_hw_zof_print_write_callback);
    if (rc != 1)
        return rc;
    for (size_t i = 0; i < objects.size(); ++i)
        if ((rc = zof::add(objects[i].ctrl_path, zof::boolean(objects[i].ctrl_help, 0222, &objects[i].on), nullptr,
                           write_cbs[i])) != 1)
            return rc;
    // Iterates by reference because the node keeps the row's address as ctx; a loop copy would
    // leave object_read with a pointer outside objects.
    for (auto &object : objects)
        if ((rc = zof::add(object.show_path, zof::show(object.show_help), object_read, nullptr, &object)) != 1)
            return rc;
    if ((rc = zof::add("/ctrl/hw/fdb-params", zof::boolean("Enable/Disable FDB params dump", 0644, &fdb_params_switch),
                       nullptr, hal_brx_hw_fdb_params_zof_print_write_callback)) != 1)
        return rc;
    return zof::add("/run/hw/fdb-params/all", zof::show("Show FDB params dumps"), fdb_params_read);
}

void hal_brx_hw_zof_deinit(void)
{
    zof_del("/run/hw");
    zof_del("/ctrl/hw/enable");
}

} // extern "C"
