// TCAM profile, flexible forwarding-table shares and the broadcast-domain
// limits of the SDK initialisation.
#include "hal_brx_datapath_init_params.h"
#include "core/hal_brx_reset.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <hal_core.h>
#include <zof.h>

#include "core/hal_brx_log.h"
#include "core/hal_brx.h"
#include "core/hal_brx_status.h"

// The one shared result of hal_brx_read_sdk_init_params. Its read flag marks it as filled, after
// which callers get this same object back.
struct hal_brx_sdk_init_params hal_brx_sdk_init_params;
HAL_BRX_RESET_TO_START(hal_brx_sdk_init_params);

// Per chip generation: {max_vlans}, {max_subinterfaces}, {forwarding-domain budget}.
const hal_brx_sdk_init_param_entries coldboot_corvane1_init_param_info_entries{
    {4096, 10108, 6143}, {0, 872, 872}, {0, 10236, 0}};
// Each triple is minimum, maximum, default. In every generation the warm forwarding-domain budget
// is half the cold one, rounded down: 10236 becomes 5118 here.
const hal_brx_sdk_init_param_entries warmboot_corvane1_init_param_info_entries{
    {4096, 4990, 4096}, {0, 372, 372}, {0, 5118, 0}};
// Up to the fourth generation the max_vlans maximum is the budget less the port count, here 16124
// - 128 = 15996. A configuration at that maximum therefore leaves no room for subinterfaces, and
// the default of 3872 must be lowered to 0 to pass the cumulative check.
const hal_brx_sdk_init_param_entries coldboot_corvane2_init_param_info_entries{
    {4096, 15996, 6143}, {0, 3872, 3872}, {0, 16124, 0}};
const hal_brx_sdk_init_param_entries warmboot_corvane2_init_param_info_entries{
    {4096, 7934, 4096}, {0, 1872, 1872}, {0, 8062, 0}};
// A full copy of the second generation's limits, so an edit there changes this generation too. The
// copies must stay below their sources, since objects in one source file are initialised in order
// of definition.
const hal_brx_sdk_init_param_entries coldboot_corvane3_init_param_info_entries{
    coldboot_corvane2_init_param_info_entries};
const hal_brx_sdk_init_param_entries warmboot_corvane3_init_param_info_entries{
    warmboot_corvane2_init_param_info_entries};
const hal_brx_sdk_init_param_entries coldboot_corvane4_init_param_info_entries{
    {4096, 15863, 6143}, {0, 7742, 7742}, {0, 16121, 0}};
const hal_brx_sdk_init_param_entries warmboot_corvane4_init_param_info_entries{
    {4096, 7802, 4096}, {0, 3702, 3702}, {0, 8060, 0}};
// The defaults nearly use up the budget here: 514 ports + 4190 + 3486 = 8190 of 8191. Raising any
// of them needs a matching cut elsewhere.
const hal_brx_sdk_init_param_entries coldboot_corvane5_init_param_info_entries{
    {4096, 4190, 4190}, {0, 3486, 3486}, {0, 8191, 0}};
const hal_brx_sdk_init_param_entries warmboot_corvane5_init_param_info_entries{
    {1581, 2095, 2095}, {0, 1446, 1446}, {0, 4095, 0}};

// The cold entries come first and the warm ones second, because the readers index this pair with
// warm as 0 or 1. The last number is the port count charged against the budget.
const hal_brx_sdk_init_param_info corvane1_init_param_info{
    {&coldboot_corvane1_init_param_info_entries, &warmboot_corvane1_init_param_info_entries}, 128};
const hal_brx_sdk_init_param_info corvane2_init_param_info{
    {&coldboot_corvane2_init_param_info_entries, &warmboot_corvane2_init_param_info_entries}, 128};
const hal_brx_sdk_init_param_info corvane3_init_param_info{
    {&coldboot_corvane3_init_param_info_entries, &warmboot_corvane3_init_param_info_entries}, 128};
const hal_brx_sdk_init_param_info corvane4_init_param_info{
    {&coldboot_corvane4_init_param_info_entries, &warmboot_corvane4_init_param_info_entries}, 258};
const hal_brx_sdk_init_param_info corvane5_init_param_info{
    {&coldboot_corvane5_init_param_info_entries, &warmboot_corvane5_init_param_info_entries}, 514};

namespace {

struct TextCode {
    std::string_view text;
    int code;
};

// The code of a tcam_profile.conf value: exact, case-sensitive match; absent
// and unknown values have their own codes.
template <size_t N>
int tcam_attribute_code(const char *key, const std::array<TextCode, N> &table, int absent, int unknown)
{
    // The string returned by the getter is owned here and freed once the error line, which prints
    // it, is done.
    char *value = hal_brx_datapath_tcam_profile_info_get(key);
    if (!value)
        return absent;
    int code = unknown;
    // Kept apart from code because a valid row may carry the same code as the unknown case:
    // replication "8" and an unknown replication both give 2, and just the latter is an error.
    bool known = false;
    for (const TextCode &row : table) {
        if (row.text == value) {
            code = row.code;
            known = true;
            break;
        }
    }
    if (!known)
        HAL_BRX_ERR("ERR %s: %s value '%s' is not a known setting", HAL_BRX_TCAM_PROFILE_CONF, key, value);
    std::free(value);
    return code;
}

// A count of the TCAM profile: its leading decimal number.  Text that is not
// a plain count is reported; a count below 0 or beyond an int is not handed
// on (it would reach the SDK as a huge unsigned maximum) and reads as absent.
int tcam_attribute_number(const char *key)
{
    char *value = hal_brx_datapath_tcam_profile_info_get(key);
    if (!value)
        return 0;
    // The number is parsed before the text is judged. "12abc" is reported but still yields 12;
    // "-5" and "3000000000" are reported and yield 0. Text too long for a long long saturates in
    // strtoll and so also lands out of range.
    long long number = std::strtoll(value, nullptr, 10);
    const std::string_view text(value);
    const bool in_range = number >= 0 && number <= INT_MAX;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos || !in_range) {
        HAL_BRX_ERR("ERR %s: %s value '%s' is not a count", HAL_BRX_TCAM_PROFILE_CONF, key, value);
        if (!in_range)
            number = 0;
    }
    std::free(value);
    return static_cast<int>(number);
}

const char *warm_word(uint8_t warm)
{
    return warm ? "enabled" : "disabled";
}

// One broadcast-domain limit: the configured value, or the range's default.
HAL_BRX_NODISCARD uint8_t read_init_param(uint32_t *out, const char *key, const char *name, uint8_t warm,
                        const hal_brx_sdk_param_range *range)
{
    // When the reader fails, the raw text is fetched again just for the message. If the key can be
    // read, its text is reported as not a number; if it cannot, the default is taken without an
    // error line.
    if (!hal_datapath_read_uint32_config_value(HAL_BRX_BROADCAST_DOMAINS_CONF, key, out, range->dflt)) {
        char *text = nullptr;
        if (zof_config_get(HAL_BRX_BROADCAST_DOMAINS_CONF, key, &text) == 0)
            HAL_BRX_ERR("ERR %s: %s value '%s' is not a number, using %u", HAL_BRX_BROADCAST_DOMAINS_CONF, key,
                        text, range->dflt);
        std::free(text);
        *out = range->dflt;
    }
    // The default passes through the same range check as a configured value, so a table edit that
    // puts a default outside its own range stops the daemon.
    return hal_brx_sdk_param_check_range(name, *out, warm, range);
}

} // namespace

extern "C" {

// On success the caller owns the string and must free it. Null stands for a missing key, a failed
// path and a failed read alike, and a successful read may also hand back null.
char *hal_brx_datapath_tcam_profile_info_get(const char *key)
{
    // The key goes in as an argument to "%s", not as the format, so a percent sign in it stays
    // literal.
    char *path = key ? zof_make_path("%s", key) : nullptr;
    if (!path) {
        HAL_BRX_WARN("WARN forwarding table tcam path was NULL");
        return nullptr;
    }
    char *value = nullptr;
    if (zof_config_get(HAL_BRX_TCAM_PROFILE_CONF, path, &value) == 0) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "Read the tcam_info %s for %s", value ? value : "null", key);
        std::free(path);
        return value;
    }
    HAL_BRX_WARN("WARN zof_config_get failed for %s", path);
    std::free(path);
    std::free(value);
    return nullptr;
}

// An absent and an unknown profile both read as NONE, while "disabled" has its own code; just the
// unknown text is logged as an error.
int hal_brx_datapath_tcam_resource_attribute_profile_get(void)
{
    static constexpr std::array<TextCode, 6> table{{{"ipmc-heavy", HAL_BRX_TCAM_PROFILE_IPMC_HEAVY},
                                                    {"acl-heavy", HAL_BRX_TCAM_PROFILE_ACL_HEAVY},
                                                    {"performant", HAL_BRX_TCAM_PROFILE_PERFORMANT},
                                                    {"ipmc-max", HAL_BRX_TCAM_PROFILE_IPMC_MAX},
                                                    {"ip-acl-heavy", HAL_BRX_TCAM_PROFILE_IP_ACL_HEAVY},
                                                    {"disabled", HAL_BRX_TCAM_PROFILE_DISABLED}}};
    return tcam_attribute_code("tcam_resource/profile", table, HAL_BRX_TCAM_PROFILE_NONE,
                               HAL_BRX_TCAM_PROFILE_NONE);
}

int hal_brx_datapath_tcam_resource_attribute_mode_get(void)
{
    static constexpr std::array<TextCode, 3> table{{{"dynamic", HAL_BRX_TCAM_MODE_DYNAMIC},
                                                    {"static", HAL_BRX_TCAM_MODE_STATIC},
                                                    {"disabled", HAL_BRX_TCAM_MODE_DISABLED}}};
    return tcam_attribute_code("tcam_resource/mode", table, HAL_BRX_TCAM_MODE_ABSENT, HAL_BRX_TCAM_MODE_ABSENT);
}

// The codes run against the configured numbers, from "0" as 5 down to "16" as 1. An absent key
// gives 0, which no row uses, and an unknown text gives 2, the same as "8".
int hal_brx_datapath_tcam_resource_attribute_opt_mode_param_get(void)
{
    static constexpr std::array<TextCode, 5> table{{{"0", 5}, {"2", 4}, {"4", 3}, {"8", 2}, {"16", 1}}};
    return tcam_attribute_code("tcam_resource/replication", table, 0, 2);
}

// A result of 0 can mean an absent key, a rejected value or a configured 0; the caller cannot tell
// them apart. The same holds for max_ipmc below.
int hal_brx_datapath_tcam_resource_attribute_max_acl_get(void)
{
    return tcam_attribute_number("tcam_resource/max_acl");
}

int hal_brx_datapath_tcam_resource_attribute_max_ipmc_get(void)
{
    return tcam_attribute_number("tcam_resource/max_ipmc");
}

// The -1 is stored before the path is built, so a null key or a failed path leaves the mark that
// hal_brx_flex_profile_config_set tests for.
uint8_t hal_brx_flex_profile_config_read(const char *key, float *out)
{
    *out = -1.0f;
    char *path = key ? zof_make_path("%s", key) : nullptr;
    if (!path) {
        HAL_BRX_ERR("ERR Failed to get zof path %s", key ? key : "");
        return 0;
    }
    const int read = hal_datapath_read_float_config_value(HAL_BRX_TRAFFIC_CONF, path, out, -1.0f);
    std::free(path);
    return read ? 1 : 0;
}

// Stops at the first share that cannot be read and returns 0. Shares earlier in the table are
// already stored by then: if the IPv6 route share is missing, the MAC and IPv4 route shares are
// set and the rest of the profile is untouched. A caller must not treat the profile as complete
// after a 0.
uint8_t hal_brx_flex_profile_config_set(struct hal_brx_backend *, hal_brx_flex_profile_config *profile)
{
    // The shares sit in nested tables; address each by its byte offset.
    struct Row {
        const char *key;
        size_t offset;
        const char *error;
    };
    static constexpr std::array<Row, 7> rows{{
        {"forwarding_table/flex/mac/mac_route_share", offsetof(hal_brx_flex_profile_config, mac_table.mac_route_share),
         "ERR Failed to read mac route config"},
        {"forwarding_table/flex/route/ipv4_route_share",
         offsetof(hal_brx_flex_profile_config, route_table.ipv4_route_share), "ERR Failed to read ipv4 route config"},
        {"forwarding_table/flex/route/ipv6_route_share",
         offsetof(hal_brx_flex_profile_config, route_table.ipv6_route_share), "ERR Failed to read ipv6 route config"},
        {"forwarding_table/flex/neighbor/ipv4_neighbor_share",
         offsetof(hal_brx_flex_profile_config, neighbor_table.ipv4_neighbor_share),
         "ERR Failed to read ipv4 neighbor config"},
        {"forwarding_table/flex/neighbor/ipv6_neighbor_share",
         offsetof(hal_brx_flex_profile_config, neighbor_table.ipv6_neighbor_share),
         "ERR Failed to read ipv6 neighbor config"},
        {"forwarding_table/flex/adjacency/adjacency_share",
         offsetof(hal_brx_flex_profile_config, adjacency_table.adjacency_share), "ERR Failed to read adjacency config"},
        {"forwarding_table/flex/acl/acl_share", offsetof(hal_brx_flex_profile_config, acl_table.acl_share),
         "ERR Failed to read acl config"},
    }};
    for (const Row &row : rows) {
        float value = -1.0f;
        hal_brx::dropped(hal_brx_flex_profile_config_read(row.key, &value), hal_brx::why::known_otherwise);
        // The mark in value decides, not the dropped return code. A share configured as exactly -1
        // is thus handled as missing.
        if (value == -1.0f) {
            HAL_BRX_ERR("%s: %s missing or not a number in %s", row.error, row.key, HAL_BRX_TRAFFIC_CONF);
            return 0;
        }
        // Copies the bytes of one float to the row's offset, so a field added to the table must be
        // a float as well.
        std::memcpy(reinterpret_cast<unsigned char *>(profile) + row.offset, &value, sizeof(value));
    }
    return 1;
}

uint8_t hal_brx_sdk_param_check_range(const char *name, uint32_t value, uint8_t warm,
                                      const hal_brx_sdk_param_range *range)
{
    // Both bounds are allowed: on a cold first-generation chip max_vlans 4096 and 10108 pass, 4095
    // and 10109 end the process. A return therefore means the value is in range.
    if (value < range->min || value > range->max) {
        // A broadcast-domain count the chip cannot hold is a configuration
        // error the daemon cannot run with: stop cleanly, without a core dump.
        HAL_BRX_CRIT("CRIT kestd abort: invalid configuration, %s %s configured value %u out of "
                     "range (%u, %u), warmboot %s",
                     HAL_BRX_BROADCAST_DOMAINS_CONF, name, value, range->min, range->max, warm_word(warm));
        std::exit(1);
    }
    return 1;
}

uint8_t hal_brx_read_sdk_bridge_init_params(uint32_t *out, uint8_t warm, const hal_brx_sdk_param_range *range)
{
    if (!read_init_param(out, "broadcast_domain/max_vlans", "max_vlans", warm, range))
        return 0;
    HAL_BRX_INFO("max vlan number %d", static_cast<int>(*out));
    return 1;
}

uint8_t hal_brx_read_sdk_router_init_params(uint32_t *out, uint8_t warm, const hal_brx_sdk_param_range *range)
{
    if (!read_init_param(out, "broadcast_domain/max_subinterfaces", "max_subinterfaces", warm, range))
        return 0;
    HAL_BRX_INFO("max l3 sub interface num %d ", static_cast<int>(*out));
    return 1;
}

// Each limit can be within its own range while their sum is too large, so this check needs both
// values already read. Example for a cold first-generation chip: 128 + 6143 + 872 = 7143 fits into
// 10236, but max_vlans 10108 with the default 872 makes 11108 and stops the daemon.
uint8_t hal_brx_sdk_param_hwfid_check_range(struct hal_brx_sdk_init_params *params,
                                            const hal_brx_sdk_init_param_info *info, uint32_t warm)
{
    const hal_brx_sdk_init_param_entries *entries = info->entries[warm ? 1 : 0];
    const uint32_t total = info->port_count + params->max_vlans + params->max_subinterfaces;
    if (total > entries->hw_fid.max) {
        // The printed limit has the ports already subtracted, 10236 - 128 = 10108, so it compares
        // directly with the sum of the two configured values.
        HAL_BRX_CRIT("CRIT kestd exit: invalid configuration, %s cumulative value of max_vlans:%u "
                     "and max_subinterfaces:%u exceeds %u, warmboot %s",
                     HAL_BRX_BROADCAST_DOMAINS_CONF, params->max_vlans, params->max_subinterfaces, entries->hw_fid.max - info->port_count,
                     warm_word(static_cast<uint8_t>(warm)));
        std::exit(1);
    }
    return 1;
}

struct hal_brx_sdk_init_params *hal_brx_read_sdk_init_params(const hal_brx_sdk_init_param_info *info)
{
    struct hal_brx_sdk_init_params *params = &hal_brx_sdk_init_params;
    // Once filled, the parameters are returned whatever info is passed, so the first call fixes
    // the chip generation and the warm or cold choice for later callers.
    if (params->read)
        return params;
    // Any div_by other than 1 selects the warm limits. It must have its final value before the
    // first call, since the result is kept.
    const uint8_t warm = div_by != 1 ? 1 : 0;
    const hal_brx_sdk_init_param_entries *entries = info->entries[warm];
    hal_brx::dropped(hal_brx_read_sdk_bridge_init_params(&params->max_vlans, warm, &entries->max_vlans), hal_brx::why::logged);
    hal_brx::dropped(hal_brx_read_sdk_router_init_params(&params->max_subinterfaces, warm, &entries->max_subinterfaces), hal_brx::why::logged);
    // Runs after both reads because it adds their results, and takes the port count from info, so
    // params->port_count may be filled afterwards.
    hal_brx_sdk_param_hwfid_check_range(params, info, warm);
    params->port_count = info->port_count;
    // Set last, when the values have been read and checked, so that the early return above hands
    // out a complete set.
    params->read = 1;
    return params;
}

} // extern "C"
