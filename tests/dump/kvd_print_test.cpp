// The KVD memory and profile printers: their text, the byte total (each byte
// once), and the broken invariants of the profile data that stop the daemon.
#include <cmath>
#include <cstring>
#include <limits>

#include "backend/brx/core/hal_brx_kvd.h"
#include "backend/brx/show/hal_brx_table_print.h"
#include "backend/brx/show/hal_brx_sw_rm_print_utils.h"
#include "dump_fixture.h"

namespace dump {
namespace {

// Builds KVD records by hand, sends them through the table print callbacks and compares the text
// with strings put together here. data() derives a record's sizes from a base number and
// data_text() spells the lines for the same base, so the two have to change together. print_with
// hands back both the text and the byte total. The last test calls the profile data printer
// directly in a child process, because a bad unit ends the process.
hal_brx_kvd_memory_data data(const char *name, uint64_t base)
{
    hal_brx_kvd_memory_data d{};
    d.kvd_memory_name = name;
    d.kvd_memory_type = 2;
    // Offsets 1 to 13 give each size its own value, so a printer that swaps two fields is caught.
    // The bases keep records apart too: the maximum size is 2 for kvd, 102 for hash-single and 202
    // for hash-double.
    d.kvd_memory_min_size = base + 1;
    d.kvd_memory_max_size = base + 2;
    d.kvd_memory_align_size = base + 3;
    // 12.25 has an exact binary form, so printing it with one decimal is a true tie; the expected
    // text holds 12.2, the even digit.
    d.kvd_memory_guaranteed_capacity = 12.25f;
    d.reserved_memory.kvd_memory_reserved_size = base + 4;
    d.reserved_memory.kvd_memory_ecmp_reserved_size = base + 5;
    d.kvd_memory_user_size = base + 6;
    d.kvd_memory_overlapping_user_size = base + 7;
    d.kvd_memory_size = base + 8;
    d.kvd_memory_overlapping_size = base + 9;
    d.kvd_memory_guaranteed_size = base + 10;
    d.kvd_memory_committed_size = base + 11;
    d.kvd_memory_committed_overlapping_size = base + 12;
    d.kvd_memory_committed_guaranteed_size = base + 13;
    return d;
}

// Spells the lines for data(name, base), with the fields two columns deeper than the header. Lines
// follow the printer's order, not the offsets: 4 and 5, the reserved sizes, come before 3, the
// alignment. The match is exact, down to the spelling of the labels.
std::string data_text(const std::string &pad, const char *name, int base)
{
    auto n = [&](int k) { return std::to_string(base + k); };
    const std::string in = pad + "  ";
    return pad + " kvd-memory-data-entry -\n" + in + " kvd-memory-name " + name + "\n" + in + " kvd-memory-type 2\n" +
           in + " kvd-memory-min-size " + n(1) + "\n" + in + " kvd-memory-max-size " + n(2) + "\n" + in +
           " kvd-memory-reserved-size " + n(4) + "\n" + in + " kvd-memory-ecmp-reserved-size " + n(5) + "\n" + in +
           " kvd-memory-align-size " + n(3) + "\n" + in + " kvd-memory-guranteed-capacity 12.2\n" + in +
           " kvd-memory-user-size " + n(6) + "\n" + in + " kvd-memory-overlapping-user-size " + n(7) + "\n" + in +
           " kvd-memory-size " + n(8) + "\n" + in + " kvd-memory-overlapping-size " + n(9) + "\n" + in +
           " kvd-memory-guranteed-size " + n(10) + "\n" + in + " kvd-memory-committed-size " + n(11) + "\n" + in +
           " kvd-memory-committed-overlapping-size " + n(12) + "\n" + in + " kvd-memory-committed-guranteed-size " +
           n(13) + "\n";
}

TEST(kvd_print, memory_record_with_two_partitions)
{
    hal_brx_kvd_memory_data parts[2] = {data("hash-single", 100), data("hash-double", 200)};
    hal_brx_kvd_memory_cost_template cost{};
    // Fills the costs as a run of fifteen int32_t from kvd_mac_cost on, so the expected numbers
    // count on the fields lying in printed order: 1 for the first, 14 for kvd-acl-cost. The
    // fifteenth value has no line in the text.
    int32_t *c = &cost.kvd_mac_cost;
    for (int i = 0; i < 15; ++i)
        c[i] = i + 1;
    hal_brx_kvd_memory mem{};
    mem.kvd_handle = 0xabcd;
    mem.kvd_memory = data("kvd", 0);
    mem.kvd_memory_cost_template = &cost;
    mem.kvd_memory_types = 2;
    mem.kvd_memory_data = parts;
    mem.kvd_profile_type = 7;

    const std::string want =
        " kvd-memory-entry -\n   kvd-handle 0xabcd\n   kvd-memory -\n" + data_text("    ", "kvd", 0) +
        "   kvd-profile-type 7\n   kvd-memory-cost-template -\n     kvd-mac-cost 1\n"
        "     kvd-l2-multicast-mac-cost 2\n     kvd-l2-multicast-flood-group-cost 3\n     kvd-ipv4-route-cost 4\n"
        "     kvd-ipv4-neighbor-cost 5\n     kvd-ipv4-multicast-route-cost 6\n     kvd-ipv4-multicast-group-cost 7\n"
        "     kvd-ipv6-half-route-cost 8\n     kvd-ipv6-full-route-cost 9\n     kvd-ipv6-neighbor-cost 10\n"
        "     kvd-ipv6-multicast-route-cost 11\n     kvd-ipv6-multicast-group-cost 12\n     kvd-ecmp-cost 13\n"
        "     kvd-acl-cost 14\n   kvd-memory-types - 2\n" +
        data_text("    ", "hash-single", 100) + data_text("    ", "hash-double", 200);
    // Names count by their characters without a terminator: 3 for kvd and 11 for each partition
    // name.
    printed p = print_with(hal_brx_kvd_memory_entry_zof_print_callback, nullptr, &mem);
    EXPECT_EQ(p.text, want);
    // Each byte once: the record, the cost template, three data records and
    // their names.
    EXPECT_EQ(p.total, sizeof mem + sizeof cost + 2 * sizeof(hal_brx_kvd_memory_data) + 3 + 11 + 11);

    // Not set up yet: no cost template, no partitions to print.
    mem.kvd_memory_cost_template = nullptr;
    mem.kvd_memory_data = nullptr;
    p = print_with(hal_brx_kvd_memory_entry_zof_print_callback, nullptr, &mem);
    EXPECT_EQ(p.text.find("cost-template"), std::string::npos);
    // The type count is still 2 with no records behind it, so the printer has to test the data
    // pointer before walking by that count.
    EXPECT_NE(p.text.find("   kvd-memory-types - 2\n"), std::string::npos);
    EXPECT_EQ(p.text.find("hash-single"), std::string::npos);
}

TEST(kvd_print, profile_prints_valid_templates_only)
{
    hal_brx_kvd_profile_template tmpl[2]{};
    tmpl[0].kvd_profile_valid = 1;
    tmpl[0].kvd_profile_name = "l2-heavy";
    tmpl[0].kvd_profile_type = 3;
    tmpl[0].kvd_profile_template_type = 4;
    tmpl[0].configured.fdb_macs = {HAL_BRX_KVD_UNIT_TYPE_PERCENT, {}};
    tmpl[0].configured.fdb_macs.kvd_percent = 100;
    tmpl[0].configured.ecmp.type = HAL_BRX_KVD_UNIT_TYPE_VALUE;
    tmpl[0].configured.ecmp.kvd_value = 4096;
    tmpl[0].derived.ipv6_multicast_groups.type = HAL_BRX_KVD_UNIT_TYPE_PERCENT;
    // The unit's type decides whether a line appears, not its value: 0 percent still prints as
    // 0.000000.
    tmpl[0].derived.ipv6_multicast_groups.kvd_percent = 0;
    tmpl[0].derived.mpls_labels.type = HAL_BRX_KVD_UNIT_TYPE_VALUE; // never printed
    tmpl[1].kvd_profile_name = "unused";
    hal_brx_kvd_profile prof{};
    prof.kvd_handle = 0xabcd;
    prof.kvd_profile_type_configured = 3;
    prof.kvd_profile_type_committed = 1;
    prof.kvd_profile_types = 2;
    prof.kvd_profile_data = tmpl;

    const std::string want = " kvd-profile-entry -\n   kvd-handle 0xabcd\n   kvd-profile-type-configured 3\n"
                             "   kvd-profile-type-committed 1\n   kvd-profile-types - 2\n"
                             "     kvd-profile-template-entry -\n       kvd-profile-name l2-heavy\n"
                             "       kvd-profile-template-type 4\n       kvd-profile-type 3\n"
                             "       kvd-profile-configured -\n         kvd-profile-data-entry -\n"
                             "           fdb-macs 100.000000\n           ecmp 4096\n"
                             "       kvd-profile-derived -\n         kvd-profile-data-entry -\n"
                             "           ipv6-multicast-groups 0.000000\n";
    printed p = print_with(hal_brx_kvd_profile_entry_zof_print_callback, nullptr, &prof);
    EXPECT_EQ(p.text, want);
    // The valid template adds its own size once; its name adds nothing, unlike the names of the
    // memory records.
    EXPECT_EQ(p.total, sizeof prof + sizeof tmpl[0]);

    // With no valid template left the count line still says 2, as it gives the slots and not the
    // ones printed, and the total falls back to the profile record alone.
    tmpl[0].kvd_profile_valid = 0;
    p = print_with(hal_brx_kvd_profile_entry_zof_print_callback, nullptr, &prof);
    EXPECT_EQ(p.text, " kvd-profile-entry -\n   kvd-handle 0xabcd\n   kvd-profile-type-configured 3\n"
                      "   kvd-profile-type-committed 1\n   kvd-profile-types - 2\n");
    EXPECT_EQ(p.total, sizeof prof);
}

using kvd_print_death = ::testing::Test;

// A broken unit stops the daemon through the broken-invariant path (which
// captures a debug dump first), naming the failed condition with the unit's
// field.
TEST_F(kvd_print_death, bad_units_capture_and_abort)
{
    // In this style the child runs the test binary anew up to the death statement instead of going
    // on from a bare fork, so it does not depend on the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct row {
        uint32_t type;
        float percent;
        const char *cond;
    };
    // The patterns are regular expressions, hence the escaped parentheses. 100.5 and -1 lie on
    // either side of the 0 to 100 range. NaN compares false with every number, so it already fails
    // the first half, >= 0. Type 3 fails the check on the type itself.
    const row rows[] = {
        {2, 100.5f, "\\(&entry->ipv4_routes\\)->kvd_percent >= 0 && \\(\\(&entry->ipv4_routes\\)->kvd_percent <= 100\\)"},
        {2, -1.0f, "\\(&entry->ipv4_routes\\)->kvd_percent >= 0"},
        {2, std::numeric_limits<float>::quiet_NaN(), "\\(&entry->ipv4_routes\\)->kvd_percent >= 0"},
        {3, 0, "\\(\\(&entry->ipv4_routes\\)->type == HAL_BRX_KVD_UNIT_TYPE_VALUE\\)"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.cond);
        // A fresh zeroed record for each row leaves ipv4_routes as the one unit that can fail.
        hal_brx_kvd_profile_data d{};
        d.ipv4_routes.type = r.type;
        d.ipv4_routes.kvd_percent = r.percent;
        // EXPECT_DEATH matches what the child writes to stderr, so the log is sent there inside
        // the statement and the parent's log stream stays as it was.
        EXPECT_DEATH(
            {
                kestd_log_set_stream(stderr);
                hal_brx_kvd_profile_data_entry_zof_print(&d, stdout, 0, nullptr);
            },
            std::string("CRIT assertion failed: ") + r.cond + ".* in hal_brx_kvd_profile_data_entry_zof_print");
    }
}

} // namespace
} // namespace dump
