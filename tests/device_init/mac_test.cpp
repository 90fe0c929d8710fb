// MAC addresses: the device MAC of the switch partitions, the system base MAC
// from the EEPROM tool, and the interface MAC rules, all through the command
// runner as argument vectors.
#include "device_init_fixture.h"
#include "port/hal_brx_backend_slots_port.h"

namespace slot = hal_brx::slot;

namespace devinit {
namespace {

// The tests call the MAC functions directly, without a bring-up, so the fixture supplies the two
// globals they read: the base MAC and the partition table. Both are saved in SetUp and put back in
// TearDown, which keeps one test's values from reaching the next.
class mac_test : public device_world {
protected:
    void SetUp() override
    {
        device_world::SetUp();
        saved_base_ = g_mac_base;
        saved_swids_ = brx_swid_kvec;
        // one Ethernet partition, then one of another type that ends the walk
        swids_[0] = {0, 2, 0};
        swids_[1] = {1, 8, 0};
        // The table now refers to swids_, a member of this fixture, so it must not outlive the
        // test object.
        brx_swid_kvec = {2, 2, swids_};
    }
    void TearDown() override
    {
        g_mac_base = saved_base_;
        brx_swid_kvec = saved_swids_;
        device_world::TearDown();
    }

    // Scripts the answer to the EEPROM tool call; it has to run before hal_brx_get_base_mac, which
    // issues that command.
    static void eeprom_says(const char *out, int status = 0)
    {
        const char *prefix[] = {"/usr/velorin/bin/vexrom", "-a", nullptr};
        kestd_cmd_script(prefix, status, out);
    }

    uint64_t saved_base_ = 0;
    hal_brx_swid_kvec saved_swids_{};
    hal_brx_swid_entry swids_[2]{};
};

TEST_F(mac_test, partition_mac_is_formatted_from_the_parsed_bytes)
{
    hal_brx_device_config row{};
    // Bytes below 0x10 show the zero padding: 0xb has to come out as "0b".
    const uint8_t mac[6] = {0x00, 0x02, 0x1c, 0x0a, 0xb, 0xc0};
    std::memcpy(row.mac_addr, mac, 6);
    // the text the parser kept plays no part
    std::snprintf(row.mac_addr_str, sizeof(row.mac_addr_str), "x; reboot");
    EXPECT_EQ(hal_brx_device_mac_addresses_set(&row), 1);
    ASSERT_EQ(kestd_cmd_count(), 1u) << "only the Ethernet partition before the first other one";
    // Comparing argument by argument shows where each one begins and ends, which the joined
    // command text cannot.
    const std::vector<std::string> argv{"ifconfig", "swid0_eth", "hw", "ether", "00:02:1c:0a:0b:c0"};
    ASSERT_EQ(kestd_cmd_argc(0), argv.size());
    for (size_t j = 0; j < argv.size(); ++j)
        EXPECT_EQ(kestd_cmd_arg(0, j), argv[j]);

    // The prefix holds only the program name, so the scripted status 1 applies whatever arguments
    // follow. The setter reports failure as 0 and success as 1, the reverse of
    // hal_brx_port_set_mac, which returns 0 on success.
    const char *prefix[] = {"ifconfig", nullptr};
    kestd_cmd_script(prefix, 1, "");
    EXPECT_EQ(hal_brx_device_mac_addresses_set(&row), 0);
    EXPECT_TRUE(logged_containing("ERR Failed running \"ifconfig swid0_eth hw ether 00:02:1c:0a:0b:c0\"."));
}

// Whatever the text looked like, all-zero bytes are refused before any command.
TEST_F(mac_test, zero_device_mac_is_refused)
{
    for (const char *text : {"00:00:00:00:00:00", "", "0:0:0:0:0:0"}) {
        hal_brx_device_config row{};
        std::snprintf(row.mac_addr_str, sizeof(row.mac_addr_str), "%s", text);
        kestd_log_clear();
        EXPECT_EQ(hal_brx_device_mac_addresses_set(&row), 0) << text;
        EXPECT_TRUE(logged_containing("ERR Error mac cannot be 00:00:00:00:00:00")) << text;
    }
    EXPECT_EQ(kestd_cmd_count(), 0u);
}

TEST_F(mac_test, base_mac_comes_from_the_eeprom_tool)
{
    eeprom_says("1c:34:da:00:ff:fe\nother line\n");
    hal_brx_get_base_mac();
    ASSERT_EQ(kestd_cmd_count(), 1u);
    EXPECT_EQ(commands()[0], "/usr/velorin/bin/vexrom -a");
    EXPECT_EQ(kestd_cmd_argc(0), 2u);
    // The first byte of the text is the most significant: 1c:34:da:00:ff:fe becomes
    // 0x1c34da00fffe, while g_base_mac_addr holds the same bytes in text order. The tool's second
    // line has no effect.
    EXPECT_EQ(g_mac_base, 0x1c34da00fffeull);
    const uint8_t want[6] = {0x1c, 0x34, 0xda, 0x00, 0xff, 0xfe};
    EXPECT_EQ(std::memcmp(g_base_mac_addr, want, 6), 0);
    EXPECT_TRUE(logged_containing("syseeprom base-mac-address 1c:34:da:00:ff:fe"));
}

// A short line or a tool that fails keeps the value the base MAC had.
TEST_F(mac_test, base_mac_unchanged_without_a_usable_line)
{
    struct {
        const char *out;
        int status;
        const char *message;
    } const cases[] = {
        {"short\n", 0, "hal_brx_get_base_mac get base mac failed  "},
        {"", 127, "ERR hal_brx_get_base_mac get base mac failed  "},
    };
    for (const auto &c : cases) {
        kestd_test_reset();
        // Set again for each case, so a value overwritten by a failed read would show.
        g_mac_base = 0x1c34da00fffeull;
        eeprom_says(c.out, c.status);
        hal_brx_get_base_mac();
        EXPECT_TRUE(logged_containing(c.message)) << c.message;
        EXPECT_EQ(g_mac_base, 0x1c34da00fffeull);
    }
}

struct assigned_case {
    const char *address;    // contents of /sys/class/net/swp1/address; nullptr: no file
    uint8_t assigned;
};

TEST_F(mac_test, address_already_assigned)
{
    // One nonzero byte is enough to count as assigned. A text with fewer than six bytes and a
    // missing file both count as unassigned.
    const assigned_case cases[] = {
        {"00:00:00:00:00:00\n", 0},
        {"0a:00:00:00:00:00\n", 1},
        {"0:0:0\n", 0},
        {nullptr, 0},
    };
    for (const assigned_case &c : cases) {
        // Clears the file of the previous case, otherwise the nullptr case would still find one.
        std::filesystem::remove_all(root_ + "/sys/class/net/swp1");
        if (c.address)
            file("/sys/class/net/swp1/address", c.address);
        EXPECT_EQ(hal_brx_check_if_mac_addr_assigned("swp1"), c.assigned) << (c.address ? c.address : "no file");
    }
}

TEST_F(mac_test, interface_mac_is_the_base_plus_the_index)
{
    // 0xffffffffffff + 1 is 0x1000000000000, whose low 48 bits are all zero. Bytes are printed
    // here without padding, unlike in the partition MAC command.
    g_mac_base = 0xffffffffffffull;
    EXPECT_EQ(hal_brx_port_set_mac("swp1", 1), 0);
    ASSERT_EQ(kestd_cmd_count(), 1u);
    EXPECT_EQ(commands()[0], "ifconfig swp1 hw ether 0:0:0:0:0:0") << "the carry out of 48 bits is dropped";

    // 0x1c34da00ff00 + 0x11 is 0x1c34da00ff11, and its zero byte is printed as a single 0.
    g_mac_base = 0x1c34da00ff00ull;
    EXPECT_EQ(hal_brx_port_set_mac("swp2s1", 0x11), 0);
    EXPECT_EQ(commands()[1], "ifconfig swp2s1 hw ether 1c:34:da:0:ff:11");

    // an interface with an address keeps it
    file("/sys/class/net/swp3/address", "1c:34:da:00:ff:12\n");
    // Keeping the existing address still returns 0, so the unchanged command count is what proves
    // that nothing was run.
    EXPECT_EQ(hal_brx_port_set_mac("swp3", 5), 0);
    EXPECT_EQ(kestd_cmd_count(), 2u);
    EXPECT_TRUE(logged_containing("swp3 mac already assigned returning"));
}

TEST_F(mac_test, base_mac_slot_takes_the_interface_down_and_up)
{
    g_mac_base = 0x1c34da00ff00ull;
    // Taking the function from the backend's table also checks that the slot is wired to it.
    auto fn = hal_brx::backend_slot<slot::port_set_base_mac>(hal_brx_backend_ops);
    ASSERT_EQ(fn, &hal_brx_port_set_base_mac);
    // The prefix reaches as far as "up", so the status 3 belongs to the last command alone and not
    // to the two before it.
    const char *up[] = {"ifconfig", "eth0", "up", nullptr};
    kestd_cmd_script(up, 3, "");
    EXPECT_EQ(fn(nullptr, "eth0"), 3) << "the status of the last command";
    EXPECT_EQ(commands(), (std::vector<std::string>{"ifconfig eth0 down", "ifconfig eth0 hw ether 1c:34:da:0:ff:0",
                                                    "ifconfig eth0 up"}));
}

// A name from the daemon that is not a plain interface name reaches neither a
// command nor a /sys path.
TEST_F(mac_test, names_carrying_shell_text_are_refused)
{
    // "sixteen_chars_ab" is one character too long: a Linux interface name has at most 15
    // characters plus the terminator. The 15-character name in the accepted list below marks the
    // other side of that limit.
    for (const char *name : {"eth0;reboot", "eth0 down", "$(reboot)", "../../etc", "a/b", "", "sixteen_chars_ab",
                             "eth0`x`", "eth0|x"}) {
        kestd_log_clear();
        EXPECT_NE(hal_brx_port_set_base_mac(nullptr, name), 0) << name;
        EXPECT_TRUE(logged_containing("ERR hal_brx_port_set_base_mac: invalid interface name refused")) << name;
        EXPECT_NE(hal_brx_port_set_mac(name, 0), 0) << name;
        // A refused name gives the same 0 as an interface without an address, so this result alone
        // does not tell the two apart.
        EXPECT_EQ(hal_brx_check_if_mac_addr_assigned(name), 0) << name;
    }
    EXPECT_EQ(hal_brx_port_set_base_mac(nullptr, nullptr), -1);
    EXPECT_EQ(kestd_cmd_count(), 0u);
    for (const char *name : {"swp1", "swp12s3", "br-0.100", "eth_0", "fifteen_chars_a"})
        EXPECT_EQ(hal_brx_ifname_valid(name), 1) << name;
}

} // namespace
} // namespace devinit
