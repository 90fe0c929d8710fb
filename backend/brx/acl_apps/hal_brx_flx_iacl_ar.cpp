// Adaptive-routing packet hash: one ingress internal ACL whose one rule
// gives packets of an adaptive-routing packet class the packet-hash action.
#include "hal_brx_flx_iacl.h"
#include "hal_brx_flx_iacl_rules.h"

#include "hal_brx_flx_iacl_ar.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_status.h"

namespace {

// Init, bind, unbind and deinit all take this one setup, and rule requests use its app key, so
// every step addresses the same registered application.
constexpr hal_brx_flx_iacl_init_setup kArSpec{
    {HAL_BRX_FLX_IACL_APP_AR_PACKET_HASH, HAL_BRX_ACL_OWNER_IACL_PROLOGUE, HAL_BRX_FLX_IACL_BIND_INGRESS_ALL},
    HAL_BRX_FLX_IACL_F_GROW, 1};
constexpr uint32_t kHashCmd = 3;
constexpr uint32_t kHashType = 1;

// Returns a pointer into the ACL module data, not a copy, so what add writes to the record is
// still there when remove runs.
hal_brx_ar_packet_hash *hal_brx_ar_packet_hash_get(hal_brx_backend *backend)
{
    hal_brx_flx_iacl_mdata *m = hal_brx::iacl::mdata(backend);
    if (!m) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid acl module data");
        return nullptr;
    }
    return &m->ar_packet_hash;
}

// Unbind and deinit, both attempted: 1 when both succeeded.
bool destroy(hal_brx_backend *backend)
{
    // A failed unbind clears the flag but does not skip deinit. Unbind has to come first because
    // deinit does not unbind by itself.
    bool ok = true;
    if (!hal_brx_flx_iacl_unbind(backend, &kArSpec)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to unbind AR-packet-hash internal-ACL");
        ok = false;
    }
    if (!hal_brx_flx_iacl_deinit(backend, &kArSpec)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to deinit AR-packet-hash internal-ACL");
        ok = false;
    }
    return ok;
}

} // namespace

extern "C" {

// Runs init, bind and rule add in that order, and sets valid only once the rule is written. While
// valid is set, a call with a different class still answers 1 and keeps the first class; changing
// it takes a remove and then an add.
uint8_t hal_brx_flx_acl_ar_packet_hash_add(hal_brx_backend *backend, uint8_t *packet_class)
{
    hal_brx_ar_packet_hash *rec = hal_brx_ar_packet_hash_get(backend);
    if (!rec) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid iacl entry");
        return 0;
    }
    // The rule is in place: a second request changes nothing.
    if (rec->valid)
        return 1;
    if (!hal_brx_flx_iacl_init(backend, &kArSpec)) {
        hal_brx::dropped(destroy(backend), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    if (!hal_brx_flx_iacl_bind(backend, &kArSpec)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to bind AR-packet-hash internal-ACL");
        hal_brx::dropped(destroy(backend), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    rec->iacl = {kArSpec.app, kArSpec.iacl_flags};

    hal_brx_flx_iacl_rule_setup setup{};
    // No id is chosen here, so the application's allocator picks one.
    setup.rule_id = HAL_BRX_FLX_IACL_RULE_NONE;
    setup.key.key_flags = HAL_BRX_FLX_IACL_KEY_AR_CLASS;
    // A null pointer selects class 0; a pointer to 2 matches class 2.
    setup.key.ar_class = packet_class ? *packet_class : 0;
    setup.action.action_flags = HAL_BRX_FLX_IACL_ACT_HASH;
    setup.action.hash_cmd = kHashCmd;
    setup.action.hash_type = kHashType;
    hal_brx_flx_iacl_rule_req req;
    hal_brx_flx_iacl_rule_req_init(&req, &kArSpec.app, &setup);
    const uint8_t added = hal_brx_flx_iacl_rule_add(backend, &req);
    if (added) {
        rec->valid = 1;
        // Copied from the request rather than from setup, because the request's item carries the
        // assigned rule id that remove needs. It must happen before the request is freed.
        rec->acl_rule = req.rules.items[0];
    }
    hal_brx_flx_iacl_rule_req_free(&req);
    if (!added) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to add AR-packet-hash internal-ACL rule");
        return 0;
    }
    HAL_BRX_INFO("AR-packet-hash internal-ACL created");
    return 1;
}

// Without a valid rule the deletion is skipped, but unbind and deinit still run, and they alone
// decide the result.
uint8_t hal_brx_flx_acl_ar_packet_hash_remove(hal_brx_backend *backend)
{
    hal_brx_ar_packet_hash *rec = hal_brx_ar_packet_hash_get(backend);
    if (!rec) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid iacl entry");
        return 0;
    }
    if (rec->valid) {
        hal_brx_flx_iacl_rule_req req;
        hal_brx_flx_iacl_rule_req_init(&req, &kArSpec.app, &rec->acl_rule);
        if (!hal_brx_flx_iacl_rule_delete(backend, &req))
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to delete AR-packet-hash internal-ACL");
        hal_brx_flx_iacl_rule_req_free(&req);
        // Cleared before the teardown, so a later add goes through the whole set-up again instead
        // of returning early.
        rec->valid = 0;
        rec->acl_rule = {};
    }
    if (!destroy(backend))
        return 0;
    HAL_BRX_INFO("AR-packet-hash internal-ACL removed");
    return 1;
}

} // extern "C"
