// Link events and sFlow map reads, the per-port calls the daemon's loop makes
// as traffic and links change.  Each runs over switches of growing size up
// to the 516 ports of the largest board; the time per call should not grow
// with the number of ports.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <hal_core.h>
#include <hash_table.h>
#include <kestd_env.h>
#include <kestd_test.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/core/hal_brx_platform_module.h"
#include "backend/brx/core/hal_brx_module.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_netdev.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "backend/brx/port/hal_brx_port_feature.h"
#include "backend/brx/port/hal_brx_port_link.h"
#include "backend/brx/port/hal_brx_port_sflow.h"

namespace {

uint64_t g_events;
uint64_t g_delivered;

void on_link_change(hal_brx_backend *, uint32_t, uint8_t up)
{
    g_events += up;
    ++g_delivered;
}

// A switch of n ports in the port engine, every port active for the daemon,
// sampling on every port, the daemon's link-change callback registered.
class Switch {
public:
    explicit Switch(uint32_t n) : n_(n)
    {
        kestd_test_reset();
        // The daemon sizes its port table for the board: 516 ports pass
        // the default maximum.
        if (hal_num_ports_max < n)
            hal_num_ports_max = n;
        _min_log_level = 1;
        kq_sim_call_log_enable(0);
        hal_brx_module_ht_create();
        hal_brx_module_new_ctx nctx{nullptr};
        plat_ = hal_brx_plat_module_new(&nctx);
        plat_->type = HAL_BRX_MODULE_PLATFORM;
        hal_brx_module_set(plat_);
        hal_brx_platform_config *cfg = hal_brx_platform_config_get(nullptr);
        cfg->num_devices = 1;
        cfg->total_ports = static_cast<uint16_t>(n);
        auto *pdata = hal_brx_plat_module_data_get(nullptr);
        pdata->plat_config = cfg;
        port_ = hal_brx_port_module_new(&nctx);
        port_->type = HAL_BRX_MODULE_PORT;
        hal_brx_module_set(port_);
        hal_brx_module_init_ctx ictx{nullptr, port_, 0, 1};
        hal_brx_port_module_init(&ictx);
        hal_brx_port_feature_tables_init(nullptr);
        ports_ = static_cast<hal_brx_port_info_entry *>(std::calloc(n, sizeof(hal_brx_port_info_entry)));
        hal_brx_device dev{};
        dev.dev_id = 1;
        for (uint32_t i = 0; i < n; ++i) {
            hal_brx_port_info_entry &p = ports_[i];
            p.lid = hal_brx_phy2lid(&dev, i + 1);
            p.bond_id = -1;
            hal_brx_port_engine_port_add(nullptr, &p, i);
            kestd_port_state_set(i, HAL_PORT_STATE_ACTIVE);
            hal_brx_port_sflow_enabled_set(p.lid, 1, 1000 + i);
        }
        self_.self = &self_;
        hal_brx_port_link_change_cb_register(&self_, on_link_change);
    }

    ~Switch()
    {
        hal_brx_port_feature_tables_fini(nullptr);
        hal_brx_module_unset(port_);
        hal_brx_module_ctx fctx{nullptr, port_};
        hal_brx_port_module_finish(&fctx);
        std::free(ports_);
        hal_brx_module_unset(plat_);
        hal_brx_module_ctx pctx{nullptr, plat_};
        hal_brx_plat_module_finish(&pctx);
    }

    uint32_t n() const { return n_; }
    uint32_t lid(uint32_t i) const { return ports_[i].lid; }
    hal_brx_backend *backend() { return &self_; }

private:
    uint32_t n_;
    hal_brx_backend self_{};
    hal_brx_module *plat_ = nullptr;
    hal_brx_module *port_ = nullptr;
    hal_brx_port_info_entry *ports_ = nullptr;
};

template <class Call>
void run(benchmark::State &state, Call call)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    Switch sw(n);
    uint32_t i = 0;
    for (auto _ : state) {
        call(sw, i);
        i = i + 1 == n ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LinkEvent(benchmark::State &state)
{
    g_delivered = 0;
    run(state, [](Switch &sw, uint32_t i) { hal_brx_port_linkscan_change(sw.backend(), i, i & 1); });
    benchmark::DoNotOptimize(g_events);
    // Every event must reach the daemon: a smaller share means ports the
    // switch does not know, and the figure measures an early return.
    state.counters["delivered"] = static_cast<double>(g_delivered) / static_cast<double>(state.iterations());
}

void BM_SflowRateGet(benchmark::State &state)
{
    run(state, [](Switch &sw, uint32_t i) { benchmark::DoNotOptimize(hal_brx_port_sflow_rate_get(sw.lid(i))); });
}

void BM_SflowEnabledGet(benchmark::State &state)
{
    run(state, [](Switch &sw, uint32_t i) { benchmark::DoNotOptimize(hal_brx_port_sflow_enabled_get(sw.lid(i))); });
}

}  // namespace

BENCHMARK(BM_LinkEvent)->Arg(4)->Arg(16)->Arg(64)->Arg(258)->Arg(516);
BENCHMARK(BM_SflowRateGet)->Arg(4)->Arg(16)->Arg(64)->Arg(258)->Arg(516);
BENCHMARK(BM_SflowEnabledGet)->Arg(4)->Arg(16)->Arg(64)->Arg(258)->Arg(516);
