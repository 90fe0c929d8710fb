// SDK bring-up of the later chips (corvane2 .. corvane5): one implementation,
// run with each chip's constants.  The chips' own files name the exported
// entry points and data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hal_brx_backend.h"
#include "datapath/hal_brx_datapath_init_params.h"
#include "hal_brx_platform.h"
#include "hal_brx_status.h"

#define HAL_BRX_PCI_PROFILE_SIZE 1272
#define HAL_BRX_DEVICE_PROFILE_SIZE 288

extern "C" {

// The SDK's profile records, filled by byte offset.
struct hal_brx_pci_profile {
    uint8_t bytes[HAL_BRX_PCI_PROFILE_SIZE];
};
struct hal_brx_device_profile {
    uint8_t bytes[HAL_BRX_DEVICE_PROFILE_SIZE];
};
static_assert(sizeof(hal_brx_pci_profile) == 1272 && sizeof(hal_brx_device_profile) == 288);

// The datapath's packet-buffer limits of a chip.
struct hal_brx_datapath_buffer_limits {
    uint32_t cell_size;           // bytes
    uint32_t total_buffer_size;   // bytes
    uint32_t max_port_headroom;   // cells
    uint32_t total_descriptors;   // packet descriptors
};

// What differs between the later chips.
struct hal_brx_later_chip {
    const char *name;                              // "corvane2"
    uint32_t table;                                // enum hal_brx_later_chip_index
    const hal_brx_pci_profile *pci_profile;
    const hal_brx_device_profile *device_profile;
    const hal_brx_sdk_init_param_info *init_params;
    hal_brx_datapath_buffer_limits buffer;
    const char *no_datapath_data_msg;              // buffer-limit step without datapath data
    uint8_t capture_on_broken_profile;             // debug capture before the abort
};

// Steps shared with the first-generation chips.
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_sdk_default_config(hal_brx_backend *handle, const struct hal_brx_sdk_init_params *params);
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_sdk_default_port_config(hal_brx_backend *handle);

// The steps of one later chip, in bring-up order.
HAL_BRX_NODISCARD uint8_t hal_brx_later_chip_init(hal_brx_backend *handle, const hal_brx_later_chip *chip);
HAL_BRX_NODISCARD uint8_t hal_brx_later_chip_default_chip_config(hal_brx_backend *handle, const hal_brx_later_chip *chip);
HAL_BRX_NODISCARD uint8_t hal_brx_later_chip_pci_profile_setup(hal_brx_backend *handle, const hal_brx_later_chip *chip);
HAL_BRX_NODISCARD uint8_t hal_brx_later_chip_device_profile_setup(hal_brx_backend *handle, const hal_brx_later_chip *chip);
HAL_BRX_NODISCARD uint8_t hal_brx_later_chip_profiles_setup(hal_brx_backend *handle, const hal_brx_later_chip *chip);
HAL_BRX_NODISCARD uint8_t hal_brx_later_chip_default_tcam_config(hal_brx_backend *handle, const hal_brx_later_chip *chip);
HAL_BRX_NODISCARD uint8_t hal_brx_later_chip_forwarding_profile_config(hal_brx_backend *handle, const hal_brx_later_chip *chip);
HAL_BRX_NODISCARD uint8_t hal_brx_later_chip_hash_config(hal_brx_backend *handle, const hal_brx_later_chip *chip);
void hal_brx_later_chip_buffer_limits_init(hal_brx_backend *handle, const hal_brx_later_chip *chip);

} // extern "C"

namespace hal_brx {

// Pieces the first-generation bring-up shares with the later chips'.
// A warm SDK mode (3, 4 or 5).
bool sdk_warm_mode();
// The profile steps only know one Ethernet device; anything else is a broken
// invariant of the platform configuration: debug capture (when asked), abort.
void sdk_require_one_ethernet_device(hal_brx_backend *handle, bool capture);
// TCAM features from the three probes, the bytes 1833 and 1834 (100 in warm
// modes, else the default resource table's words 0 and 4), 1844 and 1848.
void sdk_tcam_common_set(hal_brx_platform_sdk_config *cfg);
// The TCAM partition and maxima, with their information line.
void sdk_tcam_partition_set(hal_brx_platform_sdk_config *cfg, int32_t opt_mode, int32_t opt_param, int32_t acl_max,
                            int32_t ipmc_max);
// The router ECMP hash parameters: 0, 123, the daemon's symmetric setting, the seed.
void sdk_hash_set(hal_brx_platform_sdk_config *cfg);

constexpr void profile_put(uint8_t *bytes, size_t offset, size_t width, uint32_t value)
{
    for (size_t i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The PCI profile of the later chips (the same on all four): one Ethernet
// partition with 56 receive queues, the management queue 33 apart.
constexpr hal_brx_pci_profile later_chip_pci_profile()
{
    hal_brx_pci_profile p{};
    profile_put(p.bytes, 0, 4, 3);
    profile_put(p.bytes, 280, 4, 2);
    p.bytes[322] = 56;  // receive queues of partition 0
    uint8_t rdq = 1;
    for (size_t off = 331; off <= 384; ++off, ++rdq) {
        if (rdq == 33)
            ++rdq;
        p.bytes[off] = rdq;
    }
    p.bytes[786] = 33;  // management receive queue
    for (size_t r = 0; r < 56; ++r) {
        const size_t off = 788 + 8 * r;
        profile_put(p.bytes, off, 2, 1024);     // entries
        profile_put(p.bytes, off + 2, 2, 10240); // entry size
        profile_put(p.bytes, off + 4, 2, 10);    // weight
    }
    p.bytes[1244] = 2;
    p.bytes[1245] = 1;
    return p;
}

// The single-partition Ethernet device profile with the chip's type word.
constexpr hal_brx_device_profile later_chip_device_profile(uint32_t chip_type)
{
    hal_brx_device_profile p{};
    p.bytes[42] = 4;
    profile_put(p.bytes, 76, 4, 1);
    profile_put(p.bytes, 80, 4, 2);  // partition 0: Ethernet
    for (size_t n = 0; n < 7; ++n)
        profile_put(p.bytes, 88 + 12 * n, 4, 1);
    profile_put(p.bytes, 280, 4, chip_type);
    return p;
}

} // namespace hal_brx

// The exported names of one later chip (use inside extern "C").
#define HAL_BRX_LATER_CHIP_SDK_DECLARE(c)                                          \
    extern const hal_brx_pci_profile pci_profile_single_eth_##c;                   \
    extern const hal_brx_device_profile single_part_eth_device_profile_##c;        \
    uint8_t hal_brx_##c##_init(hal_brx_backend *handle);                           \
    uint8_t hal_brx_##c##_sdk_default_chip_config(hal_brx_backend *handle);        \
    uint8_t hal_brx_##c##_sdk_profiles_setup(hal_brx_backend *handle);             \
    uint8_t hal_brx_kqd_##c##_pci_profile_setup(hal_brx_backend *handle);          \
    uint8_t hal_brx_kqd_##c##_device_profile_setup(hal_brx_backend *handle);       \
    uint8_t hal_brx_##c##_sdk_default_tcam_config(hal_brx_backend *handle);        \
    uint8_t hal_brx_##c##_sdk_forwarding_profile_config(hal_brx_backend *handle);  \
    uint8_t hal_brx_##c##_sdk_hash_config(hal_brx_backend *handle);                \
    void hal_brx_##c##_sdk_buffer_limits_init(hal_brx_backend *handle)

// Their definitions, from the chip's descriptor `desc` (namespace scope).
#define HAL_BRX_LATER_CHIP_SDK_DEFINE(c, desc)                                                                   \
    extern "C" {                                                                                                 \
    uint8_t hal_brx_##c##_init(hal_brx_backend *handle) { return hal_brx_later_chip_init(handle, &desc); }       \
    uint8_t hal_brx_##c##_sdk_default_chip_config(hal_brx_backend *handle)                                       \
    {                                                                                                            \
        return hal_brx_later_chip_default_chip_config(handle, &desc);                                            \
    }                                                                                                            \
    uint8_t hal_brx_##c##_sdk_profiles_setup(hal_brx_backend *handle)                                            \
    {                                                                                                            \
        return hal_brx_later_chip_profiles_setup(handle, &desc);                                                 \
    }                                                                                                            \
    uint8_t hal_brx_kqd_##c##_pci_profile_setup(hal_brx_backend *handle)                                         \
    {                                                                                                            \
        return hal_brx_later_chip_pci_profile_setup(handle, &desc);                                              \
    }                                                                                                            \
    uint8_t hal_brx_kqd_##c##_device_profile_setup(hal_brx_backend *handle)                                      \
    {                                                                                                            \
        return hal_brx_later_chip_device_profile_setup(handle, &desc);                                           \
    }                                                                                                            \
    uint8_t hal_brx_##c##_sdk_default_tcam_config(hal_brx_backend *handle)                                       \
    {                                                                                                            \
        return hal_brx_later_chip_default_tcam_config(handle, &desc);                                            \
    }                                                                                                            \
    uint8_t hal_brx_##c##_sdk_forwarding_profile_config(hal_brx_backend *handle)                                 \
    {                                                                                                            \
        return hal_brx_later_chip_forwarding_profile_config(handle, &desc);                                      \
    }                                                                                                            \
    uint8_t hal_brx_##c##_sdk_hash_config(hal_brx_backend *handle)                                               \
    {                                                                                                            \
        return hal_brx_later_chip_hash_config(handle, &desc);                                                    \
    }                                                                                                            \
    void hal_brx_##c##_sdk_buffer_limits_init(hal_brx_backend *handle)                                           \
    {                                                                                                            \
        hal_brx_later_chip_buffer_limits_init(handle, &desc);                                                    \
    }                                                                                                            \
    }                                                                                                            \
    static_assert(true, "")
