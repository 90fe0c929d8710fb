// Slot 0 run again: after the end of a bring-up (slot 2) and after a bring-up
// the chip or the configuration refused, with the board's whole module list.
// The second bring-up must succeed, leave the chip as a first bring-up leaves
// it (each partition, device, KVD record, router and object of every kind
// once) and leak nothing (the isolated run checks for leaks).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <hal_if.h>
#include <hal_swp_port.h>
#include <hash_table.h>
#include <kestd_test.h>
#include <kq_api_port.h>
#include <kq_api.h>
#include <kq_api_device.h>
#include <kq_sim_objects.h>
#include <kq_sim_router.h>
#include <kq_sim_topo.h>
#include <zof.h>

#include "core/hal_brx_backend_slots_backend.h"
#include "core/hal_brx_device.h"
#include "core/hal_brx_kvd.h"
#include "core/hal_brx_platform_module.h"
#include "core/hal_brx_rm.h"
#include "interface/hal_brx_backend_slots_interface.h"
#include "core/hal_brx_sdk_handle.h"
#include "l2/hal_brx_backend_slots_bond.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l2/hal_brx_bond.h"
#include "interface/hal_brx_if_vlan.h"
#include "port/hal_brx_backend_slots_port.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"
#include "spine_fixture.h"
#include "tests/support/call_log.h"
#include "tests/support/whole_switch.h"

namespace spine {
namespace {

namespace slot = hal_brx::slot;
using hal_brx::backend_slot;

enum class cause {
    end,              // slot 2 after a whole bring-up
    device_refused,   // the SDK refuses the device registration once
    profile_refused,  // forwarding profile 19, which the later chips refuse; then profile 0
    porttab_failed,   // the port table cannot be written (after registration and topology)
    topology_added_refused,  // the SDK refuses the device's topology record
    topology_ready_refused,  // the SDK takes the topology record, then refuses it ready
    span_refused,     // a module late in the list (SPAN, after ACL) refused by the SDK once
};

struct again_case {
    const char *name;
    const char *board;
    cause why;
};
void PrintTo(const again_case &c, std::ostream *os) { *os << c.name; }

// What the chip and the resource manager hold after a bring-up, as text: the
// partitions made (one entry per successful request), the refusals of the
// partition requests, the device's registered ports, its topology, the KVD
// records, the unit of the first device, the virtual routers, the objects of
// every kind the chip keeps (ids and references to each) and the daemon's
// state-tree nodes (a table made twice shows twice there).
constexpr const char *kObjectKinds[] = {
    "rif", "rif_neigh", "router_mac", "ecmp", "uc_route", "mc_container", "mc_route", "fdb_flood", "fdb_uc",
    "fdb_mc_ip_group", "l2mc_entry", "l2mc_group", "l2mc_prune", "mpls_in_segment", "mpls_ilm_table",
    "mpls_rif_attributes", "span_session", "span_mirror", "bridge", "bridge_vport", "vport", "lag", "tunnel",
    "tunnel_map", "tunnel_decap", "bridge_tunnel_counter", "flow_counter", "router_counter",
    "router_counter_binding", "redecn_profile", "redecn_binding", "acl_group", "acl_port_binding",
    "acl_rif_binding", "acl_binding", "acl_key", "acl_region", "acl", "acl_rule", "acl_port_range", "acl_pbs",
    "policer", "host_ifc_policer_binding", "flex_fexp", "flex_fpp", "flex_register", "flex_transition",
    "cos_pool", "cos_port_reserved_buffers", "cos_port_shared_buffers"};

std::string chip_picture(hal_brx_backend *h)
{
    std::ostringstream out;
    const std::vector<kq_sim_call_t> swid_calls = testsupport::calls_of("kq_api_port_swid_set");
    out << "swids made:";
    for (const kq_sim_call_t &c : swid_calls)
        if (c.status == KQ_STATUS_SUCCESS)
            out << ' ' << testsupport::call_arg(c, "swid").value_or("?");
    out << "\nswids refused: " << std::count_if(swid_calls.begin(), swid_calls.end(), [](const kq_sim_call_t &c) {
        return c.status != KQ_STATUS_SUCCESS;
    });
    hal_brx_device *dev = hal_brx_device_get_by_unit(h, 0);
    out << "\nunit 0: " << (dev ? static_cast<int>(dev->dev_id) : -1);
    if (dev) {
        std::vector<kq_port_attributes_t> ports(HAL_BRX_DEVICE_SDK_PORTS_MAX);
        uint8_t mac[6] = {};
        const int n = kq_sim_port_device_get(dev->dev_id, mac, ports.data(), ports.size());
        out << "\nregistered ports: " << n;
        for (int i = 0; i < n; ++i)
            out << ' ' << std::hex << ports[i].log_port << std::dec << '/' << ports[i].port_mode;
        out << "\nlids:";
        for (uint32_t i = 0; i < dev->num_ports; ++i)
            if (hal_brx_port_info_entry *p = hal_brx_device_port_get(dev, i))
                out << ' ' << std::hex << p->lid << std::dec;
        out << "\nnve lid: " << std::hex << dev->nve_port_lid << std::dec;
        kq_topo_device_t topo{};
        int ready = 0;
        out << "\ntopology: " << kq_sim_topo_device_get(dev->dev_id, &topo, &ready) << " ready " << ready;
    }
    hal_brx_rm_data *rm = hal_brx_rm_module_data_get(h);
    out << "\nkvd tables: " << hash_table_count(hal_brx_kvd_memory_ht) << ' '
        << hash_table_count(hal_brx_kvd_profile_ht) << "\nkvd partitions: " << rm->kvd_memory.kvd_memory_types
        << " committed " << rm->kvd_profile.kvd_profile_type_committed << '\n';
    out << "virtual routers: " << kq_sim_vr_count() << '\n';
    for (const char *kind : kObjectKinds) {
        out << kind << ':';
        for (uint64_t id : kq_sim_object_ids(kind))
            out << ' ' << id << '/' << kq_sim_object_users(kind, id);
        out << " (" << kq_sim_object_count(kind) << ")\n";
    }
    // The settings the chip keeps per port and group, and which traps reach
    // how many channels.
    for (const std::string &line : kq_sim_picture())
        out << line << '\n';
    kestd_zof_walk(
        "/", [](const char *path, void *arg) { *static_cast<std::ostringstream *>(arg) << "node " << path << '\n'; },
        &out);
    return out.str();
}

// Each line of the pictures names what it shows: the lines that differ say
// what the second bring-up left otherwise.
void expect_same_picture(const std::string &first, const std::string &again)
{
    auto lines = [](const std::string &text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    const std::vector<std::string> a = lines(first), b = lines(again);
    for (const std::string &line : a)
        if (std::find(b.begin(), b.end(), line) == b.end())
            ADD_FAILURE() << "first bring-up: " << line;
    for (const std::string &line : b)
        if (std::find(a.begin(), a.end(), line) == a.end())
            ADD_FAILURE() << "bring-up again: " << line;
}

size_t error_lines()
{
    size_t n = 0;
    for (size_t i = 0; i < kestd_log_count(); ++i) {
        kestd_log_line line;
        kestd_log_get(i, &line);
        if (line.level <= KESTD_LOG_ERR) {
            ADD_FAILURE() << "logged: " << line.text;
            ++n;
        }
    }
    return n;
}

class bring_up_again : public switch_test, public ::testing::WithParamInterface<again_case> {
protected:
    void TearDown() override
    {
        switch_test::TearDown();
        kestd_settings_set_forwarding_profile(0);
    }
    std::string picture_file() const { return root_ + "/first-bring-up.txt"; }
};

TEST_P(bring_up_again, works_as_the_first_and_leaks_nothing)
{
    const again_case &c = GetParam();
    board(c.board);
    // What a first bring-up gives, from a run of its own.
    isolated([&] {
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        std::ofstream(picture_file()) << chip_picture(h);
    });

    isolated([&] {
        enumeration e = enumerate();
        std::free(e.ports);
        ASSERT_EQ(e.found, 1);
        hal_brx_backend *h = e.handle;
        switch (c.why) {
        case cause::end:
            ASSERT_EQ(hal_brx_backend_init(h, 0), 1);
            EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
            break;
        case cause::device_refused:
            kq_sim_fault_set("kq_api_port_device_set", KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_ONCE, 0);
            ASSERT_EQ(hal_brx_backend_init(h, 0), 0);
            break;
        case cause::profile_refused:
            kestd_settings_set_forwarding_profile(19);
            ASSERT_EQ(hal_brx_backend_init(h, 0), 0);
            kestd_settings_set_forwarding_profile(0);
            break;
        case cause::topology_added_refused:
            kq_sim_fault_set("kq_api_topo_device_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
            ASSERT_EQ(hal_brx_backend_init(h, 0), 0);
            break;
        case cause::topology_ready_refused:
            kq_sim_fault_set("kq_api_topo_device_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, 2);
            ASSERT_EQ(hal_brx_backend_init(h, 0), 0);
            break;
        case cause::span_refused:
            kq_sim_fault_set("kq_api_span_init_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
            ASSERT_EQ(hal_brx_backend_init(h, 0), 0);
            break;
        case cause::porttab_failed: {
            const std::string porttab = full(porttab_path);
            std::filesystem::remove(porttab);
            std::filesystem::create_directories(porttab);
            ASSERT_EQ(hal_brx_backend_init(h, 0), 0);
            std::filesystem::remove(porttab);
            break;
        }
        }
        kestd_log_clear();
        ASSERT_EQ(hal_brx_backend_init(h, 0), 1);
        EXPECT_EQ(error_lines(), 0u);
        expect_same_picture(testsupport::read_file(picture_file()), chip_picture(h));

        // And it ends as the first one does.
        kestd_log_clear();
        EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
        backend_slot<slot::backend_fini>(h)(h);
        EXPECT_EQ(error_lines(), 0u);
    });
}

INSTANTIATE_TEST_SUITE_P(
    cases, bring_up_again,
    ::testing::Values(again_case{"corvane_after_end", "corvane", cause::end},
                      again_case{"corvane_a1_after_end", "corvane_a1", cause::end},
                      again_case{"corvane2_after_end", "corvane2", cause::end},
                      again_case{"corvane3_after_end", "corvane3", cause::end},
                      again_case{"corvane4_after_end", "corvane4", cause::end},
                      again_case{"corvane5_after_end", "corvane5", cause::end},
                      again_case{"corvane_after_refused_device", "corvane", cause::device_refused},
                      again_case{"corvane2_after_refused_device", "corvane2", cause::device_refused},
                      again_case{"corvane5_after_refused_device", "corvane5", cause::device_refused},
                      again_case{"corvane_a1_after_failed_porttab", "corvane_a1", cause::porttab_failed},
                      again_case{"corvane3_after_failed_porttab", "corvane3", cause::porttab_failed},
                      again_case{"corvane2_after_refused_topology", "corvane2", cause::topology_added_refused},
                      again_case{"corvane_after_refused_topology_ready", "corvane", cause::topology_ready_refused},
                      again_case{"corvane4_after_refused_topology_ready", "corvane4", cause::topology_ready_refused},
                      again_case{"corvane_after_refused_span", "corvane", cause::span_refused},
                      again_case{"corvane4_after_refused_span", "corvane4", cause::span_refused},
                      again_case{"corvane2_after_refused_profile", "corvane2", cause::profile_refused},
                      again_case{"corvane4_after_refused_profile", "corvane4", cause::profile_refused}),
    [](const ::testing::TestParamInfo<again_case> &i) { return std::string(i.param.name); });

// ---- bring-up again on a switch with ports --------------------------------

// The first four modules unsplit, each a port in service after a bring-up.
constexpr uint32_t kPorts = 4;

// The ports in service, counted; each port the daemon holds mapped must be
// in service whole: in the port engine and its name tables under its own
// record, in the logical-id table, and mapped, bound and initialised in the
// chip.  A port missing any of these is reported.
uint32_t ports_in_service(hal_brx_backend *h)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < hal_brx_port_max_get(h); ++i) {
        if (!hal_port_mapped(i))
            continue;
        SCOPED_TRACE("hal port " + std::to_string(i));
        EXPECT_TRUE(hal_port_active(i));
        hal_brx_port_info_entry *port = hal_brx_port_get(h, i);
        if (!port) {
            ADD_FAILURE() << "mapped for the daemon but not in the port engine";
            continue;
        }
        EXPECT_EQ(port, hal_brx_port_get_by_linux_intf(h, port->linux_intf)) << port->linux_intf;
        EXPECT_EQ(port, hal_brx_port_get_by_sdk_intf(h, port->sdk_intf, port->unit)) << port->sdk_intf;
        uint32_t hal_port = ~0u;
        EXPECT_EQ(h, hal_brx_lid2hal(port->lid, &hal_port));
        EXPECT_EQ(i, hal_port);
        uint8_t initialised = 0, swid = 255;
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_init_get(brx_handle, port->lid, &initialised));
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_swid_bind_get(brx_handle, port->lid, &swid));
        EXPECT_EQ(1, initialised);
        EXPECT_EQ(port->swid, swid);
        ++n;
    }
    return n;
}

// What reaches a port's record from outside: its statistics nodes (a show
// read and a clear) and the daemon's transceiver query by name.
void reach_every_port(hal_brx_backend *h)
{
    auto module_info = backend_slot<slot::port_module_info_get>(h);
    for (uint32_t i = 0; i < hal_brx_port_max_get(h); ++i) {
        hal_brx_port_info_entry *port = hal_port_mapped(i) ? hal_brx_port_get(h, i) : nullptr;
        if (!port)
            continue;
        const std::string name = port->linux_intf;
        char *shown = kestd_zof_read(("/run/stats/port/" + name + "/cli").c_str());
        EXPECT_NE(shown, nullptr) << name;
        std::free(shown);
        char *reply = nullptr;
        EXPECT_EQ(kestd_zof_write(("/ctrl/hal/brx/stats/port/" + name + "/clear").c_str(), "1", &reply), 0) << name;
        std::free(reply);
        uint32_t info[8] = {};
        module_info(h, i, name.c_str(), info);
    }
}

// The daemon takes back every port it holds mapped.
void release_ports()
{
    for (uint32_t i = 0; i < hal_num_ports_max; ++i)
        if (hal_port_mapped(i))
            kestd_port_state_set(i, HAL_PORT_STATE_RELEASING);
}

// The daemon releases its ports and ends the switch (slot 2, slot 4): no
// port stays in service and no ERR line is logged.
void ends_cleanly(hal_brx_backend *h)
{
    kestd_log_clear();
    release_ports();
    EXPECT_EQ(hal_brx::backend_slot<hal_brx::slot::backend_deinit>(h)(h), 1);
    EXPECT_EQ(ports_in_service(h), 0u);
    hal_brx::backend_slot<hal_brx::slot::backend_fini>(h)(h);
    EXPECT_EQ(error_lines(), 0u);
}

// A bond of the last two of the four ports in service, each port made
// routed first (slot 18), as the daemon does before it joins.
void bond_of_last_two(hal_brx_backend *h, const std::vector<uint32_t> &mapped, const char *name, int32_t ifindex,
                      const uint8_t (&mac)[6], uint32_t *bond)
{
    kestd_ifname_set(ifindex, name);
    ASSERT_EQ(backend_slot<slot::bond_create>(h)(h, bond, ifindex, 9216, mac, false, 0), 1);
    for (size_t m = 2; m < 4; ++m) {
        hal_swp_port rec{};
        rec.mtu = 9216;
        rec.admin_up = 1;
        rec.flags = HAL_SWP_PORT_FLAG_IPV4_FWD | HAL_SWP_PORT_FLAG_IPV6_FWD;
        backend_slot<slot::sw_port_set>(h)(h, mapped[m], &rec);
        ASSERT_EQ(backend_slot<slot::bond_member_add>(h)(h, *bond, nullptr, mapped[m], 1, 0, nullptr, nullptr, nullptr),
                  1);
    }
}

constexpr uint32_t k_learning = 0x10, k_flood = 0x20, k_forwarding = 3, k_bridge = 1;

// The first two ports in service join br0 through the membership operation,
// each with a MAC of its own.
void ports_join_br0(hal_brx_backend *h, const std::vector<uint32_t> &mapped)
{
    auto membership = backend_slot<slot::vlan_if_membership_config>(h);
    for (size_t m = 0; m < 2; ++m) {
        hal_if_key key{};
        key.type = HAL_IF_TYPE_PORT;
        key.id = mapped[m];
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(mapped[m] + 1)};
        uint32_t error = 0;
        ASSERT_EQ(membership(h, &key, k_learning | k_flood, mac, k_bridge, -1, 9216, k_forwarding, nullptr, nullptr,
                             0x8100, 0, -1, 0, 0, nullptr, &error),
                  1);
    }
}

// The sample scenario's bridge members: bridge br0 (id 1), the first two
// ports in service its members, and bond0 of the next two ports joining it.
void bridge_members(hal_brx_backend *h)
{
    ASSERT_EQ(backend_slot<slot::bridge_set>(h)(h, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                nullptr),
              1);
    const std::vector<uint32_t> mapped = testsupport::mapped_ports();
    ASSERT_EQ(mapped.size(), kPorts);
    ports_join_br0(h, mapped);
    if (::testing::Test::HasFatalFailure())
        return;
    auto membership = backend_slot<slot::vlan_if_membership_config>(h);
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x0b, 0x00};
    uint32_t bond = 0;
    bond_of_last_two(h, mapped, "bond0", 50, mac, &bond);
    if (::testing::Test::HasFatalFailure())
        return;
    hal_if_key key{};
    key.type = HAL_IF_TYPE_BOND;
    key.id = bond;
    uint32_t error = 0;
    ASSERT_EQ(membership(h, &key, k_learning | k_flood, mac, k_bridge, static_cast<int32_t>(bond), 9216,
                         k_forwarding, nullptr, nullptr, 0x8100, 0, static_cast<int32_t>(bond), 0, 0, nullptr, &error),
              1);
}

// The switch brought up (slot 0, host argument 1) with the sample
// scenario's br0 members; nullptr, the failure recorded, when a step failed.
hal_brx_backend *up_with_bridge_members()
{
    enumeration e = enumerate();
    std::free(e.ports);
    EXPECT_EQ(e.found, 1);
    if (e.found != 1)
        return nullptr;
    hal_brx_backend *h = e.handle;
    EXPECT_EQ(hal_brx_backend_init(h, 1), 1);
    if (::testing::Test::HasFailure())
        return nullptr;
    bridge_members(h);
    return ::testing::Test::HasFatalFailure() ? nullptr : h;
}


enum class with_ports {
    end_kept,          // slot 2 while the daemon still holds its ports mapped
    end_released,      // the daemon releases its ports, then slot 2
    fewer_ports,       // the second bring-up's ports.conf has the fourth module disabled
    dropped_port_kept, // the first module disabled, slot 2 while the daemon still holds its ports
    device_refused,    // the SDK refuses the device registration once
    topology_refused,  // the SDK refuses the device's topology record once
    lane_cache_refused, // slot 2 with the ports held, then the driver refuses the maximum-port query once
    lane_walk_refused, // the same with the first port's lane mapping read refused once
    pspa_refused,      // the same with the first port's PSPA read refused once
    module_refused,    // the same with the first module's information read refused once
    speed_refused,     // slot 2 with the ports held, then the driver refuses the last port's speed refresh
    bridge_members,    // ports in br0 and bond0 (host argument 1), released, then slot 2
    members_kept,      // the same, slot 2 while the daemon still holds its ports
};

struct ports_case {
    const char *name;
    const char *board;
    with_ports why;
};
void PrintTo(const ports_case &c, std::ostream *os) { *os << c.name; }

class bring_up_again_with_ports : public switch_with_ports, public ::testing::WithParamInterface<ports_case> {};

// Slot 0 run again on a switch with four ports: it answers 1 with every
// port it maps in service, no table or state-tree node names a record the
// first bring-up freed (the address sanitizer sees any read of one), no ERR
// line, and the switch ends cleanly after it.
TEST_P(bring_up_again_with_ports, puts_every_port_in_service)
{
    const ports_case &c = GetParam();
    board(c.board);
    // What a first bring-up of the same ports gives, from a run of its own:
    // the second must leave the chip and the state tree so, unless the
    // daemon's bridge and bond outlive the end.
    const bool fewer = c.why == with_ports::fewer_ports || c.why == with_ports::dropped_port_kept;
    const bool as_first = !fewer && c.why != with_ports::bridge_members && c.why != with_ports::members_kept;
    const std::string first_picture = root_ + "/first-bring-up.txt";
    if (as_first)
        isolated([&] {
            hal_brx_backend *h = bring_up();
            ASSERT_NE(h, nullptr);
            std::ofstream(first_picture) << chip_picture(h);
        });
    kq_sim_reset();
    board(c.board);
    isolated([&] {
        enumeration e = enumerate();
        std::free(e.ports);
        ASSERT_EQ(e.found, 1);
        hal_brx_backend *h = e.handle;
        int32_t host_arg = 0;
        switch (c.why) {
        case with_ports::end_kept:
        case with_ports::end_released:
        case with_ports::fewer_ports:
        case with_ports::dropped_port_kept:
            ASSERT_EQ(hal_brx_backend_init(h, 0), 1);
            ASSERT_EQ(ports_in_service(h), kPorts);
            if (c.why != with_ports::end_kept && c.why != with_ports::dropped_port_kept)
                release_ports();
            EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
            if (c.why == with_ports::fewer_ports)
                ports_conf({"1=1x", "2=1x", "3=1x", "4=disabled"});
            if (c.why == with_ports::dropped_port_kept)
                ports_conf({"1=disabled", "2=1x", "3=1x", "4=1x"});
            break;
        case with_ports::device_refused:
            kq_sim_fault_set("kq_api_port_device_set", KQ_STATUS_NOT_INITIALIZED, KQ_SIM_FAULT_ONCE, 0);
            ASSERT_EQ(hal_brx_backend_init(h, 0), 0);
            break;
        case with_ports::topology_refused:
            kq_sim_fault_set("kq_api_topo_device_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
            ASSERT_EQ(hal_brx_backend_init(h, 0), 0);
            break;
        case with_ports::lane_cache_refused:
        case with_ports::lane_walk_refused:
        case with_ports::pspa_refused:
        case with_ports::module_refused:
        case with_ports::speed_refused: {
            ASSERT_EQ(hal_brx_backend_init(h, 0), 1);
            // the speed reads of a bring-up: the lane cache walk's, then each
            // port's refresh, the last port's last
            const size_t speed_reads = kq_sim_call_count_of("kqd_access_reg_ptys");
            EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
            if (c.why == with_ports::lane_cache_refused)
                kq_sim_fault_set("kqd_access_reg_query_rsrc_info", KQD_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
            else if (c.why == with_ports::lane_walk_refused)
                kq_sim_fault_set("kqd_access_reg_pmlp", KQD_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
            else if (c.why == with_ports::pspa_refused)
                kq_sim_fault_set("kqd_access_reg_pspa", KQD_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
            else if (c.why == with_ports::module_refused)
                kq_sim_fault_set("kq_mgmt_phy_module_info_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
            else
                kq_sim_fault_set("kqd_access_reg_ptys", KQD_STATUS_ERROR, KQ_SIM_FAULT_NTH,
                                 static_cast<uint32_t>(speed_reads));
            ASSERT_EQ(hal_brx_backend_init(h, 0), 0);
            EXPECT_TRUE(logged_containing(c.why == with_ports::lane_cache_refused ? "ERR Failed in FW command Query_RSRC error: "
                                          : c.why == with_ports::lane_walk_refused ? "ERR Failed to self init local_port = "
                                          : c.why == with_ports::pspa_refused      ? "ERR Failed in PSPA get error: "
                                          : c.why == with_ports::module_refused    ? "ERR Failed in phy_module_info_get "
                                                                                   : "speed set failed on port "));
            // the daemon still holds every port, for slot 0 sent again
            uint32_t held = 0;
            for (uint32_t i = 0; i < hal_num_ports_max; ++i)
                held += hal_port_mapped(i) ? 1 : 0;
            EXPECT_EQ(held, kPorts);
            break;
        }
        case with_ports::bridge_members:
        case with_ports::members_kept:
            host_arg = 1;
            ASSERT_EQ(hal_brx_backend_init(h, host_arg), 1);
            bridge_members(h);
            if (HasFatalFailure())
                return;
            if (c.why == with_ports::bridge_members)
                release_ports();
            EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
            break;
        }
        const uint32_t expected = fewer ? kPorts - 1 : kPorts;
        kestd_log_clear();
        const uint8_t again = hal_brx_backend_init(h, host_arg);
        EXPECT_EQ(error_lines(), 0u);
        ASSERT_EQ(again, 1);
        EXPECT_EQ(ports_in_service(h), expected);
        EXPECT_EQ(hash_table_count(lids_ht), static_cast<int>(expected));
        reach_every_port(h);
        if (as_first)
            expect_same_picture(testsupport::read_file(first_picture), chip_picture(h));
        if (fewer) {
            // the port the layout no longer lists is out of the chip too
            const std::string gone = c.why == with_ports::fewer_ports ? "swp4" : "swp1";
            EXPECT_FALSE(zof_exists(("/run/stats/port/" + gone + "/cli").c_str()));
            EXPECT_FALSE(zof_exists(("/ctrl/hal/brx/stats/port/" + gone + "/clear").c_str()));
            EXPECT_EQ(kq_sim_object_count("vport"), 0u);
            hal_brx_device *dev = hal_brx_device_get_by_unit(h, 0);
            ASSERT_NE(dev, nullptr);
            const uint32_t lid = hal_brx_device_port_get(dev, c.why == with_ports::fewer_ports ? 12 : 0)->lid;
            uint8_t initialised = 1, swid = 0;
            EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_init_get(brx_handle, lid, &initialised));
            EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_swid_bind_get(brx_handle, lid, &swid));
            EXPECT_EQ(initialised, 0);
            EXPECT_EQ(swid, KQ_SWID_ID_DONTCARE);
        }

        // And it ends as the first one does.
        ends_cleanly(h);
    });
}

INSTANTIATE_TEST_SUITE_P(
    cases, bring_up_again_with_ports,
    ::testing::Values(ports_case{"corvane_end_kept", "corvane", with_ports::end_kept},
                      ports_case{"corvane2_end_kept", "corvane2", with_ports::end_kept},
                      ports_case{"corvane4_end_kept", "corvane4", with_ports::end_kept},
                      ports_case{"corvane_end_released", "corvane", with_ports::end_released},
                      ports_case{"corvane2_end_released", "corvane2", with_ports::end_released},
                      ports_case{"corvane4_end_released", "corvane4", with_ports::end_released},
                      ports_case{"corvane_fewer_ports", "corvane", with_ports::fewer_ports},
                      ports_case{"corvane2_fewer_ports", "corvane2", with_ports::fewer_ports},
                      ports_case{"corvane4_fewer_ports", "corvane4", with_ports::fewer_ports},
                      ports_case{"corvane_dropped_port_kept", "corvane", with_ports::dropped_port_kept},
                      ports_case{"corvane2_dropped_port_kept", "corvane2", with_ports::dropped_port_kept},
                      ports_case{"corvane4_dropped_port_kept", "corvane4", with_ports::dropped_port_kept},
                      ports_case{"corvane_device_refused", "corvane", with_ports::device_refused},
                      ports_case{"corvane2_device_refused", "corvane2", with_ports::device_refused},
                      ports_case{"corvane4_device_refused", "corvane4", with_ports::device_refused},
                      ports_case{"corvane_topology_refused", "corvane", with_ports::topology_refused},
                      ports_case{"corvane2_topology_refused", "corvane2", with_ports::topology_refused},
                      ports_case{"corvane4_topology_refused", "corvane4", with_ports::topology_refused},
                      ports_case{"corvane_lane_cache_refused", "corvane", with_ports::lane_cache_refused},
                      ports_case{"corvane2_lane_walk_refused", "corvane2", with_ports::lane_walk_refused},
                      ports_case{"corvane2_pspa_refused", "corvane2", with_ports::pspa_refused},
                      ports_case{"corvane4_module_refused", "corvane4", with_ports::module_refused},
                      ports_case{"corvane4_speed_refused", "corvane4", with_ports::speed_refused},
                      ports_case{"corvane_bridge_members", "corvane", with_ports::bridge_members},
                      ports_case{"corvane2_bridge_members", "corvane2", with_ports::bridge_members},
                      ports_case{"corvane4_bridge_members", "corvane4", with_ports::bridge_members},
                      ports_case{"corvane_members_kept", "corvane", with_ports::members_kept},
                      ports_case{"corvane2_members_kept", "corvane2", with_ports::members_kept},
                      ports_case{"corvane4_members_kept", "corvane4", with_ports::members_kept}),
    [](const ::testing::TestParamInfo<ports_case> &i) { return std::string(i.param.name); });

// The library put back at its start (as a daemon that starts the backend
// again in the same process does) takes the ports' statistics nodes with
// their records: none is left to read or clear a freed record.
TEST_F(switch_with_ports, library_reset_takes_the_port_statistics_nodes)
{
    isolated([&] {
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
        backend_slot<slot::backend_fini>(h)(h);
        ASSERT_TRUE(zof_exists("/run/stats/port/swp1/cli"));
        hal_brx_library_reset();
        for (const char *path : {"/run/stats/port/swp1/cli", "/ctrl/hal/brx/stats/port/swp1/clear"}) {
            EXPECT_FALSE(zof_exists(path)) << path;
            char *reply = nullptr;
            (void)kestd_zof_write(path, "1", &reply);
            std::free(reply);
            std::free(kestd_zof_read(path));
        }
    });
}

// The main loop's timers after a bring-up again: each poll a module adds
// runs once a period, as after the first bring-up, and the route completion
// poll and the deferred ECMP deletions' job are there once the asynchronous
// mode is, even when it was switched on only for the second bring-up.
TEST_F(switch_test, bring_up_again_runs_each_timer_once_a_period)
{
    constexpr const char *kAsync = "hal/brx/async/enable = 1\nhal/brx/async/route/enable = 1\n";
    const struct {
        const char *name;
        bool async_first, async_again;
        int more_again;  // timer callbacks the second bring-up adds in 6 s
    } cases[] = {{"synchronous", false, false, 0},
                 {"asynchronous", true, true, 0},
                 // the 3-second completion poll and the 1-second deletion job
                 {"switched to asynchronous", false, true, 2 + 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        file("/etc/velorin/kestd.conf", c.async_first ? kAsync : "");
        isolated([&] {
            kestd_clock_set_manual(1000ull * 1000 * 1000);
            enumeration e = enumerate();
            std::free(e.ports);
            ASSERT_EQ(e.found, 1);
            hal_brx_backend *h = e.handle;
            ASSERT_EQ(hal_brx_backend_init(h, 0), 1);
            kestd_poll_advance_us(6000000);  // past every first delay
            const int first = kestd_poll_advance_us(6000000);
            EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
            file("/etc/velorin/kestd.conf", c.async_again ? kAsync : "");
            ASSERT_EQ(hal_brx_backend_init(h, 0), 1);
            kestd_poll_advance_us(6000000);
            EXPECT_EQ(kestd_poll_advance_us(6000000), first + c.more_again);
            EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
            backend_slot<slot::backend_fini>(h)(h);
            kestd_clock_set_real();
        });
    }
}

// ---- ports that leave service at an end ------------------------------------

class ports_at_an_end : public switch_with_ports, public ::testing::WithParamInterface<const char *> {};

// A routed bond (bond1: in no bridge, its own router interface through the
// membership operation on its key) of the last two ports in service.  The
// daemon releases every port and ends: each member leaves the bond, which
// stays the daemon's with its interface record, router interface and router
// MAC; the finish leaves the router interface in the chip, as it leaves every
// one, and with it the LAG it stands on; nothing leaks.
TEST_P(ports_at_an_end, a_routed_bond_outlives_its_released_members)
{
    board(GetParam());
    isolated([&] {
        hal_brx_backend *h = bring_up(1);
        ASSERT_NE(h, nullptr);
        std::vector<uint32_t> mapped;
        for (uint32_t i = 0; i < hal_num_ports_max; ++i)
            if (hal_port_mapped(i))
                mapped.push_back(i);
        ASSERT_EQ(mapped.size(), kPorts);
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0x0b, 0x01};
        uint32_t bond = 0;
        bond_of_last_two(h, mapped, "bond1", 51, mac, &bond);
        if (HasFatalFailure())
            return;
        hal_if_key key{};
        key.type = HAL_IF_TYPE_BOND;
        key.id = bond;
        uint32_t error = 0;
        ASSERT_EQ(backend_slot<slot::vlan_if_membership_config>(h)(h, &key, 0x30, mac, 0, static_cast<int32_t>(bond),
                                                                   9216, 3, nullptr, nullptr, 0x8100, 0,
                                                                   static_cast<int32_t>(bond), 0, 0, nullptr, &error),
                  1);
        const size_t rifs = kq_sim_object_count("rif"), router_macs = kq_sim_object_count("router_mac");
        const uint32_t lag = hal_brx_bond_info_find_by_bond_id(h, bond)->lag_id;
        ASSERT_EQ(kq_sim_object_count("lag"), 1u);

        kestd_log_clear();
        release_ports();
        EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
        EXPECT_EQ(error_lines(), 0u);
        EXPECT_EQ(ports_in_service(h), 0u);
        ASSERT_NE(hal_brx_ifp_get(h, &key), nullptr) << "the bond's interface record";
        hal_brx_bond_info_entry *info = hal_brx_bond_info_find_by_bond_id(h, bond);
        ASSERT_NE(info, nullptr) << "the bond's record";
        EXPECT_EQ(hash_table_count(info->members), 0);
        EXPECT_EQ(info->lag_id, lag);
        // the released ports' own router interfaces go; the bond's stays,
        // with its router MAC
        EXPECT_EQ(kq_sim_object_count("rif"), rifs - kPorts + 2);
        EXPECT_EQ(kq_sim_object_count("router_mac"), router_macs);
        EXPECT_EQ(kq_sim_object_users("lag", lag), 1u) << "the bond's router interface";

        const size_t rifs_left = kq_sim_object_count("rif");
        backend_slot<slot::backend_fini>(h)(h);
        EXPECT_EQ(kq_sim_object_count("rif"), rifs_left);
        EXPECT_EQ(kq_sim_object_exists("lag", lag), 1);
        EXPECT_EQ(error_lines(), 0u);
    });
}

INSTANTIATE_TEST_SUITE_P(boards, ports_at_an_end, ::testing::Values("corvane", "corvane2", "corvane4", "corvane_a1"));

// One refusal of the chip while slot 2 takes the released ports out of
// service (a port's de-initialisation, first or last, its unbinding, its
// lanes' unmapping, its administrative state) stops the unmap.  Slot 2
// sent again finishes what the refusal left, and the next slot 0 puts every
// port in service whether slot 2 was sent again or not.
struct unmap_refusal {
    const char *name;
    const char *call;
    uint32_t nth;  // the call of slot 2 refused
    bool sent_again;
};
void PrintTo(const unmap_refusal &c, std::ostream *os) { *os << c.name; }

class refused_unmap : public switch_with_ports, public ::testing::WithParamInterface<unmap_refusal> {};

TEST_P(refused_unmap, leaves_a_switch_that_comes_up_again)
{
    const unmap_refusal &c = GetParam();
    board("corvane2");
    isolated([&] {
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(ports_in_service(h), kPorts);
        release_ports();
        ASSERT_EQ(kq_sim_fault_set(c.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, c.nth), 0);
        kestd_log_clear();
        backend_slot<slot::backend_deinit>(h)(h);
        EXPECT_EQ(kq_sim_faults_unfired(), 0u);
        EXPECT_TRUE(logged("ERR Device Port unmap failed"));
        kq_sim_fault_clear(nullptr);
        if (c.sent_again) {
            kestd_log_clear();
            EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
            EXPECT_EQ(error_lines(), 0u);
            for (uint32_t i = 0; i < hal_brx_port_max_get(h); ++i)
                EXPECT_FALSE(hal_port_mapped(i)) << "hal port " << i;
            // and out of the chip: no port is left initialised
            hal_brx_device *dev = hal_brx_device_get_by_unit(h, 0);
            ASSERT_NE(dev, nullptr);
            for (uint32_t i = 0; i < dev->num_ports; ++i) {
                uint8_t initialised = 1;
                const uint32_t lid = hal_brx_device_port_get(dev, i)->lid;
                EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_init_get(brx_handle, lid, &initialised));
                EXPECT_EQ(initialised, 0) << std::hex << lid;
            }
        }
        kestd_log_clear();
        EXPECT_EQ(hal_brx_backend_init(h, 0), 1);
        EXPECT_EQ(error_lines(), 0u);
        EXPECT_EQ(ports_in_service(h), kPorts);
        reach_every_port(h);

        ends_cleanly(h);
    });
}

INSTANTIATE_TEST_SUITE_P(
    cases, refused_unmap,
    ::testing::Values(unmap_refusal{"first_deinit", "kq_api_port_deinit_set", 1, false},
                      unmap_refusal{"first_deinit_sent_again", "kq_api_port_deinit_set", 1, true},
                      unmap_refusal{"last_deinit", "kq_api_port_deinit_set", 4, false},
                      unmap_refusal{"last_deinit_sent_again", "kq_api_port_deinit_set", 4, true},
                      unmap_refusal{"unbind", "kq_api_port_swid_bind_set", 2, false},
                      unmap_refusal{"unbind_sent_again", "kq_api_port_swid_bind_set", 2, true},
                      unmap_refusal{"lanes", "kq_api_port_mapping_set", 2, false},
                      unmap_refusal{"lanes_sent_again", "kq_api_port_mapping_set", 2, true},
                      unmap_refusal{"port_down", "kq_api_port_state_set", 3, false},
                      unmap_refusal{"port_down_sent_again", "kq_api_port_state_set", 3, true}),
    [](const ::testing::TestParamInfo<unmap_refusal> &i) { return std::string(i.param.name); });

// One port the chip refuses while slot 0 puts the ports in service (its
// initialisation, or its binding to its partition): only that port stays
// out, slot 0 answers the refusal, and slot 0 sent again puts every port in
// service.
TEST_F(switch_with_ports, a_refused_port_stays_out_alone_and_comes_up_on_the_retry)
{
    for (const char *call : {"kq_api_port_init_set", "kq_api_port_swid_bind_set"}) {
        SCOPED_TRACE(call);
        kq_sim_reset();
        board("corvane2");
        isolated([&] {
            enumeration e = enumerate();
            std::free(e.ports);
            ASSERT_EQ(e.found, 1);
            hal_brx_backend *h = e.handle;
            kq_sim_calls_clear();
            // the second port's call, whichever calls the first port made
            ASSERT_EQ(kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2), 0);
            EXPECT_EQ(hal_brx_backend_init(h, 0), 0);
            EXPECT_EQ(kq_sim_faults_unfired(), 0u);
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(logged("ERR Device Port map failed"));
            // The other ports came up; the refused one is neither the
            // daemon's nor initialised or bound in the chip.
            uint32_t mapped = 0;
            for (uint32_t i = 0; i < hal_num_ports_max; ++i)
                mapped += hal_port_mapped(i);
            EXPECT_EQ(mapped, kPorts - 1);
            EXPECT_EQ(hash_table_count(lids_ht), static_cast<int>(kPorts - 1));
            uint32_t refused = 0;
            for (const kq_sim_call_t &r : testsupport::calls_of(call))
                if (r.status != KQ_STATUS_SUCCESS)
                    refused = static_cast<uint32_t>(std::stoul(testsupport::call_arg(r, "lid").value_or("0"), nullptr, 16));
            ASSERT_NE(refused, 0u);
            uint8_t initialised = 1, swid = 0;
            EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_init_get(brx_handle, refused, &initialised));
            EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_swid_bind_get(brx_handle, refused, &swid));
            EXPECT_EQ(initialised, 0);
            EXPECT_EQ(swid, KQ_SWID_ID_DONTCARE);

            kestd_log_clear();
            EXPECT_EQ(hal_brx_backend_init(h, 0), 1);
            EXPECT_EQ(error_lines(), 0u);
            EXPECT_EQ(ports_in_service(h), kPorts);
            reach_every_port(h);
            kestd_log_clear();
            release_ports();
            EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
            backend_slot<slot::backend_fini>(h)(h);
            EXPECT_EQ(error_lines(), 0u);
        });
    }
}

// A vport the chip refuses to delete while slot 0 takes over a held member
// of br0 is parked: the next end deletes it (slot 2, and slot 4 through it),
// so it does not outlive the switch; an end the chip refuses again says so,
// and the finish deletes it.
TEST_F(switch_with_ports, a_vport_parked_by_a_take_over_goes_at_the_next_end)
{
    for (const char *b : {"corvane", "corvane2", "corvane4"}) {
        for (const bool refused_again : {false, true}) {
            SCOPED_TRACE(std::string(b) + (refused_again ? " refused again" : ""));
            kq_sim_reset();
            board(b);
            isolated([&] {
                hal_brx_backend *h = up_with_bridge_members();
                if (!h)
                    return;
                ASSERT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
                kq_sim_calls_clear();
                ASSERT_EQ(kq_sim_fault_set("kq_api_port_vport_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2), 0);
                EXPECT_EQ(hal_brx_backend_init(h, 1), 1);
                kq_sim_fault_clear(nullptr);
                uint32_t parked = 0;
                for (const kq_sim_call_t &c : testsupport::calls_of("kq_api_port_vport_set"))
                    if (c.status != KQ_STATUS_SUCCESS)
                        parked = static_cast<uint32_t>(
                            std::stoul(testsupport::call_arg(c, "vport").value_or("0"), nullptr, 16));
                ASSERT_NE(parked, 0u);
                ASSERT_TRUE(kq_sim_object_exists("vport", parked)) << "parked by the take-over";

                kestd_log_clear();
                if (refused_again) {
                    ASSERT_EQ(kq_sim_fault_set("kq_api_port_vport_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0), 0);
                }
                EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
                kq_sim_fault_clear(nullptr);
                if (refused_again) {
                    EXPECT_TRUE(logged("ERR Pending vport deletions left at the end"));
                    EXPECT_TRUE(kq_sim_object_exists("vport", parked));
                    kestd_log_clear();
                } else {
                    EXPECT_FALSE(kq_sim_object_exists("vport", parked)) << "deleted by the end";
                    EXPECT_TRUE(backend_slot<slot::bridges_pre_sync>(h)(h)) << "nothing left pending";
                }
                release_ports();
                EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
                backend_slot<slot::backend_fini>(h)(h);
                EXPECT_EQ(kq_sim_object_count("vport"), 0u);
                EXPECT_EQ(error_lines(), 0u);
            });
        }
    }
}

// A refusal during slot 2 as br0's members leave: a member's vport whose
// administrative state the chip refuses stays in its bridge, and a member's
// own MAC entry whose deletion it refuses stays in the FDB, only until the
// pending pass of the same end finishes them.  The chip then holds what a
// fault-free end leaves, slot 45 answers that nothing is pending, and slot 0
// puts every port in service again.
TEST_F(switch_with_ports, a_refusal_as_members_leave_br0_leaves_nothing_behind)
{
    const struct {
        const char *call;
        const char *logged;  // the refusal's line
    } refusals[] = {{"kq_api_port_state_set", "ERR port_state_set failed on port"},
                    {"kq_api_fdb_uc_mac_addr_set", "ERR failed to update mac list"}};
    for (const char *b : {"corvane", "corvane2", "corvane4"}) {
        for (const auto &r : refusals) {
            SCOPED_TRACE(std::string(b) + " " + r.call);
            const std::string after_end = root_ + "/after-end.txt";
            for (const bool refused : {false, true}) {
                kq_sim_reset();
                board(b);
                isolated([&] {
                    hal_brx_backend *h = up_with_bridge_members();
                    if (!h)
                        return;
                    release_ports();
                    kestd_log_clear();
                    if (refused) {
                        ASSERT_EQ(kq_sim_fault_set(r.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1), 0);
                    }
                    EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
                    kq_sim_fault_clear(nullptr);
                    std::ostringstream left;
                    for (const char *kind : {"vport", "bridge_vport", "fdb_uc", "bridge", "lag", "rif"})
                        left << kind << ' ' << kq_sim_object_count(kind) << '\n';
                    if (!refused) {
                        EXPECT_EQ(error_lines(), 0u);
                        std::ofstream(after_end) << left.str();
                        return;
                    }
                    EXPECT_TRUE(logged_containing(r.logged));
                    EXPECT_EQ(testsupport::read_file(after_end), left.str());
                    EXPECT_TRUE(backend_slot<slot::bridges_pre_sync>(h)(h));
                    kestd_log_clear();
                    EXPECT_EQ(hal_brx_backend_init(h, 1), 1);
                    EXPECT_EQ(ports_in_service(h), kPorts);
                    release_ports();
                    EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
                    backend_slot<slot::backend_fini>(h)(h);
                    EXPECT_EQ(error_lines(), 0u);
                });
            }
        }
    }
}

// The chip's picture kept in `file` by a fault-free run, and compared with
// it by the run with a refusal.
void same_as_fault_free(bool refused, const std::string &file)
{
    std::ostringstream picture;
    for (const std::string &line : kq_sim_picture())
        picture << line << '\n';
    if (!refused)
        std::ofstream(file) << picture.str();
    else
        expect_same_picture(testsupport::read_file(file), picture.str());
}

// Two released members of a VLAN-aware bridge with a VLAN set: the end whose
// removal of the first one's VLANs the chip refuses answers failure and
// keeps its record; sent again, it leaves the chip as an end never refused.
TEST_F(switch_with_ports, an_end_refused_in_a_released_members_vlan_set_is_finished_when_sent_again)
{
    hal_bridge_vlan_info bv{};
    bv.pvid = 10;
    for (const uint32_t v : {10u, 20u})
        bv.vlans[v / 64] |= uint64_t{1} << (v % 64);
    bv.untagged[0] |= uint64_t{1} << 10;
    const std::string fault_free = root_ + "/fault-free.txt";
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "fault-free");
        kq_sim_reset();
        board("corvane2");
        isolated([&] {
            enumeration e = enumerate();
            std::free(e.ports);
            ASSERT_EQ(e.found, 1);
            hal_brx_backend *h = e.handle;
            ASSERT_EQ(hal_brx_backend_init(h, 1), 1);
            ASSERT_EQ(backend_slot<slot::bridge_set>(h)(h, "vab", 2, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                        nullptr),
                      1);
            const std::vector<uint32_t> mapped = testsupport::mapped_ports();
            for (size_t m = 0; m < 2; ++m) {
                hal_if_key key{};
                key.type = HAL_IF_TYPE_PORT;
                key.id = mapped[m];
                const uint8_t mac[6] = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(mapped[m] + 1)};
                uint32_t error = 0;
                ASSERT_EQ(backend_slot<slot::vlan_if_membership_config>(h)(h, &key, k_learning | k_flood, mac, 2, -1,
                                                                          9216, k_forwarding, &bv, nullptr, 0x8100,
                                                                          0, -1, 0, 0, nullptr, &error),
                          1);
            }
            release_ports();
            if (refused) {
                ASSERT_EQ(kq_sim_fault_set("kq_api_vlan_port_multi_vlan_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1),
                          0);
                EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 0);
                EXPECT_EQ(kq_sim_faults_unfired(), 0u);
                kq_sim_fault_clear(nullptr);
            }
            EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
            // A member leaving a VLAN-aware bridge is set forwarding in the
            // bridge's own group and discarding in its VLANs' group while
            // that group stands, so the states left depend on the order the
            // VLANs went in; the memberships and objects may not.
            std::ostringstream picture;
            for (const std::string &line : kq_sim_picture())
                if (!line.starts_with("l2: stp "))
                    picture << line << '\n';
            if (!refused)
                std::ofstream(fault_free) << picture.str();
            else
                expect_same_picture(testsupport::read_file(fault_free), picture.str());
            backend_slot<slot::backend_fini>(h)(h);
        });
    }
}

// Slot 0 with the daemon's ports held takes their br0 memberships over: a
// member's own MAC entry whose deletion the chip refuses there is left to the
// pending pass.  The daemon then sends the memberships again, which make the
// entry again: after the pass the chip holds what it holds without the
// refusal, the members' own MAC entries standing.
TEST_F(switch_with_ports, an_own_mac_refused_at_the_take_over_stands_once_its_member_joins_again)
{
    for (const char *b : {"corvane_a1", "corvane2", "corvane5"}) {
        SCOPED_TRACE(b);
        const std::string fault_free = root_ + "/fault-free.txt";
        for (const bool refused : {false, true}) {
            kq_sim_reset();
            board(b);
            isolated([&] {
                hal_brx_backend *h = up_with_bridge_members();
                if (!h)
                    return;
                EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
                if (refused) {
                    ASSERT_EQ(kq_sim_fault_set("kq_api_fdb_uc_mac_addr_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1), 0);
                }
                kestd_log_clear();
                EXPECT_EQ(hal_brx_backend_init(h, 1), 1);
                kq_sim_fault_clear(nullptr);
                EXPECT_EQ(logged_containing("ERR failed to update mac list"), refused);
                ports_join_br0(h, testsupport::mapped_ports());
                EXPECT_TRUE(backend_slot<slot::bridges_pre_sync>(h)(h));
                same_as_fault_free(refused, fault_free);
                ends_cleanly(h);
            });
        }
    }
}

// Slot 0 with the daemon's ports held takes over what the last bring-up
// gave them: their routed default set-up, or the routed bond the last two
// joined, goes before the port records are made afresh and set up again.  A
// step of that tear-down the chip refuses (the first port's leaving its
// routed VLAN, its vport's deletion, a member's forwarding state as it leaves
// the bond) leaves, once the bring-up has answered (sent again on failure)
// and the daemon's pending pass has run, the chip a bring-up without the
// refusal leaves.
TEST_F(switch_with_ports, a_refusal_as_held_ports_are_taken_over_leaves_the_chip_as_without_it)
{
    const struct {
        const char *call;
        bool bond;     // the last two ports held as members of a routed bond
        uint32_t nth;  // the call refused
        bool released = false; // the daemon releases its ports: they leave at the end (slot 2)
    } cases[] = {{"kq_api_vlan_ports_set", false, 1},
                 {"kq_api_port_vport_set", false, 1},
                 // the first two are the routed ports' own, the third the
                 // first member's as it leaves the bond
                 {"kq_api_mstp_inst_port_state_set", true, 3},
                 {"kq_api_mstp_inst_port_state_set", true, 3, true}};
    for (const auto &c : cases) {
        const std::string fault_free =
            root_ + "/fault-free-" + c.call + (c.released ? "-released" : "") + ".txt";
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(c.call) + (refused ? " refused" : "") + (c.released ? ", released" : ""));
            kq_sim_reset();
            board("corvane2");
            isolated([&] {
                enumeration e = enumerate();
                std::free(e.ports);
                ASSERT_EQ(e.found, 1);
                hal_brx_backend *h = e.handle;
                ASSERT_EQ(hal_brx_backend_init(h, 1), 1);
                if (c.bond) {
                    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x0c, 0x00};
                    uint32_t bond = 0;
                    bond_of_last_two(h, testsupport::mapped_ports(), "bond1", 51, mac, &bond);
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
                if (c.released) {
                    for (uint32_t hp : testsupport::mapped_ports())
                        kestd_port_state_set(hp, HAL_PORT_STATE_RELEASING);
                    if (refused) {
                        ASSERT_EQ(kq_sim_fault_set(c.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, c.nth), 0);
                    }
                    // a refused end is sent again
                    if (backend_slot<slot::backend_deinit>(h)(h) != 1) {
                        kq_sim_fault_clear(nullptr);
                        EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
                    }
                } else {
                    EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
                }
                // the take-over's calls come first in the bring-up again
                if (refused && !c.released) {
                    ASSERT_EQ(kq_sim_fault_set(c.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, c.nth), 0);
                }
                const uint8_t first = hal_brx_backend_init(h, 1);
                if (refused) {
                    EXPECT_EQ(kq_sim_faults_unfired(), 0u) << "the refusal was not met";
                }
                kq_sim_fault_clear(nullptr);
                if (first != 1) {
                    EXPECT_EQ(hal_brx_backend_init(h, 1), 1);
                }
                // the daemon's pass over what waits for a retry
                EXPECT_TRUE(backend_slot<slot::bridges_pre_sync>(h)(h));
                EXPECT_EQ(ports_in_service(h), kPorts);
                same_as_fault_free(refused, fault_free);
                ends_cleanly(h);
            });
        }
    }
}

// A released bond member whose leave at the end the chip refused part of the
// way (its routed membership back in the reserved VLAN, as the record already
// says, refused) stays listed by the bond while its record names no bond.
// The end sent again, or the next slot 0 straight away, finishes the leave:
// no entry of the bond names the record the bring-up frees, and the port
// joins the bond again.
TEST_F(switch_with_ports, a_member_left_part_of_the_way_at_an_end_leaves_its_bond)
{
    for (const bool end_sent_again : {true, false}) {
        SCOPED_TRACE(end_sent_again ? "end sent again" : "slot 0 straight away");
        kq_sim_reset();
        board("corvane_a1");
        isolated([&] {
            hal_brx_backend *h = bring_up(1);
            ASSERT_NE(h, nullptr);
            const uint32_t port = testsupport::mapped_ports().at(0);
            const uint8_t mac[6] = {0x02, 0, 0, 0, 0x0d, 0x08};
            uint32_t bond = 0;
            kestd_ifname_set(60, "bond0");
            ASSERT_EQ(backend_slot<slot::bond_create>(h)(h, &bond, 60, 1500, mac, false, 0), 1);
            auto join = [&] {
                return backend_slot<slot::bond_member_add>(h)(h, bond, nullptr, port, 1, 0, nullptr, nullptr, nullptr);
            };
            ASSERT_EQ(join(), 1);
            hash_table_t *members = hal_brx_bond_info_find_by_bond_id(h, bond)->members;
            release_ports();
            ASSERT_EQ(kq_sim_fault_set("kq_api_vlan_ports_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1), 0);
            kestd_log_clear();
            EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 0);
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(logged_containing("left the LAG but not its membership"));
            ASSERT_EQ(hash_table_count(members), 1) << "the refusal was not met where it stops the leave";
            if (end_sent_again) {
                EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
                EXPECT_EQ(hash_table_count(members), 0);
            }
            kestd_log_clear();
            EXPECT_EQ(hal_brx_backend_init(h, 1), 1);
            EXPECT_EQ(hash_table_count(members), 0);
            EXPECT_EQ(join(), 1);
            EXPECT_EQ(error_lines(), 0u);
            ends_cleanly(h);
        });
    }
}

} // namespace
} // namespace spine
