// Messages through the receive handler of the host-interface channels: a
// trapped packet read from its channel, its source port mapped and the
// frame handed to a receive callback that does nothing; and the trap-id
// lookup.  The source ports cycle over a growing set of the switch's ports;
// the time per message should not grow with it.
#include <benchmark/benchmark.h>

#include <vector>

#include <hal_core.h>
#include <kqd.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/host_ifc/hal_brx_host_ifc.h"
#include "backend/brx/host_ifc/hal_brx_host_ifc_rx.h"
#include "backend/brx/host_ifc/hal_brx_host_ifc_trap.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "bench/bench_switch.h"

namespace slot = hal_brx::slot;

namespace {

uint64_t g_packets;

void on_rx(void *, uint32_t, hal_brx_packet *p)
{
    g_packets += p->length;
}

struct world {
    hal_brx_backend *h = nullptr;
    std::vector<uint32_t> lids;
    hal_brx_host_ifc_fd_ctx ctx{};
    std::vector<uint8_t> buf = std::vector<uint8_t>(HAL_BRX_HOST_IFC_RXBUF_SIZE);

    world()
    {
        h = bench::switch_up("bench-trap-rx");
        if (!h)
            return;
        hal_brx::backend_slot<slot::rx_cb_register>(h)(h, reinterpret_cast<hal_brx_host_cb_fn>(on_rx));
        for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp)
            if (hal_port_mapped(hp))
                if (const hal_brx_port_info_entry *p = hal_brx_port_get(h, hp))
                    lids.push_back(p->lid);
        // A channel of the bench's own, read the way the handler reads
        // every channel.
        if (kq_api_host_ifc_open(brx_handle, &ctx.channel.fd) != KQ_STATUS_SUCCESS ||
            kqd_fd_get(ctx.channel.fd, &ctx.fd) != 0)
            h = nullptr;
        ctx.rxbuf = buf.data();
        ctx.rxbuf_size = static_cast<uint32_t>(buf.size());
    }
};

world &w()
{
    static world *the = new world;
    return *the;
}

void BM_TrapRxPacket(benchmark::State &state)
{
    world &sw = w();
    const size_t n = std::min<size_t>(static_cast<size_t>(state.range(0)), sw.lids.size());
    if (!sw.h || n == 0) {
        state.SkipWithError("switch not up");
        return;
    }
    uint8_t frame[128] = {};
    kq_sim_event_t ev{};
    ev.data = frame;
    ev.data_len = sizeof frame;
    size_t i = 0;
    for (auto _ : state) {
        ev.source_log_port = sw.lids[i];
        kq_sim_channel_inject(&sw.ctx.channel.fd, 16, &ev);
        hal_brx_trap_rx(sw.ctx.fd, 1, &sw.ctx);
        i = i + 1 == n ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(g_packets);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrapRxPacket)->Arg(1)->Arg(8)->Arg(32);

void BM_TrapIdLookup(benchmark::State &state)
{
    if (!w().h) {
        state.SkipWithError("switch not up");
        return;
    }
    const uint32_t ids[] = {8, 16, 82, 143, 469, 1030, 323, 9999};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hal_brx_trap_info_find_by_trap_id(ids[i]));
        i = (i + 1) % (sizeof ids / sizeof ids[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrapIdLookup);

} // namespace
