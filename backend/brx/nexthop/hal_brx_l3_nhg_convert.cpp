// A layer-3 next-hop group's members become the next hops of an ECMP
// candidate: member weights (1 to 255) are mapped onto the small hardware
// weight budget, members on ports without carrier are dropped, and under
// adaptive routing weights are realised by pruning links towards each
// neighbour (link reduction) instead of by hardware weights.
#include <hal_core.h>
#include "core/hal_brx_status.h"
#include <hal_nexthop.h>
#include <hal_qos.h>
#include <hal_route.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "hal_brx_backend_slots_nexthop.h"
#include "hal_brx_ecmp.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_text.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_internal.h"
#include "hal_brx_l3_nexthop.h"
#include "hal_brx_ecmp_onlink.h"
#include "hal_brx_l3_nhg.h"
#include "hal_brx_l3_nhg_convert.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_info.h"

namespace {

// Paths that cannot carry traffic, and a path without a next-hop address.
constexpr uint32_t kPathInactive = 0x1E01u;
constexpr uint32_t kPathNullAddress = 0x100u;
// Added to the computed link count before the cast truncates it, so a fraction of about 0.75 or
// more rounds up: 1.8 becomes 2.05 and prunes 2 links, while 1.5 becomes 1.75 and prunes 1.
constexpr double kPruneFudge = 0.25;

// A weight of 0 means unset and counts as 1, so every listed member adds something to a total of
// raw weights.
uint32_t weight_of(const hal_next_hop &p)
{
    return p.weight ? p.weight : 1u;
}

bool is_port(const hal_next_hop &p)
{
    return p.ifkey.type == HAL_IF_TYPE_PORT;
}

// Byte 2 of the adaptive-routing configuration also turns weighted ECMP
// into link reduction.
HAL_BRX_NODISCARD bool ar_link_reduction()
{
    // The byte is read through a raw pointer, so this depends on the layout of the configuration
    // structure: moving its leading fields changes which setting is tested.
    return ar_config.enabled && reinterpret_cast<const uint8_t *>(&ar_config)[2];
}

// Euclid's algorithm. gcd(0, b) is b, so a member whose percentage rounded to 0 leaves the common
// divisor as it was, and the result is 0 only when both arguments are 0.
int gcd(int a, int b)
{
    return a == 0 ? b : gcd(b % a, a);
}

const char *mac_text(const uint8_t *mac, char *buf)
{
    return hal_mac_to_string(mac, buf);
}

// The buffer must hold at least 32 bytes for the fallback text. The result points into it, so two
// names in one log line need two buffers.
const char *ifname_of(const hal_next_hop &p, char *buf)
{
    buf[0] = '\0';
    if (!get_ifname(p.ifindex, buf) || !buf[0])
        std::snprintf(buf, 32, "ifindex %d", static_cast<int>(p.ifindex));
    return buf;
}

// Members towards one neighbour (by MAC) under link reduction.
struct neigh_group {
    uint8_t mac[6];
    // Taken from the first member of the run; later members of the run do not change it.
    uint32_t weight;
    // Members found in the run by pass 2, whatever the state of their ports.
    uint16_t count;
    // Members let through so far in pass 3; compared with count less prune to decide when the rest
    // of the run is left out.
    uint16_t added;
    // Links to leave out, computed in pass 3 when the first member below the top weight is met in
    // a run.
    uint16_t prune;
};

struct neigh_groups {
    std::vector<neigh_group> groups;  // few neighbours: a linear scan is cheapest
    // The result points into the vector, so it is valid only until the vector next grows or is
    // cleared. Pass 3 does neither, which lets it hold on to the pointer and update the counters
    // through it.
    neigh_group *find(const uint8_t *mac)
    {
        for (auto &g : groups)
            if (std::memcmp(g.mac, mac, 6) == 0)
                return &g;
        return nullptr;
    }
};

// Records the member's interface as pruned for this container and counts that on the interface.
// The table entry and the count go together: pruned_intf_readd() undoes both. The table must exist
// already; survey_members() allocates it whenever grouping holds, and pruning needs grouping.
void pruned_intf_add(hal_brx_backend *backend, hal_l3_nhg *nhg, hal_brx_ecmp *ecmp, const hal_next_hop &p)
{
    char name[64];
    void *v = nullptr;
    // A repeated conversion of the same container finds the entry of the previous one and must not
    // count the interface a second time.
    if (hash_table_find(ecmp->pruned_intf_ht, &p.ifkey, sizeof p.ifkey, &v)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "AR-WECMP: l3-nhg:%d NH interface %s pruned earlier", static_cast<int>(nhg->id),
                       ifname_of(p, name));
        return;
    }
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &p.ifkey);
    if (!ifp) {
        HAL_BRX_INFO_ON(HAL_BRX_LOG_NHG, "AR-WECMP: nhg %d, ifp not found for %s", static_cast<int>(nhg->id),
                        ifname_of(p, name));
        return;
    }
    ++ifp->ecmp_pruned_count;
    // One allocation serves as both key and value, so the value handed back when the entry is
    // deleted is the block to free.
    auto *copy = HAL_BRX_CALLOC_OF(hal_if_key, 1);
    *copy = p.ifkey;
    KESTD_FATAL_ASSERT(hash_table_add(ecmp->pruned_intf_ht, copy, sizeof *copy, copy));
    HAL_BRX_INFO_ON(HAL_BRX_LOG_NHG, "AR-WECMP: Added %s to pruned_intf_ht (count:%d), pruned_cnt in intf %d",
                    ifname_of(p, name), hash_table_count(ecmp->pruned_intf_ht),
                    static_cast<int>(ifp->ecmp_pruned_count));
}

void pruned_intf_readd(hal_brx_backend *backend, hal_l3_nhg *nhg, hal_brx_ecmp *ecmp, const hal_next_hop &p)
{
    // The table may be absent or empty, as when nothing was pruned for this container before; then
    // there is nothing to undo.
    if (!ecmp->pruned_intf_ht || !hash_table_count(ecmp->pruned_intf_ht))
        return;
    void *v = nullptr;
    // Only an interface that was recorded as pruned goes on from here, so the count drops once for
    // each time it was raised.
    if (!hash_table_delete(ecmp->pruned_intf_ht, &p.ifkey, sizeof p.ifkey, &v))
        return;
    // Released before the interface lookup, so the copy does not leak when the interface no longer
    // exists.
    std::free(v);
    char name[64];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "AR-WECMP: l3-nhg:%d NH interface %s earlier pruned, now added",
                   static_cast<int>(nhg->id), ifname_of(p, name));
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &p.ifkey);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "AR-WECMP: ifp not found for %s", ifname_of(p, name));
        return;
    }
    // The count must not go below zero; a mismatch with the table is only logged, and the member
    // is still used.
    if (!ifp->ecmp_pruned_count) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "ECMP: (%d, %d, %d) has pruned intf but ifp (%s) has pruned_cnt 0",
                       static_cast<int>(ecmp->ecmp_id.sdk_id), static_cast<int>(ecmp->ecmp_id.clone_id),
                       static_cast<int>(ecmp->ecmp_id.hal_id), ifname_of(p, name));
        return;
    }
    --ifp->ecmp_pruned_count;
}

// One conversion of a group's members into the next hops of its container,
// in the passes it makes over the members.
class nhg_conversion {
public:
    // The path count is the smaller of the group's member count and the paths in the next-hop
    // object, so neither is overrun. The percentage vector is sized from it, so the path count
    // must stay declared before the vector: members are initialised in declaration order.
    nhg_conversion(hal_brx_backend *backend, hal_l3_nhg *nhg, hal_brx_ecmp *ecmp, hal_nh_obj_t *nh, uint32_t members,
                   const char *text)
        : backend_(backend), nhg_(nhg), ecmp_(ecmp), data_(ecmp->ecmp_data), nh_(nh), members_(members),
          text_(text), paths_(std::min(members, hal_next_hop_num_paths_get(nh))),
          norm_(wecmp_wt_normalisation_enabled != 0), link_red_(ar_link_reduction()), pct_(paths_, 0)
    {
    }

    bool run()
    {
        // The order of the steps matters. The survey needs the percentages, the choice of link
        // reduction needs the survey's grouping, the total depends on that choice, and writing the
        // next hops uses all of them. The MPLS check comes before anything is written to the
        // container.
        settle_adaptive();
        if (!members_supported())
            return false;
        weights_as_percentages();
        survey_members();
        // All three must hold: the configuration asks for link reduction, every member's interface
        // is adaptive, and the members still formed clean neighbour runs at the end of the survey.
        // Otherwise no links are pruned for weight.
        reduce_ = link_red_ && all_ar_ && grouping_;
        weight_total();
        if (!write_next_hops())
            return false;
        return finish();
    }

private:
    // Adaptive routing holds for the whole group only when every member's
    // interface has it: settled before anything is written, so one container
    // never mixes adaptive SDK weights with weighted ones.
    void settle_adaptive()
    {
        all_ar_ = ar_config.enabled != 0;
        for (uint32_t i = 0; i < paths_ && all_ar_; ++i) {
            const hal_brx_if_t *ifp = hal_brx_ifp_get(backend_, &nh_->next_hops[i].ifkey);
            // An interface the backend does not know counts as not adaptive, which turns adaptive
            // routing off for the whole group.
            if (!ifp || !ifp->ar_enabled)
                all_ar_ = false;
        }
    }

    bool members_supported() const
    {
        // One MPLS member fails the whole group; it is not skipped while the others are used.
        for (uint32_t i = 0; i < paths_; ++i) {
            if (nh_->next_hops[i].via_family == HAL_AF_MPLS) {
                HAL_BRX_ERR("ERR NH: l3 nhg %s MPLS member not supported", text_);
                return false;
            }
        }
        return true;
    }

    // Pass 1: each weight as a percentage of the largest.
    void weights_as_percentages()
    {
        // The percentages stay 0 here. They are not used in this case, since weight_total() and
        // ip_hw_weight() take the raw weights when normalisation is off or there is a single path.
        if (!norm_ || paths_ <= 1)
            return;
        for (uint32_t i = 0; i < paths_; ++i) {
            const uint32_t w = weight_of(nh_->next_hops[i]);
            // The scale is 255, the largest possible weight, not the largest in this group. Weight
            // 255 gives 100; 128 gives 100 - rint(49.8) = 50; 1 gives 100 - rint(99.6) = 0.
            pct_[i] = w == 255 ? 100 : 100 - static_cast<int>(std::rintf(static_cast<float>(255 - w) * 100.0f / 255.0f));
        }
        // Seeds the common divisor, which survey_members() then folds over all the percentages.
        g_ = pct_[0];
    }

    // Pass 2: their common divisor, the neighbour groups, whether a member
    // survives the down-port pruning.
    void survey_members()
    {
        // With a single path the survey is skipped: no grouping starts, and the member is not
        // dropped for a port that is down, because no other could replace it.
        if (paths_ > 1) {
            neigh_group *cur = nullptr;
            for (uint32_t i = 0; i < paths_; ++i) {
                const hal_next_hop &p = nh_->next_hops[i];
                if (norm_)
                    g_ = gcd(pct_[i], g_);
                if (link_red_)
                    group_by_neighbour(i, p, cur);
                const hal_brx_port_info_entry *port = is_port(p) ? hal_brx_port_get(backend_, p.ifkey.id) : nullptr;
                // This is the reverse of the down-port test in member_pruned(), and the two must
                // stay in step. A member that is not a port, or whose port has no record, counts
                // as a survivor. When none survives, the down-port pruning is off and all members
                // stay candidates.
                if (!is_port(p) || !port || (port->carrier == 1 && !(p.flags & kPathInactive)))
                    keep_ = true;
            }
        }
        if (grouping_) {
            HAL_BRX_INFO_ON(HAL_BRX_LOG_NHG,
                            "AR-WECMP: l3-nhg %d max_nh_weight %d, neigh_group_ht count %d (all_nhs_ar_enabled %d)",
                            static_cast<int>(nhg_->id), static_cast<int>(max_weight_),
                            static_cast<int>(ngroups_.groups.size()), all_ar_ ? 1 : 0);
            // A table left from an earlier conversion of this container is kept with its entries,
            // so that interfaces pruned then can be recognised now.
            if (!ecmp_->pruned_intf_ht)
                ecmp_->pruned_intf_ht = hash_table_alloc(32);
        }
    }

    // Link reduction: members towards one neighbour come one after the other
    // with one weight; a group seen again, or with another weight, ends the
    // grouping.
    void group_by_neighbour(uint32_t i, const hal_next_hop &p, neigh_group *&cur)
    {
        const uint32_t w = weight_of(p);
        // Only the first member can start the grouping, and only with a weight above 1. Once
        // ended, it does not start again in this conversion.
        if (i == 0 && w > 1) {
            grouping_ = true;
            max_weight_ = w;
        }
        if (grouping_) {
            if (!cur || std::memcmp(cur->mac, p.mac, 6) != 0) {
                // The address differs from the current run but already has a group, so its members
                // are not adjacent. For neighbours A, A, B, A the fourth member ends the grouping
                // here, while A, A, B, B gives two groups of 2.
                if (neigh_group *seen = ngroups_.find(p.mac)) {
                    char mt[32];
                    HAL_BRX_INFO_ON(HAL_BRX_LOG_NHG,
                                    "AR-WECMP: l3-nhg %d neigh-group nh-mac %s NHs with different weights (%d, %d) ",
                                    static_cast<int>(nhg_->id), mac_text(p.mac, mt), static_cast<int>(seen->weight),
                                    static_cast<int>(w));
                    ngroups_.groups.clear();
                    grouping_ = false;
                    // Clearing the vector left this pointer dangling.
                    cur = nullptr;
                } else {
                    neigh_group ng{};
                    std::memcpy(ng.mac, p.mac, 6);
                    ng.weight = w;
                    ng.count = 1;
                    ngroups_.groups.push_back(ng);
                    // Taken after the insertion, because growing the vector may move the earlier
                    // groups.
                    cur = &ngroups_.groups.back();
                }
            } else {
                ++cur->count;
            }
        }
        max_weight_ = std::max(max_weight_, w);
    }

    // The total the hardware weights are scaled against; under link
    // reduction, the most links towards one neighbour instead.
    void weight_total()
    {
        if (paths_ > 1 && !reduce_) {
            for (uint32_t i = 0; i < paths_; ++i) {
                // The divisor is 0 only when every percentage is 0, that is, when all weights are
                // 1; the raw weights are then summed, which avoids dividing by 0. Otherwise the
                // percentages are reduced in place: weights 255 and 128 give 100 and 50, divisor
                // 50, shares 2 and 1, total 3.
                if (norm_ && g_ != 0) {
                    pct_[i] = static_cast<int>(std::rintf(static_cast<float>(pct_[i]) / static_cast<float>(g_)));
                    total_ += static_cast<uint32_t>(pct_[i]);
                } else {
                    total_ += weight_of(nh_->next_hops[i]);
                }
            }
            HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NHG: %d gcd %d cum_nh_weight %d", static_cast<int>(nhg_->id), g_,
                           static_cast<int>(total_));
        }
        // Neighbours with 4 and 3 links give 4, the full width against which member_pruned()
        // measures each neighbour.
        if (reduce_)
            for (const auto &ng : ngroups_.groups)
                v_links_ = std::max<uint32_t>(v_links_, ng.count);
    }

    // Pass 3: the next hops.
    bool write_next_hops()
    {
        // A group's members are written as listed, repeats included; only a
        // route's conversion drops a next hop equal to an earlier one.
        hal_brx::l3::ecmp_nh_emitter emitter(&data_, hal_brx::l3::ecmp_nh_emitter::duplicates::keep);
        // Tracks the neighbour run across iterations, so that member_pruned() plans a run once and
        // then counts its members.
        neigh_group *cur = nullptr;
        for (uint32_t i = 0; i < paths_; ++i) {
            hal_next_hop &p = nh_->next_hops[i];
            if (member_pruned(p, cur))
                continue;
            hal_brx_l3_neigh_t neigh;
            // An unresolved member is skipped without counting as pruned; the group still converts
            // if another member is written.
            if (!hal_nh_to_hw_neigh(backend_, &p, &neigh, 0)) {
                HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: failed to get hw neigh");
                continue;
            }
            if (neigh.flags & HAL_BRX_L3_NEIGH_SUPPRESSED)
                continue;
            kq_next_hop_t rec{};
            hal_brx_hw_next_hop_init(backend_, &rec);
            // Tunnel members keep this weight; only IP members get a share of the budget below.
            uint32_t hw_weight = 1;
            if (neigh.flags & HAL_BRX_L3_NEIGH_TUNNEL) {
                // Unlike an unresolved neighbour, a tunnel key that cannot be built fails the
                // whole conversion.
                if (!hal_brx_gre_nh_key_set(backend_, &p.ifkey, &rec))
                    return false;
            } else {
                rec.next_hop_key.type = HAL_BRX_NH_KEY_IP;
                rec.next_hop_key.next_hop_key_entry.ip.address = neigh.ip_addr;
                rec.next_hop_key.next_hop_key_entry.ip.rif = neigh.rif;
                hw_weight = ip_hw_weight(i, p);
                if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_NHG)) {
                    char ip[48];
                    hw_ip_addr_to_str(&neigh.ip_addr, ip);
                    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "ECMP: type ip, rif %d, ip %s", neigh.rif, ip);
                }
            }
            const uint32_t action = neigh.neigh_data.action;
            // One member whose neighbour drops or traps makes the whole group fail, even if others
            // could forward.
            if (action == KQ_ROUTER_ACTION_DROP || action == KQ_ROUTER_ACTION_TRAP) {
                HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "ECMP: ecmp action is not forward");
                return false;
            }
            emitter.emit(rec, 0, p.weight, p, hw_weight, action);
        }
        count_ = emitter.count();
        return true;
    }

    // Whether the member is left out of the container: its port is down or
    // inactive while another member survives, an adaptive port member has no
    // next-hop address, or link reduction prunes it towards its neighbour.
    bool member_pruned(const hal_next_hop &p, neigh_group *&cur)
    {
        const hal_brx_port_info_entry *port = is_port(p) ? hal_brx_port_get(backend_, p.ifkey.id) : nullptr;
        // A port without a record is not treated as down. The survivor condition keeps a group
        // whose ports are all down from losing every member here.
        if (keep_ && port && (port->carrier != 1 || (p.flags & kPathInactive))) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NHG: nhg-id %d ifi %d port %d carrier down/inactive; ignore nexthop for ecmp",
                           static_cast<int>(nhg_->id), static_cast<int>(p.ifindex), static_cast<int>(p.ifkey.id));
            ++data_.num_pruned;
            return true;
        }
        // This test does not ask for a survivor: if it matches every member, nothing is written
        // and finish() reports failure.
        if (all_ar_ && is_port(p) && (p.flags & kPathNullAddress)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "AR: nhg-id %d ifi %d port %d with null-nh-address; ignore nexthop for ecmp",
                           static_cast<int>(nhg_->id), static_cast<int>(p.ifindex), static_cast<int>(p.ifkey.id));
            ++data_.num_pruned;
            return true;
        }
        const uint32_t w_member = weight_of(p);
        // Members at the group's largest weight keep all their links; only lighter ones are
        // thinned out.
        if (!reduce_ || w_member >= max_weight_)
            return false;
        // A new run: its prune count is worked out once, on its first member to get here. If no
        // group is found, the member is kept.
        if (!cur || std::memcmp(cur->mac, p.mac, 6) != 0) {
            cur = ngroups_.find(p.mac);
            char mt[32];
            if (!cur) {
                HAL_BRX_ERR("ERR AR-WECMP: l3-nhg %d neigh-group not found for nh-mac:%s", static_cast<int>(nhg_->id),
                            mac_text(p.mac, mt));
            } else {
                // With a largest weight of 100, a member weight of 50 and 4 links at most, the
                // target is int(0.5 * 4 + 0.25) = 2 links to prune. A neighbour that has only 3
                // links already lacks one, so just 1 more is pruned and 2 remain in either case.
                const double ratio = static_cast<double>(w_member) / static_cast<double>(max_weight_);
                const int theo = static_cast<int>((1.0 - ratio) * v_links_ + kPruneFudge);
                const int local_down = cur->count < v_links_ ? static_cast<int>(v_links_ - cur->count) : 0;
                cur->prune = static_cast<uint16_t>(local_down < theo ? theo - local_down : 0);
                HAL_BRX_INFO_ON(HAL_BRX_LOG_NHG,
                                "AR-WECMP: neigh-group mac %s nh-count %d max-nh-count %d ratio %lf prune_ratio %lf "
                                "fudge %lf theo-nhs_prune %d local-link-down %d num_nhs_prune %d",
                                mac_text(cur->mac, mt), cur->count, static_cast<int>(v_links_), ratio, 1.0 - ratio,
                                kPruneFudge, theo, local_down, cur->prune);
            }
        }
        // The first members of a run are kept and the last ones pruned: with 4 links and 2 to
        // prune, the third and fourth are left out. A neighbour with a single link keeps it.
        if (cur && cur->count > 1 && cur->added >= cur->count - cur->prune) {
            char name[64];
            HAL_BRX_INFO_ON(HAL_BRX_LOG_NHG,
                            "AR-WECMP: l3-nhg:%d nexthop interface %s pruned for link-reduction (nh-cnt %d, "
                            "nh-add-cnt %d)",
                            static_cast<int>(nhg_->id), ifname_of(p, name), cur->count, cur->added);
            pruned_intf_add(backend_, nhg_, ecmp_, p);
            ++data_.num_pruned;
            return true;
        }
        if (cur)
            ++cur->added;
        // The member is used this time, so a record of it as pruned by an earlier conversion has
        // to go.
        pruned_intf_readd(backend_, nhg_, ecmp_, p);
        return false;
    }

    // The hardware weight of an IP member: its share of the total, scaled
    // down when the total exceeds the hardware budget; 1 under adaptive
    // routing, which weighs nothing in hardware.
    uint32_t ip_hw_weight(uint32_t i, const hal_next_hop &p) const
    {
        const uint32_t w_member = weight_of(p);
        uint32_t w = w_member;
        if (paths_ > 1 && !reduce_) {
            // Must be the same quantity that weight_total() summed, or the shares would not match
            // the total.
            const uint32_t v = norm_ ? static_cast<uint32_t>(pct_[i]) : w_member;
            w = v;
            // Scaled only when the total does not fit. With a budget of 16, shares 30 and 10
            // (total 40) become 12 and 4; shares 2 and 1 would stay as they are.
            if (total_ > wecmp_max_cum_wt)
                w = static_cast<uint32_t>(std::rintf(static_cast<float>(wecmp_max_cum_wt) * static_cast<float>(v) /
                                                     static_cast<float>(total_)));
            HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: idx %d nh_wt %d, arr_wt %d hw_wt %d", static_cast<int>(i),
                           static_cast<int>(p.weight), norm_ ? pct_[i] : 0, static_cast<int>(w));
        }
        // A share can be 0 after scaling, or because weight 1 normalised to 0 percent; the member
        // still has to receive traffic.
        if (!w)
            w = 1;
        return all_ar_ ? 1 : w;
    }

    // The container's order (adaptive: by key) and size, and the group's
    // adaptive flag.
    bool finish()
    {
        // Members may all have been pruned, suppressed or unresolved; an empty container is
        // refused.
        if (!count_) {
            HAL_BRX_INFO_ON(HAL_BRX_LOG_NHG, "NH: unresolved next hops (%d -> %d) for l3 nhg %s (pruned nexthops %d)",
                            static_cast<int>(members_), 0, text_, static_cast<int>(data_.num_pruned));
            return false;
        }
        // The flag is set or cleared on every conversion that gets this far, since
        // hal_brx_l3_nhg_ecmp_type_set() reads it afterwards. A single next hop has nothing to
        // adapt between and does not count as adaptive.
        if (all_ar_ && count_ > 1) {
            nhg_->flags |= HAL_L3_NHG_FLAG_ADAPTIVE;
            sort_by_key();
        } else {
            nhg_->flags &= ~HAL_L3_NHG_FLAG_ADAPTIVE;
        }
        if (count_ < data_.num_next_hops) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: resolved nexthops %d -> %d", static_cast<int>(data_.num_next_hops),
                           static_cast<int>(count_));
            // The arrays were sized for all members; this brings the recorded size down to the
            // next hops written. It comes after the sort, which works on the first entries of the
            // same arrays.
            hal_brx_ecmp_data_reinit(backend_, &data_, count_);
        }
        HAL_BRX_DBG_ON(
            HAL_BRX_LOG_NHG,
            "NH: converted %d NHs of nh-group %s to ecmp (%d,%d,%ld) (num-nexthops-pruned %d, pruned_intf_ht count %d)",
            static_cast<int>(members_), text_, static_cast<int>(ecmp_->ecmp_id.sdk_id),
            static_cast<int>(ecmp_->ecmp_id.clone_id), static_cast<long>(ecmp_->ecmp_id.hal_id),
            static_cast<int>(data_.num_pruned), ecmp_->pruned_intf_ht ? hash_table_count(ecmp_->pruned_intf_ht) : 0);
        return true;
    }

    // Each key moves together with its data element.
    void sort_by_key()
    {
        // Sorts indexes, not entries, because keys and data lie in two parallel arrays. The stable
        // sort leaves repeated members, whose keys are equal, in their listed order.
        std::vector<uint32_t> order(count_);
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return hal_brx_ecmp_data_nh_key_sort_cmp(&data_.nh_key[a], &data_.nh_key[b]) < 0;
        });
        // The reordered entries are gathered in temporaries first; writing straight into the
        // arrays would overwrite entries not yet moved.
        std::vector<hal_brx_ecmp_nh_key> keys(count_);
        std::vector<hal_brx_ecmp_nh_data> vals(count_);
        for (uint32_t i = 0; i < count_; ++i) {
            keys[i] = data_.nh_key[order[i]];
            vals[i] = data_.nh_data[order[i]];
        }
        std::copy(keys.begin(), keys.end(), data_.nh_key);
        std::copy(vals.begin(), vals.end(), data_.nh_data);
    }

    hal_brx_backend *backend_;
    hal_l3_nhg *nhg_;
    hal_brx_ecmp *ecmp_;
    // Refers to the container's own data, so what the passes write lands in the container
    // directly, also when the conversion fails later.
    hal_brx_ecmp_data &data_;
    hal_nh_obj_t *nh_;
    const uint32_t members_;
    const char *text_;
    const uint32_t paths_;
    const bool norm_;
    const bool link_red_;
    std::vector<int> pct_;
    // Replaced before use when normalisation applies; otherwise it appears only in the log.
    int g_ = 255;
    // Set when some member survives the down-port test; stays false for a single path.
    bool keep_ = false;
    bool all_ar_ = false;
    bool grouping_ = false;
    bool reduce_ = false;
    uint32_t total_ = 0;
    uint32_t max_weight_ = 0;
    uint32_t v_links_ = 0;
    uint32_t count_ = 0;
    neigh_groups ngroups_;
};

} // namespace

extern "C" {

uint8_t hal_brx_l3_nhg_global_shareable(hal_brx_backend *)
{
    return hal_shared_l3_groups_enabled();
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_nhg_global_shareable);

// Fills the container's next hops from the group: 1, or 0 when the group cannot be converted. The
// container's arrays must have room for every member, as hal_l3_nhg_to_ecmp() asserts.
HAL_BRX_NODISCARD uint8_t hal_l3_nhg_to_ecmp_data(hal_brx_backend *backend, hal_l3_nhg *nhg, hal_brx_ecmp *ecmp)
{
    hal_brx_ecmp_data &data = ecmp->ecmp_data;
    const uint32_t n = hal_l3_nhg_member_table_count(nhg);
    char text[64];
    hal_l3_nhg_to_string(nhg, text);
    data.action = KQ_ROUTER_ACTION_FORWARD;
    // The passes only increment this, so a count from an earlier conversion has to be cleared
    // first.
    data.num_pruned = 0;
    hal_nh_obj_t *nh = hal_l3_nhg_to_hal_nh(nhg);
    if (!nh)
        return 0;
    const bool ok = nhg_conversion(backend, nhg, ecmp, nh, n, text).run();
    if (!ok)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l3 nhg %s contains one or more unresolvable nexthops (pruned %d)", text,
                       static_cast<int>(data.num_pruned));
    // The next-hop object was obtained for this call and is released on success and failure alike;
    // the conversion must not keep pointers into it.
    hal_next_hop_destroy(nh);
    return ok ? 1 : 0;
}

void hal_brx_l3_nhg_ecmp_type_set(hal_brx_backend *backend, hal_l3_nhg *nhg, hal_brx_ecmp *ecmp)
{
    // Relies on the size and the group's adaptive flag that the conversion leaves behind, so it
    // must run after it. One next hop gives a static container even with resilient hashing
    // enabled, and the adaptive type below overrides both.
    ecmp->ecmp_type = hal_brx_ecmp_resilient_enabled(backend) && ecmp->ecmp_data.num_next_hops > 1
                          ? KQ_ECMP_TYPE_RESILIENT
                          : KQ_ECMP_TYPE_STATIC;
    if (nhg->flags & HAL_L3_NHG_FLAG_ADAPTIVE) {
        char text[64];
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NHG: l3nhg %s supports adaptive-routing nexthops %d",
                       hal_l3_nhg_to_string(nhg, text), static_cast<int>(ecmp->ecmp_data.num_next_hops));
        ecmp->flags |= HAL_BRX_ECMP_ADAPTIVE;
        ecmp->ecmp_type = KQ_ECMP_TYPE_ADAPTIVE;
    }
}

HAL_BRX_NODISCARD uint8_t hal_l3_nhg_to_ecmp(hal_brx_backend *backend, hal_l3_nhg *nhg, hal_brx_ecmp *ecmp)
{
    // The caller allocates the container's arrays for exactly the group's member count beforehand;
    // the conversion writes into them and can only shrink the size.
    KESTD_FATAL_ASSERT(ecmp->ecmp_data.nh_key && ecmp->ecmp_data.nh_data);
    KESTD_FATAL_ASSERT(ecmp->ecmp_data.num_next_hops == hal_l3_nhg_member_table_count(nhg));
    // Sharing needs both the global setting and a group that does not opt out. The bit is cleared
    // otherwise, so a reused container does not keep an old answer.
    if (hal_brx_l3_nhg_global_shareable(backend) && !(nhg->flags & HAL_L3_NHG_FLAG_NOT_SHAREABLE))
        ecmp->flags |= HAL_BRX_ECMP_SHAREABLE;
    else
        ecmp->flags &= static_cast<uint8_t>(~HAL_BRX_ECMP_SHAREABLE);
    char text[64];
    hal_l3_nhg_to_string(nhg, text);
    // On failure the container's type is left untouched, and the caller must not program what was
    // partly written.
    if (!hal_l3_nhg_to_ecmp_data(backend, nhg, ecmp)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: failed to convert l3 nh group %s nexthops to ecmp data", text);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: failed to convert hal l3nhg %s to ecmp", text);
        return 0;
    }
    hal_brx_l3_nhg_ecmp_type_set(backend, nhg, ecmp);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: converted hal l3nhg %s to ecmp (%d, %d, %ld)", text,
                   static_cast<int>(ecmp->ecmp_id.sdk_id), static_cast<int>(ecmp->ecmp_id.clone_id),
                   static_cast<long>(ecmp->ecmp_id.hal_id));
    return 1;
}

} // extern "C"
