// A simulated corvane2 brought up with dynamic NAT, the NAT instance at
// hand, daemon NAT rules built field by field, and the SDK entries of the
// two NAT ACLs read back.
#pragma once

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <hal_nat.h>
#include <kq_api_acl.h>
#include <kq_api_counter.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include "backend/brx/acl_apps/hal_brx_backend_slots_nat.h"
#include "backend/brx/acl_apps/hal_brx_flx_nat_rule.h"
#include "backend/brx/acl_apps/hal_brx_nat.h"
#include "backend/brx/acl_apps/hal_brx_nat_rule.h"
#include "tests/support/call_log.h"
#include "tests/support/ipv4.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace nat {

using namespace testsupport;

// A read-back SDK entry of a NAT ACL.
struct entry {
    // Stays false in the empty entry read() returns when the chip has no rule at the offset, which
    // tells a missing rule from one without keys or actions.
    bool present = false;
    std::vector<kq_flex_acl_key_desc_t> keys;
    std::vector<kq_flex_acl_action_t> actions;
    uint32_t priority = 0;

    // Keeps the order and any duplicates of the entry read back, so comparing the result with a
    // list pins the order of the keys too.
    std::vector<uint32_t> key_ids() const
    {
        std::vector<uint32_t> v;
        for (const auto &k : keys)
            v.push_back(k.key_id);
        return v;
    }
    std::vector<uint32_t> action_types() const
    {
        std::vector<uint32_t> v;
        for (const auto &a : actions)
            v.push_back(a.type);
        return v;
    }
    // Gives the first key with this id, or null when there is none. The pointer leads into keys,
    // so the entry has to be held in a variable for as long as the pointer is used.
    const kq_flex_acl_key_desc_t *key(uint32_t id) const
    {
        for (const auto &k : keys)
            if (k.key_id == id)
                return &k;
        return nullptr;
    }
    // Works as key() does: first match or null, pointing into actions.
    const kq_flex_acl_action_t *action(uint32_t type) const
    {
        for (const auto &a : actions)
            if (a.type == type)
                return &a;
        return nullptr;
    }
};

// Copies the bytes instead of casting the pointer, as a value inside a byte array need not be
// aligned for T. The caller makes sure that sizeof(T) bytes follow at; a uint16_t at 2 takes bytes
// 2 and 3 in host order.
template <class T>
T value_of(const uint8_t *bytes, size_t at = 0)
{
    T v;
    std::memcpy(&v, bytes + at, sizeof v);
    return v;
}

// Tests call up() first: the accessors and rule helpers work on handle_, which is null until then.
// A test that needs another board or a configuration file sets it before up().
class nat_switch : public sim_switch {
protected:
    // Brings corvane2 (or the board chosen before) up with dynamic NAT on or off.
    hal_brx_backend *up(bool dynamic = true)
    {
        // Has to precede the bring-up, which builds the NAT instance only if the switch is already
        // on.
        kestd_dynamic_nat_set(dynamic ? 1 : 0);
        four_ports();
        handle_ = bring_up();
        return handle_;
    }
    hal_brx_nat_module_data *data() { return hal_brx_nat_module_data_get(handle_); }
    // Dereferences data() unchecked, so it is for boards that have NAT module data. snat() and
    // dnat() go through it and give references to the live instance, not copies.
    hal_brx_flx_nat_entry &flx() { return data()->nat.flx; }
    hal_brx_flx_nat_acl &snat() { return flx().data.snat; }
    hal_brx_flx_nat_acl &dnat() { return flx().data.dnat; }

    // Base 0 lets a node show decimal or 0x-prefixed hex. A node that cannot be read gives
    // 0xFFFFFFFF, which keeps it apart from one that shows 0.
    static uint32_t node(const char *path)
    {
        char *v = kestd_zof_read(path);
        const uint32_t n = v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : 0xFFFFFFFFu;
        std::free(v);
        return n;
    }
    // The four dynamic and the four config nodes of /run/nat_info.
    static std::vector<uint32_t> nodes()
    {
        // The order is fixed, counts before maxima and SNAT before DNAT, dynamic rules first: an
        // empty instance of default size gives 0, 0, 1024, 1024, 0, 0, 64, 64.
        std::vector<uint32_t> v;
        for (const char *p : {"/run/nat_info/dynamic/snat_count", "/run/nat_info/dynamic/dnat_count",
                              "/run/nat_info/dynamic/snat_max", "/run/nat_info/dynamic/dnat_max",
                              "/run/nat_info/config_rule/snat_count", "/run/nat_info/config_rule/dnat_count",
                              "/run/nat_info/config_rule/snat_max", "/run/nat_info/config_rule/dnat_max"})
            v.push_back(node(p));
        return v;
    }

    // The offset counts from the start of the ACL's whole region, so with the default sizes the
    // config rules begin at 1024.
    static entry read(const hal_brx_flx_nat_acl &acl, uint32_t offset)
    {
        entry e;
        kq_sim_acl_rule_t rule;
        if (!kq_sim_object_get("acl_rule", kq_sim_acl_rule_id(acl.region.region_group.region_id, offset), rule))
            return entry{};
        e.present = true;
        // Copied out of the local rule, so the entry stays valid after the return.
        e.keys.assign(rule.keys, rule.keys + rule.key_count);
        e.actions.assign(rule.actions, rule.actions + rule.action_count);
        e.priority = rule.priority;
        return e;
    }

    // A TCP connection 10.0.0.1:1000 -> 20.0.0.1:80 and its reply, translated
    // to source 30.0.0.1:5000.
    static hal_nat_rule rule(uint32_t sw_id, uint32_t position = 10)
    {
        hal_nat_rule r{};
        auto tuple = [](hal_nat_tuple &t, const char *s, const char *d, uint16_t sp, uint16_t dp) {
            t.flags = HAL_NAT_TUPLE_SIP | HAL_NAT_TUPLE_DIP | HAL_NAT_TUPLE_SPORT | HAL_NAT_TUPLE_DPORT;
            const uint32_t sa = ipv4(s), da = ipv4(d);
            std::memcpy(t.src_addr, &sa, 4);
            std::memcpy(t.dst_addr, &da, 4);
            t.family = 2;
            t.proto = 6;
            t.sport = sp;
            t.dport = dp;
        };
        tuple(r.first, "10.0.0.1", "20.0.0.1", 1000, 80);
        tuple(r.second, "20.0.0.1", "30.0.0.1", 80, 5000);
        r.position = position;
        // The id record() looks the rule up by, so rules that are in the database together need
        // different ones.
        r.nat_data.nat_rule_sw_id = sw_id;
        r.nat_data.snat_acl_rule_id = 1;
        r.nat_data.dnat_acl_rule_id = 2;
        r.snat.flags = HAL_NAT_XLATE_SIP | HAL_NAT_XLATE_SPORT;
        r.snat.family = 2;
        const uint32_t x = ipv4("30.0.0.1");
        std::memcpy(r.snat.addr, &x, 4);
        r.snat.port = 5000;
        r.dnat.flags = HAL_NAT_XLATE_DIP | HAL_NAT_XLATE_DPORT;
        r.dnat.family = 2;
        const uint32_t y = ipv4("10.0.0.1");
        std::memcpy(r.dnat.addr, &y, 4);
        r.dnat.port = 1000;
        return r;
    }

    // A config rule matching TCP from 10.0.0.0/8 ports 1000-2000 to port 80,
    // counted only.
    static hal_nat_config_rule config_rule(uint32_t sw_id)
    {
        hal_nat_config_rule r{};
        r.nat_rule_sw_id = sw_id;
        r.position = 5;
        auto match = [](hal_nat_config_match &m) {
            m.flags = HAL_NAT_MATCH_PROTO | HAL_NAT_MATCH_SIP | HAL_NAT_MATCH_SPORT | HAL_NAT_MATCH_DPORT;
            m.proto = 6;
            const uint32_t a = ipv4("10.0.0.0"), mask = ipv4("255.0.0.0");
            std::memcpy(m.src.addr, &a, 4);
            std::memcpy(m.src.mask, &mask, 4);
            m.sport_min = 1000;
            m.sport_max = 2000;
            // A single port is a range whose two ends are equal.
            m.dport_min = m.dport_max = 80;
        };
        // Both directions get the same match, and no translation is filled in.
        match(r.first);
        match(r.second);
        return r;
    }

    // Goes through the backend's slot and answers 1 for success and 0 for failure. The rule is
    // passed by address, and the backend may write to it: a failed age() leaves its state in r.
    // The overloads pick the dynamic or the config slot by the rule's type.
    uint8_t add(hal_nat_rule &r) { return hal_brx::backend_slot<slot::nat_rule_hw_add>(handle_)(handle_, &r); }
    uint8_t update(hal_nat_rule &r) { return hal_brx::backend_slot<slot::nat_rule_hw_update>(handle_)(handle_, &r); }
    uint8_t del(hal_nat_rule &r) { return hal_brx::backend_slot<slot::nat_rule_hw_delete>(handle_)(handle_, &r); }
    uint8_t age(hal_nat_rule &r)
    {
        return hal_brx::backend_slot<slot::nat_rule_hw_age_status_set>(handle_)(handle_, &r);
    }
    uint8_t add(hal_nat_config_rule &r)
    {
        return hal_brx::backend_slot<slot::nat_config_rule_hw_add>(handle_)(handle_, &r);
    }
    uint8_t update(hal_nat_config_rule &r)
    {
        return hal_brx::backend_slot<slot::nat_config_rule_hw_update>(handle_)(handle_, &r);
    }
    uint8_t del(hal_nat_config_rule &r)
    {
        return hal_brx::backend_slot<slot::nat_config_rule_hw_delete>(handle_)(handle_, &r);
    }

    // Finds the daemon's own record of a rule, as opposed to the chip's entry from read(). With
    // dynamic NAT off there is no rule database to search.
    hal_brx_nat_rule *record(uint32_t sw_id)
    {
        hal_brx_nat_rule *rec = nullptr;
        hal_brx_nat_rule_db_find(data()->nat.db.rule_db, sw_id, &rec);
        return rec;
    }

    hal_brx_backend *handle_ = nullptr;
};

} // namespace nat
