// Host-interface start as the SDK sees it: which traps are set in which
// group with which action, which are registered where, the trap groups and
// their channels; then the run-time action switch and the span-to-cpu mirror
// traps.
#include <dirent.h>

#include <iterator>
#include <map>
#include <set>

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

// The trap table, row by row, as the library holds it and as the chip gets
// it: every row's partition type, flags, group, trap and default action;
// every trap set in its group with that action (the port and module events
// keep the SDK's own setting, trap 1089 only makes its group, the same-IP
// trap waits for its switch and the zero-source-MAC traps for a chip that
// has them), nothing else set; every row's trap registered, and the
// user-defined keys of the five rows that carry them.
TEST_F(TrapTable, every_row_is_programmed_as_the_table_says)
{
    struct row {
        uint32_t trap, group, action, flags, swid;
    };
    constexpr uint32_t any = HAL_BRX_TRAP_SWID_ANY, eth = HAL_BRX_TRAP_SWID_ETH;
    const row table[] = {
        {8, 33, 1, 0x2, any},    {9, 33, 1, 0x2, any},    {1030, 1, 1, 0x2, eth},  {6, 0, 2, 0x8, any},
        {80, 13, 2, 0x8, any},   {81, 13, 2, 0x8, any},   {48, 11, 2, 0x0, any},   {49, 11, 1, 0x0, any},
        {50, 11, 1, 0x0, any},   {51, 11, 1, 0x0, any},   {52, 11, 1, 0x0, any},   {123, 27, 3, 0x0, any},
        {64, 9, 0, 0x0, any},    {124, 27, 3, 0x0, any},  {99, 27, 1, 0x0, any},   {212, 23, 1, 0x8, any},
        {212, 23, 1, 0x8, any},  {212, 23, 1, 0x8, any},  {213, 27, 1, 0x8, any},  {213, 27, 1, 0x8, any},
        {213, 27, 1, 0x8, any},  {107, 22, 2, 0x0, any},  {106, 22, 2, 0x0, any},  {108, 22, 2, 0x0, any},
        {109, 22, 2, 0x0, any},  {72, 22, 0, 0x14, any},  {73, 22, 0, 0x14, any},  {111, 27, 1, 0x8, any},
        {110, 22, 2, 0x0, any},  {100, 15, 1, 0x0, any},  {101, 27, 2, 0x0, any},  {102, 27, 1, 0x0, any},
        {103, 27, 1, 0x0, any},  {104, 27, 1, 0x0, any},  {210, 21, 1, 0x10, any}, {211, 21, 1, 0x10, any},
        {448, 7, 1, 0x8, any},   {144, 7, 1, 0x9, any},   {146, 7, 1, 0x9, any},   {95, 8, 1, 0x9, any},
        {95, 8, 1, 0x8, any},    {458, 7, 1, 0x0, any},   {83, 6, 1, 0x10, any},   {82, 6, 1, 0x10, any},
        {85, 15, 1, 0x0, any},   {16, 3, 1, 0x0, eth},    {18, 30, 1, 0x10, eth},  {22, 4, 1, 0x0, eth},
        {17, 5, 1, 0x0, any},    {19, 2, 1, 0x0, any},    {24, 2, 1, 0x0, any},    {143, 19, 5, 0x8, any},
        {143, 19, 5, 0x8, any},  {143, 19, 5, 0x8, any},  {143, 19, 5, 0x8, any},  {105, 19, 5, 0x8, any},
        {26, 19, 5, 0x8, any},   {26, 19, 5, 0x8, any},   {26, 19, 5, 0x8, any},   {26, 19, 5, 0x8, any},
        {25, 19, 5, 0x8, any},   {25, 19, 5, 0x8, any},   {136, 16, 2, 0x8, any},  {137, 16, 2, 0x8, any},
        {192, 28, 1, 0xC, any},  {193, 15, 1, 0xC, any},  {1089, 29, 1, 0x0, any}, {208, 17, 1, 0x8, any},
        {209, 17, 1, 0x8, any},  {208, 17, 1, 0x8, any},  {209, 17, 1, 0x8, any},  {208, 17, 1, 0x8, any},
        {209, 17, 1, 0x8, any},  {86, 15, 1, 0x8, any},   {87, 15, 1, 0x8, any},   {464, 12, 1, 0x18, any},
        {466, 18, 2, 0x18, any}, {56, 24, 2, 0x18, any},  {89, 15, 1, 0x0, any},   {122, 15, 1, 0x0, any},
        {88, 15, 1, 0x0, any},   {453, 25, 1, 0x10, any}, {92, 10, 1, 0x10, any},  {184, 13, 2, 0x10, any},
        {189, 13, 0, 0x10, any}, {182, 9, 2, 0x10, any},  {191, 9, 2, 0x10, any},  {74, 22, 2, 0x14, any},
        {465, 12, 1, 0x18, any}, {467, 31, 2, 0x18, any}, {468, 31, 2, 0x18, any}, {361, 7, 0, 0x0, any},
        {469, 12, 1, 0x18, any}, {471, 30, 1, 0x10, any}, {323, 0, 3, 0x0, any},   {404, 0, 3, 0x0, any},
    };
    static_assert(std::size(table) == HAL_BRX_TRAP_INFO_COUNT);
    // The user-defined keys: trap, then the keys as {type, packet type or
    // first port or ICMPv6 type}, the last port of a range, the match mask.
    struct user_keys {
        uint32_t trap, count, first_type, first_value, second_type, port_max, match_mask;
    };
    const user_keys keyed[] = {
        {192, 2, KQ_HOST_IFC_USER_KEY_PACKET_TYPE, 1, KQ_HOST_IFC_USER_KEY_L4_PORT_RANGE, 5342, 0},
        {193, 2, KQ_HOST_IFC_USER_KEY_PACKET_TYPE, 1, KQ_HOST_IFC_USER_KEY_L4_PORT_RANGE, 639, 0},
        {72, 1, KQ_HOST_IFC_USER_KEY_ICMPV6_TYPE, 136, 0, 0, 0},
        {73, 1, KQ_HOST_IFC_USER_KEY_ICMPV6_TYPE, 135, 0, 0, 0},
        {74, 1, KQ_HOST_IFC_USER_KEY_ICMPV6_TYPE, 136, 0, 0, 0xFFFFFFFFu},
    };
    for (const char *name : {"corvane", "corvane4"}) {
        SCOPED_TRACE(name);
        board(name);
        isolated([&] {
            ASSERT_NE(nullptr, up());
            const bool smac = is_invalid_smac_trap_supported != 0;
            std::map<uint32_t, trap_setting> set;
            std::set<uint32_t> registered = {HAL_BRX_TRAP_ASYNC_ROUTE, HAL_BRX_TRAP_HEALTH, HAL_BRX_TRAP_BULK_DONE};
            for (size_t i = 0; i < std::size(table); ++i) {
                const row &w = table[i];
                const hal_brx_trap_info_entry &e = trap_info[i];
                SCOPED_TRACE("row " + std::to_string(i) + " trap " + std::to_string(w.trap));
                EXPECT_EQ(w.trap, e.trap_id);
                EXPECT_EQ(w.group, e.trap_group);
                EXPECT_EQ(w.action, e.trap_action);
                EXPECT_EQ(w.flags, e.flags & ~HAL_BRX_TRAP_F_NETDEV);
                EXPECT_EQ(w.swid, e.swid_type);
                EXPECT_EQ((w.flags & HAL_BRX_TRAP_F_USER_DEF) != 0, e.user_def != nullptr);
                const bool skipped = w.trap == HAL_BRX_TRAP_SAME_SIP_DIP ||
                                     (!smac && (w.trap == HAL_BRX_TRAP_SMAC_ZERO || w.trap == HAL_BRX_TRAP_SMAC_ZERO_2));
                // Trap 1089 counts as programmed where it made its group.
                EXPECT_EQ(skipped ? 0u : 1u, e.swid_map) << "programmed on the one partition";
                if (skipped || w.trap == HAL_BRX_TRAP_GROUP29_ONLY)
                    continue;
                registered.insert(w.trap);
                if (w.trap != HAL_BRX_TRAP_PORT_STATE && w.trap != HAL_BRX_TRAP_MODULE_STATE)
                    set[w.trap] = {static_cast<int>(w.group), w.action};
            }
            std::map<uint32_t, trap_setting> chip;
            for (uint32_t trap = 0; trap <= KQ_TRAP_ID_MAX; ++trap)
                if (const trap_setting t = sdk_trap(trap); t.group >= 0)
                    chip[trap] = t;
            EXPECT_EQ(set, chip);

            std::set<uint32_t> chip_registered;
            for (const kq_sim_call_t &c : testsupport::calls_of("kq_api_host_ifc_trap_id_register_set"))
                if (c.status == KQ_STATUS_SUCCESS &&
                    testsupport::call_arg_num(c, "cmd") == static_cast<unsigned long long>(KQ_ACCESS_CMD_REGISTER))
                    chip_registered.insert(static_cast<uint32_t>(*testsupport::call_arg_num(c, "trap")));
            EXPECT_EQ(registered, chip_registered);

            for (const user_keys &k : keyed) {
                SCOPED_TRACE("user keys of trap " + std::to_string(k.trap));
                kq_host_ifc_user_defined_attributes_t got{};
                ASSERT_EQ(0, kq_sim_user_defined_trap_get(0, k.trap, &got));
                EXPECT_EQ(k.count, got.key_count);
                EXPECT_EQ(k.first_type, got.keys[0].type);
                if (k.first_type == KQ_HOST_IFC_USER_KEY_PACKET_TYPE) {
                    EXPECT_EQ(k.first_value, got.keys[0].value.packet_type);
                    EXPECT_EQ(k.second_type, got.keys[1].type);
                    EXPECT_EQ(k.port_max, got.keys[1].value.l4_port_range.port_min);
                    EXPECT_EQ(k.port_max, got.keys[1].value.l4_port_range.port_max);
                    EXPECT_EQ(2u, got.keys[1].value.l4_port_range.direction);
                    EXPECT_EQ(0u, got.keys[1].value.l4_port_range.ip_header);
                } else {
                    EXPECT_EQ(k.first_value, got.keys[0].value.icmpv6_type);
                }
                EXPECT_EQ(k.match_mask, got.match_mask);
            }
        });
    }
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
