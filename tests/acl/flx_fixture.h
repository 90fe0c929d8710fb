// Daemon ACL containers for the flex engine's tests: rules built field by
// field, classified through slot 135, given regions as install would give
// them, and every record released when the container goes.
#pragma once

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include <hal_acl.h>

#include "backend/brx/acl/hal_brx_acl.h"
#include "backend/brx/acl/hal_brx_backend_slots_acl.h"
#include "backend/brx/acl/hal_brx_flx_acl.h"
#include "backend/brx/acl/hal_brx_flx_acl_private.h"

namespace slot = hal_brx::slot;

namespace acl {

inline hal_if_key if_key(uint32_t type, uint32_t id, uint32_t ext_vlan = 0)
{
    hal_if_key k{};
    k.type = type;
    k.id = id;
    k.ext_vlan = ext_vlan;
    return k;
}

// A container of three tables whose rules the test owns.
class flx_container {
public:
    explicit flx_container(hal_brx_backend *backend, const char *name = "acl") : backend_(backend)
    {
        std::snprintf(tables_[0].name, sizeof tables_[0].name, "%s", name);
        for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
            tables_[t].table_id = t;
    }
    ~flx_container() { release(); }
    flx_container(const flx_container &) = delete;
    flx_container &operator=(const flx_container &) = delete;

    hal_acl_table *tables() { return tables_; }
    hal_acl_table &table(uint32_t id) { return tables_[id]; }

    // A new rule: an iptables forward rule of table id (0 filter) unless changed.
    hal_acl_rule &rule(uint32_t table_id = 0, uint32_t family = HAL_ACL_FAMILY_IP,
                       uint32_t chain = HAL_ACL_CHAIN_FORWARD)
    {
        rules_.push_back({table_id, std::make_unique<hal_acl_rule>()});
        hal_acl_rule &r = *rules_.back().rule;
        table_of_[&r] = table_id;
        std::memset(&r, 0, sizeof r);
        r.family = family;
        r.chain_index = chain;
        r.action_flags = HAL_ACL_ACTION_ACCEPT;
        return r;
    }
    // The rule's input (or output) interfaces; the match flag follows.
    void ifs(hal_acl_rule &r, bool input, const std::vector<hal_if_key> &keys, const char *name = "")
    {
        auto &stored = keys_.emplace_back(keys);
        auto &ptrs = ptrs_.emplace_back();
        for (hal_if_key &k : stored)
            ptrs.push_back(&k);
        hal_acl_if_list &l = input ? r.in_ifs : r.out_ifs;
        l.count = ptrs.size();
        l.keys = ptrs.data();
        std::snprintf(input ? r.in_ifname : r.out_ifname, sizeof r.in_ifname, "%s", name);
        r.match_flags |= input ? HAL_ACL_MATCH_IN_IF : HAL_ACL_MATCH_OUT_IF;
    }
    // Classify (slot 135) of a rule in its table.
    void classify(hal_acl_rule &r)
    {
        auto it = table_of_.find(&r);
        if (it != table_of_.end())
            hal_brx::backend_slot<slot::acl_classify>(backend_)(backend_, &tables_[it->second], &r);
    }
    static hal_brx_flx_rule_be *rbe(const hal_acl_rule &r) { return hal_brx_flx_rule_backend_get(&r); }

    // The tables list their rules, in the order they were made, as the
    // daemon's containers do when they are installed.
    hal_acl_table *listed()
    {
        for (hal_acl_table &t : tables_) {
            std::free(t.rules.a);
            t.rules = {};
        }
        for (entry &e : rules_) {
            hal_acl_vec &v = tables_[e.table].rules;
            if (v.n == v.capacity) {
                v.capacity = v.capacity ? v.capacity * 2 : 32;
                v.a = static_cast<void **>(std::realloc(v.a, v.capacity * sizeof(void *)));
            }
            v.a[v.n++] = e.rule.get();
        }
        return tables_;
    }
    // Classify of every rule, then the listed tables.
    hal_acl_table *classified()
    {
        for (entry &e : rules_)
            classify(*e.rule);
        return listed();
    }

    // Gives a chain descriptor's region an SDK id and room, as install does;
    // counters: flow counter batches of 64 from base (0: none).
    static hal_brx_flx_region_desc *region(hal_brx_flx_chain_be *chain, uint32_t dir, uint32_t size,
                                           kq_flow_counter_id_t counter_base = 0)
    {
        hal_brx_flx_region_desc *rd = chain->desc[dir]->region_desc;
        rd->region_group.region_id = 7000 + dir;
        rd->size = rd->allocated_size = size;
        if (counter_base) {
            rd->counters.batches = 1;
            rd->counters.bases = static_cast<kq_flow_counter_id_t *>(std::calloc(1, sizeof(kq_flow_counter_id_t)));
            rd->counters.bases[0] = counter_base;
        }
        return rd;
    }

    // Every record and SDK object the rules and chains hold goes.
    void release()
    {
        if (released_)
            return;
        released_ = true;
        for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
            hal_acl_rule &r = *it->rule;
            if (hal_brx_flx_rule_be *b = rbe(r)) {
                b->span_session = nullptr;
                b->pbs_entry = nullptr;
                if (b->chain_be)
                    for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT; ++d)
                        hal_brx_flx_rule_desc_resources_release(backend_, &r, b->desc[d]);
            }
            hal_brx_flx_rule_backend_unset(backend_, &r);
        }
        hal_brx_flx_container_be *cbe = hal_brx_flx_container_backend_get(tables_);
        // A binding never keeps pointing at lists that go with the records.
        if (hal_brx_acl_module_data *data = hal_brx_acl_data(backend_); data && cbe)
            for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT; ++d)
                for (hal_brx_acl_id_list *&list : data->binding[d].owner_lists)
                    if (list == &cbe->acl_ids[d])
                        list = nullptr;
        if (cbe && cbe->resource) {
            hal_brx_flx_acl_resource_release(backend_, static_cast<hal_brx_flx_tcam_resource *>(cbe->resource));
            cbe->resource = nullptr;
        }
        for (hal_acl_table &t : tables_) {
            hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&t);
            if (!tbe)
                continue;
            for (auto &row : tbe->chains)
                for (hal_brx_flx_chain_be *c : row) {
                    hal_brx_flx_chain_be_key_handle_unset(c);
                    for (hal_brx_flx_chain_desc *d : c->desc) {
                        d->region_desc->region_group.region_id = HAL_BRX_ACL_ID_NONE;
                        d->acl_id = HAL_BRX_ACL_ID_NONE;
                    }
                }
            hal_brx_flx_table_backend_unset(&t);
        }
        hal_brx_flx_ifinfo_cache_flush(cbe);
        hal_brx_flx_container_backend_free(cbe);
        if (hal_brx_acl_module_data *data = hal_brx_acl_data(backend_))
            if (data->pending_container_be == cbe)
                data->pending_container_be = nullptr;
        for (hal_acl_table &t : tables_) {
            std::free(t.rules.a);
            t.rules = {};
        }
    }

private:
    struct entry {
        uint32_t table;
        std::unique_ptr<hal_acl_rule> rule;
    };
    hal_brx_backend *backend_;
    hal_acl_table tables_[HAL_ACL_TABLES_PER_CONTAINER] = {};
    std::deque<entry> rules_;
    std::unordered_map<const hal_acl_rule *, uint32_t> table_of_;
    std::deque<std::vector<hal_if_key>> keys_;
    std::deque<std::vector<hal_if_key *>> ptrs_;
    bool released_ = false;
};

// The key descriptor of a key id in an SDK rule, or NULL.
inline const kq_flex_acl_key_desc_t *key_of(const kq_flex_acl_rule_t &r, uint32_t id)
{
    for (uint32_t i = 0; i < r.key_desc_count; ++i)
        if (r.key_desc_list[i].key_id == id)
            return &r.key_desc_list[i];
    return nullptr;
}
template <class T>
T key_value(const kq_flex_acl_key_desc_t *k)
{
    T v{};
    if (k)
        std::memcpy(&v, k->key, sizeof v);
    return v;
}
template <class T>
T key_mask(const kq_flex_acl_key_desc_t *k)
{
    T v{};
    if (k)
        std::memcpy(&v, k->mask, sizeof v);
    return v;
}
// The action types of an SDK rule, in order.
inline std::vector<uint32_t> action_types(const kq_flex_acl_rule_t &r)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < r.action_count; ++i)
        out.push_back(r.action_list[i].type);
    return out;
}

} // namespace acl
