// The backend tables' print callbacks: the inline printers, the running
// total, the module registry's hand-off, and the registrations that name
// each callback.
#include <cstring>

#include "backend/brx/acl/hal_brx_acl.h"
#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/host_ifc/hal_brx_host_ifc.h"
#include "backend/brx/acl_apps/hal_brx_flx_iacl.h"
#include "backend/brx/core/hal_brx_kvd.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/show/hal_brx_table_print.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/l3/hal_brx_l3_internal.h"
#include "backend/brx/l3/hal_brx_l3mc.h"
#include "backend/brx/core/hal_brx_platform_module.h"
#include "backend/brx/port/hal_brx_port.h"
#include "dump_fixture.h"

namespace dump {
namespace {

// Checks the table print callbacks at two levels. The first tests hand a filled record straight to
// a callback through print_with and compare the exact text and the amount added to the running
// total. The later ones bring up the backend in isolated(), then look at the tables it registered
// through their paths under /run/hal/tables, where reading a path runs the callback over the
// entries and ends with a count line. A change to a record's layout or to a callback's text
// therefore shows in the direct tests, and a wrong registration in the later ones.
TEST(table_print, one_line_entries_print_inline_and_count_their_record)
{
    hal_brx_router_mac_entry rmac{};
    rmac.bridge_id = 10;
    rmac.vlan = 100;
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc};
    std::memcpy(rmac.mac, mac, 6);
    hal_brx_vrf_entry vrf{};
    vrf.table_id = 254;
    vrf.vrid = 1;
    // The record holds only 1 and 5, so the logical id 0x10005 in the expected line has to come
    // from the key. The other rows pass a null key because their callbacks print without one.
    hal_brx_lid_mapping_entry lid{1, 5};
    const uint32_t lid_key = 0x10005;

    // size is what the callback must add to the total for one entry, normally the size of its
    // record.
    struct row {
        const char *name;
        hash_table_print_cb cb;
        const void *key;
        void *value;
        std::string want;
        uint64_t size;
    };
    // Numbers are padded with zeros to a fixed width, so bridge 10 prints as 0010 and vr-id 1 as
    // 00000001, while table-id stays unpadded. The last row is the exception on size: its callback
    // prints a line with a single space and adds 0, whatever record it is given.
    const row rows[] = {
        {"router mac", hal_brx_router_mac_entry_zof_print_callback, nullptr, &rmac,
         " bridge: 0010 | vlan: 0100 |  router-mac: 00:11:22:aa:bb:cc\n", sizeof rmac},
        {"vrf", hal_brx_vrf_entry_zof_print_callback, nullptr, &vrf, " vr-id 00000001 | table-id 254\n", sizeof vrf},
        {"lid", hal_brx_lid_mapping_entry_zof_print_callback, &lid_key, &lid, " swp 00000005 | logical-id 0x10005\n",
         sizeof lid},
        {"underlay tunnel id", hal_brx_l3mc_ul_mcast_tid_zof_print_callback, nullptr, &lid, " \n", 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        printed p = print_with(r.cb, r.key, r.value);
        EXPECT_EQ(p.text, r.want);
        EXPECT_EQ(p.total, r.size);
        printed none = print_with(r.cb, r.key, r.value, false);
        EXPECT_EQ(none.text, r.want) << "a NULL total prints the same";
    }
}

// The parameter key prints by type; a type other than 1, 2 and 7 prints
// only its vrid and bridge_id.
TEST(table_print, rif_entries_print_their_parameter_key_by_type)
{
    // key_line is the one line that depends on the type. It is empty where the type has none, so
    // the same expected text can be built for each row.
    struct row {
        uint32_t type;
        std::string key_line;
    };
    const row rows[] = {
        {KQ_ROUTER_IF_TYPE_PORT_VLAN, "     vlan - port_0x10005 vlan_30\n"},
        {KQ_ROUTER_IF_TYPE_VPORT, "     vport 0x10005\n"},
        {KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING, "     adaptive-routing vport 0x10005\n"},
        {KQ_ROUTER_IF_TYPE_BRIDGE, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.type);
        hal_brx_rif_entry rif{};
        rif.id = 12;
        rif.key.vrid = 3;
        rif.key.bridge_id = 4;
        rif.key.param.type = r.type;
        // The bridge row also takes the else branch and gets a vport value. Its empty key_line
        // then shows that the value is left out because of the type, not because it was zero.
        if (r.type == KQ_ROUTER_IF_TYPE_PORT_VLAN) {
            rif.key.param.ifc.port_vlan.port = 0x10005;
            rif.key.param.ifc.port_vlan.vlan = 30;
        } else {
            rif.key.param.ifc.vport.vport = 0x10005;
        }
        rif.vlan = 30;
        rif.rpending = 1;
        // Differs from the key's vrid of 3 on purpose. The output has two lines named vrid, the
        // inner one from the key and the outer one from new_vrid, and equal numbers would hide a
        // swap.
        rif.new_vrid = 6;
        rif.if_key.type = HAL_IF_TYPE_PORT;
        const uint8_t mac[6] = {0, 0, 0, 0, 0, 1};
        std::memcpy(rif.rmac, mac, 6);
        // The expected interface key comes from the same formatter, so this test fixes where the
        // key is printed and not how it looks.
        char key[256];
        hal_if_key_to_str(&rif.if_key, key);
        // Lines of the parameter key are indented by five spaces and lines of the entry by three.
        // The closing line holds one space, so it is not empty.
        const std::string want = std::string(" rif-entry -\n   interface-id 12\n   param-key -\n     vrid 3\n") +
                                 "     bridge_id 4\n" + r.key_line + "   vlan 30\n   rpending 1\n   vrid 6\n" +
                                 "   if-key " + key + "\n   rmac 00:00:00:00:00:01\n \n";
        printed p = print_with(hal_brx_rif_entry_zof_print_callback, nullptr, &rif);
        EXPECT_EQ(p.text, want);
        EXPECT_EQ(p.total, sizeof rif);
    }
}

// Builds the path under which a table can be read from its display name. Letters, digits, '-', '_'
// and '.' stay and each other character becomes one '_', with no merging of runs: "Backend Port
// Info (SDK) Table" ends in Backend_Port_Info__SDK__Table. Names that differ only in replaced
// characters would share a path. The cast is needed because isalnum is undefined for negative char
// values.
std::string table_path(const char *name)
{
    std::string p = "/run/hal/tables/";
    for (const char *c = name; *c; ++c)
        p += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '_' || *c == '.') ? *c : '_';
    return p;
}

// Each table a corvane2 bring-up creates names its callback, bucket count
// and flag.
TEST_F(dump_test, tables_register_with_their_callback_buckets_and_flag)
{
    four_ports();
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        struct row {
            const char *name;
            uint32_t buckets;
            uint32_t flag;
            hash_table_print_cb cb;
        };
        // Some callbacks serve two tables over the same kind of entry: port info by Linux and by
        // SDK, and RIF by entry and by parameter. In both pairs the second table has flag 0, so
        // name, buckets and flag are compared as well as the callback.
        const row rows[] = {
            {"Backend Module Table", 64, 1, hal_brx_platform_module_entry_zof_print_callback},
            {"Backend KVD Memory Table", 1, 1, hal_brx_kvd_memory_entry_zof_print_callback},
            {"Backend KVD Profile Table", 1, 1, hal_brx_kvd_profile_entry_zof_print_callback},
            {"Backend Port Info (Linux) Table", 516, 1, hal_brx_port_info_entry_zof_print_callback},
            {"Backend Port Info (SDK) Table", 516, 0, hal_brx_port_info_entry_zof_print_callback},
            {"Backend Port Logical Ids Table", 516, 1, hal_brx_lid_mapping_entry_zof_print_callback},
            {"Backend Trap ID Table", 34, 1, hal_brx_trap_info_entry_zof_print_callback},
            {"Backend Router Mac", 1024, 1, hal_brx_router_mac_entry_zof_print_callback},
            {"Backend Host Table", 1024, 1, hal_brx_host_entry_zof_print_callback},
            {"Backend Route Table", 102400, 1, hal_brx_route_entry_zof_print_callback},
            {"Backend RIF Table", 256, 1, hal_brx_rif_entry_zof_print_callback},
            {"Backend RIF Param Table", 256, 0, hal_brx_rif_entry_zof_print_callback},
            {"Backend RIF Attribute Table", 256, 0, hal_brx_rif_entry_attribute_zof_print_callback},
            {"Backend VRF Table", 256, 1, hal_brx_vrf_entry_zof_print_callback},
            {"Backend DVNI pending ht", 256, 1, hal_brx_dvni_pending_entry_zof_print_callback},
            {"Backend L2 MAC Table", 4096, 0, hal_brx_l2_mac_table_entry_zof_print_callback},
            {"Backend Bond Info Table", 256, 1, hal_brx_bond_info_entry_zof_print_callback},
            {"ACL policer Table", 9, 1, hal_brx_acl_policer_entry_zof_print_callback},
            {"Backend IACL Table", 64, 1, hal_brx_flx_iacl_entry_zof_print_callback},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.name);
            const std::string path = table_path(r.name);
            // Comparing the name first shows that the path built by table_path really reached this
            // table. The checks do not stop the loop, so one run reports each table that differs.
            EXPECT_STREQ(kestd_table_name(path.c_str()), r.name);
            EXPECT_EQ(kestd_table_buckets(path.c_str()), r.buckets);
            EXPECT_EQ(kestd_table_flag(path.c_str()), r.flag);
            EXPECT_EQ(kestd_table_print_cb(path.c_str()), r.cb);
        }
        // The lid table prints one line per port and counts one record each.
        const std::string lids = kestd::zof_read("/run/hal/tables/Backend_Port_Logical_Ids_Table");
        EXPECT_NE(lids.find(" swp 00000000 | logical-id 0x10001\n"), std::string::npos) << lids;
        // The last newline belongs to the count line, so it is taken off: four port lines and the
        // count line hold five newlines and give n = 4. The count and byte total are then derived
        // from n, which keeps the test free of a fixed number of ports.
        const auto n = static_cast<size_t>(std::count(lids.begin(), lids.end(), '\n') - 1);
        EXPECT_NE(lids.find(std::to_string(n) + " entries, " + std::to_string(n * sizeof(hal_brx_lid_mapping_entry)) +
                            " bytes"),
                  std::string::npos)
            << lids;
    });
}

// Only a module with a print operation prints: on corvane none has one.
TEST_F(dump_test, the_module_table_prints_only_modules_with_a_print_operation)
{
    for (const char *chip : {"corvane", "corvane2"}) {
        SCOPED_TRACE(chip);
        board(chip);
        isolated([&] {
            ASSERT_NE(bring_up(), nullptr);
            const std::string text = kestd::zof_read("/run/hal/tables/Backend_Module_Table");
            // Everything from the table's name to the end is the count line, and what comes before
            // it was printed by the entries. If the name were absent, substr would throw instead
            // of comparing wrong text.
            const std::string entries = text.substr(text.find("Backend Module Table: "));
            if (std::string(chip) == "corvane")
                EXPECT_EQ(text, entries) << "nothing before the count line";
            else {
                // The entry's own lines are the ACL printers' concern; it is one
                // entry, closed by an empty line.
                EXPECT_EQ(text.rfind(" acl-module-entry -\n", 0), 0u) << text;
                const std::string body = text.substr(0, text.size() - entries.size());
                // Without this guard, size() - 3 would wrap around on a shorter body and substr
                // would throw.
                ASSERT_GE(body.size(), 3u);
                EXPECT_EQ(body.substr(body.size() - 3), "\n \n");
            }
            // The byte total must stay 0 on both chips. The number of entries is left open,
            // because modules without a print operation are counted too.
            EXPECT_NE(entries.find(" entries, 0 bytes\n"), std::string::npos) << "the ACL entry counts nothing";
        });
    }
}

} // namespace
} // namespace dump
