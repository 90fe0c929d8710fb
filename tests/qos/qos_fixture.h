// A simulated switch with five front-panel ports in service and bonds (the
// bond suite's switch), the datapath slots the daemon calls for per-port QoS
// and hashing, and small builders of the daemon's QoS records.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <hal_qos.h>
#include <kq_api_cos.h>
#include <kq_api_cos_ets.h>
#include <kq_api_cos_redecn.h>

#include "backend/brx/datapath/hal_brx_datapath.h"
#include "backend/brx/datapath/hal_brx_datapath_hash.h"
#include "backend/brx/datapath/hal_brx_datapath_qos.h"
#include "backend/brx/datapath/hal_brx_datapath_sched.h"
#include "tests/bond/bond_fixture.h"

namespace qos {

using bond::kP0;
using bond::kP1;
using bond::kP2;
using testsupport::calls_of;
using testsupport::call_arg_num;
using testsupport::isolated;
using testsupport::log_count;
using testsupport::logged;
using testsupport::logged_containing;

// A daemon priority map of the given entries {value, dei, priority, color}.
struct prio_map {
    std::unique_ptr<hal_qos_prio_map, decltype(&std::free)> map{nullptr, &std::free};
    explicit prio_map(const std::vector<hal_qos_prio_map_entry> &entries)
    {
        map.reset(static_cast<hal_qos_prio_map *>(
            std::calloc(1, sizeof(hal_qos_prio_map) + entries.size() * sizeof(hal_qos_prio_map_entry))));
        map->count = static_cast<int32_t>(entries.size());
        std::memcpy(map->entries, entries.data(), entries.size() * sizeof(hal_qos_prio_map_entry));
    }
};

// The 64 DSCP values, DSCP i to switch priority i / 8, color i % 3.
inline std::vector<hal_qos_prio_map_entry> dscp_entries()
{
    std::vector<hal_qos_prio_map_entry> e;
    for (int32_t i = 0; i < 64; ++i)
        e.push_back({i, 0, i / 8, i % 3});
    return e;
}

class qos_switch : public bond::bond_switch {
protected:
    hal_brx_datapath_ops &dp() { return hal_brx::ops_of<HAL_BRX_MODULE_DATAPATH>()->datapath_ops; }
    hal_brx_datapath_module_data *data() { return hal_brx_datapath_module_data_get(b_); }

    // A profile object carrying the backend profile of map for field; freed
    // through slot 33 by the test.
    hal_qos_prio_profile_object profile(uint32_t field, const std::vector<hal_qos_prio_map_entry> &entries)
    {
        prio_map m(entries);
        hal_qos_prio_profile_object obj{};
        EXPECT_EQ(0u, dp().priority_profile_create(b_, nullptr, field, m.map.get(), &obj));
        return obj;
    }
    const hal_brx_priority_profile *backend_profile(const hal_qos_prio_profile_object &o)
    {
        return static_cast<const hal_brx_priority_profile *>(o.backend_profile);
    }
    void free_profile(hal_qos_prio_profile_object &o) { dp().priority_profile_free(b_, &o); }

    // A bond of the given member (aggregated); the bond id.
    int bond_of(uint32_t member)
    {
        const int id = create();
        EXPECT_GE(id, 0);
        EXPECT_EQ(1, add(static_cast<uint32_t>(id), member));
        return id;
    }

    // ECN on traffic class 2 of a port (one profile bound to its six flows).
    void ecn_setup(uint32_t hal_port)
    {
        hal_qos_ecn_red_config cfg{};
        int32_t tc = 2;
        hal_int_list list{&tc, 1};
        cfg.tc_list = &list;
        cfg.ecn_enable[2] = 1;
        cfg.min_threshold[2] = 50000;
        cfg.max_threshold[2] = 100000;
        cfg.probability[2] = 10;
        ASSERT_EQ(0u, dp().ecn_red_set(b_, static_cast<int32_t>(hal_port), &cfg));
    }

    static std::vector<kq_cos_ets_element_config_t> ets(uint32_t lid)
    {
        std::vector<kq_cos_ets_element_config_t> l(64);
        uint32_t n = 64;
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_ets_element_get(brx_handle, lid, l.data(), &n));
        l.resize(n);
        return l;
    }
    static const kq_cos_ets_element_config_t *element(const std::vector<kq_cos_ets_element_config_t> &l,
                                                      uint8_t level, uint8_t index)
    {
        for (const auto &e : l)
            if (e.element_hierarchy == level && e.element_index == index)
                return &e;
        return nullptr;
    }
};

} // namespace qos
