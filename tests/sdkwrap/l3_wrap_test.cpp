// Router interfaces, neighbours and DVNI router interfaces against the
// simulated chip.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <kestd_test.h>
#include <kq_api_router.h>
#include <kq_rm.h>
#include <kq_sim.h>
#include <kq_sim_router.h>

#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/l3/hal_brx_l3_intf.h"
#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/core/hal_brx_platform_module.h"
#include "backend/brx/core/hal_brx_module.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/core/hal_brx_sdk_resource_tables.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace {

using testsupport::call_arg_num;
using testsupport::calls_of;
using testsupport::log_count;
using testsupport::logged;

constexpr kq_router_interface_t kInvalidRif = 4001;
constexpr uint8_t kBaseMac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x40};

class L3Wrap : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        rm_resources_u32_set(&rm_resource_global_default, HAL_BRX_RM_RIF_INVALID_ID, kInvalidRif);
        // The wrapper records RIFs in the layer-3 module's tables: the module
        // registry must be there (without a layer-3 module nothing is kept).
        ASSERT_TRUE(hal_brx_module_ht_create());
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &brx_handle));
        // The layer-3 module with its tables and default VRF, as pass 1
        // leaves them: the wrapper records RIFs and router MACs there.
        hal_brx_module_new_ctx nctx{nullptr};
        l3_ = hal_brx_l3_module_new(&nctx);
        ASSERT_NE(nullptr, l3_);
        l3_->type = HAL_BRX_MODULE_L3;
        l3_->name = "L3";
        ASSERT_TRUE(hal_brx_module_set(l3_));
        hal_brx_l3_module_data *d = hal_brx_l3_module_data_get(nullptr);
        hal_brx_l3_tables_create(d);
        d->vrf_capacity = 2000;
        hal_brx_add_vrid(nullptr, 0, 0);
    }
    void TearDown() override
    {
        if (l3_) {
            hal_brx_module_unset(l3_);
            hal_brx_module_ctx fctx{nullptr, l3_};
            hal_brx_l3_module_finish(&fctx);
        }
        kq_api_close(&brx_handle);
        ar_config = {};
        sim_switch::TearDown();
    }

    // The PLATFORM record, without devices.
    void platform() { modules({{"PLATFORM", HAL_BRX_MODULE_PLATFORM, nullptr, hal_brx_plat_platform_module_ops_set}}); }
    // The PLATFORM record with one device, the representative one.
    void repr_device(bool with_platform = true)
    {
        if (with_platform)
            platform();
        hal_brx_platform_module_data *data = hal_brx_plat_module_data_get(backend());
        data->devices = static_cast<hal_brx_device *>(std::calloc(1, sizeof(hal_brx_device)));
        data->num_devices = 1;
        std::memcpy(data->devices[0].base_mac, kBaseMac, sizeof kBaseMac);
    }

    // A bridge RIF made in the SDK directly, for the neighbours.
    kq_router_interface_t sdk_rif()
    {
        kq_router_interface_param_t p{};
        p.type = KQ_ROUTER_IF_TYPE_BRIDGE;
        p.ifc.bridge.bridge = 4200;
        kq_interface_attributes_t a{};
        kq_router_interface_t rif = 0;
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, &p, &a, &rif));
        return rif;
    }

    static hal_brx_l3_intf_t intf(uint32_t type, uint32_t value)
    {
        hal_brx_l3_intf_t l3{};
        l3.id = kInvalidRif;
        l3.param.type = type;
        if (type == KQ_ROUTER_IF_TYPE_VLAN)
            l3.param.ifc.vlan.vlan = static_cast<uint16_t>(value);
        else
            l3.param.ifc.vport.vport = value;
        l3.attr.mtu = 1522;
        l3.attr.qos_mode = 2;
        l3.attr.loopback_enable = 1;
        return l3;
    }

    hal_brx_module *l3_ = nullptr;

    static hal_brx_l3_neigh_t neigh(kq_router_interface_t rif, uint32_t ipv4)
    {
        hal_brx_l3_neigh_t n{};
        n.ip_addr.version = KQ_IP_VERSION_IPV4;
        n.ip_addr.addr.ipv4.s_addr = ipv4;
        n.neigh_data.action = KQ_ROUTER_ACTION_FORWARD;
        n.neigh_data.mac_addr[5] = 0x11;
        n.neigh_data.rif = rif;
        n.rif = rif;
        return n;
    }
};

TEST_F(L3Wrap, VlanRifGoesOutAsBridgeRifOnTheVlansVfid)
{
    hal_brx_vid_vfid_set(nullptr, 10, 3, 4100);
    hal_brx_l3_intf_t l3 = intf(KQ_ROUTER_IF_TYPE_VLAN, 10);
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_router_interface_set(backend(), 3, KQ_ACCESS_CMD_ADD, &l3));
    ASSERT_NE(kInvalidRif, l3.id);
    ASSERT_NE(0, l3.id);
    const auto sets = calls_of("kq_api_router_interface_set");
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(5u, call_arg_num(sets[0], "type"));
    EXPECT_EQ(4100u, call_arg_num(sets[0], "value"));
    // The SDK keeps a bridge RIF; the caller's description is left a VLAN RIF.
    kq_router_interface_param_t p{};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_get(brx_handle, l3.id, nullptr, &p, nullptr));
    EXPECT_EQ(uint32_t{KQ_ROUTER_IF_TYPE_BRIDGE}, p.type);
    EXPECT_EQ(4100u, p.ifc.bridge.bridge);
    EXPECT_EQ(uint32_t{KQ_ROUTER_IF_TYPE_VLAN}, l3.param.type);
    EXPECT_TRUE(logged("router_interface_set: l3_intf: " + std::to_string(l3.id) + " bridge_id 3 cmd 1 type 5, status " +
                       kq_status_str(0)));
}

// Vport RIFs whose vport is missing never reach the SDK; a type the wrapper
// does not translate is logged and sent as it is.
TEST_F(L3Wrap, RifTypesThatNeedAVport)
{
    struct row {
        uint32_t type;
        kq_status_t expect;
        const char *line;
        size_t sdk_calls;
    } rows[] = {
        {KQ_ROUTER_IF_TYPE_VPORT, KQ_STATUS_ENTRY_NOT_FOUND,
         "ERR router_interface_set: l3_intf: 4001 vport not present 536870913 ", 0},
        {KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING, KQ_STATUS_ENTRY_NOT_FOUND,
         "ERR router_interface_set: adaptive-routing l3_intf: 4001 vport not present 536870913", 0},
        {KQ_ROUTER_IF_TYPE_LOOPBACK, KQ_STATUS_SUCCESS, "ERR unexpected rif type LOOPBACK", 1},
    };
    for (const row &r : rows) {
        kq_sim_calls_clear();
        kestd_log_clear();
        hal_brx_l3_intf_t l3 = intf(r.type, 0x20000001);
        EXPECT_EQ(r.expect, hal_brx_router_interface_set(backend(), 0, KQ_ACCESS_CMD_ADD, &l3)) << r.type;
        EXPECT_TRUE(logged(r.line)) << r.type;
        EXPECT_EQ(r.sdk_calls, kq_sim_call_count_of("kq_api_router_interface_set")) << r.type;
    }
}

TEST_F(L3Wrap, RifDeleteOfARifInUseIsParkedAsSuccess)
{
    hal_brx_vid_vfid_set(nullptr, 20, 0, 4101);
    hal_brx_l3_intf_t l3 = intf(KQ_ROUTER_IF_TYPE_VLAN, 20);
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_router_interface_set(backend(), 0, KQ_ACCESS_CMD_ADD, &l3));
    // A neighbour on it makes the chip refuse the delete.
    hal_brx_l3_neigh_t n = neigh(l3.id, 0x0a000001);
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_router_neigh_set(backend(), KQ_ACCESS_CMD_ADD, &n));
    kestd_log_clear();
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_router_interface_set(backend(), 0, KQ_ACCESS_CMD_DELETE, &l3));
    EXPECT_TRUE(logged("Adding to pending list Resouce in use l3_intf->id = " + std::to_string(l3.id)));
    EXPECT_TRUE(logged("l3 intf del failed vlan 20 vfid 20 bridge_id 0"));
    EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_get(brx_handle, l3.id, nullptr, nullptr, nullptr));

    // Any other refusal reaches the caller; an unknown command is logged
    // after the SDK has answered.
    kestd_log_clear();
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_interface_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_router_interface_set(backend(), 0, KQ_ACCESS_CMD_DELETE, &l3));
    EXPECT_EQ(0u, log_count("Adding to pending list"));
    kq_sim_calls_clear();
    EXPECT_NE(KQ_STATUS_SUCCESS, hal_brx_router_interface_set(backend(), 0, 9, &l3));
    EXPECT_EQ(1u, kq_sim_call_count_of("kq_api_router_interface_set"));
    EXPECT_TRUE(logged(std::string("ERR unexpected cmd ") + kq_access_cmd_str(9)));

    // Once the neighbours are gone the delete goes through.
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_router_neigh_set(backend(), KQ_ACCESS_CMD_DELETE_ALL, &n));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_router_interface_set(backend(), 0, KQ_ACCESS_CMD_DELETE, &l3));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_router_interface_get(brx_handle, l3.id, nullptr, nullptr, nullptr));
}

// The SDK saying there was nothing to do counts as done; other answers reach
// the caller with the neighbour logged.
TEST_F(L3Wrap, NeighbourStatuses)
{
    const kq_router_interface_t rif = sdk_rif();
    struct row {
        uint32_t cmd;
        int injected;  // -1: none
        kq_status_t expect;
        bool err_line;
    } rows[] = {
        {KQ_ACCESS_CMD_ADD, -1, KQ_STATUS_SUCCESS, false},
        {KQ_ACCESS_CMD_ADD, -1, KQ_STATUS_SUCCESS, false},  // the model answers 22
        {KQ_ACCESS_CMD_ADD, KQ_STATUS_NO_RESOURCES, KQ_STATUS_NO_RESOURCES, true},
        {KQ_ACCESS_CMD_DELETE, -1, KQ_STATUS_SUCCESS, false},
        {KQ_ACCESS_CMD_DELETE, -1, KQ_STATUS_SUCCESS, false},  // the model answers 21
        {KQ_ACCESS_CMD_DELETE_ALL, -1, KQ_STATUS_SUCCESS, false},  // none left: 21
        {KQ_ACCESS_CMD_DELETE, KQ_STATUS_ENTRY_ALREADY_EXISTS, KQ_STATUS_ENTRY_ALREADY_EXISTS, true},
        {KQ_ACCESS_CMD_DELETE_ALL, KQ_STATUS_ERROR, KQ_STATUS_ERROR, true},
    };
    int i = 0;
    for (const row &r : rows) {
        kestd_log_clear();
        if (r.injected >= 0) {
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_neigh_set", r.injected, KQ_SIM_FAULT_ONCE, 0));
        }
        hal_brx_l3_neigh_t n = neigh(rif, 0x0a000002);
        EXPECT_EQ(r.expect, hal_brx_hw_router_neigh_set(backend(), r.cmd, &n)) << "row " << i;
        const std::string line = std::string("ERR hal_brx_hw_router_neigh_set: cmd ") + kq_access_cmd_str(r.cmd) +
                                 ", rif (" + std::to_string(rif) + ", " + std::to_string(rif) + "), rv (" +
                                 kq_status_str(r.expect) + ")";
        EXPECT_EQ(r.err_line, logged(line)) << "row " << i;
        EXPECT_EQ(r.err_line, logged("ERR host 10.0.0.2 vrid 0 action FORWARD rif " + std::to_string(rif) +
                                     " trap_prio 0 mac 00:00:00:00:00:11"))
            << "row " << i;
        ++i;
    }
    // Only an add hands the neighbour data to the SDK.
    for (const kq_sim_call_t &c : calls_of("kq_api_router_neigh_set"))
        EXPECT_EQ(call_arg_num(c, "cmd") == KQ_ACCESS_CMD_ADD ? 1u : 0u, call_arg_num(c, "data"));
}

TEST_F(L3Wrap, NeighbourRifAndOverlayRules)
{
    // A GRE overlay neighbour is never sent.
    hal_brx_l3_neigh_t gre = neigh(sdk_rif(), 0x0a000003);
    gre.flags = HAL_BRX_L3_NEIGH_TUNNEL;
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_router_neigh_set(backend(), KQ_ACCESS_CMD_ADD, &gre));
    EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_neigh_set"));

    // The invalid RIF id goes out as 0.
    hal_brx_l3_neigh_t none = neigh(kInvalidRif, 0x0a000004);
    EXPECT_NE(KQ_STATUS_SUCCESS, hal_brx_hw_router_neigh_set(backend(), KQ_ACCESS_CMD_ADD, &none));
    const auto sets = calls_of("kq_api_router_neigh_set");
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(0u, call_arg_num(sets[0], "rif"));

    // With adaptive routing on, a parameter error on add is expected (one MAC
    // per RIF): the neighbour is printed in the verbose class, no error line.
    ar_config.enabled = 1;
    kestd_log_clear();
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_neigh_set", KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_ONCE, 0));
    hal_brx_l3_neigh_t ar = neigh(gre.rif, 0x0a000005);
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, hal_brx_hw_router_neigh_set(backend(), KQ_ACCESS_CMD_ADD, &ar));
    const std::string line = std::string("hal_brx_hw_router_neigh_set: cmd ") + kq_access_cmd_str(1) + ", rif (" +
                             std::to_string(ar.rif) + ", " + std::to_string(ar.rif) + "), rv (" + kq_status_str(13) +
                             ")";
    EXPECT_TRUE(logged(line, KESTD_LOG_INFO));
    EXPECT_EQ(0u, kestd_log_find(-1, KESTD_LOG_ERR, "ERR"));
    EXPECT_TRUE(logged("host 10.0.0.5 vrid 0 action FORWARD rif " + std::to_string(ar.rif) +
                       " trap_prio 0 mac 00:00:00:00:00:11", KESTD_LOG_DBG));
}

TEST_F(L3Wrap, DvniRifAllocation)
{
    repr_device();
    const uint8_t router_mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x99};
    kq_router_interface_t rif = 0;
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_rif_alloc(backend(), 4500, &rif, router_mac, 0));
    ASSERT_NE(kInvalidRif, rif);
    kq_router_id_t vrid = 99;
    kq_router_interface_param_t p{};
    kq_interface_attributes_t a{};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_get(brx_handle, rif, &vrid, &p, &a));
    EXPECT_EQ(hal_brx_default_vrid(backend()), vrid);
    EXPECT_EQ(uint32_t{KQ_ROUTER_IF_TYPE_BRIDGE}, p.type);
    EXPECT_EQ(0u, p.ifc.bridge.swid);
    EXPECT_EQ(4500u, p.ifc.bridge.bridge);
    EXPECT_EQ(0, std::memcmp(a.mac_addr, kBaseMac, 6));
    EXPECT_EQ(9216u, a.mtu);
    EXPECT_EQ(2u, a.qos_mode);
    EXPECT_EQ(0u, a.multicast_ttl_threshold);
    EXPECT_EQ(1u, a.loopback_enable);
    kq_router_interface_state_t st{};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_state_get(brx_handle, rif, &st));
    EXPECT_EQ(1u, st.ipv4_enable);
    EXPECT_EQ(1u, st.ipv6_enable);
    EXPECT_EQ(1u, st.ipv4_mc_enable);
    EXPECT_EQ(0u, st.ipv6_mc_enable);
    EXPECT_EQ(0u, st.reserved);
    EXPECT_TRUE(kq_sim_router_mac_present(rif, router_mac));
    EXPECT_NE(nullptr, hal_brx_router_mac_find(backend(), router_mac, 4500, 0));
}

// A failed add stops the allocation: no state, no router MAC, the RIF id
// stays invalid and the add's status is returned.
TEST_F(L3Wrap, DvniRifAllocationStopsAtAFailedAdd)
{
    repr_device();
    const uint8_t router_mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x99};
    kq_router_interface_t rif = 7;
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_interface_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
    EXPECT_EQ(KQ_STATUS_NO_RESOURCES, hal_brx_rif_alloc(backend(), 4500, &rif, router_mac, 0));
    EXPECT_EQ(kInvalidRif, rif);
    EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_interface_state_set"));
    EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_interface_mac_set"));
}

TEST_F(L3Wrap, DvniRifWithoutDeviceOrVirtualRouter)
{
    platform();
    const uint8_t no_mac[6] = {};
    kq_router_interface_t rif = 7;
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_rif_alloc(backend(), 4500, &rif, no_mac, 0));
    EXPECT_TRUE(logged("ERR repr device not found"));
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_rif_cleanup(backend(), 4500, 5, no_mac, 0));
    repr_device(false);
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_rif_alloc(backend(), 4500, &rif, no_mac, 1234));
    EXPECT_TRUE(logged("ERR vrid not found for table 1234"));
    EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_interface_set"));
}

TEST_F(L3Wrap, DvniRifCleanup)
{
    repr_device();
    const uint8_t router_mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x99};
    kq_router_interface_t rif = 0;
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_rif_alloc(backend(), 4500, &rif, router_mac, 0));
    hal_brx_l3_neigh_t n = neigh(rif, 0x0a000006);
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_router_neigh_set(backend(), KQ_ACCESS_CMD_ADD, &n));
    // Still in use: kept for a later retry, and the caller keeps the vFID.
    EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, hal_brx_rif_cleanup(backend(), 4500, rif, router_mac, 0));
    EXPECT_EQ(1, hash_table_count(hal_brx_l3_module_data_get(nullptr)->dvni_pending_ht));
    EXPECT_FALSE(kq_sim_router_mac_present(rif, router_mac));
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_router_neigh_set(backend(), KQ_ACCESS_CMD_DELETE, &n));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_rif_cleanup(backend(), 4500, rif, router_mac, 0));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_router_interface_get(brx_handle, rif, nullptr, nullptr, nullptr));
}

// A host route's prefix (a /32: the mask is the same in either byte order).
kq_ip_prefix_t host_prefix(uint32_t addr)
{
    kq_ip_prefix_t p{};
    p.version = KQ_IP_VERSION_IPV4;
    p.prefix.ipv4.addr.s_addr = addr;
    p.prefix.ipv4.mask.s_addr = 0xffffffffu;
    return p;
}

bool flow_counter_exists(kq_flow_counter_id_t id)
{
    kq_flow_counter_set_t set{};
    return kq_api_flow_counter_get(brx_handle, KQ_ACCESS_CMD_READ, id, &set) == KQ_STATUS_SUCCESS;
}

TEST_F(L3Wrap, RouteCounterLifecycle)
{
    const kq_ip_prefix_t p = host_prefix(0x0a000001);
    // An allocation the SDK answers with success but no counter: 1, output 0,
    // nothing bound.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_set", KQ_STATUS_SUCCESS, KQ_SIM_FAULT_ONCE, 0));
    kq_flow_counter_id_t id = 99;
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_sdk_router_uc_route_counter_set(brx_handle, 0, &p, HAL_BRX_COUNTER_UC_ROUTE, &id));
    EXPECT_EQ(0u, id);
    EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_uc_route_counter_bind_set"));
    EXPECT_TRUE(logged(std::string("ERR Counter alloc/bind for uc prefix [0]: 10.0.0.1/32 failed: ") + kq_status_str(1)));

    // A failed bind leaves no counter allocated.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_uc_route_counter_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_sdk_router_uc_route_counter_set(brx_handle, 0, &p, HAL_BRX_COUNTER_UC_ROUTE, &id));
    EXPECT_EQ(0u, id);
    const auto destroys = testsupport::call_arg_nums_of("kq_api_flow_counter_set", "cmd");
    ASSERT_FALSE(destroys.empty());
    EXPECT_EQ(unsigned{KQ_ACCESS_CMD_DESTROY}, destroys.back());

    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_router_uc_route_counter_set(brx_handle, 0, &p, HAL_BRX_COUNTER_UC_ROUTE, &id));
    ASSERT_NE(0u, id);
    // Without the caller's id the bound counter is looked up.
    kq_flow_counter_id_t found = 0;
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_router_uc_route_counter_id_get(brx_handle, 0, &p, &found));
    EXPECT_EQ(id, found);
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_router_uc_route_counter_clear(brx_handle, 0, &p, nullptr));
    kq_flow_counter_set_t value{};
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_router_uc_route_counter_get(brx_handle, 0, &p, nullptr, &value));
    kestd_log_clear();
    EXPECT_EQ(KQ_STATUS_PARAM_NULL, hal_brx_sdk_router_uc_route_counter_get(brx_handle, 0, &p, &id, nullptr));
    EXPECT_EQ(0u, kestd_log_count());

    // An unbind answered "not bound" is only information; the counter is
    // freed whatever the unbind did.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_uc_route_counter_bind_set", KQ_STATUS_ENTRY_NOT_BOUND,
                                  KQ_SIM_FAULT_ONCE, 0));
    hal_brx_sdk_router_uc_route_counter_unset(brx_handle, 0, &p, HAL_BRX_COUNTER_UC_ROUTE, &id);
    EXPECT_TRUE(logged("Counter " + std::to_string(id) + " dealloc/unbind for uc prefix [0]: 10.0.0.1/32 failed: " +
                           kq_status_str(KQ_STATUS_ENTRY_NOT_BOUND),
                       KESTD_LOG_INFO));
    // (The model still holds the binding the injected answer skipped.)
    hal_brx_sdk_router_uc_route_counter_unset(brx_handle, 0, &p, HAL_BRX_COUNTER_UC_ROUTE, nullptr);
    EXPECT_FALSE(flow_counter_exists(id));
    // Nothing bound any more: the lookup finds none.
    EXPECT_NE(KQ_STATUS_SUCCESS, hal_brx_sdk_router_uc_route_counter_clear(brx_handle, 0, &p, nullptr));
    // An unset without prefix is a failure like any other and says so.
    kestd_log_clear();
    hal_brx_sdk_router_uc_route_counter_unset(brx_handle, 0, nullptr, HAL_BRX_COUNTER_UC_ROUTE, nullptr);
    EXPECT_TRUE(logged(std::string("ERR Counter 0 dealloc/unbind for uc prefix [0]: null failed: ") +
                       kq_status_str(KQ_STATUS_PARAM_NULL)));
}

// The RIF counter lookup asks which RIF a counter is bound to and never
// fills a counter id: without the caller's id there is nothing to unset.
TEST_F(L3Wrap, RifCounterNeedsTheCallersId)
{
    const kq_router_interface_t rif = sdk_rif();
    const kq_router_counter_type_t basic = KQ_ROUTER_COUNTER_TYPE_BASIC;
    kq_router_counter_id_t id = 0;
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_router_interface_counter_set(brx_handle, &basic, rif, &id));
    ASSERT_NE(0u, id);
    kq_router_counter_id_t slot = id;
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_router_interface_counter_id_get(brx_handle, rif, &slot));
    EXPECT_EQ(id, slot);

    kq_sim_calls_clear();
    hal_brx_sdk_router_interface_counter_unset(brx_handle, &basic, rif, nullptr);
    EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_interface_counter_bind_set"));
    EXPECT_EQ(1u, log_count("ERR Counter 0 dealloc/unbind for rif " + std::to_string(rif) + " failed: "));
    kq_router_counter_set_t value{};
    EXPECT_NE(KQ_STATUS_SUCCESS, hal_brx_sdk_router_interface_counter_get(brx_handle, rif, nullptr, &value));

    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_router_interface_counter_get(brx_handle, rif, &id, &value));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_router_interface_counter_clear(brx_handle, rif, &id));
    hal_brx_sdk_router_interface_counter_unset(brx_handle, &basic, rif, &id);
    EXPECT_EQ(1u, kq_sim_call_count_of("kq_api_router_interface_counter_bind_set"));
    EXPECT_NE(KQ_STATUS_SUCCESS, hal_brx_sdk_router_interface_counter_get(brx_handle, rif, &id, &value));

    // A bind failure frees the counter and leaves the output alone.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_interface_counter_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
    kq_router_counter_id_t out = 1234;
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_sdk_router_interface_counter_set(brx_handle, &basic, rif, &out));
    EXPECT_EQ(1234u, out);
    const auto cmds = testsupport::call_arg_nums_of("kq_api_router_counter_extended_set", "cmd");
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(unsigned{KQ_ACCESS_CMD_DESTROY}, cmds.back());

    // An allocation answered 0 that named no counter (all ones) is a failure.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_counter_extended_set", KQ_STATUS_SUCCESS, KQ_SIM_FAULT_ONCE, 0));
    kq_sim_calls_clear();
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_sdk_router_interface_counter_set(brx_handle, &basic, rif, &out));
    EXPECT_EQ(1234u, out);
    EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_interface_counter_bind_set"));
}

} // namespace
