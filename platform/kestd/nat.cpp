// The daemon's NAT rule services: the rule state machine the backend reports
// ageing into, and the rule texts its failure lines quote.
#include <hal_nat.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace {

// Applies backend events to a rule's state field and renders rules as one-line texts in buffers
// the caller owns. Both renderers work the same way: each half of a rule is formatted into a local
// buffer, by tuple_text or match_text, and the halves are then joined by a snprintf bounded to the
// caller's size, so long text is cut rather than overrun. Nothing is kept between calls.
void addr_text(uint8_t family, const uint8_t *addr, char *buf, size_t n)
{
    if (!inet_ntop(family == 10 ? AF_INET6 : AF_INET, addr, buf, static_cast<socklen_t>(n)))
        std::snprintf(buf, n, "?");
}

int tuple_text(const hal_nat_tuple &t, char *buf, size_t n)
{
    char s[64], d[64];
    addr_text(t.family, t.src_addr, s, sizeof s);
    addr_text(t.family, t.dst_addr, d, sizeof d);
    return std::snprintf(buf, n, "proto %u %s:%u -> %s:%u", t.proto, s, t.sport, d, t.dport);
}

int prefix_len(const uint8_t *mask)
{
    int len = 0;
    for (int i = 0; i < 16; ++i)
        len += __builtin_popcount(mask[i]);
    return len;
}

int match_text(const hal_nat_config_match &m, char *buf, size_t n)
{
    char s[64], d[64];
    // Family 2 selects the IPv4 form for both addresses, as anything but 10 does in addr_text.
    addr_text(2, m.src.addr, s, sizeof s);
    addr_text(2, m.dst.addr, d, sizeof d);
    return std::snprintf(buf, n, "flags 0x%x proto %u %s/%d:%u-%u -> %s/%d:%u-%u", m.flags, m.proto, s,
                         prefix_len(m.src.mask), m.sport_min, m.sport_max, d, prefix_len(m.dst.mask), m.dport_min,
                         m.dport_max);
}

} // namespace

extern "C" {

void hal_nat_rule_state_update(uint32_t event, hal_nat_rule *rule)
{
    if (!rule)
        return;
    switch (event) {
    case HAL_NAT_RULE_EVENT_AGED:
        rule->nat_data.nat_rule_state = HAL_NAT_RULE_STATE_AGED;
        break;
    case HAL_NAT_RULE_EVENT_ACTIVE:
        rule->nat_data.nat_rule_state = HAL_NAT_RULE_STATE_ACTIVE;
        break;
    case HAL_NAT_RULE_EVENT_ERROR:
        rule->nat_data.nat_rule_state = HAL_NAT_RULE_STATE_ERROR;
        break;
    // An unknown event leaves the rule's state as it was.
    default:
        break;
    }
}

char *hal_nat_rule_to_string(const hal_nat_rule *rule, char *buf, int size)
{
    // Without room for even the terminator the buffer is left untouched.
    if (!buf || size <= 0)
        return buf;
    if (!rule) {
        std::snprintf(buf, static_cast<size_t>(size), "(null)");
        return buf;
    }
    char a[160], b[160];
    tuple_text(rule->first, a, sizeof a);
    tuple_text(rule->second, b, sizeof b);
    std::snprintf(buf, static_cast<size_t>(size), "nat rule %u pos %u swap %u state %u [%s] [%s]",
                  rule->nat_data.nat_rule_sw_id, rule->position, rule->nat_data.swap, rule->nat_data.nat_rule_state,
                  a, b);
    return buf;
}

char *hal_nat_config_rule_to_string(const hal_nat_config_rule *rule, char *buf, int size)
{
    if (!buf || size <= 0)
        return buf;
    if (!rule) {
        std::snprintf(buf, static_cast<size_t>(size), "(null)");
        return buf;
    }
    char a[200], b[200];
    match_text(rule->first, a, sizeof a);
    match_text(rule->second, b, sizeof b);
    std::snprintf(buf, static_cast<size_t>(size), "nat config rule %u pos %u swap %u [%s] [%s]", rule->nat_rule_sw_id,
                  rule->position, rule->swap, a, b);
    return buf;
}

} // extern "C"
