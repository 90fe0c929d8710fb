// Flex ACL show texts: the plan of a table per direction, the hardware
// status line of a policy-route rule and the backend lines of a rule's
// entries in one direction.  People and the daemon's show output read them
// as they stand, so wording, spacing and order are fixed.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "hal_brx_flx_acl.h"
#include "hal_brx_flx_acl_private.h"
#include "hal_brx_acl_res.h"
#include "core/hal_brx_log.h"
#include "utils/hal_brx_alloc.h"

namespace {

// Counts characters without the terminator, so a buffer for piece_buffer needs kPbrText + 1 bytes.
constexpr size_t kPbrText = 1024;

const char *yes_no(bool b)
{
    return b ? "yes" : "no";
}

// A text of at most 1024 characters built piece by piece; a piece that does
// not fit is cut.
struct piece_buffer {
    // Borrowed from the caller, who must hand it over as an empty string: it is printed even if no
    // piece was added.
    char *text;
    size_t used = 0;

    // The format attribute counts the implicit object as argument 1, hence 2 for fmt and 3 for the
    // first value.
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (used >= kPbrText)
            return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(text + used, kPbrText + 1 - used, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length the piece wanted, not what was written, so the sum is
        // clamped. With 1020 used, a piece of 10 writes 4 characters and used becomes 1024, after
        // which further pieces are dropped. A negative result leaves used as it was.
        if (n > 0)
            used = used + static_cast<size_t>(n) > kPbrText ? kPbrText : used + static_cast<size_t>(n);
    }
};

void route_present(piece_buffer &b, const hal_brx_pbr_info &pbr)
{
    // The flag records the absence of a route, so it is negated for the text; resolved() does the
    // same with its own flag.
    b.add(" route-present: %s,", yes_no(!(pbr.flags & HAL_BRX_PBR_NO_ROUTE)));
}
void resolved(piece_buffer &b, const hal_brx_pbr_info &pbr)
{
    b.add(" resolved: %s,", yes_no(!(pbr.flags & HAL_BRX_PBR_NO_HW_ROUTE)));
}
void nh_valid(piece_buffer &b, const hal_brx_pbr_info &pbr)
{
    b.add(" nh-valid: %s,", yes_no(pbr.flags & HAL_BRX_PBR_NH_VALID));
}
void nh_type(piece_buffer &b, const hal_brx_pbr_info &pbr)
{
    b.add(" nh-type: %s,", pbr.route_type == 0 ? "nh" : pbr.route_type == 1 ? "local" : "unkn");
}
void ecmp_rif(piece_buffer &b, const hal_brx_pbr_info &pbr)
{
    // Without a valid next hop neither ecmp_id nor rif is printed. Otherwise the route type
    // decides which of the two has a meaning.
    if (!(pbr.flags & HAL_BRX_PBR_NH_VALID))
        return;
    if (pbr.route_type == 0)
        b.add(" ecmp/rif: %#x,", pbr.ecmp_id);
    else if (pbr.route_type == 1)
        b.add(" ecmp/rif: %d,", static_cast<int>(pbr.rif));
    else
        b.add(" ecmp/rif: -,");
}
void action(piece_buffer &b, const hal_brx_pbr_info &pbr)
{
    b.add(" action: %s,", (pbr.flags & HAL_BRX_PBR_ACTION_WRITTEN) ? "route" : "noop");
}

bool policy_route(const hal_acl_rule *rule)
{
    return rule->action_flags & HAL_ACL_ACTION_POLICY_ROUTE;
}

} // namespace

extern "C" {

void hal_brx_flx_acl_plan_dump_all(hal_brx_backend *backend, hal_acl_table *table, uint32_t dir, std::FILE *out)
{
    const hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR policy-engine is NULL");
        return;
    }
    hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(table);
    // The direction is checked before it indexes the chain descriptors and the group binding
    // below.
    if (!tbe || dir >= HAL_BRX_ACL_DIR_COUNT)
        return;
    zof_printf(out, "  Direction: %s\n", hal_brx_dir_name_get(dir));
    for (uint32_t h = 0; h < HAL_BRX_CHAIN_HOOK_MAX; ++h)
        for (uint32_t x = 0; x < HAL_BRX_XXTABLES_TYPE_MAX; ++x) {
            // Chains are stored by type first and hook second, while the lines come out hook by
            // hook. Chain, descriptor and region are used without a null check, so a table backend
            // must have them all.
            const hal_brx_flx_chain_be *chain = tbe->chains[x][h];
            const hal_brx_flx_chain_desc *desc = chain->desc[dir];
            const hal_brx_flx_region_desc *region = desc->region_desc;
            zof_printf(out, "    %s chain %s: size %u width %u region_ID 0x%x ACL ID 0x%x, installed: %s\n",
                       chain->xxtables_name, chain->hook_name, region->size, chain->key_width,
                       region->region_group.region_id, desc->acl_id,
                       yes_no(region->flags & HAL_BRX_FLX_REGION_INSTALLED));
        }
    zof_printf(out, "    ACL Group ID: 0x%x\n", data->binding[dir].group_id);
    zof_printf(out, "\n");
}

// Returns 0 on all paths; a missing backend or a failed allocation shows in the text or the log,
// not in the result.
int hal_brx_flx_iprule_show(hal_brx_backend *, hal_acl_rule *rule, hal_brx_flx_rule_be *rbe, std::FILE *out)
{
    if (!rbe) {
        zof_printf(out, "hwstatus: unit: %u, installed: no", 0u);
        return 0;
    }
    auto *text = static_cast<char *>(HAL_BRX_TRY_CALLOC(kPbrText + 1, 1));
    // Printed before the allocation is checked, so the line still says the rule is installed when
    // the details cannot be built.
    zof_printf(out, "hwstatus: unit: %u, installed: yes,", 0u);
    if (!text) {
        HAL_BRX_ERR("ERR %s malloc failed", "hal_brx_flx_iprule_show");
        return 0;
    }
    piece_buffer b{text};
    if (policy_route(rule)) {
        route_present(b, rbe->pbr);
        resolved(b, rbe->pbr);
        nh_valid(b, rbe->pbr);
        // The type is printed here even without a valid next hop, unlike in
        // hal_brx_flx_rule_desc_show.
        nh_type(b, rbe->pbr);
        ecmp_rif(b, rbe->pbr);
        action(b, rbe->pbr);
    } else {
        b.add(" action: noop,");
    }
    zof_printf(out, "%s", text);
    std::free(text);
    return 0;
}

void hal_brx_flx_rule_desc_show(hal_acl_rule *rule, hal_brx_flx_rule_desc *desc, std::FILE *out)
{
    hal_brx_flx_rule_be *rbe = desc->rule_be;
    const hal_brx_flx_chain_be *chain = rbe->chain_be;
    if (!chain)
        return;
    const hal_brx_flx_region_desc *region = chain->desc[desc->direction]->region_desc;
    zof_printf(out, "  Backend: %s chain %s direction %s HW rule count %u @offset %u, installed: %s\n",
               chain->xxtables_name, chain->hook_name, hal_brx_dir_name_get(desc->direction), desc->entry_count,
               desc->first_offset, yes_no(region->flags & HAL_BRX_FLX_REGION_INSTALLED));
    // A counter id of 0 means no counter, whereas a missing policer has its own constant; both are
    // shown as -1.
    zof_printf(out, "           counter ID: %d policer ID: %d ",
               rbe->counter_id ? static_cast<int>(rbe->counter_id) : -1,
               rbe->policer_id == HAL_BRX_ACL_POLICER_NONE ? -1 : static_cast<int>(rbe->policer_id));
    if (rbe->pbs_entry && rbe->pbs_entry->pbs_id != HAL_BRX_ACL_ID_NONE)
        zof_printf(out, "PBS ID: %u ", rbe->pbs_entry->pbs_id);
    if (rbe->span_session) {
        zof_printf(out, "SPAN/ERSPAN ID: %u ", hal_brx_flx_span_session_sdk_id(rbe->span_session));
    }
    const uint8_t ranges[] = {rbe->l4_range_both_id, rbe->l4_range_dst_id, rbe->l4_range_src_id};
    bool any_range = false;
    for (uint8_t id : ranges)
        any_range = any_range || id != HAL_BRX_ACL_RANGE_NONE;
    // The offset of the first entry is turned into an index within the region. Range ids are
    // printed only if that index falls inside the region's entries and at least one id is set.
    if (hal_brx_flx_region_entry_index(region, desc->first_offset) < region->rule_entries.n && any_range) {
        zof_printf(out, "range IDs: ");
        for (uint8_t id : ranges)
            if (id != HAL_BRX_ACL_RANGE_NONE)
                zof_printf(out, "%u ", id);
    }
    if (policy_route(rule)) {
        // Held on the stack, so unlike the status line this text cannot fail for lack of memory.
        char text[kPbrText + 1] = "";
        piece_buffer b{text};
        route_present(b, rbe->pbr);
        resolved(b, rbe->pbr);
        nh_valid(b, rbe->pbr);
        if (rbe->pbr.flags & HAL_BRX_PBR_NH_VALID) {
            nh_type(b, rbe->pbr);
            ecmp_rif(b, rbe->pbr);
        }
        action(b, rbe->pbr);
        zof_printf(out, "\n           PBR:%s", text);
    }
    zof_printf(out, "\n");
}

} // extern "C"
