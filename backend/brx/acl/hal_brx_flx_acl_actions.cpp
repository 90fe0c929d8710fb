// Flex ACL actions: the SDK actions of a rule copy in the order the chip
// applies them, the direction test of rules split between ingress and
// egress, the next hop of a policy route and the release of what a rule
// took for its hardware entries.
#include <cstring>

#include <hal_acl.h>

#include "nexthop/hal_brx_ecmp.h"
#include "hal_brx_acl_res.h"
#include "hal_brx_flx_acl.h"
#include "hal_brx_flx_acl_private.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_route.h"
#include "core/hal_brx_log.h"
#include "acl_apps/hal_brx_nat.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

// Each value goes unchanged into the type field of an SDK action, and most are also what
// eval_take_action tests against a direction. The two rewrite types, kSetDscpRewrite and
// kSetPcpRewrite, are not tested on their own: they follow the DSCP or PCP action they belong to.
enum action_type : uint32_t {
    kForward = 0,
    kTrap = 1,
    kCounter = 2,
    kMirror = 4,
    kPolicer = 5,
    kSetPrio = 6,
    kSetOuterVlanPri = 9,
    kSetSrcMac = 12,
    kSetDstMac = 13,
    kSetDscp = 14,
    kPbs = 16,
    kSetUserToken = 22,
    kUcRoute = 30,
    kSetDscpRewrite = 31,
    kSetPcpRewrite = 32,
    kEgressMirror = 33,
    kSetSipAddr = 46,
    kSetDipAddr = 47,
    kSetL4SrcPort = 50,
    kSetL4DstPort = 51,
    kPsample = 60,
};

// Trap ids.
constexpr uint32_t kTrapDynamicNat = 465;
constexpr uint32_t kTrapRule = 466;
constexpr uint32_t kTrapMirrorCpu = 467;
constexpr uint32_t kTrapMirrorCpuEgress = 468;
constexpr uint32_t kTrapFlags = 469;
constexpr uint32_t kTrapPolice = 471;

// Forward action values.
constexpr uint32_t kForwardDrop = 1;
// Used wherever a trap action goes with the drop, while kForwardDrop is for a drop without a trap.
// kForwardDefault only fills in for a policy route that has no usable next hop.
constexpr uint32_t kForwardDropTrapped = 2;
constexpr uint32_t kForwardDefault = 3;

// Appends typed actions to one rule copy. Callers may ignore a null result: when the list is full,
// hal_brx_flx_acl_rule_next_action_get marks the rule backend, and
// hal_brx_flx_acl_rule_desc_action_set turns that mark into a failure at its end.
struct action_writer {
    hal_acl_rule *rule;
    hal_brx_flx_acl_rule_t *fr;

    kq_flex_acl_action_t *add(uint32_t type)
    {
        kq_flex_acl_action_t *a = hal_brx_flx_acl_rule_next_action_get(rule, fr);
        if (a)
            a->type = type;
        return a;
    }
    // T decides how many bytes are written, so callers name it instead of letting a plain integer
    // choose the width. The value lands at byte offset at, and at plus sizeof value must stay
    // within fields.bytes.
    template <class T>
    kq_flex_acl_action_t *add(uint32_t type, T value, size_t at = 0)
    {
        kq_flex_acl_action_t *a = add(type);
        if (a)
            std::memcpy(a->fields.bytes + at, &value, sizeof value);
        return a;
    }
    void mac(uint32_t type, const uint8_t (&mac)[6])
    {
        if (kq_flex_acl_action_t *a = add(type))
            std::memcpy(a->fields.bytes, mac, sizeof mac);
    }
    void trap(uint32_t trap_id)
    {
        if (kq_flex_acl_action_t *a = add(kTrap)) {
            a->fields.raw[0] = 0;
            a->fields.raw[1] = trap_id;
        }
    }
    // Means something only right after a successful add: an empty list also gives 0, which looks
    // the same as the first action.
    uint32_t last_index() const { return fr->action_list.n ? static_cast<uint32_t>(fr->action_list.n - 1) : 0; }
};

uint8_t session_id_of(const void *session)
{
    return hal_brx_flx_span_session_sdk_id(session);
}

// A static translation must name one address and one port; a dynamic one
// needs the NAT feature on.  Anything else is not something this chip can
// express: the rule fails with a clear text rather than taking the daemon down.
HAL_BRX_NODISCARD bool nat_single(const hal_ip_addr_t &min, const hal_ip_addr_t &max, uint16_t pmin, uint16_t pmax)
{
    // Compares the whole address structure and not just the four IPv4 bytes, so any bytes behind
    // them must be equal in min and max too.
    return std::memcmp(&min, &max, sizeof(hal_ip_addr_t)) == 0 && pmin == pmax;
}

// Needs both the daemon's switch and a backend NAT configuration whose first 32-bit word is
// exactly 1. A missing configuration leaves the word at 0 and so counts as not ready.
bool dynamic_nat_ready(hal_brx_backend *backend)
{
    if (!hal_is_dynamic_nat_enabled())
        return false;
    const void *cfg = hal_brx_nat_config_get(backend);
    uint32_t configured = 0;
    if (cfg)
        std::memcpy(&configured, cfg, sizeof configured);
    return configured == 1;
}

void ip_text(const hal_ip_addr_t &a, char *buf, size_t n)
{
    std::snprintf(buf, n, "%u.%u.%u.%u", a.addr[0], a.addr[1], a.addr[2], a.addr[3]);
}

// Writes the translation of one side, source or destination. A single address becomes a
// set-address action, plus a set-port action if a port is given; a dynamic range becomes a trap
// instead. False comes only from refuse, which has already set HAL_BRX_FLX_B_ACTION_ERROR, so the
// caller can drop the result. A full action list still returns true and shows only in the rule's
// flags.
HAL_BRX_NODISCARD bool nat_actions(hal_brx_backend *backend, hal_acl_rule *rule, hal_brx_flx_rule_be *rbe, action_writer &w, bool source)
{
    const uint64_t f = rule->action_flags;
    // If a rule carries both the static and the dynamic flag of a side, it is handled as static
    // and the dynamic checks are skipped.
    const bool is_static = f & (source ? HAL_ACL_ACTION_SNAT_STATIC : HAL_ACL_ACTION_DNAT_STATIC);
    const char *kind = source ? "SNAT" : "DNAT";
    const hal_acl_snat &s = rule->action.nat.snat;
    const hal_acl_dnat &d = rule->action.nat.dnat;
    const uint64_t flags = source ? s.flags : d.flags;
    const hal_ip_addr_t &min = source ? s.src_ip_min : d.dst_ip_min;
    const hal_ip_addr_t &max = source ? s.src_ip_max : d.dst_ip_max;
    const uint16_t pmin = source ? s.src_port_min : d.dst_port_min;
    const uint16_t pmax = source ? s.src_port_max : d.dst_port_max;
    auto refuse = [&] {
        hal_brx_flx_chain_errlog(rbe->chain_be, "%s rule not supported", kind);
        rbe->flags_b |= HAL_BRX_FLX_B_ACTION_ERROR;
        return false;
    };
    char lo[16], hi[16];
    ip_text(min, lo, sizeof lo);
    ip_text(max, hi, sizeof hi);
    if (is_static) {
        if (!(flags & HAL_ACL_NAT_STATIC) || !nat_single(min, max, pmin, pmax))
            return refuse();
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "%s: ipv4 src ip %s - port %d", kind, lo, pmin);
    } else {
        if (!dynamic_nat_ready(backend))
            return refuse();
        if (flags & HAL_ACL_NAT_RANGE) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "D%s: ipv4 src ip (%s - %s) - port (%d- %d)", kind, lo, hi, pmin,
                           pmax);
            // One set-address action cannot express a range, so the packet is trapped, the forward
            // action is the drop that goes with a trap, and the function returns before any
            // address or port is rewritten.
            w.trap(kTrapDynamicNat);
            w.add<uint32_t>(kForward, kForwardDropTrapped);
            return true;
        }
        if (!nat_single(min, max, pmin, pmax))
            return refuse();
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "D%s: ipv4 src ip %s - port %d", kind, lo, pmin);
    }
    kq_ip_addr_t ip{};
    hal_ip_addr_to_hw(HAL_AF_INET, min.addr, &ip);
    w.add(source ? kSetSipAddr : kSetDipAddr, ip);
    // Port 0 means no port translation: only the address action is written and the packet keeps
    // its port.
    if (pmin)
        w.add<uint16_t>(source ? kSetL4SrcPort : kSetL4DstPort, pmin);
    return true;
}

} // namespace

extern "C" {

// Every action slot of a rule copy comes from here, which is what enforces
// HAL_BRX_FLX_RULE_ACTIONS_MAX. A full list gives null; the first refusal is logged and flagged on
// the rule backend, and later ones stay quiet so that one rule does not flood the log.
kq_flex_acl_action_t *hal_brx_flx_acl_rule_next_action_get(hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr)
{
    hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
    auto &list = fr->action_list;
    if (list.n >= HAL_BRX_FLX_RULE_ACTIONS_MAX) {
        if (rbe && !(rbe->flags_b & HAL_BRX_FLX_B_TOO_MANY_ACTIONS)) {
            hal_brx_flx_chain_errlog(rbe->chain_be, "too many actions in rule");
            rbe->flags_b |= HAL_BRX_FLX_B_TOO_MANY_ACTIONS;
        }
        return nullptr;
    }
    kq_flex_acl_action_t *a = hal_brx::flx::vec_push_slot(list);
    // The SDK rule carries its own count, so it has to follow the list at each push; a stale count
    // would leave the new action out.
    fr->r.flx_rule.action_count = static_cast<uint32_t>(list.n);
    return a;
}

// Tells whether this direction's copy of the rule carries the action. A rule on one side only
// takes everything. True does not mean supported: an action the direction cannot do is still
// reported as taken, but the rule is flagged and fails later.
bool eval_take_action(uint32_t action, hal_brx_flx_rule_desc *desc)
{
    hal_brx_flx_rule_be *rbe = desc->rule_be;
    const uint32_t dir = desc->direction;
    const uint32_t pe = rbe->pe_class_bmp;
    bool take = true;
    if (hal_brx_flx_pe_class_has_ingress(pe) && hal_brx_flx_pe_class_has_egress(pe)) {
        // Split rules: each half takes what the other cannot.
        switch (dir) {
        case HAL_BRX_ACL_DIR_INGRESS:
        case HAL_BRX_ACL_DIR_RIF_INGRESS:
            // Bits 0x30 of the class map stand for the egress half and 0xC0 for the
            // router-interface egress half. With only 0x30 present, an action egress allows is
            // left to egress, and one egress does not allow stays here. With both present, ingress
            // takes the action as soon as either half cannot.
            take = ((pe & 0x30u) && !hal_brx_flx_allowed_action_test(action, HAL_BRX_ACL_DIR_EGRESS)) ||
                   ((pe & 0xC0u) && !hal_brx_flx_allowed_action_test(action, HAL_BRX_ACL_DIR_RIF_EGRESS));
            break;
        default:
            take = hal_brx_flx_allowed_action_test(action, dir);
            break;
        }
    }
    // In a split rule the egress half takes only what it allows, so this error can arise there
    // only from the ingress half, when neither side can do the action.
    if (take && !hal_brx_flx_allowed_action_test(action, dir)) {
        hal_brx_acl_errlog("table %s chain %s region %s action %s is not supported", rbe->chain_be->xxtables_name,
                           rbe->chain_be->hook_name, hal_brx_dir_name_get(dir), hal_brx_flx_action_name_get(action));
        rbe->flags_b |= HAL_BRX_FLX_B_ACTION_ERROR;
    }
    return take;
}

// Fills the action list of one rule copy for the direction of desc. Errors do not stop it, except
// for a mirror with two targets: they gather in the rule backend's flags_b, which is not cleared
// here, so an error already recorded for the rule makes this call return 0 as well.
uint8_t hal_brx_flx_acl_rule_desc_action_set(hal_brx_backend *backend, hal_acl_rule *rule,
                                             hal_brx_flx_rule_desc *desc, hal_brx_flx_acl_rule_t *fr)
{
    hal_brx_flx_rule_be *rbe = desc->rule_be;
    const uint32_t dir = desc->direction;
    const uint64_t f = rule->action_flags;
    action_writer w{rule, fr};

    if (rbe->counter_id && eval_take_action(kCounter, desc))
        w.add<uint32_t>(kCounter, rbe->counter_id);
    if ((f & HAL_ACL_ACTION_SET_PRIO) && eval_take_action(kSetPrio, desc))
        w.add<uint8_t>(kSetPrio, static_cast<uint8_t>(rule->set_prio));
    if ((f & HAL_ACL_ACTION_SET_DSCP) && eval_take_action(kSetDscp, desc)) {
        w.add<uint8_t>(kSetDscp, static_cast<uint8_t>(rule->set_dscp));
        w.add<uint32_t>(kSetDscpRewrite, 1);
    }
    if ((f & HAL_ACL_ACTION_SET_PCP) && eval_take_action(kSetOuterVlanPri, desc)) {
        w.add<uint8_t>(kSetOuterVlanPri, static_cast<uint8_t>(rule->set_pcp));
        w.add<uint32_t>(kSetPcpRewrite, 1);
    }
    if ((f & HAL_ACL_ACTION_DROP) && eval_take_action(kForward, desc))
        w.add<uint32_t>(kForward, (f & HAL_ACL_ACTION_TRAP) ? kForwardDropTrapped : kForwardDrop);
    if ((f & HAL_ACL_ACTION_TRAP) && eval_take_action(kTrap, desc))
        w.trap(kTrapRule);
    // The direction test runs before the hook test, so a direction without policers fails the rule
    // even on the input hook. Where the direction is fine, an input rule simply gets no policer
    // action here.
    if ((f & (HAL_ACL_ACTION_POLICE | HAL_ACL_ACTION_POLICE_TRTCM)) && eval_take_action(kPolicer, desc) &&
        rbe->chain_be->hook != HAL_BRX_HOOK_INPUT) {
        kq_policer_attributes_t attr{};
        // The policer belongs to the rule backend, not to the copy. The first copy creates it and
        // later ones find policer_id set and share it, so the rule is metered once; creating one
        // per copy would lose the earlier id and leave nothing to release it by.
        if (!hal_brx_acl_rule_policer_attrib_get(backend, rule, &attr))
            rbe->flags_b |= HAL_BRX_FLX_B_ACTION_ERROR;
        else if (rbe->policer_id == HAL_BRX_ACL_POLICER_NONE)
            rbe->policer_id = hal_brx_acl_policer_set(backend, &attr);
        if (rbe->policer_id == HAL_BRX_ACL_POLICER_NONE) {
            rbe->flags_b |= HAL_BRX_FLX_B_ACTION_ERROR;
        } else {
            w.add<uint64_t>(kPolicer, rbe->policer_id);
            if (rule->action.police.cbs == 3) {
                w.trap(kTrapPolice);
                w.add<uint32_t>(kForward, kForwardDropTrapped);
            }
        }
    }
    if ((f & HAL_ACL_ACTION_TRAP_A) && (f & HAL_ACL_ACTION_TRAP_B)) {
        w.trap(kTrapFlags);
        w.add<uint32_t>(kForward, kForwardDropTrapped);
    }
    if (rbe->i2e_collapse_token && dir != HAL_BRX_ACL_DIR_EGRESS) {
        // The low 16 bits hold the token and the bits above them the constant 0xFFF: token 0x12
        // gives 0x0FFF0012. The mask on the token keeps a larger value from spilling into the
        // upper part. This token wins over a set_mark token, which is tried only when this branch
        // is not taken.
        w.add<uint32_t>(kSetUserToken, (rbe->i2e_collapse_token & 0xFFFFu) | (0xFFFu << 16));
    } else if (rbe->set_mark && eval_take_action(kSetUserToken, desc)) {
        w.add<uint32_t>(kSetUserToken, (rbe->set_mark->token & 0xFFFFu) | (0xFFFu << 16));
    }
    if (f & HAL_ACL_ACTION_POLICY_ROUTE) {
        hal_brx_pbr_info &pbr = rbe->pbr;
        // Cleared first, so that an index from an earlier programming cannot survive when no
        // action is written below.
        pbr.action_index = HAL_BRX_ACL_ID_NONE;
        if (eval_take_action(kUcRoute, desc)) {
            // The result only says whether something changed. What matters here is the state left
            // in pbr, which is read right after.
            hal_brx::dropped(hal_brx_flx_pbr_nh_resolve(backend, rule, rbe), hal_brx::why::known_otherwise);
            pbr.flags &= static_cast<uint8_t>(~HAL_BRX_PBR_ACTION_WRITTEN);
            if ((pbr.flags & HAL_BRX_PBR_NH_VALID) && pbr.route_action != 0 && pbr.route_action != 1) {
                // Route type 0 names an ECMP container, other types a router interface. The id
                // goes to byte 4 because raw[0] in front of it holds the selector, 0 or 1, set
                // once the slot is known to exist.
                kq_flex_acl_action_t *a = pbr.route_type == 0 ? w.add<uint32_t>(kUcRoute, pbr.ecmp_id, 4)
                                                              : w.add<uint16_t>(kUcRoute, pbr.rif, 4);
                if (a) {
                    a->fields.raw[0] = pbr.route_type == 0 ? 0 : 1;
                    pbr.action_index = w.last_index();
                    pbr.flags |= HAL_BRX_PBR_ACTION_WRITTEN;
                }
            }
            // Without a usable next hop the rule still gets a forward action, and action_index
            // points at it, so the policy route has a known place in the list. If the list is full
            // the index stays HAL_BRX_ACL_ID_NONE.
            if (!(pbr.flags & HAL_BRX_PBR_ACTION_WRITTEN)) {
                if (eval_take_action(kForward, desc)) {
                    if (w.add<uint32_t>(kForward, kForwardDefault))
                        pbr.action_index = w.last_index();
                } else {
                    hal_brx_acl_errlog("PBR: couldn't set default forward action for rule");
                }
            }
        }
    }
    const bool mirror = rbe->flags_a & HAL_BRX_FLX_A_MIRROR;
    if (mirror && !(rbe->flags_c & (HAL_BRX_FLX_C_MIRROR_CPU | HAL_BRX_FLX_C_PSAMPLE))) {
        // The two targets exclude each other. This is the one early return, so the NAT and MAC
        // actions below are not written for such a rule.
        if (rbe->span_session && rbe->pbs_entry) {
            hal_brx_acl_errlog("Valid PBS as well as span rules present");
            rbe->flags_b |= HAL_BRX_FLX_B_ACTION_ERROR;
            return 0;
        }
        if (rbe->span_session)
            w.add<uint8_t>(dir == HAL_BRX_ACL_DIR_EGRESS ? kEgressMirror : kMirror, session_id_of(rbe->span_session));
        else if (rbe->pbs_entry)
            w.add<uint32_t>(kPbs, rbe->pbs_entry->pbs_id);
        else
            rbe->flags_b |= HAL_BRX_FLX_B_ACTION_ERROR;
    }
    if (mirror && (rbe->flags_c & HAL_BRX_FLX_C_MIRROR_CPU) && (f & HAL_ACL_ACTION_MIRROR_CPU) &&
        eval_take_action(kTrap, desc))
        w.trap(dir == HAL_BRX_ACL_DIR_EGRESS || dir == HAL_BRX_ACL_DIR_RIF_EGRESS ? kTrapMirrorCpuEgress
                                                                                 : kTrapMirrorCpu);
    if (mirror && (rbe->flags_c & HAL_BRX_FLX_C_PSAMPLE) && (f & HAL_ACL_ACTION_PSAMPLE)) {
        if (rule->psample_group == 0) {
            hal_brx_acl_errlog("Psampling input missing with action of Mirror Psampling");
            rbe->flags_b |= HAL_BRX_FLX_B_ACTION_ERROR;
        } else if (rbe->span_session) {
            // The session id sits in byte 0 and the sample group from byte 4 on. Group 0 counts as
            // not given and was refused above.
            if (kq_flex_acl_action_t *a = w.add<uint8_t>(kPsample, session_id_of(rbe->span_session)))
                std::memcpy(a->fields.bytes + 4, &rule->psample_group, sizeof rule->psample_group);
        } else {
            hal_brx_acl_errlog(" psample span create failed");
            rbe->flags_b |= HAL_BRX_FLX_B_ACTION_ERROR;
        }
    }
    // A refused translation has already flagged the rule, so the result is dropped here and the
    // failure comes out through the final return. Rules without the IPv4 flag get no translation
    // action.
    if ((f & (HAL_ACL_ACTION_SNAT_STATIC | HAL_ACL_ACTION_SNAT_DYNAMIC)) && (rbe->flags_b & HAL_BRX_FLX_B_IPV4))
        hal_brx::dropped(nat_actions(backend, rule, rbe, w, true), hal_brx::why::known_otherwise);
    if ((f & (HAL_ACL_ACTION_DNAT_STATIC | HAL_ACL_ACTION_DNAT_DYNAMIC)) && (rbe->flags_b & HAL_BRX_FLX_B_IPV4))
        hal_brx::dropped(nat_actions(backend, rule, rbe, w, false), hal_brx::why::known_otherwise);
    if (f & HAL_ACL_ACTION_SET_SMAC)
        w.mac(kSetSrcMac, rule->action.mac.src);
    if (f & HAL_ACL_ACTION_SET_DMAC)
        w.mac(kSetDstMac, rule->action.mac.dst);
    return (rbe->flags_b & (HAL_BRX_FLX_B_ACTION_ERROR | HAL_BRX_FLX_B_TOO_MANY_ACTIONS)) ? 0 : 1;
}

// Looks up the route for the rule's prefix and stores the next hop in rbe->pbr. Returns 1 if the
// type, id, route action or validity differs from what was stored, else 0. A rule that is not a
// policy route, or whose table is not a policy table, returns 0 with pbr untouched.
uint8_t hal_brx_flx_pbr_nh_resolve(hal_brx_backend *backend, hal_acl_rule *rule, hal_brx_flx_rule_be *rbe)
{
    const hal_acl_pbr &data = rule->action.pbr;
    if (!(rule->action_flags & HAL_ACL_ACTION_POLICY_ROUTE) || !hal_brx_is_pbr_tableid(backend, data.table_id))
        return 0;
    hal_brx_pbr_info &pbr = rbe->pbr;
    const bool was_valid = pbr.flags & HAL_BRX_PBR_NH_VALID;
    bool valid = false, changed = false;
    hal_route *route = nullptr;
    hal_route local{};
    hal_route_lpm_lookup(data.prefix.addr, data.family, data.table_id, &route);
    pbr.flags &= static_cast<uint8_t>(~HAL_BRX_PBR_CHANGED);
    route = hal_route_check_and_populate_default_route(&route, &local, static_cast<int>(data.table_id), 0);
    // Remembers what the lookup gave before a blackhole route is turned into no route; the cleanup
    // of local below depends on it, since route may be null by then.
    hal_route *found = route;
    if (route && hal_route_next_hop_is_blackhole(route))
        route = nullptr;
    if (!route) {
        pbr.flags |= HAL_BRX_PBR_NO_ROUTE;
        HAL_BRX_INFO("PBR: no route info");
    } else {
        pbr.flags &= static_cast<uint8_t>(~HAL_BRX_PBR_NO_ROUTE);
        hal_brx_l3_uc_route_t hw{};
        if (!hal_route_old_hw_route_get(backend, route, &hw, 0)) {
            pbr.flags |= HAL_BRX_PBR_NO_HW_ROUTE;
            HAL_BRX_INFO("PBR: no h/w route info");
        } else {
            pbr.flags &= static_cast<uint8_t>(~HAL_BRX_PBR_NO_HW_ROUTE);
            changed |= pbr.route_type != hw.data.type;
            pbr.route_type = hw.data.type;
            if (hw.data.type == KQ_UC_ROUTE_TYPE_NEXT_HOP) {
                // The rule's first ECMP user numbers it; its copies (held
                // parts, a take-over) carry the number, so live rule backends
                // never share a user.
                static uint32_t last_pbr_user_id;
                // Counting starts at 1 because 0 means that no number has been given yet. A rule
                // resolved again keeps its number.
                if (!pbr.user_id)
                    pbr.user_id = ++last_pbr_user_id;
                std::memcpy(&pbr.rule, rule, sizeof pbr.rule);
                pbr.route = route;
                hal_brx_ecmp *ecmp = nullptr;
                // A successful call alone is not enough: without a container, or with one whose
                // SDK id is still 0, the next hop stays invalid and the caller writes the default
                // forward action.
                if (hal_brx_pbr_ecmp_get(backend, &pbr, &ecmp) && ecmp && ecmp->ecmp_id.sdk_id) {
                    valid = true;
                    changed |= pbr.ecmp_id != ecmp->ecmp_id.sdk_id;
                    pbr.ecmp_id = ecmp->ecmp_id.sdk_id;
                }
                // local lives on this stack frame, so a pointer to it must not stay in the rule
                // backend after the return.
                if (route == &local)
                    pbr.route = nullptr;
            } else if (hw.data.type == KQ_UC_ROUTE_TYPE_LOCAL) {
                changed |= pbr.rif != hw.data.uc_route_param.erif;
                pbr.rif = hw.data.uc_route_param.erif;
                valid = true;
            } else {
                HAL_BRX_INFO("PBR: non-forward route type %d", static_cast<int>(hw.data.type));
            }
            changed |= pbr.route_action != hw.data.action;
            pbr.route_action = hw.data.action;
        }
    }
    if (found == &local)
        hal_route_uninit(&local);
    // Losing or gaining the next hop is a change too. A route that vanishes leaves the stored ids
    // alone, so only this comparison reports it; a rule that had none and still has none returns
    // 0.
    changed |= valid != was_valid;
    if (valid)
        pbr.flags |= HAL_BRX_PBR_NH_VALID;
    else
        pbr.flags &= static_cast<uint8_t>(~HAL_BRX_PBR_NH_VALID);
    if (changed)
        pbr.flags |= HAL_BRX_PBR_CHANGED;
    return changed ? 1 : 0;
}

// Gives back what the rule holds and clears each reference as it goes. Most of them sit in the
// rule backend, so a second call for another copy of the same rule finds them empty and does not
// release them twice.
void hal_brx_flx_rule_desc_resources_release(hal_brx_backend *backend, hal_acl_rule *rule,
                                             hal_brx_flx_rule_desc *desc)
{
    hal_brx_flx_rule_be *rbe = desc->rule_be;
    // A backend marked as copied shares its ids with another holder. It only forgets them, because
    // giving them back here would take them from under that holder.
    const bool inherited = rbe->flags_c & HAL_BRX_FLX_C_COPIED;
    if (rbe->policer_id != HAL_BRX_ACL_POLICER_NONE) {
        if (!inherited)
            hal_brx_acl_policer_unset(backend, rbe->policer_id);
        rbe->policer_id = HAL_BRX_ACL_POLICER_NONE;
    }
    if (rbe->pbs_entry) {
        if (!inherited)
            hal_brx_acl_pbs_entry_put(backend, rbe->pbs_entry);
        rbe->pbs_entry = nullptr;
    }
    if (rbe->i2e_collapse_token) {
        if (!inherited)
            hal_brx_acl_user_token_free(backend, rbe->i2e_collapse_token);
        rbe->i2e_collapse_token = 0;
    }
    hal_brx_pbr_info &pbr = rbe->pbr;
    if (!inherited && hal_brx_pbr_holds_ecmp(&pbr)) {
        hal_brx::dropped(hal_brx_pbr_ecmp_put(backend, &pbr), hal_brx::why::logged);
        // With the flag cleared the container is not taken for usable any more, and a later
        // resolve that finds a next hop reports a change.
        pbr.flags &= static_cast<uint8_t>(~HAL_BRX_PBR_NH_VALID);
    }
    rbe->span_session = nullptr;
    hal_brx_flx_rule_port_range_release(backend, rule, desc);
    if (rbe->counter_id) {
        // The pull comes before the clear, or the packets counted since the last pull would be
        // lost to the rule. Both need the counter id, which is therefore zeroed last. The counter
        // itself is not freed here: counters are allocated and released in batches by their
        // region.
        if (inherited && !(rule->action_flags & HAL_ACL_ACTION_POLICY_ROUTE)) {
            hal_brx_flx_acl_rule_pull_flow_counters(backend, rule);
            hal_brx::dropped(hal_brx_acl_counter_clear(backend, rbe->counter_id), hal_brx::why::best_effort_cleanup);
        }
        rbe->counter_id = 0;
    }
}

} // extern "C"
