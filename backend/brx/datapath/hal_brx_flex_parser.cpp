// Flex parser for GTP-U TEID hashing, over process-wide state: per type its
// configuration (static) and its SDK objects, the general-purpose register
// reservations, and the parser attributes found when it was initialised.
#include "hal_brx_flex_parser.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "core/hal_brx_backend.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

constexpr uint32_t kExtKind50 = 50;
constexpr uint32_t kExtKind51 = 51;
constexpr uint16_t kFlexParseDepth = 160;

struct flex_parser_conf {
    uint32_t prev_header;
    uint32_t transition_value;
    uint8_t ext_flags;       // bit 0: kind-50 points, bit 1: kind-51 points
    uint8_t range_count;
    uint8_t configured;
    uint32_t feature_bmp;
    uint8_t ranges[8][2];    // {first, last} header offsets
};

struct flex_parser_state {
    uint8_t reg_count;
    uint8_t *offsets;
    kq_flex_parser_fpp_t fpp;
    uint32_t fpp_id;
    uint32_t fexp_id;
    uint8_t *reg_indices;
    kq_register_key_t *reg_keys;
    kq_flex_parser_ext_point_t *ext_points;
    kq_flex_parser_header_t from;
    kq_flex_parser_transition_t to;
    // every step of the last configuration succeeded: the registers hold
    // the header's fields
    uint8_t steps_ok;
    // What the chip holds of the configuration, object by object: a step it
    // refused is where the next enable goes on, and a teardown it stopped
    // part of the way goes on from what still stands.
    bool fexp_made;
    bool fpp_made;
    bool fpp_written;
    uint32_t points_set;  // bit r: register r carries its extraction points
    bool transition_set;
};

constexpr flex_parser_conf kConfigAtStart[HAL_BRX_FLEX_PARSER_TYPES] = {
    {},
    {3, 2152, 3, 1, 0, 0, {{4, 6}}},
};
constexpr hal_brx_gp_reg_reservation kReservationAtStart = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}};

flex_parser_conf flex_parser_config[HAL_BRX_FLEX_PARSER_TYPES] = {kConfigAtStart[0], kConfigAtStart[1]};
flex_parser_state flex_parser[HAL_BRX_FLEX_PARSER_TYPES] = {};
kq_port_parser_attr_t cur_parser_attr = {};
// The SDK flex parser is initialised.
uint8_t flex_parser_initialised = 0;
// cur_parser_attr holds the ports' attributes from before the flex parser,
// and the ports parse at the flex parser's depth: what the teardown gives
// back, and what an initialisation stopped part of the way still owes.
bool parser_attr_saved = false;
bool parser_attr_written = false;
uint8_t flex_parser_supported = 1;

bool type_valid(uint32_t type)
{
    return type < HAL_BRX_FLEX_PARSER_TYPES;
}

// Each step the chip refuses stops the initialisation with its status; the
// next one starts from that step.  The ports' attributes are only written
// once the ones to give back were read.
HAL_BRX_NODISCARD kq_status_t hal_brx_flex_parser_init(kq_api_handle_t handle, uint8_t enable)
{
    if (!enable || (flex_parser_initialised && parser_attr_written))
        return KQ_STATUS_SUCCESS;
    kq_status_t st = KQ_STATUS_SUCCESS;
    if (!flex_parser_initialised) {
        const kq_flex_parser_init_params_t params{};
        st = kq_api_flex_parser_init_set(handle, &params);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR fx_parser_process failed: [%s]", kq_status_str(st));
            return st;
        }
        flex_parser_initialised = 1;
    }
    if (!parser_attr_saved) {
        st = kq_api_port_parser_attr_get(handle, &cur_parser_attr);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR kq_api_port_parsing_attr_get failed: [%s]", kq_status_str(st));
            return st;
        }
        parser_attr_saved = true;
    }
    kq_port_parser_attr_t attr{};
    attr.mode = 1;
    attr.parse_depth = kFlexParseDepth;
    attr.sub_mode = 0;
    st = kq_api_port_parser_attr_set(handle, &attr);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR kq_api_port_parser_attr_set failed: [%s]", kq_status_str(st));
        return st;
    }
    parser_attr_written = true;
    HAL_BRX_INFO("Flex parser init done");
    return st;
}

// Gives the ports their attributes back and de-initialises the SDK flex
// parser, each only while it stands; the first status refused, 0 when both
// are done.
HAL_BRX_NODISCARD kq_status_t hal_brx_flex_parser_deinit(kq_api_handle_t handle)
{
    kq_status_t first = KQ_STATUS_SUCCESS;
    if (parser_attr_written) {
        const kq_status_t st = kq_api_port_parser_attr_set(handle, &cur_parser_attr);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR kq_api_port_parser_attr_set failed: [%s]", kq_status_str(st));
            first = st;
        } else {
            parser_attr_written = parser_attr_saved = false;
        }
    }
    if (flex_parser_initialised) {
        const kq_status_t st = kq_api_flex_parser_deinit_set(handle);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR kq_api_flex_parser_deinit_set failed: [%s]", kq_status_str(st));
            if (first == KQ_STATUS_SUCCESS)
                first = st;
        } else {
            flex_parser_initialised = 0;
        }
    }
    return first;
}

// The FEXP, the FPP and the FPP's fields, from the first the chip does not
// hold yet.
HAL_BRX_NODISCARD kq_status_t hal_brx_flex_parser_init_header_config(kq_api_handle_t handle, uint8_t, flex_parser_state &s)
{
    kq_flex_parser_fpp_t *fpp = &s.fpp;
    kq_status_t st = KQ_STATUS_SUCCESS;
    if (!s.fexp_made) {
        s.fexp_id = 0;
        st = kq_api_flex_parser_fexp_set(handle, KQ_ACCESS_CMD_CREATE, &s.fexp_id);
        if (st == KQ_STATUS_UNSUPPORTED) {
            flex_parser_supported = 0;
            hal_brx::dropped(hal_brx_flex_parser_deinit(handle), hal_brx::why::best_effort_cleanup);
            HAL_BRX_ERR("ERR gtp-teid based hashing not supported: [%s]", kq_status_str(st));
            return st;
        }
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR fx_parser_process failed: [%s]", kq_status_str(st));
            return st;
        }
        s.fexp_made = true;
    }
    if (!s.fpp_made) {
        std::memset(fpp, 0, sizeof(*fpp));
        s.fpp_id = 0;
        fpp->fpp_type = 1;
        st = kq_api_flex_parser_fpp_set(handle, KQ_ACCESS_CMD_CREATE, &s.fpp_id, fpp);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR fx_parser_process failed: [%s]", kq_status_str(st));
            return st;
        }
        s.fpp_made = true;
    }
    if (s.fpp_written)
        return KQ_STATUS_SUCCESS;
    fpp->b4 = 0;
    fpp->b5 = 0;
    fpp->w8 = 0;
    fpp->b12 = fpp->b13 = fpp->b14 = 0;
    fpp->hdr_len = 8;
    fpp->b21 = 0;
    fpp->hdr_len_mode = 1;
    fpp->fexp_id = s.fexp_id;
    st = kq_api_flex_parser_fpp_set(handle, KQ_ACCESS_CMD_SET, &s.fpp_id, fpp);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR fx_parser_process failed: [%s]", kq_status_str(st));
    else
        s.fpp_written = true;
    return st;
}

// A register is the type's once the chip made it: a refused create stops
// the reservation with its status, and the next one creates it again.
// KQ_STATUS_NO_RESOURCES when fewer than count registers are free.
HAL_BRX_NODISCARD kq_status_t hal_brx_flex_parser_reserve_gp_reg(kq_api_handle_t handle, uint32_t type, uint8_t count,
                                               uint8_t *indices, kq_register_key_t *keys)
{
    uint8_t taken = 0;
    for (uint8_t i = 0; i < KQ_FLEX_PARSER_GP_REGS && taken < count; ++i) {
        uint32_t &owner = gp_reg_reservation.owners[i];
        if (owner != 0 && owner != type)
            continue;
        const uint8_t id = gp_reg_reservation.ids[i];
        indices[taken] = id;
        keys[taken] = kq_register_key_t{};
        keys[taken].kind = 0;
        keys[taken].gp_reg = id;
        HAL_BRX_INFO("flex parser gp reg reservation  gp_reg 0x%x ", id);
        if (owner != type) {
            uint32_t one = 1;
            const kq_status_t st = kq_api_register_set(handle, KQ_ACCESS_CMD_CREATE, &keys[taken], &one);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_DBG("kq_api_register_set %d failed: [%s]\n", static_cast<int>(i), kq_status_str(st));
                return st;
            }
        }
        owner = type;
        ++taken;
    }
    return taken == count ? KQ_STATUS_SUCCESS : KQ_STATUS_NO_RESOURCES;
}

void state_free(flex_parser_state &s)
{
    std::free(s.offsets);
    std::free(s.reg_indices);
    std::free(s.reg_keys);
    std::free(s.ext_points);
    s = flex_parser_state{};
}

} // namespace

hal_brx_gp_reg_reservation gp_reg_reservation = kReservationAtStart;

HAL_BRX_RESET(flex_parser)
{
    for (uint32_t t = 0; t < HAL_BRX_FLEX_PARSER_TYPES; ++t) {
        state_free(flex_parser[t]);
        flex_parser_config[t] = kConfigAtStart[t];
    }
    gp_reg_reservation = kReservationAtStart;
    cur_parser_attr = kq_port_parser_attr_t{};
    flex_parser_initialised = 0;
    parser_attr_saved = parser_attr_written = false;
    flex_parser_supported = 1;
}

extern "C" {

uint8_t hal_brx_is_flex_parser_supported(void)
{
    return flex_parser_supported ? 1 : 0;
}

uint8_t hal_brx_flex_parser_get_gp_regs(uint32_t type, uint8_t count, uint8_t *out)
{
    if (!type_valid(type) || !out)
        return 0;
    const flex_parser_state &s = flex_parser[type];
    if (!s.steps_ok || !s.reg_indices)
        return 0;
    const uint8_t n = std::min(count, s.reg_count);
    std::memcpy(out, s.reg_indices, n);
    return n;
}

void hal_brx_flex_parser_set_feature_bmp(uint32_t type, uint32_t feature)
{
    if (type_valid(type))
        flex_parser_config[type].feature_bmp |= feature;
}

void hal_brx_flex_parser_reset_feature_bmp(uint32_t type, uint32_t feature)
{
    if (!type_valid(type))
        return;
    uint32_t &bmp = flex_parser_config[type].feature_bmp;
    if (!(bmp & feature))
        return;
    bmp &= ~feature;
    HAL_BRX_DBG("Flex parser reset conf by 0x%x  type %d conf by 0x%x ref %d ", feature, static_cast<int>(type), bmp,
                static_cast<int>(bmp));
}

uint8_t hal_brx_flex_parser_config_done(uint32_t type, uint32_t feature)
{
    return type_valid(type) && (flex_parser_config[type].feature_bmp & feature) ? 1 : 0;
}

uint8_t hal_brx_flex_parser_is_used(uint32_t type)
{
    return type_valid(type) && flex_parser_config[type].feature_bmp ? 1 : 0;
}

kq_status_t hal_brx_flex_parser_init_extraction_registers(kq_api_handle_t handle, uint8_t, uint32_t type)
{
    if (!type_valid(type))
        return KQ_STATUS_PARAM_ERROR;
    const flex_parser_conf &conf = flex_parser_config[type];
    flex_parser_state &s = flex_parser[type];
    uint32_t count = 0;
    for (uint8_t r = 0; r < conf.range_count && r < 8; ++r)
        count += (conf.ranges[r][1] - conf.ranges[r][0]) / 2 + 1;
    // never more registers than the parser has
    count = std::min<uint32_t>(count, KQ_FLEX_PARSER_GP_REGS);
    s.reg_count = static_cast<uint8_t>(count);
    std::free(s.offsets);
    s.offsets = HAL_BRX_CALLOC_OF(uint8_t, count ? count : 1);
    if (!s.reg_indices)
        s.reg_indices = HAL_BRX_CALLOC_OF(uint8_t, KQ_FLEX_PARSER_GP_REGS);
    if (!s.reg_keys)
        s.reg_keys = HAL_BRX_CALLOC_OF(kq_register_key_t, KQ_FLEX_PARSER_GP_REGS);
    uint32_t n = 0;
    for (uint8_t r = 0; r < conf.range_count && r < 8 && n < count; ++r)
        for (uint32_t off = conf.ranges[r][0]; off <= conf.ranges[r][1] && n < count; off += 2)
            s.offsets[n++] = static_cast<uint8_t>(off);
    const uint32_t kinds = static_cast<uint32_t>(std::popcount(static_cast<unsigned>(conf.ext_flags & 3u)));
    std::free(s.ext_points);
    const uint32_t points = count * kinds;
    s.ext_points = HAL_BRX_CALLOC_OF(kq_flex_parser_ext_point_t, points ? points : 1);
    // Without its registers the points would go to registers the chip never
    // made for this type.
    const kq_status_t reserved = hal_brx_flex_parser_reserve_gp_reg(handle, type, s.reg_count, s.reg_indices,
                                                                     s.reg_keys);
    if (reserved != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR fx_parser gp reg reservation failed: [%s]", kq_status_str(reserved));
        return reserved;
    }
    for (uint32_t r = 0; r < count; ++r) {
        kq_flex_parser_ext_point_t *points = s.ext_points + r * kinds;
        uint32_t k = 0;
        if (conf.ext_flags & 2u)
            points[k++] = {kExtKind51, s.offsets[r], s.fexp_id};
        if (conf.ext_flags & 1u)
            points[k++] = {kExtKind50, s.offsets[r], s.fexp_id};
        if (s.points_set & (1u << r))
            continue;
        const kq_status_t st =
            kq_api_flex_parser_reg_ext_point_set(handle, KQ_ACCESS_CMD_SET, s.reg_keys[r], points, &k);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR fx_parser reg ext point set failed: [%s]", kq_status_str(st));
            return st;
        }
        s.points_set |= 1u << r;
    }
    return KQ_STATUS_SUCCESS;
}

kq_status_t hal_brx_flex_parser_transition(kq_api_handle_t handle, uint8_t, uint32_t type)
{
    if (!type_valid(type))
        return KQ_STATUS_PARAM_ERROR;
    flex_parser_state &s = flex_parser[type];
    s.from = kq_flex_parser_header_t{0, flex_parser_config[type].prev_header};
    s.to = kq_flex_parser_transition_t{0, 1, s.fpp_id, 0, flex_parser_config[type].transition_value};
    if (s.transition_set)
        return KQ_STATUS_SUCCESS;
    const kq_status_t st = kq_api_flex_parser_transition_set(handle, KQ_ACCESS_CMD_SET, s.from, s.to);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR fx_parser_process failed: [%s]", kq_status_str(st));
    else
        s.transition_set = true;
    return st;
}

kq_status_t hal_brx_flex_parser_release_gp_reg(kq_api_handle_t handle, uint32_t type, uint8_t count,
                                               const uint8_t *indices, const kq_register_key_t *keys)
{
    HAL_BRX_INFO(" %s : %d ", __func__, __LINE__);
    kq_status_t first = KQ_STATUS_SUCCESS;
    for (uint8_t r = 0; indices && keys && r < count; ++r) {
        // A register the chip never made for the type (its create refused)
        // is not the type's to destroy.
        if (indices[r] >= KQ_FLEX_PARSER_GP_REGS || gp_reg_reservation.owners[indices[r]] != type)
            continue;
        uint32_t one = 1;
        const kq_status_t st = kq_api_register_set(handle, KQ_ACCESS_CMD_DESTROY, &keys[r], &one);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_DBG("kq_api_register_set %d failed: [%s]\n", static_cast<int>(r), kq_status_str(st));
            if (first == KQ_STATUS_SUCCESS)
                first = st;
            continue;
        }
        gp_reg_reservation.owners[indices[r]] = 0;
    }
    return first;
}

// Undoes what stands of the type's configuration, each object only while
// the chip holds it; every step is tried.  0 once nothing is left: the type
// is unconfigured.  Otherwise the first status refused, and the type stays
// configured with what the chip kept, for the next release (or enable).
kq_status_t hal_brx_flex_parser_config_deinit_by_type(kq_api_handle_t handle, uint8_t, uint32_t type)
{
    HAL_BRX_INFO(" Flex parser deinit");
    if (!type_valid(type) || flex_parser_config[type].configured != 1)
        return static_cast<kq_status_t>(1);
    const flex_parser_conf &conf = flex_parser_config[type];
    flex_parser_state &s = flex_parser[type];
    s.steps_ok = 0;
    kq_status_t first = KQ_STATUS_SUCCESS;
    auto refused = [&first](kq_status_t st) {
        if (first == KQ_STATUS_SUCCESS)
            first = st;
    };
    const uint32_t kinds = (conf.ext_flags & 3u) == 3u ? 2 : 1;
    for (uint32_t r = 0; r < s.reg_count && s.reg_keys; ++r) {
        if (!(s.points_set & (1u << r)))
            continue;
        uint32_t k = kinds;
        const kq_status_t st = kq_api_flex_parser_reg_ext_point_set(
            handle, KQ_ACCESS_CMD_UNSET, s.reg_keys[r], s.ext_points ? s.ext_points + r * kinds : nullptr, &k);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR kq_api_flex_parser_reg_ext_point_set %d failed: [%s]", static_cast<int>(r),
                        kq_status_str(st));
            refused(st);
        } else {
            s.points_set &= ~(1u << r);
        }
    }
    if (s.transition_set) {
        const kq_status_t st = kq_api_flex_parser_transition_set(handle, KQ_ACCESS_CMD_UNSET, s.from, s.to);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR kq_api_flex_parser_transition_set failed: [%s]", kq_status_str(st));
            refused(st);
        } else {
            s.transition_set = false;
        }
    }
    if (s.fpp_made) {
        const kq_status_t st = kq_api_flex_parser_fpp_set(handle, KQ_ACCESS_CMD_DESTROY, &s.fpp_id, &s.fpp);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR kq_api_flex_parser_fpp_set failed: [%s]", kq_status_str(st));
            refused(st);
        } else {
            s.fpp_made = s.fpp_written = false;
        }
    }
    if (s.fexp_made) {
        const kq_status_t st = kq_api_flex_parser_fexp_set(handle, KQ_ACCESS_CMD_DESTROY, &s.fexp_id);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR kq_api_flex_parser_fexp_set failed: [%s]", kq_status_str(st));
            refused(st);
        } else {
            s.fexp_made = false;
        }
    }
    if (const kq_status_t st = hal_brx_flex_parser_deinit(handle); st != KQ_STATUS_SUCCESS)
        refused(st);
    if (const kq_status_t st = hal_brx_flex_parser_release_gp_reg(handle, type, s.reg_count, s.reg_indices,
                                                                  s.reg_keys);
        st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR flex parser gp reg release failed: [%s]", kq_status_str(st));
        refused(st);
    }
    if (first != KQ_STATUS_SUCCESS)
        return first;
    std::free(s.offsets);
    s.offsets = nullptr;
    flex_parser_config[type].configured = 0;
    return KQ_STATUS_SUCCESS;
}

uint8_t hal_brx_flex_parser_unconfig(kq_api_handle_t handle, uint8_t enable, uint32_t type)
{
    if (!type_valid(type) || flex_parser_config[type].configured != 1)
        return 1;
    const kq_status_t st = hal_brx_flex_parser_config_deinit_by_type(handle, enable, type);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR hal_brx_flex_parser_config_deinit_by_type failed: [%s]", kq_status_str(st));
        return 0;
    }
    return 1;
}

uint8_t hal_brx_flex_parser_config(kq_api_handle_t handle, uint8_t enable, uint32_t type, uint32_t feature)
{
    if (!type_valid(type))
        return 0;
    flex_parser_conf &conf = flex_parser_config[type];
    flex_parser_state &s = flex_parser[type];
    if (!enable) {
        hal_brx_flex_parser_reset_feature_bmp(type, feature);
        if (conf.feature_bmp)
            return 1;
        return hal_brx_flex_parser_unconfig(handle, enable, type);
    }
    const bool had = conf.feature_bmp & feature;
    hal_brx_flex_parser_set_feature_bmp(type, feature);
    // Configured for an earlier feature: this one shares it.
    if (s.steps_ok)
        return had ? 1 : 0;
    // The first enable, or one after a step the chip refused: the steps go
    // on from what the chip does not hold yet, and only a configuration
    // whose every step was taken serves the hash.
    conf.configured = 1;
    kq_status_t st = hal_brx_flex_parser_init(handle, enable);
    if (st == KQ_STATUS_SUCCESS) {
        HAL_BRX_INFO(" Flex parser config starting");
        st = hal_brx_flex_parser_init_header_config(handle, enable, s);
    }
    if (st == KQ_STATUS_SUCCESS)
        st = hal_brx_flex_parser_init_extraction_registers(handle, enable, type);
    if (st == KQ_STATUS_SUCCESS)
        st = hal_brx_flex_parser_transition(handle, enable, type);
    s.steps_ok = st == KQ_STATUS_SUCCESS;
    return s.steps_ok;
}

uint8_t hal_brx_flex_parser_gtp_enable_disable(hal_brx_backend *, uint32_t feature, uint8_t enable)
{
    if (enable) {
        HAL_BRX_DBG(" Enable Flex parser for feature %d  ", static_cast<int>(feature));
        return hal_brx_flex_parser_config(brx_handle, 1, HAL_BRX_FLEX_PARSER_GTP, feature);
    }
    const flex_parser_conf &conf = flex_parser_config[HAL_BRX_FLEX_PARSER_GTP];
    // A release the chip stopped part of the way left the type configured
    // with no feature on: any release goes on with it.
    const bool left = conf.feature_bmp == 0 && conf.configured == 1;
    if ((conf.feature_bmp & feature) || left) {
        const uint8_t done = hal_brx_flex_parser_config(brx_handle, 0, HAL_BRX_FLEX_PARSER_GTP, feature);
        HAL_BRX_DBG(" Disable Flex parser created feature 0x%x ", feature);
        return done;
    }
    return 1;
}

} // extern "C"
