// Interface records on a brought-up simulated switch: the INTERFACE module's
// tables, the records by key and, for ports, the external-to-internal and
// internal-to-external VLAN tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <kestd_test.h>
#include <zof.h>

#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/interface/hal_brx_if_vport.h"
#include "backend/brx/interface/hal_brx_if_keys.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/port/hal_brx_port.h"
#include "tests/l2if/l2if_fixture.h"

namespace slot = hal_brx::slot;

namespace {

using testsupport::isolated;
using testsupport::logged;

// With ext and inner left at 0 this is the key of the plain port interface.
hal_if_key record_port_key(uint32_t port, uint32_t ext = 0, uint32_t inner = 0)
{
    hal_if_key k;
    hal_brx_port_if_key_init(port, ext, inner, &k);
    return k;
}

std::string record_key_str(const hal_if_key &k)
{
    char buf[256];
    return hal_brx_if_key_to_str(&k, buf, sizeof(buf));
}

// Brings the switch up with the largest number of ports the fixture allows, so that the tests can
// use fixed port numbers such as 2 to 6.
class IfRecords : public l2if::port_switch {
protected:
    static constexpr uint32_t kPorts = kMaxPorts;

    hal_brx_backend *up() { return port_switch::up(kPorts); }
};

// The parameter is a board name, so each test of this class runs once per board listed in the
// instantiation below.
class IfModule : public IfRecords, public ::testing::WithParamInterface<const char *> {};

// Pass 1 makes the four tables (sized by the port count) and both VLAN
// tables; slots 5 and 6 stay empty on these chips.
TEST_P(IfModule, PassOneMakesTheTables)
{
    // The board must be chosen before bring-up, because the port count that sizes the tables is
    // fixed by then.
    board(GetParam());
    isolated([&] {
        hal_brx_backend *b = testsupport::bring_up();
        ASSERT_NE(nullptr, b);
        const uint32_t count = hal_brx_port_count_get(b);
        ASSERT_NE(0u, count);
        // The interface and vport tables get 128 buckets per port and the pending tables one. With
        // 64 ports that would be 8192 and 64.
        const struct {
            const char *node;
            uint32_t buckets;
        } tables[] = {
            {"/run/hal/tables/Backend_Interface_Table", count * 128},
            {"/run/hal/tables/Backend_Interface_Pending_Table", count},
            {"/run/hal/tables/Backend_VPort_Table", count * 128},
            {"/run/hal/tables/Backend_VPort_Pending_Table", count},
        };
        for (const auto &t : tables)
            EXPECT_EQ(t.buckets, kestd_table_buckets(t.node)) << t.node;
        const hal_brx_if_mdata *md = hal_brx_if_module_data_get(b);
        ASSERT_NE(nullptr, md);
        EXPECT_EQ(count, md->num_ports);
        EXPECT_NE(nullptr, md->e2i_tbl);
        EXPECT_NE(nullptr, md->i2e_tbl);
        const hal_brx_if_module_ops *ops = hal_brx_if_module_ops_get(b);
        ASSERT_NE(nullptr, ops);
        // The ops structure exists even though these pointers are null, so a caller has to check
        // each pointer and not just the structure.
        EXPECT_EQ(nullptr, ops->bkup_nh_mac_process);
        EXPECT_EQ(nullptr, ops->bkup_nh_mac_clear);
    });
}

INSTANTIATE_TEST_SUITE_P(boards, IfModule, ::testing::Values("corvane2", "corvane5"));

// A port interface can be reached in three ways: by key, by external VLAN and by internal VLAN.
// Add, update and delete must keep all three in step, and a refused call must leave them as they
// were.
TEST_F(IfRecords, PortInterfacesInBothVlanTables)
{
    isolated([&] {
        hal_brx_backend *b = up();
        ASSERT_NE(nullptr, b);
        const hal_if_key k100 = record_port_key(3, 100);
        // The last two arguments are the bridge VLAN and the L3 VLAN. The one that is not 0
        // becomes the internal VLAN, here 10.
        hal_brx_if_t *ifp = hal_brx_vlan_if_add(b, &k100, 10, 0);
        ASSERT_NE(nullptr, ifp);
        EXPECT_EQ(ifp, hal_brx_ifp_get(b, &k100));
        EXPECT_EQ(hal_brx_port_get(b, 3)->lid, ifp->lid);
        EXPECT_EQ(-1, ifp->hal_if.bond_id);
        EXPECT_TRUE(ifp->hal_if.flags & HAL_IF_FLAG_LEARNING);
        EXPECT_EQ(512u, ifp->ps_mac_limit);
        EXPECT_NE(nullptr, ifp->mac_user_db);
        // The last argument selects the table: 1 reads the number as an external VLAN, 0 as an
        // internal one. 100 and 10 therefore lead to the same record.
        EXPECT_EQ(ifp, hal_brx_vlan_if_get(b, &k100, 100, 1));
        EXPECT_EQ(ifp, hal_brx_vlan_if_get(b, &k100, 10, 0));
        EXPECT_EQ(10u, hal_brx_vlan_e2i_get(b, &k100));

        // The same key again, and another key on the same internal VLAN.
        EXPECT_EQ(nullptr, hal_brx_vlan_if_add(b, &k100, 11, 0));
        EXPECT_TRUE(logged("ERR IF: " + record_key_str(k100) + ": port 3 ext_vlan 100 already exists"));
        const hal_if_key k200 = record_port_key(3, 200);
        // Here 10 is passed as an L3 VLAN and still collides with the bridge VLAN 10, since both
        // kinds share the port's internal slots.
        EXPECT_EQ(nullptr, hal_brx_vlan_if_add(b, &k200, 0, 10));
        EXPECT_TRUE(logged("ERR IF: " + record_key_str(k200) + ": int_vlan 10 already assigned to " + record_key_str(k100)));
        // The external slot for 200 was free, so the refusal must also leave no record behind
        // under the new key.
        EXPECT_EQ(nullptr, hal_brx_ifp_get(b, &k200));
        EXPECT_EQ(ifp, hal_brx_vlan_if_get(b, &k100, 10, 0));
        EXPECT_EQ(10u, ifp->bridge_vlan);
        // Another port may use internal VLAN 10.
        const hal_if_key p4 = record_port_key(4, 100);
        // Internal slots are kept per port, so 10 on port 4 does not meet 10 on port 3.
        hal_brx_if_t *ifp4 = hal_brx_vlan_if_add(b, &p4, 10, 0);
        ASSERT_NE(nullptr, ifp4);

        // The bridge VLAN changes from 10 to 20: the internal side moves.
        ifp->bridge_vlan = 20;
        // The record already says 20 at this point, so the old number has to come from the
        // external table, which still says 10. The update empties slot 10, fills slot 20 and then
        // answers 20 for the key.
        EXPECT_EQ(ifp, hal_brx_vlan_if_update(b, &k100));
        EXPECT_EQ(nullptr, hal_brx_vlan_if_get(b, &k100, 10, 0));
        EXPECT_EQ(ifp, hal_brx_vlan_if_get(b, &k100, 20, 0));
        EXPECT_EQ(ifp, hal_brx_vlan_if_get(b, &k100, 100, 1));
        EXPECT_EQ(20u, hal_brx_vlan_e2i_get(b, &k100));
        EXPECT_EQ(ifp4, hal_brx_vlan_if_get(b, &p4, 10, 0));
        // A move onto a VLAN the port uses already is refused.
        const hal_if_key k300 = record_port_key(3, 300);
        hal_brx_if_t *ifp300 = hal_brx_vlan_if_add(b, &k300, 30, 0);
        ASSERT_NE(nullptr, ifp300);
        ifp300->bridge_vlan = 20;
        // The field was set to 20 before the call, but the tables stay at 30. After a refusal the
        // caller has to bring the field back in line.
        EXPECT_EQ(nullptr, hal_brx_vlan_if_update(b, &k300));
        EXPECT_TRUE(logged("ERR IF: " + record_key_str(k300) + ": new_int_vlan 20 already assigned to " + record_key_str(k100)));
        EXPECT_EQ(ifp300, hal_brx_vlan_if_get(b, &k300, 30, 0));
        EXPECT_EQ(30u, hal_brx_vlan_e2i_get(b, &k300));

        // Internal to external, for internal VLANs only.
        const hal_if_key k500 = record_port_key(3, 500);
        // 3800 lies in the internal range of 3725 to 3999, so it can be translated back to the
        // external VLAN 500.
        ASSERT_NE(nullptr, hal_brx_vlan_if_add(b, &k500, 3800, 0));
        hal_brx_vlan_pair pair = hal_brx_vlan_i2e_get(b, &k500, 3800);
        EXPECT_EQ(500u, pair.ext_vlan);
        EXPECT_EQ(0u, pair.inner_vlan);
        // k100 does hold VLAN 20, but 20 is an ordinary bridge VLAN, so there is no translation
        // and both halves read as none.
        pair = hal_brx_vlan_i2e_get(b, &k100, 20);
        EXPECT_EQ(HAL_BRX_VLAN_NONE, pair.ext_vlan);
        EXPECT_EQ(HAL_BRX_VLAN_NONE, pair.inner_vlan);

        // Deletion hands the record back and frees its slots.
        EXPECT_EQ(ifp, hal_brx_vlan_if_del(b, &k100));
        EXPECT_EQ(nullptr, hal_brx_ifp_get(b, &k100));
        EXPECT_EQ(nullptr, hal_brx_vlan_if_get(b, &k100, 100, 1));
        EXPECT_EQ(nullptr, hal_brx_vlan_if_get(b, &k100, 20, 0));
        EXPECT_EQ(HAL_BRX_VLAN_NONE, hal_brx_vlan_e2i_get(b, &k100));
        // Destroy comes after the unlinking, otherwise the tables would still point at released
        // memory.
        hal_brx_ifp_destroy(b, ifp);
        // The same key and internal VLAN 20 are accepted again, which they would not be if either
        // slot were still taken.
        EXPECT_NE(nullptr, hal_brx_vlan_if_add(b, &k100, 20, 0));
        // The refusals above count as ordinary errors and must not raise a debug capture.
        EXPECT_EQ(0u, kestd_debug_capture_count());
    });
}

// Interfaces that differ only in the inner VLAN share one external slot, which then points to an
// inner table. Each still has its own internal VLAN and can be deleted alone.
TEST_F(IfRecords, QinqInterfacesShareTheirInnerTable)
{
    isolated([&] {
        hal_brx_backend *b = up();
        ASSERT_NE(nullptr, b);
        const hal_if_key q20 = record_port_key(3, 100, 20), q30 = record_port_key(3, 100, 30), q40 = record_port_key(3, 100, 40);
        hal_brx_if_t *i20 = hal_brx_vlan_if_add(b, &q20, 3801, 0);
        hal_brx_if_t *i30 = hal_brx_vlan_if_add(b, &q30, 3802, 0);
        ASSERT_NE(nullptr, i20);
        ASSERT_NE(nullptr, i30);
        const hal_brx_if_mdata *md = hal_brx_if_module_data_get(b);
        // The table is indexed by external VLAN first and port second. The slot's own record stays
        // empty, because no interface was added for VLAN 100 without an inner VLAN.
        EXPECT_NE(nullptr, md->e2i_tbl[100][3].inner_tbl);
        EXPECT_EQ(nullptr, md->e2i_tbl[100][3].def.ifp);
        EXPECT_EQ(3801u, hal_brx_vlan_e2i_get(b, &q20));
        EXPECT_EQ(3802u, hal_brx_vlan_e2i_get(b, &q30));
        // An inner VLAN never added has no internal VLAN, not 0.
        EXPECT_EQ(HAL_BRX_VLAN_NONE, hal_brx_vlan_e2i_get(b, &q40));
        // The way back must return both tags: 3802 leads to 100 and 30, not to 100 alone.
        const hal_brx_vlan_pair pair = hal_brx_vlan_i2e_get(b, &q30, 3802);
        EXPECT_EQ(100u, pair.ext_vlan);
        EXPECT_EQ(30u, pair.inner_vlan);
        EXPECT_EQ(nullptr, hal_brx_vlan_if_add(b, &q20, 3803, 0));
        EXPECT_TRUE(logged("ERR port 3 vlan 100.20 already exists"));

        EXPECT_EQ(i20, hal_brx_vlan_if_del(b, &q20));
        hal_brx_ifp_destroy(b, i20);
        // All of these interfaces have external VLAN 100, so the lookup takes the inner VLAN from
        // the key to find the right one.
        EXPECT_EQ(i30, hal_brx_vlan_if_get(b, &q30, 100, 1));
        EXPECT_EQ(nullptr, hal_brx_vlan_if_get(b, &q20, 100, 1));
        EXPECT_EQ(HAL_BRX_VLAN_NONE, hal_brx_vlan_e2i_get(b, &q20));
        EXPECT_EQ(nullptr, hal_brx_vlan_if_get(b, &q20, 3801, 0));
        // A QinQ key of a (port, VLAN) without an inner table: nothing.
        const hal_if_key other = record_port_key(4, 100, 20);
        // Port 4 has nothing at VLAN 100, so the delete has to notice the absent inner table
        // before it looks for 20 in it.
        EXPECT_EQ(nullptr, hal_brx_vlan_if_del(b, &other));
        EXPECT_EQ(i30, hal_brx_ifp_get(b, &q30));
    });
}

// Numbers the daemon may hand in that no table holds: each is refused with
// an ERR line naming the key and changes nothing (no abort, no write out of
// bounds).
TEST_F(IfRecords, OutOfRangeKeysAndUnknownDeletesAreRefused)
{
    isolated([&] {
        hal_brx_backend *b = up();
        ASSERT_NE(nullptr, b);
        const uint32_t count = hal_brx_port_count_get(b);
        // This valid interface stays in place through all the refused calls and is looked up again
        // at the end to show that none of them disturbed it.
        const hal_if_key base = record_port_key(3, 100);
        hal_brx_if_t *ifp = hal_brx_vlan_if_add(b, &base, 10, 0);
        ASSERT_NE(nullptr, ifp);

        const hal_if_key ext9000 = record_port_key(3, 9000), inner9000 = record_port_key(3, 100, 9000);
        // The port index equals the port count, which is one past the last port.
        const hal_if_key far = record_port_key(count, 100), k200 = record_port_key(3, 200);
        const std::string far_line = "ERR IF: " + record_key_str(far) + ": port " + std::to_string(count) +
                                     " out of range, " + std::to_string(count) + " ports";
        // Each case has a single number out of range, so the expected line shows which check
        // caught it. The inner VLAN case uses 11 because 10 is already taken on port 3.
        const struct {
            const char *what;
            hal_if_key key;
            uint16_t bridge_vlan, l3_vlan;
            std::string line;
        } adds[] = {
            {"external 9000", ext9000, 10, 0, "ERR IF: " + record_key_str(ext9000) + ": vlan 9000 out of range"},
            {"inner 9000", inner9000, 11, 0, "ERR IF: " + record_key_str(inner9000) + ": vlan 9000 out of range"},
            {"bridge VLAN 9000", k200, 9000, 0, "ERR IF: " + record_key_str(k200) + ": vlan 9000 out of range"},
            {"l3 VLAN 65535", k200, 0, 65535, "ERR IF: " + record_key_str(k200) + ": vlan 65535 out of range"},
            {"port count", far, 10, 0, far_line},
        };
        for (const auto &c : adds) {
            SCOPED_TRACE(c.what);
            // Two cases share a key, so the log is emptied to make sure each line comes from its
            // own call.
            kestd_log_clear();
            EXPECT_EQ(nullptr, hal_brx_vlan_if_add(b, &c.key, c.bridge_vlan, c.l3_vlan));
            EXPECT_TRUE(logged(c.line));
            EXPECT_EQ(nullptr, hal_brx_ifp_get(b, &c.key));
        }

        EXPECT_EQ(nullptr, hal_brx_vlan_if_get(b, &base, 9000, 1));
        EXPECT_EQ(nullptr, hal_brx_vlan_if_get(b, &base, 9000, 0));
        EXPECT_EQ(nullptr, hal_brx_vlan_if_get(b, &far, 100, 1));
        EXPECT_EQ(nullptr, hal_brx_vlan_if_del(b, &ext9000));
        EXPECT_EQ(nullptr, hal_brx_vlan_if_del(b, &far));
        EXPECT_EQ(nullptr, hal_brx_vlan_if_update(b, &ext9000));
        EXPECT_EQ(HAL_BRX_VLAN_NONE, hal_brx_vlan_e2i_get(b, &ext9000));
        // The refused add and the calls above may have logged the same line for this port, so the
        // log is emptied to catch the one from this lookup.
        kestd_log_clear();
        EXPECT_EQ(HAL_BRX_VLAN_NONE, hal_brx_vlan_e2i_get(b, &far));
        EXPECT_TRUE(logged(far_line));
        const hal_brx_vlan_pair pair = hal_brx_vlan_i2e_get(b, &far, 3800);
        EXPECT_EQ(HAL_BRX_VLAN_NONE, pair.ext_vlan);
        EXPECT_EQ(HAL_BRX_VLAN_NONE, pair.inner_vlan);
        // A new bridge VLAN no table holds leaves the record where it was.
        ifp->bridge_vlan = 9500;
        // The record asks for 9500, but the external table still leads to 10, and that slot must
        // not be emptied before the new number has been accepted.
        EXPECT_EQ(nullptr, hal_brx_vlan_if_update(b, &base));
        EXPECT_EQ(ifp, hal_brx_vlan_if_get(b, &base, 10, 0));
        // The tables still say 10, so the field is set back to match them.
        ifp->bridge_vlan = 10;

        // An interface never added on a port whose VLAN array exists.
        const hal_if_key never = record_port_key(4, 100);
        EXPECT_EQ(nullptr, hal_brx_vlan_if_del(b, &never));
        EXPECT_EQ(ifp, hal_brx_vlan_if_get(b, &base, 100, 1));
        EXPECT_EQ(ifp, hal_brx_vlan_if_get(b, &base, 10, 0));
        EXPECT_EQ(ifp, hal_brx_ifp_get(b, &base));
        EXPECT_EQ(0u, kestd_debug_capture_count());
    });
}

// Keys that are not ports are held in the table by key alone, with rules that depend on their
// type. The second half walks that table with and without a filter.
TEST_F(IfRecords, OtherKeyTypesAndTheWalk)
{
    isolated([&] {
        hal_brx_backend *b = up();
        ASSERT_NE(nullptr, b);
        hal_if_key svi, bond_base, bond_sub, l3;
        hal_brx_if_svi_key_make(10, 3, &svi);
        hal_brx_bond_if_key_make(7, 0, 0, &bond_base);
        hal_brx_bond_if_key_make(7, 30, 0, &bond_sub);
        hal_brx_if_key_make(HAL_IF_TYPE_L3_ONLY, 1, 0, 0, &l3);
        // Both VLANs are given, but an SVI keeps only the bridge VLAN: 3726 is stored and the 5 is
        // dropped.
        hal_brx_if_t *s = hal_brx_vlan_if_add(b, &svi, 3726, 5);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(3726u, s->bridge_vlan);
        EXPECT_EQ(0u, s->l3_vlan);
        // An SVI has no port slots, so the duplicate is found on insertion into the table by key
        // and gives a different message from that of a port.
        EXPECT_EQ(nullptr, hal_brx_vlan_if_add(b, &svi, 3726, 0));
        EXPECT_TRUE(logged("ERR IF: " + record_key_str(svi) + ": failed to add to interface ht, duplicate exists"));
        // A bond sub-interface needs its base bond record (no bond exists yet).
        EXPECT_EQ(nullptr, hal_brx_vlan_if_add(b, &bond_sub, 0, 3727));
        EXPECT_TRUE(logged("ERR IF: " + record_key_str(bond_sub) + ": failed to get base bond"));
        hal_brx_if_t *bb = hal_brx_vlan_if_add(b, &bond_base, 0, 3728);
        ASSERT_NE(nullptr, bb);
        EXPECT_EQ(3728u, bb->l3_vlan);
        EXPECT_EQ(bb, hal_brx_vlan_if_update(b, &bond_base));
        EXPECT_EQ(bb, hal_brx_ifp_get(b, &bond_base));
        ASSERT_NE(nullptr, hal_brx_vlan_if_add(b, &l3, 5000, 0));
        // The add accepted this type, but the update has no handling for it and answers null.
        EXPECT_EQ(nullptr, hal_brx_vlan_if_update(b, &l3));
        // The rest of the key is that of a valid SVI, so the type alone causes the refusal.
        hal_if_key unknown_type = svi;
        unknown_type.type = 9;
        EXPECT_EQ(nullptr, hal_brx_vlan_if_add(b, &unknown_type, 10, 0));
        EXPECT_EQ(nullptr, hal_brx_ifp_get(b, &unknown_type));
        const hal_if_key p5 = record_port_key(5, 100), p5b = record_port_key(5, 200), p6 = record_port_key(6, 100);
        // The sum gives each interface on a port its own internal VLAN. With the port as id, port
        // 5 gets 205 and 305 and port 6 gets 206.
        for (const hal_if_key *k : {&p5, &p5b, &p6})
            ASSERT_NE(nullptr, hal_brx_vlan_if_add(b, k, 0, static_cast<uint16_t>(100 + k->ext_vlan + k->id)));

        // The walk's filter: type, and the id of port and bond keys.
        auto count = [&](const hal_if_key *filter) {
            int n = 0;
            // The callback cannot capture anything, so the counter travels through ctx. Its result
            // of 0 lets the walk go on.
            hal_brx_ifp_foreach(
                b, filter, [](hal_brx_if_t *, void *ctx) { return ++*static_cast<int *>(ctx), 0; }, &n);
            return n;
        };
        // The filter has no VLANs, yet it matches both interfaces of port 5, so VLANs play no part
        // in the match.
        const hal_if_key f5 = record_port_key(5);
        hal_if_key f_svi = svi, f_bond = bond_base;
        // The id of an SVI is ignored, so 999 still finds the one SVI. For a bond it counts, and 8
        // does not match bond 7.
        f_svi.id = 999;
        f_bond.id = 8;
        EXPECT_EQ(2, count(&f5));
        EXPECT_EQ(1, count(&f_svi));
        EXPECT_EQ(0, count(&f_bond));
        // The six are the SVI, the base bond, the L3 interface and the three port interfaces. The
        // refused adds left nothing behind.
        EXPECT_EQ(6, count(nullptr));
        // A callback's 2 stops the walk.
        int seen = 0;
        hal_brx_ifp_foreach(
            b, nullptr, [](hal_brx_if_t *, void *ctx) { return ++*static_cast<int *>(ctx), 2; }, &seen);
        EXPECT_EQ(1, seen);

        EXPECT_EQ(s, hal_brx_vlan_if_del(b, &svi));
        hal_brx_ifp_destroy(b, s);
        EXPECT_EQ(bb, hal_brx_vlan_if_del(b, &bond_base));
        hal_brx_ifp_destroy(b, bb);
        EXPECT_EQ(4, count(nullptr));
    });
}

// The plain port interface of a VLAN: routed on an internal VLAN no bridge
// holds, moved when a bridge takes its port, and a tagged one per 802.1Q VLAN.
TEST_F(IfRecords, InstallRoutedAndBridgeVlans)
{
    isolated([&] {
        hal_brx_backend *b = up();
        ASSERT_NE(nullptr, b);
        const hal_if_key base = record_port_key(2);
        // 9 is neither of the two answers, so each check shows that install wrote the value.
        uint8_t routed = 9;
        hal_brx_if_t *ifp = hal_brx_vlan_if_install(b, 2, 3800, &routed);
        ASSERT_NE(nullptr, ifp);
        // No bridge holds 3800, so the interface is routed and the number goes into the L3 VLAN,
        // with the bridge VLAN at 0.
        EXPECT_EQ(1, routed);
        EXPECT_EQ(0u, ifp->bridge_vlan);
        EXPECT_EQ(3800u, ifp->l3_vlan);
        EXPECT_EQ(ifp, hal_brx_ifp_get(b, &base));
        EXPECT_EQ(3800u, hal_brx_vlan_e2i_get(b, &base));
        // Bridge 1 gets internal VLAN 3726: the same record moves there.
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(b)(b, "br", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0,
                                                                300, nullptr));
        // Bridge 1 now holds 3726, so the same call takes the bridged path. The existing record is
        // reused, its bridge VLAN becomes 3726 and its L3 VLAN goes from 3800 back to 0.
        EXPECT_EQ(ifp, hal_brx_vlan_if_install(b, 2, 3726, &routed));
        EXPECT_EQ(0, routed);
        EXPECT_EQ(3726u, ifp->bridge_vlan);
        EXPECT_EQ(0u, ifp->l3_vlan);
        EXPECT_EQ(ifp, hal_brx_vlan_if_get(b, &base, 3726, 0));
        // The old internal slot must be empty, otherwise 3800 would still lead to an interface
        // that has moved.
        EXPECT_EQ(nullptr, hal_brx_vlan_if_get(b, &base, 3800, 0));
        // An 802.1Q VLAN is a bridge VLAN carried tagged.
        hal_brx_if_t *tagged = hal_brx_vlan_if_install(b, 2, 300, &routed);
        ASSERT_NE(nullptr, tagged);
        EXPECT_EQ(0, routed);
        // 300 is outside the internal range, so it becomes the external VLAN of a second key on
        // port 2. The plain interface keeps its own record.
        const hal_if_key k300 = record_port_key(2, 300);
        EXPECT_EQ(tagged, hal_brx_ifp_get(b, &k300));
        EXPECT_EQ(300u, tagged->bridge_vlan);
        EXPECT_EQ(nullptr, hal_brx_vlan_if_install(b, 2, 9000, &routed));
    });
}

// A record goes with what hangs off it: its external-VLAN vports leave the
// vport table, and the table itself goes.
TEST_F(IfRecords, DestroyTakesTheVportsAlong)
{
    isolated([&] {
        hal_brx_backend *b = up();
        ASSERT_NE(nullptr, b);
        const hal_if_key k = record_port_key(3, 100);
        hal_brx_if_t *ifp = hal_brx_vlan_if_add(b, &k, 10, 0);
        ASSERT_NE(nullptr, ifp);
        // The vport table is made on demand, so it has to be requested before anything is added.
        hal_brx_ifp_ext_vlan_vport_ht_need_create(b, ifp);
        ASSERT_NE(nullptr, ifp->ext_vlan_vport_ht);
        // Each vport is entered twice, in the record's own table by internal VLAN and in the
        // global table, so destroy has two places to clear.
        for (uint16_t v : {101, 102, 103}) {
            auto *vp = static_cast<hal_brx_if_vport_entry *>(std::calloc(1, sizeof(hal_brx_if_vport_entry)));
            vp->vport_lid = HAL_BRX_VPORT_LID_BIT | v;
            vp->int_vid = v;
            ASSERT_EQ(1, hash_table_add(ifp->ext_vlan_vport_ht, &vp->int_vid, sizeof(vp->int_vid), vp));
            hal_brx::vport_table_add(vp);
        }
        // The bitmap is made on demand as well and must exist before bit 101 is set. It gives
        // destroy one more thing to release.
        hal_brx_ifp_pgm_vid_bmp_need_create(b, ifp);
        hal_brx_ifp_pgm_vid_bmp_set(ifp, 101);
        // Only an empty table is freed.
        hal_brx_ifp_ext_vlan_vport_ht_need_destroy(b, ifp);
        ASSERT_NE(nullptr, ifp->ext_vlan_vport_ht);
        EXPECT_EQ(ifp, hal_brx_vlan_if_del(b, &k));
        hal_brx_ifp_destroy(b, ifp);
        // The global table is searched by lid. If destroy dropped only the record's own table,
        // these lookups would still find the vports.
        for (uint32_t v : {101u, 102u, 103u})
            EXPECT_EQ(nullptr, hal_brx_vport_find_by_vport_lid(b, HAL_BRX_VPORT_LID_BIT | v)) << v;
        // Destroying a null record is allowed and does nothing.
        hal_brx_ifp_destroy(b, nullptr);
    });
}

} // namespace
