// Population of a done bulk port-counter transaction into the daemon's
// counter blocks, as the trap dispatcher runs it for every port of the
// poll: 128 and 516 ports.  The cost per port (thirty group reads and the
// copies) should not grow with the number of ports.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <hal_core.h>
#include <hal_swport.h>
#include <hash_table.h>
#include <kestd_env.h>
#include <kestd_test.h>
#include <kq_api_bulk_counter.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/core/hal_brx_platform_module.h"
#include "backend/brx/core/hal_brx_module.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_netdev.h"
#include "backend/brx/port/hal_brx_port_bulk.h"
#include "backend/brx/port/hal_brx_port_int.h"
#include "backend/brx/core/hal_brx_reset.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"

namespace {

// A switch of n ports in the port engine and the lid table, each with the
// daemon's switch-port record and its bulk history, counters in the chip
// for every group, and one poll of all of them done by the chip.
class Switch {
public:
    explicit Switch(uint32_t n) : n_(n)
    {
        hal_brx_library_reset();
        kestd_test_reset();
        kq_sim_reset();
        _min_log_level = 1;
        kq_sim_call_log_enable(0);
        kq_api_open(nullptr, &brx_handle);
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
        hal_brx_port_lids_table_create();
        ports_ = static_cast<hal_brx_port_info_entry *>(std::calloc(n, sizeof(hal_brx_port_info_entry)));
        maps_.resize(n);
        std::vector<int32_t> list(n);
        const std::vector<uint64_t> counters(21, 12345);
        for (uint32_t i = 0; i < n; ++i) {
            hal_brx_port_info_entry &p = ports_[i];
            p.lid = (1u << 16) | ((i + 1) << 8);
            p.bond_id = -1;
            std::snprintf(p.linux_intf, sizeof(p.linux_intf), "swp%u", i + 1);
            hal_brx_port_engine_port_add(nullptr, &p, i);
            maps_[i] = {1, i};
            hash_table_add(lids_ht, &p.lid, sizeof(p.lid), &maps_[i]);
            kestd_sw_port_add(p.linux_intf);
            hal_brx_bulk_stats_init(&p);
            for (uint32_t grp = 1; grp <= 256; grp <<= 1)
                for (uint32_t idx = 0; idx < 8; ++idx)
                    kq_sim_bulk_counter_set(p.lid, grp, idx, counters.data(), static_cast<uint32_t>(counters.size()));
            list[i] = static_cast<int32_t>(i);
        }
        hal_brx_bulk_port_stats_get(nullptr, list.data(), n);
        buffer_ = &bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT].buffers[0];
        kq_sim_bulk_transaction_complete(buffer_->buffer_id);
    }

    ~Switch()
    {
        for (uint32_t i = 0; i < n_; ++i)
            std::free(ports_[i].bulk_stats);
        // the lid table's entries are this switch's own
        hash_table_foreach(lids_ht, [](void *, void *) { return HASH_TABLE_WALK_REMOVE; }, nullptr);
        hal_brx_module_unset(port_);
        hal_brx_module_ctx fctx{nullptr, port_};
        hal_brx_port_module_finish(&fctx);
        std::free(ports_);
        hal_brx_module_unset(plat_);
        hal_brx_module_ctx pctx{nullptr, plat_};
        hal_brx_plat_module_finish(&pctx);
        kq_api_close(&brx_handle);
        hal_brx_library_reset();
    }

    void populate()
    {
        const timespec start{5, 0}, done{6, 0};
        hal_brx_bulk_port_stats_populate(buffer_, buffer_->key.log_ports, buffer_->key.port_count, start, done);
    }

private:
    uint32_t n_;
    hal_brx_module *plat_ = nullptr;
    hal_brx_module *port_ = nullptr;
    hal_brx_port_info_entry *ports_ = nullptr;
    std::vector<hal_brx_lid_mapping_entry> maps_;
    kq_bulk_cntr_buffer_t *buffer_ = nullptr;
};

void BM_BulkPortStatsPopulate(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    Switch sw(n);
    for (auto _ : state)
        sw.populate();
    // items are ports: the time per item is the cost of one port
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_BulkPortStatsPopulate)->Arg(128)->Arg(516)->Unit(benchmark::kMicrosecond);
