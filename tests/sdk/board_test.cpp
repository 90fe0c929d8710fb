// Boards: chip detection registers per built-in board, the port layout the
// registers answer, board files, and register read-modify-write.
#include "sim_fixture.h"

#include <cstdio>
#include <fstream>

namespace {

// These tests choose or describe a simulated board and check that the driver's register calls, the
// SDK's hardware info and the simulator's own queries agree about it. The first group runs over
// the built-in boards, the second builds boards from text or a file and checks the parser's
// errors, and the third covers reading, writing and refusing registers. A board is put in place
// before the API is opened on it. Requests are built by this helper, which addresses device 1
// unless told otherwise; the successful MGIR reads pass 255 instead.
kqd_reg_meta_t meta(kqd_reg_access_cmd_t cmd, uint8_t dev = 1) { return kqd_reg_meta_t{cmd, dev, 0, {}}; }

struct BoardCase {
    // Selects the board and also becomes the suffix of the test's name.
    const char *name;
    uint16_t device_id;
    // Needed beside the device id because corvane and corvane_a1 share one id and differ only
    // here, 0xA0 against 0xA1.
    uint16_t revision;
    uint32_t chip_type;
    uint32_t ports;      // the chip's port count, as the library knows it
};

class BoardTest : public SimTest, public ::testing::WithParamInterface<BoardCase> {};

// Follows one board from its identity to its port layout. The expected values come from the table,
// while the module and lane counts are taken from the simulator, so the last part checks that the
// registers agree with it.
TEST_P(BoardTest, MgirHardwareInfoAndPorts)
{
    const BoardCase &b = GetParam();
    // Selected before the open, so that the handle is opened on the board under test.
    ASSERT_EQ(kq_sim_board_select(b.name), 0);
    ASSERT_EQ(kq_api_open(nullptr, &handle_), KQ_STATUS_SUCCESS);

    kqd_reg_mgir_t mgir{};
    kqd_reg_meta_t m = meta(KQD_REG_ACCESS_GET, 255);
    ASSERT_EQ(kqd_access_reg_mgir(&mgir, &m, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
    EXPECT_EQ(mgir.hw_revision, b.revision);
    EXPECT_EQ(mgir.device_id, b.device_id);

    kq_device_hw_info_t hw{};
    ASSERT_EQ(kq_api_device_hw_info_get(handle_, &hw), KQ_STATUS_SUCCESS);
    // For the two corvane rows the device id is the same, so the expected types can differ only if
    // the revision is taken into account.
    EXPECT_EQ(hw.chip_type, b.chip_type);

    kq_sim_device_info_t dev{};
    // The argument is a position in the board's device list, counted from 0, and not the device id
    // used in register requests.
    ASSERT_EQ(kq_sim_device_info_get(0, &dev), 0);
    EXPECT_EQ(dev.num_ports, b.ports);
    kqd_reg_query_rsrc_info_t rsrc{KQD_RSRC_ID_MAX_PORTS, 0, 0};
    // From here on requests go to device 1; the same meta is reused for every port in the loop.
    m = meta(KQD_REG_ACCESS_GET);
    ASSERT_EQ(kqd_access_reg_query_rsrc_info(&rsrc, &m, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
    EXPECT_EQ(rsrc.value, dev.num_ports);

    // The first lane of every module carries a mapped port; the others wait
    // for a split, and the chip's internal ports past the front panel have
    // no module.
    uint32_t mapped = 0;
    // Local ports are numbered from 1 up to and including num_ports.
    for (uint32_t lp = 1; lp <= dev.num_ports; ++lp) {
        kqd_reg_pspa_t pspa{};
        // A port number can exceed eight bits, so it is split: the low byte goes here and the rest
        // into lp_msb. Port 258 becomes 2 and 1, and port 516 becomes 4 and 2. Without the second
        // part port 258 would be taken for port 2.
        pspa.local_port = lp & 0xff;
        pspa.lp_msb = static_cast<uint8_t>(lp >> 8);
        ASSERT_EQ(kqd_access_reg_pspa(&pspa, &m, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
        // Swid 0 marks a port in use and adds one to the count; an unmapped port answers 255.
        mapped += pspa.swid == 0;
        kqd_reg_pmlp_t pmlp{};
        pmlp.local_port = lp & 0xff;
        pmlp.lp_msb = static_cast<uint8_t>(lp >> 8);
        ASSERT_EQ(kqd_access_reg_pmlp(&pmlp, &m, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
        if (lp > dev.modules * dev.lanes_per_module) {
            // Such a port has neither a partition nor lanes, so both registers have to say so.
            EXPECT_TRUE(pspa.swid == 255 && pmlp.width == 0) << lp;
        }
    }
    // One mapped port per module, however many lanes a module has.
    EXPECT_EQ(mapped, dev.modules);
}

// The last argument names each test after its board. GoogleTest accepts only letters, digits and
// underscores there and wants the names unique, so a new board name must fit that.
INSTANTIATE_TEST_SUITE_P(
    BuiltIn, BoardTest,
    ::testing::Values(BoardCase{"corvane", KQ_SIM_MGIR_DEVID_CORVANE, 0xA0, KQ_CHIP_TYPE_CORVANE, 64},
                      BoardCase{"corvane_a1", KQ_SIM_MGIR_DEVID_CORVANE, 0xA1, KQ_CHIP_TYPE_CORVANE_A1, 64},
                      BoardCase{"corvane2", KQ_SIM_MGIR_DEVID_CORVANE2, 0xA0, KQ_CHIP_TYPE_CORVANE2, 128},
                      BoardCase{"corvane3", KQ_SIM_MGIR_DEVID_CORVANE3, 0xA0, KQ_CHIP_TYPE_CORVANE3, 128},
                      BoardCase{"corvane4", KQ_SIM_MGIR_DEVID_CORVANE4, 0xA0, KQ_CHIP_TYPE_CORVANE4, 258},
                      BoardCase{"corvane5", KQ_SIM_MGIR_DEVID_CORVANE5, 0xA0, KQ_CHIP_TYPE_CORVANE5, 516}),
    [](const auto &info) { return std::string(info.param.name); });

class BoardFileTest : public SimTest {};

// Replaces the current board with one described in text and checks that each line of it reaches
// the matching query or register.
TEST_F(BoardFileTest, TextDescribesAnotherBoard)
{
    ASSERT_EQ(kq_sim_board_parse("# a corvane3 of a later stepping\n"
                                 "board lab3\n"
                                 "chip corvane3\n"
                                 "hw_revision 0xA2\n"
                                 "fw_status 101\n"
                                 "device 1 modules 4 lanes 2 speeds 0x24\n"),
              0)
        << kq_sim_last_error();
    kq_sim_board_info_t info{};
    ASSERT_EQ(kq_sim_board_info_get(&info), 0);
    EXPECT_STREQ(info.name, "lab3");
    EXPECT_STREQ(info.chip, "corvane3");
    EXPECT_EQ(info.mgir_device_id, KQ_SIM_MGIR_DEVID_CORVANE3);
    EXPECT_EQ(info.hw_revision, 0xA2);

    kqd_reg_mgir_t mgir{};
    kqd_reg_meta_t m = meta(KQD_REG_ACCESS_GET, 255);
    // MGIR answers before the API is opened, so the register side depends on the board alone.
    ASSERT_EQ(kqd_access_reg_mgir(&mgir, &m, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
    EXPECT_EQ(mgir.hw_revision, 0xA2);

    kq_device_hw_info_t hw{};
    ASSERT_EQ(kq_api_open(nullptr, &handle_), KQ_STATUS_SUCCESS);
    // The fw_status line makes this query fail with a boot failure, although the open succeeded
    // and MGIR was readable.
    EXPECT_EQ(kq_api_device_hw_info_get(handle_, &hw), KQ_STATUS_FW_BOOT_FAILURE);

    kqd_reg_pmlp_t pmlp{};
    // With two lanes per module, ports 1 and 2 lie on module 0 and ports 3 and 4 on module 1: (3 -
    // 1) / 2 = 1. Both lanes of port 3 therefore report module 1.
    pmlp.local_port = 3;
    m = meta(KQD_REG_ACCESS_GET);
    ASSERT_EQ(kqd_access_reg_pmlp(&pmlp, &m, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
    EXPECT_EQ(pmlp.width, 2);
    EXPECT_EQ(pmlp.module[0], 1);
    EXPECT_EQ(pmlp.module[1], 1);
    kqd_reg_ptys_t ptys{};
    ptys.local_port = 3;
    ASSERT_EQ(kqd_access_reg_ptys(&ptys, &m, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
    // The speeds value of the device line is answered unchanged as the port's capability mask.
    EXPECT_EQ(ptys.ext_eth_proto_capability, 0x24u);
    pmlp.local_port = 9;  // 4 modules x 2 lanes: no port 9
    EXPECT_EQ(kqd_access_reg_pmlp(&pmlp, &m, 1, nullptr, nullptr), KQD_STATUS_PARAM_ERROR);
}

TEST_F(BoardFileTest, FileOnDisk)
{
    // mkstemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/kqsim-board-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is wanted; the stream below opens the file again by path and closes it
    // at the end of its statement.
    close(fd);
    std::ofstream(path) << "board two_dev\nchip corvane4\ndevice 1 modules 2 lanes 8\ndevice 2 modules 1 lanes 4\n";
    ASSERT_EQ(kq_sim_board_load(path), 0) << kq_sim_last_error();
    // Removed before the checks, so the answers below have to come from the loaded board and not
    // from the file.
    std::remove(path);
    kq_sim_board_info_t info{};
    ASSERT_EQ(kq_sim_board_info_get(&info), 0);
    EXPECT_EQ(info.device_count, 2u);
    kq_sim_device_info_t d2{};
    // Position 1 is the second device line, whose id is 2. Its one module with four lanes gives
    // the four ports.
    ASSERT_EQ(kq_sim_device_info_get(1, &d2), 0);
    EXPECT_EQ(d2.dev_id, 2);
    EXPECT_EQ(d2.num_ports, 4u);
    EXPECT_EQ(kq_sim_board_load("/nonexistent/board"), -1);
}

// "devices none" states that the board has no devices, and the driver's device list then succeeds
// with nothing in it.
TEST_F(BoardFileTest, BoardWithoutDevicesListsNone)
{
    ASSERT_EQ(kq_sim_board_parse("board empty\nchip corvane2\ndevices none\n"), 0) << kq_sim_last_error();
    kq_sim_board_info_t info{};
    ASSERT_EQ(kq_sim_board_info_get(&info), 0);
    EXPECT_EQ(info.device_count, 0u);
    // A marker text: with no device to report, the name buffer must stay untouched.
    char name[KQD_DEV_NAME_LEN] = "unchanged";
    char *names[] = {name};
    // Carries the number of buffers in and the number of devices out, here from 1 to 0.
    uint32_t count = 1;
    EXPECT_EQ(kqd_get_dev_list(names, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_STREQ(name, "unchanged");
}

// Each text holds one mistake and must be refused with the exact message. Lines count from 1, and
// the missing chip is reported without a line because it shows only at the end of the text.
TEST_F(BoardFileTest, BadTextNamesTheLine)
{
    struct Case {
        const char *text;
        const char *error;
    };
    // Several rows sit just past a limit: device id 0 below 1, nine lanes above 8, and 0x1ffff
    // above the 16-bit maximum 0xffff. "devices none" is tried both before and after a device
    // line, since either order is a contradiction.
    const Case cases[] = {
        {"chip corvane\n", "line 1: 'board <name>' must come first"},
        {"board x\nchip corvane9\n", "line 2: unknown chip 'corvane9'"},
        {"board x\nchip corvane\nspeed 3\n", "line 3: unknown key 'speed'"},
        {"board x\nchip corvane\ndevice 0 modules 1 lanes 1\n", "line 3: device id must be 1..127"},
        {"board x\nchip corvane\ndevice 1 modules 1 lanes 9\n",
         "line 3: modules and lanes must be positive, lanes at most 8, ports at most 1024"},
        {"board x\nchip corvane\ndevice 1 modules 1 lanes 1\ndevice 1 modules 1 lanes 1\n",
         "line 4: device 1 given twice"},
        {"board x\nchip corvane\nhw_revision 0x1ffff\n", "line 3: bad 16-bit number for 'hw_revision'"},
        {"board x\n", "no 'chip' line"},
        {"board x\nchip corvane\ndevices some\n", "line 3: expected 'devices none'"},
        {"board x\nchip corvane\ndevices none\ndevice 1 modules 1 lanes 1\n",
         "line 4: 'devices none' with 'device' lines"},
        {"board x\nchip corvane\ndevice 1 modules 1 lanes 1\ndevices none\n",
         "line 4: 'devices none' with 'device' lines"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kq_sim_board_parse(c.text), -1) << c.text;
        EXPECT_STREQ(kq_sim_last_error(), c.error) << c.text;
    }
    EXPECT_EQ(kq_sim_board_select("corvane9"), -1);
    kq_sim_board_info_t info{};
    // All texts but the first open with a valid "board x" line, so a parser that applied lines as
    // it read them would leave the name x behind.
    ASSERT_EQ(kq_sim_board_info_get(&info), 0);
    EXPECT_STREQ(info.name, KQ_SIM_DEFAULT_BOARD) << "a refused board changes nothing";
}

class RegisterTest : public SimTest {};

// Reads a register, changes some fields and writes it back, then looks at it through a fresh
// record. Contents are kept per port, so the neighbouring port must not see the change.
TEST_F(RegisterTest, WrittenContentsAreReadBack)
{
    kqd_reg_ptasv2_t p{};
    p.local_port = 5;
    kqd_reg_meta_t get = meta(KQD_REG_ACCESS_GET), set = meta(KQD_REG_ACCESS_SET);
    // The read comes first so that fields not touched below go back with the values the chip gave.
    ASSERT_EQ(kqd_access_reg_ptasv2(&p, &get, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
    p.linkup_flow_a = p.linkup_flow_b = 1;
    p.short_tuning = 2;
    ASSERT_EQ(kqd_access_reg_ptasv2(&p, &set, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
    kqd_reg_ptasv2_t q{};
    q.local_port = 5;
    ASSERT_EQ(kqd_access_reg_ptasv2(&q, &get, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
    EXPECT_EQ(q.short_tuning, 2);
    EXPECT_EQ(q.linkup_flow_b, 1);
    // q still holds 2 from port 5, so a 0 afterwards shows that the answer overwrote it.
    q.local_port = 6;
    ASSERT_EQ(kqd_access_reg_ptasv2(&q, &get, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
    EXPECT_EQ(q.short_tuning, 0) << "another port keeps its own contents";

    kqd_reg_tngcr_t t{};
    t.nve_enc_orig = 1;
    t.nve_enc_orig_we = 1;
    ASSERT_EQ(kqd_access_reg_tngcr(&t, &set, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
    kqd_reg_tngcr_t back{};
    // Read through the simulator's own access by register name, which confirms the stored contents
    // without another driver call. The index is 0 because the request carried no port.
    ASSERT_EQ(kq_sim_reg_read(1, "tngcr", 0, &back, sizeof back), 0);
    EXPECT_EQ(back.nve_enc_orig, 1);
}

// The simulator's write changes what later driver reads answer, until a reset. Tests can use this
// to present contents that the board itself would not give.
TEST_F(RegisterTest, TestsCanChangeWhatTheChipAnswers)
{
    kqd_reg_mgir_t mgir{};
    // Starting from the present contents keeps the other fields when the record is written back
    // whole.
    ASSERT_EQ(kq_sim_reg_read(1, "mgir", 0, &mgir, sizeof mgir), 0);
    mgir.device_id = 0x1234;
    ASSERT_EQ(kq_sim_reg_write(1, "mgir", 0, &mgir, sizeof mgir), 0);
    kqd_reg_mgir_t got{};
    kqd_reg_meta_t m = meta(KQD_REG_ACCESS_GET, 255);
    ASSERT_EQ(kqd_access_reg_mgir(&got, &m, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
    EXPECT_EQ(got.device_id, 0x1234);
    kq_sim_reset();
    // got still holds 0x1234 from the read before the reset, so the check passes only if the
    // register is answered anew with the board's id.
    ASSERT_EQ(kqd_access_reg_mgir(&got, &m, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
    EXPECT_EQ(got.device_id, KQ_SIM_MGIR_DEVID_CORVANE2);

    kqd_reg_mcia_t mcia{};
    mcia.module = 2;
    mcia.data[0] = 0x11223344;
    // The index is the module number here, matching the module field in the record.
    ASSERT_EQ(kq_sim_reg_write(1, "mcia", 2, &mcia, sizeof mcia), 0);
    kqd_reg_mcia_t req{};
    req.module = 2;
    // The stored record left the address and size at zero, so finding the request's values in the
    // answer shows that they were not overwritten by the stored ones.
    req.i2c_addr = 0x50;
    req.size = 48;
    m = meta(KQD_REG_ACCESS_GET);
    ASSERT_EQ(kqd_access_reg_mcia(&req, &m, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
    EXPECT_EQ(req.data[0], 0x11223344u);
    EXPECT_EQ(req.i2c_addr, 0x50) << "the answer keeps the request's addressing";
    EXPECT_EQ(req.size, 48);

    // An unknown register name, a size one byte short of the record and a device the board does
    // not have are each refused. The size must match, so callers pass sizeof of the right type.
    EXPECT_EQ(kq_sim_reg_write(1, "nosuch", 0, &mcia, sizeof mcia), -1);
    EXPECT_EQ(kq_sim_reg_write(1, "mcia", 2, &mcia, sizeof mcia - 1), -1);
    EXPECT_EQ(kq_sim_reg_write(7, "mcia", 2, &mcia, sizeof mcia), -1);
}

// Each request is wrong in one respect, so its status can be traced to that. A known command that
// the register does not support and a command value that does not exist give different statuses.
TEST_F(RegisterTest, RefusedAccesses)
{
    kqd_reg_mgir_t mgir{};
    kqd_reg_pspa_t pspa{};
    pspa.local_port = 1;
    kqd_reg_meta_t get = meta(KQD_REG_ACCESS_GET), set = meta(KQD_REG_ACCESS_SET);
    kqd_reg_meta_t other_dev = meta(KQD_REG_ACCESS_GET, 5), bad_cmd{9, 1, 0, {}};
    EXPECT_EQ(kqd_access_reg_mgir(&mgir, &set, 1, nullptr, nullptr), KQD_STATUS_ACCESS_CMD_UNSUPPORTED);
    EXPECT_EQ(kqd_access_reg_mgir(&mgir, &bad_cmd, 1, nullptr, nullptr), KQD_STATUS_INVALID_ACCESS_CMD);
    EXPECT_EQ(kqd_access_reg_mgir(nullptr, &get, 1, nullptr, nullptr), KQD_STATUS_PARAM_ERROR);
    EXPECT_EQ(kqd_access_reg_mgir(&mgir, nullptr, 1, nullptr, nullptr), KQD_STATUS_PARAM_ERROR);
    // The port is valid here and in the next call, which leaves the count of 2 and then the device
    // id as the only reason for refusal.
    EXPECT_EQ(kqd_access_reg_pspa(&pspa, &get, 2, nullptr, nullptr), KQD_STATUS_PARAM_ERROR);
    EXPECT_EQ(kqd_access_reg_pspa(&pspa, &other_dev, 1, nullptr, nullptr), KQD_STATUS_PARAM_ERROR);
    // Port numbers start at 1, so 0 is refused even though the rest of the request is good.
    pspa.local_port = 0;
    EXPECT_EQ(kqd_access_reg_pspa(&pspa, &get, 1, nullptr, nullptr), KQD_STATUS_PARAM_ERROR);
    kqd_reg_query_rsrc_info_t r{0x9999, 0, 0};
    EXPECT_EQ(kqd_access_reg_query_rsrc_info(&r, &get, 1, nullptr, nullptr), KQD_STATUS_PARAM_ERROR);
}

}  // namespace
