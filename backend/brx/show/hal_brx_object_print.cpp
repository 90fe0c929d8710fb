// Hardware object dump switches and show nodes.  The object printers join
// as their dumps are built; until then a switched-on dump prints its header.
#include "hal_brx_object_print.h"

#include <array>

#include "../hal_brx_log.h"

namespace {

uint8_t print_target = 1;
FILE *recorded_stream;

uint8_t global_switch;
uint8_t fdb_params_switch;

struct hw_object {
    const char *ctrl_path;
    const char *show_path;
    const char *ctrl_help;
    const char *show_help;
    const char *label;         // word in header and log lines
    hal_brx_hw_object_printer_fn printer;
    uint8_t on;
};

// In registration order.
std::array<hw_object, 11> objects = {{
    {"/ctrl/hw/port", "/run/hw/port/all", "Enable/Disable port hardware object dumps", "Show port hardware object dumps", "port", nullptr, 0},
    {"/ctrl/hw/lag", "/run/hw/lag/all", "Enable/Disable lag hardware object dumps", "Show lag hardware object dumps", "lag", nullptr, 0},
    {"/ctrl/hw/bridge", "/run/hw/bridge/all", "Enable/Disable bridge hardware object dumps", "Show bridge hardware object dumps", "bridge", nullptr, 0},
    {"/ctrl/hw/router", "/run/hw/router/all", "Enable/Disable router hardware object dumps", "Show router hardware object dumps", "router", nullptr, 0},
    {"/ctrl/hw/nexthop", "/run/hw/nexthop/all", "Enable/Disable nexthop hardware object dumps", "Show nexthop hardware object dumps", "nexthop", nullptr, 0},
    {"/ctrl/hw/acl", "/run/hw/acl/all", "Enable/Disable acl hardware object dumps", "Show acl hardware object dumps", "acl", nullptr, 0},
    {"/ctrl/hw/host_ifc", "/run/hw/host_ifc/all", "Enable/Disable host ifc hardware object dumps", "Show host ifc hardware object dumps", "host ifc", nullptr, 0},
    {"/ctrl/hw/multicast", "/run/hw/multicast/all", "Enable/Disable multicast hardware object dumps", "Show multicast hardware object dumps", "multicast", nullptr, 0},
    {"/ctrl/hw/unicast", "/run/hw/unicast/all", "Enable/Disable unicast hardware object dumps", "Show unicast hardware object dumps", "unicast", nullptr, 0},
    {"/ctrl/hw/span", "/run/hw/span/all", "Enable/Disable span hardware object dumps", "Show span hardware object dumps", "span", nullptr, 0},
    {"/ctrl/hw/tunnel", "/run/hw/tunnel/all", "Enable/Disable tunnel hardware object dumps", "Show tunnel hardware object dumps", "tunnel", nullptr, 0},
}};

const char *state_word(bool on)
{
    return on ? "enabled" : "disabled";
}

const char *action_word(uint8_t on)
{
    return on ? "Enabling" : "Disabling";
}

int global_read(const char *, zof_out *out, void *)
{
    zof_printf(out, "#Hardware object dumps is %s\n", state_word(global_switch));
    return 0;
}

int object_read(const char *, zof_out *out, void *ctx)
{
    auto *object = static_cast<hw_object *>(ctx);
    const bool on = object->on && global_switch;
    zof_printf(out, "#Hardware %s object dumps is %s\n", object->label, state_word(on));
    if (on && object->printer)
        object->printer(out, 0);
    return 0;
}

int fdb_params_read(const char *, zof_out *out, void *)
{
    zof_printf(out, "#FDB Params dumps is %s\n", state_word(fdb_params_switch));
    return 0;
}

int object_write(hw_object &object)
{
    HAL_BRX_INFO("#%s Hardware %s object dumps", action_word(object.on), object.label);
    return 0;
}

uint8_t add_bool(const char *path, const char *help, uint32_t mode, uint8_t *value, zof_cb read_cb, zof_cb write_cb,
                 void *ctx)
{
    zof_node_desc desc{};
    desc.type = ZOF_TYPE_BOOL;
    desc.help = help;
    desc.mode = mode;
    desc.value = value;
    return zof_add(path, &desc, read_cb, write_cb, ctx);
}

uint8_t add_show(const char *path, const char *help, zof_cb read_cb, void *ctx)
{
    zof_node_desc desc{};
    desc.type = ZOF_TYPE_SHOW;
    desc.help = help;
    desc.mode = 0444;
    return zof_add(path, &desc, read_cb, nullptr, ctx);
}

} // namespace

extern "C" {

uint8_t hal_brx_object_print_zof_get(void)
{
    return print_target;
}

void hal_brx_object_print_setup(uint8_t target, FILE *stream)
{
    print_target = target;
    recorded_stream = target == 1 ? nullptr : (stream ? stream : stdout);
}

int hal_brx_hw_zof_print_write_callback(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("#%s Hardware object dumps", action_word(global_switch));
    return 0;
}

#define HW_OBJECT_WRITE_CB(name, index)                                            \
    int hal_brx_hw_##name##_zof_print_write_callback(const char *, zof_out *, void *) \
    {                                                                              \
        return object_write(objects[index]);                                       \
    }
HW_OBJECT_WRITE_CB(port, 0)
HW_OBJECT_WRITE_CB(lag, 1)
HW_OBJECT_WRITE_CB(bridge, 2)
HW_OBJECT_WRITE_CB(router, 3)
HW_OBJECT_WRITE_CB(nexthop, 4)
HW_OBJECT_WRITE_CB(acl, 5)
HW_OBJECT_WRITE_CB(host_ifc, 6)
HW_OBJECT_WRITE_CB(multicast, 7)
HW_OBJECT_WRITE_CB(unicast, 8)
HW_OBJECT_WRITE_CB(span, 9)
HW_OBJECT_WRITE_CB(tunnel, 10)
#undef HW_OBJECT_WRITE_CB

int hal_brx_hw_fdb_params_zof_print_write_callback(const char *, zof_out *, void *)
{
    HAL_BRX_DBG("#%s FDB params dump", action_word(fdb_params_switch));
    return 0;
}

uint8_t hal_brx_hw_zof_init(void)
{
    static constexpr zof_cb write_cbs[] = {
        hal_brx_hw_port_zof_print_write_callback,      hal_brx_hw_lag_zof_print_write_callback,
        hal_brx_hw_bridge_zof_print_write_callback,    hal_brx_hw_router_zof_print_write_callback,
        hal_brx_hw_nexthop_zof_print_write_callback,   hal_brx_hw_acl_zof_print_write_callback,
        hal_brx_hw_host_ifc_zof_print_write_callback,  hal_brx_hw_multicast_zof_print_write_callback,
        hal_brx_hw_unicast_zof_print_write_callback,   hal_brx_hw_span_zof_print_write_callback,
        hal_brx_hw_tunnel_zof_print_write_callback,
    };
    static_assert(std::size(write_cbs) == std::tuple_size_v<decltype(objects)>);

    uint8_t rc = add_bool("/ctrl/hw/enable", "Enable/Disable hardware object dumps", 0644, &global_switch,
                          global_read, hal_brx_hw_zof_print_write_callback, nullptr);
    if (rc != 1)
        return rc;
    for (size_t i = 0; i < objects.size(); ++i)
        if ((rc = add_bool(objects[i].ctrl_path, objects[i].ctrl_help, 0222, &objects[i].on, nullptr, write_cbs[i],
                           nullptr)) != 1)
            return rc;
    for (auto &object : objects)
        if ((rc = add_show(object.show_path, object.show_help, object_read, &object)) != 1)
            return rc;
    if ((rc = add_bool("/ctrl/hw/fdb-params", "Enable/Disable FDB params dump", 0644, &fdb_params_switch, nullptr,
                       hal_brx_hw_fdb_params_zof_print_write_callback, nullptr)) != 1)
        return rc;
    return add_show("/run/hw/fdb-params/all", "Show FDB params dumps", fdb_params_read, nullptr);
}

void hal_brx_hw_zof_deinit(void)
{
    zof_del("/run/hw");
    zof_del("/ctrl/hw/enable");
}

} // extern "C"
