// Driver bring-up and chip detection.
#include "hal_brx_platform_kqd.h"
#include "hal_brx_platform_module.h"
#include "hal_brx_reset.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <hal_core.h>

#include "corvane/hal_brx_corvane.h"
#include "corvane2/hal_brx_corvane2.h"
#include "corvane3/hal_brx_corvane3.h"
#include "corvane4/hal_brx_corvane4.h"
#include "corvane5/hal_brx_corvane5.h"
#include "corvane_a1/hal_brx_corvane_a1.h"
#include "datapath/hal_brx_chip_datapath.h"
#include "hal_brx_log.h"
#include "hal_brx_logging.h"
#include "hal_brx_status.h"

// These globals carry state between the bring-up phases. Chip init stores the detected type in
// brx_chip_type, and post-initialisation checks it before it configures the device. Each has a
// reset hook beside it, so a variable added here needs one as well.
kq_api_handle_t brx_handle;
HAL_BRX_RESET_TO_START(brx_handle);
uint32_t brx_chip_type;
HAL_BRX_RESET_TO_START(brx_chip_type);
uint8_t brx_dev_id = 1;
HAL_BRX_RESET_TO_START(brx_dev_id);
// Filled by hal_brx_kqd_swids_from_profile_get from the device profile, then walked in
// post-initialisation to give each partition its port.
hal_brx_swid_kvec brx_swid_kvec;
// The partition list owns its entries: a reset frees them, or a second
// bring-up in the same process would lose the first one's list.
HAL_BRX_RESET(brx_swid_kvec)
{
    // Clearing the struct after the free matters: a stale pointer would be freed again by the next
    // rebuild, and a stale capacity would let entries be written without an allocation.
    std::free(brx_swid_kvec.entries);
    brx_swid_kvec = {};
}
// Handed to the driver along with the log callback when the device path table and register access
// are initialised.
uint32_t kq_HAL_BRX_verb_level = 1;
HAL_BRX_RESET_TO_START(kq_HAL_BRX_verb_level);

namespace {

// Indexed directly by the driver status value, so the order is fixed: 0 is "SUCCESS", 12 is
// "TIMEOUT", 19 is "Already Initialized". The entries are string literals, which is why data() can
// be returned as a terminated C string.
constexpr std::array<std::string_view, 20> kqd_status_texts = {
    "SUCCESS", "ERROR", "NO RESOURCES", "NO MEMORY", "PARAM ERROR", "NOT INITIALIZED",
    "DEVICE OPEN ERROR", "DEVICE CLOSE ERROR", "DEVICE GET ERROR", "DEVICE IOCTL ERROR",
    "HANDLE ERROR", "INVALID ACCESS CMD", "TIMEOUT", "ACCESS COMMAND UNSUPPORTED",
    "No valid path to reach the device", "FW RETURN VALUE != SUCCESS", "FW BUSY",
    "FW Resource unavailable", "FW Reached end of PROFILE MEMORY", "Already Initialized",
};

// Indexed by chip type, with empty strings filling the unused numbers. For example, type 8 is
// "Corvane_A1" and type 15 is "Corvane5", so a new type must land on its own number.
constexpr std::array<const char *, 16> chip_names = {
    "UNKNOWN", "", "", "", "", "", "Corvane", "", "Corvane_A1", "Corvane2", "", "Corvane3", "", "Corvane4", "",
    "Corvane5",
};

// The chips' port counts, module lists and datapath descriptions, by chip
// type.
struct chip_row {
    uint32_t type;
    uint32_t num_ports_max;
    const hal_brx_platform_module_list *(*module_list_get)();
    const hal_brx_chip_datapath *(*datapath_get)();
};
// Every known type that detection can return needs a row here, since chip init treats a missing
// row as fatal. A row ties together the port limit, the modules to register and the datapath for
// one chip.
constexpr std::array<chip_row, 6> chips = {{
    {HAL_BRX_CHIP_TYPE_CORVANE, 64, hal_brx_corvane_module_list_get, hal_brx_corvane_datapath_get},
    {HAL_BRX_CHIP_TYPE_CORVANE_A1, 64, hal_brx_corvane_a1_module_list_get, hal_brx_corvane_a1_datapath_get},
    {HAL_BRX_CHIP_TYPE_CORVANE2, 128, hal_brx_corvane2_module_list_get, hal_brx_corvane2_datapath_get},
    {HAL_BRX_CHIP_TYPE_CORVANE3, 128, hal_brx_corvane3_module_list_get, hal_brx_corvane3_datapath_get},
    {HAL_BRX_CHIP_TYPE_CORVANE4, 258, hal_brx_corvane4_module_list_get, hal_brx_corvane4_datapath_get},
    {HAL_BRX_CHIP_TYPE_CORVANE5, 516, hal_brx_corvane5_module_list_get, hal_brx_corvane5_datapath_get},
}};

// Returns nullptr for a type without a row, HAL_BRX_CHIP_TYPE_UNKNOWN included. The result points
// into the constant table, so it stays valid and must not be freed.
const chip_row *chip_of(uint32_t type)
{
    for (const auto &row : chips)
        if (row.type == type)
            return &row;
    return nullptr;
}

// PCI location of each device id; only device 1 is on the board.
constexpr uint32_t pci_location(uint8_t dev_id)
{
    // Zero doubles as "no location": hal_brx_kqd_kernel_dpt_set rejects such an id before it
    // issues any driver command.
    return dev_id == 1 ? 0x420248u : 0u;
}

constexpr const char *profile_names[] = {"IB SINGLE SWID", "IB MULTI SWID", "EN SINGLE SWID", "EN MULTI SWID",
                                         "VPI SINGLE SWID", "VPI MULTI SWID"};

const char *profile_name(uint32_t kind)
{
    return kind < std::size(profile_names) ? profile_names[kind] : "UNKNOWN";
}

// Looks the configuration up without a backend handle, which is why pre-initialisation and chip
// init can ignore their own handle argument.
hal_brx_platform_config *plat_config()
{
    return hal_brx_platform_config_get(nullptr);
}

// Wraps one command and its 64-bit argument in the driver's command block. The driver's return
// value is passed through, and callers treat anything but 0 as failure.
HAL_BRX_NODISCARD int ioctl_cmd(kqd_handle_t kqd, uint32_t cmd, uint64_t arg)
{
    kqd_ioctl_cmd_t block{};
    block.cmd = cmd;
    block.arg = arg;
    return kqd_ioctl(kqd, &block);
}

// Overload for commands that take a record: its address travels as the 64-bit argument, so the
// record must stay alive until the call returns. Commands with a plain value, such as the reset,
// cast it to uint64_t to pick the other overload.
template <class T>
HAL_BRX_NODISCARD int ioctl_cmd(kqd_handle_t kqd, uint32_t cmd, T *record)
{
    return ioctl_cmd(kqd, cmd, reinterpret_cast<uint64_t>(record));
}

} // namespace

extern "C" {

const char *hal_brx_kqd_status_str(int status)
{
    // The sign is tested before the cast, because a negative status would otherwise turn into a
    // huge index.
    return status >= 0 && static_cast<size_t>(status) < kqd_status_texts.size() ? kqd_status_texts[status].data()
                                                                                : "Unknown return code";
}

const char *hal_brx_chip_type_name(uint32_t chip_type)
{
    return chip_type < chip_names.size() ? chip_names[chip_type] : "";
}

// Finds the device, opens it, then brings up the user-space path table and register access in that
// order. The opened handle stays in the configuration, where post-initialisation picks it up.
// Returns 1 on success and 0 on failure.
uint8_t hal_brx_kqd_preinit(hal_brx_backend *)
{
    hal_brx_platform_config *cfg = plat_config();
    std::array<std::array<char, KQD_DEV_NAME_LEN>, KQD_DEV_LIST_MAX> names{};
    std::array<char *, KQD_DEV_LIST_MAX> name_ptrs;
    // The driver call takes an array of char pointers, so each pointer is aimed at its own row of
    // the name buffer.
    for (size_t i = 0; i < names.size(); ++i)
        name_ptrs[i] = names[i].data();
    // Works in both directions: it goes in as the capacity of the name list and is read afterwards
    // as the number of devices found.
    uint32_t count = KQD_DEV_LIST_MAX;

    int rc = kqd_get_dev_list(name_ptrs.data(), &count);
    if (rc < 0) {
        HAL_BRX_ERR("ERR kqd_get_dev_list error: %s", std::strerror(errno));
        return 0;
    }
    if (rc > 0) {
        HAL_BRX_ERR("ERR Unsupported KQ device number: %u", static_cast<unsigned>(rc));
        return 0;
    }
    // A board without devices is an ordinary bring-up failure, not a broken
    // invariant: report it and let enumeration fail.
    if (count < 1) {
        HAL_BRX_ERR("ERR KQ device [%u] not found", 1u);
        return 0;
    }
    // The configuration and the hardware must agree on the device count before anything is opened.
    // Post-initialisation later relies on num_devices being exactly 1.
    if (count != cfg->num_devices) {
        HAL_BRX_ERR("ERR KQ device count %u differs from num_devices %u", static_cast<unsigned>(count),
                    static_cast<unsigned>(cfg->num_devices));
        return 0;
    }

    if (kqd_open_device(name_ptrs[0], &cfg->kqd_handle) != 0) {
        HAL_BRX_ERR("ERR kqd_open_device error: %s", std::strerror(errno));
        return 0;
    }
    if (int err = kqd_dpt_init(static_cast<int>(cfg->dpt_init_arg), hal_brx_log_cb, kq_HAL_BRX_verb_level)) {
        HAL_BRX_ERR("ERR failed to init user space DPT , error: %d", err);
        return 0;
    }
    // Chip detection reads the MGIR register through this access layer, so it has to be
    // initialised before hal_brx_platform_kqd_chip_init runs.
    if (kqd_status_t st = kqd_access_reg_init(static_cast<int>(cfg->reg_access_init_arg), hal_brx_log_cb,
                                              kq_HAL_BRX_verb_level)) {
        HAL_BRX_ERR("ERR Failed to init register access, error: %s", hal_brx_kqd_status_str(st));
        return 0;
    }
    return 1;
}

// Reads the MGIR register and maps its device id, and for some chips the hardware revision, to a
// chip type. A failed read or an unlisted device id is logged and gives HAL_BRX_CHIP_TYPE_UNKNOWN,
// which chip init turns into a failure.
uint32_t hal_brx_platform_kqd_chip_type_get(void)
{
    kqd_reg_mgir_t mgir{};
    kqd_reg_meta_t meta{};
    meta.access_cmd = KQD_REG_ACCESS_GET;
    meta.dev_id = 255;
    if (kqd_status_t st = kqd_access_reg_mgir(&mgir, &meta, 1, nullptr, nullptr)) {
        HAL_BRX_ERR("ERR CHIP: failed in get mgir for dev_id %d, error: %d", 255, static_cast<int>(st));
        return HAL_BRX_CHIP_TYPE_UNKNOWN;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "CHIP: mgir device_id 0x%x hw_revision 0x%x", mgir.device_id,
                   mgir.hw_revision);
    switch (mgir.device_id) {
    // The revision separates two chip types that share one device id: 0xA0 gives type 6 and 0xA1
    // gives type 8. Any other revision is fatal here, while Corvane3 below reports an unexpected
    // revision as unknown.
    case HAL_BRX_MGIR_DEVICE_ID_CORVANE:
        HAL_BRX_MODULE_FATAL_IF(mgir.hw_revision != 0xA0 && mgir.hw_revision != 0xA1);
        return mgir.hw_revision == 0xA0 ? HAL_BRX_CHIP_TYPE_CORVANE : HAL_BRX_CHIP_TYPE_CORVANE_A1;
    case HAL_BRX_MGIR_DEVICE_ID_CORVANE2:
        HAL_BRX_MODULE_FATAL_IF(mgir.hw_revision != 0xA0);
        return HAL_BRX_CHIP_TYPE_CORVANE2;
    case HAL_BRX_MGIR_DEVICE_ID_CORVANE3:
        return mgir.hw_revision == 0xA0 || mgir.hw_revision == 0xA1 ? HAL_BRX_CHIP_TYPE_CORVANE3
                                                                    : HAL_BRX_CHIP_TYPE_UNKNOWN;
    case HAL_BRX_MGIR_DEVICE_ID_CORVANE4:
        return HAL_BRX_CHIP_TYPE_CORVANE4;
    case HAL_BRX_MGIR_DEVICE_ID_CORVANE5:
        return HAL_BRX_CHIP_TYPE_CORVANE5;
    default:
        HAL_BRX_ERR("ERR CHIP: unknown mgir device_id: 0x%x", mgir.device_id);
        return HAL_BRX_CHIP_TYPE_UNKNOWN;
    }
}

// The LAG limits are the same for all chips, while the port limit comes from the chip table, for
// example 258 for Corvane4. An unknown type logs an error and leaves hal_num_ports_max as it was.
void hal_brx_init_chip_specific_limits(uint32_t chip_type)
{
    hal_num_lags_max = 64;
    hal_num_ports_per_lag_max = 32;
    if (const chip_row *chip = chip_of(chip_type))
        hal_num_ports_max = chip->num_ports_max;
    else
        HAL_BRX_ERR("ERR Unknown chip type %u", chip_type);
    HAL_BRX_INFO("%s hal_num_ports_max %d", __func__, static_cast<int>(hal_num_ports_max));
}

// Detects the chip, then publishes the result: limits, global type, module list, datapath and the
// chip descriptor in the configuration. It needs register access, so it runs after
// hal_brx_kqd_preinit.
uint8_t hal_brx_platform_kqd_chip_init(hal_brx_backend *)
{
    uint32_t type = hal_brx_platform_kqd_chip_type_get();
    hal_brx_init_chip_specific_limits(type);
    // Stored before the unknown check, so the global reflects a failed detection too.
    // Post-initialisation treats the unknown value as fatal.
    brx_chip_type = type;
    if (type == HAL_BRX_CHIP_TYPE_UNKNOWN) {
        HAL_BRX_ERR("ERR Failed to determine platform chip type");
        return 0;
    }
    const chip_row *chip = chip_of(type);
    // Detection has succeeded by now, so a missing row can only mean that a chip type was added
    // without extending the table.
    HAL_BRX_MODULE_FATAL_IF(!chip);
    hal_brx_platform_module_list_register(chip->module_list_get());
    hal_brx_chip_datapath_set(chip->datapath_get());
    hal_brx_platform_config *cfg = plat_config();
    cfg->chip.chip_type = type;
    cfg->chip.name = hal_brx_chip_type_name(type);
    return 1;
}

uint8_t hal_brx_platform_kqd_preinit(hal_brx_backend *handle)
{
    if (!hal_brx_kqd_preinit(handle)) {
        HAL_BRX_ERR("ERR Failed to preinit platform kqd");
        return 0;
    }
    if (!hal_brx_platform_kqd_chip_init(handle)) {
        HAL_BRX_ERR("ERR Failed to initialise platform chip");
        return 0;
    }
    return 1;
}

// Adds the PCI path of one device to the kernel path table and points the access methods at it.
// Returns 0 on success, -99 when the probe finds no device, and -1 for any other failure. The
// caller depends on -99 being distinct, as it does not count as an error there.
int hal_brx_kqd_kernel_dpt_set(kqd_handle_t kqd, uint8_t dev_id)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "KDPT: Going to set path for device id: %d", dev_id);
    const uint32_t location = pci_location(dev_id);
    if (!location) {
        HAL_BRX_ERR("ERR Unsupported device ID (%d)", dev_id);
        return -1;
    }
    kqd_dev_path_t path{};
    path.dev_id = dev_id;
    // The probe kind comes first to learn whether the device is there at all. The same record,
    // with id and location unchanged, is then submitted again as the real PCI path.
    path.path_kind = KQD_PATH_KIND_PCI_PROBE;
    path.pci_location = location;
    if (ioctl_cmd(kqd, KQD_CMD_ADD_DEV_PATH, &path) != 0) {
        HAL_BRX_ERR("ERR KDPT: device %d is not present", dev_id);
        return -99;
    }
    path.path_kind = KQD_PATH_KIND_PCI;
    path.is_local = 1;
    if (ioctl_cmd(kqd, KQD_CMD_ADD_DEV_PATH, &path) != 0) {
        HAL_BRX_ERR("ERR Failed to add PCI dev path to DP table, error: %s", std::strerror(errno));
        return -1;
    }
    if (ioctl_cmd(kqd, KQD_CMD_SET_CMD_IFC_PATH, &path) != 0) {
        HAL_BRX_ERR("ERR Failed to set cmd_ifc path in DP table to PCI, error: %s", std::strerror(errno));
        return -1;
    }
    kqd_path_select_t select{};
    select.dev_id = dev_id;
    select.path_kind = KQD_PATH_KIND_PCI;
    if (ioctl_cmd(kqd, KQD_CMD_SET_CMD_IFC_PATH, &select) != 0) {
        HAL_BRX_ERR("ERR Failed to set cmd path in DP table to PCIe, dev_id = %d\n", dev_id);
        return -1;
    }
    // The EMAD, MAD and CR access commands reuse one selection record. The first failure returns
    // at once, with the earlier steps already applied.
    if (ioctl_cmd(kqd, KQD_CMD_SET_EMAD_PATH, &select) != 0) {
        HAL_BRX_ERR("ERR Failed to set EMAD path in DP table");
        return -1;
    }
    if (ioctl_cmd(kqd, KQD_CMD_SET_MAD_PATH, &select) != 0) {
        HAL_BRX_ERR("ERR Failed to set MAD path in DP table");
        return -1;
    }
    if (ioctl_cmd(kqd, KQD_CMD_SET_CR_ACCESS_PATH, &select) != 0) {
        HAL_BRX_ERR("ERR Failed to set CR ACCESS path in DP table");
        return -1;
    }
    return 0;
}

// Resets the driver core for the device and then loads the PCI profile held in the SDK
// configuration block. Returns 1 on success, although the internal result uses 0 for success.
uint8_t hal_brx_kqd_golden_profile_set(kqd_handle_t kqd, uint8_t dev_id, uint32_t profile_kind,
                                       hal_brx_platform_sdk_config *sdk_config)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "SET GOLDEN PROFILE");
    int result = 0;
    if (profile_kind > 4) {
        HAL_BRX_ERR("ERR Invalid profile , profile: %s", profile_name(profile_kind));
        result = -1;
    } else {
        HAL_BRX_DBG("INFO : Selected profile: %s", profile_name(profile_kind));
        if (ioctl_cmd(kqd, KQD_CMD_RESET, static_cast<uint64_t>(dev_id)) != 0) {
            HAL_BRX_ERR("ERR Failed to reset kq core");
            result = -1;
        } else {
            // The device id is written into the profile bytes before the ioctl, because the driver
            // is given a pointer straight into that block.
            hal_brx::sdk_cfg_set<uint8_t>(sdk_config, HAL_BRX_SDK_CFG_PCI_PROFILE_DEV_ID, dev_id);
            if (ioctl_cmd(kqd, KQD_CMD_SET_PCI_PROFILE, sdk_config->bytes + HAL_BRX_SDK_CFG_PCI_PROFILE) != 0) {
                HAL_BRX_ERR("ERR Failed to set pci profile in kq core");
                result = -1;
            }
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "SET GOLDEN PROFILE DONE [Return value: %d]", result);
    return result == 0;
}

// Rebuilds the partition list from the eight partition type slots of the device profile. A type of
// 0 means the slot is unused, so slots 0 and 3 in use give two entries with swid 0 and 3. A
// profile with no partition at all is a failure.
uint8_t hal_brx_kqd_swids_from_profile_get(hal_brx_platform_sdk_config *sdk_config)
{
    // Dropping the old list first keeps a repeated call from appending the same partitions twice.
    std::free(brx_swid_kvec.entries);
    brx_swid_kvec = {};
    for (uint8_t k = 0; k < 8; ++k) {
        uint32_t type = hal_brx::sdk_cfg_get<uint32_t>(sdk_config, HAL_BRX_SDK_CFG_SWID_TYPE(k));
        if (!type)
            continue;
        if (brx_swid_kvec.count == brx_swid_kvec.capacity) {
            // Capacity starts at 32 and doubles when full. With at most eight slots, the first
            // allocation is enough.
            brx_swid_kvec.capacity = brx_swid_kvec.capacity ? brx_swid_kvec.capacity * 2 : 32;
            brx_swid_kvec.entries = static_cast<hal_brx_swid_entry *>(
                KESTD_REALLOC(brx_swid_kvec.entries, brx_swid_kvec.capacity * sizeof(hal_brx_swid_entry)));
        }
        brx_swid_kvec.entries[brx_swid_kvec.count++] = {k, type, 0};
    }
    if (brx_swid_kvec.count == 0) {
        HAL_BRX_ERR("ERR no switch partitions configured");
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "Profile specifies %d switch partitions", static_cast<int>(brx_swid_kvec.count));
    return 1;
}

uint8_t hal_brx_kqd_profiles_set(kqd_handle_t kqd, uint8_t dev_id, uint32_t profile_kind,
                                 hal_brx_platform_sdk_config *sdk_config)
{
    // When issu_start is set, the reset and the PCI profile are skipped. The device id and the
    // partition list are still prepared below, since both live in process memory rather than in
    // the device.
    if (!issu_start && !hal_brx_kqd_golden_profile_set(kqd, dev_id, profile_kind, sdk_config)) {
        HAL_BRX_ERR("ERR Failed to set kqd golden profile");
        return 0;
    }
    hal_brx::sdk_cfg_set<uint8_t>(sdk_config, HAL_BRX_SDK_CFG_DEV_PROFILE_DEV_ID, dev_id);
    if (!hal_brx_kqd_swids_from_profile_get(sdk_config)) {
        HAL_BRX_ERR("ERR Failed to get swids from profile");
        return 0;
    }
    return 1;
}

// Returns 0 on success and 1 on failure, the reverse of the other uint8_t functions here, so
// callers must compare with 0.
uint8_t hal_brx_kqd_user_space_dpt_set(uint8_t dev_id)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "UDPT: Going to set path for device id: %d", dev_id);
    if (kqd_status_t st = kqd_dpt_set_access_control(dev_id, KQD_ACCESS_CONTROL_READ_WRITE)) {
        HAL_BRX_ERR("ERR Failed to set access control in user space DPT, for device %d. error: %s\n", dev_id,
                    hal_brx_kqd_status_str(st));
        return 1;
    }
    return 0;
}

// Configures the enabled device in order: access rights, kernel paths, profiles, partition ports.
// It needs the device handle and chip type left by pre-initialisation, and a missing handle, an
// unknown chip or a device count other than 1 is fatal.
uint8_t hal_brx_kqd_postinit(hal_brx_backend *handle)
{
    hal_brx_platform_config *cfg = plat_config();
    HAL_BRX_MODULE_FATAL_IF(!handle);
    HAL_BRX_MODULE_FATAL_IF(cfg->num_devices != 1);
    HAL_BRX_MODULE_FATAL_IF(brx_chip_type == HAL_BRX_CHIP_TYPE_UNKNOWN);
    hal_brx_platform_sdk_config *sdk_config = hal_brx_platform_sdk_config_get(handle);

    for (uint32_t row = 0; row < cfg->num_devices; ++row) {
        const hal_brx_device_config &dev = cfg->device_cfg[row];
        if (dev.device_state == 0)
            continue;
        const uint8_t dev_id = dev.device_idx;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "Going to configure dev %d", dev_id);
        if (kqd_status_t st = kqd_dpt_set_access_control(dev_id, KQD_ACCESS_CONTROL_READ_WRITE)) {
            HAL_BRX_ERR("ERR Failed to set access control in user space DPT, for device %d. error: %s\n", dev_id,
                        hal_brx_kqd_status_str(st));
            return 0;
        }
        // The result -99 comes only from the failed probe. Returning there leaves the profiles
        // unset and the partition list unbuilt.
        int rc = hal_brx_kqd_kernel_dpt_set(cfg->kqd_handle, dev_id);
        // A device that is not present ends post-initialisation with success.
        if (rc == -99)
            return 1;
        if (rc != 0) {
            HAL_BRX_ERR("ERR Failed to set kernel DPT");
            return 0;
        }
        // Ids other than 1 have no PCI location and already failed above, so this guards the case
        // where pci_location gains a device and the rest does not follow.
        HAL_BRX_MODULE_FATAL_IF(dev_id != 1);
        // Kind 2 selects "EN SINGLE SWID". This call also fills brx_swid_kvec, so it must come
        // before the partition loop.
        if (!hal_brx_kqd_profiles_set(cfg->kqd_handle, dev_id, 2, sdk_config)) {
            HAL_BRX_ERR("ERR Failed to set kqd profiles");
            return 0;
        }
        // The partition ports are left untouched when issu_start is set, in line with the skipped
        // reset in hal_brx_kqd_profiles_set.
        if (!issu_start) {
            for (uint64_t n = 0; n < brx_swid_kvec.count; ++n) {
                kqd_partition_record_t part{};
                part.dev_id = dev_id;
                part.swid = brx_swid_kvec.entries[n].swid;
                // Ports follow the position in the list, not the partition number: entries with
                // swid 0 and 3 get ports 448 and 449.
                part.port = static_cast<uint16_t>(448 + n);
                if (ioctl_cmd(cfg->kqd_handle, KQD_CMD_SET_PARTITION_PORT, &part) != 0) {
                    HAL_BRX_ERR("ERR kqd_ioctl error: %s", std::strerror(errno));
                    return 0;
                }
            }
        }
        if (hal_brx_kqd_user_space_dpt_set(dev_id) != 0) {
            HAL_BRX_ERR("ERR Failed in set user space DPT");
            return 0;
        }
    }
    return 1;
}

uint8_t hal_brx_platform_kqd_postinit(hal_brx_backend *handle)
{
    return hal_brx_kqd_postinit(handle);
}

} // extern "C"
