// What the model's read-back calls share: a test's lowering of the next
// answer of a count-first list.
#include <kq_sim_readback.h>

#include <map>
#include <string>

#include "sdk_call.h"

namespace {

std::map<std::string, uint32_t> &lowered()
{
    static auto *m = new std::map<std::string, uint32_t>;
    return *m;
}

[[maybe_unused]] const bool kReset = kqsdk::on_reset([] { lowered().clear(); });

} // namespace

uint32_t kqsdk::list_count_lowered(const char *function, uint32_t count)
{
    const auto it = lowered().find(function);
    if (it == lowered().end())
        return count;
    const uint32_t n = it->second < count ? it->second : count;
    lowered().erase(it);
    return n;
}

extern "C" void kq_sim_list_count_lower(const char *function, uint32_t count)
{
    if (function)
        lowered()[function] = count;
}
