// Port counter groups and discard reasons, read from the chip and printed.
// Each data printer is a table of lines: the indent over the one it is
// given, the text, and the record words that fill it.
#include "hal_brx_hw_port_counters.h"

#include <cstring>
#include <iterator>

#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_hw_readback.h"
#include "hal_brx_object_print.h"

namespace {

// Reads a port's counter groups and the switch-wide discard reasons from the chip and prints them
// as indented text. A group printer goes through one_record_print or indexed_print, which fetch a
// zeroed record, check the status and pass the record to a data printer. The data printer hands
// the record and its line table to words_print, which copies the record into 64-bit words and
// fills the lines from the word indexes in the table. A table index must therefore match the
// position of that count in the SDK record. Discard reasons take another path: one call fills four
// records, and the flag positions select names from the reason arrays.
constexpr uint32_t k_indexes = 8;

// One printed line: up to four record words (by index), -1 for none.
struct line {
    // Added to the caller's indent, so a line with 4 printed under an indent of 6 lands at 10.
    uint32_t indent;
    // Used as a printf-style format. Its conversions must be %lu and at most four, because
    // words_print passes exactly four unsigned long values.
    const char *text;
    // Slots follow the order of the conversions in the text, not the order of the record: {1, 5,
    // 0, 4} prints word 1 first and word 0 third. As signed bytes they can address words up to
    // 127.
    int8_t w[4];
};

// A slot marked this way leaves its value at 0, so a conversion in the text that has no word index
// would print 0. Headings use it in all four slots because their text takes no values.
constexpr int8_t N = -1;

// Turns a record into text by position: the record is viewed as a row of 64-bit words and each
// table line picks its values by index. The record type only sets how many words there are, so one
// body serves the counter groups whatever their field names. A field added or moved in the SDK
// record shifts the words behind it, and the tables must follow.
template <class Record>
void words_print(const Record *data, const line *lines, size_t count, zof_out *out, uint32_t indent)
{
    // A null record prints nothing at all, not even the group's heading, since the heading is
    // itself a table line.
    if (!data)
        return;
    // the SDK's records are arrays of 64-bit counts under their names
    uint64_t words[sizeof(Record) / sizeof(uint64_t)];
    // Copying bytes avoids reading the record through a pointer of another type. The array length
    // is rounded down to whole words, so the copy stays inside the record: one of 100 bytes would
    // give 12 words and copy 96 bytes.
    std::memcpy(words, data, sizeof(words));
    // Lines print in table order, so moving a table row moves the output line without touching the
    // record.
    for (size_t i = 0; i < count; ++i) {
        const line &l = lines[i];
        // All four values start at 0 for each line, so nothing from the line before can show up in
        // a slot that stays unfilled.
        unsigned long v[4] = {};
        // An index is used only when it is non-negative and inside the record. One past the end
        // prints 0 instead of reading beyond the copied words, so a wrong index in a table shows
        // up as a constant zero.
        for (size_t k = 0; k < 4; ++k)
            if (l.w[k] >= 0 && static_cast<size_t>(l.w[k]) < std::size(words))
                v[k] = words[l.w[k]];
        // The four values are passed whatever the text needs. A heading uses none of them and a
        // line with one conversion takes v[0]; under printf rules the surplus arguments are
        // ignored.
        hal_brx_print_line(out, indent + l.indent, l.text, v[0], v[1], v[2], v[3]);
    }
}

// Takes the table as an array reference so that its length is deduced and cannot drift from the
// rows. Calls with four arguments land here, and the added count selects the pointer version
// above.
template <class Record, size_t Count>
void words_print(const Record *data, const line (&lines)[Count], zof_out *out, uint32_t indent)
{
    words_print(data, lines, Count, out, indent);
}

// Words 0 to 18 are each used once, in display order. The unicast line shows receive word 1 with
// word 5 in brackets, then transmit word 0 with word 4, so transmit comes before receive in the
// record but after it in the text. The same swap applies to multicast (8, 6) and broadcast (9, 7).
const line ieee_802_dot_3_lines[] = {
    {0, "hw-port-counters-ieee-802-dot-3:\n", {N, N, N, N}},
    {2, "good-frames:\n", {N, N, N, N}},
    {4, "unicast-rx-tx : %lu (%lu)/%lu (%lu)\n", {1, 5, 0, 4}},
    {4, "multicast-rx-tx : %lu/%lu\n", {8, 6, N, N}},
    {4, "broadcast-rx-tx : %lu/%lu\n", {9, 7, N, N}},
    {4, "mac-control-frames : %lu/%lu\n", {15, 14, N, N}},
    {4, "pause-mac-control-frames : %lu/%lu\n", {17, 18, N, N}},
    {2, "bad-or-error-frames:\n", {N, N, N, N}},
    {4, "alignment-errors : %lu\n", {3, N, N, N}},
    {4, "fcs-errors : %lu\n", {2, N, N, N}},
    {4, "in-range-length-errors : %lu\n", {10, N, N, N}},
    {4, "out-of-range-length-errors : %lu\n", {11, N, N, N}},
    {4, "frame-too-long-errors : %lu\n", {12, N, N, N}},
    {4, "symbol-errors : %lu\n", {13, N, N, N}},
    {4, "unsupported-opcodes-received : %lu\n", {16, N, N, N}},
};

// Here the receive words come first in the record: unicast prints words 1 and 0 for receive, then
// 6 and 5 for transmit. The number in brackets is the lower word of each pair. Words 3 and 8 have
// no line in this table.
const line rfc_2863_lines[] = {
    {0, "hw-port-counters-rfc-2863:\n", {N, N, N, N}},
    {2, "good-packets:\n", {N, N, N, N}},
    {4, "unicast-rx-tx : %lu (%lu)/%lu (%lu)\n", {1, 0, 6, 5}},
    {4, "multicast-rx-tx : %lu/%lu\n", {9, 11, N, N}},
    {4, "broadcast-rx-tx : %lu/%lu\n", {10, 12, N, N}},
    {2, "bad-or-error-packets:\n", {N, N, N, N}},
    {4, "discards-rx-tx : %lu/%lu\n", {2, 7, N, N}},
    {4, "unknown-protos-rx : %lu\n", {4, N, N, N}},
};

// Words 0 to 20 each have one line. Multicast is word 4 and broadcast word 3, so the display order
// reverses the record's, and the size buckets run without gaps from word 11 (64 octets) to word 20
// (8192 to 10239 octets).
const line rfc_2819_lines[] = {
    {0, "hw-port-counters-rfc-2819:\n", {N, N, N, N}},
    {2, "ether-all-frames:\n", {N, N, N, N}},
    {4, "ether-octets : %lu\n", {1, N, N, N}},
    {4, "ether-packets : %lu\n", {2, N, N, N}},
    {4, "ether-multicast-packets : %lu\n", {4, N, N, N}},
    {4, "ether-broadcast-packets : %lu\n", {3, N, N, N}},
    {4, "ether-fragments : %lu\n", {8, N, N, N}},
    {4, "ether-packets64-octets : %lu\n", {11, N, N, N}},
    {4, "ether-packets65-127-octets : %lu\n", {12, N, N, N}},
    {4, "ether-packets128-255-octets : %lu\n", {13, N, N, N}},
    {4, "ether-packets256-511-octets : %lu\n", {14, N, N, N}},
    {4, "ether-packets512-1023-octets : %lu\n", {15, N, N, N}},
    {4, "ether-packets1024-1518-octets : %lu\n", {16, N, N, N}},
    {4, "ether-packets1519-2047-octets : %lu\n", {17, N, N, N}},
    {4, "ether-packets2048-4095-octets : %lu\n", {18, N, N, N}},
    {4, "ether-packets4096-8191-octets : %lu\n", {19, N, N, N}},
    {4, "ether-packets8192-10239-octets : %lu\n", {20, N, N, N}},
    {2, "ether-bad-or-error-frames:\n", {N, N, N, N}},
    {4, "ether-drop-events : %lu\n", {0, N, N, N}},
    {4, "ether-crc-align-errors : %lu\n", {5, N, N, N}},
    {4, "ether-undersize-packets : %lu\n", {6, N, N, N}},
    {4, "ether-oversize-packets : %lu\n", {7, N, N, N}},
    {4, "ether-jabbers : %lu\n", {9, N, N, N}},
    {4, "ether-collisions : %lu\n", {10, N, N, N}},
};

// The numbering follows the display order except for the internal receive errors, word 11, which
// are shown next to the transmit errors, word 8. The lines for words 9 and 10 come after it.
const line rfc_3635_lines[] = {
    {0, "hw-port-counters-rfc-3635:\n", {N, N, N, N}},
    {2, "dot3-alignment-errors : %lu\n", {0, N, N, N}},
    {2, "dot3-fcs-errors : %lu\n", {1, N, N, N}},
    {2, "dot3-single-collision-frames : %lu\n", {2, N, N, N}},
    {2, "dot3-multiple-collision-frames : %lu\n", {3, N, N, N}},
    {2, "dot3-sge-test-errors : %lu\n", {4, N, N, N}},
    {2, "dot3-deferred-transmissions : %lu\n", {5, N, N, N}},
    {2, "dot3-late-collisions : %lu\n", {6, N, N, N}},
    {2, "dot3-excessive-collisions : %lu\n", {7, N, N, N}},
    {2, "dot3-internal-mac-transmit-errors : %lu\n", {8, N, N, N}},
    {2, "dot3-internal-mac-receive-errors : %lu\n", {11, N, N, N}},
    {2, "dot3-carrier-sense-errors : %lu\n", {9, N, N, N}},
    {2, "dot3-too-large-frames : %lu\n", {10, N, N, N}},
    {2, "dot3-symbol-errors : %lu\n", {12, N, N, N}},
    {2, "dot3-control-in-unknown-opcodes : %lu\n", {13, N, N, N}},
    {2, "dot3-pause-frames-rx-tx : %lu/%lu\n", {14, 15, N, N}},
};

// The transmit word of each rx-tx pair sits 10 above its receive word: unicast is 3 and 13, jumbo
// 2 and 12. The first line follows the same step, with 1 and 0 for receive and 11 and 10 for
// transmit.
const line cli_lines[] = {
    {0, "hw-port-counters-cli:\n", {N, N, N, N}},
    {2, "good-frames:\n", {N, N, N, N}},
    {4, "rx-tx : %lu (%lu)/%lu (%lu)\n", {1, 0, 11, 10}},
    {4, "unicast-rx-tx : %lu/%lu\n", {3, 13, N, N}},
    {4, "multicast-rx-tx : %lu/%lu\n", {4, 14, N, N}},
    {4, "broadcast-rx-tx : %lu/%lu\n", {5, 15, N, N}},
    {4, "jumbo-rx-tx : %lu/%lu\n", {2, 12, N, N}},
    {2, "bad-or-error-frames:\n", {N, N, N, N}},
    {4, "no-buffer-rx : %lu\n", {6, N, N, N}},
    {4, "fcs-errors-rx : %lu\n", {7, N, N, N}},
    {4, "runt-rx : %lu\n", {8, N, N, N}},
    {4, "other-errors-rx : %lu\n", {9, N, N, N}},
    {4, "errors-tx : %lu\n", {16, N, N, N}},
};

// The frame counts keep transmit 5 words above receive (1 and 6, 4 and 9), while the pause counts
// use a step of 2 (10 and 12, 11 and 13). Word 14 has no line.
const line prio_lines[] = {
    {0, "hw-port-counters-prio:\n", {N, N, N, N}},
    {2, "good-frames:\n", {N, N, N, N}},
    {4, "rx-tx : %lu (%lu)/%lu (%lu)\n", {4, 0, 9, 5}},
    {4, "unicast-rx-tx : %lu/%lu\n", {1, 6, N, N}},
    {4, "multicast-rx-tx : %lu/%lu\n", {2, 7, N, N}},
    {4, "broadcast-rx-tx : %lu/%lu\n", {3, 8, N, N}},
    {4, "pause-rx-tx : %lu/%lu\n", {10, 12, N, N}},
    {4, "pause-duration-rx-tx : %lu/%lu\n", {11, 13, N, N}},
    {2, "discards-rx : %lu\n", {15, N, N, N}},
};

// Transmit counts only, so the first line has one total, word 4, with word 0 in brackets instead
// of a receive and transmit pair.
const line tc_lines[] = {
    {0, "hw-port-counters-tc:\n", {N, N, N, N}},
    {2, "good-frames:\n", {N, N, N, N}},
    {4, "tx : %lu (%lu)\n", {4, 0, N, N}},
    {4, "unicast-tx : %lu\n", {1, N, N, N}},
    {4, "multicast-tx : %lu\n", {2, N, N, N}},
    {4, "broadcast-tx : %lu\n", {3, N, N, N}},
    {4, "queue-tx : %lu\n", {5, N, N, N}},
    {2, "bad-or-error-frames:\n", {N, N, N, N}},
    {4, "unicast-no-buffer-discard-tx : %lu\n", {6, N, N, N}},
    {4, "wred-discard-tx : %lu\n", {7, N, N, N}},
};

// The heading in this table belongs to the data of one buffer. The group printer puts a different
// heading, hw-port-counters-buffer, above the whole loop.
const line buff_lines[] = {
    {0, "hw-port-counters-buff:\n", {N, N, N, N}},
    {2, "good-frames:\n", {N, N, N, N}},
    {4, "rx %lu (%lu)\n", {1, 0, N, N}},
    {2, "bad-or-error-frames:\n", {N, N, N, N}},
    {4, "buffer-discard-rx : %lu\n", {2, N, N, N}},
    {4, "shared-buffer-discard-rx : %lu\n", {3, N, N, N}},
};

// The two buffer lines, words 5 and 6, are shown before the ebp pair, words 3 and 4. Words 7 to 16
// are the transmit size buckets in rising order.
const line perf_lines[] = {
    {0, "hw-port-counters-perf:\n", {N, N, N, N}},
    {2, "tx-wait : %lu\n", {0, N, N, N}},
    {2, "ecn-marked : %lu\n", {1, N, N, N}},
    {2, "multicast-no-buffer-discard : %lu\n", {2, N, N, N}},
    {2, "buffer-almost-full-rx : %lu\n", {5, N, N, N}},
    {2, "buffer-full-rx : %lu\n", {6, N, N, N}},
    {2, "ebp-rx-tx : %lu/%lu\n", {3, 4, N, N}},
    {4, "packets64-octets-tx : %lu\n", {7, N, N, N}},
    {4, "packets65-127-octets-tx : %lu\n", {8, N, N, N}},
    {4, "packets128-255-octets-tx : %lu\n", {9, N, N, N}},
    {4, "packets256-511-octets-tx : %lu\n", {10, N, N, N}},
    {4, "packets512-1023-octets-tx : %lu\n", {11, N, N, N}},
    {4, "packets1024-1518-octets-tx : %lu\n", {12, N, N, N}},
    {4, "packets1519-2047-octets-tx : %lu\n", {13, N, N, N}},
    {4, "packets2048-4095-octets-tx : %lu\n", {14, N, N, N}},
    {4, "packets4096-8191-octets-tx : %lu\n", {15, N, N, N}},
    {4, "packets8192-10239-octets-tx : %lu\n", {16, N, N, N}},
};

// The pairs do not share a fixed step: general is 0 and 6, policy engine 1 and 10, vlan membership
// 2 and 4. The indexes have to be checked one by one against the record when it changes.
const line discard_lines[] = {
    {0, "hw-port-counters-discard:\n", {N, N, N, N}},
    {2, "general-rx-tx : %lu/%lu\n", {0, 6, N, N}},
    {2, "policy-engine-rx-tx : %lu/%lu\n", {1, 10, N, N}},
    {2, "vlan-membership-rx-tx : %lu/%lu\n", {2, 4, N, N}},
    {2, "tag-frame-type-rx : %lu\n", {3, N, N, N}},
    {2, "port-isolation : %lu\n", {9, N, N, N}},
    {2, "loopback-filter : %lu\n", {5, N, N, N}},
    {2, "rx-tx-link-down : %lu\n", {11, N, N, N}},
    {2, "tx-link-down : %lu\n", {7, N, N, N}},
    {2, "tx-hoq : %lu\n", {8, N, N, N}},
    {2, "tx-stp-filter : %lu\n", {12, N, N, N}},
    {2, "tx-hoq-stall : %lu\n", {13, N, N, N}},
    {2, "tx-sll : %lu\n", {14, N, N, N}},
};

// Covers words 0 to 23 in record order, with lanes as runs of four: word 3 is lane 0 and word 6 is
// lane 3 of the first run. Two further event counts are printed by name in the data printer.
const line phy_layer_lines[] = {
    {0, "hw-port-counters-phy-layer:\n", {N, N, N, N}},
    {2, "time-since-last-clear : %lu\n", {0, N, N, N}},
    {2, "symbol-errors : %lu\n", {1, N, N, N}},
    {2, "sync-headers-errors : %lu\n", {2, N, N, N}},
    {2, "edpl-bip-errors-lane0 : %lu\n", {3, N, N, N}},
    {2, "edpl-bip-errors-lane1 : %lu\n", {4, N, N, N}},
    {2, "edpl-bip-errors-lane2 : %lu\n", {5, N, N, N}},
    {2, "edpl-bip-errors-lane3 : %lu\n", {6, N, N, N}},
    {2, "fc-fec-corrected-blocks-lane0 : %lu\n", {7, N, N, N}},
    {2, "fc-fec-corrected-blocks-lane1 : %lu\n", {8, N, N, N}},
    {2, "fc-fec-corrected-blocks-lane2 : %lu\n", {9, N, N, N}},
    {2, "fc-fec-corrected-blocks-lane3 : %lu\n", {10, N, N, N}},
    {2, "fc-fec-uncorrectable-blocks-lane0 : %lu\n", {11, N, N, N}},
    {2, "fc-fec-uncorrectable-blocks-lane1 : %lu\n", {12, N, N, N}},
    {2, "fc-fec-uncorrectable-blocks-lane2 : %lu\n", {13, N, N, N}},
    {2, "fc-fec-uncorrectable-blocks-lane3 : %lu\n", {14, N, N, N}},
    {2, "rs-fec-corrected-blocks : %lu\n", {15, N, N, N}},
    {2, "rs-fec-uncorrectable-blocks : %lu\n", {16, N, N, N}},
    {2, "rs-fec-no-errors-blocks : %lu\n", {17, N, N, N}},
    {2, "rs-fec-single-error-blocks : %lu\n", {18, N, N, N}},
    {2, "rs-fec-corrected-symbols-total : %lu\n", {19, N, N, N}},
    {2, "rs-fec-corrected-symbols-lane0 : %lu\n", {20, N, N, N}},
    {2, "rs-fec-corrected-symbols-lane1 : %lu\n", {21, N, N, N}},
    {2, "rs-fec-corrected-symbols-lane2 : %lu\n", {22, N, N, N}},
    {2, "rs-fec-corrected-symbols-lane3 : %lu\n", {23, N, N, N}},
};

// One-record group: read with the plain read command; a passing status other
// than 0 prints what the cleared record holds, zeros.
template <class Record, class Read, class DataPrint>
void one_record_print(uint32_t lid, zof_out *out, uint32_t indent, const char *function, Read read,
                      DataPrint data_print)
{
    // The record lives on the stack for this one call, so a data printer must not keep the pointer
    // it gets.
    Record rec;
    std::memset(&rec, 0, sizeof(rec));
    const int st = read(brx_handle, KQ_ACCESS_CMD_READ, lid, &rec);
    // On failure the error line takes the place of the data, and since the data printer owns the
    // heading, no heading appears either.
    if (hal_brx::hw::failed(out, indent, function, st))
        return;
    data_print(&rec, out, indent);
}

// Indexed group: header, then per index its line and data, stopping at the
// first failed read.
template <class Record, class Read, class DataPrint>
void indexed_print(uint32_t lid, zof_out *out, uint32_t indent, uint32_t indexes, const char *header,
                   const char *index_text, const char *function, Read read, DataPrint data_print)
{
    // Printed before the first read, so the group's heading stands even when index 0 fails and
    // only an error line follows it.
    hal_brx_print_line(out, indent, "%s\n", header);
    for (uint32_t i = 0; i < indexes; ++i) {
        Record rec;
        // Cleared again for each index. Without it, a passing read that leaves the record
        // untouched could show the counts of the index before.
        std::memset(&rec, 0, sizeof(rec));
        const int st = read(brx_handle, KQ_ACCESS_CMD_READ, lid, i, &rec);
        // The index line is printed only after this check, so a failure at index 3 leaves indexes
        // 0 to 2 complete, then one error line, and nothing for 3 or above.
        if (hal_brx::hw::failed(out, indent + 2, function, st))
            return;
        hal_brx_print_line(out, indent + 2, index_text, i);
        data_print(&rec, out, indent + 4);
    }
}

// Reason names by group, in the order of the record's flags.
const char *const ethernet_reasons[] = {"smac-is-multicast", "smac-equal-dmac", "invalid-ether-type"};

// Position is the link to the record: counters[4] names sip-is-multicast and counters[12] names
// lpm-ipv4-miss. Inserting a name in the middle would relabel all the later flags.
const char *const ip_reasons[] = {
    "packet-to-router-is-not-ip",
    "irif-disabled",
    "unicast-dip-over-multicast-or-broadcast-mac",
    "dip-is-loopback",
    "sip-is-multicast",
    "sip-is-in-class",
    "sip-is-loopback",
    "sip-is-unspecified",
    "ip-header-not-okay",
    "multicast-mac-mismatch",
    "sip-equal-dip",
    "ipv4-sip-is-limited-broadcast",
    "lpm-ipv4-miss",
    "lpm-ipv6-miss",
    "unicast-dip-is-link-local",
    "sip-is-link-local",
    "multicast-egress-mtu-aggregated",
    "multicast-rpf",
    "unicast-rpf",
    "unicast-hoplimit",
    "ipv4-dip-is-limited-broadcast",
    "ipv4-dip-is-local",
    "nve-packet-to-overlay-router",
    "ttl-error",
    "disabled-erif",
    "host-miss-ipv4",
    "host-miss-ipv6",
};

// The flag order runs along each row, not down the columns: flag 1 is ipip-tunnel-loop, flag 4
// overlay-port-isolation and flag 7 decap-ecp.
const char *const tunnel_reasons[] = {
    "decap-encap-prevention", "ipip-tunnel-loop",       "ipip-nested-tunnel", "ipip-decap-error",
    "overlay-port-isolation", "nve-decap-frag-error",   "nve-decap-error",    "decap-ecp",
};

// Nine names, flags 0 to 8. A flag the record may hold past the last name is not printed.
const char *const mpls_reasons[] = {
    "outer-label-is-not-valid",
    "no-ip-after-decap",
    "expected-bos-but-pop-didnt-expose-bos",
    "mpls-unicast-ethertype-over-multicast-or-broadcast-mac",
    "mpls-min-ingress-label-allowed",
    "mpls-max-ingress-label-allowed",
    "php-decap-and-no-ip-header-or-ip-header-is-not-okay",
    "mpls-loopback-filter",
    "ilm-miss",
};

// Joins a group number from the record to the label printed before each reason and to the names
// its flags index. The count travels with the pointer because the array length is lost in it.
struct reason_group {
    uint32_t group;
    const char *label;
    const char *const *names;
    size_t count;
};

// Searched by group number, so the row order has no effect on the output. A new group needs a row
// here and also an entry in the request made by hal_brx_hw_port_discard_reason_print.
const reason_group reason_groups[] = {
    {KQ_PORT_DISCARD_REASON_ETHERNET, "ethernet-discards", ethernet_reasons, std::size(ethernet_reasons)},
    {KQ_PORT_DISCARD_REASON_IP, "ip-discards", ip_reasons, std::size(ip_reasons)},
    {KQ_PORT_DISCARD_REASON_TUNNEL, "tunnel-discards", tunnel_reasons, std::size(tunnel_reasons)},
    {KQ_PORT_DISCARD_REASON_MPLS, "mpls-discards", mpls_reasons, std::size(mpls_reasons)},
};

} // namespace

extern "C" {

// ---- data printers -------------------------------------------------------------

void hal_brx_hw_port_counters_ieee_802_dot_3_data_print(const kq_port_cntr_ieee_802_dot_3_t *data, zof_out *out,
                                                        uint32_t indent)
{
    words_print(data, ieee_802_dot_3_lines, out, indent);
}

void hal_brx_hw_port_counters_rfc_2863_data_print(const kq_port_cntr_rfc_2863_t *data, zof_out *out, uint32_t indent)
{
    words_print(data, rfc_2863_lines, out, indent);
}

void hal_brx_hw_port_counters_rfc_2819_data_print(const kq_port_cntr_rfc_2819_t *data, zof_out *out, uint32_t indent)
{
    words_print(data, rfc_2819_lines, out, indent);
}

void hal_brx_hw_port_counters_rfc_3635_data_print(const kq_port_cntr_rfc_3635_t *data, zof_out *out, uint32_t indent)
{
    words_print(data, rfc_3635_lines, out, indent);
}

void hal_brx_hw_port_counters_cli_data_print(const kq_port_cntr_cli_t *data, zof_out *out, uint32_t indent)
{
    words_print(data, cli_lines, out, indent);
}

void hal_brx_hw_port_counters_discard_data_print(const kq_port_cntr_discard_t *data, zof_out *out, uint32_t indent)
{
    words_print(data, discard_lines, out, indent);
}

void hal_brx_hw_port_counters_phy_layer_data_print(const kq_port_cntr_phy_layer_t *data, zof_out *out,
                                                   uint32_t indent)
{
    // The check in words_print covers only the table; the two fields below are read directly from
    // the record and need their own.
    if (!data)
        return;
    words_print(data, phy_layer_lines, out, indent);
    // Printed by field name rather than by word index, and converted to int to match the %d in the
    // text. Both lines use indent + 2, the same level as the table's counts.
    hal_brx_print_line(out, indent + 2, "link-down-events : %d\n", static_cast<int>(data->link_down_events));
    hal_brx_print_line(out, indent + 2, "successful-recovery-events : %d\n",
                       static_cast<int>(data->successful_recovery_events));
}

void hal_brx_hw_port_counters_prio_data_print(const kq_port_cntr_prio_t *data, zof_out *out, uint32_t indent)
{
    words_print(data, prio_lines, out, indent);
}

void hal_brx_hw_port_counters_tc_data_print(const kq_port_cntr_tc_t *data, zof_out *out, uint32_t indent)
{
    words_print(data, tc_lines, out, indent);
}

void hal_brx_hw_port_counters_buff_data_print(const kq_port_cntr_buff_t *data, zof_out *out, uint32_t indent)
{
    words_print(data, buff_lines, out, indent);
}

void hal_brx_hw_port_counters_perf_data_print(const kq_port_cntr_perf_t *data, zof_out *out, uint32_t indent)
{
    words_print(data, perf_lines, out, indent);
}

// ---- group printers ------------------------------------------------------------

void hal_brx_hw_port_counters_ieee_802_dot_3_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    // The record type has to be named in the call because it appears in none of the template's
    // parameters and cannot be deduced. The text must repeat the SDK function's name, as it is
    // what the error line shows.
    one_record_print<kq_port_cntr_ieee_802_dot_3_t>(lid, out, indent, "kq_api_port_counter_ieee_802_dot_3_get",
                                                    kq_api_port_counter_ieee_802_dot_3_get,
                                                    hal_brx_hw_port_counters_ieee_802_dot_3_data_print);
}

void hal_brx_hw_port_counters_rfc_2863_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    one_record_print<kq_port_cntr_rfc_2863_t>(lid, out, indent, "kq_api_port_counter_rfc_2863_get",
                                              kq_api_port_counter_rfc_2863_get,
                                              hal_brx_hw_port_counters_rfc_2863_data_print);
}

void hal_brx_hw_port_counters_rfc_2819_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    one_record_print<kq_port_cntr_rfc_2819_t>(lid, out, indent, "kq_api_port_counter_rfc_2819_get",
                                              kq_api_port_counter_rfc_2819_get,
                                              hal_brx_hw_port_counters_rfc_2819_data_print);
}

void hal_brx_hw_port_counters_rfc_3635_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    one_record_print<kq_port_cntr_rfc_3635_t>(lid, out, indent, "kq_api_port_counter_rfc_3635_get",
                                              kq_api_port_counter_rfc_3635_get,
                                              hal_brx_hw_port_counters_rfc_3635_data_print);
}

void hal_brx_hw_port_counters_cli_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    one_record_print<kq_port_cntr_cli_t>(lid, out, indent, "kq_api_port_counter_cli_get", kq_api_port_counter_cli_get,
                                         hal_brx_hw_port_counters_cli_data_print);
}

void hal_brx_hw_port_counters_discard_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    one_record_print<kq_port_cntr_discard_t>(lid, out, indent, "kq_api_port_counter_discard_get",
                                             kq_api_port_counter_discard_get,
                                             hal_brx_hw_port_counters_discard_data_print);
}

void hal_brx_hw_port_counters_phy_layer_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    one_record_print<kq_port_cntr_phy_layer_t>(lid, out, indent, "kq_api_port_counter_phy_layer_get",
                                               kq_api_port_counter_phy_layer_get,
                                               hal_brx_hw_port_counters_phy_layer_data_print);
}

void hal_brx_hw_port_counters_prio_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    // Reads priorities 0 to 7. The heading comes out once from here, and the data table prints its
    // own for each priority, four columns deeper.
    indexed_print<kq_port_cntr_prio_t>(
        lid, out, indent, k_indexes, "hw-port-counters-prio:", "priority %d:\n", "kq_api_port_counter_prio_get",
        [](kq_api_handle_t h, kq_access_cmd_t cmd, uint32_t l, uint32_t i, kq_port_cntr_prio_t *rec) {
            // The SDK takes the priority as a byte while the loop counts in 32 bits. The loop
            // stops below 8, so the cast loses nothing.
            return kq_api_port_counter_prio_get(h, cmd, l, static_cast<uint8_t>(i), rec);
        },
        hal_brx_hw_port_counters_prio_data_print);
}

void hal_brx_hw_port_counters_tc_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    indexed_print<kq_port_cntr_tc_t>(lid, out, indent, k_indexes, "hw-port-counters-tc:", "traffic-class %d:\n",
                                     "kq_api_port_counter_tc_get", kq_api_port_counter_tc_get,
                                     hal_brx_hw_port_counters_tc_data_print);
}

void hal_brx_hw_port_counters_buff_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    indexed_print<kq_port_cntr_buff_t>(lid, out, indent, k_indexes, "hw-port-counters-buffer:", "cos-buffer-id %d:\n",
                                       "kq_api_port_counter_buff_get", kq_api_port_counter_buff_get,
                                       hal_brx_hw_port_counters_buff_data_print);
}

void hal_brx_hw_port_counters_perf_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    // With a count of 1 the shared loop runs once, so the output has a single "port-priority 0:"
    // block.
    indexed_print<kq_port_cntr_perf_t>(lid, out, indent, 1, "hw-port-counters-perf:", "port-priority %d:\n",
                                       "kq_api_port_counter_perf_get", kq_api_port_counter_perf_get,
                                       hal_brx_hw_port_counters_perf_data_print);
}

// ---- discard reasons -----------------------------------------------------------

void hal_brx_hw_port_dicard_reason_data_print(const kq_port_discard_reason_t *data, zof_out *out, uint32_t indent)
{
    if (!data)
        return;
    // Looks up the table row for the record's group. A record of a group without a row leaves the
    // loop with nothing printed.
    for (const reason_group &g : reason_groups) {
        if (g.group != data->reason_group)
            continue;
        // Bounded by both the names and the record's flags, so neither array is read past its end
        // if their lengths differ. For the ethernet group at most three flags are looked at.
        for (size_t i = 0; i < g.count && i < std::size(data->counters); ++i)
            if (data->counters[i])
                hal_brx_print_line(out, indent, "%s : %s\n", g.label, g.names[i]);
        // Group numbers are matched once; the remaining rows cannot add lines for this record.
        return;
    }
}

void hal_brx_hw_port_discard_reason_print(uint8_t flag, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-port-discard-reasons:\n");
    kq_port_discard_reason_t reasons[4];
    // The records double as input and output, so they are cleared before the group numbers go in;
    // clearing afterwards would wipe the request.
    std::memset(reasons, 0, sizeof(reasons));
    // Order of the request and of the output. There must be at least as many groups as records,
    // since the loop below indexes this array by record.
    const uint32_t groups[] = {KQ_PORT_DISCARD_REASON_IP, KQ_PORT_DISCARD_REASON_ETHERNET,
                               KQ_PORT_DISCARD_REASON_TUNNEL, KQ_PORT_DISCARD_REASON_MPLS};
    for (size_t i = 0; i < std::size(reasons); ++i)
        reasons[i].reason_group = groups[i];
    // One call covers all four groups, so they succeed or fail together, and the flag applies
    // read-and-clear to all of them.
    const int st = kq_api_port_discard_reason_get(brx_handle, flag ? KQ_ACCESS_CMD_READ_CLEAR : KQ_ACCESS_CMD_READ,
                                                  reasons, static_cast<uint32_t>(std::size(reasons)));
    // A passing status other than success prints no error line but still ends here, so only
    // records from a successful read are shown.
    if (hal_brx::hw::failed(out, indent + 2, "kq_api_port_discard_reason_get", st) || st != KQ_STATUS_SUCCESS)
        return;
    for (const kq_port_discard_reason_t &r : reasons)
        hal_brx_hw_port_dicard_reason_data_print(&r, out, indent + 2);
}

} // extern "C"
