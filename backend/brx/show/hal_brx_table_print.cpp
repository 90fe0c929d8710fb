// Print callbacks of the backend's tables: the daemon calls one per entry
// while it prints a table's node, with the address of its running byte total
// or NULL.  A callback prints its entry at indent 0, inline or through the
// entry's record printer, and closes it with an empty line unless its table
// reads better as one line per entry.  The inline printers add their record's
// size to the total; the record printers add their own.
#include "hal_brx_table_print.h"

#include <hal_if.h>

#include "l2/hal_brx_bridge_vlan_db.h"
#include "core/hal_brx_kvd.h"
#include "l3/hal_brx_l3_internal.h"
#include "core/hal_brx_module.h"
#include "core/hal_brx_platform_module.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_zof.h"
#include "hal_brx_object_print.h"
#include "hal_brx_port_info_print.h"
#include "hal_brx_sw_rm_print_utils.h"

namespace {

// The empty line that closes an entry.
void close_entry(zof_out *out)
{
    // Text and line end are separate matters in this printer: the helper gets the newline as part
    // of the format, so a format of nothing but a newline yields the empty line.
    hal_brx_print_line(out, 0, "\n");
}

// An entry handed to its record printer, then closed (or not).
template <class Entry, class Print>
void through(void *value, zof_out *out, bool close, Print &&print)
{
    // The scope object lives until the function returns, so it spans both the record printer and
    // the closing line. Keep it ahead of the first read of the entry.
    hal_brx::zof::read_scope scope;
    // The table hands over an untyped pointer and the cast is not checked. Entry must therefore be
    // the type the table really stores, since a wrong one compiles just as well and reads the
    // wrong fields.
    print(static_cast<const Entry *>(value));
    if (close)
        close_entry(out);
}

} // namespace

extern "C" {

// ---- inline printers -----------------------------------------------------------------

void hal_brx_router_mac_entry_zof_print_callback(const void *, void *, void *value, zof_out *out, uint64_t *total)
{
    // print_entry takes the record type as its template argument and passes the lambda a typed
    // reference, so the lambda only has to format the text. The total goes to print_entry and not
    // to the lambda.
    hal_brx::zof::print_entry<hal_brx_router_mac_entry>(value, out, total, [](const auto &e, zof_out *o) {
        // Room for six bytes of two hex digits, five separators and the terminating NUL: 12 + 5 +
        // 1 = 18.
        char mac[18] = {};
        hw_mac_addr_to_str(e.mac, mac);
        // %04d pads with zeros to four digits, which keeps the columns aligned: VLAN 10 prints as
        // 0010. A number with more digits is printed in full.
        hal_brx_print_line(o, 0, "bridge: %04d | vlan: %04d |  router-mac: %s\n", static_cast<int>(e.bridge_id),
                           static_cast<int>(e.vlan), mac);
    });
}

void hal_brx_vrf_entry_zof_print_callback(const void *, void *, void *value, zof_out *out, uint64_t *total)
{
    hal_brx::zof::print_entry<hal_brx_vrf_entry>(value, out, total, [](const auto &e, zof_out *o) {
        // The router id is padded to eight digits, so id 1 reads 00000001, while the table id is
        // printed without padding.
        hal_brx_print_line(o, 0, "vr-id %08d | table-id %d\n", e.vrid, static_cast<int>(e.table_id));
    });
}

void hal_brx_lid_mapping_entry_zof_print_callback(const void *key, void *, void *value, zof_out *out,
                                                  uint64_t *total)
{
    // This form of print_entry takes the key type as well, and hands the key to the lambda by
    // value. The logical id comes from the table key and the port from the record, so both are
    // needed for the line. This is the one callback here that uses its key argument.
    hal_brx::zof::print_entry<uint32_t, hal_brx_lid_mapping_entry>(
        key, value, out, total, [](uint32_t lid, const auto &e, zof_out *o) {
            // Port 49 with logical id 0x10001 prints as "swp 00000049 | logical-id 0x10001": the
            // port in decimal, the id in hex.
            hal_brx_print_line(o, 0, "swp %08d | logical-id 0x%x\n", static_cast<int>(e.hal_port), lid);
        });
}

// Does by hand what the other inline printers leave to print_entry: it opens the read scope, casts
// the value and counts the record. It keeps the total in reach because the attribute record nested
// in the entry adds its bytes to it as well.
void hal_brx_rif_entry_zof_print_callback(const void *, void *, void *value, zof_out *out, uint64_t *total)
{
    hal_brx::zof::read_scope scope;
    const auto &e = *static_cast<const hal_brx_rif_entry *>(value);
    hal_brx::zof::count_record<hal_brx_rif_entry>(total);
    hal_brx_print_line(out, 0, "rif-entry -\n");
    hal_brx_print_line(out, 2, "interface-id %d\n", e.id);
    hal_brx_print_line(out, 2, "param-key -\n");
    hal_brx_print_line(out, 4, "vrid %d\n", static_cast<int>(e.key.vrid));
    hal_brx_print_line(out, 4, "bridge_id %d\n", static_cast<int>(e.key.bridge_id));
    // A reference is enough, as the parameters are only read while the entry is being printed.
    const kq_router_interface_param_t &p = e.key.param;
    // The type decides which member of ifc is read, so the member in each case must match its
    // type. A new interface type needs its own case to get a line here.
    switch (p.type) {
    case KQ_ROUTER_IF_TYPE_PORT_VLAN:
        hal_brx_print_line(out, 4, "vlan - port_0x%x vlan_%d\n", p.ifc.port_vlan.port, p.ifc.port_vlan.vlan);
        break;
    case KQ_ROUTER_IF_TYPE_VPORT:
        hal_brx_print_line(out, 4, "vport 0x%x\n", p.ifc.vport.vport);
        break;
    // Adaptive routing interfaces keep their port in the same vport member as the plain vport
    // case; only the label differs.
    case KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING:
        hal_brx_print_line(out, 4, "adaptive-routing vport 0x%x\n", p.ifc.vport.vport);
        break;
    // Other types get no interface line. The rest of the entry is still printed, starting with the
    // attribute.
    default:
        break;
    }
    // The attribute is optional, and its printer is not called for a null pointer. The same
    // printer serves the attribute table at indent 0; here indent 2 places the block among the
    // entry's own fields.
    if (e.attr)
        hal_brx_rif_entry_attribute_print(e.attr, out, 2, total);
    hal_brx_print_line(out, 2, "vlan %d\n", e.vlan);
    hal_brx_print_line(out, 2, "rpending %d\n", e.rpending);
    // The label vrid appears twice in an entry. The line at indent 4 shows the one in the key,
    // this one at indent 2 shows new_vrid, so the two may differ.
    hal_brx_print_line(out, 2, "vrid %d\n", static_cast<int>(e.new_vrid));
    // The conversion gets only the buffer and not its size, so the array must be large enough for
    // the longest key text it can write.
    char key[256];
    hal_if_key_to_str(&e.if_key, key);
    hal_brx_print_line(out, 2, "if-key %s\n", key);
    char mac[18] = {};
    hw_mac_addr_to_str(e.rmac, mac);
    hal_brx_print_line(out, 2, "rmac %s\n", mac);
    close_entry(out);
}

// The module registry hands the entry to the module's own print operation;
// a module without one prints nothing at all.
void hal_brx_platform_module_entry_zof_print_callback(const void *, void *, void *value, zof_out *out,
                                                      uint64_t *total)
{
    // The value is the module itself and not a table record. It is not const here, because the
    // print context below carries it on to the module's hook.
    auto *module = static_cast<hal_brx_module *>(value);
    auto *chip = hal_brx::chip_ops_of(module);
    // Leaving before anything is written also skips the closing empty line, so a module without a
    // print operation leaves no gap in the output.
    if (!chip || !chip->print_hook)
        return;
    hal_brx::zof::read_scope scope;
    // The braces zero the whole context first, so a member that is not assigned below reaches the
    // hook as zero or null.
    hal_brx_module_print_ctx pctx{};
    pctx.module = module;
    pctx.out = out;
    pctx.total = total;
    // No size is added in this callback. The hook receives the total, which may be NULL, through
    // the context, and any bytes to be counted have to be added from there.
    chip->print_hook(&pctx);
    close_entry(out);
}

// ---- through a record printer ----------------------------------------------------------

#define HAL_BRX_TABLE_CB(name, Entry, close, call)                                                           \
    void name(const void *, void *, void *value, zof_out *out, uint64_t *total)                               \
    {                                                                                                         \
        through<Entry>(value, out, close, [&](const Entry *e) { call; });                                     \
        (void)total;                                                                                          \
    }

// Each line below defines one callback: its name, the type the value is cast to, whether an empty
// line closes the entry, and the call that prints it. The call is written in terms of e, out and
// total, which the macro supplies. Commas inside its parentheses do not split the macro argument.
// Some calls do not use total, which is why the macro casts it to void. A total reaches the record
// printer only where the call names it. The VLAN to VFID, VFID, KVD memory and KVD profile
// callbacks pass false and leave out the empty line.
HAL_BRX_TABLE_CB(hal_brx_host_entry_zof_print_callback, hal_brx_host_cache_entry, true,
                 hal_brx_host_entry_zof_print(e, 1, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_route_entry_zof_print_callback, hal_brx_route_cache_entry, true,
                 hal_brx_route_entry_zof_print(e, 1, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_dvni_pending_entry_zof_print_callback, hal_brx_dvni_pending_entry, true,
                 hal_brx_dvni_pending_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_rif_entry_attribute_zof_print_callback, hal_brx_l3_intf_attr_entry, true,
                 hal_brx_rif_entry_attribute_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_ecmp_zof_print_callback, hal_brx_ecmp, true, hal_brx_ecmp_print(e, 0, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_ecmp_set_zof_print_callback, hal_brx_ecmp_set, true,
                 hal_brx_ecmp_set_zof_print(e, 1, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_bond_ifp_entry_zof_print_callback, hal_brx_if_t, true, hal_brx_ifp_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_bond_info_entry_zof_print_callback, hal_brx_bond_info_entry, true,
                 hal_brx_bond_info_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_trap_info_entry_zof_print_callback, hal_brx_trap_info_entry, true,
                 hal_brx_trap_info_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_bridge_vlan_vfid_zof_print_callback, hal_brx_bridge_vlan_vfid, false,
                 hal_brx_bridge_vlan_vfid_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_vfid_entry_zof_print_callback, hal_brx_vfid_entry, false,
                 hal_brx_vfid_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_global_vlan_learned_l3mac_entry_zof_print_callback, hal_brx_vlan_learned_l3mac_entry, true,
                 hal_brx_vlan_learned_l3mac_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_shared_stg_vlan_mapping_entry_zof_print_callback, hal_brx_vlan_stg_mapping_entry, true,
                 hal_brx_vlan_stg_mapping_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_bridge_info_entry_zof_print_callback, hal_brx_bridge_info_entry, true,
                 hal_brx_bridge_info_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_mc_container_anchor_entry_zof_print_callback, hal_brx_mc_container_anchor_entry, true,
                 hal_brx_mc_container_anchor_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_mc_container_nh_list_entry_zof_print_callback, hal_brx_mc_container_nh_list, true,
                 hal_brx_mc_container_nh_list_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_port_info_entry_zof_print_callback, hal_brx_port_info_entry, true,
                 hal_brx_port_info_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_logical_vpn_entry_zof_print_callback, hal_brx_logical_vpn_entry, true,
                 hal_brx_logical_vpn_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_vpn_tunnel_entry_zof_print_callback, hal_brx_vpn_tunnel_entry, true,
                 hal_brx_vpn_tunnel_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_vpn_decap_entry_zof_print_callback, hal_brx_vpn_decap_entry, true,
                 hal_brx_vpn_decap_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_vpn_port_entry_zof_print_callback, hal_brx_vpn_port_entry, true,
                 hal_brx_vpn_port_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_span_session_entry_zof_print_callback, hal_brx_flx_span_session, true,
                 hal_brx_span_session_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_flx_acl_ifinfo_cache_entry_zof_print_callback, hal_brx_flx_ifinfo_cache_entry, true,
                 hal_brx_flx_acl_ifinfo_cache_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_acl_l4_range_entry_zof_print_callback, hal_brx_acl_l4_range_entry, true,
                 hal_brx_acl_l4_range_entry_print(e, out, 0, nullptr))
HAL_BRX_TABLE_CB(hal_brx_acl_policer_entry_zof_print_callback, hal_brx_acl_policer_entry, true,
                 hal_brx_acl_policer_entry_print(e, out, 0, nullptr))
HAL_BRX_TABLE_CB(hal_brx_acl_pbs_entry_zof_print_callback, hal_brx_acl_pbs_entry, true,
                 hal_brx_acl_pbs_entry_print(e, out, 0, nullptr))
HAL_BRX_TABLE_CB(hal_brx_acl_mark_token_entry_zof_print_callback, hal_brx_acl_mark_token_entry, true,
                 hal_brx_acl_mark_token_entry_print(e, out, 0, nullptr))
HAL_BRX_TABLE_CB(hal_brx_if_entry_zof_print_callback, hal_brx_if_t, true, hal_brx_ifp_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_if_pending_entry_zof_print_callback, hal_brx_if_pending_entry, true,
                 hal_brx_if_pending_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_if_vport_entry_zof_print_callback, hal_brx_if_vport_entry, true,
                 hal_brx_if_vport_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_if_pending_vport_entry_zof_print_callback, hal_brx_if_vport_pending_entry, true,
                 hal_brx_if_pending_vport_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_kvd_memory_entry_zof_print_callback, hal_brx_kvd_memory, false,
                 hal_brx_kvd_memory_entry_zof_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_kvd_profile_entry_zof_print_callback, hal_brx_kvd_profile, false,
                 hal_brx_kvd_profile_entry_zof_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_nat_entry_zof_print_callback, hal_brx_nat_entry, true, hal_brx_nat_entry_print(e, 1, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_nat_rule_entry_zof_print_callback, hal_brx_nat_rule, true,
                 hal_brx_nat_rule_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_nat_config_rule_entry_zof_print_callback, hal_brx_nat_config_rule, true,
                 hal_brx_nat_config_rule_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_rflx_entry_zof_print_callback, hal_brx_rflx_entry, true,
                 hal_brx_rflx_entry_print(e, 1, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_rflx_rule_entry_zof_print_callback, hal_brx_rflx_rule, true,
                 hal_brx_rflx_rule_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_rflx_config_rule_entry_zof_print_callback, hal_brx_rflx_config_rule, true,
                 hal_brx_rflx_config_rule_entry_print(e, out, 0))
HAL_BRX_TABLE_CB(hal_brx_flx_iacl_entry_zof_print_callback, hal_brx_flx_iacl_entry, true,
                 hal_brx_flx_iacl_entry_print(e, out, 0, total))
HAL_BRX_TABLE_CB(hal_brx_l2_mac_table_entry_zof_print_callback, hal_brx_l2_mac_table_entry, true,
                 hal_brx_l2_mac_table_entry_print(e, out, 0, total))
#undef HAL_BRX_TABLE_CB

} // extern "C"
