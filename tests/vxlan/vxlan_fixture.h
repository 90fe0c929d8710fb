// A simulated switch with a VLAN-aware bridge holding VLANs 10 and 20, the
// daemon's logical-network and tunnel records, and the overlay slots.
#pragma once

#include <arpa/inet.h>

#include <cstring>

#include <hal_ln.h>
#include <kq_api_counter.h>
#include <kq_api_tunnel.h>

#include "backend/brx/overlay/hal_brx_backend_slots_ln.h"
#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_l2_vlan.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/overlay/hal_brx_ln.h"
#include "backend/brx/overlay/hal_brx_logical_vpn.h"
#include "backend/brx/port/hal_brx_port_parsing.h"
#include "backend/brx/overlay/hal_brx_vpn.h"
#include "backend/brx/overlay/hal_brx_vpn_decap.h"
#include "backend/brx/overlay/hal_brx_vpn_map.h"
#include "backend/brx/overlay/hal_brx_vpn_options.h"
#include "backend/brx/overlay/hal_brx_vpn_tunnel.h"
#include "tests/l3/l3_fixture.h"
#include "tests/support/ipv4.h"

namespace slot = hal_brx::slot;

namespace vxlan {

using namespace testsupport;
using kestd::zof_read;
using kestd::zof_write;

// Gives tests short calls for driving a VXLAN overlay through the backend's operation slots and
// for checking the outcome from two sides. A test runs up_with_bridge first, because the wrappers
// and lookups work on handle_ and the built records name kBridge. The static builders fill plain
// records without touching the switch, and the wrappers hand these to the slots. Afterwards a test
// can look up the backend's own state by VNI, tunnel type or VLAN, or search the recorded calls by
// function and argument.
class vxlan_switch : public l3::l3_switch {
protected:
    static constexpr uint32_t kBridge = 5;
    // No VLAN of its own: on the VLAN-aware bridge the VNI is attached but
    // not mapped.
    static constexpr uint32_t kNoVlan = 0;

    // The bridge is made before the VLANs, which are allocated on it by id. A fatal assertion
    // leaves only the function it stands in: a failed bridge_set ends this one, but a failure
    // inside vlan() returns here and the next VLAN is still tried.
    void up_with_bridge()
    {
        ASSERT_NE(nullptr, up());
        ASSERT_EQ(1, bridge_set(kBridge, 3000));
        vlan(10);
        vlan(20);
        vlan(1);
    }
    void vlan(uint32_t v) { ASSERT_NE(nullptr, hal_brx_vlan_alloc(handle_, 1, 0, v, kBridge, 0, 0, nullptr)); }

    // A VXLAN logical network, up and learning, on the bridge (unmapped
    // unless a VLAN of the bridge is named).
    static hal_logical_network ln(uint32_t vni, const char *local = "10.0.0.1", uint32_t vlan = kNoVlan)
    {
        hal_logical_network n{};
        n.ln_type = HAL_LN_TYPE_VXLAN;
        n.ln_key = vni;
        n.bridge_id = kBridge;
        n.af = 2;
        const uint32_t a = ipv4(local);
        // Fills just the first four bytes of the address field; the rest stay zero from the value
        // initialisation.
        std::memcpy(n.local_ip, &a, sizeof a);
        n.learn_en = 1;
        n.oper = 1;
        n.ttl = 64;
        n.vlan = vlan;
        n.vlan_proto = 0x8100;
        return n;
    }
    static hal_tunnel tunnel(uint32_t vni, const char *local, const char *remote, uint8_t ttl = 64)
    {
        hal_tunnel t{};
        t.key.type = HAL_IF_TYPE_TUNNEL;
        t.key.tunnel_type = HAL_TUNNEL_TYPE_VXLAN;
        t.key.key = vni;
        t.key.local_ip = ipv4(local);
        t.key.remote_ip = ipv4(remote);
        t.ttl = ttl;
        return t;
    }

    // The record arrives by value, so the slot works on a copy and whatever it writes there, like
    // the status word, is dropped. A test sees only the bool.
    bool ln_set(hal_logical_network n)
    {
        uint32_t status = 0;
        return hal_brx::backend_slot<slot::logical_network_set>(handle_)(handle_, &n, &status);
    }
    bool ln_unset(hal_logical_network n)
    {
        return hal_brx::backend_slot<slot::logical_network_unset>(handle_)(handle_, &n);
    }
    bool ln_state(hal_logical_network n)
    {
        return hal_brx::backend_slot<slot::logical_network_state_update>(handle_)(handle_, &n);
    }
    bool ln_localip(hal_logical_network n)
    {
        return hal_brx::backend_slot<slot::logical_network_localip_update>(handle_)(handle_, &n);
    }
    bool ln_bridge(hal_logical_network n)
    {
        return hal_brx::backend_slot<slot::logical_network_bridge_update>(handle_)(handle_, &n);
    }
    // Taken by reference, unlike the networks, so what the slot writes into the record, such as
    // hal_id, stays with the caller for a later tun_unset.
    bool tun_set(hal_tunnel &t) { return hal_brx::backend_slot<slot::tunnel_set>(handle_)(handle_, &t, 0); }
    bool tun_unset(hal_tunnel &t) { return hal_brx::backend_slot<slot::tunnel_unset>(handle_)(handle_, &t, 0); }

    hal_brx_logical_vpn *lvpn(uint32_t vni) { return hal_brx_logical_vpn_get_by_key(handle_, 1, vni); }
    hal_brx_vpn_tunnel_entry *nve() { return hal_brx_vpn_tunnel_find_by_type(handle_, HAL_LN_TYPE_VXLAN); }
    // The cast keeps the low 16 bits, so 65546 would look up VLAN 10.
    uint32_t vfid(uint32_t vlan) { return hal_brx_vid_vfid_get(handle_, kBridge, static_cast<uint16_t>(vlan)); }

    static size_t n_calls(const char *func) { return calls_of(func).size(); }
    static std::vector<unsigned long long> nums(const char *func, const char *key)
    {
        return call_arg_nums_of(func, key);
    }
    // Counts the calls of func whose argument key equals value: logged values 64, 128, 64 give 2
    // for 64.
    static size_t with(const char *func, const char *key, unsigned long long value)
    {
        size_t n = 0;
        for (const auto &c : calls_of(func))
            if (call_arg_num(c, key) == value)
                ++n;
        return n;
    }
};

} // namespace vxlan
