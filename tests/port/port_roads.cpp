// Roads of the fault sweep through the ports in service: counters, hashing, the default
// ports, port features and security, switch-port settings, link settings, adaptive-routing
// thresholds and transceiver reads.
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
#include <kq_sim_objects.h>
#include <rtnl_kq_netdev.h>

#include "acl/hal_brx_acl.h"
#include "core/hal_brx_backend.h"
#include "datapath/hal_brx_backend_slots_datapath.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "port/hal_brx_backend_slots_port.h"
#include "datapath/hal_brx_datapath.h"
#include "nexthop/hal_brx_ecmp.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_vport.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_l2_member.h"
#include "l3/hal_brx_l3.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "l3/hal_brx_l3_internal.h"
#include "nexthop/hal_brx_l3_nexthop.h"
#include "l3/hal_brx_l3mc.h"
#include "port/hal_brx_lane_cache.h"
#include "l3/hal_brx_mpls.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_netdev.h"
#include "port/hal_brx_port_bulk.h"
#include "l2/hal_brx_port_security.h"
#include "port/hal_brx_port_speed_conv.h"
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
#include "tests/support/captured.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

// A cold start, then the daemon's counter poll (slot 9) over every port in
// service; the chip finishes the read and the trap dispatcher's steps copy
// it into the daemon's counter blocks and destroy the buffer.  Succeeds when
// every port in service got the transaction's timestamp in its block
// (without ports in service the poll has nothing to read).
bool bulk_poll()
{
    kq_netdev_recorder_start();  // the kernel's links as the host has them
    if (!cold())
        return false;
    // The poll and the dispatcher's destroy of the buffer are sent again
    // each from where it failed (a refused destroy: the destroy alone).
    daemon_ops send;
    kq_bulk_cntr_buffer_t *buffer = nullptr;
    bool filled = false;
    return road_steps([&] {
        send.begin();
        std::vector<int32_t> ports;
        std::vector<hal_sw_port *> blocks;
        for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
            hal_brx_port_info_entry *port = hal_port_mapped(hp) ? hal_brx_port_get(g_handle, hp) : nullptr;
            if (!port)
                continue;
            ports.push_back(static_cast<int32_t>(hp));
            blocks.push_back(kestd_sw_port_add(port->linux_intf));
        }
        auto poll = hal_brx::backend_slot<slot::bulk_port_stats_get>(g_handle);
        if (!poll)
            return false;
        if (ports.empty())
            return true;
        const bool polled = send([&] {
            kestd_clock_set_manual(5000000);
            poll(g_handle, ports.data(), static_cast<uint32_t>(ports.size()));
            hal_brx_bulk_transaction &row = bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT];
            buffer = &row.buffers[0];
            if (bulk_cntr_buffer.busy_mask != 1 || kq_sim_bulk_transaction_complete(buffer->buffer_id) != 0)
                return false;
            row.done_times[0] = hal_brx::bulk_monotonic_now();
            hal_brx_bulk_port_stats_populate(buffer, buffer->key.log_ports, buffer->key.port_count,
                                             row.start_times[0], row.done_times[0]);
            filled = true;
            for (const hal_sw_port *block : blocks)
                filled = filled && block->ts_sec == 5;
            return true;
        });
        if (!polled)
            return false;
        return send([&] {
                   return kq_api_bulk_counter_buffer_set(brx_handle, KQ_ACCESS_CMD_DESTROY, nullptr, buffer) ==
                          KQ_STATUS_SUCCESS;
               }) &&
               filled;
    });
}

const std::vector<rule> kBulkPollRules = with(
    kInServiceRules,
    {
        {"kq_api_bulk_counter_transaction_set", times::every, end::failed, 0, false,
         "a refused start is taken for another application's bulk read: a debug line, the collision ring, the buffer "
         "destroyed"},
        {"kq_api_bulk_counter_transaction_get", times::every, end::succeeded, 0, true,
         "a failed group read is logged; the other groups and ports are still copied"},
        {"kq_api_bulk_counter_buffer_set", times::after_first, end::failed, 0, false,
         "the second call is the trap dispatcher's destroy, which the road makes itself"},
    });

// A cold start and a counter poll (slot 9) over every port in service whose
// completion never comes; 16 s later the daemon's next poll reclaims the
// slot: the stale read cancelled and its buffer destroyed, a new buffer made
// and its read started.  Succeeds when that read is the one in flight and
// the chip holds its buffer alone.
bool bulk_poll_reclaim()
{
    kq_netdev_recorder_start();  // the kernel's links as the host has them
    if (!cold())
        return false;
    std::vector<int32_t> ports;
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
        hal_brx_port_info_entry *port = hal_port_mapped(hp) ? hal_brx_port_get(g_handle, hp) : nullptr;
        if (!port)
            continue;
        ports.push_back(static_cast<int32_t>(hp));
        kestd_sw_port_add(port->linux_intf);
    }
    auto poll = hal_brx::backend_slot<slot::bulk_port_stats_get>(g_handle);
    if (!poll)
        return false;
    kestd_clock_set_manual(5000000);
    if (!ports.empty()) {
        poll(g_handle, ports.data(), static_cast<uint32_t>(ports.size()));
        kestd_clock_advance_us(16ull * 1000 * 1000);
    }
    return road_steps([&] {
        if (ports.empty())
            return true;
        poll(g_handle, ports.data(), static_cast<uint32_t>(ports.size()));
        const uint64_t id = bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT].buffers[0].buffer_id;
        return bulk_cntr_buffer.busy_mask == 1 && kq_sim_bulk_transaction_state(id) == 1 &&
               kq_sim_object_count("bulk_counter_buffer") == 1;
    });
}

const std::vector<rule> kBulkPollReclaimRules = with(
    kInServiceRules,
    {
        {"kq_api_bulk_counter_transaction_set", times::last, end::failed, 0, false,
         "a refused start is taken for another application's bulk read: a debug line, the collision ring, the buffer "
         "destroyed; the next poll starts one"},
        {"kq_api_bulk_counter_transaction_set", times::after_first, end::succeeded, 0, true,
         "a refused cancel of the stale read is logged; its buffer is destroyed all the same and the poll goes on"},
    });

// A cold start with ports in service, then the daemon's hash reload (slot
// 299) with the datapath's field sets.  Succeeds when every port in service
// has its LAG and ECMP hash in the chip.
bool hash_reload()
{
    kq_netdev_recorder_start();
    if (!cold())
        return false;
    return road_steps([&] {
        auto reload = hal_brx::backend_slot<slot::hash_config_reload>(g_handle);
        if (!reload)
            return false;
        reload(g_handle);
        for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
            hal_brx_port_info_entry *port = hal_port_mapped(hp) ? hal_brx_port_get(g_handle, hp) : nullptr;
            if (port &&
                (kq_sim_port_hash_get(KQ_SIM_PORT_HASH_LAG, port->lid, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 ||
                 kq_sim_port_hash_get(KQ_SIM_PORT_HASH_ECMP, port->lid, nullptr, nullptr, nullptr, nullptr, nullptr) != 0))
                return false;
        }
        return true;
    });
}

// A cold start with the ports' default set-up (which makes their interface
// records), then what the daemon sets per port at run time: storm control,
// an sFlow rate, learning (slot 128) and the peer-link isolation of a
// dual-connected port (slot 185).
bool port_features()
{
    if (!default_ports())
        return false;
    return road_steps([&] {
        hal_brx_backend *h = g_handle;
        // the peer link and a dual-connected port: the first two in service
        std::vector<uint32_t> ports;
        for (uint32_t hp = 0; hp < hal_brx_port_max_get(h) && ports.size() < 2; ++hp)
            if (hal_port_mapped(hp) && hal_brx_port_get(h, hp))
                ports.push_back(hp);
        // a bring-up that left fewer ports in service ends here (its own rules
        // say how)
        if (ports.size() < 2)
            return true;
        hal_if_key peer_key{}, dual_key{};
        peer_key.type = dual_key.type = HAL_IF_TYPE_PORT;
        peer_key.id = ports[0];
        dual_key.id = ports[1];
        hash_table *dual_links = hash_table_alloc(4);
        hash_table_add(dual_links, &dual_key, sizeof(dual_key), &dual_key);
        hal_brx_port_ops *ops = hal_brx::backend_table<HAL_BRX_BACKEND_OPS_PORT_SLOT>(*h->backend_ops);
        auto learn = hal_brx::backend_slot<slot::port_l2_learn_set>(h);
        auto isolate = hal_brx::backend_slot<slot::port_egress_mask_set>(h);
        const bool ok = ops && learn && isolate && hal_brx_port_storm_ctrl_set(h, &dual_key, 0, 1000, 0) == 1 &&
                        ops->samp_rate_set(h, ports[1], 1000, 0) == 0 && learn(h, ports[1], 0) == 1 &&
                        isolate(h, &peer_key, dual_links) == 1;
        hash_table_free(dual_links);
        // Slot 185 answers 1 whatever the chip did: the dual link's record
        // tells whether it is isolated from the peer link.
        const hal_brx_if_t *dual = hal_brx_ifp_get(h, &dual_key);
        const hal_brx_port_info_entry *peer = hal_brx_port_get(h, ports[0]);
        return ok && dual && peer && dual->isolate_ports &&
               hash_table_find(dual->isolate_ports, &peer->lid, sizeof(peer->lid), nullptr);
    });
}

// The set-up's four learning calls come first; the road's own (slot 128)
// last.
const std::vector<rule> kPortFeatureRules = with(
    {
        {"kq_api_fdb_port_learn_mode_set", times::last, end::failed, 0, true,
         "slot 128 answers 0 for a learn mode the chip refused, logged"},
        {"kq_api_port_sflow_set", times::every, end::failed, 0, false,
         "the sFlow port operation answers 1 with a warning: the daemon reports the refused rate"},
        {"kq_api_port_isolate_set", times::every, end::failed, 0, false,
         "slot 185 warns of an isolation the chip refused and answers 1, as it always does; the dual link's record "
         "lacks it (the road reads it), and the next call makes it"},
    },
    kDefaultPortRules);

// Port security on the first two ports in service as the daemon drives it:
// restrict with a limit of two on the first, sticky MACs on the second,
// whose file already holds one.
struct secured_ports {
    std::vector<uint32_t> ports;
    hal_brx_if_t *ifp[2] = {};
    char name[HAL_BRX_PORT_NAME_LEN] = {};
    std::string file;

    // Switches it on; false when the set-up failed.  Fewer than two ports in
    // service leave ports short and switch nothing.
    bool on(hal_brx_backend *h)
    {
        ports.clear();
        for (uint32_t hp = 0; hp < hal_brx_port_max_get(h) && ports.size() < 2; ++hp)
            if (hal_port_mapped(hp) && hal_brx_port_get(h, hp))
                ports.push_back(hp);
        if (ports.size() < 2)
            return true;
        if (!hal_brx_port_name_get(h, ports[1], name))
            return false;
        file = std::string("/etc/velorin/portsec/port_sec_") + name + "_sticky_mac_table";
        if (kestd_mkdirs("/etc/velorin/portsec", 0755) != 0 ||
            !kestd_sim::write_file(kestd_root_get(), file, "02:00:00:00:01:0a\n"))
            return false;
        for (int i = 0; i < 2; ++i) {
            hal_if_key key{};
            key.type = HAL_IF_TYPE_PORT;
            key.id = ports[i];
            ifp[i] = hal_brx_ifp_get(h, &key);
            if (!ifp[i])
                return false;
            hal_brx_port_security_settings_apply(h, ports[i], ifp[i], name, &settings(i, true));
        }
        return true;
    }
    static const hal_brx_ps_settings &settings(int i, bool enabled)
    {
        static hal_brx_ps_settings s;
        s = {};
        s.enabled = enabled ? 1 : 0;
        s.mac_limit = i == 0 ? 2 : 4;
        s.sticky_mac = static_cast<uint32_t>(i);
        s.violation_mode = HAL_BRX_PS_VIOLATION_RESTRICT;
        s.violation_timeout = 120;
        return s;
    }
    uint8_t learn(hal_brx_backend *h, int i, uint8_t n) const
    {
        hal_brmac m{};
        const uint8_t mac[6] = {0x02, 0, 0, 0, static_cast<uint8_t>(i), n};
        std::memcpy(m.mac, mac, 6);
        m.key.type = HAL_IF_TYPE_PORT;
        m.key.id = ports[i];
        m.type = HAL_BRMAC_TYPE_DYNAMIC;
        m.active = 1;
        return hal_brx_port_security_check_mac(h, &m, ifp[i]);
    }
    std::string sticky() const
    {
        std::string text;
        if (FILE *f = kestd_fopen(file.c_str(), "r")) {
            char line[64];
            while (std::fgets(line, sizeof(line), f))
                text += line;
            std::fclose(f);
        }
        return text;
    }
};

// A cold start with the ports' default set-up, then port security switched
// on (secured_ports), MACs learned on both ports (the first's third
// refused), the violation timer and the status dump.  Succeeds when the
// tables, the violation and the sticky file are as the daemon's settings say.
bool port_security()
{
    if (!default_ports())
        return false;
    return road_steps([&] {
        hal_brx_backend *h = g_handle;
        secured_ports p;
        if (!p.on(h))
            return false;
        if (p.ports.size() < 2)
            return true;
        const bool admitted = p.learn(h, 0, 1) == 1 && p.learn(h, 0, 2) == 1 && p.learn(h, 0, 3) == 0 &&
                              p.learn(h, 1, 1) == 1 && p.learn(h, 1, 2) == 1;
        auto tick = hal_brx::backend_slot<slot::port_security_check_violation_timer>(h);
        auto status = hal_brx::backend_slot<slot::port_security_dump_port_status>(h);
        // The violation timer's minute passes once: a second send of the
        // steps is the daemon's, not another minute.  The violation is still
        // running after it (two minutes' timeout).
        static bool ticked = false;
        if (!tick || !status || (!ticked && tick(h) != 0))
            return false;
        ticked = true;
        testsupport::captured cap;
        FILE *out = cap.out();
        const int dumped = status(h, out);
        const bool shown = cap.text().find(std::string(p.name) + " ") != std::string::npos;
        return admitted && dumped == 0 && shown && p.ifp[0]->ps_violation_count == 1 &&
               p.ifp[0]->ps_violation_active != 0 && hash_table_count(p.ifp[1]->ps_mac_ht) == 3 &&
               p.sticky() == "02:00:00:00:01:0a\n02:00:00:00:01:01\n02:00:00:00:01:02\n";
    });
}

// A cold start with the ports' default set-up and port security on two
// ports with MACs learned and a violation running (the road above, not
// swept here), then the daemon's settings switching it off on both ports.
// Succeeds when both ports forget their MACs and violation and the sticky
// file is gone; a switch-off that failed is sent again, and the chip must
// then protect neither port, as the fault-free run leaves it.
bool port_security_off()
{
    if (!default_ports())
        return false;
    hal_brx_backend *h = g_handle;
    secured_ports p;
    if (!p.on(h))
        return false;
    if (p.ports.size() < 2)
        return true;
    if (p.learn(h, 0, 1) != 1 || p.learn(h, 0, 2) != 1 || p.learn(h, 0, 3) != 0 || p.learn(h, 1, 1) != 1)
        return false;
    return road_steps([&] {
        bool ok = true;
        for (int i = 0; i < 2; ++i) {
            hal_brx_port_security_settings_apply(h, p.ports[i], p.ifp[i], p.name, &secured_ports::settings(i, false));
            ok = ok && p.ifp[i]->ps_enabled == 0 && p.ifp[i]->ps_mac_ht == nullptr &&
                 p.ifp[i]->ps_violation_active == 0;
        }
        return ok && p.sticky().empty();
    });
}

// A cold start with the ports' default set-up, then the daemon's host port
// records pushed through slot 18 into every port in service (routed, up, MTU
// 9216, IPv4 and IPv6 forwarding, a broadcast storm rate) and read back
// through slot 8.  Succeeds when every port reads back its MTU, state and
// rate, and has its router interface and forwarding state.
bool switch_ports()
{
    if (!default_ports())
        return false;
    return road_steps([&] {
        hal_brx_backend *h = g_handle;
        auto set = hal_brx::backend_slot<slot::sw_port_set>(h);
        auto get = hal_brx::backend_slot<slot::sw_port_get>(h);
        if (!set || !get)
            return false;
        bool ok = true;
        for (uint32_t hp = 0; hp < hal_brx_port_max_get(h); ++hp) {
            if (!hal_port_mapped(hp) || !hal_brx_port_get(h, hp))
                continue;
            hal_swp_port rec{};
            rec.mac[0] = 0x02;
            rec.mac[5] = static_cast<uint8_t>(hp);
            rec.mtu = 9216;
            rec.admin_up = 1;
            rec.flags = HAL_SWP_PORT_FLAG_IPV4_FWD | HAL_SWP_PORT_FLAG_IPV6_FWD;
            rec.storm_pps[0] = 1000;
            rec.ps_mac_limit = 512;
            set(h, hp, &rec);
            hal_swp_port back{};
            get(h, hp, &back);
            hal_if_key key{};
            key.type = HAL_IF_TYPE_PORT;
            key.id = hp;
            const hal_brx_if_t *ifp = hal_brx_ifp_get(h, &key);
            const uint8_t none[6] = {};
            ok = ok && back.mtu == 9216 && back.admin_up == 1 && back.oper_up == 1 && back.storm_pps[0] == 1000 &&
                 std::memcmp(back.mac, none, sizeof(none)) != 0 && ifp && ifp->l3_intf_id != hal_brx_rif_invalid_id() &&
                 ifp->hal_if.mtu == 9216 && ifp->hal_if.fwd_state == 3;
        }
        return ok;
    });
}

// The VLAN add and PVID of a routed port are logged at debug level and the
// router interface still made over its vport; the set goes on after the
// VLAN steps.  (The second PVID set of each port is the vport's own.)  The
// routed ports have their vports and RIFs from the default set-up, so slot
// 18 edits the RIF and sets each port's forwarding state.
const std::vector<rule> kSwitchPortRules = with(
    {
        {"kq_api_port_state_set", times::last, end::failed, 0, true,
         "the last port state is the last port's admin up in slot 18: logged, and the port reads back down"},
        {"kq_api_mstp_inst_port_state_set", times::every, end::failed, 0, true,
         "slot 18 logs a routed port's refused forwarding state and goes on to its router interface; the record "
         "keeps the state it had (the road reads it), and slot 18 sent again sets it"},
        {"kq_api_vlan_ports_set", times::every, end::succeeded, 0, false,
         "slot 18 logs the routed VLAN add at debug level and goes on: the RIF is made over the port's vport"},
        {"kq_api_vlan_port_pvid_set", times::first, end::succeeded, 0, false,
         "slot 18 logs a refused routed PVID at debug level; the vport's own PVID set that follows makes it"},
    },
    kDefaultPortRules);

// Source-miss protection is the chip's filter of MACs port security has not
// admitted: its refusal is a debug line and the table still decides.
const std::vector<rule> kPortSecurityRules = with(
    {
        {"kq_api_fdb_src_miss_protect_set", times::every, end::failed, 0, false,
         "a refused source-miss protection is logged as debug and leaves port security off until the next settings "
         "try again: the road's admissions then find it off"},
    },
    kDefaultPortRules);

// The switch-off's own call is the protection's; the bring-up's and the
// switch-on's come before the mark.
const std::vector<rule> kPortSecurityOffRules = with(
    {
        {"kq_api_fdb_src_miss_protect_set", times::every, end::failed, 0, false,
         "a refused switch-off of the source-miss protection is logged as debug and leaves port security on, with "
         "its MACs and violation, since the chip still protects the port; the settings sent again switch it off"},
    },
    kDefaultPortRules);

// The first port in service after a cold start with four ports, or none.
hal_brx_port_info_entry *first_port_in_service(uint32_t *hal_port)
{
    for (uint32_t hp = 0; hp < hal_brx_port_max_get(g_handle); ++hp)
        if (hal_port_mapped(hp))
            if (hal_brx_port_get(g_handle, hp)) {
                *hal_port = hp;
                return hal_brx_port_get(g_handle, hp);
            }
    return nullptr;
}

// A cold start with the ports' default set-up, the first port in service
// set up by the daemon (slot 18), then the daemon forces it to its top speed
// with autonegotiation off (slot 29): the link flap, down and back up,
// around the SDK speed or rate set.
bool link_settings()
{
    kq_netdev_recorder_start();  // the kernel's links as the host has them
    if (!default_ports())
        return false;
    uint32_t first = 0;
    auto port_set = hal_brx::backend_slot<slot::sw_port_set>(g_handle);
    if (first_port_in_service(&first) && port_set) {
        hal_swp_port rec{};
        rec.mac[0] = 0x02;
        rec.mac[5] = 0x01;
        rec.mtu = 1500;
        rec.admin_up = 1;
        port_set(g_handle, first, &rec);
    }
    return road_steps([&] {
        uint32_t hp = 0;
        hal_brx_port_info_entry *port = first_port_in_service(&hp);
        auto set = hal_brx::backend_slot<slot::port_settings_set>(g_handle);
        if (!port || !set)
            return true;  // nothing in service: the bring-up's own rules say how
        hal_link_settings req{};
        req.speed = hal_brx_port_speed_get(port);
        req.duplex = 1;
        req.autoneg = 0;
        return set(g_handle, hp, 0, &req) == 0 && port->autoneg == 0;
    });
}

const std::vector<rule> kLinkSettingsRules =
    with(kInServiceRules,
         {
             {"kq_api_port_rate_capability_get", times::every, end::failed, 0, false,
              "slot 29 answers -5 with a warning when the current rate set cannot be read"},
             {"kq_api_port_rate_set", times::last, end::failed, 0, false,
              "slot 29 answers -5 with a warning when the chip refuses the rate set"},
         });

// A cold start with ports in service on a chip with adaptive routing, AR on
// for the switch and the first port, then the daemon reports its speed
// (slot 33): the link-utilisation threshold is programmed.
bool ar_threshold()
{
    if (!cold())
        return false;
    return road_steps([&] {
        uint32_t hp = 0;
        hal_brx_port_info_entry *port = first_port_in_service(&hp);
        auto report = hal_brx::backend_slot<slot::ar_port_settings_set>(g_handle);
        if (!port || !report)
            return true;
        ar_config.enabled = 1;
        port->ar_enabled = 1;
        port->ar_link_util_threshold = 50;
        hal_link_settings g{};
        g.speed = 100000;
        if (report(g_handle, hp, &g) != 0)
            return false;
        uint32_t threshold = 0;
        return kq_api_ar_link_utilization_threshold_get(brx_handle, port->lid, &threshold) == KQ_STATUS_SUCCESS &&
               threshold == 50000000u;
    });
}

const std::vector<rule> kArThresholdRules =
    with(kInServiceRules, {
                              {"kq_api_ar_link_utilization_threshold_get", times::every, end::failed, 0, false,
                               "the road's own read-back of the threshold"},
                          });

// A cold start with a QSFP28 in each of the four ports' modules, then the
// daemon's transceiver reads (slots 30 and 31) of every port in service:
// its module information and its first 256 EEPROM bytes, as the module
// holds them.
// The image each module holds.
std::vector<uint8_t> eeprom_image()
{
    std::vector<uint8_t> image(640);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 1);
    image[0] = 0x11;
    return image;
}

bool eeprom_steps()
{
    const std::vector<uint8_t> image = eeprom_image();
    auto info = hal_brx::backend_slot<slot::port_module_info_get>(g_handle);
    auto read = hal_brx::backend_slot<slot::port_module_eeprom_get>(g_handle);
    if (!info || !read)
        return false;
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
        const hal_brx_port_info_entry *port = hal_port_mapped(hp) ? hal_brx_port_get(g_handle, hp) : nullptr;
        if (!port)
            continue;
        uint32_t words[8] = {};
        info(g_handle, 0, port->linux_intf, words);
        uint32_t request[4] = {0, 0, 0, 256};
        std::vector<uint8_t> bytes(256);
        read(g_handle, 0, port->linux_intf, request, bytes.data());
        if (words[2] != 640 || hal_brx_sfp_eeprom_get(g_handle, port->linux_intf, request, bytes.data()) != 0 ||
            !std::equal(bytes.begin(), bytes.end(), image.begin()))
            return false;
    }
    return true;
}

bool eeprom_reads()
{
    const std::vector<uint8_t> image = eeprom_image();
    for (uint8_t module = 0; module < 4; ++module)
        if (kq_sim_module_eeprom_load(1, 0, module, image.data(), image.size()) != 0)
            return false;
    return cold() && eeprom_steps();
}

// Its retry: slot 0 again when the bring-up failed, then the same steps.
bool eeprom_reads_again()
{
    return bring_up_again() && eeprom_steps();
}

// Every module of a port in service is read: a module whose identification
// the driver refused is identified at its first read; a read whose chunk
// failed answers -6.
const std::vector<rule> kEepromRules = with(
    {
        {"kqd_access_reg_mcia", times::last, end::failed, 0, true,
         "the last is a chunk of the road's own EEPROM reads: a failed chunk fails the read, and the road"},
        {"kqd_access_reg_mcia", times::every, end::succeeded, 0, true,
         "an identification the driver refused is logged and tried again by the first read of the interface: "
         "the module is read as it is"},
    },
    kInServiceRules);

// The rules of `rules` for `targets` that answer success, with why their
// runs rightly leave another chip (rule::differs).
std::vector<rule> differing_for(std::vector<rule> rules, std::initializer_list<const char *> targets, const char *why)
{
    for (rule &x : rules)
        for (const char *t : targets)
            if (x.outcome == end::succeeded && std::strcmp(x.target, t) == 0)
                x.differs = why;
    return rules;
}

// A port whose set-up the chip refused is left out of service, and the
// bring-up answers success with the ports it could serve.
constexpr const char *kPortLeftOut =
    "the port the chip refused to set up stays out of service until the next bring-up: it gets no default set-up "
    "(no vport, router interface or counter), and with no port in service the routed ports' bridge is not made";

std::vector<rule> ports_left_out(std::vector<rule> rules)
{
    return differing_for(std::move(rules),
                         {"kqd_access_reg_query_rsrc_info", "kqd_access_reg_pspa", "kqd_access_reg_ptys",
                          "kqd_access_reg_pmlp", "kq_mgmt_phy_module_info_get", "kq_api_port_mapping_set",
                          "kq_api_port_swid_bind_set", "kq_api_port_init_set"},
                         kPortLeftOut);
}

// A refused step of a port's default set-up fails the bring-up with that
// port's membership taken back (the sweep's default, no rule); the RIF's
// statistics counter is bound once more by the set-up itself.
const std::vector<rule> kDefaultPortsRoadRules = ports_left_out(with(
    {
        {"kq_api_router_interface_state_set", times::every, end::failed, 0, true,
         "a routed port's RIF made by the default set-up whose forwarding state the chip refuses is taken back and "
         "fails that port's set-up; slot 0 sent again makes it"},
        {"kq_api_router_counter_extended_set", times::every, end::succeeded, 0, true,
         "a routed port's RIF statistics counter the chip refuses as the RIF is made is logged; the default set-up "
         "binds the counter the RIF lacks, and the port comes up counted"},
        {"kq_api_router_interface_counter_bind_set", times::every, end::succeeded, 0, true,
         "a refused counter bind of a routed port's new RIF is logged and the counter freed; the default set-up "
         "binds the counter the RIF lacks, and the port comes up counted"},
    },
    kDefaultPortSetupRules));

const road kPortRoads[] = {
    {"corvane2_bulk_poll", "corvane2", with_four_ports, bulk_poll, kBulkPollRules},
    {"corvane2_bulk_poll_reclaim", "corvane2", with_four_ports, bulk_poll_reclaim, kBulkPollReclaimRules},
    {"corvane2_hash_reload", "corvane2", with_four_ports, hash_reload, kInServiceRules},
    {"corvane2_default_ports", "corvane2", with_four_ports, default_ports, kDefaultPortsRoadRules,
     bring_up_again},
    {"corvane2_port_features", "corvane2", with_four_ports, port_features, kPortFeatureRules},
    {"corvane2_port_security", "corvane2", with_four_ports, port_security, kPortSecurityRules},
    {"corvane2_port_security_off", "corvane2", with_four_ports, port_security_off, kPortSecurityOffRules},
    {"corvane2_switch_ports", "corvane2", with_four_ports, switch_ports,
     differing_for(differing_for(kSwitchPortRules, {"kq_api_router_interface_mac_set", "kq_api_router_interface_set"},
                                 "slot 18 answers nothing: the routed port's RIF stands without its new router MAC "
                                 "(logged) until the daemon sends the port's record again, which makes it"),
                   {"kq_api_router_interface_state_set"},
                   "slot 18 answers nothing: the routed port's RIF stays without the forwarding state the chip "
                   "refused (logged) until the daemon sends the port's record again, which sets it")},
    {"corvane2_link_settings", "corvane2", with_four_ports, link_settings, kLinkSettingsRules},
    {"corvane2_ar_threshold", "corvane2", with_four_ports, ar_threshold, kArThresholdRules},
    {"corvane2_eeprom_reads", "corvane2", with_four_ports, eeprom_reads, ports_left_out(kEepromRules),
     eeprom_reads_again},
};

SWEEP_ROADS(port_roads, port_fault_sweep, ::testing::ValuesIn(kPortRoads));

}  // namespace
}  // namespace sweep
