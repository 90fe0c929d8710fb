// Port-security admission, which runs for every MAC learned on a port with
// port security on: a known MAC and a new MAC (removed again by the MAC
// delete, so every iteration admits a new one) with 8 and with 512 entries
// in the port's table, the limit above 512.  The time per call should not
// grow with the table.  The simulated corvane2 is brought up once in this
// process.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include <hal_brmac.h>
#include <hal_core.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "bench/bench_switch.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/l2/hal_brx_port_security.h"

namespace {

uint32_t g_port;

// The brought-up switch and the record of its first port in service, port
// security on with room for 1024 MACs; nullptr when bring-up failed.
hal_brx_if_t *world(hal_brx_backend **handle)
{
    static hal_brx_backend *h = nullptr;
    static hal_brx_if_t *ifp = [] () -> hal_brx_if_t * {
        h = bench::switch_up("portsec-bench", "corvane2", 2);
        if (!h)
            return nullptr;
        uint32_t p = 0;
        while (p < hal_brx_port_count_get(h) && !hal_brx_port_get(h, p))
            ++p;
        g_port = p;
        hal_if_key key{};
        key.type = HAL_IF_TYPE_PORT;
        key.id = p;
        hal_brx_if_t *rec = hal_brx_ifp_get(h, &key);
        if (!rec)
            rec = hal_brx_vlan_if_add(h, &key, 0, 0);
        if (!rec)
            return nullptr;
        hal_brx_ps_settings s{};
        s.enabled = 1;
        s.mac_limit = 1024;
        s.violation_mode = HAL_BRX_PS_VIOLATION_RESTRICT;
        s.violation_timeout = 60;
        hal_brx_port_security_settings_apply(h, p, rec, "swp1", &s);
        return rec->ps_enabled && rec->ps_mac_ht ? rec : nullptr;
    }();
    *handle = h;
    return ifp;
}

hal_brmac learned(uint32_t n)
{
    hal_brmac m{};
    const uint8_t mac[6] = {0x02, 0x00, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                            static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    std::memcpy(m.mac, mac, 6);
    m.bridge_id = 1;
    m.vlan = 10;
    m.key.type = HAL_IF_TYPE_PORT;
    m.key.id = g_port;
    m.type = HAL_BRMAC_TYPE_DYNAMIC;
    m.active = 1;
    return m;
}

// The port's table holds MACs 1 .. entries (and nothing else).
bool fill(hal_brx_backend *h, hal_brx_if_t *ifp, uint32_t entries)
{
    hal_brx_port_security_flush_macs(h, g_port, true);
    for (uint32_t n = 1; n <= entries; ++n) {
        const hal_brmac m = learned(n);
        if (hal_brx_port_security_check_mac(h, &m, ifp) != 1)
            return false;
    }
    return static_cast<uint32_t>(hash_table_count(ifp->ps_mac_ht)) == entries;
}

void known_mac(benchmark::State &state)
{
    hal_brx_backend *h = nullptr;
    hal_brx_if_t *ifp = world(&h);
    const uint32_t entries = static_cast<uint32_t>(state.range(0));
    if (!ifp || !fill(h, ifp, entries)) {
        state.SkipWithError("bring-up or table fill failed");
        return;
    }
    const hal_brmac m = learned(entries / 2 + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(hal_brx_port_security_check_mac(h, &m, ifp));
}

void new_mac(benchmark::State &state)
{
    hal_brx_backend *h = nullptr;
    hal_brx_if_t *ifp = world(&h);
    const uint32_t entries = static_cast<uint32_t>(state.range(0));
    if (!ifp || !fill(h, ifp, entries)) {
        state.SkipWithError("bring-up or table fill failed");
        return;
    }
    const hal_brmac m = learned(0xfffff);
    for (auto _ : state) {
        benchmark::DoNotOptimize(hal_brx_port_security_check_mac(h, &m, ifp));
        hal_port_security_clear_mac(h, &m);
    }
    if (static_cast<uint32_t>(hash_table_count(ifp->ps_mac_ht)) != entries)
        state.SkipWithError("the new MAC was not removed again");
}

BENCHMARK(known_mac)->Arg(8)->Arg(512);
BENCHMARK(new_mac)->Arg(8)->Arg(512);

} // namespace
