// Fast local protection rules of the FDB: every rule the chip accepted, in
// the order given, key and data as given; and the redirects they leave in
// force.  A rule whose data is an ECMP container sends the MACs a vport has
// in its vFID there (one redirect per key kind), and holds the container
// meanwhile; a rule keyed on that container gives the vport's MACs back to
// the vport and ends its redirects there.
#include <kq_sim_fdb_protect.h>

#include <kq_api_fdb.h>
#include <map>
#include <tuple>
#include <vector>

#include "fdb_model.h"
#include "registry.h"
#include "sdk_call.h"

namespace {

namespace registry = kqsdk::registry;

struct Rule {
    kq_fdb_uc_local_protect_key_t key;
    kq_fdb_uc_local_protect_data_t data;
};

struct Redirected {
    uint32_t fid;
    uint32_t key_kind;
    uint32_t log_port;
    bool operator<(const Redirected &o) const
    {
        return std::tie(fid, key_kind, log_port) < std::tie(o.fid, o.key_kind, o.log_port);
    }
};

std::vector<Rule> &rules()
{
    static auto *r = new std::vector<Rule>;
    return *r;
}

// The container each redirect in force sends its vport's MACs to.
std::map<Redirected, kq_ecmp_id_t> &redirects()
{
    static auto *r = new std::map<Redirected, kq_ecmp_id_t>;
    return *r;
}

[[maybe_unused]] const bool kReset = kqsdk::on_reset([] {
    rules().clear();
    redirects().clear();
});

const registry::Kind kProtect = registry::kind("fdb_protect");
const registry::Kind kEcmp = registry::kind("ecmp");

// A redirect's key (vFID, key kind, vport) is no number: the kind counts the
// redirects in force, and a redirect holds its container.
[[maybe_unused]] const bool kNames = registry::add_names({{"fdb_protect", "ecmp", KQ_STATUS_ENTRY_NOT_FOUND}});
[[maybe_unused]] const bool kKind =
    registry::add_kind({"fdb_protect", [] { return static_cast<uint32_t>(redirects().size()); }});

kq_status_t redirect(const kq_fdb_uc_local_protect_key_t &key, const kq_fdb_uc_local_protect_data_t &data)
{
    const Redirected r{key.bridge_id, key.key_kind, key.log_port};
    auto it = redirects().find(r);
    if (it != redirects().end() && it->second == data.ecmp_id)
        return KQ_STATUS_SUCCESS;
    if (const kq_status_t st = registry::hold(kProtect, {{kEcmp, data.ecmp_id}}); st != KQ_STATUS_SUCCESS)
        return st;
    if (it != redirects().end())
        registry::drop({{kEcmp, it->second}});
    redirects()[r] = data.ecmp_id;
    return KQ_STATUS_SUCCESS;
}

kq_status_t restore(const kq_fdb_uc_local_protect_key_t &key, const kq_fdb_uc_local_protect_data_t &data)
{
    uint32_t ended = 0;
    for (auto it = redirects().begin(); it != redirects().end();) {
        if (it->first.fid == key.bridge_id && it->first.log_port == data.log_port && it->second == key.ecmp_id) {
            registry::drop({{kEcmp, it->second}});
            it = redirects().erase(it);
            ++ended;
        } else {
            ++it;
        }
    }
    return ended ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
}

} // namespace

namespace kqsdk {

kq_status_t fdb_local_protect_apply(const kq_fdb_uc_local_protect_key_t &key,
                                    const kq_fdb_uc_local_protect_data_t &data)
{
    kq_status_t st = KQ_STATUS_SUCCESS;
    if (data.dest_type == KQ_FDB_DEST_ECMP)
        st = redirect(key, data);
    else if (key.dest_type == KQ_FDB_DEST_ECMP)
        st = restore(key, data);
    if (st == KQ_STATUS_SUCCESS)
        rules().push_back({key, data});
    return st;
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
