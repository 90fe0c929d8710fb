// The port info printer: the port record, its sFlow state as configured and
// as programmed, and the datapath QoS state the daemon keeps for it.
#include <hal_datapath_info.h>
#include <hal_swport.h>

#include "backend/brx/show/hal_brx_port_info_print.h"
#include "dump_fixture.h"

namespace dump {
namespace {

// Prints one port record again and again while the daemon state around it changes. SetUp fills
// port_; the sFlow config, deadlock counts and datapath block come from daemon tables, where the
// switch-port record goes by the name swp3 and the datapath record by hal_port, here 2. The tests
// therefore edit those tables and call print() rather than touch port_. Each print also checks
// that the byte total is the port record alone, so the daemon's own records are not counted.
class port_info_print : public dump_test {
protected:
    void SetUp() override
    {
        dump_test::SetUp();
        std::snprintf(port_.linux_intf, sizeof port_.linux_intf, "swp3");
        std::snprintf(port_.sdk_intf, sizeof port_.sdk_intf, "sw1p3");
        port_.unit = 1;
        port_.hal_port = 2;
        port_.bond_id = -1;
        port_.lid = 0x10005;
        port_.accept_untagged = 1;
        port_.accept_tagged = 1;
        port_.sysport = 0x105;
        port_.label_port = 3;
        port_.speed = 100000;
        port_.carrier = 1;
        // Slot 1 is the MC column, and of the 3 just the low bit shows: MC:500/1.
        port_.storm_ctrl[1] = {500, 3};
    }
    // Starts with a fresh stream and total, so a test can call it again after each change of
    // state. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    std::string print(uint32_t indent = 0)
    {
        captured c;
        uint64_t total = 0;
        hal_brx_port_info_entry_print(&port_, c.out(), indent, &total);
        EXPECT_EQ(total, sizeof port_);
        return c.text();
    }
    // Finds the text anywhere, so callers pass the leading spaces and the line end when they mean
    // a whole line at a set depth.
    static bool has(const std::string &text, const std::string &line) { return text.find(line) != std::string::npos; }

    hal_brx_port_info_entry port_{};
};

// A port the daemon has no switch-port record for: no config line, the
// backend line still, and deadlock counts 0; without datapath state nothing
// follows the datapath header.
TEST_F(port_info_print, record_and_sflow_lines)
{
    // Has to run before the switch-port record is added below, as that record brings in the config
    // line. The text is compared whole, so a new line in the printer needs one here.
    EXPECT_EQ(print(), " port-info swp3 -\n"
                       "   sdk-interface sw1p3/1\n"
                       "   switch port 2\n"
                       "   bond-id -1\n"
                       "   lid 0x10005\n"
                       "   flags 0x0\n"
                       "   accepted-frame-types U:Y P:N T:Y\n"
                       "   sysport 0x105\n"
                       "   label-port 0x3\n"
                       "   speed 100000 mbps\n"
                       "   carrier: up issu:0\n"
                       "   sflow-info:\n"
                       "     backend: disabled, sample-rate: 0\n"
                       "   adaptive-routing: enabled: no link-util-threshold:0\n"
                       "   storm-control BC:0/0 MC:500/1 DLF:0/0\n"
                       "   datapath-info:\n");

    hal_sw_port *sw = kestd_sw_port_add("swp3");
    ASSERT_NE(sw, nullptr);
    sw->sflow_configured = 1;
    sw->sflow_rate_hsflowd = 4000;
    sw->sflow_rate_config = 8000;
    // Indent 2 applies to nested lines as well: the config line moves from five spaces to seven.
    const std::string text = print(2);
    EXPECT_TRUE(has(text, "       config: enabled, sample-rate-hsflowd: 4000,  sample-rate-config: 8000\n")) << text;
    EXPECT_EQ(text.rfind("   port-info swp3 -\n", 0), 0u) << "two columns deeper from a bond";
}

TEST_F(port_info_print, datapath_state_by_flags)
{
    // Index 2 is the hal_port set in SetUp; a record at another index would not reach this port's
    // text.
    hal_datapath_port_info *d = kestd_datapath_port_info(2);
    ASSERT_NE(d, nullptr);
    // The list shows at most eight entries, each as one digit: 12 prints as 2, its last decimal
    // digit, and the closing 2 and 9 are dropped. With a count of 2 just 3,4, is left.
    uint32_t pfc[10] = {3, 4, 12, 5, 6, 7, 0, 1, 2, 9};
    d->xon_threshold = 10;
    d->xoff_threshold = 20;
    d->tc[3].wd_queue_state = 1;

    struct row {
        const char *name;
        uint32_t flags;
        uint32_t pfc_count;
        std::vector<std::string> present, absent;
    };
    // Bit 0x2 brings the LinkPause block and 0x1 the PFC block. With neither, no threshold prints
    // although the record still holds 10 and 20. The absent text is PFC: with its colon, since PFC
    // Watchdog: appears in each row.
    const std::vector<row> rows = {
        {"link pause only", 0x2, 2,
         {"     LinkPause:\n", "       xon threshold: 10\n", "       FC Attribute modified: 0\n"},
         {"PFC:", "switch-priority:"}},
        {"pfc", 0x1, 2, {"     PFC:\n       switch-priority: 3,4,\n", "       xoff threshold: 20\n"}, {"LinkPause"}},
        {"ten priorities show eight", 0x1, 10, {"       switch-priority: 3,4,2,5,6,7,0,1,\n"}, {}},
        {"neither", 0, 2, {"     Default ECN:\n", "     Default Egress Scheduler:\n", "       TC-7 weight: 0\n"},
         {"xon threshold", "PFC:", "LinkPause", "Egress Shapers"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        d->flags = r.flags;
        d->pfc_priorities = {r.pfc_count, pfc};
        const std::string text = print();
        for (const std::string &line : r.present)
            EXPECT_TRUE(has(text, line)) << line << text;
        for (const std::string &part : r.absent)
            EXPECT_FALSE(has(text, part)) << part << text;
        // Watchdog lines for every port, whatever the flags.
        EXPECT_TRUE(has(text, "     PFC Watchdog:\n")) << text;
        EXPECT_TRUE(has(text, "       TC-3 State: Stormed(1) Pause-Storm-Deadlock-Count: 0\n")) << text;
    }
}

// Once the daemon keeps datapath records, every port prints its datapath
// block, down to the watchdog's eight classes, even one past the records it
// keeps (nothing configured there).
TEST_F(port_info_print, datapath_block_for_every_port)
{
    // Asking for port 1 makes the records reach up to index 1, which leaves port 2 just past the
    // end.
    ASSERT_NE(kestd_datapath_port_info(1), nullptr) << "records of ports 0 and 1 only";
    const std::string text = print();
    EXPECT_TRUE(has(text, "   datapath-info:\n     attribute type: 0x0\n     Unlimited Egress Buffer: 0\n"
                          "     Default ECN:\n     Default Egress Scheduler:\n       TC-0 weight: 0\n"))
        << text;
    EXPECT_TRUE(has(text, "     Egress Scheduler Override: 0\n     PFC Watchdog:\n"
                          "       TC-0 State: Operational(0) Pause-Storm-Deadlock-Count: 0\n"))
        << text;
    EXPECT_TRUE(has(text, "       TC-7 State: Operational(0) Pause-Storm-Deadlock-Count: 0\n")) << text;
}

// Only the records the daemon counts are read: a record past its count (as
// memory the daemon has not handed over would hold) or records not there at
// all print the nothing-configured block, never that memory.
TEST_F(port_info_print, datapath_record_read_only_within_the_daemons_count)
{
    // Three records exist in memory whatever the count says. The one for port 2 carries the value
    // 77, so reading it with a count of 2 would show up in the text.
    hal_datapath_port_info records[3]{};
    records[2].flags = HAL_DATAPATH_PORT_PFC;
    records[2].xon_threshold = 77;
    // The global is pointed at a local for the length of the test and must be put back before that
    // local goes away. The loop uses EXPECT and not ASSERT, so a failed row still gets to the
    // restore.
    hal_datapath_info *const saved = datapath_info;
    hal_datapath_info info{};
    datapath_info = &info;
    struct row {
        const char *name;
        uint32_t count;
        hal_datapath_port_info *ports;
        bool configured;
    };
    const row rows[] = {
        {"port within the records", 3, records, true},
        {"port past the records' count", 2, records, false},
        {"a count without records", 3, nullptr, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        info = {r.count, r.ports};
        const std::string text = print();
        EXPECT_EQ(r.configured, has(text, "     PFC:\n")) << text;
        EXPECT_EQ(r.configured, has(text, "       xon threshold: 77\n")) << text;
        EXPECT_TRUE(has(text, "     PFC Watchdog:\n")) << text;
    }
    datapath_info = saved;
}

// Maps, ECN classes, shapers, unlimited egress and the watchdog's deadlock
// priorities and counters.
TEST_F(port_info_print, maps_classes_and_watchdog)
{
    hal_datapath_port_info *d = kestd_datapath_port_info(2);
    ASSERT_NE(d, nullptr);
    hal_datapath_prio_map pcp{};
    pcp.count = 2;
    // An entry holds the PCP first and the switch priority second. Ingress prints it in that
    // order; the egress remark turns it round, as in SP: 5 PCP: 1.
    pcp.entries[0] = {1, 5};
    pcp.entries[1] = {2, 6};
    hal_datapath_prio_map dscp{};
    dscp.count = 1;
    dscp.entries[0] = {46, 7};
    d->flags = 0x10 | 0x20 | 0x4 | 0x40 | 0x200;
    d->ingress = {0x0, 0x3, &pcp, &dscp};
    // There is no DSCP map here, so the SP->DSCP header prints with no entries under it.
    d->egress = {0x0, 0x1, &pcp, nullptr};
    // The 9 lies past the eight classes and is left out, but it does not end the list: TC-2 after
    // it still prints.
    uint32_t ecn[] = {1, 9, 2};
    hal_datapath_list ecn_list{3, ecn};
    d->ecn_tcs = &ecn_list;
    d->tc[1].ecn_enable = 1;
    d->tc[1].max_threshold = 800;
    // Nine values, all of them printed: this list is not cut at eight as the PFC one is.
    uint32_t unlimited[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    d->unlimited_egress_priorities = {9, unlimited};
    uint32_t wd[] = {3};
    hal_datapath_list wd_list{1, wd};
    d->wd_priorities = &wd_list;
    // Indexed by class, so the 4 belongs to TC-3. The counts hang on the switch-port record, while
    // the queue states beside them in the text come from the datapath record, which is why TC-3 is
    // Operational with a count of 4.
    uint32_t deadlocks[8] = {0, 0, 0, 4};
    hal_sw_port *sw = kestd_sw_port_add("swp3");
    sw->pfc_storm_deadlock = deadlocks;

    const std::string text = print();
    // Trust flags 0: both ingress headers, no entries.
    EXPECT_TRUE(has(text, "       PCP->SP Mappings:\n       DSCP->SP Mappings:\n")) << text;
    EXPECT_FALSE(has(text, "PCP: 1 SP: 5")) << text;
    // Egress remarking prints every existing map, whatever the rewrite flags.
    EXPECT_TRUE(has(text, "       SP->PCP Remark:\n         SP: 5 PCP: 1\n         SP: 6 PCP: 2\n"
                          "       SP->DSCP Remark:\n     Unlimited")) << text;
    EXPECT_TRUE(has(text, "     unlimited egress switch-priority: 0,1,2,3,4,5,6,7,8,\n")) << text;
    EXPECT_TRUE(has(text, "     ECN:\n       TC-1:\n         ecn enable: 1\n")) << text;
    EXPECT_TRUE(has(text, "         max threshold: 800\n")) << text;
    EXPECT_FALSE(has(text, "TC-9:")) << "classes past 7 have no values";
    EXPECT_TRUE(has(text, "       TC-2:\n")) << text;
    EXPECT_TRUE(has(text, "         TC-7 max-kbps: 0\n\n     Egress Scheduler Override: 0\n")) << text;
    EXPECT_TRUE(has(text, "       switch-priority in storm deadlock: 3,\n\n")) << text;
    EXPECT_TRUE(has(text, "       TC-3 State: Operational(0) Pause-Storm-Deadlock-Count: 4\n")) << text;

    // Nothing but the trust flags changes, so the entries that now follow both headers were held
    // back by those flags and not by missing maps.
    d->ingress.trust_flags = 0x3;
    const std::string trusted = print();
    EXPECT_TRUE(has(trusted, "       PCP->SP Mappings:\n         PCP: 1 SP: 5\n         PCP: 2 SP: 6\n"
                             "       DSCP->SP Mappings:\n         DSCP: 46 SP: 7\n")) << trusted;
}

} // namespace
} // namespace dump
