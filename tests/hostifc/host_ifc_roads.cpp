// Roads of the fault sweep through the host interface: a packet sent and a port event
// received.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include <hal_brmac.h>
#include <hal_core.h>
#include <hal_link_settings.h>
#include <hal_swport.h>
#include <kestd_env.h>
#include <kestd_poll.h>
#include <kestd_test.h>
#include <kq_api_ar.h>
#include <kq_api_bulk_counter.h>
#include <kq_api_hash.h>
#include <kq_api_span.h>
#include <kq_sim_acl.h>
#include <kq_sim_fdb.h>
#include <kq_sim_module.h>
#include <rtnl_kq_netdev.h>

#include "acl/hal_brx_acl.h"
#include "core/hal_brx_backend.h"
#include "host_ifc/hal_brx_backend_slots_host_ifc.h"
#include "port/hal_brx_backend_slots_port.h"
#include "datapath/hal_brx_datapath.h"
#include "nexthop/hal_brx_ecmp.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_vport.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_l2_member.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_internal.h"
#include "nexthop/hal_brx_l3_nexthop.h"
#include "l3/hal_brx_l3mc.h"
#include "port/hal_brx_lane_cache.h"
#include "l3/hal_brx_mpls.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_bulk.h"
#include "l2/hal_brx_port_security.h"
#include "port/hal_brx_port_storm.h"
#include "port/hal_brx_port_swport.h"
#include "core/hal_brx_sdk_handle.h"
#include "port/hal_brx_sfp.h"
#include "core/hal_brx_start_mode.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "tests/acl/flx_fixture.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"
#include "tools/kestd-sim/sim_root.h"
#include "utils/hal_brx_mc_container.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

// The host interface's roads at high rates: a cold start with the packet
// traps read by the library (tun/tap devices); the road's own calls start
// after it.
hal_brx_port_info_entry *host_ifc_first_port()
{
    kq_netdev_recorder_start();
    kestd_settings_set_use_tuntap(1);
    if (!cold())
        return nullptr;
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp)
        if (hal_port_mapped(hp))
            if (hal_brx_port_info_entry *p = hal_brx_port_get(g_handle, hp))
                return p;
    return nullptr;
}

// Slot 38: a chain of three frames, the first short, out of a port.
bool packet_send()
{
    hal_brx_port_info_entry *p = host_ifc_first_port();
    if (!p)
        return false;
    uint8_t bytes[3][64] = {};
    hal_brx_packet chain[3]{};
    for (int i = 0; i < 3; ++i) {
        chain[i].data = bytes[i];
        chain[i].length = i == 0 ? 42 : 64;
        chain[i].next = i < 2 ? &chain[i + 1] : nullptr;
    }
    return road_steps([&] {
        uint32_t count = 0;
        return hal_brx::backend_slot<slot::packet_tx>(g_handle)(g_handle, p->hal_port, chain, &count) == 1 &&
               count == 3;
    });
}

uint32_t g_link_events;

void count_link_event(hal_brx_backend *, uint32_t, uint8_t)
{
    ++g_link_events;
}

// A port-state event read from its channel on the main loop and handed to
// the daemon's link callback.
bool port_event_rx()
{
    hal_brx_port_info_entry *p = host_ifc_first_port();
    if (!p)
        return false;
    return road_steps([&] {
        kestd_port_state_set(p->hal_port, HAL_PORT_STATE_ACTIVE);
        hal_brx::backend_slot<slot::port_link_change_cb_register>(g_handle)(g_handle, count_link_event);
        const kq_port_state_event_t ev{p->lid, KQ_PORT_OPER_STATUS_UP};
        kq_sim_event_t msg{};
        msg.event = &ev;
        msg.event_len = sizeof ev;
        g_link_events = 0;
        if (kq_sim_event_inject(HAL_BRX_TRAP_PORT_STATE, 0, &msg) != 1)
            return false;
        while (poll_step(poll_main()) > 0) {
        }
        return g_link_events == 1;
    });
}

const road kHostIfcRoads[] = {
    {"corvane2_packet_send", "corvane2", with_four_ports, packet_send, {}},
    {"corvane2_port_event_rx",
     "corvane2",
     with_four_ports,
     port_event_rx,
     {{"kq_lib_host_ifc_recv", times::every, end::succeeded, 0, true,
       "a refused read is logged; the message stays queued and the loop's next turn reads it"}}},
};

SWEEP_ROADS(host_ifc_roads, host_ifc_fault_sweep, ::testing::ValuesIn(kHostIfcRoads));

}  // namespace
}  // namespace sweep
