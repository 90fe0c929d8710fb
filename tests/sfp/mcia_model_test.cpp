// The simulated chip's MCIA answers: a module's EEPROM addressed by I2C
// address, page and device address, the checks a chip makes on a request,
// an empty cage and firmware-busy answers.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <kq_sim.h>
#include <kq_sim_module.h>
#include <kqd.h>

namespace {

// Each test starts with one module loaded, in slot 0 as module 3 of device 1, and reads it through
// the driver's register call instead of looking into the simulator.
class MciaModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, kq_sim_board_select("corvane2"));
        // 640 bytes are the 256 reached through page 0 plus three further upper pages of 128
        // bytes, so page 3 is the last one with content.
        image_.resize(640);
        // The factor 5 is odd, so the values within a block of 256 bytes all differ. Adding i /
        // 256 also separates equal positions in neighbouring blocks: byte 0 is 0 and byte 256 is
        // 1.
        for (size_t i = 0; i < image_.size(); ++i)
            image_[i] = static_cast<uint8_t>(i * 5 + i / 256);
        ASSERT_EQ(0, kq_sim_module_eeprom_load(1, 0, 3, image_.data(), image_.size()));
    }
    void TearDown() override { kq_sim_reset(); }

    // One read of module 3; the driver status, the record answered.
    static kqd_status_t read(uint8_t i2c, uint8_t page, uint16_t addr, uint16_t size, kqd_reg_mcia_t &reg)
    {
        // Clearing the record first keeps the data and status of an earlier read from passing as
        // this one's answer.
        reg = {};
        reg.module = 3;
        reg.i2c_addr = i2c;
        reg.page = page;
        reg.dev_addr = addr;
        reg.size = size;
        kqd_reg_meta_t meta{};
        meta.access_cmd = KQD_REG_ACCESS_GET;
        meta.dev_id = 1;
        return kqd_access_reg_mcia(&reg, &meta, 1, nullptr, nullptr);
    }

    // The first n bytes of the answer, in EEPROM order.
    static std::vector<uint8_t> bytes(const kqd_reg_mcia_t &reg, size_t n)
    {
        std::vector<uint8_t> out;
        // The first byte sits in the top bits of each 32-bit word. Byte 5, for example, is in word
        // 1 and is shifted down by 16.
        for (size_t i = 0; i < n; ++i)
            out.push_back(static_cast<uint8_t>(reg.data[i / 4] >> (24 - 8 * (i % 4))));
        return out;
    }

    std::vector<uint8_t> image_;
};

TEST_F(MciaModel, AddressesTheImageAsTheChipDoes)
{
    struct row {
        uint8_t i2c, page;
        uint16_t addr, size;
        size_t at;  // image offset of the first byte
    };
    // From address 128 up the offset is page * 128 + address, so page 1 address 172 gives 300. I2C
    // address 0x51 starts at offset 256, so its address 44 reaches the same byte.
    const row table[] = {
        {0x50, 0, 0, 48, 0},     {0x50, 7, 100, 8, 100},  // the lower page ignores the page
        {0x50, 0, 200, 8, 200},  {0x50, 1, 172, 4, 300},  {0x50, 3, 252, 4, 636},
        {0x51, 0, 44, 4, 300},
    };
    for (const row &r : table) {
        kqd_reg_mcia_t reg;
        ASSERT_EQ(KQD_STATUS_SUCCESS, read(r.i2c, r.page, r.addr, r.size, reg)) << r.at;
        EXPECT_EQ(0, reg.status) << r.at;
        EXPECT_EQ(std::vector<uint8_t>(image_.begin() + r.at, image_.begin() + r.at + r.size), bytes(reg, r.size))
            << r.at;
        EXPECT_EQ(r.page, reg.page) << "the answer keeps the request's addressing";
    }
    kqd_reg_mcia_t reg;
    // Page 4 address 128 is offset 640, the first byte behind the image.
    ASSERT_EQ(KQD_STATUS_SUCCESS, read(0x50, 4, 128, 4, reg));
    EXPECT_EQ(std::vector<uint8_t>(4, 0), bytes(reg, 4)) << "past the image the module answers zeroes";
}

TEST_F(MciaModel, RefusesWhatAChipRefuses)
{
    struct row {
        uint8_t i2c, page;
        uint16_t addr, size;
    };
    // In order: no bytes, one more than the 48 accepted above, a read ending at 260 and so past
    // 256, a page other than 0 on 0x51, and an I2C address the module doesn't answer.
    const row table[] = {
        {0x50, 0, 0, 0}, {0x50, 0, 0, 49}, {0x50, 0, 240, 20}, {0x51, 1, 0, 4}, {0x52, 0, 0, 4},
    };
    for (const row &r : table) {
        kqd_reg_mcia_t reg;
        EXPECT_EQ(KQD_STATUS_PARAM_ERROR, read(r.i2c, r.page, r.addr, r.size, reg)) << r.addr << " " << r.size;
    }
}

TEST_F(MciaModel, EmptyCageAndBusyFirmware)
{
    kqd_reg_mcia_t reg;
    // The last argument is the number of busy answers, so two reads fail and the third gets
    // through.
    ASSERT_EQ(0, kq_sim_module_fw_busy_set(1, 0, 3, 2));
    EXPECT_EQ(KQD_STATUS_FW_BUSY, read(0x50, 0, 0, 4, reg));
    EXPECT_EQ(KQD_STATUS_FW_BUSY, read(0x50, 0, 0, 4, reg));
    EXPECT_EQ(KQD_STATUS_SUCCESS, read(0x50, 0, 0, 4, reg));

    ASSERT_EQ(0, kq_sim_module_eeprom_remove(1, 0, 3));
    // An empty cage is not a driver error: the call succeeds, and only the status in the record
    // tells that no module is there.
    ASSERT_EQ(KQD_STATUS_SUCCESS, read(0x50, 0, 0, 4, reg));
    EXPECT_EQ(KQ_SIM_MCIA_STATUS_NO_MODULE, reg.status);
    EXPECT_NE(0u, reg.data[0]) << "no data: the words are not the module's";

    ASSERT_EQ(0, kq_sim_module_eeprom_load(1, 0, 3, image_.data(), image_.size()));
    ASSERT_EQ(0, kq_sim_module_mcia_status_set(1, 0, 3, 9));
    ASSERT_EQ(KQD_STATUS_SUCCESS, read(0x50, 0, 0, 4, reg));
    EXPECT_EQ(9, reg.status);

    EXPECT_EQ(-1, kq_sim_module_eeprom_load(1, 0, 32, image_.data(), image_.size())) << "corvane2 has 32 modules";
    EXPECT_EQ(-1, kq_sim_module_eeprom_load(1, 1, 3, image_.data(), image_.size())) << "a fixed board has slot 0";
    EXPECT_EQ(-1, kq_sim_module_eeprom_load(1, 0, 3, image_.data(), 0));
    // The image and the forced status 9 both go with the reset, so the read below reports an empty
    // cage.
    kq_sim_reset();
    ASSERT_EQ(KQD_STATUS_SUCCESS, read(0x50, 0, 0, 4, reg));
    EXPECT_EQ(KQ_SIM_MCIA_STATUS_NO_MODULE, reg.status) << "a reset empties every cage";
}

} // namespace
