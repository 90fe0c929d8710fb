// A simulated switch with the ACL engine up and the chip's internal ACL
// applications registered by its ACL hook, the table of what each chip
// registers, and readers of what the applications made in the simulated
// chip.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <hal_core.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include "backend/brx/acl_apps/hal_brx_flx_iacl.h"
#include "tests/acl/acl_fixture.h"

namespace iacl_test {

using namespace testsupport;

// The chip table of applications: name, key and SDK flex keys.
struct app_row {
    const char *name;
    hal_brx_flx_iacl_app app;
    std::vector<uint32_t> keys;
};

inline std::vector<app_row> chip_rows(const std::string &chip)
{
    const std::vector<app_row> evpn = {
        {"evpn-mh-non-df-marker-iacl", {0, 0, 2}, {1539, 1515, 500}},
        {"evpn-mh-sph-marker-iacl", {1, 0, 2}, {1539, 1515, 501}},
        {"evpn-mh-bum-match-iacl", {0, 0, 3}, {1531, 1505, 21}},
        {"evpn-mh-es-peer-match-iacl", {1, 0, 3}, {1531, 1505}},  // 21 with the BUM-only setting
    };
    const std::vector<app_row> qinq = {
        {"l2-qinq-match-vni-iacl", {4, 0, 2}, {1539, 1302}},
        {"l2-qinq-match-ingress-iacl", {2, 0, 1}, {1506, 1504, 6, 1532, 20}},
        {"l2-qinq-match-egress-iacl", {3, 0, 3}, {1531, 1505}},
    };
    const app_row ar{"ar-packet-hash-iacl", {5, 0, 1}, {1586}};
    std::vector<app_row> rows;
    if (chip == "corvane")
        return rows;
    rows = evpn;
    if (chip == "corvane_a1")
        return rows;
    rows.insert(rows.end(), qinq.begin(), qinq.end());
    if (chip == "corvane4" || chip == "corvane5")
        rows.push_back(ar);
    return rows;
}

// A key-list callback over the test's table (a test that needs another key
// set than the chip's points an application at it).
template <size_t Row>
hal_brx_flx_iacl_key_list keys_of_row(hal_brx_backend *);

inline std::vector<app_row> &registered_rows()
{
    static std::vector<app_row> rows;
    return rows;
}

inline hal_brx_flx_iacl_key_list key_list(const std::vector<uint32_t> &keys)
{
    hal_brx_flx_iacl_key_list l{};
    l.capacity = 32;
    l.ids = static_cast<uint32_t *>(std::calloc(32, sizeof(uint32_t)));
    for (uint32_t k : keys)
        l.ids[l.count++] = k;
    return l;
}

template <size_t Row>
hal_brx_flx_iacl_key_list keys_of_row(hal_brx_backend *)
{
    std::vector<uint32_t> keys = registered_rows().at(Row).keys;
    if (registered_rows()[Row].app.app_type == 1 && registered_rows()[Row].app.bind == 3 &&
        hal_evpn_multihoming_bum_sph_filter_enabled())
        keys.push_back(21);
    return key_list(keys);
}

inline hal_brx_flx_iacl_key_list_get_cb row_cb(size_t row)
{
    static constexpr hal_brx_flx_iacl_key_list_get_cb cbs[] = {keys_of_row<0>, keys_of_row<1>, keys_of_row<2>,
                                                              keys_of_row<3>, keys_of_row<4>, keys_of_row<5>,
                                                              keys_of_row<6>, keys_of_row<7>};
    return cbs[row];
}

class iacl_switch : public acl::acl_switch {
protected:
    // Brings the board's chip up; its ACL hook has registered the chip's
    // table and reserved the non-DF mark.
    hal_brx_backend *up_with_apps(const char *chip = "corvane2")
    {
        board(chip);
        if (!up())
            return nullptr;
        registered_rows() = chip_rows(chip);
        EXPECT_EQ(static_cast<int>(registered_rows().size()), registered());
        return handle_;
    }

    hal_brx_flx_iacl_entry *entry(hal_brx_flx_iacl_app app) { return hal_brx_flx_iacl_entry_get(handle_, &app); }
    int registered() { return hash_table_count(data()->iacl.table); }
    uint32_t region(hal_brx_flx_iacl_app app)
    {
        hal_brx_flx_iacl_entry *e = entry(app);
        return e ? e->data.region.iacl_region_group.region_id : 0;
    }

    struct sdk_rule {
        std::vector<kq_flex_acl_key_desc_t> keys;
        std::vector<kq_flex_acl_action_t> actions;
        bool present = false;
        std::vector<uint32_t> key_ids() const
        {
            std::vector<uint32_t> ids;
            for (const auto &k : keys)
                ids.push_back(k.key_id);
            return ids;
        }
        std::vector<uint32_t> action_types() const
        {
            std::vector<uint32_t> t;
            for (const auto &a : actions)
                t.push_back(a.type);
            return t;
        }
        // The value of a key as an integer of its low bytes.
        uint64_t value(uint32_t id, size_t width) const
        {
            for (const auto &k : keys)
                if (k.key_id == id) {
                    uint64_t v = 0;
                    std::memcpy(&v, k.key, width);
                    return v;
                }
            return ~0ull;
        }
        uint64_t mask(uint32_t id, size_t width) const
        {
            for (const auto &k : keys)
                if (k.key_id == id) {
                    uint64_t v = 0;
                    std::memcpy(&v, k.mask, width);
                    return v;
                }
            return ~0ull;
        }
    };
    // The rule the simulated chip holds at a region's offset.
    static sdk_rule rule_at(uint32_t region_id, uint32_t offset)
    {
        sdk_rule r;
        kq_sim_acl_rule_t kept;
        r.present = kq_sim_object_get("acl_rule", kq_sim_acl_rule_id(region_id, offset), kept);
        if (r.present) {
            r.keys.assign(kept.keys, kept.keys + kept.key_count);
            r.actions.assign(kept.actions, kept.actions + kept.action_count);
        }
        return r;
    }
    sdk_rule rule_of(hal_brx_flx_iacl_app app, uint32_t offset) { return rule_at(region(app), offset); }
    uint32_t region_size(hal_brx_flx_iacl_app app)
    {
        return kq_sim_object_record<kq_sim_acl_region_t>("acl_region", region(app)).size;
    }
    int rules_in(hal_brx_flx_iacl_app app)
    {
        kq_sim_acl_region_t r{};
        return kq_sim_object_get("acl_region", region(app), r) ? static_cast<int>(r.rules) : -1;
    }
    std::vector<uint32_t> counts()
    {
        return {kq_sim_object_count("acl_key"), kq_sim_object_count("acl_region"), kq_sim_object_count("acl")};
    }
};

// Application keys by name.
constexpr hal_brx_flx_iacl_app kNonDfMarker{0, 0, 2}, kSphMarker{1, 0, 2}, kBumMatch{0, 0, 3}, kEsPeerMatch{1, 0, 3},
    kQinqVni{4, 0, 2}, kQinqIngress{2, 0, 1}, kQinqEgress{3, 0, 3}, kArHash{5, 0, 1};

} // namespace iacl_test
