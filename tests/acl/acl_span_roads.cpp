// Roads of the ACL engine's mirror sessions, incremental install and route
// events, each after a cold start with four ports in service:
// - an install (slot 136) of a flow-based and a port-based mirror rule, which
//   makes, commits and enables two SDK sessions, then the cleanup (slot 138);
// - in non-atomic mode, an identical container installed over the installed
//   one (every chain taken over), then one with a changed rule (its chain
//   rebuilt), then the cleanups;
// - the update mode switched between installs, on corvane2 and on
//   corvane_a1 (no ATCAM: the containers build in a TCAM placeholder's
//   share, which goes back to the pool with the last one);
// - a route event (slot 147, flags 2) that resolves an ERSPAN collector:
//   the session is edited, gets its analyzer and runs; then the cleanup.
// A run ends failed when a step answers failure or the chip keeps an SDK
// session, region, ACL or key handle the road should have removed.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <hal_acl.h>
#include <kq_api_span.h>
#include <kq_sim.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include "core/hal_brx_backend.h"
#include "acl/hal_brx_backend_slots_acl.h"
#include "host_ifc/hal_brx_flx_span.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"
#include "tests/acl/flx_fixture.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

hal_brx_backend *g_h = nullptr;
std::vector<hal_if_key> g_ports;  // the ports in service, in port order

struct objects {
    uint32_t keys = 0, regions = 0, acls = 0;
    bool operator==(const objects &) const = default;
};
objects chip_objects()
{
    objects o;
    o.keys = kq_sim_object_count("acl_key");
    o.regions = kq_sim_object_count("acl_region");
    o.acls = kq_sim_object_count("acl");
    return o;
}

// A cold start; the road's own calls start after it.
bool acl_span_up()
{
    if (!cold_bring_up(&g_h))
        return false;
    for (uint32_t hp = 0; hp < hal_brx_port_count_get(g_h); ++hp)
        if (hal_brx_port_get(g_h, hp) && hal_brx_hal2lid(g_h, hp))
            g_ports.push_back(acl::if_key(HAL_IF_TYPE_PORT, hp));
    return g_ports.size() >= 3;
}

uint8_t tables_install(hal_acl_table *n, hal_acl_table *o)
{
    return hal_brx::backend_slot<slot::acl_install>(g_h)(g_h, n, o);
}
uint8_t table_cleanup(hal_acl_table *c) { return hal_brx::backend_slot<slot::acl_cleanup>(g_h)(g_h, c); }

// A flow-based rule (an IP match) mirroring to dest.
hal_acl_rule &mirror_rule(acl::flx_container &box, const hal_if_key &dest, uint8_t last_octet = 1)
{
    hal_acl_rule &r = box.rule();
    r.action_flags = HAL_ACL_ACTION_SPAN;
    r.match_flags |= HAL_ACL_MATCH_DST_IP;
    const uint8_t ip[4] = {10, 0, 0, last_octet};
    std::memcpy(r.dst_ip, ip, 4);
    std::memset(r.dst_mask, 0xFF, 4);
    r.action.span.count = 1;
    r.action.span.ifkeys[0] = dest;
    return r;
}

bool span_install()
{
    if (!acl_span_up())
        return false;
    const objects before = chip_objects();
    return road_steps([&] {
        acl::flx_container box(g_h);
        mirror_rule(box, g_ports[1]);
        // A bridge rule naming only an input port: a port-based session.
        hal_acl_rule &by_port = box.rule(0, HAL_ACL_FAMILY_EB, HAL_ACL_CHAIN_FORWARD);
        by_port.action_flags = HAL_ACL_ACTION_SPAN;
        box.ifs(by_port, true, {g_ports[0]}, "swp1");
        by_port.action.span.count = 1;
        by_port.action.span.ifkeys[0] = g_ports[2];
        hal_acl_table *c = box.classified();
        const bool installed = tables_install(c, nullptr) == 1 && kq_sim_object_count("span_session") == 2;
        const bool cleaned = table_cleanup(c) == 1;
        return installed && cleaned && kq_sim_object_count("span_session") == 0 && chip_objects() == before;
    });
}

// Drops in and out of the first two ports and a mirror rule; out_action
// changes the second chain.
void fill(acl::flx_container &box, uint32_t out_action)
{
    hal_acl_rule &in = box.rule();
    box.ifs(in, true, {g_ports[0]}, "swp1");
    in.action_flags = HAL_ACL_ACTION_DROP;
    hal_acl_rule &out = box.rule();
    box.ifs(out, false, {g_ports[1]}, "swp2");
    out.action_flags = out_action;
    mirror_rule(box, g_ports[2]);
}

// Steps the daemon sends one after another; a run whose step failed sends
// that step and the ones after it again (the steps before it took effect).
class step_run {
public:
    explicit step_run(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {}
    bool operator()()
    {
        for (; next_ < steps_.size(); ++next_)
            if (!steps_[next_]())
                return false;
        return true;
    }

private:
    std::vector<std::function<bool()>> steps_;
    size_t next_ = 0;
};

bool incremental_install()
{
    if (!acl_span_up())
        return false;
    kestd_acl_non_atomic_set(1);
    const objects before = chip_objects();
    acl::flx_container first(g_h), same(g_h), changed(g_h), empty(g_h);
    fill(first, HAL_ACL_ACTION_DROP);
    hal_acl_table *a = first.classified();
    if (tables_install(a, nullptr) != 1)
        return false;
    fill(same, HAL_ACL_ACTION_DROP);
    fill(changed, HAL_ACL_ACTION_ACCEPT);
    hal_acl_table *b = nullptr, *c = nullptr, *e = nullptr;
    // An install the daemon sends again comes classified again: a failed
    // install scratched what classification gave its rules.
    step_run steps({
        [&] { return tables_install(b = same.classified(), a) == 1; },
        [&] { return table_cleanup(a) == 1; },
        [&] { return tables_install(c = changed.classified(), b) == 1; },
        [&] { return table_cleanup(b) == 1; },
        // In non-atomic mode the cleanup leaves the installed container to
        // the next install: an empty one tears the last down.
        [&] { return tables_install(e = empty.classified(), c) == 1; },
        [&] {
            return table_cleanup(c) == 1 && kq_sim_object_count("span_session") == 0 && chip_objects() == before;
        },
    });
    return road_steps(steps);
}

// The daemon's ACL update mode switched at run time: a container installed
// in atomic mode (not swept), then, with the mode turned non-atomic, the
// same rules installed over it in place, and, with the mode back to atomic,
// changed rules installed beside it; an empty container installed in
// non-atomic mode tears the last down.
bool update_mode_change()
{
    if (!acl_span_up())
        return false;
    kestd_acl_non_atomic_set(0);
    const objects before = chip_objects();
    acl::flx_container first(g_h), same(g_h), changed(g_h), empty(g_h);
    fill(first, HAL_ACL_ACTION_DROP);
    hal_acl_table *a = first.classified();
    if (tables_install(a, nullptr) != 1)
        return false;
    return road_steps([&] {
        kestd_acl_non_atomic_set(1);
        fill(same, HAL_ACL_ACTION_DROP);
        hal_acl_table *b = same.classified();
        bool ok = tables_install(b, a) == 1;
        ok = table_cleanup(a) == 1 && ok;
        kestd_acl_non_atomic_set(0);
        fill(changed, HAL_ACL_ACTION_ACCEPT);
        hal_acl_table *c = changed.classified();
        ok = ok && tables_install(c, b) == 1;
        ok = table_cleanup(b) == 1 && ok;
        // the last container goes as in non-atomic mode: an empty one
        // installed over it tears it down
        kestd_acl_non_atomic_set(1);
        hal_acl_table *e = empty.classified();
        ok = ok && tables_install(e, c) == 1;
        ok = table_cleanup(c) == 1 && ok;
        return ok && kq_sim_object_count("span_session") == 0 && chip_objects() == before;
    });
}

bool route_event()
{
    if (!acl_span_up())
        return false;
    const objects before = chip_objects();
    acl::flx_container box(g_h);
    hal_acl_rule &r = box.rule();
    r.action_flags = HAL_ACL_ACTION_ERSPAN;
    r.match_flags |= HAL_ACL_MATCH_DST_IP;
    inet_pton(AF_INET, "10.0.0.1", r.dst_ip);
    std::memset(r.dst_mask, 0xFF, 4);
    inet_pton(AF_INET, "13.0.0.1", r.action.erspan.dst_ip.addr);
    inet_pton(AF_INET, "11.0.0.1", r.action.erspan.src_ip.addr);
    r.action.erspan.ttl = 64;
    hal_acl_table *c = box.classified();
    if (tables_install(c, nullptr) != 1)
        return false;
    step_run steps({
        [&] {
            hal_nh_path path{};
            path.ifkey = g_ports[2];
            path.mac[5] = 0x42;
            kestd_acl_route_add(0x0d000000, 8, &path);
            const bool followed = hal_brx::backend_slot<slot::acl_event_handler>(g_h)(g_h, c, 0x2) == 1;
            const hal_brx_flx_rule_be *rbe = acl::flx_container::rbe(r);
            const auto *s = rbe ? static_cast<const hal_brx_flx_span_session *>(rbe->span_session) : nullptr;
            kq_sim_span_session_t sdk{};
            return followed && s && kq_sim_object_get("span_session", s->sdk_session_id, sdk) && sdk.enabled == 1 &&
                   sdk.analyzer == hal_brx_hal2lid(g_h, g_ports[2].id);
        },
        [&] {
            return table_cleanup(c) == 1 && kq_sim_object_count("span_session") == 0 && chip_objects() == before;
        },
    });
    return road_steps(steps);
}

// What the roads' last container teardown lets fail: the road still sees
// every session, region, ACL and key handle go unless said.  The three
// roads each make some of its calls (only the incremental install restarts
// rule counters).
const std::vector<rule> kTeardown = shared_rules({
    {"kq_api_acl_group_set", times::last, end::failed, 0, true,
     "the teardown's last group write empties the RIF egress group: refused, the teardown answers failure and "
     "the next install or cleanup the retry sends writes the group first"},
    {"kq_api_acl_flex_key_set", times::last, end::failed, 0, false,
     "a key handle the chip keeps at the teardown is a debug line of the key code; the road sees it in the chip, "
     "and the engine destroys it again with the next install or cleanup the retry sends"},
    {"kq_api_acl_flex_rules_set", times::last, end::succeeded, 0, true,
     "a rule delete the chip refuses at the teardown is logged; the region still goes"},
    {"kq_api_acl_port_bind_set", times::last, end::failed, 0, true,
     "an unbind refused when the groups empty at the teardown: it answers failure, and the next install or "
     "cleanup the retry sends unbinds the ports still bound"},
    {"kq_api_flow_counter_bulk_set", times::last, end::failed, 0, true,
     "a counter batch the chip keeps at the teardown is kept by the engine: the teardown answers failure, and "
     "the next install or cleanup the retry sends releases it"},
    {"kq_api_bulk_counter_buffer_set", times::last, end::failed, 0, true,
     "a counter buffer the chip keeps at the teardown is kept by the engine: the teardown answers failure, and "
     "the next install or cleanup the retry sends releases it"},
    {"kq_api_span_analyzer_set", times::last, end::succeeded, 0, true,
     "the analyzer delete of the last session's teardown is logged; the session is destroyed all the same"},
    {"kq_api_span_session_state_set", times::last, end::succeeded, 0, true,
     "the disable of the last session's teardown is logged; the session is destroyed all the same"},
    {"kq_api_flow_counter_get", times::every, end::succeeded, 0, true,
     "a rule counter that cannot be read back for its restart is logged by the counter layer; the entry is "
     "written all the same"},
    {"kq_api_flow_counter_clear_set", times::every, end::succeeded, 0, true,
     "a rule counter that cannot be restarted is logged by the counter layer; the entry is written all the same"},
});

// The teardown's rules and more; the calls named in second are made twice
// in the whole run, the teardown's being the second.
std::vector<rule> with_teardown(std::vector<rule> more, std::initializer_list<const char *> second = {})
{
    for (rule r : kTeardown) {
        for (const char *target : second)
            if (std::string(target) == r.target)
                r.when = times::after_first;
        more.push_back(r);
    }
    return more;
}

// The last container of a road goes as in non-atomic mode: an empty
// container installed over it tears it down, and the cleanup that follows
// destroys again what the chip kept there.
const std::vector<rule> kEmptyInstallTeardown = {
    {"kq_api_acl_flex_key_set", times::last, end::succeeded, 0, false,
     "the last container's teardown is the empty install's: a key handle the chip keeps there (a debug line "
     "of the key code) is destroyed again by the cleanup that follows"},
    {"kq_api_span_session_set", times::after_first, end::succeeded, 0, true,
     "the session's destroy is the empty install's teardown: a session the chip keeps there is destroyed "
     "again by the cleanup that follows"},
    {"kq_api_acl_group_set", times::last, end::failed, 0, true,
     "the last group write is the empty install's swap back from the deny ACL: refused, the deny ACL would "
     "stay and drop all traffic, so the install answers failure and its retry swaps the lists in"},
    {"kq_api_acl_region_set", times::last, end::succeeded, 0, true,
     "the last container's teardown is the empty install's: a region the chip keeps there is destroyed again "
     "by the cleanup that follows"},
    {"kq_api_acl_set", times::last, end::succeeded, 0, true,
     "the last container's teardown is the empty install's: an ACL the chip keeps there is destroyed again by "
     "the cleanup that follows"},
    {"kq_api_flow_counter_bulk_set", times::last, end::succeeded, 0, true,
     "the last container's teardown is the empty install's: a counter batch the chip keeps there is released "
     "again by the cleanup that follows"},
    {"kq_api_bulk_counter_buffer_set", times::last, end::succeeded, 0, true,
     "the last container's teardown is the empty install's: a counter buffer the chip keeps there is released "
     "again by the cleanup that follows"},
};

// The same, for a road whose session is made and destroyed twice before the
// empty install's teardown: only that last destroy is the teardown's.
std::vector<rule> teardown_last_of(std::vector<rule> rules)
{
    for (rule &r : rules)
        if (r.when == times::after_first)
            r.when = times::last;
    return rules;
}

// On a chip without ATCAM the last region call is not the teardown's
// destroy but the TCAM placeholder's region, made again as the last
// container goes.
std::vector<rule> placeholder_last(std::vector<rule> rules)
{
    for (rule &r : rules)
        if (std::string(r.target) == "kq_api_acl_region_set" && r.when == times::last)
            r.why = "the placeholder region made again as the last container goes is refused: logged, the engine "
                    "keeps the TCAM share and the cleanup that follows makes it";
    return rules;
}

const road kAclSpanRoads[] = {
    {"corvane2_acl_span_install", "corvane2", road_four_ports, span_install, with_teardown({})},
    {"corvane2_acl_incremental_install", "corvane2", road_four_ports, incremental_install,
     with_teardown(with(kEmptyInstallTeardown,
                        {
                            {"kq_api_acl_flex_key_attr_get", times::last, end::succeeded, 0, false,
                             "the changed chain's new key handle is refused: the incremental attempt undoes "
                             "itself and the full non-atomic install that follows makes it again"},
                        }),
                   {"kq_api_span_analyzer_set", "kq_api_span_session_state_set"})},
    {"corvane2_acl_update_mode_change", "corvane2", road_four_ports, update_mode_change,
     with_teardown(teardown_last_of(kEmptyInstallTeardown))},
    // A chip without ATCAM: the TCAM share the containers build in goes
    // back to the placeholder pool with the last container.
    {"corvane_a1_acl_update_mode_change", "corvane_a1", road_four_ports, update_mode_change,
     with_teardown(placeholder_last(teardown_last_of(kEmptyInstallTeardown)))},
    {"corvane2_acl_route_event", "corvane2", road_four_ports, route_event,
     with_teardown({}, {"kq_api_flow_counter_bulk_set", "kq_api_bulk_counter_buffer_set",
                        "kq_api_span_analyzer_set", "kq_api_span_session_state_set"})},
};

SWEEP_ROADS(acl_span_roads, acl_span_sweep, ::testing::ValuesIn(kAclSpanRoads));

} // namespace
} // namespace sweep
