// Placeholders of the flex ACL engine for services that come with later
// work (see hal_brx_chip_placeholders.h for the rule), each doing the least
// its caller needs.
#include <vector>

#include "hal_brx_flx_acl_private.h"
#include "hal_brx_reset.h"

namespace {

// What the policer updates were asked, for tests.
struct policer_calls {
    std::vector<std::pair<uint32_t, kq_policer_attributes_t>> updates;
    uint32_t span_resets = 0;
    int fail = 0;
};

policer_calls &calls()
{
    static auto *c = new policer_calls;
    return *c;
}

HAL_BRX_RESET(flx_policer_calls)
{
    calls() = policer_calls{};
}

} // namespace

extern "C" {

// HAL_BRX_PLACEHOLDER(ACL SPAN and events): mirror rules stay port-based;
// no rule gets a flow-based session yet.
void hal_brx_flx_span_classify(hal_brx_backend *, hal_acl_table *, hal_acl_rule *) {}

// HAL_BRX_PLACEHOLDER(ACL install): regions get no counter batches yet, so no
// rule holds a counter whose reading could be pulled.
void hal_brx_flx_acl_rule_pull_flow_counters(hal_brx_backend *, hal_acl_rule *) {}

// HAL_BRX_PLACEHOLDER(NAT): no NAT configuration exists yet.
void *hal_brx_nat_config_get(hal_brx_backend *)
{
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(host interface): the trap group policers come with the
// host interface; the update is recorded and answers as tests set it.
uint8_t hal_brx_trap_policer_update(uint32_t group, const kq_policer_attributes_t *attr)
{
    calls().updates.emplace_back(group, attr ? *attr : kq_policer_attributes_t{});
    return calls().fail ? 0 : 1;
}

// HAL_BRX_PLACEHOLDER(host interface): recorded only.
void hal_brx_span_to_cpu_trap_policer_update(void)
{
    ++calls().span_resets;
}

// For tests: the updates recorded (the last one's group and attributes) and
// whether the next ones fail.
uint32_t hal_brx_flx_test_trap_policer_updates(uint32_t *group, kq_policer_attributes_t *attr)
{
    if (!calls().updates.empty()) {
        if (group)
            *group = calls().updates.back().first;
        if (attr)
            *attr = calls().updates.back().second;
    }
    return static_cast<uint32_t>(calls().updates.size());
}
uint32_t hal_brx_flx_test_span_policer_resets(void)
{
    return calls().span_resets;
}
void hal_brx_flx_test_trap_policer_fail(int fail)
{
    calls().fail = fail;
}

} // extern "C"
