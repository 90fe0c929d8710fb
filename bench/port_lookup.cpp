// Port lookups on the hot paths: by hal port, lid, kernel name, (SDK name,
// unit) and module.  Each runs over switches of growing size; the time per
// lookup should not grow with the number of ports.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <hal_core.h>
#include <hash_table.h>
#include <kestd_env.h>
#include <kestd_test.h>
#include <kq_sim.h>
#include <rtnl_kq_netdev.h>

#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/core/hal_brx_platform_module.h"
#include "backend/brx/core/hal_brx_module.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_netdev.h"
#include "backend/brx/port/hal_brx_port_conf.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "backend/brx/port/hal_brx_port_int.h"

namespace {

// A switch of n front-panel ports, every port named, mapped and in the engine.
class Switch {
public:
    // The order matters: the platform module is registered before its config and data are filled
    // in, the port module follows, and the ports go in last, once the name table has been read.
    // The destructor takes the two modules down in reverse.
    explicit Switch(uint32_t n) : n_(n)
    {
        kestd_test_reset();
        _min_log_level = 1;
        kq_sim_call_log_enable(0);
        hal_num_ports_max = n;
        char tmpl[] = "/tmp/port_bench_XXXXXX";
        // mkdtemp rewrites tmpl in place and returns a pointer to it; root_ keeps a copy because
        // tmpl ends with the constructor.
        root_ = mkdtemp(tmpl);
        kestd_root_set(root_.c_str());
        kq_netdev_recorder_start();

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
        pdata->num_devices = 1;
        pdata->devices = static_cast<hal_brx_device *>(std::calloc(1, sizeof(hal_brx_device)));
        dev_ = &pdata->devices[0];
        dev_->dev_id = 1;
        dev_->num_ports = n;
        dev_->ports = static_cast<hal_brx_port_info_entry *>(std::calloc(n, sizeof(hal_brx_port_info_entry)));
        dev_->module_ht = hash_table_alloc(517);
        hal_brx::sdk_cfg_set<uint8_t>(hal_brx_platform_sdk_config_get(nullptr), 1578, 16);

        port_ = hal_brx_port_module_new(&nctx);
        port_->type = HAL_BRX_MODULE_PORT;
        hal_brx_module_set(port_);
        hal_brx_module_init_ctx ictx{nullptr, port_, 0, 1};
        hal_brx_port_module_init(&ictx);
        hal_brx_port_info_init(nullptr);

        // Ports are described in a first pass and added in a second, because the whole name table
        // must be on disk and read before names are added. For i = 0 the line is "swp1 xe1 0",
        // where xe1 matches sdk_intf.
        std::string porttab;
        for (uint32_t i = 0; i < n; ++i) {
            hal_brx_port_info_entry &p = dev_->ports[i];
            p.device = dev_;
            p.local_port = static_cast<uint16_t>(i + 1);
            // Unique per port: i = 0 gives 0x10001 and i = 1023 gives 0x10400.
            p.lid = (1u << 16) | (i + 1);
            // Module numbers repeat past 256 ports: with n = 1024, ports 0, 256, 512 and 768 all
            // get module 0.
            p.module = static_cast<uint8_t>(i % 256);
            std::snprintf(p.sdk_intf, sizeof(p.sdk_intf), "xe%u", i + 1);
            porttab += "swp" + std::to_string(i + 1) + " xe" + std::to_string(i + 1) + " 0\n";
        }
        std::filesystem::create_directories(root_ + "/var/lib/velorin");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the next line reads it. A named stream could still hold the text in its
        // buffer.
        std::ofstream(root_ + porttab_path) << porttab;
        hal_brx_porttab_read();
        entries_.reserve(n);   // the logical-id table points into it
        for (uint32_t i = 0; i < n; ++i) {
            hal_brx_port_info_entry *p = &dev_->ports[i];
            hal_brx_port_engine_port_add(nullptr, p, i);
            entries_.push_back({1, i});
            hash_table_add(lids_ht, &p->lid, sizeof(p->lid), &entries_.back());
            hal_brx_port_module_add(nullptr, p->module, p);
            const char *step = nullptr;
            hal_brx_port_engine_names_add(nullptr, p, &step);
            names_.emplace_back(p->linux_intf);
        }
    }

    ~Switch()
    {
        // The table outlives this object but points into entries_, which is destroyed right after
        // this body. It is emptied first so that the next Switch does not meet stale entries.
        hash_table_clear(lids_ht);
        hal_brx_module_unset(port_);
        hal_brx_module_ctx fctx{nullptr, port_};
        hal_brx_port_module_finish(&fctx);
        hash_table_free(dev_->module_ht);
        std::free(dev_->ports);
        // The device array hangs on the platform module's data, so it is freed while that module
        // is still registered. The null keeps the module's finish from seeing a freed array, and
        // dev_ is dead from here on.
        auto *pdata = hal_brx_plat_module_data_get(nullptr);
        std::free(pdata->devices);
        pdata->devices = nullptr;
        hal_brx_module_unset(plat_);
        hal_brx_module_ctx pctx{nullptr, plat_};
        hal_brx_plat_module_finish(&pctx);
        kq_netdev_recorder_stop();
        kestd_root_set(nullptr);
        std::filesystem::remove_all(root_);
    }

    uint32_t n() const { return n_; }
    const hal_brx_port_info_entry &port(uint32_t i) const { return dev_->ports[i]; }
    const std::string &name(uint32_t i) const { return names_[i]; }

private:
    uint32_t n_;
    std::string root_;
    hal_brx_module *plat_ = nullptr;
    hal_brx_module *port_ = nullptr;
    hal_brx_device *dev_ = nullptr;
    std::vector<hal_brx_lid_mapping_entry> entries_;
    std::vector<std::string> names_;
};

// Builds a new switch outside the timed loop, then asks for ports 0 to n - 1, round and round. The
// index wraps by comparison, which keeps a division out of the timing. Items are look-ups, so the
// reported rate is look-ups per second.
template <class Lookup>
void run(benchmark::State &state, Lookup lookup)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    Switch sw(n);
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(sw, i));
        i = i + 1 == n ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PortGet(benchmark::State &state)
{
    run(state, [](const Switch &, uint32_t i) { return hal_brx_port_get(nullptr, i); });
}

void BM_Lid2Hal(benchmark::State &state)
{
    run(state, [](const Switch &sw, uint32_t i) {
        uint32_t hal_port = 0;
        hal_brx_lid2hal(sw.port(i).lid, &hal_port);
        return hal_port;
    });
}

void BM_ByLinuxIntf(benchmark::State &state)
{
    run(state, [](const Switch &sw, uint32_t i) { return hal_brx_port_get_by_linux_intf(nullptr, sw.name(i).c_str()); });
}

void BM_BySdkIntf(benchmark::State &state)
{
    run(state, [](const Switch &sw, uint32_t i) { return hal_brx_port_get_by_sdk_intf(nullptr, sw.port(i).sdk_intf, 0); });
}

void BM_ByModule(benchmark::State &state)
{
    // The same i % 256 as in the constructor, so each number asked for was added. With 1,024 ports
    // there are still only 256 distinct keys.
    run(state, [](const Switch &, uint32_t i) { return hal_brx_port_get_by_module(nullptr, 0, i % 256); });
}

}  // namespace

// The sizes are 16, 64, 256 and 1024 ports.
BENCHMARK(BM_PortGet)->RangeMultiplier(4)->Range(16, 1024);
BENCHMARK(BM_Lid2Hal)->RangeMultiplier(4)->Range(16, 1024);
BENCHMARK(BM_ByLinuxIntf)->RangeMultiplier(4)->Range(16, 1024);
BENCHMARK(BM_BySdkIntf)->RangeMultiplier(4)->Range(16, 1024);
BENCHMARK(BM_ByModule)->RangeMultiplier(4)->Range(16, 1024);
