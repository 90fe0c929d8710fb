// Four mapped ports (hal ports 0 to 3, "swp1" to "swp4") in the port engine
// of the port tests' world, with the port features' tables created; the
// features' functions are then called as the daemon's port operations and
// the trap dispatcher call them.
#pragma once

#include <cstdio>
#include <string>

#include <kq_api_port_feature.h>

#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/port/hal_brx_port_feature.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "backend/brx/core/hal_brx_sdk_resource_tables.h"
#include "backend/brx/interface/hal_brx_vlan_util.h"
#include "tests/port/port_fixture.h"

namespace port_attr_test {

using testsupport::call_args_of;
using testsupport::calls_of;
using testsupport::log_count;
using testsupport::logged;
using testsupport::logged_containing;

class PortAttrWorld : public port_test::PortWorld {
protected:
    static constexpr uint32_t kPorts = 4;
    static constexpr kq_router_interface_t kInvalidRif = 4001;
    static constexpr uint16_t kRoutedVlan = 3999;

    void SetUp() override
    {
        PortWorld::SetUp();
        for (uint32_t i = 0; i < kPorts; ++i) {
            hal_brx_port_info_entry *p = dev_port(i);
            p->lid = hal_brx_phy2lid(dev_, p->local_port);
            std::snprintf(p->linux_intf, sizeof(p->linux_intf), "swp%u", i + 1);
            engine_add(p, i);
        }
        ASSERT_EQ(1, hal_brx_port_feature_tables_init(nullptr));
        ops_ = hal_brx_port_ops{};
        hal_brx_port_feature_ops_fill(&ops_);
        kq_sim_calls_clear();
        kestd_log_clear();
    }

    void TearDown() override
    {
        if (l3_) {
            hal_brx_module_unset(l3_);
            hal_brx_module_ctx fctx{nullptr, l3_};
            hal_brx_l3_module_finish(&fctx);
            l3_ = nullptr;
        }
        if (if_) {
            hal_brx_module_unset(if_);
            hal_brx_module_ctx fctx{nullptr, if_};
            hal_brx_if_module_finish(&fctx);
            if_ = nullptr;
        }
        hal_brx_port_feature_tables_fini(nullptr);
        PortWorld::TearDown();
    }

    // The INTERFACE module, registered and initialised, for the features
    // whose code keeps interface records or their vports in its tables; it
    // is finished at tear-down.
    void interface_module_up()
    {
        hal_brx_module_new_ctx nctx{nullptr};
        if_ = hal_brx_if_module_new(&nctx);
        ASSERT_NE(nullptr, if_);
        if_->type = HAL_BRX_MODULE_INTERFACE;
        if_->name = "INTERFACE";
        ASSERT_TRUE(hal_brx_module_set(if_));
        hal_brx_module_init_ctx ictx{nullptr, if_, 0, 1};
        ASSERT_EQ(1, hal_brx_if_module_init(&ictx));
        if_->state = 1;
    }

    // What routed ports need of the layer-3 side: the LAYER-3 module
    // registered, the invalid RIF id and the routed-port VLAN; the module
    // is finished at tear-down.
    void l3_module_up()
    {
        rm_resources_u32_set(&rm_resource_global_default, HAL_BRX_RM_RIF_INVALID_ID, kInvalidRif);
        hal_brx_l3_port_reserved_vlan = kRoutedVlan;
        hal_brx_module_new_ctx nctx{nullptr};
        l3_ = hal_brx_l3_module_new(&nctx);
        ASSERT_NE(nullptr, l3_);
        l3_->type = HAL_BRX_MODULE_L3;
        l3_->name = "L3";
        ASSERT_TRUE(hal_brx_module_set(l3_));
        // Its tables and the default VRF (virtual router 0) of a chip with
        // room for 2000, as pass 1 leaves them.
        hal_brx_l3_module_data *d = hal_brx_l3_module_data_get(nullptr);
        hal_brx_l3_tables_create(d);
        d->vrf_capacity = 2000;
        d->dont_care_rif = kInvalidRif;
        hal_brx_add_vrid(nullptr, 0, 0);
    }

    hal_brx_port_info_entry *port(uint32_t hal_port) { return hal_brx_port_get(nullptr, hal_port); }
    uint32_t lid(uint32_t hal_port) { return port(hal_port)->lid; }
    static std::string hex(uint32_t v)
    {
        char buf[16];
        std::snprintf(buf, sizeof(buf), "%x", v);
        return buf;
    }
    static size_t count(const char *func) { return kq_sim_call_count_of(func); }
    static void fail(const char *func, kq_status_t status, kq_sim_fault_mode_t mode = KQ_SIM_FAULT_ONCE)
    {
        ASSERT_EQ(0, kq_sim_fault_set(func, status, mode, 0));
    }

    hal_brx_port_ops ops_{};
    hal_brx_module *if_ = nullptr;
    hal_brx_module *l3_ = nullptr;
};

} // namespace port_attr_test
