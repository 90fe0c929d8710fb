// The daemon's switch-port records, one per kernel port name, and the PFC
// watchdog settings.
#include "hal_swport.h"

#include "hal_core.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "kestd_internal.h"

uint16_t fc_wd_pause_percentage = 0;
uint8_t pfc_wd_storm_detect_override = 0;

namespace {

// The map holds pointers to the records, so a record's address stays put while other ports come
// and go.
std::map<std::string, std::unique_ptr<hal_sw_port>> &records()
{
    static auto *m = new std::map<std::string, std::unique_ptr<hal_sw_port>>;
    return *m;
}

// Keyed by port number and independent of the named records: removing a record does not touch the
// admin state.
std::map<uint32_t, uint8_t> &admin_up()
{
    static auto *m = new std::map<uint32_t, uint8_t>;
    return *m;
}

} // namespace

namespace kestd_internal {

void swport_reset()
{
    // This frees the records, so pointers handed out earlier by tap_to_sw_port or
    // kestd_sw_port_add end here.
    records().clear();
    admin_up().clear();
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
    // The name must be shorter than the field to leave room for its NUL; a longer one is refused,
    // not cut.
    if (!name || std::strlen(name) >= sizeof(hal_sw_port::name))
        return nullptr;
    // A new name gets an empty slot here; a known name gets its existing record back unchanged.
    std::unique_ptr<hal_sw_port> &slot = records()[name];
    if (!slot) {
        slot = std::make_unique<hal_sw_port>();
        std::memset(slot.get(), 0, sizeof(hal_sw_port));
        std::strncpy(slot->name, name, sizeof(slot->name) - 1);
        // Must follow the memset, which would overwrite it.
        slot->fc_wd_idx = HAL_SW_PORT_FC_WD_NONE;
    }
    return slot.get();
}

void kestd_sw_port_remove(const char *name)
{
    if (name)
        records().erase(name);
}

uint8_t hal_get_port(uint32_t hal_port, hal_swp_port *out)
{
    // A refused call leaves out untouched.
    if (!out || hal_port >= hal_num_ports_max)
        return 0;
    std::memset(out, 0, sizeof(*out));
    auto it = admin_up().find(hal_port);
    // A port whose state was never set reads as down.
    out->admin_up = it == admin_up().end() ? 0 : it->second;
    return 1;
}

void kestd_port_admin_up_set(uint32_t hal_port, uint8_t up)
{
    admin_up()[hal_port] = up;
}

} // extern "C"
