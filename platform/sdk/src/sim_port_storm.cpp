// Storm-control policers of the model: one per (logical port, storm-control
// id), kept as they were programmed.
#include <kq_api_port_feature.h>
#include <kq_api_port_readback.h>

#include <map>
#include <string>
#include <utility>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

using StormKey = std::pair<uint32_t, uint32_t>;

// An ordered map matters here: pairs compare by port first and then by id, so all policers of one
// port sit next to each other. port_storm_controls_drop walks that run.
std::map<StormKey, kq_port_storm_control_params_t> &storms()
{
    static auto *m = new std::map<StormKey, kq_port_storm_control_params_t>;
    return *m;
}

// Violations counted per policer; a policer removed forgets its count.
std::map<StormKey, uint64_t> &violations()
{
    // Sparse on purpose: a policer gets an entry only once violations are added to it, and the
    // counter read treats a missing entry as 0.
    static auto *m = new std::map<StormKey, uint64_t>;
    return *m;
}

// Tells whether a policer record can be stored: cir must be non-zero, and cbs and ebs must each
// lie in 4 to 24 inclusive. So cbs 4 with ebs 24 passes, while 3 or 25 in either field fails. A
// zero-filled record fails too.
bool params_valid(const kq_port_storm_control_params_t &p)
{
    auto exponent_ok = [](uint32_t e) { return e >= 4 && e <= 24; };
    return p.policer_params.cir != 0 && exponent_ok(p.policer_params.cbs) && exponent_ok(p.policer_params.ebs);
}

// Each port's storm-control policers and their rates, in the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("storm_control", [](std::vector<std::string> &out) {
    // Lines come out sorted by port and then id, with the port in decimal: port 0x10001, id 2, cir
    // 1000 reads "port 65537 id 2 cir 1000".
    for (const auto &[key, p] : storms())
        out.push_back("port " + std::to_string(key.first) + " id " + std::to_string(key.second) + " cir " +
                      std::to_string(p.policer_params.cir));
});

// Both maps are emptied together, since a count left behind would show up again under a policer
// added later with the same key.
[[maybe_unused]] const bool kReset = on_reset([] {
    storms().clear();
    violations().clear();
});
[[maybe_unused]] const bool kCalls = calls({"kq_api_port_storm_control_set", "kq_api_port_storm_control_get",
                                            "kq_api_port_storm_control_counters_get"});

}  // namespace

namespace kqsdk {

// Removes each policer of one port along with its count, and does nothing when the port has none.
// The walk starts at the first key not below (log_port, 0), which is the port's lowest id, and
// stops at the first key of another port.
void port_storm_controls_drop(uint32_t log_port)
{
    for (auto it = storms().lower_bound({log_port, 0}); it != storms().end() && it->first.first == log_port;) {
        // The count goes first because it->first refers into the node that the next line frees.
        // That erase returns the following element, so the loop header needs no increment.
        violations().erase(it->first);
        it = storms().erase(it);
    }
}

}  // namespace kqsdk

extern "C" {

kq_status_t kq_api_port_storm_control_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                          uint32_t storm_control_id,
                                          const kq_port_storm_control_params_t *params)
{
    Call c("kq_api_port_storm_control_set");
    // The fields are read for the log only when there is a record; a null params is logged without
    // them and left for the command itself to judge, as DELETE does not need one.
    if (params) {
        const kq_port_packet_types_t &t = params->packet_types;
        const kq_policer_attributes_t &a = params->policer_params;
        c.args("cmd=%d lid=0x%x id=%u uc=%u mc=%u bc=%u uuc=%u umc=%u cir=%u eir=%u cbs=%u ebs=%u", cmd, log_port,
               storm_control_id, t.uc, t.mc, t.bc, t.uuc, t.umc, a.cir, a.eir, a.cbs, a.ebs);
        c.record(params, sizeof(*params));
    } else {
        c.args("cmd=%d lid=0x%x id=%u", cmd, log_port, storm_control_id);
    }
    return api_call(c, handle, [&] {
        const StormKey key{log_port, storm_control_id};
        auto it = storms().find(key);
        switch (cmd) {
        case KQ_ACCESS_CMD_ADD:
        case KQ_ACCESS_CMD_EDIT:
            if (!params)
                return KQ_STATUS_PARAM_NULL;
            // Checked before the lookup result is used, so invalid parameters are reported even
            // when the entry would also be a duplicate or missing.
            if (!params_valid(*params))
                return KQ_STATUS_PARAM_ERROR;
            if (cmd == KQ_ACCESS_CMD_ADD && it != storms().end())
                return KQ_STATUS_ENTRY_ALREADY_EXISTS;
            if (cmd == KQ_ACCESS_CMD_EDIT && it == storms().end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Replaces the whole record, so an EDIT must carry every field it wants kept. The
            // violation count lives in the other map and survives the EDIT.
            storms()[key] = *params;
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_DELETE:
            if (it == storms().end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Same order as in port_storm_controls_drop: the key is borrowed from the iterator, so
            // the count must go before the policer does.
            violations().erase(it->first);
            storms().erase(it);
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_port_storm_control_get(kq_api_handle_t handle, uint32_t log_port, uint32_t storm_control_id,
                                          kq_port_storm_control_params_t *params)
{
    Call c("kq_api_port_storm_control_get");
    c.args("lid=0x%x id=%u", log_port, storm_control_id);
    return api_call(c, handle, [&] {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        auto it = storms().find({log_port, storm_control_id});
        if (it == storms().end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *params = it->second;
        return KQ_STATUS_SUCCESS;
    });
}


kq_status_t kq_api_port_storm_control_counters_get(kq_api_handle_t handle, uint32_t log_port,
                                                   uint32_t storm_control_id, uint64_t *counter)
{
    Call c("kq_api_port_storm_control_counters_get");
    c.args("lid=0x%x id=%u", log_port, storm_control_id);
    return api_call(c, handle, [&] {
        if (!counter)
            return KQ_STATUS_PARAM_NULL;
        const StormKey key{log_port, storm_control_id};
        // Existence is decided by the policer map, not by the counts: a policer without violations
        // answers success with 0, and only an absent policer answers KQ_STATUS_ENTRY_NOT_FOUND.
        if (!storms().count(key))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        auto it = violations().find(key);
        *counter = it == violations().end() ? 0 : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_port_storm_control_violations_add(uint32_t log_port, uint32_t storm_control_id, uint64_t n)
{
    const StormKey key{log_port, storm_control_id};
    // Refusing an unknown policer keeps the rule that each count belongs to a stored policer; the
    // index operator below would otherwise create an orphan.
    if (!storms().count(key))
        return -1;
    violations()[key] += n;
    return 0;
}

}  // extern "C"
