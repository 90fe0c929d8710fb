// A simulated switch for the port tests: the simulated switch of
// tests/support (board corvane2), the PLATFORM module record with one device (unit
// 0, id 1) whose port records carry the device defaults, and the PORT module
// after its first initialisation pass.
#pragma once

#include <cstdlib>

#include <hash_table.h>
#include <kq_api.h>
#include <kq_api_port.h>
#include <rtnl_kq_netdev.h>

#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/core/hal_brx_log.h"
#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/core/hal_brx_platform_kqd.h"
#include "backend/brx/core/hal_brx_platform_module.h"
#include "backend/brx/core/hal_brx_module.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_netdev.h"
#include "backend/brx/port/hal_brx_port_conf.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "backend/brx/port/hal_brx_port_int.h"
#include "tests/support/sim_switch.h"

namespace port_test {

// Builds the state that the port code expects to find and takes it down again after each test.
// SetUp works from the bottom up: simulated switch, module table, platform module and
// configuration, device with its port records, SDK handle, then the port module. TearDown releases
// these in roughly the opposite order and puts shared globals back. Tests fill records obtained
// through dev_port and hand them to engine_add, which makes the entries that device bring-up would
// make.
class PortWorld : public testsupport::sim_switch {
protected:
    static constexpr uint8_t kDevId = 1;

    void SetUp() override
    {
        sim_switch::SetUp();
        kq_sim_device_info_t info{};
        ASSERT_EQ(0, kq_sim_device_info_get(0, &info));
        lanes_per_module_ = info.lanes_per_module;
        num_ports_ = info.num_ports;

        // The module table has to exist before the first hal_brx_module_set below.
        ASSERT_TRUE(hal_brx_module_ht_create());
        hal_brx_module_new_ctx nctx{nullptr};
        plat_ = hal_brx_plat_module_new(&nctx);
        ASSERT_NE(nullptr, plat_);
        plat_->type = HAL_BRX_MODULE_PLATFORM;
        plat_->name = "PLATFORM";
        ASSERT_TRUE(hal_brx_module_set(plat_));

        hal_brx_platform_config *cfg = hal_brx_platform_config_get(nullptr);
        // The configuration outlives the platform module, so these two totals are saved for
        // TearDown to put back.
        saved_cfg_num_devices_ = cfg->num_devices;
        saved_cfg_total_ports_ = cfg->total_ports;
        cfg->num_devices = 1;
        cfg->chip_port_count = static_cast<uint16_t>(num_ports_);
        cfg->total_ports = static_cast<uint16_t>(num_ports_);

        auto *pdata = hal_brx_plat_module_data_get(nullptr);
        pdata->plat_config = cfg;
        pdata->num_devices = 1;
        // Zeroed memory from calloc, since the fields not set below are expected to start at zero.
        // TearDown releases it with free.
        pdata->devices = static_cast<hal_brx_device *>(std::calloc(1, sizeof(hal_brx_device)));
        pdata->device_ht = hash_table_alloc(1);
        dev_ = &pdata->devices[0];
        dev_->dev_id = kDevId;
        dev_->unit = 0;
        dev_->num_ports = num_ports_;
        dev_->ports = static_cast<hal_brx_port_info_entry *>(
            std::calloc(num_ports_, sizeof(hal_brx_port_info_entry)));
        // Fields not set here stay zero, among them lid, unit, mode and both names; a test fills
        // in what it needs before adding the port.
        for (uint32_t i = 0; i < num_ports_; ++i) {
            hal_brx_port_info_entry &p = dev_->ports[i];
            p.bond_id = -1;
            p.local_port = static_cast<uint16_t>(hal_brx_hal2local_port(i));
            p.swid = HAL_BRX_PORT_SWID_NONE;
            p.duplex = 1;
            p.autoneg = 1;
        }
        // The device id must already be set, because it forms the upper half of the lid: id 1 and
        // physical port 0 give 0x10000.
        dev_->cpu_port.lid = hal_brx_phy2lid(dev_, 0);
        dev_->cpu_port.swid = 0;
        dev_->module_ht = hash_table_alloc(517);
        uint8_t id = kDevId;
        // The key is the single byte of the device id, so lookups in this table must pass a key of
        // length 1.
        hash_table_add(pdata->device_ht, &id, 1, dev_);
        // system port numbers: 16 physical-port bits, no per-port bits
        sdk_bits_set(16, 0);

        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &brx_handle));
        brx_dev_id = kDevId;

        port_ = hal_brx_port_module_new(&nctx);
        ASSERT_NE(nullptr, port_);
        port_->type = HAL_BRX_MODULE_PORT;
        port_->name = "PORT";
        ASSERT_TRUE(hal_brx_module_set(port_));
        hal_brx_module_init_ctx ictx{nullptr, port_, 0, 1};
        ASSERT_EQ(1, hal_brx_port_module_init(&ictx));
        port_->state = 1;

        ASSERT_TRUE(hal_brx_port_info_init(nullptr));
        hal_brx_split_tables_alloc();
        // Recording starts and the logs are cleared last, so that tests count just what they cause
        // themselves and not the messages of this setup.
        kq_netdev_recorder_start();
        kq_sim_calls_clear();
        kestd_log_clear();
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even when an assertion in SetUp failed, so the steps below
        // check whether their object was ever created.
        kq_netdev_recorder_stop();
        kq_netdev_recorder_clear();
        if (lids_ht) {
            // the entries are the tests' own; the library reset drops the table
            hash_table_foreach(lids_ht, [](void *v, void *) { std::free(v); return HASH_TABLE_WALK_REMOVE; },
                               nullptr);
        }
        // The port module is finished while the device and its port records are still allocated.
        if (port_) {
            hal_brx_module_unset(port_);
            hal_brx_module_ctx fctx{nullptr, port_};
            hal_brx_port_module_finish(&fctx);
        }
        if (dev_) {
            // Both hang off the device, which lives in the platform data's array, so they are
            // released before that array is.
            hash_table_free(dev_->module_ht);
            std::free(dev_->ports);
        }
        if (plat_) {
            auto *pdata = hal_brx_plat_module_data_get(nullptr);
            hash_table_free(pdata->device_ht);
            // Cleared so that hal_brx_plat_module_finish does not meet pointers that were already
            // freed here.
            pdata->device_ht = nullptr;
            std::free(pdata->devices);
            pdata->devices = nullptr;
            hal_brx_module_unset(plat_);
            hal_brx_module_ctx fctx{nullptr, plat_};
            hal_brx_plat_module_finish(&fctx);
        }
        hal_brx_platform_config *cfg = hal_brx_platform_config_get(nullptr);
        cfg->num_devices = saved_cfg_num_devices_;
        cfg->total_ports = saved_cfg_total_ports_;
        if (brx_handle)
            kq_api_close(&brx_handle);
        // This handle and issu_start are globals; resetting them keeps one test's state from
        // reaching the next.
        brx_handle = 0;
        issu_start = 0;
        sim_switch::TearDown();
    }

    static void sdk_bits_set(uint8_t phy_bits, uint8_t per_port_bits)
    {
        hal_brx_platform_sdk_config *sdk = hal_brx_platform_sdk_config_get(nullptr);
        hal_brx::sdk_cfg_set<uint8_t>(sdk, 1578, phy_bits);
        hal_brx::sdk_cfg_set<uint8_t>(sdk, 1579, per_port_bits);
    }

    // The index is not checked and must be below num_ports_.
    hal_brx_port_info_entry *dev_port(uint32_t index) { return &dev_->ports[index]; }

    // Marks a lane cache entry valid for (slot, label) at a local port.
    void cache_label(uint32_t local_port, uint8_t slot, uint8_t label, uint8_t width = 4)
    {
        // Local ports count from 1 and the cache from 0, so local port 5 uses entry 4. Passing 0
        // would index outside the array.
        hal_brx_port_lane_cache_entry &e = port_lane_cache[local_port - 1];
        e.valid = 1;
        e.slot = slot;
        e.label_port = label;
        // Labels count from 1 and modules from 0, so label 2 means module 1. Label 0 would wrap to
        // 255.
        e.module = static_cast<uint8_t>(label - 1);
        e.local_port = static_cast<uint16_t>(local_port);
        e.cached_local_port = local_port;
        e.width = e.def_width = width;
        e.device = dev_;
        // Called last, once the entry holds its final slot, label and width.
        hal_brx_port_lane_cache_indexed(local_port - 1);
    }

    // What device bring-up does for a port it maps: system port, engine,
    // logical-id table, module table.
    void engine_add(hal_brx_port_info_entry *p, uint32_t index)
    {
        // Derived from the lid, so the caller must have set that first, as add_port does in the
        // engine tests.
        p->sysport = hal_brx_lid2sysport(p->lid);
        hal_brx_port_engine_port_add(nullptr, p, index);
        auto *e = static_cast<hal_brx_lid_mapping_entry *>(std::calloc(1, sizeof(hal_brx_lid_mapping_entry)));
        e->dev_id = kDevId;
        e->hal_port = index;
        // If the table refuses the entry, nothing else refers to it and it is freed at once.
        // Otherwise it stays in lids_ht until TearDown frees it.
        if (!hash_table_add(lids_ht, &p->lid, sizeof(p->lid), e))
            std::free(e);
        hal_brx_port_module_add(nullptr, p->module, p);
    }

    uint32_t lanes_per_module_ = 0;
    uint32_t num_ports_ = 0;
    hal_brx_module *plat_ = nullptr;
    hal_brx_module *port_ = nullptr;
    // Points into the platform data's device array and is not freed on its own.
    hal_brx_device *dev_ = nullptr;
    uint16_t saved_cfg_num_devices_ = 0;
    uint16_t saved_cfg_total_ports_ = 0;
};

}  // namespace port_test
