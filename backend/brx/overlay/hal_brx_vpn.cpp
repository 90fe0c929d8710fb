// VPN module: the module record with its seven tables and configuration
// nodes, the keys of logical networks and of the NVE tunnel, the SDK tunnel
// module's initialisation shared with GRE, the overlay's churn counter, the
// chip's NVE encapsulation operation, the backend's multihoming setting and
// the enum texts of the overlay printers.
#include "hal_brx_vpn.h"
#include "core/hal_brx_status.h"
#include "hal_brx_vpn_leftover.h"
#include "show/hal_brx_table_print.h"

#include <cstdlib>

#include <hal_core.h>
#include <kq_api_tunnel.h>

#include "acl/hal_brx_acl.h"
#include "hal_brx_backend_slots_ln.h"
#include "hal_brx_gre.h"
#include "l3/hal_brx_l3.h"
#include "core/hal_brx_platform.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_parsing.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_init_block.h"
#include "hal_brx_vpn_flood.h"
#include "hal_brx_vpn_nexthop.h"
#include "core/hal_brx_zof.h"
#include "utils/hal_brx_mc_container.h"
#include "core/hal_brx_status.h"

// Holds the VPN module's lifetime and the small helpers that the rest of the overlay builds on.
// Module init publishes the configuration nodes and makes the tables; module free empties the
// records first and then drops the tables. The VXLAN support check decides whether a network or
// tunnel key can be made at all. The chip's tunnel module is shared with GRE: flags in both module
// records say whether it is up, the first user starts it, and it is shut down only when neither
// side has a tunnel left. A refused shutdown is remembered as owed.
uint8_t hal_brx_backend_multihoming_config;
HAL_BRX_RESET_TO_START(hal_brx_backend_multihoming_config);

// Read afresh at each support check, so clearing it makes hal_brx_logical_vpn_key_make refuse
// VXLAN keys from then on, while records already made stay.
uint8_t hal_brx_vxlan_support = 1;
HAL_BRX_RESET_TO_START(hal_brx_vxlan_support);
uint8_t hal_brx_relaxed_nve_decap_mode = 1;
HAL_BRX_RESET_TO_START(hal_brx_relaxed_nve_decap_mode);
// The variable behind the configuration node. It is kept equal to parsing_depth_accepted whenever
// a write has been handled.
uint16_t hal_brx_vxlan_packet_parsing_depth = 128;
HAL_BRX_RESET_TO_START(hal_brx_vxlan_packet_parsing_depth);
// Follows the chip: set to 1 only after the SDK accepted the tunnel initialisation, and back to 0
// only after it accepted the shutdown.
uint8_t sdk_tunnel_inited;
HAL_BRX_RESET_TO_START(sdk_tunnel_inited);

namespace {

// Profile feature bit of the NVE feature in the SDK initialisation block.
constexpr uint32_t kVxlanFeatureBit = 0x200;
// Goes to the chip as the first NVE parameter word and is also noted in the VPN module's record.
constexpr uint32_t kTunnelParamsWord0 = 80;

// The shared churn counter: starts at 1.
uint32_t object_counter = 1;
HAL_BRX_RESET_TO_START(object_counter);

// The parsing depth last accepted by the node (a refused write puts it back).
uint16_t parsing_depth_accepted = 128;
HAL_BRX_RESET_TO_START(parsing_depth_accepted);

// A node that cannot be added is logged and passed over, so the module still comes up, with the
// built-in default in that variable.
void vpn_zof_init()
{
    using hal_brx::zof::add_logged;
    zof_node_desc support = hal_brx::zof::boolean("Enable VXLAN support", 0644, &hal_brx_vxlan_support);
    support.dflt = 1;
    zof_node_desc relaxed =
        hal_brx::zof::boolean("Enable relaxed NVE decapsulation mode", 0644, &hal_brx_relaxed_nve_decap_mode);
    relaxed.dflt = 1;
    zof_node_desc depth = hal_brx::zof::desc(ZOF_TYPE_U16, "Configure the parsing depth for vxlan packet", 0644,
                                             &hal_brx_vxlan_packet_parsing_depth);
    // The range 96 to 128 is only a first limit: vxlan_parsing_depth_write_cb takes just the two
    // end values, so 100 lies in the range and is still refused.
    depth.dflt = 128;
    depth.min = 96;
    depth.max = 128;
    hal_brx::dropped(add_logged("/config/hal/brx/vxlan_support", support), hal_brx::why::logged);
    hal_brx::dropped(add_logged("/config/hal/brx/relaxed_nve_decap_mode", relaxed), hal_brx::why::logged);
    hal_brx::dropped(add_logged("/config/hal/brx/vxlan_packet_parsing_depth", depth, nullptr, vxlan_parsing_depth_write_cb), hal_brx::why::logged);
}

hash_table_t *table(const char *name, uint32_t buckets, hash_table_print_cb print)
{
    return hal_hash_table_zof_alloc(name, buckets, print, nullptr, nullptr, 1);
}

// For records that own no further memory. Returning HASH_TABLE_WALK_REMOVE takes the entry out of
// the table in the same step, so no pointer to the freed value stays behind.
int free_value(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// Frees the values and then the table itself, so use it only for a table that owns plain values. A
// null table is accepted, as a record may not have made all of its own.
void table_release(hash_table_t *t)
{
    if (!t)
        return;
    hash_table_foreach(t, free_value, nullptr);
    hash_table_free(t);
}

// Each record is freed through exactly one table. Other tables that index the same records are
// only cleared, since freeing through them as well would free a record twice.
void release_records(hal_brx_backend *backend, hal_brx_vpn_module_data *d)
{
    hash_table_foreach(
        d->decap_ht,
        [](void *v, void *) -> int {
            auto *e = static_cast<hal_brx_vpn_decap_entry *>(v);
            table_release(e->ln_key_ht);
            std::free(e);
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    hash_table_foreach(
        d->tunnel_id_ht,
        [](void *v, void *) -> int {
            auto *t = static_cast<hal_brx_vpn_tunnel_entry *>(v);
            // These two tables are freed without a walk over their values, unlike the three below,
            // whose values belong to the tunnel and go with it.
            for (hash_table_t *ht : {t->ln_user_ht, t->underlay_sip_user_ht})
                hash_table_free(ht);
            for (hash_table_t *ht : {t->map_ht, t->isolate_ht, t->mdb_ref_ht})
                table_release(ht);
            // Next hops need their own release function rather than a plain free, so they are
            // walked separately before their table goes.
            hash_table_foreach(
                t->nexthop_ht,
                [](void *nh, void *) -> int {
                    hal_brx_vpn_tunnel_nexthop_release(static_cast<hal_brx_vpn_tunnel_nexthop_entry *>(nh));
                    return HASH_TABLE_WALK_REMOVE;
                },
                nullptr);
            hash_table_free(t->nexthop_ht);
            std::free(t);
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    // The tunnels were freed through the ID table just above; here only the second index to them
    // is emptied.
    hash_table_clear(d->tunnel_key_ht);
    hash_table_clear(d->arp_suppress_ht);
    // The pending marks are reset together with the records, so no retry is left waiting for work
    // on something that has gone.
    d->arp_suppress_revert_pending = 0;
    d->kept_unset_pending = 0;
    hal_brx_vpn_leftovers_release(d);
    // Emptied before the walk below frees the logical VPNs, so this index does not point at freed
    // records.
    hash_table_clear(d->logical_vpn_id_ht);
    // Order inside the walk matters: unbind the flood group, put its container, free the next hop
    // list template, and free the record last, because the earlier steps read their pointers from
    // it. The backend travels as the walk's argument because a captureless lambda is needed for a
    // C callback.
    hash_table_foreach(
        d->logical_vpn_key_ht,
        [](void *v, void *arg) -> int {
            auto *lvpn = static_cast<hal_brx_logical_vpn *>(v);
            // Its flood group is unbound first: the chip keeps a bound
            // container in use.
            hal_brx::dropped(__hal_brx_vpn_flood_group_unset(static_cast<hal_brx_backend *>(arg), lvpn), hal_brx::why::logged);
            // A container whose destroy the chip refuses is kept and destroyed again by the kept-container retry.
            hal_brx::dropped(hal_brx_mc_container_put(static_cast<hal_brx_backend *>(arg), lvpn->flood_container), hal_brx::why::best_effort_cleanup);
            hal_brx_mc_container_nh_list_template_free(static_cast<hal_brx_backend *>(arg), lvpn->nh_list_template);
            std::free(lvpn);
            return HASH_TABLE_WALK_REMOVE;
        },
        backend);
    hash_table_foreach(d->port_ht, free_value, nullptr);
}

// Static description of the module that HAL_BRX_MODULE_DEFINE takes as its argument: its type,
// name, operation and data types, and its own init and free steps.
struct vpn_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_VPN;
    static constexpr const char *word = "vpn";
    using ops = hal_brx_vpn_module_ops;
    using data = hal_brx_vpn_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(0, 1, 2);

    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        hal_brx_vpn_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_VPN>(ctx->module);
        vpn_zof_init();
        // One pointer stands for all seven tables. own_free sets all of them to null, so a later
        // init makes them again, while an init that finds the tables present keeps them and their
        // contents.
        if (!d->logical_vpn_key_ht) {
            d->logical_vpn_key_ht =
                table("Backend Logical VPN Key Table", 4096, hal_brx_logical_vpn_entry_zof_print_callback);
            d->logical_vpn_id_ht =
                table("Backend Logical VPN ID Table", 4096, hal_brx_logical_vpn_entry_zof_print_callback);
            d->arp_suppress_ht =
                table("Backend NVE ARP Suppress Key Table", 4096, hal_brx_logical_vpn_entry_zof_print_callback);
            d->tunnel_key_ht = table("Backend VPN Tunnel Key Table", 2, hal_brx_vpn_tunnel_entry_zof_print_callback);
            d->tunnel_id_ht = table("Backend VPN Tunnel ID Table", 2, hal_brx_vpn_tunnel_entry_zof_print_callback);
            d->decap_ht = table("Backend VPN Decap Table", 128, hal_brx_vpn_decap_entry_zof_print_callback);
            d->port_ht = table("Backend VPN Port Table", 2, hal_brx_vpn_port_entry_zof_print_callback);
        }
        // ACL resources are reduced only if VXLAN can be used, which needs both the profile's
        // feature bit and the configuration node.
        if (hal_brx_vpn_vxlan_feature_supported())
            hal_brx_acl_resource_subtractive(ctx->backend, 20);
        hal_brx_parsing_depth_update(hal_brx_vxlan_packet_parsing_depth);
        return 1;
    }

    // The tables go with the record, and so do the records the daemon did
    // not unset before shutting down (the SDK goes with the process).
    static void own_free(hal_brx_module_ctx *ctx)
    {
        hal_brx_vpn_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_VPN>(ctx->module);
        // Must come before the loop below, as the records can only be reached through the tables.
        release_records(ctx->backend, d);
        // The list holds the addresses of the pointers, so that setting *t to null changes the
        // module record and not a copy.
        for (hash_table_t **t : {&d->logical_vpn_key_ht, &d->logical_vpn_id_ht, &d->arp_suppress_ht,
                                 &d->tunnel_key_ht, &d->tunnel_id_ht, &d->decap_ht, &d->port_ht}) {
            if (*t)
                hal_hash_table_zof_free(*t);
            *t = nullptr;
        }
    }
};

} // namespace

HAL_BRX_MODULE_DEFINE(vpn, vpn, vpn_module);

extern "C" {

// Validates the text, applies the depth to the chip if the port module is there, and only then
// records it as accepted. Every refusal restores the old depth and returns -1.
HAL_BRX_NODISCARD int vxlan_parsing_depth_write_cb(const char *, zof_out *out, void *)
{
    const char *text = zof_get(out);
    // Base 0 lets the text be decimal or hexadecimal: "0x80" gives 128. Missing or non-numeric
    // text gives 0, which the next check refuses.
    const long value = text ? std::strtol(text, nullptr, 0) : 0;
    if (value != 96 && value != 128) {
        HAL_BRX_ERR("ERR Invalid parse depth");
        hal_brx_vxlan_packet_parsing_depth = parsing_depth_accepted;
        return -1;
    }
    HAL_BRX_INFO("Setting new parse depth %d", static_cast<int>(value));
    // With the ports up the chip takes the depth now: one it refuses (logged
    // by the port engine) fails the write and the node keeps the depth in
    // force, so writing it again sets it.  Before, the module's start applies
    // the depth accepted.
    hal_brx_backend *backend = hal_brx_backend_get();
    if (backend && hal_brx_port_module_data_get(backend) &&
        !hal_brx_port_parsing_depth_update(backend, static_cast<uint16_t>(value))) {
        hal_brx_vxlan_packet_parsing_depth = parsing_depth_accepted;
        return -1;
    }
    // Both variables change together and only after the chip had its chance to refuse, so
    // parsing_depth_accepted is always a depth that may be put back.
    hal_brx_vxlan_packet_parsing_depth = parsing_depth_accepted = static_cast<uint16_t>(value);
    // Without port module data there was no chip update above, so the value is stored for later
    // use instead.
    if (!backend || !hal_brx_port_module_data_get(backend))
        hal_brx_parsing_depth_update(hal_brx_vxlan_packet_parsing_depth);
    zof_printf(out, "%u", static_cast<unsigned>(value));
    return 0;
}

void hal_brx_set_backend_multihoming_config(uint8_t value)
{
    hal_brx_backend_multihoming_config = value;
}

// The setting is one global for the process; the backend argument is there for the operation
// slot's signature and is not read.
HAL_BRX_NODISCARD uint8_t hal_brx_get_backend_multihoming_config(hal_brx_backend *)
{
    return hal_brx_backend_multihoming_config;
}

// Returns 1 only if the SDK profile has the feature bit and the node allows VXLAN. A missing SDK
// configuration logs an error and counts as unsupported.
uint8_t hal_brx_vpn_vxlan_feature_supported(void)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(hal_brx_backend_get());
    if (!cfg) {
        HAL_BRX_ERR("ERR invalid sdk config");
        return 0;
    }
    // The masked value must become a bool before it is returned: the bit is 0x200, and narrowing
    // that to uint8_t would give 0 even when it is set.
    const bool feature = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_FEATURE_MASK) & kVxlanFeatureBit;
    return feature && hal_brx_vxlan_support ? 1 : 0;
}

// The limit itself is excluded, and VNI 0 passes.
bool is_valid_vni(uint32_t vni)
{
    return vni < HAL_BRX_VNI_LIMIT;
}

// Both ends are included: 1 and 4095 pass, 0 and 4096 do not.
bool is_valid_vlan(uint32_t vid)
{
    return vid >= 1 && vid <= 4095;
}

// The key is written on failure too, and differently: a VNI out of range leaves {0, 0}, while an
// unsupported type leaves {0, 0xffffffff}. Go by the return value, not by the key.
HAL_BRX_NODISCARD bool hal_brx_logical_vpn_key_make(uint32_t ln_type, uint32_t ln_key, hal_brx_logical_vpn_key *key)
{
    *key = {0, 0};
    if (!is_valid_vni(ln_key))
        return false;
    if (ln_type == HAL_LN_TYPE_VXLAN && hal_brx_vpn_vxlan_feature_supported()) {
        *key = {HAL_LN_TYPE_VXLAN, ln_key};
        return true;
    }
    *key = {0, 0xffffffffu};
    return false;
}

uint32_t hal_brx_vpn_id_make(uint32_t ln_type, uint32_t ln_key)
{
    // Bit 28 marks VXLAN and the low 28 bits carry the VNI: VXLAN with VNI 100 gives 0x10000064,
    // any other type with key 100 gives 0x00000064. The mask keeps a large key from spilling into
    // the type bit.
    return (static_cast<uint32_t>(ln_type == HAL_LN_TYPE_VXLAN) << 28) | (ln_key & 0x0fffffffu);
}

// The key depends only on the default router and on VXLAN support, so every VNI of a backend gets
// the same key and with it one shared NVE tunnel.
void hal_brx_vpn_nve_tunnel_key_make(hal_brx_backend *backend, hal_brx_vpn_tunnel_key *key)
{
    *key = {};
    if (!hal_brx_vpn_vxlan_feature_supported()) {
        // Same content as hal_brx_vpn_tunnel_key_make writes for other network types: type 16 with
        // the remaining fields zero.
        key->type = 16;
        return;
    }
    key->type = KQ_TUNNEL_TYPE_NVE_VXLAN;
    key->direction = KQ_TUNNEL_DIRECTION_SYMMETRIC;
    key->router_id = hal_brx_default_vrid(backend);
}

void hal_brx_vpn_tunnel_key_make(hal_brx_backend *backend, uint32_t ln_type, hal_brx_vpn_tunnel_key *key)
{
    if (ln_type == HAL_LN_TYPE_VXLAN) {
        hal_brx_vpn_nve_tunnel_key_make(backend, key);
        return;
    }
    *key = {};
    key->type = 16;
}

// Brings up the chip's tunnel module for whichever of VPN and GRE needs it first; later calls find
// a flag set and return. Nothing is returned, so the flags are what tells whether it worked.
void hal_brx_sdk_tunnel_params_init(hal_brx_backend *backend)
{
    hal_brx_module *vpn = hal_brx_vpn_engine_get(backend);
    if (!vpn) {
        HAL_BRX_ERR("ERR tunnel params init failed, invalid vpn engine");
        return;
    }
    hal_brx_module *gre = hal_brx_gre_engine_get(backend);
    if (!gre) {
        HAL_BRX_ERR("ERR tunnel params init failed, invalid gre engine");
        return;
    }
    hal_brx_vpn_module_data *vd = hal_brx::data_of<HAL_BRX_MODULE_VPN>(vpn);
    hal_brx_gre_module_data *gd = hal_brx::data_of<HAL_BRX_MODULE_GRE>(gre);
    // Either flag is enough, since one SDK initialisation serves both modules.
    if ((vd->flags & HAL_BRX_VPN_FLAG_TUNNEL_PARAMS_INIT) || (gd->flags & HAL_BRX_GRE_FLAG_TUNNEL_PARAMS_INIT)) {
        // A module whose shutdown the chip refused serves the new tunnel.
        vd->flags &= static_cast<uint8_t>(~HAL_BRX_VPN_FLAG_TUNNEL_DEINIT_OWED);
        return;
    }
    kq_tunnel_general_params_t params{};
    vd->flags |= HAL_BRX_VPN_FLAG_TUNNEL_PARAMS_INIT;
    params.nve[0] = kTunnelParamsWord0;
    vd->tunnel_params_word0 = kTunnelParamsWord0;
    vd->flags &= static_cast<uint8_t>(~HAL_BRX_VPN_FLAG_TTL_COPY);
    // The chip's hook receives the NVE words after the default was filled in and before the SDK
    // call, so what it changes there reaches the chip.
    hal_brx_vpn_module_ops *ops = hal_brx::ops_of<HAL_BRX_MODULE_VPN>(vpn);
    if (ops->tunnel_params_init)
        ops->tunnel_params_init(backend, params.nve);
    gd->flags |= HAL_BRX_GRE_FLAG_TUNNEL_PARAMS_INIT;
    gd->ipinip[0] = params.ipinip_a;
    gd->ipinip[1] = params.ipinip_b;
    const kq_status_t st = kq_api_tunnel_init_set(brx_handle, &params);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR initialization failed: %s", kq_status_str(st));
        // The chip has no tunnel module: the next tunnel or VNI set (the
        // daemon's retry) initialises it again rather than taking it as made.
        vd->flags &= static_cast<uint8_t>(~HAL_BRX_VPN_FLAG_TUNNEL_PARAMS_INIT);
        gd->flags &= ~HAL_BRX_GRE_FLAG_TUNNEL_PARAMS_INIT;
        return;
    }
    // Raised only once the tunnel module is up, and reverted after its shutdown. A refusal is
    // logged and does not undo the initialisation.
    hal_brx::dropped(hal_brx_port_parsing_depth_update(backend, 128), hal_brx::why::logged);
    sdk_tunnel_inited = 1;
    HAL_BRX_INFO("brx tunnel initilization successful");
}

// Returns 1 when the module was shut down and also when there is nothing to do or it must stay; 0
// means only that a shutdown is owed and should be tried again.
HAL_BRX_NODISCARD uint8_t hal_brx_sdk_tunnel_params_deinit(hal_brx_backend *backend)
{
    hal_brx_module *vpn = hal_brx_vpn_engine_get(backend);
    hal_brx_module *gre = hal_brx_gre_engine_get(backend);
    if (!vpn || !gre)
        return 1;
    hal_brx_vpn_module_data *vd = hal_brx::data_of<HAL_BRX_MODULE_VPN>(vpn);
    hal_brx_gre_module_data *gd = hal_brx::data_of<HAL_BRX_MODULE_GRE>(gre);
    if (!(vd->flags & HAL_BRX_VPN_FLAG_TUNNEL_PARAMS_INIT) && !(gd->flags & HAL_BRX_GRE_FLAG_TUNNEL_PARAMS_INIT))
        return 1;
    // A GRE table not made yet counts as empty.
    if ((vd->logical_vpn_id_ht && hash_table_count(vd->logical_vpn_id_ht)) || hal_brx_gre_tunnel_count(backend))
        return 1;
    const kq_status_t st = kq_api_tunnel_deinit_set(brx_handle);
    if (st != KQ_STATUS_SUCCESS) {
        // The chip keeps its tunnel module: the record says so too, so the
        // next tunnel takes it as made.  The retry shuts it down, unless the
        // chip still holds a tunnel whose destroy it refused: the module then
        // stays for it, and the removal that came here stands.
        HAL_BRX_ERR("ERR Deinitialization failed: %s", kq_status_str(st));
        if (st == KQ_STATUS_RESOURCE_IN_USE)
            return 1;
        vd->flags |= HAL_BRX_VPN_FLAG_TUNNEL_DEINIT_OWED;
        return 0;
    }
    // Both modules' flags are cleared, because initialisation skips the SDK call if either one is
    // still set.
    vd->flags &= static_cast<uint8_t>(~(HAL_BRX_VPN_FLAG_TUNNEL_PARAMS_INIT | HAL_BRX_VPN_FLAG_TUNNEL_DEINIT_OWED));
    gd->flags &= ~HAL_BRX_GRE_FLAG_TUNNEL_PARAMS_INIT;
    hal_brx::dropped(hal_brx_port_parsing_depth_revert(backend), hal_brx::why::logged);
    sdk_tunnel_inited = 0;
    HAL_BRX_INFO("brx tunnel deinitilization successful");
    return 1;
}

// Lets a retry see that a shutdown was refused. The mark goes when a later shutdown succeeds or
// when a new tunnel takes the module into use again.
bool hal_brx_sdk_tunnel_params_deinit_owed(hal_brx_backend *backend)
{
    hal_brx_module *vpn = hal_brx_vpn_engine_get(backend);
    return vpn && (hal_brx::data_of<HAL_BRX_MODULE_VPN>(vpn)->flags & HAL_BRX_VPN_FLAG_TUNNEL_DEINIT_OWED);
}

void hal_brx_vpn_object_tick(void)
{
    // The counter runs from 1 to 64: 63 calls raise it to 64, and the 64th finds the low six bits
    // zero, starts again at 1 and asks for a health check update. So one request covers 64
    // changes.
    if ((object_counter & 0x3f) == 0) {
        object_counter = 1;
        hal_health_chk_need_update(50);
        return;
    }
    ++object_counter;
}

uint32_t hal_brx_vpn_nh_list_count(const hal_brx_mc_container_nh_list *list)
{
    return list ? static_cast<uint32_t>(list->count) : 0;
}

const char *hal_brx_yes_no_get(uint32_t b)
{
    // Only the low byte counts: 1 gives "yes", 0x100 gives "no".
    return (b & 0xff) ? "yes" : "no";
}

const char *hal_brx_hal_ln_type_name_get(uint32_t t)
{
    static constexpr const char *names[] = {"Unknown", "VXLAN", "L2GRE", "IPGRE"};
    // The bound protects the array from values beyond its four names.
    return t < 4 ? names[t] : "";
}

// A switch and not an array, as the values have a gap between 1 and 8.
const char *hal_brx_tunnel_type_name_get(uint32_t t)
{
    switch (t) {
    case 0: return "IPinIP_P2P_IPv4inIPv4";
    case 1: return "IPinIP_P2P_IPv4inGRE";
    case 8: return "NVE_VXLAN";
    case 9: return "NVE_VXLAN_GPE";
    case 10: return "NVE_GENEVE";
    case 11: return "NVE_NVGRE";
    default: return "";
    }
}

const char *hal_brx_tunnel_dir_name_get(uint32_t d)
{
    static constexpr const char *names[] = {"", "Encap", "Decap", "Symmetric"};
    return d < 4 ? names[d] : "";
}

const char *hal_brx_decap_field_type_name_get(uint32_t f)
{
    return f == 0 ? "DIP" : f == 1 ? "DIP_SIP" : "";
}

const char *hal_brx_tunnel_map_dir_name_get(uint32_t d)
{
    return d == 0 ? "bidir" : "";
}

// A chip without this operation counts as success, so callers need no check of their own; 0 means
// that the VPN engine is absent or that the chip's operation failed.
HAL_BRX_NODISCARD uint8_t hal_brx_nve_encap_vlan_tag_action_set(hal_brx_backend *backend, uint8_t action)
{
    hal_brx_vpn_module_ops *ops = hal_brx::ops_of<HAL_BRX_MODULE_VPN>();
    if (!ops) {
        HAL_BRX_ERR("ERR nve enacap vlan tag set failed, invalid vpn engine");
        return 0;
    }
    if (!ops->nve_encap_vlan_tag_action_set)
        return 1;
    return ops->nve_encap_vlan_tag_action_set(backend, action);
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_get_backend_multihoming_config);
