// Small pieces of the flex engine: key and action bitmaps, the actions the
// chip allows per direction, action names, pe-class tests and the growable
// id lists.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <hal_core.h>

#include "hal_brx_flx_acl_private.h"
#include "hal_brx_flx_acl_util.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "utils/hal_brx_alloc.h"

namespace {

// The highest key number is itself valid, hence the + 1; for actions the LAST value is a bound and
// not an action.
constexpr uint32_t kKeyBits = HAL_BRX_FLX_KEY_MAX + 1;
constexpr uint32_t kActionBits = KQ_FLEX_ACL_FLEX_ACTION_TYPE_LAST;

// One bitmap per direction, null until hal_brx_flx_allowed_action_init fills it. The first slot
// doubles as the sign that the fill was done.
hal_brx_flx_action_bmp *allowed[HAL_BRX_ACL_DIR_COUNT];

HAL_BRX_RESET(flx_allowed_actions)
{
    hal_brx_flx_allowed_action_fini();
}

hal_brx_acl_bitmap *bmp_alloc(uint32_t bits)
{
    auto *bmp = HAL_BRX_CALLOC_OF(hal_brx_acl_bitmap, 1);
    bmp->bits = bits;
    // Rounded up to whole bytes: 8 bits take 1 byte, 9 bits take 2. The memory comes zeroed, so a
    // new bitmap has no bit set.
    bmp->bytes = static_cast<uint8_t *>(HAL_BRX_CALLOC((bits + 7) / 8, 1));
    return bmp;
}

void bmp_free(hal_brx_acl_bitmap *bmp)
{
    if (!bmp)
        return;
    std::free(bmp->bytes);
    std::free(bmp);
}

// Bit 42 is bit 2 of byte 5. No range check is made here, so callers have to keep i below
// bmp->bits.
void bit_set(hal_brx_acl_bitmap *bmp, uint32_t i)
{
    bmp->bytes[i / 8] = static_cast<uint8_t>(bmp->bytes[i / 8] | (1u << (i % 8)));
}

bool bit_get(const hal_brx_acl_bitmap *bmp, uint32_t i)
{
    return (bmp->bytes[i / 8] >> (i % 8)) & 1u;
}

// Action types the chip takes in each direction.
constexpr uint8_t kIngress[] = {0,  1,  2,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 36, 38, 39, 40, 41, 42};
// The numbers are those kActionNames is indexed by. Ingress lists 4 (mirror) and not 33 (egress
// mirror); here it is the other way round.
constexpr uint8_t kEgress[] = {0,  1,  2,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 17, 18, 19,
                               20, 21, 22, 26, 27, 31, 32, 33, 34, 35, 37, 38, 39, 40, 41};
// Of the address and port rewrites, RIF ingress takes the destination ones (47, 49, 51) and RIF
// egress the source ones (46, 48, 50).
constexpr uint8_t kRifIngress[] = {0,  1,  2,  5,  6,  12, 13, 14, 17, 18, 19, 20, 21, 22, 24, 25,
                                   26, 27, 28, 29, 30, 31, 32, 36, 38, 39, 40, 41, 42, 47, 49, 51};
constexpr uint8_t kRifEgress[] = {0,  1,  2,  4,  5,  6,  12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                  22, 26, 27, 28, 31, 32, 34, 35, 38, 39, 40, 41, 46, 48, 50};

// Indexed by action number. The empty strings at 3 and 43 to 45 keep the later names in their
// places.
constexpr const char *kActionNames[] = {
    "KQ_FLEX_ACL_ACTION_FORWARD",
    "KQ_FLEX_ACL_ACTION_TRAP",
    "KQ_FLEX_ACL_ACTION_COUNTER",
    "",
    "KQ_FLEX_ACL_ACTION_MIRROR",
    "KQ_FLEX_ACL_ACTION_POLICER",
    "KQ_FLEX_ACL_ACTION_SET_PRIO",
    "KQ_FLEX_ACL_ACTION_SET_VLAN",
    "KQ_FLEX_ACL_ACTION_SET_INNER_VLAN_PRI",
    "KQ_FLEX_ACL_ACTION_SET_OUTER_VLAN_PRI",
    "KQ_FLEX_ACL_ACTION_SET_INNER_VLAN_ID",
    "KQ_FLEX_ACL_ACTION_SET_OUTER_VLAN_ID",
    "KQ_FLEX_ACL_ACTION_SET_SRC_MAC",
    "KQ_FLEX_ACL_ACTION_SET_DST_MAC",
    "KQ_FLEX_ACL_ACTION_SET_DSCP",
    "KQ_FLEX_ACL_ACTION_SET_BRIDGE",
    "KQ_FLEX_ACL_ACTION_PBS",
    "KQ_FLEX_ACL_ACTION_SET_TC",
    "KQ_FLEX_ACL_ACTION_SET_TTL",
    "KQ_FLEX_ACL_ACTION_DEC_TTL",
    "KQ_FLEX_ACL_ACTION_SET_COLOR",
    "KQ_FLEX_ACL_ACTION_SET_ECN",
    "KQ_FLEX_ACL_ACTION_SET_USER_TOKEN",
    "KQ_FLEX_ACL_ACTION_DONT_LEARN",
    "KQ_FLEX_ACL_ACTION_RPF",
    "KQ_FLEX_ACL_ACTION_MC_ROUTE",
    "KQ_FLEX_ACL_ACTION_TUNNEL_DECAP",
    "KQ_FLEX_ACL_ACTION_GOTO",
    "KQ_FLEX_ACL_ACTION_SET_ROUTER",
    "KQ_FLEX_ACL_ACTION_MC",
    "KQ_FLEX_ACL_ACTION_UC_ROUTE",
    "KQ_FLEX_ACL_ACTION_SET_DSCP_REWRITE",
    "KQ_FLEX_ACL_ACTION_SET_PCP_REWRITE",
    "KQ_FLEX_ACL_ACTION_EGRESS_MIRROR",
    "KQ_FLEX_ACL_ACTION_IGNORE_EGRESS_VLAN_FILTER",
    "KQ_FLEX_ACL_ACTION_IGNORE_EGRESS_STP_FILTER",
    "KQ_FLEX_ACL_ACTION_DISABLE_OVERLAY_LEARNING",
    "KQ_FLEX_ACL_ACTION_PORT_FILTER",
    "KQ_FLEX_ACL_ACTION_SET_MPLS_TTL",
    "KQ_FLEX_ACL_ACTION_DEC_MPLS_TTL",
    "KQ_FLEX_ACL_ACTION_SET_EXP",
    "KQ_FLEX_ACL_ACTION_SET_EXP_REWRITE",
    "KQ_FLEX_ACL_ACTION_PBILM",
    "",
    "",
    "",
    "KQ_FLEX_ACL_ACTION_SET_SIP_ADDR",
    "KQ_FLEX_ACL_ACTION_SET_DIP_ADDR",
    "KQ_FLEX_ACL_ACTION_SET_SIPV6_ADDR",
    "KQ_FLEX_ACL_ACTION_SET_DIPV6_ADDR",
    "KQ_FLEX_ACL_ACTION_SET_L4_SRC_PORT",
    "KQ_FLEX_ACL_ACTION_SET_L4_DST_PORT",
};
// Catches a name added or dropped by mistake, which would shift the names after it.
static_assert(sizeof kActionNames / sizeof kActionNames[0] == 52);

} // namespace

extern "C" {

hal_brx_flx_key_bmp *hal_brx_flx_key_bmp_alloc(void)
{
    return bmp_alloc(kKeyBits);
}

void hal_brx_flx_key_bmp_free(hal_brx_flx_key_bmp *bmp)
{
    bmp_free(bmp);
}

// A null bitmap or a key out of range is ignored without a message; the matching get then answers
// false.
void hal_brx_flx_key_bmp_set(hal_brx_flx_key_bmp *bmp, uint32_t key)
{
    if (bmp && key < kKeyBits)
        bit_set(bmp, key);
}

bool hal_brx_flx_key_bmp_get(const hal_brx_flx_key_bmp *bmp, uint32_t key)
{
    return bmp && key < kKeyBits && bit_get(bmp, key);
}

hal_brx_flx_action_bmp *hal_brx_flx_action_bmp_alloc(void)
{
    return bmp_alloc(kActionBits);
}

void hal_brx_flx_action_bmp_free(hal_brx_flx_action_bmp *bmp)
{
    bmp_free(bmp);
}

void hal_brx_flx_allowed_action_init(hal_brx_backend *)
{
    // A second call returns here, so the bitmaps are neither leaked nor built twice.
    if (allowed[0])
        return;
    auto fill = [](uint32_t dir, const uint8_t *types, size_t n) {
        allowed[dir] = hal_brx_flx_action_bmp_alloc();
        for (size_t i = 0; i < n; ++i)
            bit_set(allowed[dir], types[i]);
    };
    // sizeof gives the number of entries because the lists hold single bytes; a wider element type
    // would need a division.
    fill(HAL_BRX_ACL_DIR_INGRESS, kIngress, sizeof kIngress);
    fill(HAL_BRX_ACL_DIR_EGRESS, kEgress, sizeof kEgress);
    fill(HAL_BRX_ACL_DIR_RIF_INGRESS, kRifIngress, sizeof kRifIngress);
    fill(HAL_BRX_ACL_DIR_RIF_EGRESS, kRifEgress, sizeof kRifEgress);
}

void hal_brx_flx_allowed_action_fini(void)
{
    for (auto *&bmp : allowed) {
        hal_brx_flx_action_bmp_free(bmp);
        // With the slots null again, hal_brx_flx_allowed_action_test answers false and a later
        // init builds the bitmaps anew.
        bmp = nullptr;
    }
}

bool hal_brx_flx_allowed_action_test(uint32_t action, uint32_t dir)
{
    // Both values index memory below, so one out of range is fatal instead of being answered with
    // false.
    KESTD_FATAL_ASSERT((action < KQ_FLEX_ACL_FLEX_ACTION_TYPE_LAST) && (dir < KQ_ACL_DIRECTION_MAX + 1));
    return allowed[dir] && bit_get(allowed[dir], action);
}

const char *hal_brx_flx_action_name_get(uint32_t action)
{
    // A number past the table gets the same empty string as a gap, so the result can be printed
    // without a null check.
    return action < sizeof kActionNames / sizeof kActionNames[0] ? kActionNames[action] : "";
}

void hal_brx_flx_pe_class_bmp_set(uint32_t *bmp, uint32_t pe_class)
{
    // The bound keeps the shift inside the bitmap word.
    KESTD_FATAL_ASSERT(pe_class < HAL_BRX_FLX_PE_CLASS_MAX);
    *bmp |= 1u << pe_class;
}

bool hal_brx_flx_pe_class_bmp_test(uint32_t bmp, uint32_t pe_class)
{
    KESTD_FATAL_ASSERT(pe_class < HAL_BRX_FLX_PE_CLASS_MAX);
    return (bmp >> pe_class) & 1u;
}

bool hal_brx_flx_pe_class_has_ingress(uint32_t bmp)
{
    // Classes 0 to 3 are ingress and 4 to 7 egress: a bitmap of 0x12 holds classes 1 and 4, so
    // both tests are true.
    return bmp & 0x0Fu;
}

bool hal_brx_flx_pe_class_has_egress(uint32_t bmp)
{
    return bmp & 0xF0u;
}

bool hal_brx_flx_vlan_valid(uint32_t vlan)
{
    return vlan >= 1 && vlan <= 4095;
}

uint32_t hal_brx_flx_ntohl(const uint8_t *p)
{
    // Reads four bytes in network order whatever the host's order or the pointer's alignment: 0A
    // 00 00 01 gives 0x0A000001. The bytes are widened first because 0x80 and above shifted by 24
    // would overflow an int.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Appends v, growing from 32 entries by doubling, so the 33rd push moves the list to 64. Growth
// replaces the array, so pointers into list->a do not outlive a push. A new list must start
// zeroed.
void hal_brx_flx_u32_list_push(hal_brx_flx_u32_list *list, uint32_t v)
{
    if (list->n == list->capacity) {
        list->capacity = list->capacity ? list->capacity * 2 : 32;
        auto *a = HAL_BRX_CALLOC_OF(uint32_t, list->capacity);
        // An empty list has no array yet, so there is nothing to copy from.
        if (list->n)
            std::memcpy(a, list->a, sizeof(uint32_t) * list->n);
        std::free(list->a);
        list->a = a;
    }
    list->a[list->n++] = v;
}

// Frees the array and zeroes the list, which can then be pushed to again.
void hal_brx_flx_u32_list_free(hal_brx_flx_u32_list *list)
{
    std::free(list->a);
    *list = {};
}

void hal_brx_flx_chain_errlog(const hal_brx_flx_chain_be *cbe, const char *fmt, ...)
{
    // The message is formatted by itself first, cut to the size of the shared error text, and then
    // joined to the table and chain names. A null chain leaves both names empty.
    char text[sizeof hal_brx_acl_errlog_msg];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    hal_brx_acl_errlog("table %s chain %s %s", cbe ? cbe->xxtables_name : "", cbe ? cbe->hook_name : "", text);
}

} // extern "C"
