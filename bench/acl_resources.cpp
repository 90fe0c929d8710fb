// ACL resource look-ups on the rule paths: a mark, a range checker and a PBS
// port list found by key, each with few and with many entries of its kind
// (4,000 marks and 1,000 PBS entries against 10; the 16 range checkers
// against 1): the time per look-up should not grow with the count.  And an
// owner's list set on a direction already bound, on a board of 512 ports:
// one group write, no port touched.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <kq_sim.h>
#include <rtnl_kq_netdev.h>

#include "backend/brx/acl/hal_brx_acl.h"
#include "backend/brx/acl/hal_brx_acl_res.h"
#include "backend/brx/acl/hal_brx_acl_bind.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "bench/bench_switch.h"

namespace {

// corvane5 with its 64 modules split in eight: 512 ports.
hal_brx_backend *world()
{
    // The static initialiser runs once, on the first call, so every benchmark here shares one
    // switch and whatever entries another leaves on it. A failed bring-up is kept as a null handle
    // and not tried again, which is why each benchmark tests the handle itself.
    static hal_brx_backend *handle = [] {
        const std::string root = kestd_sim::make_temp_root("acl-bench");
        std::string conf;
        if (root.empty() || !kestd_sim::seed_root(root) || kestd_root_set(root.c_str()) != 0 ||
            kq_sim_board_select("corvane5") != 0)
            return static_cast<hal_brx_backend *>(nullptr);
        // Each module gets one line in ports.conf and eight interface files: label 1 gives
        // "1=8x100G" and swp1s0 to swp1s7, and 64 labels of 8 make the 512 ports. All of it has to
        // be written before the backend is enumerated and initialised below.
        for (int label = 1; label <= 64; ++label) {
            conf += std::to_string(label) + "=8x100G\n";
            for (int sub = 0; sub < 8; ++sub)
                if (!kestd_sim::write_file(root, "/sys/class/net/swp" + std::to_string(label) + "s" +
                                                     std::to_string(sub) + "/address",
                                           "00:00:00:00:00:00\n"))
                    return static_cast<hal_brx_backend *>(nullptr);
        }
        if (!kestd_sim::write_file(root, "/etc/velorin/ports.conf", conf))
            return static_cast<hal_brx_backend *>(nullptr);
        _min_log_level = 1;
        kq_sim_call_log_enable(0);
        kq_netdev_recorder_start();  // the kernel's links as the host has them
        // The tool's reply is scripted before the bring-up calls, so a run of it during
        // enumeration or initialisation finds an answer.
        const char *eeprom_tool[] = {"/usr/velorin/bin/vexrom", "-a", nullptr};
        kestd_cmd_script(eeprom_tool, 0, "02:00:00:00:10:00\n");
        hal_brx_backend *h = nullptr;
        int32_t found = 0;
        void *enumerated = nullptr;
        hal_brx_enum_backends(&found, &h, 0, 0, &enumerated);
        // Only the enumeration's own allocation is released here; the handle stays in use for the
        // rest of the process.
        std::free(enumerated);
        return found == 1 && hal_brx_backend_init(h, 0) == 1 ? h : nullptr;
    }();
    return handle;
}

void BM_MarkFind(benchmark::State &state)
{
    hal_brx_backend *h = world();
    const auto n = static_cast<uint32_t>(state.range(0));
    // With a null handle the loop adds nothing, and the test after it checks the handle and the
    // size before back(), so back() is not called on an empty vector.
    std::vector<hal_brx_acl_mark_token_entry *> marks;
    for (uint32_t m = 1; h && m <= n; ++m)
        marks.push_back(hal_brx_acl_mark_get(h, m));
    if (!h || marks.size() != n || !marks.back()) {
        state.SkipWithError("marks not made");
        return;
    }
    uint32_t m = 0;
    // The look-ups cycle through the marks made above: with n = 10, m = 0 asks for mark 1, m = 9
    // for mark 10 and m = 10 for mark 1 again.
    for (auto _ : state)
        benchmark::DoNotOptimize(hal_brx_acl_mark_find(h, 1 + (m++ % n)));
    // One put for each get above. The library may call this function several times, and marks left
    // held would add to the count a later run measures.
    for (hal_brx_acl_mark_token_entry *e : marks)
        hal_brx_acl_mark_put(h, e);
}
BENCHMARK(BM_MarkFind)->Arg(10)->Arg(4000);

// A range already held: found and held, then released, without an SDK call.
void BM_RangeHold(benchmark::State &state)
{
    hal_brx_backend *h = world();
    const auto n = static_cast<uint16_t>(state.range(0));
    // This first hold lasts for the whole run, so the set and unset pair in the timed loop does
    // not release the last hold on a range. The ranges are distinct, from 100-200 for i = 0 to
    // 115-215 for i = 15, and a result of 16 or more counts as failure.
    for (uint16_t i = 0; h && i < n; ++i)
        if (hal_brx_acl_l4_range_set(h, static_cast<uint16_t>(100 + i), static_cast<uint16_t>(200 + i), 0) >= 16) {
            state.SkipWithError("range not made");
            return;
        }
    if (!h) {
        state.SkipWithError("no switch");
        return;
    }
    uint16_t i = 0;
    for (auto _ : state) {
        // The 16-bit counter wraps at 65536, a multiple of both 1 and 16, so the cycle over the
        // ranges continues unbroken.
        const uint16_t k = static_cast<uint16_t>(i++ % n);
        benchmark::DoNotOptimize(hal_brx_acl_l4_range_set(h, static_cast<uint16_t>(100 + k), static_cast<uint16_t>(200 + k), 0));
        hal_brx_acl_l4_range_unset(h, static_cast<uint16_t>(100 + k), static_cast<uint16_t>(200 + k), 0);
    }
    // Gives back the holds taken during setup, so that the next run starts with its own number of
    // ranges.
    for (uint16_t k = 0; k < n; ++k)
        hal_brx_acl_l4_range_unset(h, static_cast<uint16_t>(100 + k), static_cast<uint16_t>(200 + k), 0);
}
BENCHMARK(BM_RangeHold)->Arg(1)->Arg(16);

// PBS entries of two interfaces each (ports without records: empty SDK lists).
void BM_PbsFind(benchmark::State &state)
{
    hal_brx_backend *h = world();
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<hal_brx_acl_pbs_entry *> entries;
    std::vector<hal_brx_acl_pbs_key *> probes;
    for (uint32_t i = 0; h && i < n; ++i) {
        hal_if_key a{}, b{};
        a.type = b.type = HAL_IF_TYPE_PORT;
        // Ids advance by two so that no two entries share an interface: i = 0 uses 10000 and
        // 10001, i = 1 uses 10002 and 10003.
        a.id = 10000 + 2 * i;
        b.id = 10001 + 2 * i;
        hal_if_key *keys[] = {&a, &b};
        // The probe names the same two interfaces in the opposite order, so finding the entry
        // relies on the key not depending on the order given.
        hal_if_key *reversed[] = {&b, &a};
        entries.push_back(hal_brx_acl_pbs_entry_alloc(h, hal_brx_acl_pbs_key_alloc(h, 2, keys)));
        probes.push_back(hal_brx_acl_pbs_key_alloc(h, 2, reversed));
    }
    if (!h || entries.size() != n || !entries.back()) {
        state.SkipWithError("PBS entries not made");
        return;
    }
    uint32_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(hal_brx_acl_pbs_entry_find_by_key(h, probes[i++ % n]));
    // Entries are put, while probe keys are freed directly because they were never handed to an
    // entry. The keys passed to the entry allocation are not freed here.
    for (uint32_t k = 0; k < n; ++k) {
        hal_brx_acl_pbs_entry_put(h, entries[k]);
        hal_brx_acl_pbs_key_free(h, probes[k]);
    }
}
BENCHMARK(BM_PbsFind)->Arg(10)->Arg(1000);

// An owner's list set while the ingress group is bound to every port.
void BM_OwnerListSetBound(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("no switch");
        return;
    }
    // Counts the ports that have a record, skipping empty indexes, and makes each active before
    // the group is bound.
    uint32_t ports = 0;
    for (uint32_t hp = 0; hp < hal_brx_port_count_get(h); ++hp)
        if (hal_brx_port_info_entry *port = hal_brx_port_get(h, hp)) {
            kestd_port_state_set(port->hal_port, HAL_PORT_STATE_ACTIVE);
            ++ports;
        }
    const hal_brx_acl_module_data *data = hal_brx_acl_module_data_get(h);
    hal_brx_acl_id_list held{}, list{};
    hal_brx_acl_id_list_push(&held, data->deny_acl_id);
    hal_brx_acl_id_list_push(&list, data->deny_acl_id);
    // The first owner's list binds the direction. It stays in place throughout, so the second
    // owner's sets below meet a direction that is already bound.
    if (hal_brx_acl_group_binding_set(h, 0, HAL_BRX_ACL_OWNER_IACL_PROLOGUE, &held) != 1) {
        state.SkipWithError("binding failed");
        return;
    }
    // The log is on for this single set, whose calls are the difference between the two counts,
    // and off again before timing so that logging adds nothing to the measured loop.
    kq_sim_call_log_enable(1);
    const size_t before = kq_sim_call_count();
    hal_brx_acl_group_binding_set(h, 0, HAL_BRX_ACL_OWNER_NON_NFT, &list);
    const size_t calls = kq_sim_call_count() - before;
    kq_sim_call_log_enable(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(hal_brx_acl_group_binding_set(h, 0, HAL_BRX_ACL_OWNER_NON_NFT, &list));
    state.counters["ports"] = ports;
    state.counters["sdk_calls_per_set"] = static_cast<double>(calls);
    // Turns the expected call count into a check: any other number reports the run as an error,
    // and the cleanup below still follows.
    if (calls != 1)
        state.SkipWithError("a set on a bound direction made more than one SDK call");
    // The second owner leaves first, while the prologue's list still holds the binding. The lists
    // are freed only after the unsets that read them.
    hal_brx_acl_group_binding_unset(h, 0, HAL_BRX_ACL_OWNER_NON_NFT, &list);
    hal_brx_acl_group_binding_unset(h, 0, HAL_BRX_ACL_OWNER_IACL_PROLOGUE, &held);
    hal_brx_acl_id_list_free(&held);
    hal_brx_acl_id_list_free(&list);
}
BENCHMARK(BM_OwnerListSetBound);

} // namespace
