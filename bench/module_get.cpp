// hal_brx_module_get is on the path of almost every operation: its cost must
// not depend on which module is asked for or how many are registered.
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include <kestd_env.h>
#include <kestd_log.h>
#include <kq_sim.h>

#include "core/hal_brx_backend.h"
#include "core/hal_brx_module.h"
#include "tools/kestd-sim/sim_root.h"

namespace {

// One enumerated corvane2 switch (25 modules) for the whole program.
struct switch_once {
    std::string root;
    switch_once()
    {
        root = kestd_sim::make_temp_root("bench-module-get");
        kestd_sim::seed_root(root);
        kestd_root_set(root.c_str());
        kestd_log_set_stream(nullptr);
        kq_sim_board_select("corvane2");
        int32_t found = 0;
        hal_brx_backend *handle = nullptr;
        void *ports = nullptr;
        hal_brx_enum_backends(&found, &handle, 0, 0, &ports);
        std::free(ports);
        if (found != 1)
            std::abort();
    }
    ~switch_once()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void ensure_switch()
{
    static switch_once s;
}

// The same module again and again: first row, a middle one, the last row.
void bm_module_get(benchmark::State &state)
{
    ensure_switch();
    const auto type = static_cast<uint32_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(hal_brx_module_get(type));
}
BENCHMARK(bm_module_get)->Arg(HAL_BRX_MODULE_LOGGER)->Arg(HAL_BRX_MODULE_L3)->Arg(HAL_BRX_MODULE_MC_CONTAINER);

// Every module in turn, as a mix of subsystems would ask.
void bm_module_get_all(benchmark::State &state)
{
    ensure_switch();
    uint32_t type = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hal_brx_module_get(type));
        type = type == HAL_BRX_MODULE_TYPE_COUNT - 1 ? 0 : type + 1;
    }
}
BENCHMARK(bm_module_get_all);

// A type no chip has.
void bm_module_get_missing(benchmark::State &state)
{
    ensure_switch();
    for (auto _ : state)
        benchmark::DoNotOptimize(hal_brx_module_get(1000));
}
BENCHMARK(bm_module_get_missing);

} // namespace
