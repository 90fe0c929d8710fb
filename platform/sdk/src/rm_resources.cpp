// The SDK resource manager's tables: the two process-wide resource records
// and the per-chip limits record.
#include <kq_rm.h>

#include <array>
#include <cstring>

extern "C" {
rm_resources_t rm_resource_global;
rm_resources_t rm_resource_global_default;
}

namespace {

// Figures the SDK holds before a chip bring-up writes its own: the RPF
// reservation of the KVD (blocks x entries per block), the smallest any
// chip uses, so every chip's KVD model fits its default profile.
constexpr uint32_t kStartRpfBlocks = 512;
constexpr uint32_t kStartRpfFactor = 8;

void fill_start_figures(rm_resources_t *table)
{
    std::memset(table, 0, sizeof(*table));
    rm_resources_u32_set(table, RM_RESOURCE_KVD_RPF_BLOCKS_OFFSET, kStartRpfBlocks);
    rm_resources_u32_set(table, RM_RESOURCE_KVD_RPF_FACTOR_OFFSET, kStartRpfFactor);
}

struct StartFigures {
    StartFigures() { rm_resources_reset(); }
} start_figures;

struct ChipLimits {
    uint32_t chip_type;
    uint32_t min_truncate_size;
    uint32_t max_truncate_size;
};

constexpr std::array kChipLimits{
    ChipLimits{6, 32, 4088},   // corvane
    ChipLimits{8, 32, 4088},   // corvane_a1
    ChipLimits{9, 48, 4088},   // corvane2
    ChipLimits{11, 48, 4088},  // corvane3
    ChipLimits{13, 64, 4088},  // corvane4
    ChipLimits{15, 64, 4088},  // corvane5
};

constexpr int kStatusParamError = 13;

} // namespace

extern "C" {

void rm_resources_reset(void)
{
    fill_start_figures(&rm_resource_global);
    fill_start_figures(&rm_resource_global_default);
}

int rm_chip_limits_get(uint32_t chip_type, rm_resources_t *limits)
{
    if (limits == nullptr)
        return kStatusParamError;
    for (const ChipLimits &chip : kChipLimits) {
        if (chip.chip_type != chip_type)
            continue;
        std::memset(limits, 0, sizeof(*limits));
        rm_resources_u32_set(limits, RM_CHIP_LIMIT_MIN_TRUNCATE_SIZE_OFFSET, chip.min_truncate_size);
        rm_resources_u32_set(limits, RM_CHIP_LIMIT_MAX_TRUNCATE_SIZE_OFFSET, chip.max_truncate_size);
        return 0;
    }
    return kStatusParamError;
}

} // extern "C"
