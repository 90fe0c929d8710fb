// The daemon's switch-port records, one per kernel port name, and the PFC
// watchdog settings.
#include "hal_swport.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "kestd_internal.h"

uint16_t fc_wd_pause_percentage = 0;
uint8_t pfc_wd_storm_detect_override = 0;

namespace {

std::map<std::string, std::unique_ptr<hal_sw_port>> &records()
{
    static auto *m = new std::map<std::string, std::unique_ptr<hal_sw_port>>;
    return *m;
}

} // namespace

namespace kestd_internal {

void swport_reset()
{
    records().clear();
    fc_wd_pause_percentage = 0;
    pfc_wd_storm_detect_override = 0;
}

} // namespace kestd_internal

extern "C" {

hal_sw_port *tap_to_sw_port(const char *name)
{
    if (!name)
        return nullptr;
    auto it = records().find(name);
    return it == records().end() ? nullptr : it->second.get();
}

hal_sw_port *kestd_sw_port_add(const char *name)
{
    if (!name || std::strlen(name) >= sizeof(hal_sw_port::name))
        return nullptr;
    std::unique_ptr<hal_sw_port> &slot = records()[name];
    if (!slot) {
        slot = std::make_unique<hal_sw_port>();
        std::memset(slot.get(), 0, sizeof(hal_sw_port));
        std::strncpy(slot->name, name, sizeof(slot->name) - 1);
        slot->fc_wd_idx = HAL_SW_PORT_FC_WD_NONE;
    }
    return slot.get();
}

void kestd_sw_port_remove(const char *name)
{
    if (name)
        records().erase(name);
}

} // extern "C"
