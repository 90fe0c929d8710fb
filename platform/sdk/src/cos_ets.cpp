// The model's egress scheduling hierarchies: one element list per logical
// port, seeded with the default hierarchy the first time the port is used.
#include <kq_api_cos_ets.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

using List = std::vector<kq_cos_ets_element_config_t>;

// The map is allocated on first use and not deleted, so code that runs during static
// initialisation can already reach it and nothing tears it down at exit. A List reference taken
// from it survives the insertion of other ports, but not the clear() at reset.
std::unordered_map<uint32_t, List> &lists()
{
    static auto *m = new std::unordered_map<uint32_t, List>;
    return *m;
}

// Lists answered last element first (kq_sim_cos_ets_answer_reversed).
bool g_answer_reversed = false;

// Value-initialising e leaves both shapers off with zero rates, so only the scheduling fields need
// setting. DWRR starts enabled with weight 1 on each level except the port.
kq_cos_ets_element_config_t element(uint8_t level, uint8_t index, uint8_t parent)
{
    kq_cos_ets_element_config_t e{};
    e.element_hierarchy = level;
    e.element_index = index;
    e.next_element_index = parent;
    e.dwrr_enable = level != KQ_COS_ETS_LEVEL_PORT;
    e.dwrr = 1;
    e.dwrr_weight = 1;
    return e;
}

// Builds 35 elements: one port, one group, 16 subgroups and 17 queues. They have to be appended in
// the order that before() defines, because put() later runs a binary search over this same list.
List default_list()
{
    List l{element(KQ_COS_ETS_LEVEL_PORT, 0, 0), element(KQ_COS_ETS_LEVEL_GROUP, 0, 0)};
    for (uint8_t i = 0; i < 16; ++i)
        l.push_back(element(KQ_COS_ETS_LEVEL_SUBGROUP, i, 0));
    // Queue parents wrap after eight: queue 7 goes to subgroup 7, queue 8 back to 0, queue 15 to 7
    // and queue 16 to 0. Subgroups 8 to 15 therefore start without a queue.
    for (uint8_t i = 0; i <= 16; ++i)
        l.push_back(element(KQ_COS_ETS_LEVEL_QUEUE, i, static_cast<uint8_t>(i % 8)));
    return l;
}

List &list_of(uint32_t lid)
{
    // try_emplace reports whether the port was new. The defaults are filled in only then, so a
    // list that was emptied by a destroy stays empty and is not seeded again.
    auto [it, made] = lists().try_emplace(lid);
    if (made)
        it->second = default_list();
    return it->second;
}

// Accepts an element when its level is known, its index fits that level and its switches are 0 or
// 1. Port, group and PTP levels keep max_index at 0, so index 0 is their only one.
bool valid(const kq_cos_ets_element_config_t &e)
{
    uint32_t max_index = 0;
    switch (e.element_hierarchy) {
    case KQ_COS_ETS_LEVEL_PORT:
    case KQ_COS_ETS_LEVEL_GROUP:
    case KQ_COS_ETS_LEVEL_PTP:
        break;
    case KQ_COS_ETS_LEVEL_SUBGROUP:
        max_index = 15;
        break;
    case KQ_COS_ETS_LEVEL_QUEUE:
        max_index = 16;
        break;
    default:
        return false;
    }
    return e.element_index <= max_index && e.dwrr_weight <= 100 && e.dwrr <= 1 && e.dwrr_enable <= 1 &&
           e.min_shaper_enable <= 1 && e.max_shaper_enable <= 1;
}

// An element is identified by level and index alone; parent, weight and shapers play no part in
// the match. Returns l.end() when there is none.
List::iterator find(List &l, const kq_cos_ets_element_config_t &e)
{
    return std::find_if(l.begin(), l.end(), [&](const kq_cos_ets_element_config_t &x) {
        return x.element_hierarchy == e.element_hierarchy && x.element_index == e.element_index;
    });
}

// Where an element belongs: a chip keeps its hierarchy, port first, then
// groups, subgroups and queues, each level by index, whatever order the
// elements were written in.
bool before(const kq_cos_ets_element_config_t &a, const kq_cos_ets_element_config_t &b)
{
    return a.element_hierarchy != b.element_hierarchy ? a.element_hierarchy < b.element_hierarchy
                                                      : a.element_index < b.element_index;
}

// Replaces the element with the same level and index, or inserts it at its sorted place. If
// subgroup 3 was destroyed and is written again, upper_bound puts it back between subgroups 2 and
// 4. The list must already be sorted by before().
void put(List &l, const kq_cos_ets_element_config_t &e)
{
    auto it = find(l, e);
    if (it != l.end())
        *it = e;
    else
        l.insert(std::upper_bound(l.begin(), l.end(), e, before), e);
}

// Each port's scheduler elements that differ from the chip's defaults (a
// port's list is made whole at its first read or write), in the chip's
// picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("cos_ets", [](std::vector<std::string> &out) {
    // Both sides are compared as sorted text, since set_symmetric_difference and binary_search
    // need sorted ranges.
    static const List fresh = default_list();
    std::vector<std::string> defaults;
    for (const kq_cos_ets_element_config_t &d : fresh)
        defaults.push_back(registry::raw(d));
    std::sort(defaults.begin(), defaults.end());
    for (const auto &[lid, list] : lists()) {
        if (registry::port_gone(lid))
            continue;
        std::vector<std::string> elements;
        for (const kq_cos_ets_element_config_t &e : list)
            elements.push_back(registry::raw(e));
        std::sort(elements.begin(), elements.end());
        std::vector<std::string> changed;
        // The symmetric difference keeps texts found on one side only. An edited element thus
        // gives two lines: its new text, and "without" followed by the default it replaced. A
        // destroyed default gives just the "without" line.
        std::set_symmetric_difference(elements.begin(), elements.end(), defaults.begin(), defaults.end(),
                                      std::back_inserter(changed));
        for (const std::string &e : changed)
            out.push_back(registry::port_text(lid) +
                          (std::binary_search(elements.begin(), elements.end(), e) ? " " : " without ") + e);
    }
}, registry::Shown::attribute);

// Dropping the lists is enough to restore the defaults, as list_of() seeds a port again at its
// next use.
[[maybe_unused]] const bool kReset = on_reset([] {
    lists().clear();
    g_answer_reversed = false;
});
[[maybe_unused]] const bool kCalls = calls({"kq_api_cos_port_ets_element_get", "kq_api_cos_port_ets_element_set"});

}  // namespace

extern "C" {

kq_status_t kq_api_cos_port_ets_element_get(kq_api_handle_t handle, uint32_t log_port,
                                            kq_cos_ets_element_config_t *elements, uint32_t *count)
{
    Call c(__func__);
    c.args("lid=0x%x room=%u", log_port, count ? *count : 0u);
    return api_call(c, handle, [&] {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        const List &l = list_of(log_port);
        // No buffer or no room makes this a size query: a port with untouched defaults answers 35.
        if (!elements || *count == 0) {
            *count = static_cast<uint32_t>(l.size());
            return KQ_STATUS_SUCCESS;
        }
        const uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(l.size()));
        // Reversal applies to the whole list before the cut to n. With room for 2 on a default
        // port, the reversed answer is queue 16, then queue 15, not the first two elements
        // swapped.
        if (g_answer_reversed)
            std::copy_n(l.rbegin(), n, elements);
        else
            std::copy_n(l.begin(), n, elements);
        *count = n;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_ets_element_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                            const kq_cos_ets_element_config_t *elements, uint32_t count)
{
    Call c(__func__);
    if (c.recording()) {
        if (count == 1 && elements)
            c.args("cmd=%d lid=0x%x count=1 level=%u index=%u parent=%u dwrr_enable=%u dwrr=%u weight=%u "
                   "min_enable=%u min_rate=%u max_enable=%u max_rate=%u",
                   cmd, log_port, elements->element_hierarchy, elements->element_index,
                   elements->next_element_index, elements->dwrr_enable, elements->dwrr, elements->dwrr_weight,
                   elements->min_shaper_enable, elements->min_shaper_rate, elements->max_shaper_enable,
                   elements->max_shaper_rate);
        else
            c.args("cmd=%d lid=0x%x count=%u", cmd, log_port, count);
    }
    return api_call(c, handle, [&] {
        if (cmd != KQ_ACCESS_CMD_EDIT && cmd != KQ_ACCESS_CMD_DESTROY)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (count && !elements)
            return KQ_STATUS_PARAM_NULL;
        // All elements are validated before the list is touched, so a bad one fails the call with
        // nothing changed. This covers destroy too, although destroy matches on level and index
        // only.
        for (uint32_t i = 0; i < count; ++i)
            if (!valid(elements[i]))
                return KQ_STATUS_PARAM_ERROR;
        List &l = list_of(log_port);
        if (cmd == KQ_ACCESS_CMD_DESTROY) {
            // A destroy without elements empties the port but keeps its map entry, so the next
            // read reports 0 elements.
            if (count == 0) {
                l.clear();
                return KQ_STATUS_SUCCESS;
            }
            // Looks every element up before erasing, so one that is missing fails the call while
            // the list is still whole.
            for (uint32_t i = 0; i < count; ++i)
                if (find(l, elements[i]) == l.end())
                    return KQ_STATUS_ENTRY_NOT_FOUND;
            for (uint32_t i = 0; i < count; ++i)
                l.erase(find(l, elements[i]));
            return KQ_STATUS_SUCCESS;
        }
        for (uint32_t i = 0; i < count; ++i)
            put(l, elements[i]);
        return KQ_STATUS_SUCCESS;
    });
}

// Seeds the port's defaults if needed, then stores the element through put() as an edit would, but
// without passing it through valid(). The pointer must not be null.
void kq_sim_cos_ets_element_plant(uint32_t log_port, const kq_cos_ets_element_config_t *element)
{
    put(list_of(log_port), *element);
}

void kq_sim_cos_ets_answer_reversed(int on)
{
    g_answer_reversed = on != 0;
}

}  // extern "C"
