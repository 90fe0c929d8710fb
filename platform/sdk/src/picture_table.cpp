// What the chip's picture leaves out on purpose, and why: the one table the
// picture's coverage test accepts instead of a picture line for a kind, a
// driver register or a call the library makes.  Anything else the library
// writes must show in the picture (a kind's describe, a setting's lines, the
// driver's register file), or a refused write nobody sent again would pass
// every comparison.
#include <string>

#include "registry.h"

using namespace kqsdk;

namespace {

// Hands a fixed list of name and reason pairs to the registry while static objects are being
// initialised. The table is plain constant data, and a lambda run by the initialiser of a
// file-local bool walks it once, passing each row to registry::add_left_out. Everything sits in an
// unnamed namespace, so no other file can refer to it by name: the effect comes wholly from the
// object file being linked into the program. Leaving something else out takes one more row and no
// other edit here.
struct Row {
    const char *what;
    const char *why;
};

// Names of different sorts share one flat list, and the section comments alone mark which is
// which, since add_left_out gets just the name and the reason. The array takes its length from its
// rows, so there is no count to keep in step. A reason ending in "pictured once the library acts
// on the refusal" also states the condition for taking that row out again.
constexpr Row kLeftOut[] = {
    // Kinds.
    {"acl_binding", "the count of acl_port_binding and acl_rif_binding together, which describe each binding"},
    // SDK calls.
    {"kq_api_open", "the SDK handle: the process's own, opened by every bring-up"},
    {"kq_api_sdk_init_set", "the SDK's start-up block: a bring-up gives it first and fails whole without it"},
    {"kq_api_port_device_set", "the device's registration: a bring-up makes it before any port and fails whole without it"},
    {"kq_api_topo_device_set", "the device's topology: a bring-up sets it up before any port and fails whole without it"},
    {"kq_log_init", "the SDK's logging: no chip state"},
    {"kq_api_dbg_api_logger_set", "the SDK's logging: no chip state"},
    {"kq_api_system_log_verbosity_level_set", "the SDK's logging: no chip state"},
    {"kq_net_init", "the kernel's network devices: the kernel stand-in keeps them, not the chip"},
    {"kq_net_deinit", "the kernel's network devices: the kernel stand-in keeps them, not the chip"},
    {"kq_net_interface_set", "the kernel's network devices: the kernel stand-in keeps them, not the chip"},
    {"kq_api_port_counter_clear_set", "a counter's values: they move without the library"},
    {"kq_api_flow_counter_clear_set", "a counter's values: they move without the library"},
    {"kq_api_port_parser_attr_set",
     "the parse depth follows the tunnels' use, not the objects: a bring-up leaves the VXLAN depth, the last tunnel's "
     "removal the SDK's start value, so a VNI set and unset would differ from before it"},
    {"kq_api_vlan_port_accptd_frm_types_set",
     "a port's accepted frame types: the default set-up logs a refused write and goes on, never sending it again, so "
     "the runs would differ; pictured once the library acts on the refusal"},
    {"kq_api_router_ecmp_port_hash_params_set",
     "a port's or LAG's own ECMP hash settings: a bond member's copy of them is logged when refused and not sent "
     "again, so the runs would differ; pictured once the library acts on the refusal"},
    {"kq_api_lag_port_hash_flow_params_set",
     "a port's or LAG's own LAG hash settings: a member's copy of them is logged when refused and not sent again, so "
     "the runs would differ; pictured once the library acts on the refusal"},
    {"kq_api_dbg_fatal_failure_detection_set",
     "the chip's fatal-failure watch: a refused switch-on at bring-up is logged and never sent again, so the runs "
     "would differ; pictured once the library acts on the refusal"},
    // Driver calls besides its registers.
    {"kqd_get_dev_list", "a read of the board's devices"},
    {"kqd_open_device", "the driver handle: the process's own"},
    {"kqd_close_device", "the driver handle: the process's own"},
    {"kqd_fd_get", "a read of a channel's descriptor"},
    {"kqd_dpt_init", "the driver's path table: a bring-up sets it up first and fails whole without it"},
    {"kqd_access_reg_init", "the driver's register access: a bring-up sets it up first and fails whole without it"},
    {"kqd_ioctl", "the driver's device paths, reset and partition ports: a bring-up's first steps, which fail it whole"},
    {"kqd_dpt_set_access_control", "the access bracket of a warm start: read-only while the chip keeps its state"},
    // Driver registers.
    {"mcia", "a module's EEPROM: the transceiver plugged in says it, not a writer"},
    {"mgir", "the chip's revision and firmware: read-only, the board says it"},
    {"query_rsrc_info", "the firmware's resource figures: read-only, the board says them"},
    {"sw_rate_limiter",
     "a trap group's software rate limiter switched off: a refused write is logged and never sent again, so the "
     "runs would differ; pictured once the library acts on the refusal"},
};

// The bool exists so that its initialiser runs the lambda; nothing reads it, hence maybe_unused.
// The order of such initialisers across source files is not fixed, so add_left_out has to work
// before other files' globals are set up.
[[maybe_unused]] const bool kRows = [] {
    // Both pointers refer to string literals, which last for the whole run, so they stay valid
    // however long they are kept.
    for (const Row &row : kLeftOut)
        registry::add_left_out(row.what, row.why);
    return true;
}();

}  // namespace
