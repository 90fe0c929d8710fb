// A simulated switch for the reflexive ACLs: the feature switched on in the
// daemon, slots 250 to 259 at hand, flows built field by field, and the
// router-interface regions handed over as the ACL core hands them over.
#pragma once

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include <hal_rflx.h>
#include <kq_api_counter.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include "backend/brx/acl/hal_brx_backend_slots_acl.h"
#include "backend/brx/acl_apps/hal_brx_rflx.h"
#include "backend/brx/acl_apps/hal_brx_rflx_rule.h"
#include "tests/acl/acl_fixture.h"
#include "tests/support/ipv4.h"
#include "tests/support/rflx_match.h"

namespace slot = hal_brx::slot;

namespace rflx {

using namespace testsupport;

// An IPv4 TCP flow: A is 10.0.0.1:1000 -> 10.0.0.2:80, B the reverse.
inline hal_rflx_rule tcp_flow(uint32_t sw_id, uint32_t direction = HAL_RFLX_DIR_BOTH)
{
    hal_rflx_rule r{};
    r.sw_id = sw_id;
    r.priority = 100 + sw_id;
    r.direction = direction;
    rflx_tcp_match(r.match_a, "10.0.0.1", "10.0.0.2", 1000, 80);
    rflx_tcp_match(r.match_b, "10.0.0.2", "10.0.0.1", 80, 1000);
    return r;
}

class rflx_switch : public acl::acl_switch {
protected:
    // Brought up with reflexive ACLs enabled in the daemon (or not).
    hal_brx_backend *up_rflx(bool enabled = true)
    {
        kestd_reflexive_acls_set(enabled ? 1 : 0);
        return up(2);
    }
    uint8_t init() { return hal_brx::backend_slot<slot::rflx_hw_init>(handle_)(handle_, nullptr); }
    uint8_t deinit() { return hal_brx::backend_slot<slot::rflx_hw_deinit>(handle_)(handle_); }
    uint8_t add(hal_rflx_rule &r) { return hal_brx::backend_slot<slot::rflx_rule_hw_add>(handle_)(handle_, &r); }
    uint8_t update(hal_rflx_rule &r) { return hal_brx::backend_slot<slot::rflx_rule_hw_update>(handle_)(handle_, &r); }
    uint8_t del(hal_rflx_rule &r) { return hal_brx::backend_slot<slot::rflx_rule_hw_delete>(handle_)(handle_, &r, 0); }
    uint8_t age(hal_rflx_rule &r)
    {
        return hal_brx::backend_slot<slot::rflx_rule_hw_age_status_set>(handle_)(handle_, &r);
    }
    uint8_t config_add(hal_rflx_config_rule &r)
    {
        return hal_brx::backend_slot<slot::rflx_config_rule_hw_add>(handle_)(handle_, &r);
    }
    uint8_t config_del(hal_rflx_config_rule &r)
    {
        return hal_brx::backend_slot<slot::rflx_config_rule_hw_delete>(handle_)(handle_, &r, 0);
    }

    static hal_brx_flx_rflx_acl &irflx() { return g_rflx.flx.data.irflx; }
    static hal_brx_flx_rflx_acl &erflx() { return g_rflx.flx.data.erflx; }

    // The ACL core's hand-over: one SDK region per direction, rules max plus
    // a few entries large, written into both views of the direction.
    void hand_over(uint32_t extra = 4)
    {
        const uint32_t keys[] = {1515, 500, 501, 505, 1000, 1001, 1002, 1526, 1527};
        uint32_t key = 0;
        ASSERT_EQ(0, kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, keys, 9, &key));
        for (bool ingress : {true, false}) {
            uint32_t region = 0;
            ASSERT_EQ(0, kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_CREATE, key, 0,
                                               g_rflx.config.rules_max + extra, &region));
            for (uint8_t which : {uint8_t{1}, uint8_t{0}}) {
                hal_brx_flx_rflx_rule_region *v = ingress ? hal_brx_flx_irflx_region_get(handle_, which)
                                                          : hal_brx_flx_erflx_region_get(handle_, which);
                v->region_group = kq_acl_region_group_t{0, region};
            }
            (ingress ? iregion_ : eregion_) = region;
        }
    }
    // The rule the simulated chip keeps at an offset of the handed-over region.
    static bool read(uint32_t region, uint32_t offset, kq_sim_acl_rule_t &out)
    {
        return kq_sim_object_get("acl_rule", kq_sim_acl_rule_id(region, offset), out);
    }
    static std::vector<uint32_t> key_ids(const kq_sim_acl_rule_t &r)
    {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < r.key_count; ++i)
            ids.push_back(r.keys[i].key_id);
        return ids;
    }
    static std::vector<uint32_t> key_ids(const kq_flex_acl_rule_t &r)
    {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < r.key_desc_count; ++i)
            ids.push_back(r.key_desc_list[i].key_id);
        return ids;
    }
    static std::vector<uint32_t> action_types(const kq_sim_acl_rule_t &r)
    {
        std::vector<uint32_t> types;
        for (uint32_t i = 0; i < r.action_count; ++i)
            types.push_back(r.actions[i].type);
        return types;
    }
    // The age states reported so far.
    static std::vector<uint32_t> states()
    {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < kestd_rflx_state_count(); ++i) {
            uint32_t s = 0;
            kestd_rflx_state_get(i, &s, nullptr);
            out.push_back(s);
        }
        return out;
    }
    static uint32_t node(const char *path) { return static_cast<uint32_t>(std::stoul("0" + kestd::zof_read(path))); }

    uint32_t iregion_ = 0, eregion_ = 0;
};

} // namespace rflx
