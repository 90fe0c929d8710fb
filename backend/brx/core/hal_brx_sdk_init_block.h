// The SDK initialisation block: its layout as this library fills it before
// kq_api_sdk_init_set, and the one list of the byte offsets it reads or
// writes.  Code and tests name a field by its offset here; no other file
// spells an offset of the block as a number.
//
// The SDK owns the layout.  Fields given only by their place ("BYTE_1572")
// carry values whose meaning lies in the SDK; the bring-up writes them as
// the chip needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include <kq_api.h>

extern "C" {

struct hal_brx_platform_sdk_config {
    alignas(8) uint8_t bytes[KQ_API_SDK_INIT_SIZE];
};

} // extern "C"

static_assert(sizeof(hal_brx_platform_sdk_config) == 2368);

// ---- offsets ---------------------------------------------------------------
#define HAL_BRX_SDK_CFG_TAG 0                 // u32 tag word "KTX0"
#define HAL_BRX_SDK_CFG_DEVICE_PROFILE 8      // the device profile record
#define HAL_BRX_SDK_CFG_DEVICE_PROFILE_SIZE 288
#define HAL_BRX_SDK_CFG_DEV_PROFILE_DEV_ID 8  // u8 device id, first byte of the device profile
#define HAL_BRX_SDK_CFG_KVD_LINEAR 72         // u32 KVD linear size (first-generation chips)
#define HAL_BRX_SDK_CFG_KVD_SINGLE 76         // u32 KVD hash single size (first-generation chips)
#define HAL_BRX_SDK_CFG_KVD_DOUBLE 80         // u32 KVD hash double size (first-generation chips)
#define HAL_BRX_SDK_CFG_SWID_TYPE(k) (88 + 12 * (k))  // u32 type of switch partition k
#define HAL_BRX_SDK_CFG_PCI_PROFILE 296       // the PCI profile record
#define HAL_BRX_SDK_CFG_PCI_PROFILE_SIZE 1272
#define HAL_BRX_SDK_CFG_PCI_PROFILE_DEV_ID 1564  // u8 device id inside the PCI profile
#define HAL_BRX_SDK_CFG_RDQ_PROPERTIES 1084   // receive queues of the PCI profile: 57 x 8 bytes
#define HAL_BRX_SDK_CFG_RDQ_COUNT 57
#define HAL_BRX_SDK_CFG_RDQ_ENTRIES(i) (HAL_BRX_SDK_CFG_RDQ_PROPERTIES + 8 * (i))      // u16 entries
#define HAL_BRX_SDK_CFG_RDQ_ENTRY_SIZE(i) (HAL_BRX_SDK_CFG_RDQ_PROPERTIES + 8 * (i) + 2) // u16 bytes
#define HAL_BRX_SDK_CFG_RDQ_WEIGHT(i) (HAL_BRX_SDK_CFG_RDQ_PROPERTIES + 8 * (i) + 4)  // u16
#define HAL_BRX_SDK_CFG_RDQ_PRIORITY(i) (HAL_BRX_SDK_CFG_RDQ_PROPERTIES + 8 * (i) + 6) // u8
#define HAL_BRX_SDK_CFG_FEATURE_MASK 1568     // u32 profile feature bits
#define HAL_BRX_SDK_CFG_BYTE_1572 1572        // u8, default config step
#define HAL_BRX_SDK_CFG_BYTE_1576 1576        // u8, default config step
#define HAL_BRX_SDK_CFG_PORT_DEFAULT_A 1577   // u8, port defaults step
#define HAL_BRX_SDK_CFG_PHY_PORT_BITS 1578    // u8 width of the physical port in a system port (16 by the
                                              // port defaults step when 0)
#define HAL_BRX_SDK_CFG_PER_PORT_BITS 1579    // u8 width of the per-port part of a system port
#define HAL_BRX_SDK_CFG_WORD_1728 1728        // u16, default config step
#define HAL_BRX_SDK_CFG_PORTS_PER_LAG 1732    // u32
#define HAL_BRX_SDK_CFG_WORD_1736 1736        // u32, default config step
#define HAL_BRX_SDK_CFG_WORD_1740 1740        // u16, default config step
#define HAL_BRX_SDK_CFG_BYTE_1742 1742        // s8, default config step
#define HAL_BRX_SDK_CFG_WORD_1744 1744        // u32, default config step
#define HAL_BRX_SDK_CFG_L2MC_COUNT 1756       // u16 layer-2 multicast groups
#define HAL_BRX_SDK_CFG_WORD_1760 1760        // u32, default config step
#define HAL_BRX_SDK_CFG_UNREG_MC_INIT 1769    // u8
#define HAL_BRX_SDK_CFG_WORD_1776 1776        // u32, default config step
#define HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX 1780   // u32
#define HAL_BRX_SDK_CFG_ROUTER_INIT_PARAM 1784  // u32
#define HAL_BRX_SDK_CFG_IPV6_ROUTE_MAX 1788   // u32
#define HAL_BRX_SDK_CFG_WORD_1792 1792        // u32
#define HAL_BRX_SDK_CFG_IPV6_MC_ROUTE_MAX 1792  // u32 IPv6 multicast route maximum of the router (0: none)
#define HAL_BRX_SDK_CFG_L3_PORT_RIF_MAX 1800  // u32
#define HAL_BRX_SDK_CFG_RIF_MAX_ID 1808       // u32
#define HAL_BRX_SDK_CFG_HASH_A 1812           // u32
#define HAL_BRX_SDK_CFG_HASH_B 1816           // u32
#define HAL_BRX_SDK_CFG_HASH_SYMMETRIC 1820   // u32
#define HAL_BRX_SDK_CFG_HASH_SEED 1824        // u32
#define HAL_BRX_SDK_CFG_VIRTUAL_ROUTERS 1828  // u32
#define HAL_BRX_SDK_CFG_BYTE_1832 1832        // s8, default config step
#define HAL_BRX_SDK_CFG_TCAM_BYTE_A 1833      // u8
#define HAL_BRX_SDK_CFG_TCAM_BYTE_B 1834      // u8
#define HAL_BRX_SDK_CFG_MIN_ACL_RULES 1836    // u32
#define HAL_BRX_SDK_CFG_MAX_ACL_RULES 1840    // u32
#define HAL_BRX_SDK_CFG_TCAM_WORD 1844        // u16
#define HAL_BRX_SDK_CFG_WORD_1848 1848        // u32
#define HAL_BRX_SDK_CFG_WORD_1880 1880        // s32, default config step
#define HAL_BRX_SDK_CFG_VLAN_XLATE_EN 1888    // u32
#define HAL_BRX_SDK_CFG_BRIDGE_MAX 1892       // u32
#define HAL_BRX_SDK_CFG_TCAM_OPT_MODE 1904    // s32
#define HAL_BRX_SDK_CFG_TCAM_OPT_PARAM 1908   // s32
#define HAL_BRX_SDK_CFG_WORD_1912 1912        // u32, default config step
#define HAL_BRX_SDK_CFG_BOOT_MODE 1916        // u32 the SDK boot mode (sdk_mode)
#define HAL_BRX_SDK_CFG_ISSU_FLAG_A 1984      // u32
#define HAL_BRX_SDK_CFG_ISSU_FLAG_B 1988      // u32
#define HAL_BRX_SDK_CFG_ASYNC_MODE 2012       // u32
#define HAL_BRX_SDK_CFG_WORD_2016 2016        // u32
#define HAL_BRX_SDK_CFG_WORD_2020 2020        // u32
#define HAL_BRX_SDK_CFG_IPV4_NEIGH_MIN 2304   // u32
#define HAL_BRX_SDK_CFG_IPV6_NEIGH_MIN 2308   // u32
#define HAL_BRX_SDK_CFG_IPV4_NEIGH_MAX 2312   // u32
#define HAL_BRX_SDK_CFG_IPV6_NEIGH_MAX 2316   // u32
#define HAL_BRX_SDK_CFG_ECMP_MAX 2320         // u32
#define HAL_BRX_SDK_CFG_WORD_2324 2324        // u32
#define HAL_BRX_SDK_CFG_FDB_MAX 2328          // u32
#define HAL_BRX_SDK_CFG_TCAM_FEATURE_COUNT 2332  // u32
#define HAL_BRX_SDK_CFG_TCAM_FEATURES 2336    // u32 bits
#define HAL_BRX_SDK_CFG_IPMC_MAX 2340         // u32
#define HAL_BRX_SDK_CFG_ACL_MAX 2344          // u32
#define HAL_BRX_SDK_CFG_UNCREATED_VRS 2348    // u32
#define HAL_BRX_SDK_CFG_RESILIENT_ECMP_SIZES 2352  // u32 bits
#define HAL_BRX_SDK_CFG_MPLS_ENTRIES 2356     // u32
#define HAL_BRX_SDK_CFG_SKIP_V4_NEIGH_MIN 2360  // u8 the layer-3 module leaves the IPv4 neighbour minimum out
#define HAL_BRX_SDK_CFG_SKIP_V6_NEIGH_MIN 2361  // u8 the same for IPv6

static_assert(HAL_BRX_SDK_CFG_PCI_PROFILE + HAL_BRX_SDK_CFG_PCI_PROFILE_SIZE <= HAL_BRX_SDK_CFG_FEATURE_MASK);
static_assert(HAL_BRX_SDK_CFG_MPLS_ENTRIES + 4 <= KQ_API_SDK_INIT_SIZE);
static_assert(HAL_BRX_SDK_CFG_RDQ_PROPERTIES + 8 * HAL_BRX_SDK_CFG_RDQ_COUNT <= HAL_BRX_SDK_CFG_PCI_PROFILE_DEV_ID);
static_assert(HAL_BRX_SDK_CFG_SKIP_V6_NEIGH_MIN < KQ_API_SDK_INIT_SIZE);

// Byte-offset access to the block.
namespace hal_brx {
template <class T>
inline T sdk_cfg_get(const hal_brx_platform_sdk_config *cfg, size_t offset)
{
    T v;
    __builtin_memcpy(&v, cfg->bytes + offset, sizeof(T));
    return v;
}
template <class T>
inline void sdk_cfg_set(hal_brx_platform_sdk_config *cfg, size_t offset, T v)
{
    __builtin_memcpy(cfg->bytes + offset, &v, sizeof(T));
}
} // namespace hal_brx
