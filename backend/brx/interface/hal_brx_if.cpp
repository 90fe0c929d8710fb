// Interfaces (INTERFACE) module: the module record, its tables (made in pass
// 1), the table printers and the interface record's programmed-VLAN bitmap.
#include "hal_brx_if.h"
#include "hal_brx_if_vlan.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <hal_brmac.h>
#include <kq_api_l2.h>

#include "l2/hal_brx_bond_create.h"
#include "hal_brx_if_text.h"
#include "hal_brx_if_vport.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_fdb.h"
#include "show/hal_brx_table_print.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

constexpr uint32_t k_buckets_per_port = 128;

// Pass 1, first time: the four tables by port count and both VLAN tables.
uint8_t if_own_init(hal_brx_module_init_ctx *ctx)
{
    hal_brx_if_mdata *md = hal_brx::data_of<HAL_BRX_MODULE_INTERFACE>(ctx->module);
    if (md->if_ht)
        return 1; // made by an earlier start; the records stay
    const uint32_t ports = hal_brx_port_count_get(ctx->backend);
    md->num_ports = ports;
    md->if_ht = hal_hash_table_zof_alloc("Backend Interface Table", ports * k_buckets_per_port,
                                         hal_brx_if_entry_zof_print_callback, nullptr, nullptr, 1);
    md->if_pending_ht = hal_hash_table_zof_alloc("Backend Interface Pending Table", ports,
                                                 hal_brx_if_pending_entry_zof_print_callback, nullptr, nullptr, 1);
    md->vport_ht = hal_brx::vport_table_create(ports * k_buckets_per_port);
    md->vport_pending_ht = hal_hash_table_zof_alloc("Backend VPort Pending Table", ports,
                                                    hal_brx_if_pending_vport_entry_zof_print_callback, nullptr,
                                                    nullptr, 1);
    if (!md->if_ht || !md->if_pending_ht || !md->vport_ht || !md->vport_pending_ht) {
        HAL_BRX_ERR("ERR Failed to allocate if tables");
        return 0;
    }
    md->e2i_tbl = HAL_BRX_CALLOC_OF(hal_brx_e2i_entry *, HAL_BRX_VLAN_SLOTS);
    md->i2e_tbl = HAL_BRX_CALLOC_OF(hal_brx_i2e_entry *, HAL_BRX_VLAN_SLOTS);
    return 1;
}

struct destroy_walk {
    hal_brx_backend *backend;
    std::vector<std::pair<uint8_t, uint32_t>> lags;  // (swid, LAG id) of the bonds' base records without a RIF
};

// A vport the library bound to a bridge is unbound before it goes: the chip
// refuses to delete a vport still in a bridge, which would leave it behind.
void vport_bridge_unbind(const hal_brx::if_text &kt, hal_brx_if_vport_entry *vport)
{
    if (!vport || !vport->vport_lid || vport->adopted || vport->programmed_vfid == HAL_BRX_VFID_NONE)
        return;
    const kq_status_t st =
        kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_DELETE, vport->programmed_vfid, vport->vport_lid);
    HAL_BRX_SDK_TRACE(bridge_vport_set, KQ_ACCESS_CMD_DELETE, st);
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND) {
        HAL_BRX_ERR("ERR IF: %s: vport 0x%08x unbind from vfid %u failed: %s", kt.str(), vport->vport_lid,
                    vport->programmed_vfid, kq_status_str(st));
        return;
    }
    vport->programmed_vfid = HAL_BRX_VFID_NONE;
}

int vport_bridge_unbind_one(void *value, void *arg)
{
    vport_bridge_unbind(*static_cast<const hal_brx::if_text *>(arg), static_cast<hal_brx_if_vport_entry *>(value));
    return HASH_TABLE_WALK_CONTINUE;
}

// An interface in a bridge (not a bond member, whose MAC's entry is its
// bond's) has its MAC's entry towards the CPU there; it goes with the
// record, so that the end leaves no entry of an interface that is gone.
void own_mac_delete(hal_brx_backend *backend, hal_brx_if_t *ifp)
{
    const hal_if &hif = ifp->hal_if;
    if (!ifp->bridge_vlan || !hif.bridge_id || (hif.flags & HAL_IF_FLAG_BOND_MEMBER))
        return;
    hal_brmac m;
    std::memset(&m, 0, sizeof(m));
    std::memcpy(m.mac, hif.mac, sizeof(m.mac));
    m.bridge_id = hif.bridge_id;
    std::memcpy(&m.key, &HAL_CPU_IF_KEY, sizeof(m.key));
    m.type = HAL_BRMAC_TYPE_STATIC;
    // Nothing runs after the end to delete a refused one again: it is said.
    const uint32_t refused = hal_brx_brmac_hw_refused_count();
    hal_brx::dropped(hal_brx_del_brmac(backend, &m), hal_brx::why::known_otherwise);
    if (hal_brx_brmac_hw_refused_count() != refused)
        HAL_BRX_ERR("ERR IF: %s: own MAC entry in bridge_id %u left at the end", hal_brx::if_text(ifp).str(),
                    hif.bridge_id);
}

// The module's end: each record's vports leave their bridges, then the
// record goes with them (vports unset in the chip).
int destroy_record(void *value, void *arg)
{
    auto *ifp = static_cast<hal_brx_if_t *>(value);
    hal_brx::if_text kt(ifp);
    auto *w = static_cast<destroy_walk *>(arg);
    own_mac_delete(w->backend, ifp);
    if (ifp->ext_vlan_vport_ht)
        hash_table_foreach(ifp->ext_vlan_vport_ht, vport_bridge_unbind_one, &kt);
    vport_bridge_unbind(kt, ifp->default_vport);
    // A routed bond's router interface stands on its LAG, and the end leaves
    // router interfaces in the chip: the chip would refuse the LAG under it,
    // so the LAG stays with it.
    if (ifp->hal_if.key.type == HAL_IF_TYPE_BOND && ifp->hal_if.key.ext_vlan == 0 && ifp->lid &&
        ifp->l3_intf_id == hal_brx_rif_invalid_id())
        w->lags.emplace_back(ifp->swid, ifp->lid);
    hal_brx_ifp_destroy(w->backend, ifp);
    return HASH_TABLE_WALK_REMOVE;
}

void table_drop(hash_table_t *&ht)
{
    if (ht)
        hal_hash_table_zof_free(ht);
    ht = nullptr;
}

int free_pending_vport(void *value, void *)
{
    free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// A parked vport deletion belongs to its interface's pending entry; the
// vport pending table indexes the same records.
int free_pending_owner(void *value, void *)
{
    auto *owner = static_cast<hal_brx_if_pending_entry *>(value);
    hash_table_foreach(owner->pending_vports, free_pending_vport, nullptr);
    hash_table_free(owner->pending_vports);
    free(owner);
    return HASH_TABLE_WALK_REMOVE;
}

// The record goes: what its data block owns goes with it (the interface
// table owns its records, the interface pending table its parked vport
// deletions).
void if_own_free(hal_brx_module_ctx *ctx)
{
    hal_brx_if_mdata *md = hal_brx::data_of<HAL_BRX_MODULE_INTERFACE>(ctx->module);
    if (md->if_ht) {
        destroy_walk w{ctx->backend, {}};
        hash_table_foreach(md->if_ht, destroy_record, &w);
        // A bond's LAG goes last, once no vport of the bond or of its
        // sub-interfaces names it any more.
        for (const auto &[swid, lag] : w.lags)
            hal_brx::dropped(hal_brx_bond_lag_id_destroy(ctx->backend, swid, lag, 0), hal_brx::why::logged);
    }
    if (md->if_pending_ht)
        hash_table_foreach(md->if_pending_ht, free_pending_owner, nullptr);
    table_drop(md->if_ht);
    table_drop(md->if_pending_ht);
    md->vport_ht = nullptr; // the vport table stays with the vports (library reset)
    table_drop(md->vport_pending_ht);
    for (uint32_t v = 0; md->e2i_tbl && v < HAL_BRX_VLAN_SLOTS; ++v) {
        if (hal_brx_e2i_entry *a = md->e2i_tbl[v]) {
            for (uint32_t p = 0; p < md->num_ports; ++p)
                free(a[p].inner_tbl);
            free(a);
        }
        free(md->i2e_tbl[v]);
    }
    free(md->e2i_tbl);
    free(md->i2e_tbl);
    *md = hal_brx_if_mdata{};
}

struct if_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_INTERFACE;
    static constexpr const char *word = "if";
    using ops = hal_brx_if_module_ops;
    using data = hal_brx_if_mdata;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
    static uint8_t own_init(hal_brx_module_init_ctx *ctx) { return if_own_init(ctx); }
    static void own_free(hal_brx_module_ctx *ctx) { if_own_free(ctx); }
};

} // namespace

HAL_BRX_MODULE_DEFINE(if, if, if_module);

uint8_t *hal_brx_ifp_pgm_vid_bmp_need_create(hal_brx_backend *, hal_brx_if_t *ifp)
{
    if (!ifp->pgm.vid_bmp.bits)
        ifp->pgm.vid_bmp = hal_brx_bmp_alloc(HAL_BRX_IF_PGM_VID_BMP_BITS);
    // The allocation wrapper aborts on exhaustion: the bits are there.
    KESTD_FATAL_ASSERT(ifp->pgm.vid_bmp.bits);
    return ifp->pgm.vid_bmp.bits;
}

void hal_brx_ifp_pgm_vid_bmp_need_destroy(hal_brx_backend *, hal_brx_if_t *ifp)
{
    hal_brx_bmp_free(ifp->pgm.vid_bmp);
}

bool hal_brx_ifp_pgm_vid_bmp_get(const hal_brx_if_t *ifp, uint32_t vlan)
{
    return hal_brx_bmp_bit_test(ifp->pgm.vid_bmp, vlan);
}

void hal_brx_ifp_pgm_vid_bmp_set(hal_brx_if_t *ifp, uint32_t vlan)
{
    hal_brx_bmp_bit_set(ifp->pgm.vid_bmp, vlan);
}

void hal_brx_ifp_pgm_vid_bmp_unset(hal_brx_if_t *ifp, uint32_t vlan)
{
    hal_brx_bmp_bit_clear(ifp->pgm.vid_bmp, vlan);
}

bool hal_brx_ifp_pgm_vid_bmp_exists(const hal_brx_if_t *ifp)
{
    return ifp->pgm.vid_bmp.bits != nullptr;
}

char *hal_brx_if_key_to_str(const struct hal_if_key *key, char *buf, uint32_t)
{
    return hal_if_key_to_str(key, buf);
}

uint32_t hal_brx_if_key_ext_vlan(hal_brx_backend *, const hal_if_key *key)
{
    return key && (key->type == HAL_IF_TYPE_PORT || key->type == HAL_IF_TYPE_BOND) ? key->ext_vlan : 0;
}

hal_brx_if_vport_entry *hal_brx_ifp_vport_find_by_vid(hal_brx_backend *, hal_brx_if_t *ifp, uint16_t vlan)
{
    hal_brx_if_vport_entry *vport = nullptr;
    if (hal_brx_ifp_vport_in_default_slot(vlan)) {
        vport = ifp->default_vport;
    } else if (ifp->ext_vlan_vport_ht) {
        void *v = nullptr;
        if (hash_table_find(ifp->ext_vlan_vport_ht, &vlan, sizeof(vlan), &v))
            vport = static_cast<hal_brx_if_vport_entry *>(v);
    }
    return vport && vport->int_vid == vlan ? vport : nullptr;
}

uint32_t hal_brx_ifp_vport_oper_lid_get(hal_brx_backend *, hal_brx_if_t *, hal_brx_if_vport_entry *vport, uint16_t)
{
    return vport ? vport->vport_lid : 0;
}

namespace {

hash_table_t *vport_ht; // hal_brx_if_vport_entry by vport lid

HAL_BRX_RESET(vport_table)
{
    // The interface records own the vports; the table only indexes them.
    if (vport_ht)
        hal_hash_table_zof_free(vport_ht);
    vport_ht = nullptr;
}

} // namespace

hash_table_t *hal_brx::vport_table_create(uint32_t buckets)
{
    if (!vport_ht)
        vport_ht = hal_hash_table_zof_alloc("Backend VPort Table", buckets, hal_brx_if_vport_entry_zof_print_callback,
                                            nullptr, nullptr, 1);
    return vport_ht;
}

// The module's pass 1 makes the table; code run without the module (the
// wrapper tests) gets one on first use.
void hal_brx::vport_table_add(hal_brx_if_vport_entry *vport)
{
    vport_table_create(k_buckets_per_port);
    if (vport_ht && vport->vport_lid)
        hash_table_add(vport_ht, &vport->vport_lid, sizeof(vport->vport_lid), vport);
}

void hal_brx::vport_table_del(hal_brx_if_vport_entry *vport)
{
    if (vport_ht && vport->vport_lid)
        hash_table_delete(vport_ht, &vport->vport_lid, sizeof(vport->vport_lid), nullptr);
}

hal_brx_if_vport_entry *hal_brx_vport_find_by_vport_lid(hal_brx_backend *, uint32_t vport_lid)
{
    void *v = nullptr;
    if (!vport_ht || !hash_table_find(vport_ht, &vport_lid, sizeof(vport_lid), &v))
        return nullptr;
    return static_cast<hal_brx_if_vport_entry *>(v);
}

hal_brx_if_vport_entry *hal_brx_vport_bridge_unbind_pending(hal_brx_backend *backend, uint32_t vport_lid)
{
    hal_brx_if_vport_entry *vport = hal_brx_vport_find_by_vport_lid(backend, vport_lid);
    if (vport)
        vport->pending_flags |= HAL_BRX_VPORT_PENDING_BRIDGE_UNBIND;
    return vport;
}

