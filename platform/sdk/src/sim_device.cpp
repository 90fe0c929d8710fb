// Devices of the model: registration with the logical port ids handed out,
// and the split layouts of the board's front-panel modules.
#include <kq_api_device.h>
#include <kq_api_port_readback.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Registers devices by id: an add gives each port its logical id and stores the base MAC and the
// port list, and the getters answer from that record. Lane mappings and partition bindings live in
// the port table, reached through the port_ helpers, so add and delete have to update both sides.
// The split query is worked out from the board's layout and needs no registered device. SDK calls
// do their work in a callable passed to api_call; the kq_sim functions take the model lock
// themselves.
struct Registered {
    std::array<uint8_t, 6> mac{};
    // Kept in registration order with log_port already filled in; deletes find a port by that id.
    std::vector<kq_port_attributes_t> ports;
};

struct DeviceModel {
    std::map<uint8_t, Registered> devices;
    // 0 lets the split query report the count it was asked for; any other value replaces the
    // reported count.
    uint32_t forced_split_cnt = 0;
};

// Built on first use, so static initialisers can reach it in any order, and never freed, so it
// outlives static destruction.
DeviceModel &model()
{
    static auto *m = new DeviceModel;
    return *m;
}

// Assigns into the same object, so a reference from model() stays good, but iterators into the
// device map do not.
[[maybe_unused]] const bool kReset = on_reset([] { model() = DeviceModel{}; });
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_port_device_set", "kq_mgmt_phy_module_split_get", "kq_api_port_device_list_get",
           "kq_api_port_device_base_mac_get", "kq_api_port_device_get"});

constexpr uint32_t kLocalPortMask = 0x3FF;

// Packs the type from bit 28 up, the device id in bits 16 to 23 and the local port in the low ten
// bits: type 0, device 1, local port 5 gives 0x10005. A local port above 0x3FF is cut to its low
// ten bits.
uint32_t log_port_of(uint8_t dev_id, uint32_t type, uint32_t local_port)
{
    return type << 28 | static_cast<uint32_t>(dev_id) << 16 | (local_port & kLocalPortMask);
}

bool power_of_two_to_8(uint32_t v)
{
    return v == 1 || v == 2 || v == 4 || v == 8;
}

// Validates the whole list before changing anything, so a refused add leaves no ids and no
// mappings behind. The ports array is also output: the caller reads the assigned log_port from it.
kq_status_t device_add(uint8_t dev_id, const uint8_t *mac, kq_port_attributes_t *ports, uint32_t count)
{
    if (model().devices.count(dev_id))
        return KQ_STATUS_ENTRY_ALREADY_EXISTS;
    // Every NVE port gets local port 1, so a second one on the same device would receive the same
    // logical id.
    bool nve_seen = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t mode = ports[i].port_mode;
        if (mode == KQ_PORT_MODE_NVE) {
            if (nve_seen)
                return KQ_STATUS_PARAM_ERROR;
            nve_seen = true;
        } else if (mode != KQ_PORT_MODE_EXTERNAL && mode != KQ_PORT_MODE_STACKING) {
            return KQ_STATUS_PARAM_ERROR;
        }
    }
    Registered reg;
    std::memcpy(reg.mac.data(), mac, reg.mac.size());
    for (uint32_t i = 0; i < count; ++i) {
        kq_port_attributes_t &p = ports[i];
        p.log_port = p.port_mode == KQ_PORT_MODE_NVE ? log_port_of(dev_id, KQ_LOG_PORT_TYPE_NVE, 1)
                                                     : log_port_of(dev_id, 0, p.port_mapping.local_port);
        // the chip maps every network port registered with a mapping
        if (p.port_mode != KQ_PORT_MODE_NVE && p.port_mapping.mapping_mode == 1)
            port_mapping_store(p.log_port, p.port_mapping);
        // Has to follow the log_port assignment, because the stored copy must carry the id that
        // later deletes and queries match on.
        reg.ports.push_back(p);
    }
    model().devices[dev_id] = std::move(reg);
    return KQ_STATUS_SUCCESS;
}

// The whole device goes, its network ports' lane mappings with it.
kq_status_t device_delete(std::map<uint8_t, Registered>::iterator it)
{
    // Runs before the erase because the ids come from the record being erased. Only the mapping is
    // dropped; the port's other state, such as its partition binding, stays in the port table.
    for (const kq_port_attributes_t &p : it->second.ports)
        if (p.port_mode != KQ_PORT_MODE_NVE)
            port_mapping_forget(p.log_port);
    model().devices.erase(it);
    return KQ_STATUS_SUCCESS;
}

// Only the listed ports leave the device (which stays registered); a port
// the device does not hold refuses the whole list.
kq_status_t device_ports_delete(Registered &reg, const kq_port_attributes_t *ports, uint32_t count)
{
    // Matches on log_port alone and ignores the caller's other fields. The search is repeated for
    // each entry because an erase invalidates iterators into the vector.
    auto held = [&](uint32_t log_port) {
        return std::find_if(reg.ports.begin(), reg.ports.end(),
                            [&](const kq_port_attributes_t &p) { return p.log_port == log_port; });
    };
    // Checks every id before the first removal, so a refused list leaves the device as it was.
    for (uint32_t i = 0; i < count; ++i)
        if (held(ports[i].log_port) == reg.ports.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
    for (uint32_t i = 0; i < count; ++i) {
        auto p = held(ports[i].log_port);
        if (p == reg.ports.end())
            continue;  // listed twice
        if (p->port_mode != KQ_PORT_MODE_NVE)
            port_mapping_forget(p->log_port);
        reg.ports.erase(p);
    }
    return KQ_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

kq_status_t kq_api_port_device_list_get(kq_api_handle_t handle, kq_device_info_t *list, uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("count=%u list=%d", count ? *count : 0u, list ? 1 : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        const auto &devices = model().devices;
        // Without a list this is a count query: *count must come in as 0 and goes out as the
        // number of registered devices.
        if (!list) {
            if (*count != 0)
                return KQ_STATUS_PARAM_NULL;
            *count = static_cast<uint32_t>(devices.size());
            return KQ_STATUS_SUCCESS;
        }
        // The fill stops at the limit returned here, and *count then tells the entries written,
        // not the devices registered: three devices with a limit of two give two entries and a
        // count of 2.
        const uint32_t max = list_count_lowered("kq_api_port_device_list_get", *count);
        uint32_t n = 0;
        // The map is ordered by device id, so a short list holds the lowest ids.
        for (const auto &[id, reg] : devices) {
            if (n == max)
                break;
            kq_device_info_t &d = list[n++];
            // Clears the caller's entry first, so fields not set below read as zero instead of
            // keeping old contents.
            d = kq_device_info_t{};
            d.dev_id = id;
            d.num_ports = static_cast<uint32_t>(reg.ports.size());
            d.chip_type = kqsim::board().sdk_chip_type;
        }
        *count = n;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_device_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t dev_id,
                                   const uint8_t *base_mac, kq_port_attributes_t *ports, uint32_t count)
{
    Call c("kq_api_port_device_set");
    c.args("cmd=%d dev=%u count=%u", static_cast<int>(cmd), dev_id, count);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (cmd == KQ_ACCESS_CMD_DELETE) {
            auto it = model().devices.find(dev_id);
            if (it == model().devices.end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // A count of 0 or a null ports pointer deletes the whole device. Removing every port
            // by list leaves it registered with none, and a later add still answers that the entry
            // exists.
            return count && ports ? device_ports_delete(it->second, ports, count) : device_delete(it);
        }
        if (cmd != KQ_ACCESS_CMD_ADD)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!base_mac || !ports)
            return KQ_STATUS_PARAM_NULL;
        // An add needs at least one port and a device id the board knows; device_add relies on
        // both having been checked.
        if (count == 0 || !kqsim::board_device(dev_id))
            return KQ_STATUS_PARAM_ERROR;
        return device_add(dev_id, base_mac, ports, count);
    });
}

kq_status_t kq_mgmt_phy_module_split_get(kq_api_handle_t handle, const kq_mgmt_module_id_t *id,
                                         kq_mgmt_phy_module_split_params_t *params,
                                         kq_mgmt_phy_module_split_info_t *info)
{
    Call c("kq_mgmt_phy_module_split_get");
    c.args("slot=%u module=%u split=%u width=%u", id ? id->slot_id : 0, id ? id->module_id : 0,
           params ? params->split_cnt : 0, params ? params->port_width : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!id || !params || !info)
            return KQ_STATUS_PARAM_NULL;
        // The layout comes from the board device looked up as 255, and that device's own id goes
        // into the logical ports below.
        const kqsim::Device *d = kqsim::board_device(255);
        if (!d || id->slot_id != 0 || id->module_id >= d->modules)
            return KQ_STATUS_PARAM_ERROR;
        const uint32_t split = params->split_cnt, width = params->port_width;
        // Both factors are at most 8, so the product cannot overflow. With 8 lanes, split 4 by
        // width 2 passes, while split 4 by width 4 needs 16 lanes and is not found.
        if (!power_of_two_to_8(split) || !power_of_two_to_8(width) || split * width > d->lanes)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *info = kq_mgmt_phy_module_split_info_t{};
        // The module's local ports follow its lanes: sub-port k starts at
        // lane k * width.
        const uint32_t first = id->module_id * d->lanes + 1;
        // With 8 lanes, module 2, split 2 and width 4, first is 17 and the sub-ports get local
        // ports 17 and 21.
        for (uint32_t k = 0; k < split; ++k)
            info->log_ports[k] = log_port_of(d->id, 0, first + k * width);
        info->split_cnt = split;
        // A forced count overwrites the count in both structures, so params is output here too;
        // the log_ports filled above are left as computed.
        if (model().forced_split_cnt)
            params->split_cnt = info->split_cnt = model().forced_split_cnt;
        return KQ_STATUS_SUCCESS;
    });
}

// Returns the number of ports held even when fewer fit, so a caller can notice a short copy: five
// ports with max 2 copies two and returns 5. An unregistered device gives -1, and either output
// pointer may be null.
int kq_sim_port_device_get(uint8_t dev_id, uint8_t base_mac[6], kq_port_attributes_t *ports, size_t max)
{
    std::lock_guard lock(kqsim::model_mutex());
    auto it = model().devices.find(dev_id);
    if (it == model().devices.end())
        return -1;
    const Registered &r = it->second;
    if (base_mac)
        std::memcpy(base_mac, r.mac.data(), r.mac.size());
    if (ports)
        std::copy_n(r.ports.begin(), std::min(max, r.ports.size()), ports);
    return static_cast<int>(r.ports.size());
}

// Stays in force for later split queries until it is set to 0 or the model is reset.
void kq_sim_module_split_count_force(uint32_t split_cnt)
{
    std::lock_guard lock(kqsim::model_mutex());
    model().forced_split_cnt = split_cnt;
}


kq_status_t kq_api_port_device_base_mac_get(kq_api_handle_t handle, uint8_t dev_id, uint8_t *mac)
{
    Call c("kq_api_port_device_base_mac_get");
    c.args("dev=%u", dev_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!mac)
            return KQ_STATUS_PARAM_NULL;
        auto it = model().devices.find(dev_id);
        if (it == model().devices.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Writes six bytes, so the caller's buffer must hold at least that many.
        std::memcpy(mac, it->second.mac.data(), it->second.mac.size());
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_device_get(kq_api_handle_t handle, uint8_t dev_id, uint8_t swid,
                                   kq_port_device_entry_t *list, uint32_t *count)
{
    Call c("kq_api_port_device_get");
    if (c.recording())
        c.args("dev=%u swid=%u count=%u list=%d", dev_id, swid, count ? *count : 0u, list ? 1 : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        auto it = model().devices.find(dev_id);
        if (it == model().devices.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Filters into a temporary first, because the count query and the list fill both need the
        // number of matching ports.
        std::vector<kq_port_device_entry_t> entries;
        for (const kq_port_attributes_t &p : it->second.ports) {
            const bool nve = p.port_mode == KQ_PORT_MODE_NVE;
            // NVE ports skip the partition filter and are listed for any swid. A network port
            // without a binding counts as KQ_SWID_ID_DONTCARE, so it shows up only when that value
            // is asked for.
            if (!nve && port_swid_bound(p.log_port) != swid)
                continue;
            kq_port_device_entry_t e{};
            e.port_mode = p.port_mode;
            e.port_mapping.mapping = p.port_mapping;
            // Read from the port table at query time, whereas the mapping beside it is the copy
            // taken at registration; a later mapping call changes the first and not the second.
            e.port_mapping.hw_configured = !nve && port_mapped(p.log_port) ? 1 : 0;
            e.log_port = p.log_port;
            entries.push_back(e);
        }
        if (!list) {
            if (*count != 0)
                return KQ_STATUS_PARAM_NULL;
            *count = static_cast<uint32_t>(entries.size());
            return KQ_STATUS_SUCCESS;
        }
        // Takes the smaller of the limit and the matches, so the copy cannot run past either;
        // *count then reports what was written.
        const uint32_t n = std::min<uint32_t>(list_count_lowered("kq_api_port_device_get", *count),
                                              static_cast<uint32_t>(entries.size()));
        std::copy(entries.begin(), entries.begin() + n, list);
        *count = n;
        return KQ_STATUS_SUCCESS;
    });
}

}  // extern "C"
