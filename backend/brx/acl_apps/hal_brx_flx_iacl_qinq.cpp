// QinQ translation of double-tagged bridge members: an ingress internal ACL
// that swaps a member's two tags for the bridge VLAN (and marks the packet
// with it), an egress one that puts the member's tags back on marked packets
// leaving its port, and a VNI marker that marks packets of the bridge's VNI
// the same way.  Each ACL lives while its table has entries.
#include "hal_brx_flx_iacl.h"
#include "hal_brx_flx_iacl_qinq.h"

#include <cstdlib>
#include <utility>

#include <hash_table.h>

#include "acl/hal_brx_acl_leftover.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_status.h"

namespace {

using hal_brx::iacl::app_create;
using hal_brx::iacl::app_destroy;
using hal_brx::iacl::app_mdata;
using hal_brx::iacl::app_texts;
using hal_brx::iacl::rule_add;
using hal_brx::iacl::rule_delete;

constexpr uint32_t kOwner = HAL_BRX_ACL_OWNER_IACL_PROLOGUE;
constexpr hal_brx_flx_iacl_init_setup kIngress{
    {HAL_BRX_FLX_IACL_APP_L2_QINQ_INGRESS, kOwner, HAL_BRX_FLX_IACL_BIND_INGRESS_ALL}, HAL_BRX_FLX_IACL_F_GROW, 1};
constexpr hal_brx_flx_iacl_init_setup kEgress{
    {HAL_BRX_FLX_IACL_APP_L2_QINQ_EGRESS, kOwner, HAL_BRX_FLX_IACL_BIND_EGRESS_ALL}, HAL_BRX_FLX_IACL_F_GROW, 1};
constexpr hal_brx_flx_iacl_init_setup kVni{
    {HAL_BRX_FLX_IACL_APP_L2_QINQ_VNI_MATCH, kOwner, HAL_BRX_FLX_IACL_BIND_INGRESS_RIF_ALL}, HAL_BRX_FLX_IACL_F_GROW, 1};
constexpr uint32_t kTableBuckets = 256;

constexpr app_texts kIngressTexts{"ERR failed to bind qinq-ingress-match acl", "ERR failed to unbind qinq ingress match iacl",
                                  "ERR failed to deinit qinq ingress-match iacl"};
constexpr app_texts kEgressTexts{"ERR failed to bind qinq-egress-match acl", "ERR failed to unbind qinq egress match iacl",
                                 "ERR failed to deinit qinq egress-match iacl"};
constexpr app_texts kVniTexts{"ERR failed to bind l2-qinq-ingress-match acl", "ERR failed to unbind qinq vni match iacl",
                              "ERR failed to deinit qinq vni-match iacl"};

hal_brx_flx_iacl_rule_setup ingress_setup(const hal_brx_l2_qinq_user &u)
{
    hal_brx_flx_iacl_rule_setup s{};
    s.rule_id = HAL_BRX_FLX_IACL_RULE_NONE;
    s.key.key_flags = HAL_BRX_FLX_IACL_KEY_IIF | HAL_BRX_FLX_IACL_KEY_VLAN | HAL_BRX_FLX_IACL_KEY_INNER_VLAN;
    s.key.iif = {HAL_BRX_FLX_IACL_IF_INGRESS_PORT, u.key};
    s.key.vlan_id = static_cast<uint16_t>(u.key.ext_vlan);
    s.key.inner_vlan_id = static_cast<uint16_t>(u.key.inner_vlan);
    s.action.action_flags = HAL_BRX_FLX_IACL_ACT_USER_TOKEN | HAL_BRX_FLX_IACL_ACT_SET_BRIDGE |
                            HAL_BRX_FLX_IACL_ACT_POP_VLAN | HAL_BRX_FLX_IACL_ACT_POP_INNER_VLAN |
                            HAL_BRX_FLX_IACL_ACT_PUSH_VLAN;
    s.action.user_token = static_cast<uint16_t>(u.bridge_vlan);
    s.action.bridge_fid = u.vfid;
    s.action.push_vlan_id = u.bridge_vlan;
    return s;
}

hal_brx_flx_iacl_rule_setup egress_setup(const hal_brx_l2_qinq_user &u)
{
    hal_brx_flx_iacl_rule_setup s{};
    s.rule_id = HAL_BRX_FLX_IACL_RULE_NONE;
    s.key.key_flags = HAL_BRX_FLX_IACL_KEY_OIF | HAL_BRX_FLX_IACL_KEY_USER_TOKEN;
    s.key.oif = {HAL_BRX_FLX_IACL_IF_EGRESS_PORT, u.key};
    s.key.user_token = static_cast<uint16_t>(u.bridge_vlan);
    s.key.user_token_mask = 0xFFF;
    s.action.action_flags =
        HAL_BRX_FLX_IACL_ACT_POP_VLAN | HAL_BRX_FLX_IACL_ACT_PUSH_INNER_VLAN | HAL_BRX_FLX_IACL_ACT_PUSH_VLAN;
    s.action.push_inner_vlan_id = u.key.inner_vlan;
    s.action.push_vlan_id = u.key.ext_vlan;
    return s;
}

void table_free(hash_table_t *&ht)
{
    hash_table_foreach(
        ht,
        [](void *value, void *) {
            std::free(value);
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    hash_table_free(ht);
    ht = nullptr;
}

// Whether an application is still made (initialised).
bool app_made(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup &app_rows)
{
    const hal_brx_flx_iacl_entry *e = hal_brx_flx_iacl_entry_get(backend, &app_rows.app);
    return e && e->initialised;
}

// A table left empty, by its last member's removal or by a first add that
// failed, goes with its ACLs: nothing keeps them bound and nothing would
// ever reclaim them.  An application the chip keeps bound stays, with the
// empty table, and false is answered: the removal sent again (or the next
// member's add) destroys what is left.
HAL_BRX_NODISCARD bool matcher_drop_if_empty(hal_brx_backend *backend, hal_brx_l2_qinq_matcher &q)
{
    if (!q.ht || hash_table_count(q.ht))
        return true;
    for (const auto &[app_rows, texts] : {std::pair{&kIngress, &kIngressTexts}, std::pair{&kEgress, &kEgressTexts}})
        if (app_made(backend, *app_rows) && !app_destroy(backend, *app_rows, *texts))
            return false;
    table_free(q.ht);
    return true;
}

// The end of a removal: what the chip would not destroy of the applications
// (kept by the ACL engine) is destroyed again, and the removal answers
// failure while any of it stays, so the daemon sends it again.
HAL_BRX_NODISCARD bool removal_done(bool dropped)
{
    if (!dropped)
        return false;
    hal_brx_acl_leftovers_release();
    return hal_brx_acl_leftover_count() == 0;
}

// The VNI table emptied by its last marker (or by a first add that failed)
// goes with its application.  An application the chip keeps in its group
// (its unbind refused) keeps the empty table, and false is answered: the
// next VXLAN operation (the daemon's retry among them) or the next marker
// destroys it.
HAL_BRX_NODISCARD bool vni_table_drop_if_empty(hal_brx_backend *backend, hal_brx_flx_iacl_table &t)
{
    if (!t.ht || hash_table_count(t.ht))
        return true;
    if (app_made(backend, kVni) && !app_destroy(backend, kVni, kVniTexts) && app_made(backend, kVni))
        return false;
    hash_table_free(t.ht);
    t.ht = nullptr;
    return true;
}

} // namespace

extern "C" {

uint8_t hal_brx_l2_qinq_vni_marker_user_add(hal_brx_backend *backend, const hal_brx_l2_qinq_user *user)
{
    hal_brx_flx_iacl_mdata *m = app_mdata(backend);
    if (!m || !user)
        return 1;
    hal_brx_l2_qinq_vni_marker &t = m->qinq_vni;
    // A table a refused removal left empty goes first: its application is
    // made afresh with the table.
    if (!vni_table_drop_if_empty(backend, t))
        return 0;
    if (!t.ht) {
        t.ht = hash_table_alloc(kTableBuckets);
        if (!t.ht) {
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to allocate memory");
            return 0;
        }
        if (!app_create(backend, kVni, kVniTexts, t.iacl)) {
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to create l2 qinq vni marker for vni %d", static_cast<int>(user->vni));
            // No table without its application: the next marker tries again.
            hash_table_free(t.ht);
            t.ht = nullptr;
            return 0;
        }
    }
    const hal_brx_l2_qinq_vni_match_key key{user->vni, user->bridge_vlan};
    if (hash_table_find(t.ht, &key, sizeof key, nullptr)) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "qinq vni marker already exists for vni %d",
                         static_cast<int>(user->vni));
        return 1;
    }
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_l2_qinq_vni_match_entry, 1);
    e->key = key;
    e->acl_rule.rule_id = HAL_BRX_FLX_IACL_RULE_NONE;
    e->acl_rule.key.key_flags = HAL_BRX_FLX_IACL_KEY_VNI;
    e->acl_rule.key.vni = user->vni;
    e->acl_rule.action.action_flags = HAL_BRX_FLX_IACL_ACT_USER_TOKEN;
    e->acl_rule.action.user_token = static_cast<uint16_t>(user->bridge_vlan);
    if (!rule_add(backend, kVni.app, e->acl_rule)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to add l2 qinq vni rule");
        HAL_BRX_TRACE(tp_acl, err, "ERR Failed to add l2 qinq vni iacl rule");
        std::free(e);
        hal_brx::dropped(vni_table_drop_if_empty(backend, t), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    e->valid = 1;
    if (!hash_table_add(t.ht, &e->key, sizeof e->key, e)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR table add failed vni %d", static_cast<int>(user->vni));
        hal_brx::dropped(rule_delete(backend, kVni.app, e->acl_rule), hal_brx::why::logged);
        std::free(e);
        hal_brx::dropped(vni_table_drop_if_empty(backend, t), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    return 1;
}

uint8_t hal_brx_l2_qinq_vni_marker_user_remove(hal_brx_backend *backend, const hal_brx_l2_qinq_user *user)
{
    hal_brx_flx_iacl_mdata *m = app_mdata(backend);
    if (!m || !user) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid qinq_vni_marker");
        return 1;
    }
    hal_brx_l2_qinq_vni_marker &t = m->qinq_vni;
    if (!t.ht) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "l2 qinq vni table is null");
        return 1;
    }
    const hal_brx_l2_qinq_vni_match_key key{user->vni, user->bridge_vlan};
    void *found = nullptr;
    // Sent again after the chip kept the application, the removal finds
    // its marker gone and destroys what is left.
    if (!hash_table_find(t.ht, &key, sizeof key, &found))
        return removal_done(vni_table_drop_if_empty(backend, t)) ? 1 : 0;
    auto *e = static_cast<hal_brx_l2_qinq_vni_match_entry *>(found);
    if (e->valid && !rule_delete(backend, kVni.app, e->acl_rule))
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to delete l2 qinq vni rule");
    hash_table_delete(t.ht, &key, sizeof key, nullptr);
    std::free(e);
    return removal_done(vni_table_drop_if_empty(backend, t)) ? 1 : 0;
}

uint8_t hal_brx_l2_qinq_vni_kept_retry(hal_brx_backend *backend)
{
    hal_brx_flx_iacl_mdata *m = hal_brx::iacl::mdata(backend);
    return !m || vni_table_drop_if_empty(backend, m->qinq_vni) ? 1 : 0;
}

uint32_t hal_brx_l2_qinq_vni_kept_count(hal_brx_backend *backend)
{
    const hal_brx_flx_iacl_mdata *m = hal_brx::iacl::mdata(backend);
    return m && m->qinq_vni.ht && hash_table_count(m->qinq_vni.ht) == 0 ? 1 : 0;
}

uint8_t hal_brx_l2_qinq_user_add(hal_brx_backend *backend, const hal_brx_l2_qinq_user *user)
{
    hal_brx_flx_iacl_mdata *m = app_mdata(backend);
    if (!m || !user) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid qinq user");
        return 0;
    }
    hal_brx_l2_qinq_matcher &q = m->qinq_match;
    // A table a refused removal left empty goes first: its applications
    // are made afresh with the table.
    if (!matcher_drop_if_empty(backend, q))
        return 0;
    if (!q.ht) {
        q.ht = hash_table_alloc(kTableBuckets);
        if (!q.ht) {
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to allocate memory");
            return 0;
        }
        const bool ingress = app_create(backend, kIngress, kIngressTexts, q.ingress);
        if (!ingress || !app_create(backend, kEgress, kEgressTexts, q.egress)) {
            // Nothing half-made stays: the next member tries again.
            if (ingress)
                hal_brx::dropped(app_destroy(backend, kIngress, kIngressTexts), hal_brx::why::best_effort_cleanup);
            hash_table_free(q.ht);
            q.ht = nullptr;
            return 0;
        }
    } else {
        const hal_brx_l2_qinq_match_key key{user->key, user->bridge_vlan};
        if (hash_table_find(q.ht, &key, sizeof key, nullptr)) {
            if (HAL_BRX_LOG_BITS_ON(HAL_BRX_LOG_ACL | HAL_BRX_LOG_ACL_VERBOSE))
                HAL_BRX_TRACE(tp_acl, dbg, "qinq user entry already exist");
            return 1;
        }
    }
    if (user->vni && !hal_brx_l2_qinq_vni_marker_user_add(backend, user))
        HAL_BRX_TRACE(tp_acl, err, "ERR VNI marker operation failed for bridge_vlan %d",
                      static_cast<int>(user->bridge_vlan));

    auto *e = HAL_BRX_CALLOC_OF(hal_brx_l2_qinq_match_entry, 1);
    e->key = {user->key, user->bridge_vlan};
    e->ingress = ingress_setup(*user);
    e->egress = egress_setup(*user);
    if (!rule_add(backend, kIngress.app, e->ingress)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to add l2 qinq ingress rule");
        HAL_BRX_TRACE(tp_acl, err, "ERR Failed to add ingress iacl rule");
    } else {
        e->ingress_valid = 1;
        if (!rule_add(backend, kEgress.app, e->egress)) {
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to add l2 qinq egress rule");
        } else {
            e->egress_valid = 1;
            if (hash_table_add(q.ht, &e->key, sizeof e->key, e))
                return 1;
            HAL_BRX_TRACE(tp_acl, err, "ERR Failed to add l2_qinq key to the table");
        }
    }
    if (e->egress_valid)
        hal_brx::dropped(rule_delete(backend, kEgress.app, e->egress), hal_brx::why::logged);
    if (e->ingress_valid)
        hal_brx::dropped(rule_delete(backend, kIngress.app, e->ingress), hal_brx::why::logged);
    std::free(e);
    hal_brx::dropped(matcher_drop_if_empty(backend, q), hal_brx::why::best_effort_cleanup);
    return 0;
}

uint8_t hal_brx_l2_qinq_user_remove(hal_brx_backend *backend, const hal_brx_l2_qinq_user *user)
{
    hal_brx_flx_iacl_mdata *m = app_mdata(backend);
    if (!m || !user) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid qinq user");
        return 1;
    }
    hal_brx_l2_qinq_matcher &q = m->qinq_match;
    if (!q.ht) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "l2 qinq table is null");
        return removal_done(matcher_drop_if_empty(backend, q)) ? 1 : 0;
    }
    const hal_brx_l2_qinq_match_key key{user->key, user->bridge_vlan};
    void *found = nullptr;
    if (!hash_table_find(q.ht, &key, sizeof key, &found))
        return removal_done(matcher_drop_if_empty(backend, q)) ? 1 : 0;
    auto *e = static_cast<hal_brx_l2_qinq_match_entry *>(found);
    // A rule the chip refuses to delete stays the entry's, and the removal
    // fails: sent again, it deletes what is left.
    bool kept = false;
    if (e->ingress_valid) {
        if (rule_delete(backend, kIngress.app, e->ingress)) {
            e->ingress_valid = 0;
            e->ingress = {};
        } else {
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to delete l2 qinq ingress rule");
            kept = true;
        }
    }
    if (e->egress_valid) {
        if (rule_delete(backend, kEgress.app, e->egress)) {
            e->egress_valid = 0;
            e->egress = {};
        } else {
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to delete l2 qinq egress rule");
            kept = true;
        }
    }
    if (kept)
        return 0;
    hash_table_delete(q.ht, &key, sizeof key, nullptr);
    std::free(e);
    return removal_done(matcher_drop_if_empty(backend, q)) ? 1 : 0;
}

uint8_t hal_brx_l2_qinq_vni_check_and_add(hal_brx_backend *backend, const hal_brx_l2_qinq_user *user)
{
    hal_brx_flx_iacl_mdata *m = app_mdata(backend);
    if (!m || !user) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to get qinq user");
        return 0;
    }
    hash_table_t *ht = m->qinq_match.ht;
    if (!ht || hash_table_count(ht) == 0)
        return 1;
    struct walk {
        uint32_t bridge_vlan;
        bool found;
    } w{user->bridge_vlan, false};
    hash_table_foreach(
        ht,
        [](void *value, void *arg) {
            auto *w = static_cast<walk *>(arg);
            if (static_cast<hal_brx_l2_qinq_match_entry *>(value)->key.bridge_vlan != w->bridge_vlan)
                return HASH_TABLE_WALK_CONTINUE;
            w->found = true;
            return HASH_TABLE_WALK_STOP;
        },
        &w);
    if (!w.found)
        return 1;
    hal_brx_l2_qinq_user marker{};
    marker.vni = user->vni;
    marker.bridge_vlan = user->bridge_vlan;
    return hal_brx_l2_qinq_vni_marker_user_add(backend, &marker);
}

int hal_brx_l2_qinq_dump_rsrc_count(hal_brx_backend *backend, zof_out *out)
{
    if (!hal_brx_policy_engine_get(backend)) {
        zof_printf(out, "\n Invalid policy engine \n");
        return 1;
    }
    hal_brx_flx_iacl_mdata *m = hal_brx::iacl::mdata(backend);
    const int members = hash_table_count(m->qinq_match.ht);
    const int markers = hash_table_count(m->qinq_vni.ht);
    const int total = 2 * members + markers;
    zof_printf(out, "\n Total internal ACLs used for QinQ: %d \n", total);
    if (total) {
        zof_printf(out, "  Ingress ACL count: %d \n", members);
        zof_printf(out, "  Egress ACL count: %d \n", members);
        zof_printf(out, "  RIF Ingress ACL count: %d \n", markers);
    }
    return 1;
}

} // extern "C"
