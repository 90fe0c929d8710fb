// The port counter group printers and the discard-reason printer against the
// simulated chip: which words fill which line, the indexed groups' stop at a
// failed read, and the one discard-reason request.
#include <numeric>
#include <string>

#include <kq_api_port_counter.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/show/hal_brx_hw_port_counters.h"
#include "tests/dump/dump_fixture.h"
#include "tests/support/call_log.h"

namespace {

using dump::captured;
using testsupport::call_args_of;

// The call log shows this value as lid=0x10100, so a printer that passed another port on would
// fail the comparisons of logged arguments.
constexpr uint32_t kLid = 0x10100;
// The indent handed to the printers. Expected lines are written relative to it: at(W, ...) starts
// with three spaces, at(W + 2, ...) with five.
constexpr uint32_t W = 2;

// Runs each test on the simulated switch with brx_handle open, which the printers under test need
// because they are handed no handle of their own. The helpers load counter records into the model
// and capture what a printer writes.
class port_counters_print : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        // The simulated switch has to stand before a handle is opened on it.
        sim_switch::SetUp();
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &brx_handle));
        // Empties the call log last, so that the tests can compare the whole list of a call's
        // arguments with only their own reads in it.
        kq_sim_calls_clear();
    }
    void TearDown() override
    {
        // The handle is closed while the simulated switch is still up, the reverse of the order in
        // SetUp.
        kq_api_close(&brx_handle);
        sim_switch::TearDown();
    }

    // A group record of the model whose word N holds 1000 + N.
    template <class Record>
    static void words_set(uint32_t kind, uint32_t cls = 0)
    {
        uint64_t words[sizeof(Record) / 8];
        // Distinct values make a printed number name its source: 1011 can only have come from word
        // 11, so two swapped fields show up as swapped numbers.
        std::iota(std::begin(words), std::end(words), uint64_t{1000});
        // ASSERT_EQ needs a function returning void, and a failure leaves only this helper: the
        // calling test goes on and then fails on its text.
        ASSERT_EQ(0, kq_sim_port_counter_record_set(kind, kLid, cls, words, sizeof(words)));
    }

    // Each call captures into a fresh buffer, so the returned text is that of one printer run
    // alone.
    static std::string print(void (*printer)(uint32_t, zof_out *, uint32_t))
    {
        captured c;
        printer(kLid, c.out(), W);
        return c.text();
    }

    // The line at indent (indent + 1 spaces, the text, a newline).
    static std::string at(uint32_t indent, const std::string &text) { return std::string(indent + 1, ' ') + text + "\n"; }
};

TEST_F(port_counters_print, one_record_groups_print_their_words_in_the_table_order)
{
    words_set<kq_port_cntr_cli_t>(KQ_SIM_CNTR_CLI);
    words_set<kq_port_cntr_ieee_802_dot_3_t>(KQ_SIM_CNTR_IEEE_802_DOT_3);
    words_set<kq_port_cntr_rfc_2863_t>(KQ_SIM_CNTR_RFC_2863);
    words_set<kq_port_cntr_rfc_2819_t>(KQ_SIM_CNTR_RFC_2819);
    words_set<kq_port_cntr_rfc_3635_t>(KQ_SIM_CNTR_RFC_3635);
    words_set<kq_port_cntr_discard_t>(KQ_SIM_CNTR_DISCARD);
    // Filled by field, not with words_set: the two event counts lie at bytes 224 and 228, so one
    // 64-bit word would span both. Their values repeat their offsets, and the fields left at zero
    // print as 0, as time-since-last-clear does below.
    kq_port_cntr_phy_layer_t phy{};
    phy.symbol_errors = 1001;
    phy.rs_fec_corrected_symbols_lane[3] = 1023;
    phy.link_down_events = 224;
    phy.successful_recovery_events = 228;
    ASSERT_EQ(0, kq_sim_port_counter_record_set(KQ_SIM_CNTR_PHY_LAYER, kLid, 0, &phy, sizeof(phy)));

    // The whole text is compared here, so an extra, missing or moved line fails. The order is the
    // table's, not the record's: jumbo, from words 2 and 12, comes after broadcast, from words 5
    // and 15. The bracketed numbers of rx-tx are words 0 and 10.
    EXPECT_EQ(print(hal_brx_hw_port_counters_cli_print),
              at(W, "hw-port-counters-cli:") + at(W + 2, "good-frames:") + at(W + 4, "rx-tx : 1001 (1000)/1011 (1010)") +
                  at(W + 4, "unicast-rx-tx : 1003/1013") + at(W + 4, "multicast-rx-tx : 1004/1014") +
                  at(W + 4, "broadcast-rx-tx : 1005/1015") + at(W + 4, "jumbo-rx-tx : 1002/1012") +
                  at(W + 2, "bad-or-error-frames:") + at(W + 4, "no-buffer-rx : 1006") +
                  at(W + 4, "fcs-errors-rx : 1007") + at(W + 4, "runt-rx : 1008") +
                  at(W + 4, "other-errors-rx : 1009") + at(W + 4, "errors-tx : 1016"));
    // The one logged entry shows that the whole group is printed from a single read.
    EXPECT_EQ(call_args_of("kq_api_port_counter_cli_get"), std::vector<std::string>{"cmd=31 lid=0x10100"});

    struct row {
        const char *name;
        void (*printer)(uint32_t, zof_out *, uint32_t);
        std::vector<std::string> in_order;  // lines that follow one another in this order
    };
    // These groups are checked by excerpts. Lines joined into one part must be adjacent in the
    // output, while other lines may stand between two parts. In the rfc 3635 row 1008, 1011, 1009
    // and 1010 form one part, so word 11 has to be printed directly between words 8 and 9.
    const row rows[] = {
        {"ieee 802.3", hal_brx_hw_port_counters_ieee_802_dot_3_print,
         {at(W, "hw-port-counters-ieee-802-dot-3:") + at(W + 2, "good-frames:") +
              at(W + 4, "unicast-rx-tx : 1001 (1005)/1000 (1004)") + at(W + 4, "multicast-rx-tx : 1008/1006"),
          at(W + 4, "pause-mac-control-frames : 1017/1018") + at(W + 2, "bad-or-error-frames:"),
          at(W + 4, "unsupported-opcodes-received : 1016")}},
        {"rfc 2863", hal_brx_hw_port_counters_rfc_2863_print,
         {at(W + 4, "unicast-rx-tx : 1001 (1000)/1006 (1005)"), at(W + 4, "discards-rx-tx : 1002/1007"),
          at(W + 4, "unknown-protos-rx : 1004")}},
        {"rfc 2819", hal_brx_hw_port_counters_rfc_2819_print,
         {at(W, "hw-port-counters-rfc-2819:") + at(W + 2, "ether-all-frames:") + at(W + 4, "ether-octets : 1001"),
          at(W + 4, "ether-packets8192-10239-octets : 1020") + at(W + 2, "ether-bad-or-error-frames:") +
              at(W + 4, "ether-drop-events : 1000"),
          at(W + 4, "ether-collisions : 1010")}},
        {"rfc 3635: w11 before w9 and w10", hal_brx_hw_port_counters_rfc_3635_print,
         {at(W + 2, "dot3-internal-mac-transmit-errors : 1008") + at(W + 2, "dot3-internal-mac-receive-errors : 1011") +
              at(W + 2, "dot3-carrier-sense-errors : 1009") + at(W + 2, "dot3-too-large-frames : 1010"),
          at(W + 2, "dot3-pause-frames-rx-tx : 1014/1015")}},
        {"discard", hal_brx_hw_port_counters_discard_print,
         {at(W, "hw-port-counters-discard:") + at(W + 2, "general-rx-tx : 1000/1006") +
              at(W + 2, "policy-engine-rx-tx : 1001/1010"),
          at(W + 2, "rx-tx-link-down : 1011") + at(W + 2, "tx-link-down : 1007"), at(W + 2, "tx-sll : 1014")}},
        {"physical layer: the event counts from bytes 224 and 228", hal_brx_hw_port_counters_phy_layer_print,
         {at(W, "hw-port-counters-phy-layer:") + at(W + 2, "time-since-last-clear : 0") +
              at(W + 2, "symbol-errors : 1001"),
          at(W + 2, "rs-fec-corrected-symbols-lane3 : 1023") + at(W + 2, "link-down-events : 224") +
              at(W + 2, "successful-recovery-events : 228")}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string text = print(r.printer);
        // The search for each part starts where the one before it ended, so a part that is present
        // but too early counts as missing.
        size_t from = 0;
        for (const std::string &part : r.in_order) {
            const size_t pos = text.find(part, from);
            // Stops the test, as there is no position from which to look for the parts that
            // follow.
            ASSERT_NE(pos, std::string::npos) << part << "\nin:\n" << text;
            from = pos + part.size();
        }
        // back() needs a text that is not empty, which the parts found above ensure.
        EXPECT_EQ(text.back(), '\n');
    }
}

// A failed read prints the one error line in place of the group; a passing
// status other than 0 prints the group with the record it left, zeros.
TEST_F(port_counters_print, one_record_group_read_failures)
{
    // The model holds nonzero words, so the zeros expected further down cannot be its contents.
    words_set<kq_port_cntr_cli_t>(KQ_SIM_CNTR_CLI);
    // The fault hits one call and is then spent, so the second print below meets only the fault
    // set for it.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_counter_cli_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
    EXPECT_EQ(print(hal_brx_hw_port_counters_cli_print),
              at(W, std::string("ERROR_kq_api_port_counter_cli_get : ") + kq_status_str(KQ_STATUS_ERROR)));
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_counter_cli_get", KQ_STATUS_MODULE_DISABLED, KQ_SIM_FAULT_ONCE, 0));
    // Without the fault this line would read 1001 (1000)/1011 (1010). The zeros show that the
    // group was printed from a record the call had not filled.
    const std::string text = print(hal_brx_hw_port_counters_cli_print);
    EXPECT_NE(text.find(at(W + 4, "rx-tx : 0 (0)/0 (0)")), std::string::npos) << text;
}

TEST_F(port_counters_print, indexed_group_stops_at_the_first_failed_index)
{
    // The eight priorities get the same words, so the expected blocks differ in nothing but the
    // priority number.
    for (uint32_t i = 0; i < 8; ++i)
        words_set<kq_port_cntr_prio_t>(KQ_SIM_CNTR_PRIO, i);
    // Calls are counted from 1 and priorities from 0: the fourth read is that of priority 3, so
    // priorities 0 to 2 print in full.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_counter_prio_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 4));
    const std::string text = print(hal_brx_hw_port_counters_prio_print);

    // The group's header appears once at the outer indent and again inside each priority's block,
    // four spaces deeper.
    std::string expected = at(W, "hw-port-counters-prio:");
    for (int i = 0; i < 3; ++i) {
        expected += at(W + 2, "priority " + std::to_string(i) + ":");
        expected += at(W + 4, "hw-port-counters-prio:") + at(W + 6, "good-frames:") +
                    at(W + 8, "rx-tx : 1004 (1000)/1009 (1005)") + at(W + 8, "unicast-rx-tx : 1001/1006") +
                    at(W + 8, "multicast-rx-tx : 1002/1007") + at(W + 8, "broadcast-rx-tx : 1003/1008") +
                    at(W + 8, "pause-rx-tx : 1010/1012") + at(W + 8, "pause-duration-rx-tx : 1011/1013") +
                    at(W + 6, "discards-rx : 1015");
    }
    // The error line takes the place of the "priority 3:" heading at the same indent, and the text
    // ends there.
    expected += at(W + 2, std::string("ERROR_kq_api_port_counter_prio_get : ") + kq_status_str(KQ_STATUS_ERROR));
    EXPECT_EQ(text, expected);
    // The failed read of class 3 is logged too. No class from 4 to 7 follows, although the model
    // holds records for them.
    EXPECT_EQ(call_args_of("kq_api_port_counter_prio_get"),
              (std::vector<std::string>{"cmd=31 lid=0x10100 class=0", "cmd=31 lid=0x10100 class=1",
                                        "cmd=31 lid=0x10100 class=2", "cmd=31 lid=0x10100 class=3"}));
}

TEST_F(port_counters_print, indexed_group_headers_and_index_counts)
{
    words_set<kq_port_cntr_buff_t>(KQ_SIM_CNTR_BUFF, 0);
    words_set<kq_port_cntr_perf_t>(KQ_SIM_CNTR_PERF, 0);
    // Loaded at the last index only: its numbers under "traffic-class 7:" show that the printer
    // gets that far and passes the index on to the read.
    words_set<kq_port_cntr_tc_t>(KQ_SIM_CNTR_TC, 7);

    const std::string buff = print(hal_brx_hw_port_counters_buff_print);
    // Position 0 means the text must begin with these lines. The outer header says "buffer", the
    // inner one "buff".
    EXPECT_EQ(buff.find(at(W, "hw-port-counters-buffer:") + at(W + 2, "cos-buffer-id 0:") +
                        at(W + 4, "hw-port-counters-buff:") + at(W + 6, "good-frames:") + at(W + 8, "rx 1001 (1000)") +
                        at(W + 6, "bad-or-error-frames:")),
              0u)
        << buff;
    EXPECT_NE(buff.find(at(W + 2, "cos-buffer-id 7:")), std::string::npos);
    // Eight reads, ids 0 to 7: an index for which the test loaded no record still gets its
    // heading.
    EXPECT_EQ(call_args_of("kq_api_port_counter_buff_get").size(), 8u);

    const std::string perf = print(hal_brx_hw_port_counters_perf_print);
    EXPECT_EQ(perf.find(at(W, "hw-port-counters-perf:") + at(W + 2, "port-priority 0:") +
                        at(W + 4, "hw-port-counters-perf:") + at(W + 6, "tx-wait : 1000")),
              0u)
        << perf;
    // The packet size lines follow ebp-rx-tx directly and are indented two spaces deeper.
    EXPECT_NE(perf.find(at(W + 6, "ebp-rx-tx : 1003/1004") + at(W + 8, "packets64-octets-tx : 1007")),
              std::string::npos);
    EXPECT_NE(perf.find(at(W + 8, "packets8192-10239-octets-tx : 1016")), std::string::npos);
    // Unlike the buffer group, this one is read for index 0 alone, though it prints an index
    // heading as well.
    EXPECT_EQ(call_args_of("kq_api_port_counter_perf_get"), std::vector<std::string>{"cmd=31 lid=0x10100 class=0"});

    const std::string tc = print(hal_brx_hw_port_counters_tc_print);
    EXPECT_NE(tc.find(at(W + 2, "traffic-class 7:") + at(W + 4, "hw-port-counters-tc:") + at(W + 6, "good-frames:") +
                      at(W + 8, "tx : 1004 (1000)")),
              std::string::npos)
        << tc;
    EXPECT_NE(tc.find(at(W + 8, "wred-discard-tx : 1007")), std::string::npos);
}

TEST_F(port_counters_print, discard_reasons_are_one_read_and_clear_of_four_groups)
{
    // Only two of the four requested groups get discards, so the text also shows that a group
    // without any adds no line.
    kq_sim_port_discard_reason_add(KQ_PORT_DISCARD_REASON_ETHERNET, 1);
    kq_sim_port_discard_reason_add(KQ_PORT_DISCARD_REASON_MPLS, 2);
    captured c;
    // The first argument is the clear flag: 1 is logged as cmd=32, and 0, in the next test, as
    // cmd=31.
    hal_brx_hw_port_discard_reason_print(1, c.out(), W);
    const std::string text = c.text();
    // ip and tunnel have nothing; every flag of ethernet and mpls is set
    std::string expected = at(W, "hw-port-discard-reasons:") + at(W + 2, "ethernet-discards : smac-is-multicast") +
                           at(W + 2, "ethernet-discards : smac-equal-dmac") +
                           at(W + 2, "ethernet-discards : invalid-ether-type");
    EXPECT_EQ(text.find(expected), 0u) << text;
    EXPECT_NE(text.find(at(W + 2, "mpls-discards : outer-label-is-not-valid")), std::string::npos);
    // Compares the tail of the text: ilm-miss must be the last line, with nothing printed after
    // the mpls group.
    EXPECT_EQ(text.substr(text.size() - at(W + 2, "mpls-discards : ilm-miss").size()),
              at(W + 2, "mpls-discards : ilm-miss"));
    // One entry with count=4 means the groups share a single request, and their order in it is
    // compared too.
    EXPECT_EQ(call_args_of("kq_api_port_discard_reason_get"),
              std::vector<std::string>{"cmd=32 count=4 groups=4,3,5,6"});

    // the read cleared them: the next reader sees the header alone
    captured again;
    hal_brx_hw_port_discard_reason_print(1, again.out(), W);
    EXPECT_EQ(again.text(), at(W, "hw-port-discard-reasons:"));

    // flag 0 reads without clearing; one ip flag names its reason
    kq_port_discard_reason_t ip{};
    ip.reason_group = KQ_PORT_DISCARD_REASON_IP;
    // The counter's index selects the reason, and its value only has to be nonzero: the expected
    // line names ttl-error and does not show the 5.
    ip.counters[23] = 5;
    captured one;
    hal_brx_hw_port_dicard_reason_data_print(&ip, one.out(), W);
    EXPECT_EQ(one.text(), at(W, "ip-discards : ttl-error"));
    // 7 is not among the groups requested above (4, 3, 5, 6). Nothing is printed for it, even
    // though counters[23] still holds 5.
    ip.reason_group = 7;
    captured unknown;
    hal_brx_hw_port_dicard_reason_data_print(&ip, unknown.out(), W);
    EXPECT_EQ(unknown.text(), "");
}

TEST_F(port_counters_print, discard_reason_statuses)
{
    kq_sim_port_discard_reason_add(KQ_PORT_DISCARD_REASON_IP, 1);
    struct row {
        kq_status_t status;
        // What follows the header, which is printed whatever the status of the read.
        std::string after_header;
    };
    // KQ_STATUS_ENTRY_NOT_FOUND counts as having nothing to report and leaves the header alone,
    // while KQ_STATUS_ERROR adds an error line at the indent of the reasons.
    const row rows[] = {
        {KQ_STATUS_ENTRY_NOT_FOUND, ""},
        {KQ_STATUS_ERROR, at(W + 2, std::string("ERROR_kq_api_port_discard_reason_get : ") +
                                        kq_status_str(KQ_STATUS_ERROR))},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.status);
        // Set anew for each row, since a fault serves one call. None is left for the plain read
        // after the loop.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_discard_reason_get", r.status, KQ_SIM_FAULT_ONCE, 0));
        captured c;
        hal_brx_hw_port_discard_reason_print(0, c.out(), W);
        EXPECT_EQ(c.text(), at(W, "hw-port-discard-reasons:") + r.after_header);
    }
    // with flag 0 the injected faults cleared nothing: a plain read shows them
    captured c;
    hal_brx_hw_port_discard_reason_print(0, c.out(), W);
    EXPECT_NE(c.text().find(at(W + 2, "ip-discards : host-miss-ipv6")), std::string::npos);
    // back() picks the last logged call, the plain read, because the reads of the loop stand in
    // the log before it.
    EXPECT_EQ(call_args_of("kq_api_port_discard_reason_get").back(), "cmd=31 count=4 groups=4,3,5,6");
}

} // namespace
