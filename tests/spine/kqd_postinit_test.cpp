// Driver post-initialisation: the device path table, profiles and the
// switch partitions, as the driver's call log shows them.
#include <cerrno>
#include <cstring>

#include <kq_api.h>

#include "core/hal_brx_platform.h"
#include "core/hal_brx_platform_kqd.h"
#include "core/hal_brx_platform_sdk.h"
#include "spine_fixture.h"

namespace spine {
namespace {

// Brings a board up against a simulated driver and SDK and checks driver post-initialisation by
// what it leaves behind: the numbered kqd_ioctl commands, the partition table in brx_swid_kvec,
// the configuration block given to the SDK and the log lines. A normal start sends the path
// commands, then the profile commands, then one command per partition. The other tests cut that
// sequence short with a warm start or an injected error, or vary the partitions it works from.
// Faults and files are set up before the bring-up that meets them.
class kqd_postinit : public switch_test {};

TEST_F(kqd_postinit, sends_the_path_profile_and_partition_commands)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        // Comparing the whole vector pins both order and number: 23 and 26 twice, then 27, 28 and
        // 29 for the path table, 10 and 1 for the profiles, and 13 for the single partition. An
        // extra or moved command fails here.
        EXPECT_EQ(call_arg_nums_of("kqd_ioctl", "cmd"), (std::vector<unsigned long long>{23, 23, 26, 26, 27, 28, 29, 10, 1, 13}));
        auto paths = call_args_of("kqd_ioctl");
        ASSERT_EQ(paths.size(), 10u);
        EXPECT_EQ(paths[0], "cmd=23 dev=1 kind=1 pci=0x420248 local=0");
        EXPECT_EQ(paths[1], "cmd=23 dev=1 kind=3 pci=0x420248 local=1");
        EXPECT_EQ(paths[7], "cmd=10 dev=1");
        EXPECT_EQ(paths[9], "cmd=13 dev=1 swid=0 port=448");
        EXPECT_EQ(brx_swid_kvec.count, 1u);
        // The access-control bracket around the kernel path table.
        EXPECT_EQ(call_args_of("kqd_dpt_set_access_control"), (std::vector<std::string>{"dev=1 access=2", "dev=1 access=2"}));

        uint8_t block[KQ_API_SDK_INIT_SIZE];
        ASSERT_EQ(kq_sim_sdk_init_block(block, sizeof block), sizeof block);
        EXPECT_EQ(block[HAL_BRX_SDK_CFG_PCI_PROFILE_DEV_ID], 1);
        EXPECT_EQ(block[HAL_BRX_SDK_CFG_DEV_PROFILE_DEV_ID], 1);
        uint32_t issu[2];
        // The block is a plain byte array, so the 32-bit flags are copied out rather than read
        // through a cast pointer, which could be misaligned.
        std::memcpy(&issu[0], block + HAL_BRX_SDK_CFG_ISSU_FLAG_A, 4);
        std::memcpy(&issu[1], block + HAL_BRX_SDK_CFG_ISSU_FLAG_B, 4);
        EXPECT_EQ(issu[0], 0u);
        EXPECT_EQ(issu[1], 0u);
    });
}

TEST_F(kqd_postinit, warm_start_skips_reset_profile_and_partitions)
{
    // A warm start as the start-mode decision takes it: warm requested, the
    // SDK's fast-boot parameter set, first start of this boot.
    file("/sys/module/kq_core/parameters/fast_boot", "1\n");
    // a warm start needs a lane cache with at least one usable port
    file("/etc/brx/dev_port_cache", "1 1 0 0 4 0 xe1 0 0 4:15:1:0:0 0 0:0:0 0:1:0 0:2:0 0:3:0 0:0:0 0:0:0 0:0:0 0:0:0\n");
    isolated([&] {
        my_mode = KESTD_MODE_WARM;
        ASSERT_NE(bring_up(), nullptr);
        ASSERT_EQ(issu_start, 1);
        // The seven path commands match the cold start. 10, 1 and 13 are absent, so the partition
        // count of 1 below comes from collecting the partitions without sending their command.
        EXPECT_EQ(call_arg_nums_of("kqd_ioctl", "cmd"), (std::vector<unsigned long long>{23, 23, 26, 26, 27, 28, 29}));
        EXPECT_EQ(brx_swid_kvec.count, 1u) << "partitions are still collected";
        EXPECT_TRUE(logged("ISSU: warm warm"));
        uint8_t block[KQ_API_SDK_INIT_SIZE];
        ASSERT_EQ(kq_sim_sdk_init_block(block, sizeof block), sizeof block);
        uint32_t a, b;
        std::memcpy(&a, block + HAL_BRX_SDK_CFG_ISSU_FLAG_A, 4);
        std::memcpy(&b, block + HAL_BRX_SDK_CFG_ISSU_FLAG_B, 4);
        EXPECT_EQ(a, 1u);
        EXPECT_EQ(b, 1u);
    });
}

// A device the first probe does not find ends post-initialisation with
// success, and SDK initialisation goes on.
TEST_F(kqd_postinit, absent_device_on_first_probe_ends_with_success)
{
    // ONCE limits the error to the first command 23, which a normal start sends twice. ENODEV
    // there ends the command sequence without failing the bring-up.
    kq_sim_fault_errno_set("kqd_ioctl:23", ENODEV, KQ_SIM_FAULT_ONCE, 0);
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        EXPECT_EQ(call_arg_nums_of("kqd_ioctl", "cmd"), (std::vector<unsigned long long>{23}));
        EXPECT_TRUE(logged("ERR KDPT: device 1 is not present"));
        EXPECT_EQ(brx_swid_kvec.count, 0u) << "no profile was set";
        EXPECT_EQ(kq_sim_call_count_of("kq_api_sdk_init_set"), 1u);
    });
}

// One case: the call to break, written as function:command, and the messages that must each turn
// up in the log.
struct command_failure {
    const char *target;
    std::vector<const char *> messages;
};

class kqd_postinit_failure : public switch_test, public ::testing::WithParamInterface<command_failure> {};

TEST_P(kqd_postinit_failure, fails_slot0_with_the_commands_message)
{
    kq_sim_fault_errno_set(GetParam().target, EIO, KQ_SIM_FAULT_ALWAYS, 0);
    isolated([&] {
        enumeration e = enumerate();
        ASSERT_EQ(e.found, 1);
        std::free(e.ports);
        EXPECT_EQ(hal_brx_backend_init(e.handle, 0), 0);
        for (const char *m : GetParam().messages)
            EXPECT_TRUE(logged_containing(m)) << m;
        EXPECT_TRUE(logged("ERR KQD post-initialisation failed"));
        // Unlike the absent device above, EIO stops the start before the SDK is initialised.
        EXPECT_EQ(kq_sim_call_count_of("kq_api_sdk_init_set"), 0u);
    });
}

// The messages are matched as parts of log lines, so an entry ending in "error: " need not spell
// out what follows it.
INSTANTIATE_TEST_SUITE_P(
    commands, kqd_postinit_failure,
    ::testing::Values(command_failure{"kqd_ioctl:26", {"ERR Failed to set cmd_ifc path in DP table to PCI, error: ", "ERR Failed to set kernel DPT"}},
                      command_failure{"kqd_ioctl:27", {"ERR Failed to set EMAD path in DP table", "ERR Failed to set kernel DPT"}},
                      command_failure{"kqd_ioctl:29", {"ERR Failed to set CR ACCESS path in DP table", "ERR Failed to set kernel DPT"}},
                      command_failure{"kqd_ioctl:10", {"ERR Failed to reset kq core", "ERR Failed to set kqd golden profile", "ERR Failed to set kqd profiles"}},
                      command_failure{"kqd_ioctl:1", {"ERR Failed to set pci profile in kq core", "ERR Failed to set kqd profiles"}},
                      command_failure{"kqd_ioctl:13", {"ERR kqd_ioctl error: "}}),
    [](const auto &info) {
        // A test name cannot hold a colon, so the part after it is cut out: kqd_ioctl:26 becomes
        // cmd26.
        std::string name = info.param.target;
        return "cmd" + name.substr(name.find(':') + 1);
    });

// Two partitions in the device profile: two entries, two partition commands.
TEST_F(kqd_postinit, one_partition_command_per_partition)
{
    isolated([&] {
        enumeration e = enumerate();
        ASSERT_EQ(e.found, 1);
        std::free(e.ports);
        hal_brx_platform_sdk_config *block = hal_brx_platform_sdk_config_get(e.handle);
        // The two types leave a gap at partitions 1 and 2. The table is packed, so partition 3 is
        // expected in entry 1.
        hal_brx::sdk_cfg_set<uint32_t>(block, HAL_BRX_SDK_CFG_SWID_TYPE(0), 2);
        hal_brx::sdk_cfg_set<uint32_t>(block, HAL_BRX_SDK_CFG_SWID_TYPE(3), 8);
        kq_sim_calls_clear();
        EXPECT_EQ(hal_brx_platform_kqd_postinit(e.handle), 1);
        ASSERT_EQ(brx_swid_kvec.count, 2u);
        EXPECT_EQ(brx_swid_kvec.entries[0].swid, 0);
        EXPECT_EQ(brx_swid_kvec.entries[0].type, 2u);
        EXPECT_EQ(brx_swid_kvec.entries[1].swid, 3);
        EXPECT_EQ(brx_swid_kvec.entries[1].type, 8u);
        auto args = call_args_of("kqd_ioctl");
        ASSERT_GE(args.size(), 2u);
        EXPECT_EQ(args[args.size() - 2], "cmd=13 dev=1 swid=0 port=448");
        // The port follows the entry index and not the partition number: entry 1 gets 448 + 1 =
        // 449 although its swid is 3.
        EXPECT_EQ(args[args.size() - 1], "cmd=13 dev=1 swid=3 port=449");
    });
}

TEST_F(kqd_postinit, no_partition_fails_the_profiles)
{
    isolated([&] {
        enumeration e = enumerate();
        ASSERT_EQ(e.found, 1);
        std::free(e.ports);
        hal_brx_platform_sdk_config *block = hal_brx_platform_sdk_config_get(e.handle);
        // Called straight after enumeration, before a partition type is written to the block, so
        // the collection finds nothing and answers 0 for failure.
        EXPECT_EQ(hal_brx_kqd_swids_from_profile_get(block), 0);
        EXPECT_TRUE(logged("ERR no switch partitions configured"));
        EXPECT_EQ(brx_swid_kvec.count, 0u);
    });
}

} // namespace
} // namespace spine
