// A simulated switch brought up whole inside an isolated child, with the
// layer-3 module's data and slots at hand.
#pragma once

#include <cstring>
#include <string>

#include <hal_route.h>
#include <kq_api_router.h>
#include <kq_sim_router.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/l3/hal_brx_l3_internal.h"
#include "backend/brx/core/hal_brx_rm.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace l3 {

using namespace testsupport;

// Drives a simulated switch through one stored backend handle. up() must run first, because the
// slot and lookup helpers all pass handle_ on. A bridge must then exist before svi_add() can
// succeed on it. svi_add() and svi() build their key with the same svi_key(), so the lookup finds
// the record the add made.
class l3_switch : public sim_switch {
protected:
    hal_brx_backend *up()
    {
        handle_ = bring_up();
        // The ASSERT macros cannot be used in a function that returns a value, so a failed
        // bring-up is only recorded here and the caller must check the pointer.
        EXPECT_NE(handle_, nullptr);
        return handle_;
    }
    hal_brx_l3_module_data *data() { return hal_brx_l3_data(handle_); }

    // Slot 74: a VLAN-aware bridge.
    uint8_t bridge_set(uint32_t bridge_id, uint32_t bridge_vlan)
    {
        return hal_brx::backend_slot<slot::bridge_set>(handle_)(handle_, "br", bridge_id, bridge_vlan, 1, 0x8100, 3, 0,
                                                                0, 0, 0, nullptr, 0, 0, 300, nullptr);
    }
    // The VLAN goes in id and the bridge in ext_vlan: (5, 10) gives id 10, ext_vlan 5, so VLAN 10
    // on another bridge has a different key.
    static hal_if_key svi_key(uint32_t bridge_id, uint32_t vlan)
    {
        hal_if_key k{};
        k.type = HAL_IF_TYPE_SVI_BR;
        k.id = vlan;
        k.ext_vlan = bridge_id;
        return k;
    }
    // Slot 69 on (bridge, VLAN) in table, forwarding IPv4 and IPv6.
    uint8_t svi_add(uint32_t bridge_id, uint32_t vlan, uint32_t table_id = 0, const uint8_t *mac = kMac,
                    uint32_t flags = 0x6000)
    {
        const hal_if_key k = svi_key(bridge_id, vlan);
        // The MTU is always 9000 here, so tests that vary it call the slot directly.
        return hal_brx::backend_slot<slot::svi_add_update>(handle_)(handle_, &k, bridge_id, 3, table_id, 9000, mac,
                                                                    flags, 7);
    }
    // Null when no record exists, as after a refused add or a completed delete.
    hal_brx_if_t *svi(uint32_t bridge_id, uint32_t vlan)
    {
        const hal_if_key k = svi_key(bridge_id, vlan);
        return hal_brx_ifp_get(handle_, &k);
    }
    // A switch up with the SVI of VLAN 10 on VLAN-aware bridge 5; its RIF.
    kq_router_interface_t up_with_svi_rif()
    {
        EXPECT_TRUE(up());
        EXPECT_EQ(1, bridge_set(5, 3000));
        EXPECT_EQ(1, svi_add(5, 10));
        const hal_brx_if_t *ifp = svi(5, 10);
        EXPECT_NE(nullptr, ifp);
        // EXPECT_NE does not stop the function, so a missing record must not be dereferenced here.
        return ifp ? ifp->l3_intf_id : hal_brx_rif_invalid_id();
    }
    static constexpr uint8_t kMac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
    hal_brx_backend *handle_ = nullptr;
};

} // namespace l3
