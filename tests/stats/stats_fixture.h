// A simulated switch brought up whole, with the statistics module's tables,
// the daemon's statistics-device log and the switch nodes at hand.
#pragma once

#include <string>
#include <vector>

#include <hal_acl.h>
#include <hal_stat.h>
#include <kestd_test.h>
#include <kq_api_counter.h>

#include "backend/brx/stats/hal_brx_stat.h"
#include "backend/brx/stats/hal_brx_stat_data.h"
#include "backend/brx/stats/hal_brx_stat_counters.h"
#include "tests/routes/routes_fixture.h"

namespace stats {

using namespace testsupport;

class stats_switch : public routes::routes_switch {
protected:
    hal_brx_stat_module_data *sd() { return hal_brx_stat_module_data_get(handle_); }

    // Writes a node as an operator would; its result (0 done).
    static int write(const char *path, const char *value) { return kestd_zof_write(path, value, nullptr); }

    // The daemon's statistics-device calls since the last clear.
    static std::vector<std::string> stat_calls()
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < kestd_stat_call_count(); ++i)
            out.emplace_back(kestd_stat_call_get(i));
        return out;
    }

    // A key the daemon knows under ifindex (so it can be registered).
    static hal_if_key known_key(uint32_t type, uint32_t id, uint32_t ext_vlan, int ifindex)
    {
        hal_if_key k{};
        k.type = type;
        k.id = id;
        k.ext_vlan = ext_vlan;
        const std::string name = "if" + std::to_string(ifindex);
        kestd_ifindex_add(name.c_str(), ifindex, &k);
        return k;
    }

    // Router counter ids bound to a RIF binding (0 when none).
    uint32_t rif_counter(kq_router_interface_t rif)
    {
        const hal_brx_stats_counter_entry *e = hal_brx_stats_router_interface_entry_find(handle_, rif);
        return e ? e->counter_id : 0;
    }
};

} // namespace stats
