// Routes, DVNIs and the layer-3 switches of the daemon as the backend sees
// them, with recorders of the requests the backend makes.
#include "hal_route.h"

#include <arpa/inet.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "kestd_internal.h"

namespace {

// Holds the DVNI table and the MPLS switch that tests set and the backend reads, and records the
// dirty marks and table modes the backend sends back. One mutex guards that state, and state()
// leaves the locking to its caller. The route printers touch none of it and work from their
// arguments alone.
struct RouteState {
    std::map<uint32_t, hal_dvni> dvnis;
    uint8_t mpls = 0;
    uint32_t route_dirty = 0;
    hal_route *route_dirty_last = nullptr;
    uint32_t related_dirty = 0;
    bool table_mode_set = false;
    int v4_mode = 0;
    int v6_mode = 0;
};

std::mutex &mutex()
{
    static std::mutex m;
    return m;
}

RouteState &state()
{
    static RouteState s;
    return s;
}

} // namespace

int hal_cfg_unknown_ipmc_enable = 0;
int hal_ipmc_svi_l3mc_disable = 0;

void kestd_internal::route_reset()
{
    std::lock_guard lk(mutex());
    state() = RouteState{};
    hal_cfg_unknown_ipmc_enable = 0;
    hal_ipmc_svi_l3mc_disable = 0;
    // Runs with the mutex held, which is not recursive, so it must not call functions here that
    // lock it.
    route_table_reset();
}

extern "C" {

char *hal_route_to_str(const hal_route *route, char *buf)
{
    if (!route) {
        std::snprintf(buf, 128, "null");
        return buf;
    }
    char addr[INET6_ADDRSTRLEN] = "?";
    inet_ntop(route->dst.family == HAL_AF_INET6 ? AF_INET6 : AF_INET, route->dst.addr, addr, sizeof addr);
    std::snprintf(buf, 128, "%s/%u table %u", addr, route->dst.prefixlen, route->tableid);
    return buf;
}

void hal_route_entry_print(const hal_route *route, FILE *out, int indent, int)
{
    if (!out)
        return;
    char text[128];
    hal_route_to_str(route, text);
    // The width applies to an empty string, so it yields indent spaces; the detail lines below go
    // two deeper.
    std::fprintf(out, "%*s route %s\n", indent, "", text);
    if (!route)
        return;
    std::fprintf(out, "%*s flags 0x%x\n", indent + 2, "", route->flags);
    std::fprintf(out, "%*s num-next-hops %u\n", indent + 2, "", route->num_next_hops);
    if (route->nhg)
        std::fprintf(out, "%*s nhg-id %u\n", indent + 2, "", route->nhg_id);
}

hal_dvni *hal_find_dvni(uint32_t vni)
{
    std::lock_guard lk(mutex());
    auto it = state().dvnis.find(vni);
    // The pointer leads into the map, so it holds while other DVNIs are added but not past
    // kestd_dvni_clear or a reset.
    return it == state().dvnis.end() ? nullptr : &it->second;
}

void hal_krib_route_mark_dirty(hal_route *route)
{
    std::lock_guard lk(mutex());
    ++state().route_dirty;
    // Only the pointer is kept, so the route may be gone by the time it is read back.
    state().route_dirty_last = route;
}

void hal_krib_mark_related_route_dirty(hal_if *)
{
    std::lock_guard lk(mutex());
    ++state().related_dirty;
}

void hal_set_table_mode(int v4_mode, int v6_mode)
{
    std::lock_guard lk(mutex());
    state().table_mode_set = true;
    state().v4_mode = v4_mode;
    state().v6_mode = v6_mode;
}

uint8_t hal_datapath_is_mpls_enabled(void)
{
    std::lock_guard lk(mutex());
    return state().mpls;
}

void kestd_dvni_add(const hal_dvni *dvni)
{
    std::lock_guard lk(mutex());
    // A DVNI with the same vni is overwritten in place, so pointers from hal_find_dvni see the new
    // values.
    if (dvni)
        state().dvnis[dvni->vni] = *dvni;
}

void kestd_dvni_clear(void)
{
    std::lock_guard lk(mutex());
    state().dvnis.clear();
}

void kestd_mpls_enabled_set(uint8_t on)
{
    std::lock_guard lk(mutex());
    state().mpls = on ? 1 : 0;
}

uint32_t kestd_krib_route_dirty_count(void)
{
    std::lock_guard lk(mutex());
    return state().route_dirty;
}

hal_route *kestd_krib_route_dirty_last(void)
{
    std::lock_guard lk(mutex());
    return state().route_dirty_last;
}

uint32_t kestd_krib_related_dirty_count(void)
{
    std::lock_guard lk(mutex());
    return state().related_dirty;
}

int kestd_table_mode_get(int *v4_mode, int *v6_mode)
{
    std::lock_guard lk(mutex());
    // Until hal_set_table_mode has been called the outputs stay untouched and -1 is returned,
    // which tells a mode of 0 apart from none set.
    if (!state().table_mode_set)
        return -1;
    if (v4_mode)
        *v4_mode = state().v4_mode;
    if (v6_mode)
        *v6_mode = state().v6_mode;
    return 0;
}

} // extern "C"
