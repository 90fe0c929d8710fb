// The SDK read-back rules every dump shares, against the simulated chip:
// statuses, the error line, the count-first list and the keyed walk.
#include <kq_api_device.h>
#include <kq_api_l2.h>
#include <kq_sim_readback.h>

#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/show/hal_brx_hw_readback.h"
#include "dump_fixture.h"
#include "tests/support/call_log.h"

namespace dump {
namespace {

// Runs the shared read helpers against the simulated SDK and checks what each returns together
// with the text it prints. devices() and bridge_walk() are thin adapters: each binds one SDK
// getter to a generic helper, so the helper's own rules are what the tests see. Faults are armed
// just before the read they should hit, and the nth-call form makes the number and order of SDK
// calls part of the result. Output gathers in a captured object, so one comparison at the end can
// also show that the quiet cases wrote nothing.
TEST(readback_status, only_the_five_passing_statuses_pass)
{
    // The loop includes KQ_STATUS_MAX itself, so a status newly let through fails here. The
    // passing values are not one range: 21 and 23 pass while 22 does not.
    for (int st = 0; st <= KQ_STATUS_MAX; ++st) {
        const bool passes = st == 0 || st == 21 || st == 23 || st == 33 || st == 34;
        EXPECT_EQ(hal_brx_hw_status_passes(st), passes ? 1 : 0) << st;
    }
    // Both calls write to the same capture, so the exact match below also shows that the passing
    // status added no text. Indent 2 gives three spaces, because the line itself starts with one.
    captured c;
    EXPECT_TRUE(hal_brx::hw::failed(c.out(), 2, "kq_api_port_vport_get", KQ_STATUS_PARAM_NULL));
    EXPECT_FALSE(hal_brx::hw::failed(c.out(), 2, "kq_api_port_vport_get", KQ_STATUS_ENTRY_NOT_FOUND));
    EXPECT_EQ(c.text(), std::string("   ERROR_kq_api_port_vport_get : ") + kq_status_str(KQ_STATUS_PARAM_NULL) + "\n");
}

// The lambda keeps the handle and leaves the list pointer and the count to read_list, which calls
// it once to count and once to fill.
hal_brx::hw::read devices(kq_api_handle_t h, zof_out *out, hal_brx::hw::sdk_list<kq_device_info_t> &list)
{
    return hal_brx::hw::read_list(out, 0, "kq_api_port_device_list_get", list,
                                  [h](kq_device_info_t *l, uint32_t *count) {
                                      return kq_api_port_device_list_get(h, l, count);
                                  });
}

// The second read may answer fewer devices than the first counted: only
// those are kept; an error on either read prints its line and keeps none.
TEST_F(dump_test, a_list_keeps_what_the_second_read_answers)
{
    board_text("board two\nchip corvane2\ndevice 1 modules 4 lanes 4\ndevice 2 modules 4 lanes 4\n");
    isolated([&] {
        kq_api_handle_t h = 0;
        ASSERT_EQ(kq_api_open(nullptr, &h), KQ_STATUS_SUCCESS);
        uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
        // Device 1 gets the first two ports and device 2 all three, so num_ports tells the two
        // records apart.
        kq_port_attributes_t ports[3]{};
        for (uint32_t i = 0; i < 3; ++i)
            ports[i].port_mapping.local_port = static_cast<uint16_t>(i + 1);
        ASSERT_EQ(kq_api_port_device_set(h, KQ_ACCESS_CMD_ADD, 1, mac, ports, 2), KQ_STATUS_SUCCESS);
        ASSERT_EQ(kq_api_port_device_set(h, KQ_ACCESS_CMD_ADD, 2, mac, ports, 3), KQ_STATUS_SUCCESS);

        hal_brx::hw::sdk_list<kq_device_info_t> list;
        captured c;
        ASSERT_EQ(devices(h, c.out(), list), hal_brx::hw::read::ok);
        ASSERT_EQ(list.count, 2u);
        EXPECT_EQ(list.items[0].num_ports, 2u);
        EXPECT_EQ(list.items[1].dev_id, 2);
        EXPECT_EQ(list.items[1].num_ports, 3u);

        // The count read still says 2 and the fill read answers 1, so the list must shrink to
        // device 1.
        kq_sim_list_count_lower("kq_api_port_device_list_get", 1);
        ASSERT_EQ(devices(h, c.out(), list), hal_brx::hw::read::ok);
        ASSERT_EQ(list.count, 1u);
        EXPECT_EQ(list.items[0].dev_id, 1);

        // Call 1 is the count read and call 2 the fill read. The list still holds one device from
        // the read above, so a count of 0 shows that a failed read also clears old content.
        for (uint32_t nth : {1u, 2u}) {
            ASSERT_EQ(kq_sim_fault_set("kq_api_port_device_list_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth), 0);
            EXPECT_EQ(devices(h, c.out(), list), hal_brx::hw::read::error) << nth;
            EXPECT_EQ(list.count, 0u);
        }
        // A passing status other than success gives none instead of ok, and prints no line.
        ASSERT_EQ(kq_sim_fault_set("kq_api_port_device_list_get", KQ_STATUS_UNSUPPORTED, KQ_SIM_FAULT_ONCE, 0), 0);
        EXPECT_EQ(devices(h, c.out(), list), hal_brx::hw::read::none);
        // The capture has been open since the first read, so exactly two lines means that only the
        // two injected errors printed.
        const std::string err = std::string(" ERROR_kq_api_port_device_list_get : ") + kq_status_str(1) + "\n";
        EXPECT_EQ(c.text(), err + err);
    });
}

struct walk {
    std::string text;
    std::vector<kq_bridge_id_t> seen;
};

// Runs one full walk and returns both the keys visited and the text printed. The callback prints
// at the indent it is handed, not at a fixed one, which lets the caller check how far iterate
// indents its objects.
walk bridge_walk()
{
    walk w;
    captured c;
    hal_brx::hw::iterate<kq_bridge_id_t>(
        c.out(), 2, "kq_api_bridge_iter_get",
        [](kq_access_cmd_t cmd, const kq_bridge_id_t *key, kq_bridge_id_t *got, uint32_t *count) {
            return kq_api_bridge_iter_get(brx_handle, cmd, key, nullptr, got, count);
        },
        [&](kq_bridge_id_t id, uint32_t at) {
            w.seen.push_back(id);
            hal_brx_print_line(c.out(), at, "bridge %u\n", id);
        });
    w.text = c.text();
    return w;
}

// GET_FIRST from 0, then GET_NEXT after each key; each object at indent + 2
// and a separator at the list's indent; an error prints its line and stops,
// the passing statuses stop quietly.
TEST_F(dump_test, the_keyed_walk_visits_each_bridge_once_and_stops_on_errors)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        kq_bridge_id_t ids[3];
        for (kq_bridge_id_t &id : ids)
            ASSERT_EQ(kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_CREATE, &id), KQ_STATUS_SUCCESS);
        // Taken after the bridges are created, so that only the walk's own calls are compared.
        const size_t from = kq_sim_call_count();
        walk w = bridge_walk();
        EXPECT_EQ(w.seen, std::vector<kq_bridge_id_t>(std::begin(ids), std::end(ids)));
        // Three bridges take four calls: one from key 0 and one after each id. The call after the
        // last id finds nothing and ends the walk.
        std::vector<std::string> want_args = {"cmd=27 key=0 count=1"};
        for (kq_bridge_id_t id : ids)
            want_args.push_back("cmd=18 key=" + std::to_string(id) + " count=1");
        std::vector<std::string> args;
        for (const auto &call : testsupport::calls(from))
            args.emplace_back(call.args);
        EXPECT_EQ(args, want_args);
        std::string want;
        // The list's indent is 2, so an object sits at 4 and shows five spaces with the line's own
        // leading one, while the separator shows three.
        for (kq_bridge_id_t id : ids)
            want += "     bridge " + std::to_string(id) + "\n   \n";
        EXPECT_EQ(w.text, want);

        // The second call is the first GET_NEXT, so one bridge is already printed when the error
        // comes. The error line stands at the list's indent, not at the object's.
        ASSERT_EQ(kq_sim_fault_set("kq_api_bridge_iter_get", KQ_STATUS_PARAM_NULL, KQ_SIM_FAULT_NTH, 2), 0);
        w = bridge_walk();
        EXPECT_EQ(w.seen.size(), 1u);
        EXPECT_EQ(w.text, "     bridge " + std::to_string(ids[0]) + "\n   \n   ERROR_kq_api_bridge_iter_get : " +
                              kq_status_str(KQ_STATUS_PARAM_NULL) + "\n");

        // These are the passing statuses other than 0. Each ends the walk after the first bridge,
        // as the error did, but leaves no line.
        for (int st : {21, 23, 33, 34}) {
            ASSERT_EQ(kq_sim_fault_set("kq_api_bridge_iter_get", st, KQ_SIM_FAULT_NTH, 2), 0);
            w = bridge_walk();
            EXPECT_EQ(w.seen.size(), 1u) << st;
            EXPECT_EQ(w.text.find("ERROR"), std::string::npos) << st;
        }
    });
}

} // namespace
} // namespace dump
