// Interface keys on a brought-up simulated switch: readable names, lids and
// the VLANs of a key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <kestd_test.h>
#include <zof.h>

#include "backend/brx/interface/hal_brx_if_keys.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_netdev.h"
#include "tests/support/sim_switch.h"

namespace {

using testsupport::bring_up;
using testsupport::isolated;
using testsupport::log_count;
using testsupport::logged;

// A 0 for ext or inner means that the key has no VLAN at that level.
hal_if_key port_key(uint32_t port, uint32_t ext = 0, uint32_t inner = 0)
{
    // The key is not cleared here. Keys are compared below with memcmp over their full size, so
    // the init call has to settle every byte.
    hal_if_key k;
    hal_brx_port_if_key_init(port, ext, inner, &k);
    return k;
}

std::string key_str(const hal_if_key &k)
{
    char buf[256];
    // The returned string is a copy, made before buf goes out of scope.
    return hal_brx_if_key_to_str(&k, buf, sizeof(buf));
}

class IfKeys : public testsupport::sim_switch {
protected:
    // ASSERT_NE would not compile in a function that returns a value, so each test asserts the
    // result again before using it.
    hal_brx_backend *up()
    {
        hal_brx_backend *b = bring_up();
        EXPECT_NE(nullptr, b);
        return b;
    }
};

TEST_F(IfKeys, NamesAndLids)
{
    isolated([&] {
        hal_brx_backend *b = up();
        ASSERT_NE(nullptr, b);
        // Port 5 "p5" as the port layer registers a port.
        const uint32_t count = hal_brx_port_count_get(b);
        const uint32_t pn = 5;
        // The port layer keeps the pointer it is given instead of a copy, as the address check
        // below shows, so the record must outlive this scope.
        static hal_brx_port_info_entry port{};
        // Readable names are built from the Linux name. The SDK name differs on purpose, so a
        // mix-up would show.
        std::strcpy(port.linux_intf, "p5");
        std::strcpy(port.sdk_intf, "xe5");
        port.lid = 0x10500;
        port.bond_id = -1;
        port.flags = 0x1;
        hal_brx_port_engine_port_add(b, &port, pn);
        static hal_brx_lid_mapping_entry mapping{};
        mapping.hal_port = pn;
        // Adding the port makes it known by index only. The way from a lid back to a key goes
        // through this table, which maps the lid to the port index.
        ASSERT_EQ(1, hash_table_add(lids_ht, &port.lid, sizeof(port.lid), &mapping));
        const hal_brx_port_info_entry *p5 = hal_brx_port_get(b, pn);
        ASSERT_EQ(&port, p5);
        const std::string name = "p5";

        hal_if_key svi;
        hal_brx_if_svi_key_make(10, 3, &svi);
        hal_if_key bond;
        hal_brx_bond_if_key_make(7, 30, 0, &bond);
        hal_if_key bond_base;
        hal_brx_bond_if_key_make(7, 0, 0, &bond_base);
        // Valid indexes run from 0 to count - 1, so this key names a port that does not exist.
        const hal_if_key gone = port_key(count, 100);
        // VLAN parts that are 0 are left out of a name. An SVI, and a port without a record, fall
        // back to the key's own string form.
        struct row {
            hal_if_key key;
            std::string name;
        } rows[] = {
            {port_key(pn, 100, 20), name + ".100.20"}, {port_key(pn, 0, 20), name + ".20"},
            {port_key(pn, 100), name + ".100"},        {port_key(pn), name},
            {bond, "BOND7.30"},                       {bond_base, "BOND7"},
            {svi, key_str(svi)},                      {gone, key_str(gone)},
        };
        kestd_log_clear();
        for (const row &r : rows) {
            char buf[64];
            EXPECT_EQ(r.name, hal_brx_if_key_to_ifname(&r.key, buf, sizeof(buf))) << key_str(r.key);
        }
        // Naming is quiet, also for the key of a port that is gone.
        EXPECT_EQ(0u, log_count(""));
        // Four bytes hold three characters and the terminator, so "p5.100.20" is cut to "p5." and
        // nothing is written past the end.
        char small[4];
        EXPECT_EQ(rows[0].name.substr(0, 3), hal_brx_if_key_to_ifname(&rows[0].key, small, sizeof(small)));

        // Lid to key and back.
        hal_if_key k;
        EXPECT_TRUE(hal_brx_lid_to_if_key(b, p5->lid, 100, &k));
        EXPECT_EQ(0, std::memcmp(&k, &rows[2].key, sizeof(k)));
        EXPECT_TRUE(hal_brx_lid_to_if_key_quiet(b, p5->lid, 100, 20, &k));
        EXPECT_EQ(0, std::memcmp(&k, &rows[0].key, sizeof(k))) << key_str(k) << " / " << key_str(rows[0].key);
        hal_brx_if_lid_info info;
        EXPECT_TRUE(hal_brx_if_key_to_lid(b, &rows[0].key, &info));
        EXPECT_EQ(p5->lid, info.lid);
        EXPECT_EQ(100u, info.ext_vlan);
        EXPECT_EQ(pn, info.port);
        EXPECT_EQ(p5->bond_id, info.bond_id);
        EXPECT_EQ(p5->flags, info.flags);
        EXPECT_EQ(p5->swid, info.swid);
        // A bond without its record: the LAG flag, no lid.
        EXPECT_FALSE(hal_brx_if_key_to_lid(b, &bond, &info));
        EXPECT_EQ(HAL_BRX_IF_LID_FLAG_LAG, info.flags);
        EXPECT_EQ(0u, info.lid);
        EXPECT_FALSE(hal_brx_if_key_to_lid(b, &svi, &info));

        // An unknown port lid is logged by the plain form only.
        const uint32_t unknown = 0x7777;
        // The quiet form goes first, because the plain form writes the very line whose absence is
        // checked here.
        EXPECT_FALSE(hal_brx_lid_to_if_key_quiet(b, unknown, 0, 0, &k));
        EXPECT_FALSE(logged("ERR unrecognized lid 0x7777"));
        EXPECT_FALSE(hal_brx_lid_to_if_key(b, unknown, 0, &k));
        EXPECT_TRUE(logged("ERR unrecognized lid 0x7777"));

        EXPECT_EQ(100u, hal_brx_if_key_ext_vlan(b, &rows[0].key));
        EXPECT_EQ(20u, hal_brx_if_key_i_vlan(b, &rows[0].key));
        // The SVI was made with VLAN 10, yet both calls answer 0 for it.
        EXPECT_EQ(0u, hal_brx_if_key_ext_vlan(b, &svi));
        EXPECT_EQ(0u, hal_brx_if_key_i_vlan(b, &svi));
    });
}

} // namespace
