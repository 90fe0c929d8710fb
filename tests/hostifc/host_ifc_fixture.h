// A corvane switch with swp1..swp4 in service brought up as the daemon does,
// and what the tests of the host interface read back: the SDK's trap
// settings, the messages queued on the channels and the packets and events
// the daemon's callbacks were handed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <hal_core.h>
#include <kestd_poll.h>
#include <kq_api_host_ifc_trap.h>
#include <kq_lib_host_ifc.h>
#include <rtnl_kq_netdev.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/core/hal_brx_backend_slots_backend.h"
#include "backend/brx/port/hal_brx_backend_slots_port.h"
#include "backend/brx/host_ifc/hal_brx_host_ifc.h"
#include "backend/brx/port/hal_brx_port.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace hostifc_test {

// The group and action the SDK holds for a trap id; group -1 when unset.
struct trap_setting {
    int group = -1;
    uint32_t action = 0;
    bool operator==(const trap_setting &) const = default;
};

inline trap_setting sdk_trap(uint32_t trap_id)
{
    uint32_t group = 0, action = 0;
    if (kq_sim_trap_id_get(trap_id, &group, &action) != 0)
        return {};
    return {static_cast<int>(group), action};
}

inline std::ostream &operator<<(std::ostream &os, const trap_setting &t)
{
    return os << "{group " << t.group << " action " << t.action << "}";
}

// What the daemon's receive, transmit-done and link callbacks were handed.
struct daemon_seen {
    struct packet {
        void *ctx;
        uint32_t port;
        std::vector<uint8_t> data;
        std::vector<uint8_t> tag;  // empty: untagged
    };
    std::mutex mu;
    std::vector<packet> packets;
    std::vector<hal_brx_packet *> tx_done;
    std::vector<std::pair<uint32_t, uint8_t>> links;
    std::atomic<size_t> packet_count{0};
};

inline daemon_seen &seen()
{
    static daemon_seen s;
    return s;
}

inline void on_rx(void *ctx, uint32_t port, hal_brx_packet *p)
{
    daemon_seen::packet got{ctx, port, std::vector<uint8_t>(p->data, p->data + p->length), {}};
    if (p->vlan_tag)
        got.tag.assign(p->vlan_tag, p->vlan_tag + 4);
    std::lock_guard lk(seen().mu);
    seen().packets.push_back(std::move(got));
    seen().packet_count.store(seen().packets.size());
}

inline void on_tx_done(void *, hal_brx_packet *p, uint32_t) { seen().tx_done.push_back(p); }

inline void on_link(hal_brx_backend *, uint32_t port, uint8_t up) { seen().links.emplace_back(port, up); }

class host_ifc : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        four_ports(true);
        std::lock_guard lk(seen().mu);
        seen().packets.clear();
        seen().tx_done.clear();
        seen().links.clear();
        seen().packet_count.store(0);
    }

    void TearDown() override
    {
        kq_netdev_recorder_stop();
        kq_netdev_recorder_clear();
        sim_switch::TearDown();
    }

    // Brings the switch up with the daemon's callbacks registered.
    static hal_brx_backend *up()
    {
        hal_brx_backend *h = testsupport::bring_up();
        if (!h)
            return nullptr;
        hal_brx::backend_slot<slot::rx_cb_register>(h)(h, reinterpret_cast<hal_brx_host_cb_fn>(on_rx));
        hal_brx::backend_slot<slot::tx_done_cb_register>(h)(h, reinterpret_cast<hal_brx_host_cb_fn>(on_tx_done));
        hal_brx::backend_slot<slot::port_link_change_cb_register>(h)(h, on_link);
        return h;
    }

    static hal_brx_port_info_entry *port(hal_brx_backend *h, const char *name)
    {
        return hal_brx_port_get_by_linux_intf(h, name);
    }

    // Runs the main loop until it has nothing left to do.
    static void drain()
    {
        while (poll_step(poll_main()) > 0) {
        }
    }

    // Waits (really) until the receive thread has handed n packets over.
    static bool wait_packets(size_t n)
    {
        for (int i = 0; i < 2000 && seen().packet_count.load() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return seen().packet_count.load() >= n;
    }

    static int inject(uint32_t trap_id, const void *event, size_t event_len, const void *data = nullptr,
                      size_t data_len = 0, uint32_t source = 0, uint32_t is_lag = 0)
    {
        kq_sim_event_t ev{};
        ev.source_log_port = source;
        ev.is_lag = is_lag;
        ev.event = event;
        ev.event_len = event_len;
        ev.data = data;
        ev.data_len = data_len;
        return kq_sim_event_inject(trap_id, 0, &ev);
    }

    static int inject_on(const kq_user_channel_t &ch, uint32_t trap_id, const void *event, size_t event_len)
    {
        kq_sim_event_t ev{};
        ev.event = event;
        ev.event_len = event_len;
        return kq_sim_channel_inject(&ch.fd, trap_id, &ev);
    }
};

// An Ethernet frame of len bytes: destination, source, then (tagged) the
// 802.1Q tag with tci, the ethertype, and a payload counting up.
inline std::vector<uint8_t> frame(size_t len, int tci = -1)
{
    std::vector<uint8_t> f(len);
    for (size_t i = 0; i < len; ++i)
        f[i] = static_cast<uint8_t>(i + 1);
    if (tci >= 0) {
        f[12] = 0x81;
        f[13] = 0x00;
        f[14] = static_cast<uint8_t>(tci >> 8);
        f[15] = static_cast<uint8_t>(tci);
    }
    return f;
}

} // namespace hostifc_test
