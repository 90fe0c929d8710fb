// The transceivers in the front-panel modules: the EEPROM images MCIA reads
// answer from (installed as the driver's MCIA model), the status an empty or
// failing cage answers, firmware-busy answers, and the capability flags the
// management interface reports per module.
#include <kq_api_mgmt_module.h>
#include <kq_sim_module.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Answers module EEPROM reads from an image kept per cage, and reports capability flags per
// module. mcia_read is installed as the driver's model during static initialisation; it looks the
// cage up by device, slot and module and decides in a fixed order: busy, bad parameters, failing
// status or no image, then data. The kq_sim functions prepare those states through with_cage,
// which checks the module and holds the model lock. Capability flags sit in a separate map that
// the management call reads.
struct Cage {
    std::vector<uint8_t> image;  // empty: nothing plugged
    uint8_t status = 0;          // answered by every read when not 0
    uint32_t busy = 0;           // reads still answering firmware busy
};

using CageKey = std::tuple<uint8_t, uint8_t, uint8_t>;  // device, slot, module

struct Modules {
    std::map<CageKey, Cage> cages;
    // Keyed by slot and module without a device, because the management query names no device.
    std::map<std::pair<uint8_t, uint8_t>, kq_mgmt_phy_module_capability_t> capability;
};

Modules &modules()
{
    static auto *m = new Modules;
    return *m;
}

// Size in bytes of the register's whole data field; it bounds both the accepted read size and the
// local buffer.
constexpr uint32_t kMciaMaxSize = sizeof(kqd_reg_mcia_t::data);
constexpr uint8_t kI2cLow = 0x50;
constexpr uint8_t kI2cHigh = 0x51;

// Device id 255 is refused although the capability functions look the board up under it, so a cage
// has to be addressed by another id the board knows.
bool module_exists(uint8_t dev_id, uint8_t slot_id, uint8_t module_id)
{
    const kqsim::Device *d = kqsim::board_device(dev_id);
    return dev_id != 255 && d && slot_id == 0 && module_id < d->modules;
}

// The image offset of a byte the chip addresses by (I2C address, page,
// device address).
size_t image_offset(uint8_t i2c, uint8_t page, uint32_t addr)
{
    // The image is flat: the first 128 bytes are shared by all pages and each page's upper half
    // follows. Page 0 address 200 is offset 200, and page 2 address 130 is 256 + 130 = 386. The
    // high I2C address starts at 256, so its address 10 is offset 266, the same byte as page 1
    // address 138.
    if (i2c == kI2cHigh)
        return 256 + addr;
    return addr < 128 ? addr : size_t{page} * 128 + addr;
}

kqd_status_t mcia_read(uint8_t dev_id, kqd_reg_mcia_t *reg)
{
    // Indexing creates an empty cage for a module never loaded, which then answers as having no
    // module.
    Cage &cage = modules().cages[{dev_id, reg->slot, reg->module}];
    if (cage.busy) {
        // Each busy answer uses up one of the count, and does so before the parameters are
        // checked, so a malformed read counts as well.
        --cage.busy;
        return KQD_STATUS_FW_BUSY;
    }
    const uint32_t addr = reg->dev_addr, size = reg->size;
    // The sum is taken in 32 bits, so it cannot wrap. A read must stay inside the 256-byte window:
    // address 250 takes size 6 but not 7. The high I2C address has page 0 only.
    if (size == 0 || size > kMciaMaxSize || addr + size > 256 || (reg->i2c_addr != kI2cLow && reg->i2c_addr != kI2cHigh) ||
        (reg->i2c_addr == kI2cHigh && reg->page != 0))
        return KQD_STATUS_PARAM_ERROR;
    // Zero-filled so that bytes beyond the requested size are packed as zero.
    std::array<uint8_t, kMciaMaxSize> bytes{};
    // A status that was set wins over a loaded image.
    if (cage.status || cage.image.empty()) {
        // No data: what the data words hold is not the module's.
        reg->status = cage.status ? cage.status : KQ_SIM_MCIA_STATUS_NO_MODULE;
        std::memset(reg->data, 0xA5, sizeof reg->data);
        // The register access itself succeeded; the module's failure is in reg->status, so a
        // caller has to check both.
        return KQD_STATUS_SUCCESS;
    }
    for (uint32_t i = 0; i < size; ++i) {
        const size_t at = image_offset(reg->i2c_addr, reg->page, addr + i);
        // Bytes past the end of a short image read as 0, not as an error.
        bytes[i] = at < cage.image.size() ? cage.image[at] : 0;
    }
    reg->status = 0;
    // The first byte goes into the top eight bits of a word: 0x11, 0x22, 0x33, 0x44 become
    // 0x11223344.
    for (size_t w = 0; w < std::size(reg->data); ++w)
        reg->data[w] = uint32_t{bytes[4 * w]} << 24 | uint32_t{bytes[4 * w + 1]} << 16 |
                       uint32_t{bytes[4 * w + 2]} << 8 | bytes[4 * w + 3];
    return KQD_STATUS_SUCCESS;
}

// The comma expression yields a bool, so the installation can run as the initialiser of a
// constant.
[[maybe_unused]] const bool kModel = (kqsim::mcia_model_set(&mcia_read), true);
[[maybe_unused]] const bool kReset = on_reset([] { modules() = Modules{}; });
[[maybe_unused]] const bool kCalls = calls({"kq_mgmt_phy_module_capability_get"});

// Runs f on an existing cage under the model lock; 0, or -1 for a module the
// board does not have.
template <class F>
int with_cage(uint8_t dev_id, uint8_t slot_id, uint8_t module_id, F f)
{
    std::lock_guard lock(kqsim::model_mutex());
    if (!module_exists(dev_id, slot_id, module_id))
        return -1;
    // The cage is created if needed; f must not keep the reference after it returns, since the
    // lock is released then.
    f(modules().cages[{dev_id, slot_id, module_id}]);
    return 0;
}

}  // namespace

extern "C" {

kq_status_t kq_mgmt_phy_module_capability_get(kq_api_handle_t handle, const kq_mgmt_module_id_t *id,
                                              kq_mgmt_phy_module_speed_t *admin, kq_mgmt_phy_module_speed_t *oper,
                                              kq_mgmt_phy_module_capability_t *capability)
{
    Call c("kq_mgmt_phy_module_capability_get");
    c.args("slot=%u module=%u", id ? id->slot_id : 0, id ? id->module_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!id || !capability)
            return KQ_STATUS_PARAM_NULL;
        const kqsim::Device *d = kqsim::board_device(255);
        if (!d || id->slot_id != 0 || id->module_id >= d->modules)
            return KQ_STATUS_PARAM_ERROR;
        // A module whose flags were never set reports a zeroed capability with success.
        auto it = modules().capability.find({id->slot_id, id->module_id});
        *capability = it != modules().capability.end() ? it->second : kq_mgmt_phy_module_capability_t{};
        // Admin and oper receive the same board speeds, and either pointer may be null.
        const kq_mgmt_phy_module_speed_t speeds{d->speeds, {}};
        if (admin)
            *admin = speeds;
        if (oper)
            *oper = speeds;
        c.record(capability, sizeof *capability);
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_module_eeprom_load(uint8_t dev_id, uint8_t slot_id, uint8_t module_id, const void *image, size_t len)
{
    if (!image || len == 0 || len > KQ_SIM_MODULE_EEPROM_MAX)
        return -1;
    const auto *bytes = static_cast<const uint8_t *>(image);
    // Copies the bytes, so the caller may free its image afterwards; a new load replaces the old
    // image whole.
    return with_cage(dev_id, slot_id, module_id, [&](Cage &cage) { cage.image.assign(bytes, bytes + len); });
}

int kq_sim_module_eeprom_remove(uint8_t dev_id, uint8_t slot_id, uint8_t module_id)
{
    // Takes out the image only: a status or busy count set on the cage is still answered.
    return with_cage(dev_id, slot_id, module_id, [](Cage &cage) { cage.image.clear(); });
}

int kq_sim_module_mcia_status_set(uint8_t dev_id, uint8_t slot_id, uint8_t module_id, uint8_t status)
{
    return with_cage(dev_id, slot_id, module_id, [&](Cage &cage) { cage.status = status; });
}

int kq_sim_module_fw_busy_set(uint8_t dev_id, uint8_t slot_id, uint8_t module_id, uint32_t count)
{
    // Replaces what is left of an earlier count, so 0 ends the busy answers at once.
    return with_cage(dev_id, slot_id, module_id, [&](Cage &cage) { cage.busy = count; });
}

int kq_sim_module_capability_set(uint8_t slot_id, uint8_t module_id, const kq_mgmt_phy_module_capability_t *cap)
{
    std::lock_guard lock(kqsim::model_mutex());
    const kqsim::Device *d = kqsim::board_device(255);
    if (!cap || !d || slot_id != 0 || module_id >= d->modules)
        return -1;
    modules().capability[{slot_id, module_id}] = *cap;
    return 0;
}

}  // extern "C"
