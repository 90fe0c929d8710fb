// Slot 0 run again: after the end of a bring-up (slot 2) and after a bring-up
// the chip or the configuration refused, with the board's whole module list.
// The second bring-up must succeed, leave the chip as a first bring-up leaves
// it (each partition, device, KVD record, router and object of every kind
// once) and leak nothing (the isolated run checks for leaks).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <hash_table.h>
#include <kestd_test.h>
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
#include "port/hal_brx_port.h"
#include "spine_fixture.h"
#include "tests/support/call_log.h"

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

// The main loop's timers after a bring-up again: each poll a module adds
// runs once a period, as after the first bring-up, and the route completion
// poll is there once the asynchronous mode is, even when it was switched on
// only for the second bring-up.
TEST_F(switch_test, bring_up_again_runs_each_timer_once_a_period)
{
    constexpr const char *kAsync = "hal/brx/async/enable = 1\nhal/brx/async/route/enable = 1\n";
    const struct {
        const char *name;
        bool async_first, async_again;
        int more_again;  // timer callbacks the second bring-up adds
    } cases[] = {{"synchronous", false, false, 0},
                 {"asynchronous", true, true, 0},
                 {"switched to asynchronous", false, true, 1}};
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
            EXPECT_EQ(kestd_poll_advance_us(6000000), first + 2 * c.more_again);
            EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
            backend_slot<slot::backend_fini>(h)(h);
            kestd_clock_set_real();
        });
    }
}

} // namespace
} // namespace spine
