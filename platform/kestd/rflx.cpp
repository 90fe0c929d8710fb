// The daemon's side of reflexive ACLs: the age states the backend reports
// (kept in order for tests), the texts of flows and configured rules, and the
// IPv4 prefix helpers.
#include "hal_rflx.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "kestd_internal.h"

namespace {

// Logs reported states in order of arrival, each paired with its rule id, and formats rules and
// IPv4 prefixes as text. The rule formatters return a buffer private to the calling thread,
// overwritten by that formatter's next call, so a result must be copied if it has to last. Masks
// and addresses in the prefix helpers are in network byte order.
std::vector<std::pair<uint32_t, uint32_t>> &states()
{
    static auto *s = new std::vector<std::pair<uint32_t, uint32_t>>;
    return *s;
}

void match_text(const hal_rflx_match &m, char *buf, size_t len)
{
    char s[INET6_ADDRSTRLEN] = "", d[INET6_ADDRSTRLEN] = "";
    const int af = m.family == 10 ? AF_INET6 : AF_INET;
    inet_ntop(af, m.sip, s, sizeof s);
    inet_ntop(af, m.dip, d, sizeof d);
    std::snprintf(buf, len, "flags 0x%x proto %u %s:%u -> %s:%u if %u/%u", m.flags, m.proto, s, m.sport, d, m.dport,
                  m.ifkey.type, m.ifkey.id);
}

} // namespace

void kestd_internal::rflx_reset()
{
    states().clear();
}

extern "C" {

void hal_rflx_rule_state_update(uint32_t state, hal_rflx_rule *rule)
{
    // A null rule is logged too, with id 0.
    states().emplace_back(state, rule ? rule->sw_id : 0);
}

const char *hal_rflx_rule_to_string(const hal_rflx_rule *rule)
{
    static thread_local char text[512];
    if (!rule)
        return "(null)";
    char a[200], b[200];
    match_text(rule->match_a, a, sizeof a);
    match_text(rule->match_b, b, sizeof b);
    std::snprintf(text, sizeof text, "id %u prio %u dir %u swap %u action 0x%x A [%s] B [%s]", rule->sw_id,
                  rule->priority, rule->direction, rule->swap, rule->action_flags, a, b);
    return text;
}

const char *hal_rflx_config_rule_to_string(const hal_rflx_config_rule *rule)
{
    static thread_local char text[128];
    if (!rule)
        return "(null)";
    // The precision caps the read at the size of the name field, so a name that fills it needs no
    // terminator.
    std::snprintf(text, sizeof text, "%.*s id %u position %u", static_cast<int>(sizeof rule->name), rule->name,
                  rule->sw_id, rule->position);
    return text;
}

uint32_t hal_ipprefix_to_mask(int prefixlen)
{
    // Zero is handled apart because the shift below would then be by 32, which is undefined for a
    // 32-bit value. A length of 24 gives 0xffffff00 before the conversion.
    if (prefixlen <= 0)
        return 0;
    if (prefixlen >= 32)
        return 0xffffffffu;
    return htonl(~0u << (32 - prefixlen));
}

char *hal_ipv4_prefix_to_string(uint32_t addr, uint32_t mask, char *buf)
{
    if (!buf)
        return buf;
    char a[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr, a, sizeof a);
    const uint32_t m = ntohl(mask);
    int len = 0;
    // Counts leading one bits; the test on len comes first and keeps the shift below 32.
    while (len < 32 && (m & (0x80000000u >> len)))
        ++len;
    if (len == 32 || (m << len) == 0) {
        std::snprintf(buf, 32, "%s/%d", a, len);
    } else {
        char mt[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &mask, mt, sizeof mt);
        std::snprintf(buf, 32, "%s/%s", a, mt);
    }
    return buf;
}

size_t kestd_rflx_state_count(void)
{
    return states().size();
}

int kestd_rflx_state_get(size_t n, uint32_t *state, uint32_t *sw_id)
{
    if (n >= states().size())
        return -1;
    if (state)
        *state = states()[n].first;
    if (sw_id)
        *sw_id = states()[n].second;
    return 0;
}

void kestd_rflx_state_clear(void)
{
    states().clear();
}

} // extern "C"
