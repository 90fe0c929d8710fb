// The chips' internal ACL registrations (see the header).
#include "hal_brx_chip_iacl.h"

#include <cstdarg>
#include <cstdio>

#include <hal_core.h>

#include "acl/hal_brx_acl_res.h"
#include "hal_brx_flx_iacl.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace hal_brx::chip_iacl {
namespace {

// The user token reserved at start as the EVPN multihoming non-DF mark.
constexpr uint32_t kNonDfMark = 2048;

// SDK flex key ids the applications' rules match on.
enum key_id : uint32_t {
    kVlanId = 6,
    kInnerVlanId = 20,
    kBum = 21,
    kDip = 500,
    kSip = 501,
    kVni = 1302,
    kVlanTagged = 1504,
    kEgressPort = 1505,
    kIngressPort = 1506,
    kIpVersion = 1515,
    kUserToken = 1531,
    kInnerVlanTagged = 1532,
    kTunnelType = 1539,
    kArClass = 1586,
};

struct app_info {
    const char *name;
    hal_brx_flx_iacl_app key;  // {app type, owner 0, bind}
    // The registration function's name, for the lines it logs.
    const char *register_fn;
    uint32_t keys[5];
    size_t key_count;
};

constexpr app_info kApps[app_count] = {
    {"evpn-mh-non-df-marker-iacl",
     {HAL_BRX_FLX_IACL_APP_EVPN_MH_NON_DF, 0, HAL_BRX_FLX_IACL_BIND_INGRESS_RIF_ALL},
     "hal_brx_flx_evpn_mh_non_df_marker_iacl_register",
     {kTunnelType, kIpVersion, kDip},
     3},
    {"evpn-mh-sph-marker-iacl",
     {HAL_BRX_FLX_IACL_APP_EVPN_MH_SPH, 0, HAL_BRX_FLX_IACL_BIND_INGRESS_RIF_ALL},
     "hal_brx_flx_evpn_mh_sph_marker_iacl_register",
     {kTunnelType, kIpVersion, kSip},
     3},
    {"evpn-mh-bum-match-iacl",
     {HAL_BRX_FLX_IACL_APP_EVPN_MH_NON_DF, 0, HAL_BRX_FLX_IACL_BIND_EGRESS_ALL},
     "hal_brx_flx_evpn_mh_bum_match_iacl_register",
     {kUserToken, kEgressPort, kBum},
     3},
    // The BUM flag joins when the key list is built (see key_list).
    {"evpn-mh-es-peer-match-iacl",
     {HAL_BRX_FLX_IACL_APP_EVPN_MH_SPH, 0, HAL_BRX_FLX_IACL_BIND_EGRESS_ALL},
     "hal_brx_flx_evpn_mh_es_peer_match_iacl_register",
     {kUserToken, kEgressPort},
     2},
    {"l2-qinq-match-vni-iacl",
     {HAL_BRX_FLX_IACL_APP_L2_QINQ_VNI_MATCH, 0, HAL_BRX_FLX_IACL_BIND_INGRESS_RIF_ALL},
     "hal_brx_flx_l2_qinq_vni_marker_iacl_register",
     {kTunnelType, kVni},
     2},
    {"l2-qinq-match-ingress-iacl",
     {HAL_BRX_FLX_IACL_APP_L2_QINQ_INGRESS, 0, HAL_BRX_FLX_IACL_BIND_INGRESS_ALL},
     "hal_brx_flx_l2_qinq_match_ingress_iacl_register",
     {kIngressPort, kVlanTagged, kVlanId, kInnerVlanTagged, kInnerVlanId},
     5},
    {"l2-qinq-match-egress-iacl",
     {HAL_BRX_FLX_IACL_APP_L2_QINQ_EGRESS, 0, HAL_BRX_FLX_IACL_BIND_EGRESS_ALL},
     "hal_brx_flx_l2_qinq_match_egress_iacl_register",
     {kUserToken, kEgressPort},
     2},
    {"ar-packet-hash-iacl",
     {HAL_BRX_FLX_IACL_APP_AR_PACKET_HASH, 0, HAL_BRX_FLX_IACL_BIND_INGRESS_ALL},
     "hal_brx_flx_ar_packet_hash_iacl_register",
     {kArClass},
     1},
};

// The chip whose ACL hook registers: the registration functions answer
// with its rows and texts (none installed: no application is registered).
const chip *registering = nullptr;
HAL_BRX_RESET_TO_START(registering);

// An error line of the ACL category under the name of the function it
// belongs to (a registration function or a chip's hook), not this body.
__attribute__((format(printf, 2, 3))) void acl_err(const char *fn, const char *fmt, ...)
{
    if (!KESTD_TRACE_ON(tp_acl, err))
        return;
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    _kestd_tracelog_tp_acl_err(KESTD_LVL_err, __FILE__, fn, __LINE__, "%s", text);
}

// Appends one key id: room for 32 at the first append, doubled when full.
void append(hal_brx_flx_iacl_key_list &l, uint32_t id)
{
    if (l.count == l.capacity) {
        const uint64_t next = l.capacity ? l.capacity * 2 : 32;
        l.ids = static_cast<uint32_t *>(HAL_BRX_REALLOC(l.ids, next * sizeof(uint32_t)));
        l.capacity = next;
    }
    l.ids[l.count++] = id;
}

// Reserves token 2048 for the non-DF mark before its marker is registered.
HAL_BRX_NODISCARD bool non_df_mark_reserve(hal_brx_backend *backend, const chip &c, const app_info &a)
{
    // The reservation stays whatever happens later: nothing else may hand
    // 2048 out as a rule's token while it marks non-DF traffic.
    if (hal_brx_acl_user_token_alloc(backend, kNonDfMark) == 0) {
        acl_err(a.register_fn, "ERR ACL: failed to allocate reserved token for evpn-mh");
        return false;
    }
    hal_brx_acl_module_data *data = hal_brx_acl_module_data_get(backend);
    if (!data) {
        acl_err(a.register_fn, "%s", c.no_mdata_text);
        return false;
    }
    // The mark is 2048 even when another token came back (2048 held
    // already): the non-DF rules combine it with tokens of their own.
    data->iacl.non_df_marker.non_df_mark = kNonDfMark;
    data->iacl.non_df_marker.non_df_mark_mask = kNonDfMark;
    return true;
}

} // namespace

hal_brx_flx_iacl_key_list key_list(hal_brx_backend *, app which)
{
    hal_brx_flx_iacl_key_list l{};
    if (which >= app_count)
        return l;
    const app_info &a = kApps[which];
    for (size_t i = 0; i < a.key_count; ++i)
        append(l, a.keys[i]);
    // Asked when the application is first built, so its key set follows
    // the daemon's setting at that moment.
    if (which == es_peer_match && hal_evpn_multihoming_bum_sph_filter_enabled())
        append(l, kBum);
    return l;
}

uint8_t register_row(hal_brx_backend *backend, const chip &c, const row &r)
{
    if (r.which >= app_count)
        return 0;
    const app_info &a = kApps[r.which];
    // Registered by an earlier bring-up of this process: kept as it is (its
    // reserved token too), since an end leaves the applications in place.
    if (hal_brx_flx_iacl_entry_get(backend, &a.key))
        return 1;
    hal_brx_flx_iacl_config config{};
    config.name = a.name;
    config.app = a.key;
    config.iacl_ops.iacl_key_list_get_cb = r.keys;
    if ((r.which == non_df_marker && !non_df_mark_reserve(backend, c, a)) ||
        !hal_brx_flx_iacl_register(backend, &config)) {
        acl_err(a.register_fn, "ERR IACL: failed to register %s application", a.name);
        return 0;
    }
    return 1;
}

uint8_t register_app(hal_brx_backend *backend, app which)
{
    if (which >= app_count)
        return 0;
    if (const chip *c = registering)
        for (size_t i = 0; i < c->count; ++i)
            if (c->rows[i].which == which)
                return register_row(backend, *c, c->rows[i]);
    // The chip has no such application.
    acl_err(kApps[which].register_fn, "ERR IACL: failed to register %s application", kApps[which].name);
    return 0;
}

uint8_t register_all(hal_brx_backend *backend, const chip &c)
{
    // The chip's rows go through the registration functions, which answer
    // with the chip installed for the chain.
    static constexpr uint8_t (*const kRegister[app_count])(hal_brx_backend *) = {
        hal_brx_flx_evpn_mh_non_df_marker_iacl_register,  hal_brx_flx_evpn_mh_sph_marker_iacl_register,
        hal_brx_flx_evpn_mh_bum_match_iacl_register,      hal_brx_flx_evpn_mh_es_peer_match_iacl_register,
        hal_brx_flx_l2_qinq_vni_marker_iacl_register,     hal_brx_flx_l2_qinq_match_ingress_iacl_register,
        hal_brx_flx_l2_qinq_match_egress_iacl_register,   hal_brx_flx_ar_packet_hash_iacl_register,
    };
    const chip *before = registering;
    registering = &c;
    uint8_t ok = 1;
    for (size_t i = 0; i < c.count && ok; ++i)
        if (c.rows[i].which >= app_count || !kRegister[c.rows[i].which](backend)) {
            acl_err(c.hook_name, "ERR ACL: failed to register iacls");
            ok = 0;
        }
    registering = before;
    return ok;
}

uint8_t acl_hook(hal_brx_module_handler_arg *arg, const chip &c)
{
    registering = &c;
    if (arg->handler_type != 1)
        return 1;
    return register_all(arg->backend, c);
}

} // namespace hal_brx::chip_iacl

extern "C" {

uint8_t hal_brx_flx_evpn_mh_non_df_marker_iacl_register(hal_brx_backend *backend)
{
    return hal_brx::chip_iacl::register_app(backend, hal_brx::chip_iacl::non_df_marker);
}

uint8_t hal_brx_flx_evpn_mh_sph_marker_iacl_register(hal_brx_backend *backend)
{
    return hal_brx::chip_iacl::register_app(backend, hal_brx::chip_iacl::sph_marker);
}

uint8_t hal_brx_flx_evpn_mh_bum_match_iacl_register(hal_brx_backend *backend)
{
    return hal_brx::chip_iacl::register_app(backend, hal_brx::chip_iacl::bum_match);
}

uint8_t hal_brx_flx_evpn_mh_es_peer_match_iacl_register(hal_brx_backend *backend)
{
    return hal_brx::chip_iacl::register_app(backend, hal_brx::chip_iacl::es_peer_match);
}

uint8_t hal_brx_flx_l2_qinq_vni_marker_iacl_register(hal_brx_backend *backend)
{
    return hal_brx::chip_iacl::register_app(backend, hal_brx::chip_iacl::qinq_vni);
}

uint8_t hal_brx_flx_l2_qinq_match_ingress_iacl_register(hal_brx_backend *backend)
{
    return hal_brx::chip_iacl::register_app(backend, hal_brx::chip_iacl::qinq_ingress);
}

uint8_t hal_brx_flx_l2_qinq_match_egress_iacl_register(hal_brx_backend *backend)
{
    return hal_brx::chip_iacl::register_app(backend, hal_brx::chip_iacl::qinq_egress);
}

uint8_t hal_brx_flx_ar_packet_hash_iacl_register(hal_brx_backend *backend)
{
    return hal_brx::chip_iacl::register_app(backend, hal_brx::chip_iacl::ar_packet_hash);
}

} // extern "C"
