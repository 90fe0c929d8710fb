// Port numbering: hal port, local port, lid, system port, port VLAN, slot.
#include "port_fixture.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "backend/brx/port/hal_brx_port_conf.h"

namespace {

using testsupport::log_count;
using port_test::PortWorld;

// Runs on the shared simulated port world. Entry n of dev_port belongs to local port n + 1, so the
// tests move between three numbers for one port: hal port 4, local port 5 and lid 0x10005.
class PortIds : public PortWorld {};

TEST_F(PortIds, HalPortsAndLids)
{
    hal_brx_port_info_entry *p = dev_port(4);
    p->lid = 0x10005;
    std::strcpy(p->sdk_intf, "xe5");
    engine_add(p, 4);

    // The CPU port has a lid of its own, while hal port 5 was not added to the engine and answers
    // 0.
    struct {
        uint32_t hal_port;
        uint32_t lid;
    } const to_lid[] = {{4, 0x10005}, {HAL_BRX_PORT_CPU, 0x10000}, {5, 0}};
    for (const auto &c : to_lid)
        EXPECT_EQ(c.lid, hal_brx_hal2lid(nullptr, c.hal_port)) << c.hal_port;

    // 77 is a marker that shows whether a failed lookup writes to its output.
    uint32_t hal_port = 77;
    EXPECT_EQ(nullptr, hal_brx_lid2hal(0x10006, &hal_port));
    EXPECT_EQ(77u, hal_port);   // untouched when unknown
    EXPECT_EQ(hal_brx_backend_get(), hal_brx_lid2hal(0x10005, &hal_port));
    EXPECT_EQ(4u, hal_port);

    uint32_t out = 0;
    hal_brx_port2hal(p, &out);
    EXPECT_EQ(4u, out);
    EXPECT_EQ(5u, hal_brx_hal2local_port(4));
    EXPECT_EQ(4u, hal_brx_local_port2hal(5));
    EXPECT_EQ(0x10000u, hal_brx_phy2lid(dev_, 0));
    // Bit 10 of 0x405 must not reach the lid: only the port part, 5, does.
    EXPECT_EQ(0x10005u, hal_brx_phy2lid(dev_, 0x405));
    EXPECT_EQ(5u, hal_brx_lid_phy_get(0x10005));
}

TEST_F(PortIds, SystemPorts)
{
    // With 8/4, lid 0x20005 gives 2 << 12 = 0x2000 for the device plus (5 - 1) << 4 = 0x40 for the
    // port, so 0x2040. The 16/0 rows instead keep the port number itself, not the number less one.
    struct {
        uint8_t a, b;
        uint32_t lid;
        uint16_t sysport;
    } const cases[] = {
        {16, 0, (1u << 16) | 5, 5},
        {16, 0, (3u << 16) | 0x3FF, 0x3FF},
        {8, 4, (2u << 16) | 5, 0x2040},
        {8, 0, (1u << 16) | 1, 0x100},
        {20, 12, (1u << 16) | 5, 0x4000},   // s = 32: the device part shifts out whole
    };
    for (const auto &c : cases) {
        sdk_bits_set(c.a, c.b);
        EXPECT_EQ(c.sysport, hal_brx_lid2sysport(c.lid)) << int(c.a) << "/" << int(c.b) << " lid 0x" << std::hex << c.lid;
    }
}

TEST_F(PortIds, LidTypesAndPortVlan)
{
    // In these rows the top four bits of the lid pick the type: 0 network, 1 lag, 2 vport, 3
    // vport-lag, 8 nve.
    struct {
        uint32_t lid;
        const char *type;
    } const cases[] = {{0x10005, "network"}, {0x10000100, "lag"}, {0x20010005, "vport"},
                       {0x30010005, "vport-lag"}, {0x80010000, "nve"}, {0x40000000, "invalid"}};
    for (const auto &c : cases)
        EXPECT_STREQ(c.type, hal_brx_lid_type_str(c.lid));
    EXPECT_EQ(4105, hal_brx_port_vlan_get(0x10005));
    // Only the low ten bits count, so a lid of all ones adds 0x3FF and cannot run further past the
    // base of 4100.
    EXPECT_EQ(4100 + 0x3FF, hal_brx_port_vlan_get(0xFFFFFFFF));
    EXPECT_EQ(1, hal_brx_port_num_from_zero(nullptr));
}

TEST_F(PortIds, SlotFromPorttabName)
{
    // The slot is the number between "sw" and "p". No digits before the "p" means slot 0 without a
    // warning, whereas a written 0 or 9 is warned about but still returned. A name that cannot be
    // parsed gives 255.
    struct {
        const char *porttab_name;   // nullptr: the port has no row
        uint8_t slot;
        const char *warning;
    } const cases[] = {
        {"sw3p1", 3, nullptr},
        {"swp12", 0, nullptr},
        {"sw9p1", 9, "WARN bad slot 9 for sw9p1"},
        {"sw0p1", 0, "WARN bad slot 0 for sw0p1"},
        {"swXp1", 255, "WARN bad slot 255 for swXp1"},
        {"sw", 255, "WARN bad slot 255 for sw"},
        {nullptr, 255, "ERR no porttab entry for xe17 unit 0"},
    };
    hal_brx_port_info_entry *p = dev_port(16);
    p->device = dev_;
    std::strcpy(p->sdk_intf, "xe17");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.porttab_name ? c.porttab_name : "(none)");
        kestd_log_clear();
        // The swp1 row is in every version of the file, so the case without an xe17 row tests a
        // missing entry, not an empty table.
        file(porttab_path, std::string("swp1 xe1 0\n") +
                                     (c.porttab_name ? std::string(c.porttab_name) + " xe17 0\n" : ""));
        ASSERT_EQ(1, hal_brx_porttab_read());
        EXPECT_EQ(c.slot, hal_brx_port_slot_get(p));
        if (c.warning) {
            EXPECT_EQ(1u, log_count(c.warning));
        } else {
            EXPECT_EQ(0u, kestd_log_find(-1, KESTD_LOG_WARN, "WARN"));
        }
    }
}

// With no porttab rows the slot comes from the lane cache: 255 and a warning while the cache has
// nothing for the port, then the cached 2.
TEST_F(PortIds, SlotFromLaneCacheWithoutPorttab)
{
    hal_brx_port_info_entry *p = dev_port(16);
    ASSERT_EQ(0u, num_porttab);
    EXPECT_EQ(255, hal_brx_port_slot_get(p));
    EXPECT_EQ(1u, log_count("WARN num_porttab: 0"));
    cache_label(17, 2, 5);
    EXPECT_EQ(2, hal_brx_port_slot_get(p));
}

}  // namespace
