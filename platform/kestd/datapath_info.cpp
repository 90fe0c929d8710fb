// The datapath layer's per-port QoS state the backend's dumps read.
#include "hal_datapath_info.h"

#include <cstdlib>
#include <vector>

#include "kestd_internal.h"

hal_datapath_info *datapath_info = nullptr;

namespace {

struct store {
    hal_datapath_info info{};
    std::vector<hal_datapath_port_info> ports;
};

store &st()
{
    static auto *s = new store;
    return *s;
}

} // namespace

namespace kestd_internal {

// Empties the records and withdraws the published pointer, so datapath_info stays null until
// kestd_datapath_port_info is next called with a valid port.
void datapath_info_reset()
{
    st().ports.clear();
    st().info = hal_datapath_info{};
    datapath_info = nullptr;
}

} // namespace kestd_internal

extern "C" {

const char *hal_datapath_fc_wd_queue_state_str(uint32_t state)
{
    switch (state) {
    case 0:
        return "Operational";
    case 1:
        return "Stormed";
    case 2:
        return "Disabled";
    default:
        return "Unknown";
    }
}

// Creates port records on demand and publishes them through datapath_info. Asking for port 7 on an
// empty store makes eight value-initialised records, 0 to 7. Ports above 4095 give null and change
// nothing.
hal_datapath_port_info *kestd_datapath_port_info(uint32_t hal_port)
{
    if (hal_port > 4095)
        return nullptr;
    store &s = st();
    if (hal_port >= s.ports.size())
        s.ports.resize(hal_port + 1);
    // Growing the vector may move its array, so the count and pointer that readers see are
    // refreshed after the resize.
    s.info.port_count = static_cast<uint32_t>(s.ports.size());
    s.info.ports = s.ports.data();
    datapath_info = &s.info;
    return &s.ports[hal_port];
}

} // extern "C"
