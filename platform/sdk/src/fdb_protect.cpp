// Fast local protection rules of the FDB: every rule the chip accepted, in
// the order given, key and data as given.
#include <kq_sim_fdb_protect.h>

#include <vector>

#include "fdb_model.h"
#include "sdk_call.h"

namespace {

struct Rule {
    kq_fdb_uc_local_protect_key_t key;
    kq_fdb_uc_local_protect_data_t data;
};

std::vector<Rule> &rules()
{
    static auto *r = new std::vector<Rule>;
    return *r;
}

[[maybe_unused]] const bool kReset = kqsdk::on_reset([] { rules().clear(); });

} // namespace

namespace kqsdk {

void fdb_local_protect_keep(const kq_fdb_uc_local_protect_key_t &key, const kq_fdb_uc_local_protect_data_t &data)
{
    rules().push_back({key, data});
}

} // namespace kqsdk

extern "C" {

uint32_t kq_sim_fdb_local_protect_count(void)
{
    return static_cast<uint32_t>(rules().size());
}

int kq_sim_fdb_local_protect_get(uint32_t index, kq_fdb_uc_local_protect_key_t *key,
                                 kq_fdb_uc_local_protect_data_t *data)
{
    if (index >= rules().size())
        return -1;
    if (key)
        *key = rules()[index].key;
    if (data)
        *data = rules()[index].data;
    return 0;
}

} // extern "C"
