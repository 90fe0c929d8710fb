// Roads of the operator's CPU policer writes under /config/copp/<group>/:
// after a cold start (not swept), a group's rate and burst are written to a
// new value and back, and its policing is switched off and on again; a run
// ends failed when a write answers an error or a node does not read back
// what was written.  A run that failed sends the writes again, as the
// operator would, and the chip must then be the fault-free run's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <kestd_test.h>
#include <kq_sim_objects.h>

#include "core/hal_brx_platform_kqd.h"
#include "host_ifc/hal_brx_host_ifc_policer.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace sweep {
namespace {

// Writes the node and reads it back; false when the write answered an error
// or the node reads otherwise.
bool copp_write(const std::string &path, const std::string &value)
{
    return kestd::zof_write(path.c_str(), value.c_str()) == 0 && kestd::zof_read(path.c_str()) == value + "\n";
}

// The group's rate and burst to a new value and back, then its policing off
// and on.
bool copp_writes(const char *group, bool rates, bool enable)
{
    if (!cold())
        return false;
    const std::string node = std::string("/config/copp/") + group;
    std::string start[2];
    const char *leaf[2] = {"/rate", "/burst"};
    for (int i = 0; i < 2; ++i) {
        start[i] = kestd::zof_read((node + leaf[i]).c_str());
        if (start[i].empty())
            return false;
        start[i].pop_back();
    }
    return road_steps([&] {
        bool ok = true;
        for (int i = 0; rates && i < 2; ++i) {
            ok = ok && copp_write(node + leaf[i], std::to_string(std::stoul(start[i]) + 100));
            ok = ok && copp_write(node + leaf[i], start[i]);
        }
        if (enable)
            ok = ok && copp_write(node + "/enable", "0") && copp_write(node + "/enable", "1");
        return ok;
    });
}

// A group's own policer on two partitions (the second as a two-partition
// profile lists it) given up by a switch-off, with the catch-all disabled so
// that the switch-off binds nothing after it: its last call is partition 1's
// unbind.  A refused unbind on either partition must leave the group on its
// policer everywhere, and the write sent again must take it off.
bool copp_two_partitions_disable()
{
    disable_catch_all = 1;
    if (!cold() || catch_all_policer.id != HAL_BRX_POLICER_ID_NONE)
        return false;
    auto *grown =
        static_cast<hal_brx_swid_entry *>(std::realloc(brx_swid_kvec.entries, 2 * sizeof(hal_brx_swid_entry)));
    if (!grown)
        return false;
    grown[1] = grown[0];
    grown[1].swid = 1;
    brx_swid_kvec = {2, 2, grown};
    if (!copp_write("/config/copp/bgp/rate", "600"))
        return false;
    return road_steps([&] { return copp_write("/config/copp/bgp/enable", "0"); });
}

bool copp_own_rates() { return copp_writes("bgp", true, false); }
bool copp_own_enable() { return copp_writes("bgp", false, true); }
bool copp_shared_rates() { return copp_writes("arp", true, false); }
bool copp_shared_enable() { return copp_writes("arp", false, true); }
bool copp_catch_all() { return copp_writes("catch_all", true, true); }

// The writes' own calls come before the bring-up's rules for the same calls.
const std::vector<rule> kCoppWriteRules = with(
    {
        {"kq_api_policer_set", times::last, end::failed, 0, true,
         "a rate or policing the chip refuses fails the write; the node reads the rate in force again"},
        {"kq_api_host_ifc_policer_bind_set", times::last, end::failed, 0, true,
         "a bind or unbind the chip refuses puts the group back on the policer it had and fails the write"},
    },
    kBringUpRules);

// Switching a group's policing on again reads its binding first.
const std::vector<rule> kCoppEnableRules = with(
    {
        {"kq_api_host_ifc_policer_bind_get", times::last, end::failed, 0, true,
         "a binding the switch-on cannot read fails the write; the group stays on the policer it had"},
    },
    kCoppWriteRules);


const road kCoppWriteRoads[] = {
    {"corvane2_copp_own_rates", "corvane2", nullptr, copp_own_rates, kCoppWriteRules},
    {"corvane2_copp_own_enable", "corvane2", nullptr, copp_own_enable, kCoppEnableRules},
    {"corvane2_copp_shared_rates", "corvane2", nullptr, copp_shared_rates, kCoppWriteRules},
    {"corvane2_copp_shared_enable", "corvane2", nullptr, copp_shared_enable, kCoppEnableRules},
    {"corvane2_copp_catch_all", "corvane2", nullptr, copp_catch_all, kCoppWriteRules},
    {"corvane2_copp_two_partitions_disable", "corvane2", nullptr, copp_two_partitions_disable, kCoppWriteRules},
};

SWEEP_ROADS(copp_write_roads, copp_write_sweep, ::testing::ValuesIn(kCoppWriteRoads));

} // namespace
} // namespace sweep
