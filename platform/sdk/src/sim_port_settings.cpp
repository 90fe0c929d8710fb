// Per-port switch settings of the model: MTU, physical address and the FDB's
// source-miss protection.
#include <kq_api_port_settings.h>

#include <array>
#include <cstring>
#include <string>
#include <unordered_map>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// An entry appears at the first set for a port and starts from these values, so enabling
// protection alone leaves the MTU at its default and the port out of the port_mtu picture.
struct Settings {
    uint16_t mtu = KQ_PORT_MTU_DEFAULT;
    // Says whether mac below was given. Without it, the address is built from the port id and mac
    // is not read.
    bool own_mac = false;
    std::array<uint8_t, 6> mac{};
    uint8_t src_miss_protect = 0;
};

std::unordered_map<uint32_t, Settings> &settings()
{
    // Never freed, so the callbacks registered below can use it at any point of startup or
    // shutdown.
    static auto *m = new std::unordered_map<uint32_t, Settings>;
    return *m;
}

// Bits 28-31 of a logical port id: 0 for a network (front-panel) port.
bool network_port(uint32_t lid)
{
    return (lid >> 28) == 0;
}

[[maybe_unused]] const bool kReset = on_reset([] { settings().clear(); });
// The ports that drop frames from unknown sources, in the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("src_miss_protect", [](std::vector<std::string> &out) {
    // Having an entry is not enough to be listed, since one may exist for its MTU or address
    // alone; the flag itself must be set.
    for (const auto &[port, s] : settings())
        if (s.src_miss_protect)
            out.push_back("port " + std::to_string(port));
});
// Each port's MTU and its own MAC where not the chip's default, in the
// chip's picture.
[[maybe_unused]] const bool kMtuPicture = registry::add_setting("port_mtu", [](std::vector<std::string> &out) {
    // Either difference lists the port, and the MTU is printed in both cases. A port with its own
    // address and an untouched MTU therefore shows the default MTU followed by the address.
    for (const auto &[port, s] : settings())
        if ((s.mtu != KQ_PORT_MTU_DEFAULT || s.own_mac) && !registry::port_gone(port))
            out.push_back(registry::port_text(port) + " " + std::to_string(s.mtu) +
                          (s.own_mac ? " mac " + registry::hex(s.mac.data(), s.mac.size()) : std::string()));
}, registry::Shown::attribute);
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_port_mtu_set", "kq_api_port_mtu_get", "kq_api_port_phys_addr_get",
           "kq_api_fdb_src_miss_protect_set", "kq_api_fdb_src_miss_protect_get"});

} // namespace

namespace kqsdk {

void port_src_miss_protect_drop(uint32_t log_port)
{
    // Clears only the protection flag and keeps the port's MTU and address. A port without an
    // entry already reads 0, so none is created for it.
    auto it = settings().find(log_port);
    if (it != settings().end())
        it->second.src_miss_protect = 0;
}

} // namespace kqsdk

extern "C" {

kq_status_t kq_api_port_mtu_set(kq_api_handle_t handle, uint32_t log_port, uint16_t mtu)
{
    Call c("kq_api_port_mtu_set");
    c.args("lid=0x%x mtu=%u", log_port, mtu);
    return api_call(c, handle, [&] {
        // The port kind is tested before the value. An id such as 0x10000000 has 1 in its top four
        // bits and returns INVALID_PORT whatever the MTU.
        if (!network_port(log_port))
            return KQ_STATUS_INVALID_PORT;
        // Both limits are themselves accepted, and a refused value leaves the earlier MTU in
        // force.
        if (mtu < KQ_PORT_MTU_MIN || mtu > KQ_PORT_MTU_MAX)
            return KQ_STATUS_PARAM_ERROR;
        settings()[log_port].mtu = mtu;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_mtu_get(kq_api_handle_t handle, uint32_t log_port, uint16_t *max_mtu, uint16_t *oper_mtu)
{
    Call c("kq_api_port_mtu_get");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        // The getters test pointers before the port, so a null output on a port of another kind
        // returns PARAM_NULL.
        if (!max_mtu || !oper_mtu)
            return KQ_STATUS_PARAM_NULL;
        if (!network_port(log_port))
            return KQ_STATUS_INVALID_PORT;
        // Only the operational MTU depends on the entry; the maximum is the same constant for
        // every port.
        auto it = settings().find(log_port);
        *max_mtu = KQ_PORT_MTU_MAX;
        *oper_mtu = it == settings().end() ? KQ_PORT_MTU_DEFAULT : it->second.mtu;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_phys_addr_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *mac)
{
    Call c("kq_api_port_phys_addr_get");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        // Only null can be detected here. The caller must supply room for 6 bytes, as both
        // branches below write that many.
        if (!mac)
            return KQ_STATUS_PARAM_NULL;
        if (!network_port(log_port))
            return KQ_STATUS_INVALID_PORT;
        auto it = settings().find(log_port);
        // Both conditions are needed: an entry made by an MTU or protection call has no address of
        // its own.
        if (it != settings().end() && it->second.own_mac) {
            std::memcpy(mac, it->second.mac.data(), 6);
        } else {
            // The address is the low three bytes of the base, then the low three bytes of the port
            // id, highest byte first. Port 0x00010500 therefore ends in 01 05 00. Nothing is
            // stored, so the same id gives the same address after a reset.
            const uint8_t chip[6] = {
                static_cast<uint8_t>(KQ_PORT_PHYS_ADDR_BASE >> 16), static_cast<uint8_t>(KQ_PORT_PHYS_ADDR_BASE >> 8),
                static_cast<uint8_t>(KQ_PORT_PHYS_ADDR_BASE),       static_cast<uint8_t>(log_port >> 16),
                static_cast<uint8_t>(log_port >> 8),                static_cast<uint8_t>(log_port)};
            std::memcpy(mac, chip, 6);
        }
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_src_miss_protect_set(kq_api_handle_t handle, uint32_t log_port, uint8_t enable)
{
    Call c("kq_api_fdb_src_miss_protect_set");
    c.args("lid=0x%x enable=%u", log_port, enable);
    return api_call(c, handle, [&] {
        if (!network_port(log_port))
            return KQ_STATUS_INVALID_PORT;
        // The flag arrives as a byte, so anything but 0 and 1 is refused rather than taken as
        // true.
        if (enable > 1)
            return KQ_STATUS_PARAM_ERROR;
        // Disabling stores 0 and keeps the entry, because it may also hold an MTU or an address.
        settings()[log_port].src_miss_protect = enable;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_src_miss_protect_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *enable)
{
    Call c("kq_api_fdb_src_miss_protect_get");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        if (!enable)
            return KQ_STATUS_PARAM_NULL;
        if (!network_port(log_port))
            return KQ_STATUS_INVALID_PORT;
        // A missing entry reads as disabled, and the lookup does not create one.
        auto it = settings().find(log_port);
        *enable = it == settings().end() ? 0 : it->second.src_miss_protect;
        return KQ_STATUS_SUCCESS;
    });
}

void kq_sim_port_phys_addr_set(uint32_t log_port, const uint8_t *mac)
{
    // Null is ignored: an address given earlier stays, and no entry is made.
    if (!mac)
        return;
    Settings &s = settings()[log_port];
    // From here the stored address replaces the built one in kq_api_port_phys_addr_get, and the
    // port shows in the port_mtu picture. Only a reset undoes it.
    s.own_mac = true;
    std::memcpy(s.mac.data(), mac, 6);
}

} // extern "C"
