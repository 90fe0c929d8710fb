// The chips' internal ACL registrations: which internal ACL applications a
// chip has (EVPN multihoming markers and filters, QinQ, adaptive-routing
// packet hash), registered by its ACL hook in pass 1 so the internal-ACL
// framework can build them on demand.  The first registration reserves user
// token 2048 as the EVPN multihoming non-DF mark.
//
// One implementation: the registration functions below are shared and
// answer with the rows and texts of the chip whose ACL hook runs them; each
// chip exports its key-list callbacks under its own prefix over its own row
// table (the macros at the end), in its hal_brx_<chip>_acl.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "acl/hal_brx_acl.h"
#include "core/hal_brx_module.h"
#include "core/hal_brx_status.h"

extern "C" {
struct hal_brx_backend;
}

namespace hal_brx::chip_iacl {

// The applications, in the order a chip registers them.
enum app : uint32_t {
    non_df_marker,
    sph_marker,
    bum_match,
    es_peer_match,
    qinq_vni,
    qinq_ingress,
    qinq_egress,
    ar_packet_hash,
    app_count,
};

// One application of a chip: which one and the chip's key-list callback.
struct row {
    app which;
    hal_brx_flx_iacl_key_list_get_cb keys;
};

// What differs between chips: the applications (a prefix of the order
// above), the text of a missing ACL module data, and the name of the
// chip's ACL hook (its failure line carries it).
struct chip {
    const row *rows;
    size_t count;
    const char *no_mdata_text;
    const char *hook_name;
};

// Registers one row of the chip (the non-DF marker first reserves its
// token and writes the mark): 1 done, 0 refused (logged).
HAL_BRX_NODISCARD uint8_t register_row(hal_brx_backend *backend, const chip &c, const row &r);

// Registers one application with the row of the chip whose ACL hook ran
// last: 1 done, 0 refused or not an application of that chip (logged).
HAL_BRX_NODISCARD uint8_t register_app(hal_brx_backend *backend, app which);

// Registers every row in order through the registration functions, with c
// as their chip for the chain, stopping at the first refusal: 1 all
// registered, else 0 after "ERR ACL: failed to register iacls".
HAL_BRX_NODISCARD uint8_t register_all(hal_brx_backend *backend, const chip &c);

// A chip's ACL hook: makes c the chip the registration functions answer
// with, then registers at handler type 1 only; answers 1 at the other types.
HAL_BRX_NODISCARD uint8_t acl_hook(hal_brx_module_handler_arg *arg, const chip &c);

// The SDK flex key ids of an application, as a growable array (32 at the
// first append, doubled when full); the caller owns it.
hal_brx_flx_iacl_key_list key_list(hal_brx_backend *backend, app which);

} // namespace hal_brx::chip_iacl

extern "C" {

// The registration of each application, in the order a chip registers
// them: 1 registered (or registered already), 0 refused (logged).
HAL_BRX_NODISCARD uint8_t hal_brx_flx_evpn_mh_non_df_marker_iacl_register(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_evpn_mh_sph_marker_iacl_register(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_evpn_mh_bum_match_iacl_register(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_evpn_mh_es_peer_match_iacl_register(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_l2_qinq_vni_marker_iacl_register(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_l2_qinq_match_ingress_iacl_register(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_l2_qinq_match_egress_iacl_register(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_ar_packet_hash_iacl_register(hal_brx_backend *backend);

} // extern "C"

// The name one chip exports for one application (use inside extern "C").
#define HAL_BRX_CHIP_IACL_APP_DECLARE(chip, app) \
    hal_brx_flx_iacl_key_list hal_brx_##chip##_flx_##app##_iacl_key_list_get(hal_brx_backend *backend)

// The four EVPN multihoming applications every chip from corvane_a1 on has.
#define HAL_BRX_CHIP_IACL_EVPN_MH_DECLARE(chip)                \
    HAL_BRX_CHIP_IACL_APP_DECLARE(chip, evpn_mh_non_df_marker); \
    HAL_BRX_CHIP_IACL_APP_DECLARE(chip, evpn_mh_sph_marker);    \
    HAL_BRX_CHIP_IACL_APP_DECLARE(chip, evpn_mh_bum_match);     \
    HAL_BRX_CHIP_IACL_APP_DECLARE(chip, evpn_mh_es_peer_match)

// The three QinQ applications of corvane2 on.
#define HAL_BRX_CHIP_IACL_QINQ_DECLARE(chip)                     \
    HAL_BRX_CHIP_IACL_APP_DECLARE(chip, l2_qinq_vni_marker);      \
    HAL_BRX_CHIP_IACL_APP_DECLARE(chip, l2_qinq_match_ingress);   \
    HAL_BRX_CHIP_IACL_APP_DECLARE(chip, l2_qinq_match_egress)

// The adaptive-routing packet hash of corvane4 on.
#define HAL_BRX_CHIP_IACL_AR_DECLARE(chip) HAL_BRX_CHIP_IACL_APP_DECLARE(chip, ar_packet_hash)

// Its definition for the row at `index` of the chip's constexpr descriptor
// `desc` (a hal_brx::chip_iacl::chip, defined before), which must be the
// application `id` (namespace scope).
#define HAL_BRX_CHIP_IACL_APP_DEFINE(chip, app, id, desc, index)                                         \
    static_assert(desc.rows[index].which == hal_brx::chip_iacl::id, "row " #index " is not " #id);    \
    extern "C" {                                                                                             \
    hal_brx_flx_iacl_key_list hal_brx_##chip##_flx_##app##_iacl_key_list_get(hal_brx_backend *backend)      \
    {                                                                                                        \
        return hal_brx::chip_iacl::key_list(backend, hal_brx::chip_iacl::id);                            \
    }                                                                                                        \
    }                                                                                                        \
    static_assert(true, "")

// Rows 0 to 3: the EVPN multihoming applications.
#define HAL_BRX_CHIP_IACL_EVPN_MH_DEFINE(chip, desc)                                      \
    HAL_BRX_CHIP_IACL_APP_DEFINE(chip, evpn_mh_non_df_marker, non_df_marker, desc, 0);     \
    HAL_BRX_CHIP_IACL_APP_DEFINE(chip, evpn_mh_sph_marker, sph_marker, desc, 1);           \
    HAL_BRX_CHIP_IACL_APP_DEFINE(chip, evpn_mh_bum_match, bum_match, desc, 2);             \
    HAL_BRX_CHIP_IACL_APP_DEFINE(chip, evpn_mh_es_peer_match, es_peer_match, desc, 3)

// Rows 4 to 6: the QinQ applications.
#define HAL_BRX_CHIP_IACL_QINQ_DEFINE(chip, desc)                                       \
    HAL_BRX_CHIP_IACL_APP_DEFINE(chip, l2_qinq_vni_marker, qinq_vni, desc, 4);           \
    HAL_BRX_CHIP_IACL_APP_DEFINE(chip, l2_qinq_match_ingress, qinq_ingress, desc, 5);    \
    HAL_BRX_CHIP_IACL_APP_DEFINE(chip, l2_qinq_match_egress, qinq_egress, desc, 6)

// Row 7: the adaptive-routing packet hash.
#define HAL_BRX_CHIP_IACL_AR_DEFINE(chip, desc) \
    HAL_BRX_CHIP_IACL_APP_DEFINE(chip, ar_packet_hash, ar_packet_hash, desc, 7)

// The rows of a chip's table, in order (inside the row array's braces).
#define HAL_BRX_CHIP_IACL_EVPN_MH_ROWS(chip)                                                         \
    {hal_brx::chip_iacl::non_df_marker, hal_brx_##chip##_flx_evpn_mh_non_df_marker_iacl_key_list_get}, \
        {hal_brx::chip_iacl::sph_marker, hal_brx_##chip##_flx_evpn_mh_sph_marker_iacl_key_list_get},   \
        {hal_brx::chip_iacl::bum_match, hal_brx_##chip##_flx_evpn_mh_bum_match_iacl_key_list_get},     \
        {hal_brx::chip_iacl::es_peer_match, hal_brx_##chip##_flx_evpn_mh_es_peer_match_iacl_key_list_get}
#define HAL_BRX_CHIP_IACL_QINQ_ROWS(chip)                                                           \
    {hal_brx::chip_iacl::qinq_vni, hal_brx_##chip##_flx_l2_qinq_vni_marker_iacl_key_list_get},        \
        {hal_brx::chip_iacl::qinq_ingress, hal_brx_##chip##_flx_l2_qinq_match_ingress_iacl_key_list_get}, \
        {hal_brx::chip_iacl::qinq_egress, hal_brx_##chip##_flx_l2_qinq_match_egress_iacl_key_list_get}
#define HAL_BRX_CHIP_IACL_AR_ROWS(chip) \
    {hal_brx::chip_iacl::ar_packet_hash, hal_brx_##chip##_flx_ar_packet_hash_iacl_key_list_get}
