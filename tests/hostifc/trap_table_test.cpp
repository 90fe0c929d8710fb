// Host-interface start as the SDK sees it: which traps are set in which
// group with which action, which are registered where, the trap groups and
// their channels; then the run-time action switch and the span-to-cpu mirror
// traps.
#include <dirent.h>

#include <kq_api_fdb.h>

#include "backend/brx/core/hal_brx_backend_slots_backend.h"
#include "backend/brx/host_ifc/hal_brx_host_ifc_trap.h"
#include "backend/brx/interface/hal_brx_if_membership.h"
#include "tests/hostifc/host_ifc_fixture.h"

namespace slot = hal_brx::slot;

namespace hostifc_test {
namespace {

using testsupport::isolated;
using testsupport::log_count;
using testsupport::logged;

class TrapTable : public host_ifc {};

std::string err_lines()
{
    std::string out;
    for (size_t i = 0; i < kestd_log_count(); ++i) {
        kestd_log_line l;
        if (kestd_log_get(i, &l) == 0 && l.level <= KESTD_LOG_ERR)
            out += std::string(l.text) + "\n";
    }
    return out;
}

// The chip's capabilities decide the invalid-SMAC traps, group 2's time
// stamp and the mirror agent.
TEST_F(TrapTable, chip_capabilities_shape_the_table)
{
    struct want {
        const char *board;
        bool smac_traps;
        uint32_t group2_timestamp;
        uint8_t mirror_agent;
    };
    const want table[] = {
        {"corvane", false, 0, 0},
        {"corvane2", false, 1, 1},
        {"corvane4", true, 1, 1},
    };
    for (const want &w : table) {
        board(w.board);
        isolated([&] {
            ASSERT_NE(nullptr, up()) << w.board;
            for (uint32_t trap : {323u, 404u})
                EXPECT_EQ(w.smac_traps, sdk_trap(trap).group == 0) << w.board << " trap " << trap;
            EXPECT_EQ(w.smac_traps ? 0u : 2u, log_count("Ignore DISCARD_SMAC0 trap")) << w.board;
            kq_host_ifc_trap_group_attributes_t attr{};
            ASSERT_EQ(0, kq_sim_trap_group_get(0, 2, &attr)) << w.board;
            EXPECT_EQ(w.group2_timestamp, attr.add_timestamp) << w.board;
            ASSERT_EQ(0, kq_sim_trap_group_get(0, 13, &attr)) << w.board;
            EXPECT_EQ(0u, attr.add_timestamp) << w.board;
            EXPECT_EQ(3u, attr.priority) << w.board;
            EXPECT_EQ(w.mirror_agent, is_mirror_agent_supported) << w.board;
        });
    }
}

// One Ethernet partition: every row of swid type "any" and the four
// Ethernet-only rows are set with their group and default action, the
// special traps as their roles say.
TEST_F(TrapTable, bring_up_programs_each_row_as_its_role_says)
{
    isolated([&] {
        ASSERT_NE(nullptr, up());
        struct want {
            uint32_t trap;
            trap_setting sdk;
        };
        const want table[] = {
            {6, {0, 2}},      {82, {6, 1}},    {123, {27, 3}}, {143, {19, 5}}, {1030, {1, 1}},
            {16, {3, 1}},     {18, {30, 1}},   {95, {8, 1}},   {56, {24, 2}},  {469, {12, 1}},
            {8, {}},          {9, {}},         {1089, {}},     {361, {}},
        };
        for (const want &w : table)
            EXPECT_EQ(w.sdk, sdk_trap(w.trap)) << "trap " << w.trap;

        // Group 29 exists only for trap 1089, which itself is never set or
        // registered; groups 32 and 33 are the SDK's own.
        EXPECT_EQ(0, kq_sim_trap_group_get(0, 29, nullptr));
        for (unsigned long long g : testsupport::call_arg_nums_of("kq_api_host_ifc_trap_group_ext_set", "group"))
            EXPECT_LT(g, 32u);
        for (const kq_sim_call_t &c : testsupport::calls_of("kq_api_host_ifc_trap_id_register_set"))
            EXPECT_NE(testsupport::call_arg_num(c, "trap"), 1089u) << c.args;

        // The Ethernet rows set the partition's FDB notification once each.
        EXPECT_EQ(4u, kq_sim_call_count_of("kq_api_fdb_polling_interval_set"));
        EXPECT_EQ(4u, kq_sim_call_count_of("kq_api_fdb_notify_params_set"));
        EXPECT_TRUE(logged("FDB: Notify interval 1 threshold 64; Polling interval 2"));

        // The sampled packets leave the kernel devices for sampling delivery.
        std::vector<std::pair<unsigned long long, unsigned long long>> sampled;
        for (const kq_sim_call_t &c : testsupport::calls_of("kq_api_host_ifc_trap_id_register_set"))
            if (testsupport::call_arg_num(c, "trap") == 56u)
                sampled.emplace_back(*testsupport::call_arg_num(c, "cmd"), *testsupport::call_arg_num(c, "type"));
        const std::vector<std::pair<unsigned long long, unsigned long long>> deregister_then_register = {{20, 3},
                                                                                                          {19, 5}};
        EXPECT_EQ(deregister_then_register, sampled);
        EXPECT_EQ(1, kq_sim_trap_channel_registered(0, 56, KQ_USER_CHANNEL_TYPE_PSAMPLE));

        // Without tun/tap devices the packet traps go to the kernel devices;
        // the port, module and FDB events come to the main loop.
        EXPECT_EQ(1, kq_sim_trap_channel_registered(0, 16, KQ_USER_CHANNEL_TYPE_L3_NETDEV));
        EXPECT_EQ(HAL_BRX_TRAP_F_NETDEV, trap_info[45].flags & HAL_BRX_TRAP_F_NETDEV);
        const uint32_t event[2] = {0, 1};
        EXPECT_EQ(1, inject(HAL_BRX_TRAP_PORT_STATE, event, sizeof event));
        EXPECT_EQ(1, inject(HAL_BRX_TRAP_FDB, nullptr, 0));

        // The user keys of the BGP-like port traps and the neighbour traps.
        kq_host_ifc_user_defined_attributes_t keys{};
        ASSERT_EQ(0, kq_sim_user_defined_trap_get(0, 192, &keys));
        EXPECT_EQ(2u, keys.key_count);
        EXPECT_EQ(5342u, keys.keys[1].value.l4_port_range.port_min);
        ASSERT_EQ(0, kq_sim_user_defined_trap_get(0, 74, &keys));
        EXPECT_EQ(136u, keys.keys[0].value.icmpv6_type);
        EXPECT_EQ(0xFFFFFFFFu, keys.match_mask);
        EXPECT_FALSE(testsupport::logged_containing("ERR ")) << err_lines();
    });
}

// The configuration file's switches: same source and destination IP
// allowed, and the whole host interface off.
TEST_F(TrapTable, configuration_switches_change_what_is_programmed)
{
    file("/etc/velorin/kestd.conf", "allow_same_sip_dip = 1\n");
    isolated([&] {
        ASSERT_NE(nullptr, up());
        EXPECT_EQ((trap_setting{7, 0}), sdk_trap(361));
    });
    file("/etc/velorin/kestd.conf", "hal/brx/disable_host_ifc = 1\n");
    isolated([&] {
        ASSERT_NE(nullptr, up());
        EXPECT_EQ(1u, hal_brx_disable_host_ifc);
        struct want {
            uint32_t trap;
            uint32_t action;
        };
        const want table[] = {{123, 4}, {111, 3}, {82, 0}, {6, 0}, {95, 0}, {1030, 0}, {56, 0}};
        for (const want &w : table)
            EXPECT_EQ(w.action, sdk_trap(w.trap).action) << "trap " << w.trap;
        EXPECT_EQ(1u, trap_info[0].trap_action);
        EXPECT_EQ(1u, trap_info[1].trap_action);
    });
}

// A channel that cannot be opened stops the start with its reason.
TEST_F(TrapTable, a_channel_that_cannot_open_stops_the_start)
{
    isolated([&] {
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_open", 5, KQ_SIM_FAULT_NTH, 1));
        EXPECT_EQ(nullptr, testsupport::bring_up());
        EXPECT_TRUE(testsupport::logged_containing("ERR failed to open host ifc group 33 trap id 8 swid 0 error "));
        EXPECT_TRUE(logged("ERR Failed to initialise host ifc"));
    });
}

// An action update walks its list: an unknown trap stops it, with the traps
// before it already changed; revert puts the defaults back; a row that was
// never programmed is refused.
TEST_F(TrapTable, action_update_and_revert)
{
    isolated([&] {
        ASSERT_NE(nullptr, up());
        const hal_brx_trap_action list[] = {{82, KQ_TRAP_ACTION_DISCARD}, {9999, KQ_TRAP_ACTION_DISCARD}};
        EXPECT_EQ(0, hal_brx_trap_action_update(list, 2));
        EXPECT_TRUE(logged("ERR trap_id 9999 was not installed"));
        EXPECT_EQ((trap_setting{6, 3}), sdk_trap(82));
        EXPECT_EQ(3u, hal_brx_trap_info_find_by_trap_id(82)->oper_action);

        EXPECT_EQ(1, hal_brx_trap_action_revert(list, 1));
        EXPECT_EQ((trap_setting{6, 1}), sdk_trap(82));

        const hal_brx_trap_action unprogrammed[] = {{361, KQ_TRAP_ACTION_TRAP_2_CPU}};
        EXPECT_EQ(0, hal_brx_trap_action_update(unprogrammed, 1));
        EXPECT_TRUE(logged("ERR trap info action update: invalid swid map empty trap 361 group 7 action 1"));
        EXPECT_EQ(trap_setting{}, sdk_trap(361));

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_trap_id_ext_set", 5, KQ_SIM_FAULT_NTH, 1));
        const hal_brx_trap_action one[] = {{82, KQ_TRAP_ACTION_SOFT_DISCARD}};
        EXPECT_EQ(0, hal_brx_trap_action_update(one, 1));
        EXPECT_EQ(1u, hal_brx_trap_info_find_by_trap_id(82)->oper_action) << "a refused action is not in force";
    });
}

// Span-to-cpu mirror traps: set into group 31 and delivered for sampling;
// a refused registration takes the trap back out.
TEST_F(TrapTable, mirror_traps_register_and_deregister)
{
    isolated([&] {
        ASSERT_NE(nullptr, up());
        EXPECT_EQ(1, hal_brx_mirror_trap_register(470));
        EXPECT_EQ((trap_setting{31, 2}), sdk_trap(470));
        EXPECT_EQ(1, kq_sim_trap_channel_registered(0, 470, KQ_USER_CHANNEL_TYPE_PSAMPLE));
        EXPECT_EQ(1, hal_brx_mirror_trap_deregister(470));
        EXPECT_EQ(trap_setting{}, sdk_trap(470));
        EXPECT_EQ(0, kq_sim_trap_channel_registered(0, 470, KQ_USER_CHANNEL_TYPE_PSAMPLE));

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_trap_id_register_set", 5, KQ_SIM_FAULT_NTH, 1));
        EXPECT_EQ(0, hal_brx_mirror_trap_register(472));
        EXPECT_TRUE(testsupport::logged_containing("ERR failed to register trap 472 swid 0 error: "));
        EXPECT_EQ(trap_setting{}, sdk_trap(472));
    });
}

#ifdef __SANITIZE_THREAD__
// ThreadSanitizer starts a thread of its own with a process's first thread.
constexpr size_t kSanitizerThreads = 1;
#else
constexpr size_t kSanitizerThreads = 0;
#endif

size_t thread_count()
{
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// With tun/tap devices the packet traps are read by the receive thread,
// which hands them to the daemon from there; the library reset stops it.
TEST_F(TrapTable, receive_thread_reads_packet_traps_and_stops_on_reset)
{
    isolated([&] {
        const size_t before = thread_count();
        kestd_settings_set_use_tuntap(1);
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(before + 1 + kSanitizerThreads, thread_count());
        EXPECT_EQ(0u, trap_info[45].flags & HAL_BRX_TRAP_F_NETDEV);
        const hal_brx_port_info_entry *p = port(h, "swp2");
        ASSERT_NE(nullptr, p);
        const auto f = frame(64);
        EXPECT_EQ(1, inject(16, nullptr, 0, f.data(), f.size(), p->lid));
        ASSERT_TRUE(wait_packets(1));
        {
            std::lock_guard lk(seen().mu);
            EXPECT_EQ(p->hal_port, seen().packets[0].port);
            EXPECT_EQ(f, seen().packets[0].data);
            EXPECT_EQ(static_cast<void *>(h->self), seen().packets[0].ctx);
        }
        // The daemon releases its ports before it takes the backend down.
        for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp)
            if (hal_port_mapped(hp))
                kestd_port_state_set(hp, HAL_PORT_STATE_RELEASING);
        hal_brx::backend_slot<slot::backend_deinit>(h)(h);
        hal_brx_backend_fini(h);
        hal_brx_library_reset();
        EXPECT_EQ(before + kSanitizerThreads, thread_count());
    });
}

// De-initialisation (slot 2) may be followed by a re-initialisation: the
// thread keeps running.  The shutdown (slot 4) frees what it reads: the
// thread is gone once the slot returns, before any library reset.
TEST_F(TrapTable, receive_thread_outlives_deinit_and_ends_with_the_shutdown)
{
    isolated([&] {
        const size_t before = thread_count();
        kestd_settings_set_use_tuntap(1);
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        ASSERT_EQ(before + 1 + kSanitizerThreads, thread_count());
        for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp)
            if (hal_port_mapped(hp))
                kestd_port_state_set(hp, HAL_PORT_STATE_RELEASING);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::backend_deinit>(h)(h));
        EXPECT_EQ(before + 1 + kSanitizerThreads, thread_count());
        hal_brx::backend_slot<slot::backend_fini>(h)(h);
        EXPECT_EQ(before + kSanitizerThreads, thread_count());
        hal_brx_library_reset();
        EXPECT_EQ(before + kSanitizerThreads, thread_count());
    });
}

// The length of the call log when the receive thread ended: a thread-local
// mark the thread takes on its first packet, read as the thread exits.
std::atomic<long> g_rx_thread_end_calls{-1};

struct thread_end_mark {
    bool armed = false;
    ~thread_end_mark()
    {
        if (armed)
            g_rx_thread_end_calls.store(static_cast<long>(kq_sim_call_count()));
    }
};
thread_local thread_end_mark t_end_mark;

void on_rx_marking(void *ctx, uint32_t port, hal_brx_packet *p)
{
    t_end_mark.armed = true;
    on_rx(ctx, port, p);
}

// The modules' finish frees the port table and the callbacks the receive
// thread reads: the shutdown ends the thread first, so no SDK call of the
// finish is made while it still runs.  The order is read from the call log,
// not from a frame that would have to arrive at the wrong moment.
TEST_F(TrapTable, shutdown_ends_the_receive_thread_before_any_module_finishes)
{
    isolated([&] {
        kestd_settings_set_use_tuntap(1);
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        hal_brx::backend_slot<slot::rx_cb_register>(h)(h, reinterpret_cast<hal_brx_host_cb_fn>(on_rx_marking));
        const hal_brx_port_info_entry *p = port(h, "swp2");
        ASSERT_NE(nullptr, p);
        const auto f = frame(64);
        ASSERT_EQ(1, inject(16, nullptr, 0, f.data(), f.size(), p->lid));
        ASSERT_TRUE(wait_packets(1)) << "the receive thread takes the mark";
        for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp)
            if (hal_port_mapped(hp))
                kestd_port_state_set(hp, HAL_PORT_STATE_RELEASING);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::backend_deinit>(h)(h));
        EXPECT_EQ(-1, g_rx_thread_end_calls.load()) << "de-initialisation leaves the thread running";
        const size_t before_fini = kq_sim_call_count();
        hal_brx::backend_slot<slot::backend_fini>(h)(h);
        ASSERT_GT(kq_sim_call_count(), before_fini) << "the modules' finish calls the SDK";
        EXPECT_EQ(static_cast<long>(before_fini), g_rx_thread_end_calls.load());
    });
}

} // namespace
} // namespace hostifc_test
