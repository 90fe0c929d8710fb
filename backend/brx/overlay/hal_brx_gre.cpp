// GRE tunnels (GRE) module: the module record and its five tables, the
// decapsulation rules that end packets from a tunnel's remote (each with its
// flow counter), the loopback overlay RIF of each tunnel ifindex, the GRE
// dump and the printers of GRE records.
#include "hal_brx_gre.h"
#include "core/hal_brx_status.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "acl/hal_brx_acl.h"
#include "acl/hal_brx_acl_res.h"
#include "hal_brx_backend_slots_gre.h"
#include "l3/hal_brx_l3.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "hal_brx_ln.h"
#include "hal_brx_vpn_leftover.h"
#include "stats/hal_brx_stat.h"
#include "stats/hal_brx_stat_counters.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "show/hal_brx_object_print.h"
#include "show/hal_brx_vpn_record_print.h"
#include "utils/hal_brx_alloc.h"

namespace {

// Goes into params.type in rif_sdk_set, so add, edit and delete all name the same kind of router
// interface.
constexpr uint32_t kLoopbackRif = 6;
// rif_sdk_set fills in an MTU for every command, and hal_brx_destroy_overlay_rif has no tunnel at
// hand to take one from, so a delete sends this fixed value.
constexpr uint16_t kRifDeleteMtu = 1522;
// The action each new decap rule starts with. hal_brx_gre_decap_update copies the old rule's data,
// so the action survives an update.
constexpr uint32_t kActionForward = 2;

// Tested before the record printers are called for logging, so that a normal run does not format
// whole records only to throw them away.
bool verbose()
{
    return HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_GRE_VERBOSE);
}

// Gives null when the backend has no GRE engine, when the module has no data, or when the slot is
// empty, as own_free leaves it. Callers must treat null as a table without entries. The index is
// used as it comes, so it has to be below HAL_BRX_GRE_TABLE_COUNT.
hash_table_t *gre_table(hal_brx_backend *backend, hal_brx_gre_table which)
{
    hal_brx_gre_module_data *d = hal_brx_gre_engine_get(backend) ? hal_brx_gre_module_data_get(backend) : nullptr;
    return d ? d->tables[which] : nullptr;
}

// A printer line: into the file, or (without one) a debug line without its
// newline while GRE logging is verbose.
template <class... Args>
void line(FILE *file, const char *fmt, Args... args)
{
    if (file) {
        zof_printf(file, fmt, args...);
        return;
    }
    if (!verbose())
        return;
    // A longer line is cut to 255 characters. snprintf still terminates it, so the strlen below
    // stays inside the buffer.
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    const size_t n = std::strlen(text);
    // The length is tested first, because an empty text has no last character to look at. Just one
    // newline is taken off.
    if (n && text[n - 1] == '\n')
        text[n - 1] = '\0';
    HAL_BRX_DBG("%s", text);
}

// A missing record is a debug line (GRE logging verbose), never a line of
// the file a printer writes into.
void missing(const char *text)
{
    // The text is passed as an argument of "%s", so a percent sign in it would not be read as a
    // format.
    line(static_cast<FILE *>(nullptr), "%s", text);
}

// Expects four address bytes in network order. The longest dotted address takes 16 bytes with its
// terminator, so the 64-byte buffers of the callers hold any result.
void ipv4_text(const uint8_t *addr, char *buf, size_t len)
{
    inet_ntop(AF_INET, addr, buf, static_cast<socklen_t>(len));
}

// The one way to the chip's decap rules, for create and destroy alike. The status goes back
// unjudged: the callers decide that KQ_STATUS_ENTRY_NOT_FOUND counts as success for a destroy but
// not for a create.
HAL_BRX_NODISCARD kq_status_t decap_sdk_set(kq_access_cmd_t cmd, const kq_tunnel_decap_key_t *key, const kq_tunnel_decap_data_t *data)
{
    // Taken before the SDK call and held until the return, so the call and its trace both run
    // under the guard.
    hal_brx::issu_access_guard guard;
    const kq_status_t st = kq_api_tunnel_decap_rules_set(brx_handle, cmd, key, data);
    HAL_BRX_SDK_TRACE(tunnel_decap_rules_set, cmd, st);
    return st;
}

// Adds, edits or deletes a loopback RIF. The rif argument is used both ways: an add passes in an
// invalid id and reads the new one back, while edit and delete pass a copy of an existing id. An
// edit has to give the loopback flag again, since the attributes are built from nothing on each
// call.
HAL_BRX_NODISCARD kq_status_t rif_sdk_set(kq_access_cmd_t cmd, uint16_t vrid, uint16_t mtu, uint32_t loopback, kq_router_interface_t *rif)
{
    // Both structs are zeroed, so fields not set here reach the SDK as zero and not as leftover
    // stack bytes.
    kq_router_interface_param_t params{};
    params.type = kLoopbackRif;
    kq_interface_attributes_t attrs{};
    attrs.mtu = mtu;
    attrs.loopback_enable = loopback;
    hal_brx::issu_access_guard guard;
    const kq_status_t st = kq_api_router_interface_set(brx_handle, cmd, vrid, &params, &attrs, rif);
    HAL_BRX_SDK_TRACE(router_interface_set, cmd, st);
    return st;
}

// Releases the rule's counter once: the id is cleared with it.
// False when the chip keeps the counter: the entry keeps its id, so the
// retry of the unset destroys it.
HAL_BRX_NODISCARD bool counter_release(hal_brx_backend *, hal_brx_gre_tunnel_decap_entry *decap)
{
    // An id of 0 stands for "no counter": the SDK is then not called and the release succeeds.
    // This is what makes a repeated release harmless.
    if (decap->hw_data.counter_id &&
        hal_brx_sdk_flow_counter_unset(brx_handle, HAL_BRX_COUNTER_ACL, decap->hw_data.counter_id) !=
            KQ_STATUS_SUCCESS)
        return false;
    decap->hw_data.counter_id = 0;
    return true;
}

// Tells HAL_BRX_MODULE_DEFINE how the module starts and ends. own_init and own_free must agree on
// ownership: the key, decap and overlay tables own their records, while the tunnel ID and overlay
// underlay tables merely point at tunnel entries. A new table has to be placed in one of the two
// groups in own_free.
struct gre_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_GRE;
    static constexpr const char *word = "gre";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_gre_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);

    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        hal_brx_gre_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_GRE>(ctx->module);
        // A filled key table slot means init has already run. Returning here keeps the existing
        // tables and their records; going on would overwrite the pointers and lose them.
        if (d->tables[HAL_BRX_GRE_TUNNEL_KEY_HT])
            return 1;
        struct row {
            const char *name;
            uint32_t buckets;
            hash_table_print_cb print;
        };
        // Row i describes table slot i, so the rows must stand in the order of the
        // hal_brx_gre_table values. With two rows swapped, a print callback would cast records to
        // the wrong type. Three rows share the tunnel entry printer because the same entry can sit
        // in all three tables.
        const row rows[HAL_BRX_GRE_TABLE_COUNT] = {
            {"Backend GRE Tunnel Key Table", 400, hal_brx_gre_tunnel_entry_zof_print_callback},
            {"Backend GRE Tunnel ID Table", 400, hal_brx_gre_tunnel_entry_zof_print_callback},
            {"Backend GRE Decap Table", 512, hal_brx_gre_tunnel_decap_entry_zof_print_callback},
            {"Backend GRE Overlay Underlay Table", 64, hal_brx_gre_tunnel_entry_zof_print_callback},
            {"Backend GRE Overlay Table", 64, hal_brx_gre_tunnel_overlay_info_entry_zof_print_callback},
        };
        for (uint32_t i = 0; i < HAL_BRX_GRE_TABLE_COUNT; ++i)
            d->tables[i] = hal_hash_table_zof_alloc(rows[i].name, rows[i].buckets, rows[i].print, nullptr, nullptr, 1);
        return 1;
    }

    // The records the daemon did not unset go with the record, and so do
    // the tables (the SDK goes with the process).
    static void own_free(hal_brx_module_ctx *ctx)
    {
        hal_brx_gre_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_GRE>(ctx->module);
        // One tunnel entry sits in up to three tables: free it from the key
        // table, which holds every live one; the others only reference it.
        auto free_all = [](hash_table_t *t) {
            if (t)
                hash_table_foreach(
                    t,
                    [](void *v, void *) -> int {
                        // The record is freed and its table entry is dropped by the same walk
                        // step, so the table does not keep a pointer to freed memory.
                        std::free(v);
                        return HASH_TABLE_WALK_REMOVE;
                    },
                    nullptr);
        };
        // Cleared before the key table frees the entries, so these two tables never hold pointers
        // to freed tunnels. Using free_all on them as well would free the same entry more than
        // once.
        for (hash_table_t *t : {d->tables[HAL_BRX_GRE_TUNNEL_ID_HT], d->tables[HAL_BRX_GRE_OLAY_ULAY_HT]})
            if (t)
                hash_table_clear(t);
        free_all(d->tables[HAL_BRX_GRE_TUNNEL_KEY_HT]);
        free_all(d->tables[HAL_BRX_GRE_DECAP_HT]);
        free_all(d->tables[HAL_BRX_GRE_OVERLAY_HT]);
        // Iterates by reference so that the null lands in the module's own slot. After that
        // gre_table answers null, a second own_free finds nothing to do, and own_init can build
        // the tables again.
        for (hash_table_t *&t : d->tables) {
            if (t)
                hal_hash_table_zof_free(t);
            t = nullptr;
        }
    }
};

} // namespace

HAL_BRX_MODULE_DEFINE(gre, gre, gre_module);

extern "C" {

uint32_t hal_brx_gre_tunnel_count(hal_brx_backend *backend)
{
    // Counts the tunnel ID table, so a tunnel is counted once it is filed under its ID. A missing
    // module or table gives 0, which callers cannot tell from having no tunnels.
    hash_table_t *t = gre_table(backend, HAL_BRX_GRE_TUNNEL_ID_HT);
    return t ? static_cast<uint32_t>(hash_table_count(t)) : 0;
}

// ---- printers -------------------------------------------------------------------------

void hal_brx_print_tunnel_ipinip_p2p_encap_attributes(const kq_tunnel_attribute_t *attr, FILE *file)
{
    if (!attr) {
        missing(" encap attr is null");
        return;
    }
    // Reads the leading bytes of the general attribute as the IP-in-IP variant, which holds only
    // while that variant starts at offset zero. Copying, and not casting the pointer, keeps clear
    // of aliasing and alignment trouble.
    kq_tunnel_ipinip_attribute_t a;
    std::memcpy(&a, attr, sizeof a);
    char sip[64];
    hw_ip_addr_to_str(&a.encap_underlay_sip, sip);
    line(file, "tunnel p2p encap attr ==>\n");
    line(file, "underlay vrid : (0x%X)\n", a.encap_underlay_vrid);
    line(file, "underlay sip  : (%s)\n", sip);
    line(file, "gre mode      : (0x%x)\n", a.gre_mode);
    line(file, "gre key       : (0x%x)\n", a.gre_key);
}

void hal_brx_print_tunnel_ipinip_p2p_decap_attributes(const kq_tunnel_attribute_t *attr, FILE *file)
{
    if (!attr) {
        missing(" decap attr is null");
        return;
    }
    // The same view of the attribute as in the encap printer; encap and decap settings are fields
    // of one struct, so each printer picks out its own half.
    kq_tunnel_ipinip_attribute_t a;
    std::memcpy(&a, attr, sizeof a);
    line(file, "tunnel p2p decap attr =>\n");
    line(file, "gre check key    : (0x%X)\n", a.decap_gre_check_key);
    line(file, "gre expected key : (0x%X)\n", a.decap_gre_expected_key);
}

// Prints the fields common to both directions, then hands the same attribute to the encap and
// decap printers, so the output is three blocks in that order. Each of them makes its own copy.
void hal_brx_print_tunnel_ipinip_p2p_attributes(const kq_tunnel_attribute_t *attr, FILE *file)
{
    if (!attr) {
        missing("tunnel ipinip p2p attr is null");
        return;
    }
    kq_tunnel_ipinip_attribute_t a;
    std::memcpy(&a, attr, sizeof a);
    line(file, "tunnel ipinip p2p attr =>\n");
    line(file, "overlay_rif          : (0x%X)\n", a.overlay_rif);
    line(file, "underlay_rif         : (0x%X)\n", a.underlay_rif);
    line(file, "underlay domain type : %s\n", kq_tunnel_underlay_domain_type_str(a.underlay_domain_type));
    hal_brx_print_tunnel_ipinip_p2p_encap_attributes(attr, file);
    hal_brx_print_tunnel_ipinip_p2p_decap_attributes(attr, file);
}

void hal_brx_print_gre_overlay_info(const hal_brx_gre_tunnel_overlay_info_entry *info, FILE *file)
{
    if (!info) {
        missing("gre overlay info is null");
        return;
    }
    char ip[64];
    ipv4_text(info->overlay_ip, ip, sizeof ip);
    line(file, "gre overlay info =>\n");
    line(file, "overlay ip   : %s\n", ip);
    line(file, "overlay vrid : %d\n", info->router_id);
    line(file, "overlay rif  : %d\n", info->rif);
    line(file, "ifindex      : %d\n", static_cast<int>(info->ifindex));
}

// Prints one tunnel in full: its own fields, then the overlay info embedded in the entry, then the
// SDK attributes. The dump calls it with a file; hal_brx_gre_decap_alloc and
// hal_brx_gre_decap_update call it with null to send the same text to the debug log.
void hal_brx_print_logical_gre_entry(const hal_brx_gre_tunnel_entry *e, FILE *file)
{
    if (!e) {
        missing("logical gre entry is null");
        return;
    }
    char local[64], remote[64];
    ipv4_text(e->ulay_local_ip, local, sizeof local);
    ipv4_text(e->ulay_remote_ip, remote, sizeof remote);
    line(file, "gre logical entry =>\n");
    line(file, "tunnel id        : (0x%X)\n", e->tunnel_id);
    line(file, "tunnel type      : (0x%x)\n", e->attr.type);
    line(file, "tunnel direction : (0x%X)\n", e->attr.direction);
    line(file, "ulay local ip    : (%s)\n", local);
    line(file, "ulay remote ip   : (%s)\n", remote);
    line(file, "pmtu disc        : (0x%X)\n", e->pmtu_disc);
    line(file, "ttl              : (0x%X)\n", e->ttl);
    hal_brx_print_gre_overlay_info(&e->overlay_info, file);
    hal_brx_print_tunnel_ipinip_p2p_attributes(&e->attr, file);
}

void hal_brx_print_logical_gre_key(const hal_brx_logical_gre_key *key, FILE *file)
{
    if (!key) {
        missing("logical gre key is null");
        return;
    }
    line(file, "gre logical key =>\n");
    line(file, "tunnel type      : (0x%x)\n", key->tunnel_type);
    line(file, "olay ifindex     : (%d)\n", static_cast<int>(key->ifindex));
}

void hal_brx_print_gre_olay_ulay_key(const hal_brx_gre_olay_ulay_key *key, FILE *file)
{
    if (!key) {
        missing("gre olay ulay key is null");
        return;
    }
    char sip[64], dip[64];
    ipv4_text(key->sip, sip, sizeof sip);
    ipv4_text(key->dip, dip, sizeof dip);
    line(file, "gre olay ulay key =>\n");
    line(file, "ulay sip     : %s\n", sip);
    line(file, "ulay dip     : %s\n", dip);
}

void hal_brx_print_gre_decap_key(const kq_tunnel_decap_key_t *key, FILE *file)
{
    if (!key) {
        missing("tunnel decap key in null");
        return;
    }
    char sip[64], dip[64];
    // The decap key holds its addresses in the SDK's form, so they need hw_ip_addr_to_str;
    // ipv4_text works only on the plain bytes kept in the GRE records.
    hw_ip_addr_to_str(&key->underlay_sip, sip);
    hw_ip_addr_to_str(&key->underlay_dip, dip);
    line(file, "tunnel decap key==>\n");
    line(file, "tunnel type    : %s\n", kq_tunnel_type_str(key->tunnel_type));
    line(file, "decap key type : (0x%X)\n", key->key_fields_type);
    line(file, "underlay vrid  : (0x%X)\n", key->underlay_vrid);
    line(file, "src ip         : (%s)\n", sip);
    line(file, "dst ip         : (%s)\n", dip);
}

void hal_brx_print_gre_decap_data(const kq_tunnel_decap_data_t *data, FILE *file)
{
    if (!data) {
        missing("tunnel data is null");
        return;
    }
    line(file, "tunnel decap data==>\n");
    line(file, "decap tunnel id : (0x%X)\n", data->tunnel_id);
    line(file, "action          :  %s\n", kq_router_action_str(static_cast<int>(data->action)));
    line(file, "counter id      : (0x%X)\n", data->counter_id);
    line(file, "trap attr       : (0x%X)\n", data->trap_prio);
    line(file, "span session id : (0x%X)\n", data->span_session_id);
}

void hal_brx_print_gre_decap_entry(const hal_brx_gre_tunnel_decap_entry *decap, FILE *file)
{
    if (!decap) {
        missing("tunnel decap is null");
        return;
    }
    // This heading goes to the log alone, since in a file the key's own heading opens the record.
    // HAL_BRX_DBG is called directly here and not through line(), so the verbose test has to be
    // made by hand.
    if (!file && verbose())
        HAL_BRX_DBG("tunnel decap entry ==>");
    hal_brx_print_gre_decap_key(&decap->hw_key, file);
    hal_brx_print_gre_decap_data(&decap->hw_data, file);
}

// The GRE tables' print callbacks: one record per entry at indent 0, closed
// by an empty line; the record printers count the bytes.
void hal_brx_gre_tunnel_entry_zof_print_callback(const void *, void *, void *value, zof_out *out, uint64_t *total)
{
    hal_brx::zof::read_scope scope;
    // The value arrives untyped and is cast without a check, so this callback fits only the tables
    // that store tunnel entries. The rows in own_init make that pairing, and the same holds for
    // the two callbacks below.
    hal_brx_gre_tunnel_entry_print(static_cast<const hal_brx_gre_tunnel_entry *>(value), out, 0, total);
    hal_brx_print_line(out, 0, "\n");
}

void hal_brx_gre_tunnel_decap_entry_zof_print_callback(const void *, void *, void *value, zof_out *out,
                                                       uint64_t *total)
{
    hal_brx::zof::read_scope scope;
    hal_brx_gre_tunnel_decap_entry_print(static_cast<const hal_brx_gre_tunnel_decap_entry *>(value), out, 0, total);
    hal_brx_print_line(out, 0, "\n");
}

void hal_brx_gre_tunnel_overlay_info_entry_zof_print_callback(const void *, void *, void *value, zof_out *out,
                                                              uint64_t *total)
{
    hal_brx::zof::read_scope scope;
    hal_brx_gre_tunnel_overlay_info_entry_print(static_cast<const hal_brx_gre_tunnel_overlay_info_entry *>(value),
                                                out, 0, total);
    hal_brx_print_line(out, 0, "\n");
}

// ---- decapsulation rules --------------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_gre_decap_hw_key_make(hal_brx_backend *backend, const hal_brx_gre_tunnel_entry *entry,
                                      kq_tunnel_decap_key_t *key)
{
    if (!entry) {
        HAL_BRX_ERR("ERR failed to make gre decap key");
        return 0;
    }
    // Clears the whole key before it is filled, so that fields not set here, and padding, are zero
    // and two keys made for the same tunnel come out alike.
    std::memset(key, 0, sizeof *key);
    key->tunnel_type = KQ_TUNNEL_TYPE_IPINIP_P2P_IPV4_IN_GRE;
    key->key_fields_type = 1;
    key->underlay_vrid = hal_brx_default_vrid(backend);
    hal_ip_addr_to_hw(HAL_AF_INET, entry->ulay_local_ip, &key->underlay_dip);
    hal_ip_addr_to_hw(HAL_AF_INET, entry->ulay_remote_ip, &key->underlay_sip);
    return 1;
}

// Makes the counter first and the chip rule second, because the rule's data must already name the
// counter. The result belongs to the caller and is not yet in the decap table, so
// hal_brx_gre_decap_find_by_key does not see it until the caller adds it. The tunnel entry and
// both keys must be given. Null means that no rule was created.
hal_brx_gre_tunnel_decap_entry *hal_brx_gre_decap_alloc(hal_brx_backend *backend,
                                                        const hal_brx_gre_tunnel_entry *entry,
                                                        const hal_brx_logical_gre_key *key,
                                                        const kq_tunnel_decap_key_t *hw_key)
{
    if (verbose()) {
        HAL_BRX_DBG("allocating decap entries");
        hal_brx_print_logical_gre_entry(entry, nullptr);
        hal_brx_print_gre_decap_key(hw_key, nullptr);
    }
    // The memory starts zeroed, so created and counter_id are 0 until the chip has really given
    // something to undo.
    auto *decap = HAL_BRX_CALLOC_OF(hal_brx_gre_tunnel_decap_entry, 1);
    decap->key = *key;
    decap->hw_data.tunnel_id = entry->tunnel_id;
    decap->hw_data.action = kActionForward;
    uint8_t reported = 0;
    kq_flow_counter_id_t counter = 0;
    const kq_status_t cst = hal_brx_acl_counter_set(backend, &counter, &reported);
    // Success with an id of 0 is handled as a failure, because 0 means "no counter" in hw_data and
    // such a rule would count nothing.
    if (cst == KQ_STATUS_SUCCESS && counter) {
        decap->hw_data.counter_id = counter;
        decap->hw_key = *hw_key;
        const kq_status_t st = decap_sdk_set(KQ_ACCESS_CMD_CREATE, &decap->hw_key, &decap->hw_data);
        if (st == KQ_STATUS_SUCCESS) {
            HAL_BRX_INFO("gre tunnel decap entry created: tunnel_id: (0x%X) ", entry->tunnel_id);
            // Marks that the chip holds a rule for this entry; hal_brx_gre_decap_free turns away
            // entries without it.
            decap->created = 1;
            return decap;
        }
        HAL_BRX_ERR("ERR gre tunnel decap entry creation failed : %s", kq_status_str(st));
        // No rule came into being, so nothing on the chip uses the counter. It must go before the
        // entry is freed, since the entry holds the id.
        hal_brx::dropped(counter_release(backend, decap), hal_brx::why::logged);
    } else if (cst != KQ_STATUS_NO_RESOURCES || reported) {
        // Running out of counters is logged here only if reported was set. Any other failure is
        // always logged, and so is success with an id of 0, whose status differs from
        // KQ_STATUS_NO_RESOURCES.
        HAL_BRX_ERR("ERR Failed to allocate decap counter for GRE tunnel id 0x%x status %s", entry->tunnel_id,
                    kq_status_str(cst));
    }
    std::free(decap);
    return nullptr;
}

// Takes the rule and its counter off the chip but leaves the entry's memory to the caller, who may
// free it after a return of 1. After a 0 from a failed destroy or counter release the entry must
// be kept, as a retry needs its hw_key and counter id. A null entry, or one never created, also
// gives 0.
HAL_BRX_NODISCARD uint8_t hal_brx_gre_decap_free(hal_brx_backend *backend, hal_brx_gre_tunnel_decap_entry *decap)
{
    if (!decap || !decap->created)
        return 0;
    if (verbose())
        hal_brx_print_gre_decap_entry(decap, nullptr);
    // The rule goes before its counter, so that no live rule names a counter that has been
    // destroyed.
    const kq_status_t st = decap_sdk_set(KQ_ACCESS_CMD_DESTROY, &decap->hw_key, &decap->hw_data);
    if (st == KQ_STATUS_SUCCESS || st == KQ_STATUS_ENTRY_NOT_FOUND) {
        if (st == KQ_STATUS_ENTRY_NOT_FOUND)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE, "gre tunnel decap destroy already deleted");
        // Nothing else holds the counter of a rule that is gone, whichever
        // way it went; a counter the chip keeps fails the free, whose retry
        // finds the rule gone (21) and destroys the counter.
        return counter_release(backend, decap) ? 1 : 0;
    }
    HAL_BRX_ERR("ERR gre tunnel decap destroy failed : %s", kq_status_str(st));
    return 0;
}

// Moves an entry to a new key by destroying the old rule and creating another, so for a moment the
// chip has no rule for this tunnel. It returns the same entry on success and null on failure;
// either way the memory stays with the caller, and null does not mean the entry was freed.
hal_brx_gre_tunnel_decap_entry *hal_brx_gre_decap_update(hal_brx_backend *backend,
                                                         const hal_brx_gre_tunnel_entry *entry,
                                                         hal_brx_gre_tunnel_decap_entry *decap,
                                                         const hal_brx_logical_gre_key *,
                                                         const kq_tunnel_decap_key_t *hw_key)
{
    if (verbose()) {
        HAL_BRX_DBG("updating decap entries");
        hal_brx_print_logical_gre_entry(entry, nullptr);
        hal_brx_print_gre_decap_key(hw_key, nullptr);
    }
    if (!decap)
        return nullptr;
    // Destroys by the key stored in the entry, which is the old one; hw_key is the new one and is
    // used only for the create. A rule that is already gone is as good as one destroyed now.
    kq_status_t st = decap_sdk_set(KQ_ACCESS_CMD_DESTROY, &decap->hw_key, &decap->hw_data);
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND) {
        // The old rule may still be on the chip, so nothing new is created and the entry keeps
        // describing the old rule.
        HAL_BRX_ERR("ERR gre tunnel curr decap entry delete failed : %s", kq_status_str(st));
        return nullptr;
    }
    // The rule names the tunnel the entry has now (an unset that stopped
    // after destroying the tunnel has it made again), and counts with a
    // counter of its own: an unset that went as far as the rule's
    // destruction released the old one.
    kq_tunnel_decap_data_t data = decap->hw_data;
    // Only the copy is changed, so a failed create leaves the entry's hw_data as it was. If the
    // old rule named tunnel 0x10 and the entry now has 0x12, the new rule names 0x12 but keeps the
    // old action and, if there is one, the old counter.
    data.tunnel_id = entry->tunnel_id;
    bool counter_new = false;
    // A counter that the entry still holds is carried over to the new rule. Only an entry whose
    // counter was already released, with id 0, needs another, and counter_new remembers that for
    // the failure path.
    if (!data.counter_id) {
        uint8_t reported = 0;
        kq_flow_counter_id_t counter = 0;
        const kq_status_t cst = hal_brx_acl_counter_set(backend, &counter, &reported);
        if (cst != KQ_STATUS_SUCCESS || !counter) {
            if (cst != KQ_STATUS_NO_RESOURCES || reported)
                HAL_BRX_ERR("ERR Failed to allocate decap counter for GRE tunnel id 0x%x status %s",
                            entry->tunnel_id, kq_status_str(cst));
            return nullptr;
        }
        data.counter_id = counter;
        counter_new = true;
    }
    st = decap_sdk_set(KQ_ACCESS_CMD_CREATE, hw_key, &data);
    if (st != KQ_STATUS_SUCCESS) {
        // The entry keeps its old key; its rule may be gone, which a later
        // destroy answers with 21.  A counter made for the new rule goes; one
        // the chip keeps (the wrapper logs it) is kept with the overlay's
        // other objects, for the next tunnel operation to destroy.
        HAL_BRX_ERR("ERR gre tunnel new decap entry create failed : %s", kq_status_str(st));
        // A carried-over counter must stay, because the entry still holds its id and
        // hal_brx_gre_decap_free will release it later. A new one is known only to the local copy
        // and would be lost on return, so it has to be dealt with here.
        if (counter_new &&
            hal_brx_sdk_flow_counter_unset(brx_handle, HAL_BRX_COUNTER_ACL, data.counter_id) != KQ_STATUS_SUCCESS) {
            hal_brx_vpn_leftover left{};
            left.kind = HAL_BRX_VPN_LEFTOVER_COUNTER;
            left.counter_type = HAL_BRX_COUNTER_ACL;
            left.id = data.counter_id;
            hal_brx_vpn_leftover_keep(backend, &left);
        }
        return nullptr;
    }
    HAL_BRX_INFO("gre tunnel decap entry updated: tunnel_id: (0x%X) ", entry->tunnel_id);
    // Stored only once the chip has accepted the rule, and both together, so that the next destroy
    // names the rule that is really there.
    decap->hw_key = *hw_key;
    decap->hw_data = data;
    return decap;
}

hal_brx_gre_tunnel_decap_entry *hal_brx_gre_decap_find_by_key(hal_brx_backend *backend,
                                                              const hal_brx_logical_gre_key *key)
{
    // The key is handed over as a block of sizeof *key bytes, so it has to be built the same way
    // as the one used for the add, unset bytes included. The result is the table's own record and
    // not a copy.
    hash_table_t *t = gre_table(backend, HAL_BRX_GRE_DECAP_HT);
    void *v = nullptr;
    if (!t || !key || !hash_table_find(t, key, sizeof *key, &v))
        return nullptr;
    return static_cast<hal_brx_gre_tunnel_decap_entry *>(v);
}

void hal_brx_gre_decap_key_make_from_hal_tunnel(void) {}

// ---- overlay RIFs ---------------------------------------------------------------------

hal_brx_gre_tunnel_overlay_info_entry *hal_brx_find_overlay_rif_by_ifindex(hal_brx_backend *backend, int32_t ifindex)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE_VERBOSE, "in hal_brx_find_overlay_rif_by_ifindex =>");
    hash_table_t *t = gre_table(backend, HAL_BRX_GRE_OVERLAY_HT);
    void *v = nullptr;
    // hal_brx_find_and_create_overlay_rif files records under their ifindex field, so the lookup
    // key must match that field in width as well as in value.
    const uint32_t key = static_cast<uint32_t>(ifindex);
    if (!t || !hash_table_find(t, &key, sizeof key, &v))
        return nullptr;
    auto *info = static_cast<hal_brx_gre_tunnel_overlay_info_entry *>(v);
    if (verbose())
        hal_brx_print_gre_overlay_info(info, nullptr);
    return info;
}

// The overlay table is keyed by ifindex, so finding a RIF means walking the entries until the
// first match. Null means that no entry has this RIF or that there is no table.
hal_brx_gre_tunnel_overlay_info_entry *hal_brx_find_overlay_rif_by_rif(hal_brx_backend *backend,
                                                                      kq_router_interface_t rif)
{
    struct find {
        // The walk callback gets a single pointer, so the wanted RIF and the result travel
        // together in this struct.
        kq_router_interface_t rif;
        hal_brx_gre_tunnel_overlay_info_entry *found;
    } f{rif, nullptr};
    if (hash_table_t *t = gre_table(backend, HAL_BRX_GRE_OVERLAY_HT))
        hash_table_foreach(
            t,
            [](void *v, void *arg) {
                auto *f = static_cast<find *>(arg);
                auto *info = static_cast<hal_brx_gre_tunnel_overlay_info_entry *>(v);
                if (info->rif != f->rif)
                    return HASH_TABLE_WALK_CONTINUE;
                f->found = info;
                return HASH_TABLE_WALK_STOP;
            },
            &f);
    return f.found;
}

// Creates the loopback RIF on the chip, then the record that describes it, and registers its
// statistics. The record is not put in the overlay table here; hal_brx_find_and_create_overlay_rif
// does that. On an SDK failure nothing has been allocated yet, so there is nothing to undo.
hal_brx_gre_tunnel_overlay_info_entry *hal_brx_create_overlay_rif(hal_brx_backend *backend, const hal_tunnel *t,
                                                                 uint32_t ifindex)
{
    const uint16_t vrid = hal_brx_default_vrid(backend);
    // Starts as the invalid id and is replaced by the SDK with the id of the new RIF.
    kq_router_interface_t rif = hal_brx_rif_invalid_id();
    const kq_status_t st = rif_sdk_set(KQ_ACCESS_CMD_ADD, vrid, static_cast<uint16_t>(t->mtu), 1, &rif);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR loopback rif for ifindex (%d) : %s", static_cast<int>(ifindex), kq_status_str(st));
        return nullptr;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE, "Created rif %d, for ifindex %d, mtu %d status %s", rif, static_cast<int>(ifindex),
                   static_cast<int>(t->mtu), kq_status_str(st));
    auto *info = HAL_BRX_CALLOC_OF(hal_brx_gre_tunnel_overlay_info_entry, 1);
    info->router_id = vrid;
    info->rif = rif;
    info->ifindex = ifindex;
    if (verbose())
        hal_brx_print_gre_overlay_info(info, nullptr);
    // A failed registration is only logged: the RIF exists and can carry traffic, so the record is
    // still returned and the tunnel merely lacks its statistics.
    if (!hal_brx_gre_stats_set(backend, rif, static_cast<int32_t>(ifindex)))
        HAL_BRX_ERR("ERR Stats registration failed for GRE tunnel ifindex %d", static_cast<int>(ifindex));
    return info;
}

// Keeps one loopback RIF for each ifindex: a second call with the same ifindex returns the record
// made by the first. In that case the tunnel's MTU is not applied; that takes
// hal_brx_update_overlay_rif.
hal_brx_gre_tunnel_overlay_info_entry *hal_brx_find_and_create_overlay_rif(hal_brx_backend *backend,
                                                                          const hal_tunnel *t,
                                                                          const hal_brx_logical_gre_key *)
{
    if (hal_brx_gre_tunnel_overlay_info_entry *info =
            hal_brx_find_overlay_rif_by_ifindex(backend, static_cast<int32_t>(t->ifindex))) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE_VERBOSE, "found entry for overlay interface ifindex (%d) vrid (%u) rif (%u)\n",
                       static_cast<int>(t->ifindex), info->router_id, info->rif);
        return info;
    }
    hal_brx_gre_tunnel_overlay_info_entry *info = hal_brx_create_overlay_rif(backend, t, t->ifindex);
    if (!info) {
        HAL_BRX_ERR("ERR failed to create overlay rif : ifindex : %d tunnel type %u key %u\n",
                    static_cast<int>(t->ifindex), t->key.tunnel_type, t->key.key);
        return nullptr;
    }
    hash_table_t *table = gre_table(backend, HAL_BRX_GRE_OVERLAY_HT);
    // Fails both when the table is missing and when the add is refused, although the log line
    // speaks only of a duplicate.
    if (!table || !hash_table_add(table, &info->ifindex, sizeof info->ifindex, info)) {
        HAL_BRX_ERR("ERR duplicate entry in overlay ht : ifindex (%d)", static_cast<int>(t->ifindex));
        // Takes back the RIF and the record just made, since no later lookup by ifindex could find
        // them. The ids are passed by value, so they stay valid when the callee frees the record.
        hal_brx::dropped(hal_brx_destroy_overlay_rif(backend, info->ifindex, info->router_id, info->rif, info), hal_brx::why::logged);
        return nullptr;
    }
    return info;
}

// Edits the RIF in place to give it the tunnel's MTU. The id does not change, so the overlay
// record and whatever else refers to the RIF stay valid, and the entry itself is not written.
HAL_BRX_NODISCARD uint8_t hal_brx_update_overlay_rif(hal_brx_backend *backend, const hal_tunnel *t, const hal_brx_gre_tunnel_entry *e)
{
    // A local copy, because the SDK takes the id by a writable pointer while the entry is const.
    kq_router_interface_t rif = e->overlay_info.rif;
    const kq_status_t st =
        rif_sdk_set(KQ_ACCESS_CMD_EDIT, hal_brx_default_vrid(backend), static_cast<uint16_t>(t->mtu), 1, &rif);
    HAL_BRX_INFO("Updating rif %d, for ifindex %d, mtu %d status %s", rif, static_cast<int>(e->overlay_info.ifindex),
                 static_cast<int>(t->mtu), kq_status_str(st));
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Updating loopback rif for ifindex (%d) failed : %s", static_cast<int>(e->overlay_info.ifindex),
                    kq_status_str(st));
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE, "Updated loopback rif (%d) for ifindex (%d) with mtu %d", rif,
                   static_cast<int>(e->overlay_info.ifindex), static_cast<int>(t->mtu));
    return 1;
}

// Undoes hal_brx_create_overlay_rif: first the statistics, then the chip's RIF, then the record.
// It frees info only on success; after a 0 the record is still the caller's and can be used for a
// retry. The overlay table is not touched, so a caller whose record is in it must take it out
// there as well.
HAL_BRX_NODISCARD uint8_t hal_brx_destroy_overlay_rif(hal_brx_backend *backend, uint32_t ifindex, uint16_t router_id,
                                    kq_router_interface_t rif, hal_brx_gre_tunnel_overlay_info_entry *info)
{
    hal_brx_gre_stats_unset(backend, rif, static_cast<int32_t>(ifindex));
    kq_router_interface_t id = rif;
    // The id goes in through a local copy, which leaves rif unchanged for the log lines and the
    // statistics cleanup below.
    const kq_status_t st = rif_sdk_set(KQ_ACCESS_CMD_DELETE, router_id, kRifDeleteMtu, 0, &id);
    HAL_BRX_INFO("Deleting rif %d for ifindex %d, status %s", rif, static_cast<int>(ifindex), kq_status_str(st));
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR ifindex (%d) overlay rif (%d) : %s", static_cast<int>(ifindex), rif, kq_status_str(st));
        return 0;
    }
    // Reached only after the chip has deleted the RIF; the early return above keeps this
    // bookkeeping for a RIF that is still there.
    hal_brx_stats_router_interface_unbound_free(backend, rif);
    HAL_BRX_INFO("deleted loopback interface for ifindex in h/w (%d) overlay rif (%d)\n", static_cast<int>(ifindex),
                 rif);
    std::free(info);
    return 1;
}

// ---- dumps ----------------------------------------------------------------------------

void hal_brx_gre_info_dump_all(hal_brx_backend *backend, FILE *file)
{
    // The printers would treat a null file as a request for debug output, but zof_printf is called
    // directly here and needs a real file.
    if (!file)
        return;
    zof_printf(file, "\nGRE Tunnels:\n==============\n");
    // The lambdas below capture nothing, so that they can serve as plain callbacks; the backend
    // and the file reach them through this struct.
    struct ctx {
        hal_brx_backend *backend;
        FILE *file;
    } c{backend, file};
    // Walks the key table, which holds each live tunnel once. The other tunnel tables point at the
    // same entries and would add nothing.
    if (hash_table_t *t = gre_table(backend, HAL_BRX_GRE_TUNNEL_KEY_HT))
        hash_table_foreach(
            t,
            [](void *v, void *arg) -> int {
                auto *x = static_cast<ctx *>(arg);
                hal_brx_print_logical_gre_entry(static_cast<hal_brx_gre_tunnel_entry *>(v), x->file);
                zof_printf(x->file, "---------------------------------------------\n");
                return HASH_TABLE_WALK_CONTINUE;
            },
            &c);
    zof_printf(file, "\nGRE Decap rules:\n=================\n");
    if (hash_table_t *t = gre_table(backend, HAL_BRX_GRE_DECAP_HT))
        hash_table_foreach(
            t,
            [](void *v, void *arg) -> int {
                auto *x = static_cast<ctx *>(arg);
                auto *decap = static_cast<hal_brx_gre_tunnel_decap_entry *>(v);
                hal_brx_print_gre_decap_entry(decap, x->file);
                // Zeroed before the read, so a rule without a counter prints 0 packets and 0
                // bytes. The status of the read is dropped on purpose: a counter that cannot be
                // read should not stop the dump.
                kq_flow_counter_set_t counts{};
                if (decap->hw_data.counter_id)
                    hal_brx::dropped(hal_brx_acl_counter_get(x->backend, decap->hw_data.counter_id, &counts), hal_brx::why::read_changes_nothing);
                zof_printf(x->file, "decap counter statistics:\n");
                // The casts make the arguments fit %lu, whatever integer type the SDK uses for its
                // counts.
                zof_printf(x->file, "counter id: 0x%x action : %s packets: %lu bytes: %lu\n", decap->hw_data.counter_id,
                           kq_router_action_str(static_cast<int>(decap->hw_data.action)),
                           static_cast<unsigned long>(counts.flow_counter_packets),
                           static_cast<unsigned long>(counts.flow_counter_bytes));
                zof_printf(x->file, "---------------------------------------------\n");
                return HASH_TABLE_WALK_CONTINUE;
            },
            &c);
}

void hal_brx_gre_dump_rsrc_info(hal_brx_backend *, FILE *) {}

} // extern "C"

// Callers reach the two dumps through backend ops slots, so a change to the name or signature of
// either has to be matched in its slot.
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_gre_info_dump_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_gre_dump_rsrc_info);
