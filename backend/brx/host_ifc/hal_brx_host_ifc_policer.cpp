// CPU policers of the trap groups (control-plane policing).
//
// Group 0's policer is the catch-all: every policed group without a policer
// of its own is bound to it.  The groups flagged HAL_BRX_TRAP_POL_OWN keep a
// policer of their own from start; any group gets one later when its
// "/config/copp/<name>/" nodes are written or another subsystem updates it.
// A row's policer_id is the policer bound to the group (the catch-all's id
// for a group on the catch-all); one policer per group serves every switch
// partition.
#include "hal_brx_host_ifc_policer.h"
#include "core/hal_brx_status.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include <kq_api_host_ifc_policer.h>
#include <kqd.h>
#include <zof.h>

#include "acl/hal_brx_acl.h"
#include "acl/hal_brx_acl_res.h"
#include "hal_brx_host_ifc_internal.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform_kqd.h"
#include "hal_brx_policer_units.h"
#include "core/hal_brx_reset.h"
#include "acl_apps/hal_brx_rflx_flx.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"

namespace {

using row_t = hal_brx_trap_policer_info;

constexpr uint64_t kNone = HAL_BRX_POLICER_ID_NONE;
constexpr const char *kPolicersConf = "/etc/velorin/control-plane/policers.conf";

// Groups with "/config/copp/" nodes (the others are not for operators).
constexpr uint64_t kNodeGroups = (1ull << 0) | (1ull << 2) | (1ull << 3) | (1ull << 4) | (1ull << 5) | (1ull << 7) |
                                 (1ull << 8) | (1ull << 11) | (1ull << 12) | (1ull << 13) | (1ull << 15) |
                                 (1ull << 16) | (1ull << 17) | (1ull << 18) | (1ull << 19) | (1ull << 21) |
                                 (1ull << 22) | (1ull << 23) | (1ull << 24) | (1ull << 25) | (1ull << 27) |
                                 (1ull << 28) | (1ull << 30) | (1ull << 31);

constexpr uint32_t kNodeDefault = 1000;
// What a write the chip refused answers (any non-zero result fails it).
constexpr int kWriteRefused = 1;

// The rate and burst nodes' values the group's policer was last given: what
// they read again after a write the chip refused.
struct node_pair {
    uint32_t rate;
    uint32_t burst;
};
node_pair nodes_in_force[HAL_BRX_TRAP_GROUP_COUNT];

const char *name_of(const row_t &row)
{
    return row.name ? row.name : "-";
}

row_t &row_of(uint32_t group)
{
    return brx_trap_policer_info_tbl[group];
}

template <class F>
void for_each_swid(F f)
{
    for (uint64_t i = 0; i < brx_swid_kvec.count; ++i)
        f(brx_swid_kvec.entries[i].swid);
}

template <class F>
void for_each_policed_row(F f)
{
    for (row_t &row : brx_trap_policer_info_tbl)
        if (row.flags & HAL_BRX_TRAP_POL_CPU_POLICED)
            f(row);
}

HAL_BRX_NODISCARD kq_status_t policer_set(kq_access_cmd_t cmd, const kq_policer_attributes_t *attr, uint64_t *id)
{
    kq_policer_id_t pid = *id;
    const kq_status_t rc = kq_api_policer_set(brx_handle, cmd, attr, &pid);
    HAL_BRX_SDK_TRACE(policer_set, cmd, rc);
    if (rc == KQ_STATUS_SUCCESS)
        *id = pid;
    return rc;
}

HAL_BRX_NODISCARD kq_status_t policer_bind(kq_access_cmd_t cmd, uint8_t swid, uint32_t group, uint64_t id)
{
    const kq_status_t rc = kq_api_host_ifc_policer_bind_set(brx_handle, cmd, swid, group, id);
    HAL_BRX_SDK_TRACE(host_ifc_policer_bind_set, cmd, rc);
    return rc;
}

// The words an update compares and copies: everything but meter, actions
// and the host-interface mark.
bool rates_differ(const kq_policer_attributes_t &a, const kq_policer_attributes_t &b)
{
    return a.rate_type != b.rate_type || a.color_aware != b.color_aware || a.ir_units != b.ir_units ||
           a.eir != b.eir || a.cir != b.cir || a.cbs != b.cbs || a.ebs != b.ebs;
}

void copy_rates(kq_policer_attributes_t &to, const kq_policer_attributes_t &from)
{
    to.rate_type = from.rate_type;
    to.color_aware = from.color_aware;
    to.ir_units = from.ir_units;
    to.eir = from.eir;
    to.cir = from.cir;
    to.cbs = from.cbs;
    to.ebs = from.ebs;
}

// The configured attributes of the row converted into its attributes in force.
HAL_BRX_NODISCARD bool convert_configured(row_t &row)
{
    row.sdk_attr = row.attr;
    if (hal_brx_policer_units_get(row.attr.meter_type, 0, row.attr.cir, row.attr.cbs, row.attr.ebs, &row.sdk_attr))
        return true;
    HAL_BRX_ERR("ERR %s failed to convert trap policer attributes", name_of(row));
    return false;
}

HAL_BRX_NODISCARD uint8_t hal_brx_trap_group_policer_create(row_t &row, bool converted)
{
    if (!converted && !convert_configured(row))
        return 0;
    uint64_t id = kNone;
    const kq_status_t rc = policer_set(KQ_ACCESS_CMD_CREATE, &row.sdk_attr, &id);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR %s failed to create policer: %s", name_of(row), kq_status_str(rc));
        return 0;
    }
    row.policer_id = id;
    HAL_BRX_INFO("Trap group %s policer %" PRIu64 " type %u cir %u cbs %u ebs %u created", name_of(row), id,
                 row.sdk_attr.meter_type, row.sdk_attr.cir, row.sdk_attr.cbs, row.sdk_attr.ebs);
    return 1;
}

HAL_BRX_NODISCARD bool policer_destroy(uint64_t &id)
{
    return id == kNone || policer_set(KQ_ACCESS_CMD_DESTROY, nullptr, &id) == KQ_STATUS_SUCCESS;
}

// New policers whose bind and then destroy the chip refused: named by no
// row, they are destroyed again by the next policer update.
std::vector<uint64_t> unnamed_policers;
HAL_BRX_RESET(trap_unnamed_policers)
{
    unnamed_policers.clear();
}

void unnamed_policers_destroy_again()
{
    std::erase_if(unnamed_policers, [](uint64_t id) { return policer_destroy(id); });
}

void hal_brx_policer_delete(row_t &row)
{
    if (row.policer_id == kNone)
        return;
    uint64_t id = row.policer_id;
    const kq_status_t rc = policer_set(KQ_ACCESS_CMD_DESTROY, nullptr, &id);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR %s(%u) failed to Destroy policer %" PRIu64 ": %s", name_of(row), row.group, row.policer_id,
                    kq_status_str(rc));
        return;
    }
    HAL_BRX_INFO("Destroyed Policer %" PRIu64 " bound to %s", row.policer_id, name_of(row));
    row.policer_id = kNone;
}

// What one partition had bound to the group before a bind moved it.
struct moved_partition {
    uint8_t swid;
    uint64_t old;
};

// A partition moved to `policer` goes back to the policer it had (none: it
// is left unbound).  Only a failure of its own is logged.
void partition_restore(const row_t &row, const moved_partition &m, uint64_t policer)
{
    if (policer != kNone && policer_bind(KQ_ACCESS_CMD_UNBIND, m.swid, row.group, policer) != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR group %s failed to unbind policer %" PRIu64, name_of(row), policer);
    if (m.old != kNone && policer_bind(KQ_ACCESS_CMD_BIND, m.swid, row.group, m.old) != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR group %s failed to bind policer %" PRIu64 " again", name_of(row), m.old);
}

// Binds the policer on every partition.  A refused unbind or bind puts every
// partition already moved back on the policer it had, so a refused bind
// never leaves the group unpoliced and the row keeps naming what the chip
// holds; the result is then 0.
HAL_BRX_NODISCARD uint8_t hal_brx_trap_policer_bind_set(row_t &row, uint64_t policer)
{
    if (policer == kNone)
        return 1;
    std::vector<moved_partition> moved;
    bool failed = false;
    for_each_swid([&](uint8_t swid) {
        if (failed)
            return;
        kq_policer_id_t old = kNone;
        const kq_status_t got = kq_api_host_ifc_policer_bind_get(brx_handle, swid, row.group, &old);
        if (got != KQ_STATUS_SUCCESS)
            old = kNone;
        if (old != policer) {
            if (old != kNone) {
                const kq_status_t rc = policer_bind(KQ_ACCESS_CMD_UNBIND, swid, row.group, old);
                if (rc != KQ_STATUS_SUCCESS) {
                    HAL_BRX_ERR("ERR group %s failed to unbind policer %" PRIu64 ": %s", name_of(row),
                                static_cast<uint64_t>(old), kq_status_str(rc));
                    failed = true;
                    return;
                }
            }
            const kq_status_t rc = policer_bind(KQ_ACCESS_CMD_BIND, swid, row.group, policer);
            if (rc != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR group %s failed to bind policer %" PRIu64 ": %s", name_of(row), policer,
                            kq_status_str(rc));
                partition_restore(row, {swid, old}, kNone);
                failed = true;
                return;
            }
            moved.push_back({swid, old});
        }
        HAL_BRX_DBG("swid %u group %s bound to policer %" PRIu64 " old_pol %" PRIu64, swid, name_of(row), policer,
                    static_cast<uint64_t>(old));
    });
    if (failed) {
        for (auto m = moved.rbegin(); m != moved.rend(); ++m)
            partition_restore(row, *m, policer);
        return 0;
    }
    row.policer_id = policer;
    row.flags |= HAL_BRX_TRAP_POL_BOUND;
    return 1;
}

// Unbinds the row's policer on every partition.  A refused unbind binds the
// partitions already unbound again, so the group stays policed on each of
// them and the row stays bound, as the chip holds it; the result is then 0.
HAL_BRX_NODISCARD uint8_t hal_brx_trap_policer_bind_unset(row_t &row)
{
    if (!(row.flags & HAL_BRX_TRAP_POL_BOUND))
        return 1;
    std::vector<moved_partition> unbound;
    bool failed = false;
    for_each_swid([&](uint8_t swid) {
        if (failed)
            return;
        const kq_status_t rc = policer_bind(KQ_ACCESS_CMD_UNBIND, swid, row.group, row.policer_id);
        if (rc != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR group %s failed to unbind policer %" PRIu64 ": %s", name_of(row), row.policer_id,
                        kq_status_str(rc));
            failed = true;
            return;
        }
        HAL_BRX_DBG("swid %u group %s unbound from policer %" PRIu64, swid, name_of(row), row.policer_id);
        unbound.push_back({swid, row.policer_id});
    });
    if (failed) {
        for (auto m = unbound.rbegin(); m != unbound.rend(); ++m)
            partition_restore(row, *m, kNone);
        return 0;
    }
    row.flags &= ~HAL_BRX_TRAP_POL_BOUND;
    return 1;
}

// 1 when the group is on the catch-all (or there is none), 0 when the chip
// refused the bind (the group keeps what it had).
HAL_BRX_NODISCARD uint8_t hal_brx_bind_catch_all_policer(row_t &row)
{
    if (catch_all_policer.id == kNone)
        return 1;
    if (!hal_brx_trap_policer_bind_set(row, catch_all_policer.id))
        return 0;
    row.sdk_attr = catch_all_policer.attr;
    HAL_BRX_DBG("Setting catch_all policer %" PRIu64 " to %s(%u)", catch_all_policer.id, name_of(row), row.group);
    return 1;
}

// The row leaves its own policer: unbound, then destroyed; the ip2me record
// is forgotten when that was group 8's.  A refused unbind changes nothing; a
// refused destroy binds the policer again, so the group stays policed and
// the policer stays named by its row.  false for either.
HAL_BRX_NODISCARD bool drop_own_policer(row_t &row)
{
    const uint64_t own = row.policer_id;
    const bool was_ip2me = own != kNone && own == ip2me_policer.id;
    if (!hal_brx_trap_policer_bind_unset(row))
        return false;
    hal_brx_policer_delete(row);
    if (row.policer_id != kNone) {
        hal_brx::dropped(hal_brx_trap_policer_bind_set(row, own), hal_brx::why::logged);
        return false;
    }
    if (was_ip2me)
        ip2me_policer = {kNone, {}};
    return true;
}

// A group whose own policer went but which the chip would not put on the
// catch-all gets an own policer again, with the rates it had.
void own_policer_back(row_t &row, bool was_ip2me)
{
    if (!hal_brx_trap_group_policer_create(row, true))
        return;
    if (!hal_brx_trap_policer_bind_set(row, row.policer_id)) {
        hal_brx_policer_delete(row);
        return;
    }
    if (was_ip2me)
        ip2me_policer = {row.policer_id, row.sdk_attr};
}

void unbind_and_forget(row_t &row)
{
    hal_brx::dropped(hal_brx_trap_policer_bind_unset(row), hal_brx::why::logged);
    row.policer_id = kNone;
    row.sdk_attr = {};
}

// The driver's software rate limiter of the group switched off.
void sw_rate_limiter_disable(const row_t &row)
{
    HAL_BRX_DBG("group %s(%u) disabling sw_rate_limiter", name_of(row), row.group);
    kqd_reg_sw_rate_limiter_t reg{};
    reg.group_id = row.group;
    kqd_reg_meta_t meta{};
    meta.access_cmd = KQD_REG_ACCESS_SET;
    meta.dev_id = brx_dev_id;
    const kqd_status_t rc = kqd_access_reg_sw_rate_limiter_set(&reg, &meta, 1, nullptr, nullptr);
    if (rc != 0)
        HAL_BRX_ERR("ERR %s sw_rate_limiter set failed: %s", name_of(row), hal_brx_kqd_status_str(rc));
}

// The start of a group's policing on the partitions where its channel exists.
HAL_BRX_NODISCARD uint8_t policer_start(row_t &row)
{
    uint8_t ok = 1;
    for_each_swid([&](uint8_t swid) {
        if (!ok || !hal_brx_host_ifc_channel_created(swid, row.group))
            return;
        if (row.group == HAL_BRX_L2_LOCAL_TRAP_GROUP && catch_all_policer.id == kNone) {
            if (!hal_brx_trap_group_policer_create(row, false)) {
                HAL_BRX_ERR("ERR Catch-all policer creation failed");
                ok = 0;
                return;
            }
            catch_all_policer = {row.policer_id, row.sdk_attr};
            HAL_BRX_INFO("Catch-all Policer %" PRIu64 " created", catch_all_policer.id);
        } else if ((row.flags & HAL_BRX_TRAP_POL_OWN) && row.policer_id == kNone) {
            // One policer per group, bound on each partition.
            if (!hal_brx_trap_group_policer_create(row, false)) {
                HAL_BRX_ERR("ERR policer creation failed for %s", name_of(row));
                ok = 0;
                return;
            }
        }
        if ((hal_brx_host_ifc_channel_flags(swid, row.group) & HAL_BRX_TRAP_FLAG_POLICER_BIND) &&
            row.policer_id != kNone)
            hal_brx::dropped(hal_brx_trap_policer_bind_set(row, row.policer_id), hal_brx::why::logged);
    });
    return ok;
}

// A bring-up again settles the policers the daemon's writes and the other
// subsystems' updates gave the groups since the start as updated ones: the
// state tree still says them, so a group keeps the policer of its own it was
// given and the catch-all the rates its nodes were written to.  At a first
// start no group but those keeping their own from start holds a policer of
// its own yet, and the nodes are at their defaults.
void keep_given_policers()
{
    for_each_policed_row([](row_t &row) {
        if (row.group == HAL_BRX_L2_LOCAL_TRAP_GROUP) {
            const node_pair &in_force = nodes_in_force[row.group];
            if (row.policer_id != kNone && (in_force.rate != kNodeDefault || in_force.burst != kNodeDefault))
                row.flags |= HAL_BRX_TRAP_POL_UPDATED;
            return;
        }
        const bool given = row.policer_id != kNone && row.policer_id != catch_all_policer.id &&
                           (row.policer_id != ip2me_policer.id || row.group == HAL_BRX_L3_IP2ME_TRAP_GROUP);
        if (given && !(row.flags & HAL_BRX_TRAP_POL_OWN))
            row.flags |= HAL_BRX_TRAP_POL_UPDATED;
    });
}

// ---- state-tree nodes ----------------------------------------------------------

uint32_t group_of(void *ctx)
{
    return *static_cast<const uint32_t *>(ctx);
}

HAL_BRX_NODISCARD uint8_t hal_brx_trap_group_policer_update(uint32_t group)
{
    HAL_BRX_DBG("%s: Update Trap group %u policer", __func__, group);
    row_t &row = row_of(group);
    const kq_policer_attributes_t &node = brx_trap_grp_pol_attrib[group];
    if (!hal_brx_acl_policer_attrib_t_init(1, 1, 0, node.cir, node.cbs, node.cbs, &row.attr)) {
        HAL_BRX_ERR("ERR Unable to get policer attribs for %u", group);
        return 0;
    }
    row.attr.is_host_ifc_policer = 1;
    row.flags &= ~HAL_BRX_TRAP_POL_UPDATED;
    return hal_brx_trap_policer_update(group, &row.attr);
}

HAL_BRX_NODISCARD int hal_brx_trap_policer_change_cb(const char *, zof_out *, void *ctx)
{
    if (!ctx)
        return 0;
    const uint32_t group = group_of(ctx);
    kq_policer_attributes_t &node = brx_trap_grp_pol_attrib[group];
    node_pair &in_force = nodes_in_force[group];
    if (trap_group_en[group] != 1) {
        HAL_BRX_INFO("Policer disabled for trap_group %u", group);
        in_force = {node.cir, node.cbs};
        return 0;
    }
    const kq_policer_attributes_t attr_before = row_of(group).attr;
    if (!hal_brx_trap_group_policer_update(group)) {
        // The group keeps the policer it had: the nodes read its rates again
        // and the write fails.
        HAL_BRX_ERR("ERR Trap grp %u policer update failed", group);
        HAL_BRX_INFO("Trap grp %u keeps rate %u burst %u", group, in_force.rate, in_force.burst);
        node.cir = in_force.rate;
        node.cbs = in_force.burst;
        row_of(group).attr = attr_before;
        return kWriteRefused;
    }
    in_force = {node.cir, node.cbs};
    return 0;
}

HAL_BRX_NODISCARD int hal_brx_trap_policer_enable_cb(const char *, zof_out *, void *ctx)
{
    if (!ctx)
        return 0;
    const uint32_t group = group_of(ctx);
    HAL_BRX_DBG("Trap grp %u policer update %d", group, trap_group_en[group]);
    if (trap_group_en[group]) {
        if (!hal_brx_trap_group_policer_update(group)) {
            // A group the chip would not give its own policer stays on the
            // catch-all: the node reads disabled again and the write fails.
            HAL_BRX_ERR("ERR Trap grp %u policer update failed", group);
            const row_t &row = row_of(group);
            if (group != HAL_BRX_L2_LOCAL_TRAP_GROUP && row.policer_id != kNone &&
                row.policer_id == catch_all_policer.id)
                trap_group_en[group] = 0;
            return kWriteRefused;
        }
        nodes_in_force[group] = {brx_trap_grp_pol_attrib[group].cir, brx_trap_grp_pol_attrib[group].cbs};
        return 0;
    }
    HAL_BRX_INFO("%s: Bind trap-group %u to catch-all pol", __func__, group);
    row_t &row = row_of(group);
    if (row.policer_id == catch_all_policer.id && row.policer_id != kNone)
        return 0;
    // The group is never left unpoliced: what the chip refuses leaves it on
    // its own policer, the node reads enabled again and the write fails.
    const bool was_ip2me = row.policer_id != kNone && row.policer_id == ip2me_policer.id;
    if (!drop_own_policer(row)) {
        HAL_BRX_ERR("ERR Trap grp %u keeps its own policer", group);
        trap_group_en[group] = 1;
        return kWriteRefused;
    }
    if (!hal_brx_bind_catch_all_policer(row)) {
        HAL_BRX_ERR("ERR Trap grp %u cannot be bound to the catch-all policer", group);
        own_policer_back(row, was_ip2me);
        trap_group_en[group] = 1;
        return kWriteRefused;
    }
    return 0;
}

void add_group_nodes(row_t &row)
{
    const uint32_t g = row.group;
    HAL_BRX_INFO("Creating zof nodes for %s trap_group", row.copp_name);
    const std::string copp = std::string("/config/copp/") + row.copp_name;
    void *ctx = &row.group;
    zof_node_desc tg = hal_brx::zof::desc(ZOF_TYPE_U32, row.name, 0444, &row.group);
    zof_node_desc enable = hal_brx::zof::boolean(row.name, 0644, &trap_group_en[g]);
    enable.dflt = 1;
    hal_brx::dropped(hal_brx::zof::add_logged((std::string("/run/trap_groups/") + row.copp_name + "/tg_id").c_str(), tg), hal_brx::why::logged);
    hal_brx::dropped(hal_brx::zof::add_logged(
        (copp + "/rate").c_str(),
        hal_brx::zof::number(row.name, 0644, &brx_trap_grp_pol_attrib[g].cir, kNodeDefault, 10, 50000), nullptr,
        hal_brx_trap_policer_change_cb, ctx), hal_brx::why::logged);
    hal_brx::dropped(hal_brx::zof::add_logged(
        (copp + "/burst").c_str(),
        hal_brx::zof::number(row.name, 0644, &brx_trap_grp_pol_attrib[g].cbs, kNodeDefault, 10, 10000), nullptr,
        hal_brx_trap_policer_change_cb, ctx), hal_brx::why::logged);
    hal_brx::dropped(hal_brx::zof::add_logged((copp + "/enable").c_str(), enable, nullptr, hal_brx_trap_policer_enable_cb, ctx), hal_brx::why::logged);
}

constexpr kq_policer_attributes_t node_start()
{
    kq_policer_attributes_t a{};
    a.cir = kNodeDefault;
    a.cbs = kNodeDefault;
    return a;
}

void node_values_start()
{
    for (auto &a : brx_trap_grp_pol_attrib)
        a = node_start();
    for (auto &n : nodes_in_force)
        n = {kNodeDefault, kNodeDefault};
    std::memset(trap_group_en, 1, sizeof trap_group_en);
}

} // namespace

extern "C" {

hal_brx_shared_policer catch_all_policer = {kNone, {}};
hal_brx_shared_policer ip2me_policer = {kNone, {}};
HAL_BRX_RESET_TO_START(catch_all_policer);
HAL_BRX_RESET_TO_START(ip2me_policer);

kq_policer_attributes_t brx_trap_grp_pol_attrib[HAL_BRX_TRAP_GROUP_COUNT];
uint8_t trap_group_en[HAL_BRX_TRAP_GROUP_COUNT];
uint8_t disable_catch_all = 0;
HAL_BRX_RESET_TO_START(disable_catch_all);

} // extern "C"

namespace {

// The node values start at their defaults (the state tree never writes a
// default into its variable).
HAL_BRX_RESET(trap_group_node_values)
{
    node_values_start();
}
[[maybe_unused]] const bool kNodeValuesAtLoad = (node_values_start(), true);

// Settling after start: group 0 keeps the catch-all at its default rates
// (or gives it up with "/config/disable_catch_all_policer"), groups that are
// neither updated nor keeping their own leave the policers they had, and
// every policed group without one of its own goes on the catch-all.
void hal_brx_trap_policer_update_end()
{
    hal_brx_shared_policer former_catch_all{kNone, {}};
    hal_brx_shared_policer former_ip2me{kNone, {}};
    for_each_policed_row([&](row_t &row) {
        const bool on_catch_all = row.policer_id != kNone && row.policer_id == catch_all_policer.id;
        if ((row.flags & HAL_BRX_TRAP_POL_UPDATED) || on_catch_all) {
            if (row.group == HAL_BRX_L2_LOCAL_TRAP_GROUP && !(row.flags & HAL_BRX_TRAP_POL_UPDATED)) {
                if (disable_catch_all) {
                    hal_brx::dropped(hal_brx_trap_policer_bind_unset(row), hal_brx::why::logged);
                    former_catch_all = catch_all_policer;
                    row.policer_id = kNone;
                    row.sdk_attr = {};
                } else {
                    HAL_BRX_INFO("No catch-all rule. Set catch-all pol to default value");
                    row.attr.cbs = row.attr.ebs = row.attr.cir = kNodeDefault;
                    const kq_policer_attributes_t before = row.sdk_attr;
                    if (convert_configured(row)) {
                        uint64_t id = row.policer_id;
                        const kq_status_t rc = policer_set(KQ_ACCESS_CMD_EDIT, &row.sdk_attr, &id);
                        if (rc == KQ_STATUS_SUCCESS) {
                            catch_all_policer.attr = row.sdk_attr;
                        } else {
                            HAL_BRX_ERR("ERR group %s failed to edit policer: %s", name_of(row), kq_status_str(rc));
                            row.sdk_attr = before;
                        }
                    }
                }
            } else if (row.group != HAL_BRX_L2_LOCAL_TRAP_GROUP && on_catch_all && disable_catch_all) {
                unbind_and_forget(row);
            }
        } else {
            const bool on_ip2me = row.policer_id != kNone && row.policer_id == ip2me_policer.id;
            if (!((on_ip2me && row.group != HAL_BRX_L3_IP2ME_TRAP_GROUP) || (row.flags & HAL_BRX_TRAP_POL_OWN))) {
                hal_brx::dropped(hal_brx_trap_policer_bind_unset(row), hal_brx::why::logged);
                if (on_ip2me) {
                    former_ip2me = ip2me_policer;
                    row.policer_id = kNone;
                } else {
                    hal_brx_policer_delete(row);
                }
                row.sdk_attr = {};
            }
        }
        if (!(row.flags & HAL_BRX_TRAP_POL_BOUND))
            HAL_BRX_DBG("group %s(%u) is not bound to any policer", name_of(row), row.group);
    });
    if (former_catch_all.id != kNone)
        catch_all_policer = {kNone, {}};
    if (former_ip2me.id != kNone)
        ip2me_policer = {kNone, {}};
    for_each_policed_row([](row_t &row) {
        if (!(row.flags & HAL_BRX_TRAP_POL_OWN) && !(row.flags & HAL_BRX_TRAP_POL_UPDATED))
            hal_brx::dropped(hal_brx_bind_catch_all_policer(row), hal_brx::why::logged);
        row.flags &= ~HAL_BRX_TRAP_POL_UPDATED;
    });
    // A former policer the chip keeps is named by no group any more: the next
    // policer update destroys it again.
    const auto former_delete = [](uint32_t group, uint64_t id) {
        if (id == kNone)
            return;
        uint64_t gone = id;
        const kq_status_t rc = policer_set(KQ_ACCESS_CMD_DESTROY, nullptr, &gone);
        if (rc == KQ_STATUS_SUCCESS)
            return;
        const row_t &row = row_of(group);
        HAL_BRX_ERR("ERR %s(%u) failed to Destroy policer %" PRIu64 ": %s", name_of(row), row.group, id,
                    kq_status_str(rc));
        unnamed_policers.push_back(id);
    };
    former_delete(HAL_BRX_L3_IP2ME_TRAP_GROUP, former_ip2me.id);
    former_delete(HAL_BRX_L2_LOCAL_TRAP_GROUP, former_catch_all.id);
}

} // namespace

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_trap_policer_init(void)
{
    // The policers stay in the chip from one bring-up to the next: run again
    // after an end, the start keeps the catch-all and ip2me policers the
    // groups are still bound to instead of making new ones beside them.
    for (row_t &row : brx_trap_policer_info_tbl) {
        if (row.copp_name && (kNodeGroups & (1ull << row.group)))
            add_group_nodes(row);
        if ((row.flags & HAL_BRX_TRAP_POL_CPU_POLICED) && !policer_start(row))
            return 0;
        if (row.flags & HAL_BRX_TRAP_POL_SW_LIMITER_OFF)
            sw_rate_limiter_disable(row);
    }
    hal_brx_rflx_policer_zof_init();
    keep_given_policers();
    hal_brx_trap_policer_update_end();
    if (zof_config_load(kPolicersConf, "/config/", "copp") < 0)
        HAL_BRX_ERR("ERR Failed to load trap-group policy config");
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_trap_policer_update(uint32_t group, const kq_policer_attributes_t *attr)
{
    if (group >= HAL_BRX_TRAP_GROUP_COUNT || !attr) {
        HAL_BRX_ERR("ERR unknown trap group %u, or group has no policer", group);
        return 0;
    }
    unnamed_policers_destroy_again();
    row_t &row = row_of(group);
    if (attr->meter_type != row.sdk_attr.meter_type)
        return 1;
    const bool owns = row.policer_id != kNone &&
                      (row.policer_id != catch_all_policer.id || group == HAL_BRX_L2_LOCAL_TRAP_GROUP) &&
                      (row.policer_id != ip2me_policer.id || group == HAL_BRX_L3_IP2ME_TRAP_GROUP);
    if (owns) {
        const kq_policer_attributes_t before = row.sdk_attr;
        bool edited = false;
        if (!(row.flags & HAL_BRX_TRAP_POL_UPDATED) && rates_differ(*attr, row.sdk_attr)) {
            uint64_t id = row.policer_id;
            const kq_status_t rc = policer_set(KQ_ACCESS_CMD_EDIT, attr, &id);
            if (rc != KQ_STATUS_SUCCESS) {
                // The policer keeps its rates: nothing here changes either.
                HAL_BRX_ERR("ERR group %s failed to edit policer: %s", name_of(row), kq_status_str(rc));
                return 0;
            }
            HAL_BRX_INFO("group %s type %u cir %u cbs %u ebs %u policer id: %" PRIu64, name_of(row), attr->meter_type,
                         attr->cir, attr->cbs, attr->ebs, row.policer_id);
            copy_rates(row.sdk_attr, *attr);
            edited = true;
        }
        if (!hal_brx_trap_policer_bind_set(row, row.policer_id)) {
            // The update fails whole: an edited policer gets its rates back.
            uint64_t id = row.policer_id;
            if (edited && policer_set(KQ_ACCESS_CMD_EDIT, &before, &id) == KQ_STATUS_SUCCESS)
                row.sdk_attr = before;
            return 0;
        }
        if (edited && group == HAL_BRX_L2_LOCAL_TRAP_GROUP)
            copy_rates(catch_all_policer.attr, *attr);
        if (edited && group == HAL_BRX_L3_IP2ME_TRAP_GROUP)
            copy_rates(ip2me_policer.attr, *attr);
        row.flags |= HAL_BRX_TRAP_POL_UPDATED;
        return 1;
    }
    HAL_BRX_DBG("Create Policer for trap_group %s", name_of(row));
    const kq_policer_attributes_t before = row.sdk_attr;
    const uint64_t had = row.policer_id;
    row.sdk_attr = *attr;
    if (!hal_brx_trap_group_policer_create(row, true)) {
        // The group stays on the policer it had, with its attributes.
        row.sdk_attr = before;
        HAL_BRX_ERR("ERR unknown trap group %u, or group has no policer", group);
        return 0;
    }
    if (!hal_brx_trap_policer_bind_set(row, row.policer_id)) {
        // The group stays on the policer it had; the new one, bound to
        // nothing, goes again (or, refused, waits for the next update).
        hal_brx_policer_delete(row);
        if (row.policer_id != kNone)
            unnamed_policers.push_back(row.policer_id);
        row.policer_id = had;
        row.sdk_attr = before;
        return 0;
    }
    if (group == HAL_BRX_L3_IP2ME_TRAP_GROUP)
        ip2me_policer = {row.policer_id, row.sdk_attr};
    if (group == HAL_BRX_L2_LOCAL_TRAP_GROUP)
        catch_all_policer = {row.policer_id, row.sdk_attr};
    row.flags |= HAL_BRX_TRAP_POL_UPDATED;
    return 1;
}

void hal_brx_span_to_cpu_trap_policer_update(void)
{
    row_of(HAL_BRX_SPAN_TRAP_GROUP).flags &= ~HAL_BRX_TRAP_POL_UPDATED;
}

HAL_BRX_NODISCARD uint8_t hal_brx_trap_policer_counter_get(hal_brx_backend *, uint32_t group, uint64_t *out)
{
    if (!out)
        return 0;
    *out = 0;
    if (group >= HAL_BRX_TRAP_GROUP_COUNT || row_of(group).policer_id == kNone)
        return 1;
    const uint64_t id = row_of(group).policer_id;
    const kq_status_t rc = kq_api_policer_counters_get(brx_handle, id, out);
    if (rc != KQ_STATUS_SUCCESS) {
        *out = 0;
        hal_brx_acl_errlog("trap group %d policer %" PRIu64 " counter failed: %s", static_cast<int>(group), id,
                           kq_status_str(rc));
        return 0;
    }
    return 1;
}

} // extern "C"
