// Link settings request (slot 29) and query (slot 28) of front-panel ports.
#include "hal_brx_port_settings.h"

#include <array>
#include <cstring>
#include <initializer_list>

#include <hal_carrier.h>
#include <hal_link_settings.h>
#include <kq_api_mgmt_module.h>
#include <kq_api_port_link.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_port.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port.h"
#include "hal_brx_port_ids.h"
#include "hal_brx_port_ar.h"
#include "hal_brx_port_link.h"
#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_sfp.h"

namespace {

// Turns a link settings request into a set of SDK speed flags and programs it, and answers queries
// from the port record, the module's capability and the running speed. The record's rate_mode
// sends both directions down a rate path or a legacy path, which number their flags differently. A
// request picks flags out of the port's admin capability, compares them with what the SDK has,
// takes the link down and up around the change, and then stores speed, duplex, autoneg and lanes.
// Queries with autonegotiation off report those stored fields, so they are written only after
// success.
constexpr int32_t kEINVAL = -22;
constexpr int32_t kEIO = -5;

// SDK connector type of a twisted-pair (copper) port.
constexpr uint8_t kConnectorTp = 2;

// Linux ethtool link-mode bits named here.
enum link_mode : int {
    LM_AUTONEG = 6,
    LM_TP = 7,
    LM_FIBRE = 10,
    LM_PAUSE = 13,
    LM_FEC_NONE = 49,
    LM_FEC_RS = 50,
    LM_FEC_BASER = 51,
};

// Daemon FEC mode bits in `fec`.
constexpr uint32_t kFecNone = 2, kFecRs = 4, kFecBaser = 8, kFecAuto = 12;

// Sets one bit in an array of 32-bit words: bit 50 becomes bit 18 of word 1. Bits beyond the array
// are logged and dropped rather than written past its end.
void link_mode_set(uint32_t (&set)[HAL_LINK_MODE_WORDS], int bit)
{
    if (bit < 0 || bit >= HAL_LINK_MODE_BITS) {
        HAL_BRX_CRIT("CRIT Failure trying to set bit %d, only %lu of storage available.\n", bit,
                     static_cast<unsigned long>(HAL_LINK_MODE_BITS));
        return;
    }
    set[bit / 32] |= 1u << (bit % 32);
}

// ---- request tables ------------------------------------------------------

constexpr uint32_t lanes_bit(uint32_t lanes) { return 1u << lanes; }
// Fills the unused pairs of a row. The lookup skips it explicitly, so a request for 255 lanes
// cannot match a filler pair and pick flag 0.
constexpr uint32_t kNoLane = 0xFFu;

// Rate path: a speed's lane counts and the rate flag each picks; lane counts
// the speed can never run on are refused outright.
struct rate_row {
    uint32_t speed;
    // Lane count 0 means the request named none and picks the speed's general flag. At 50000 Mb/s,
    // 0 lanes pick flag 5, 1 lane flag 6 and 2 lanes flag 7.
    std::array<std::array<uint32_t, 2>, 4> lane_flag;  // {lanes, flag}; lanes kNoLane ends
    // A count that is neither here nor in lane_flag, such as 3, is not refused by the lookup
    // itself; it leaves the set empty, which settings_set refuses later.
    uint32_t rejected;                                  // lanes_bit() of refused lane counts
};
constexpr rate_row kRateRows[] = {
    {100, {{{0, 0}, {1, 0}, {kNoLane, 0}, {kNoLane, 0}}}, lanes_bit(2) | lanes_bit(4) | lanes_bit(8)},
    {1000, {{{0, 1}, {1, 1}, {kNoLane, 0}, {kNoLane, 0}}}, lanes_bit(2) | lanes_bit(4) | lanes_bit(8)},
    {10000, {{{0, 2}, {1, 2}, {kNoLane, 0}, {kNoLane, 0}}}, lanes_bit(2) | lanes_bit(4) | lanes_bit(8)},
    {25000, {{{0, 3}, {1, 3}, {kNoLane, 0}, {kNoLane, 0}}}, lanes_bit(2) | lanes_bit(4) | lanes_bit(8)},
    {40000, {{{0, 4}, {4, 4}, {kNoLane, 0}, {kNoLane, 0}}}, lanes_bit(1) | lanes_bit(2) | lanes_bit(8)},
    {50000, {{{0, 5}, {1, 6}, {2, 7}, {kNoLane, 0}}}, lanes_bit(4) | lanes_bit(8)},
    {100000, {{{0, 8}, {1, 9}, {2, 10}, {4, 11}}}, lanes_bit(8)},
    {200000, {{{0, 12}, {2, 13}, {4, 14}, {kNoLane, 0}}}, lanes_bit(1) | lanes_bit(8)},
    {400000, {{{0, 15}, {4, 16}, {8, 17}, {kNoLane, 0}}}, lanes_bit(1) | lanes_bit(2)},
    {800000, {{{0, 18}, {8, 19}, {kNoLane, 0}, {kNoLane, 0}}}, lanes_bit(1) | lanes_bit(2) | lanes_bit(4)},
};

// Legacy path: a speed's accepted lane counts give all its flags at once.
struct legacy_row {
    uint32_t speed;
    // Bit 0 stands for a request without a lane count, so lanes 0 or 4 at 40000 give the mask
    // 0x11.
    uint32_t accepted;  // lanes_bit() of accepted lane counts
    uint32_t rejected;
    // The list only refers to its numbers. Rows written directly in a static table keep them
    // alive; a row filled from a temporary list would not.
    std::initializer_list<uint32_t> flags;
};
const legacy_row kLegacyRows[] = {
    {10, lanes_bit(0) | lanes_bit(1), lanes_bit(2) | lanes_bit(4) | lanes_bit(8), {27}},
    {100, lanes_bit(0) | lanes_bit(1), lanes_bit(2) | lanes_bit(4) | lanes_bit(8), {28}},
    {1000, lanes_bit(0) | lanes_bit(1), lanes_bit(2) | lanes_bit(4) | lanes_bit(8), {0, 1, 29}},
    {10000, lanes_bit(0) | lanes_bit(1), lanes_bit(2) | lanes_bit(4) | lanes_bit(8), {2, 3, 4, 10, 11, 12}},
    {20000, lanes_bit(0) | lanes_bit(2), lanes_bit(1) | lanes_bit(4) | lanes_bit(8), {5}},
    {25000, lanes_bit(0) | lanes_bit(1), lanes_bit(2) | lanes_bit(4) | lanes_bit(8), {19, 20, 21}},
    // 40G KR4 (flag 7) is a backplane mode a front-panel request never picks
    {40000, lanes_bit(0) | lanes_bit(4), lanes_bit(1) | lanes_bit(2) | lanes_bit(8), {6, 13, 14}},
    {50000, lanes_bit(0) | lanes_bit(2), lanes_bit(1) | lanes_bit(4) | lanes_bit(8), {22, 23, 24}},
    {56000, lanes_bit(0) | lanes_bit(4), lanes_bit(1) | lanes_bit(2) | lanes_bit(8), {8, 9}},
    {100000, lanes_bit(0) | lanes_bit(4), lanes_bit(1) | lanes_bit(2) | lanes_bit(8), {15, 16, 17, 18}},
};

// A lane count outside the tables' range matches no row's lanes.
uint32_t lanes_mask(uint32_t lanes) { return lanes < 32 ? lanes_bit(lanes) : 0; }

// The value ok says only that the lane count was not refused. The picked set can still be empty,
// and the caller has to check for that.
enum class pick { ok, rejected };

// The request's flags taken from the capability into out (left empty when
// the speed or lane count is not listed); rejected for a refused lane count.
pick rate_pick(const hal_link_settings &req, const kq_port_rate_bitmask_t &cap, kq_port_rate_bitmask_t &out)
{
    const uint32_t lanes = req.lanes;
    for (const rate_row &row : kRateRows) {
        // Compared as signed 64-bit values so that a requested speed of -1 stays negative and
        // matches no row. With autonegotiation off such a request therefore ends in an empty set
        // and is refused.
        if (static_cast<int64_t>(row.speed) != req.speed)
            continue;
        if (row.rejected & lanes_mask(lanes))
            return pick::rejected;
        // The flag's value is copied from the capability, not set to 1, so a speed the port lacks
        // stays 0. For 100000 with 2 lanes only flag 10 is copied.
        for (const auto &lf : row.lane_flag)
            if (lf[0] != kNoLane && lf[0] == lanes)
                out.flag[lf[1]] = cap.flag[lf[1]];
        return pick::ok;
    }
    return pick::ok;
}

// Works like rate_pick, except that an accepted lane count copies all the speed's flags the port
// has: 25000 with 1 lane takes flags 19, 20 and 21, and the SDK is given the whole group.
pick legacy_pick(const hal_link_settings &req, const kq_port_speed_capability_t &cap,
                 kq_port_speed_capability_t &out)
{
    const uint32_t lanes = lanes_mask(req.lanes);
    for (const legacy_row &row : kLegacyRows) {
        if (static_cast<int64_t>(row.speed) != req.speed)
            continue;
        if (row.rejected & lanes)
            return pick::rejected;
        if (row.accepted & lanes)
            for (uint32_t f : row.flags)
                out.flag[f] = cap.flag[f];
        return pick::ok;
    }
    return pick::ok;
}

// Looks at the flag array alone, so it must run before the force flag is added, which would make
// any set look filled.
template <class Set>
bool set_empty(const Set &s)
{
    for (uint32_t f : s.flag)
        if (f)
            return false;
    return true;
}

// The rate and legacy paths differ only in the SDK set, its tables and its
// calls; the request steps are shared.
struct rate_path {
    using set_t = kq_port_rate_bitmask_t;
    // An index into the same flag array as the speeds, not a separate field; this is why it must
    // stay out of the comparison with the current set.
    static constexpr uint32_t force_flag = KQ_PORT_RATE_FORCE;
    static constexpr bool needs_full_duplex = false;
    // The capability comes from the port record, so picking flags needs no SDK call and is only as
    // current as that record.
    static const set_t &capability(const hal_brx_port_info_entry &p) { return p.rate_admin; }
    static pick pick_flags(const hal_link_settings &r, const set_t &cap, set_t &out) { return rate_pick(r, cap, out); }
    // The SDK call also returns the capability and the type; both are discarded and only the admin
    // set is kept for the comparison.
    static kq_status_t current(const hal_brx_port_info_entry &p, set_t &cur)
    {
        kq_port_rate_bitmask_t capability{};
        kq_port_rate_type_t type{};
        const kq_status_t st = kq_api_port_rate_capability_get(brx_handle, p.lid, &cur, &capability, &type);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_WARN("WARN Capability Get failed for port %u: %s", p.hal_port, kq_status_str(st));
        return st;
    }
    static kq_status_t program(const hal_brx_port_info_entry &p, const set_t &s)
    {
        return kq_api_port_rate_set(brx_handle, p.lid, &s);
    }
};

struct legacy_path {
    using set_t = kq_port_speed_capability_t;
    static constexpr uint32_t force_flag = KQ_PORT_SPEED_FORCE;
    // The legacy path refuses a request whose duplex is not 1, even with autonegotiation on. The
    // rate path accepts any value and stores it in the record.
    static constexpr bool needs_full_duplex = true;
    static const set_t &capability(const hal_brx_port_info_entry &p) { return p.speed_admin; }
    static pick pick_flags(const hal_link_settings &r, const set_t &cap, set_t &out)
    {
        return legacy_pick(r, cap, out);
    }
    static kq_status_t current(const hal_brx_port_info_entry &p, set_t &cur)
    {
        uint32_t oper = 0;
        const kq_status_t st = kq_api_port_speed_get(brx_handle, p.lid, &cur, &oper);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_WARN("WARN speed get failed for port %u: %s", p.hal_port, kq_status_str(st));
        return st;
    }
    static kq_status_t program(const hal_brx_port_info_entry &p, const set_t &s)
    {
        return kq_api_port_speed_admin_set(brx_handle, p.lid, &s);
    }
};

// Shared request sequence of both paths. Refusals return -22 before the link is touched; SDK and
// flap failures return -5. Each of these exits leaves the record's speed, duplex, autoneg and
// lanes as they were.
template <class Path>
int32_t settings_set(hal_brx_backend *backend, uint32_t hal_port, const hal_link_settings *req)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port || !req) {
        HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", static_cast<int>(hal_port));
        return kEINVAL;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : swport %u speed %u duplex %u autoneg %u lanes %u", port->linux_intf,
                   hal_port, static_cast<uint32_t>(req->speed), req->duplex, req->autoneg, req->lanes);
    auto reject = [&] {
        HAL_BRX_DBG("port [%s] : swport %u does not support speed %u duplex %u autoneg %u, lanes %u",
                    port->linux_intf, hal_port, static_cast<uint32_t>(req->speed), req->duplex, req->autoneg,
                    req->lanes);
        return kEINVAL;
    };
    if (Path::needs_full_duplex && req->duplex != 1) {
        HAL_BRX_WARN("WARN invalid duplex for port %u", hal_port);
        return reject();
    }
    // Zeroed so that unpicked flags are 0, which the byte comparison with the current set relies
    // on.
    typename Path::set_t next{};
    // Autonegotiation offers everything the port can do; the speed and lanes of the request do not
    // narrow the set.
    if (req->autoneg == 1)
        next = Path::capability(*port);
    else if (Path::pick_flags(*req, Path::capability(*port), next) == pick::rejected)
        return reject();
    // Catches an unlisted speed, an unlisted lane count and a speed missing from the capability
    // alike, so an empty set is not programmed.
    if (set_empty(next)) {
        HAL_BRX_DBG("port [%s] : no supported speeds for swport %u", port->linux_intf, hal_port);
        return reject();
    }
    typename Path::set_t cur{};
    if (Path::current(*port, cur) != KQ_STATUS_SUCCESS)
        return kEIO;
    // compared before the force flag goes in: the SDK's set carries it
    const bool changed = std::memcmp(&next, &cur, sizeof next) != 0;
    // A request whose flap could not bring the port back is sent again with
    // nothing left to change: the flap it owes the port is still made.
    if (changed || port->flap_up_owed) {
        // The link-down step fills was_up and the link-up step takes it back, so both must use the
        // same variable. If the link cannot be taken down, nothing is programmed.
        uint8_t was_up = 0;
        if (!hal_brx_port_flap_link_down(port, &was_up))
            return kEIO;
        kq_status_t st = KQ_STATUS_SUCCESS;
        if (changed) {
            HAL_BRX_DBG("new admin_speed for port %u", hal_port);
            // Only a fixed speed is forced. Setting the flag here, after the comparison, keeps it
            // from making an unchanged request look new.
            if (req->autoneg != 1)
                next.flag[Path::force_flag] = 1;
            st = Path::program(*port, next);
        }
        // Runs even when programming failed, so that a refused speed does not leave the port down;
        // the programming status is checked only afterwards.
        const uint8_t back = hal_brx_port_flap_link_up(port, was_up);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN speed set failed for port %u: %s", hal_port, kq_status_str(st));
            return kEIO;
        }
        // The new speed may already be in the SDK here, but the record stays old. A repeat of the
        // request then finds no change and gets here again through flap_up_owed.
        if (!back)
            return kEIO;
    }
    // -1 asks to keep the stored speed
    if (req->speed != -1)
        port->speed = static_cast<uint32_t>(req->speed);
    // Also reached when nothing had to change, so a repeated request still refreshes the record.
    port->duplex = req->duplex;
    port->autoneg = req->autoneg;
    port->lanes = req->lanes;
    return 0;
}

// ---- query ---------------------------------------------------------------

// Link modes of one rate flag at one port width: {module capability flag,
// link mode} pairs.
struct rate_modes_row {
    // Index into the port's rate_admin flags, where the general flag of a speed is used: 8 for
    // 100G, whatever the lane count.
    uint32_t rate_flag;
    const char *name;
    // Must equal the port's width for the row to apply; 50G has one row for two lanes and another
    // for one.
    uint32_t width;
    // The first number indexes the module's capability flags, the second is the ethtool bit to
    // report when that flag is set.
    std::initializer_list<std::array<int, 2>> modes;
};
// In the order the capability is walked.
const rate_modes_row kRateModes[] = {
    {0, "100M", 1, {{8, 3}}},
    {1, "1G", 1, {{8, 5}}},
    {2, "10G", 1, {{8, 12}, {7, 42}, {3, 43}}},
    {3, "25G", 1, {{7, 31}, {3, 33}}},
    {4, "40G", 4, {{7, 24}, {4, 25}, {2, 26}}},
    {5, "50G", 2, {{7, 34}, {3, 40}}},
    {5, "50G", 1, {{7, 54}}},
    {8, "100G", 4, {{7, 38}, {3, 37}, {2, 39}}},
    {8, "100G", 2, {{7, 59}, {3, 58}, {0, 61}}},
    {12, "200G", 4, {{7, 66}, {3, 63}, {0, 65}}},
    {18, "800G", 8, {{7, 93}, {3, 97}, {0, 95}}},
    {15, "400G", 8, {{7, 73}, {3, 70}, {0, 72}}},
    {15, "400G", 4, {{7, 89}, {3, 86}, {0, 88}}},
};

// Link modes of each legacy speed flag.
const std::initializer_list<int> kLegacyModes[KQ_PORT_SPEED_NUM] = {
    {5},          {17},         {12},     {18}, {19}, {22}, {24}, {23}, {27}, {27},
    {12, 42},     {43},         {44, 45, 46}, {25}, {26}, {38}, {37}, {36}, {39}, {31},
    {32},         {31},         {34},     {35}, {40}, {},   {},   {0, 1}, {2, 3}, {5},
};

struct rate_value {
    // Speed in Mb/s, with -1 for unknown as in ethtool.
    int32_t mbps;
    // Zero where the value tells the speed but not a lane count, as for 1 to 5.
    uint32_t lanes;
};
// Operational rate values 1 to 15.
constexpr rate_value kOperRates[] = {
    {-1, 0},     {100, 0},    {1000, 0},   {10000, 0},  {25000, 0},  {40000, 0},  {50000, 1},  {50000, 2},
    {100000, 1}, {100000, 2}, {100000, 4}, {200000, 2}, {200000, 4}, {400000, 4}, {400000, 8}, {800000, 8},
};

// Value 9 gives 100000 Mb/s on 2 lanes. Value 0, which the query also uses after a failed read,
// and values past the table give an unknown speed.
rate_value oper_rate_value(uint32_t v)
{
    return v < std::size(kOperRates) ? kOperRates[v] : rate_value{-1, 0};
}

// These values are not the flag indexes of kLegacyRows, and the offset varies: 25G has flags 19 to
// 21 but values 20 to 22, while 10M has flag 27 but value 26.
int32_t legacy_oper_speed(uint32_t v)
{
    switch (v) {
    case 1: case 2: case 28: return 1000;
    case 3: case 4: case 5: case 11: case 12: case 13: return 10000;
    case 6: return 20000;
    case 7: case 8: case 14: case 15: return 40000;
    case 9: case 10: return 56000;
    case 16: case 17: case 18: case 19: return 100000;
    case 20: case 21: case 22: return 25000;
    case 23: case 24: case 25: return 50000;
    case 26: return 10;
    case 27: return 100;
    default: return -1;
    }
}

// Puts the answer into a state that is valid even if the query stops early: no link modes, speed
// -1 and duplex 255 for unknown. Connector, transceiver and autoneg are filled from what the
// library already holds; without an SFP row the transceiver is 0.
void settings_reset(hal_brx_backend *backend, const hal_brx_port_info_entry &port, hal_link_settings &out)
{
    std::memset(&out, 0, sizeof out);
    out.port = 255;
    const hal_brx_sfptab_entry *sfp = hal_brx_sfptab_entry_find(backend, &port);
    out.transceiver = sfp ? sfp->transceiver : 0;
    out.duplex = 255;
    out.speed = -1;
    out.lanes = 0;
    out.autoneg = port.autoneg ? 1 : 0;
    out.port = static_cast<uint8_t>(hal_brx_port_convert_ethtool_port_connector(port.connector_type, port.linux_intf));
}

// Steps shared by both paths once the supported speed modes are in.
void settings_complete(const hal_brx_port_info_entry &port, hal_link_settings &out)
{
    // Copied while supported holds only speed modes. Connector, pause and FEC bits are added to
    // supported afterwards, so they are not advertised merely because the port supports them.
    if (port.autoneg == 1)
        std::memcpy(out.advertising, out.supported, sizeof out.advertising);
    const bool copper = port.connector_type == kConnectorTp;
    link_mode_set(out.supported, copper ? LM_TP : LM_FIBRE);
    link_mode_set(out.supported, LM_PAUSE);
    link_mode_set(out.supported, LM_AUTONEG);
    link_mode_set(out.supported, LM_FEC_NONE);
    if (!copper) {
        link_mode_set(out.supported, LM_FEC_RS);
        link_mode_set(out.supported, LM_FEC_BASER);
    }
    // With autonegotiation off, advertising keeps the zeros from settings_reset.
    if (port.autoneg != 1)
        return;
    link_mode_set(out.advertising, LM_AUTONEG);
    if (port.duplex == 1)
        link_mode_set(out.advertising, LM_PAUSE);
    // Automatic mode is 12, the RS and BASER bits together, so it advertises none, RS and BASER. A
    // value of 4 advertises RS alone.
    if ((port.fec & kFecNone) || port.fec == kFecAuto)
        link_mode_set(out.advertising, LM_FEC_NONE);
    if (port.fec & kFecRs)
        link_mode_set(out.advertising, LM_FEC_RS);
    if (port.fec & kFecBaser)
        link_mode_set(out.advertising, LM_FEC_BASER);
}

// With autonegotiation off the record says what was asked for.
void settings_requested(const hal_brx_port_info_entry &port, hal_link_settings &out, bool with_lanes)
{
    // These fields hold the last accepted request, not a reading from the chip, so they are
    // reported whether or not the link is up.
    out.duplex = port.duplex;
    out.speed = static_cast<int32_t>(port.speed);
    if (with_lanes)
        out.lanes = port.lanes;
}

void settings_done(const hal_brx_port_info_entry &port, uint32_t hal_port, const hal_link_settings &out)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : swport %u speed %u duplex %u autoneg %u", port.linux_intf, hal_port,
                   static_cast<uint32_t>(out.speed), out.duplex, out.autoneg);
}

// A null out is treated like a missing port, so callers need to test only the returned pointer
// before writing to out.
hal_brx_port_info_entry *query_port(hal_brx_backend *backend, uint32_t hal_port, const hal_link_settings *out)
{
    hal_brx_port_info_entry *port = out ? hal_brx_port_get(backend, hal_port) : nullptr;
    if (!port)
        HAL_BRX_ERR("ERR Unable to get port with port number %d", static_cast<int>(hal_port));
    return port;
}

} // namespace

extern "C" {

// OTHER and NONE go through int8_t, so a byte of 128 or more comes back negative: 239 becomes -17.
// settings_reset casts the result to uint8_t, which restores 239; a caller that compares the plain
// int must expect the negative form.
int32_t hal_brx_port_convert_ethtool_port_connector(uint8_t connector_type, const char *port_name)
{
    switch (connector_type) {
    case 2: return HAL_LINK_PORT_TP;
    case 3: return HAL_LINK_PORT_AUI;
    case 4: return HAL_LINK_PORT_FIBRE;
    case 5: return HAL_LINK_PORT_BNC;
    case 6: return HAL_LINK_PORT_MII;
    case 7: return HAL_LINK_PORT_DA;
    case 8: return static_cast<int8_t>(HAL_LINK_PORT_OTHER);
    case 0:
    case 1: return static_cast<int8_t>(HAL_LINK_PORT_NONE);
    default:
        HAL_BRX_ERR("ERR %s unknown port connector %d", port_name ? port_name : "", connector_type);
        return static_cast<int8_t>(HAL_LINK_PORT_NONE);
    }
}

// Goes straight to the rate path: the ISSU check and the routing threshold update are done only by
// hal_brx_port_settings_set. The third argument is ignored.
int32_t hal_brx_port_settings_set_v2(hal_brx_backend *backend, uint32_t hal_port, uint32_t,
                                     const hal_link_settings *settings)
{
    return settings_set<rate_path>(backend, hal_port, settings);
}

int32_t hal_brx_port_settings_set_legacy(hal_brx_backend *backend, uint32_t hal_port, uint32_t,
                                         const hal_link_settings *settings)
{
    return settings_set<legacy_path>(backend, hal_port, settings);
}

// Entry point for requests: picks the path by rate_mode, then brings the adaptive routing
// threshold in line with the new speed.
int32_t hal_brx_port_settings_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t unused,
                                  const hal_link_settings *settings)
{
    // Returns success without touching hardware or record, so a request made during ISSU is not
    // remembered for later.
    if (is_issu_in_progress()) {
        HAL_BRX_DBG("ISSU is in progress, skipping port_setting for hal_port %d", static_cast<int>(hal_port));
        return 0;
    }
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port || !settings) {
        HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", static_cast<int>(hal_port));
        return kEINVAL;
    }
    const int32_t rc = port->rate_mode == 1 ? hal_brx_port_settings_set_v2(backend, hal_port, unused, settings)
                                            : hal_brx_port_settings_set_legacy(backend, hal_port, unused, settings);
    // A refused request leaves the record and the threshold as the hardware
    // has them.
    if (rc == 0 && settings->speed != -1) {
        HAL_BRX_DBG("AR: %s port-settings, speed %d", port->linux_intf, settings->speed);
        // Must follow the set, since only then does the record hold the accepted speed. A speed of
        // -1 leaves the stored speed alone and needs no update.
        hal_brx_adaptive_routing_link_util_threshold_config(backend, port, hal_port);
    }
    return rc;
}

// Reports a mode as supported only when the port's admin rate, the port's width and the plugged
// module all allow it.
void hal_brx_port_settings_get_v2(hal_brx_backend *backend, uint32_t hal_port, hal_link_settings *out)
{
    const hal_brx_port_info_entry *port = query_port(backend, hal_port, out);
    if (!port)
        return;
    settings_reset(backend, *port, *out);
    const kq_mgmt_module_id_t id{hal_brx_port_slot_get(port), port->module};
    kq_mgmt_phy_module_speed_t admin{}, oper{};
    kq_mgmt_phy_module_capability_t cap{};
    // On failure the caller gets the values from settings_reset: no link modes and an unknown
    // speed, even with autonegotiation off.
    const kq_status_t st = kq_mgmt_phy_module_capability_get(brx_handle, &id, &admin, &oper, &cap);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN speed get failed for module %u: %s", port->module, kq_status_str(st));
        return;
    }
    const char *logged = nullptr;
    for (const rate_modes_row &row : kRateModes) {
        if (!port->rate_admin.flag[row.rate_flag])
            continue;
        // Compares string addresses, not text, to log a rate once when neighbouring rows share its
        // name; only the log depends on it.
        if (logged != row.name) {
            HAL_BRX_DBG("port rate capability: %s and width %u", row.name, port->width);
            logged = row.name;
        }
        if (port->width != row.width)
            continue;
        // On a 100G port of width 4, module flags 7 and 3 give link modes 38 and 37.
        for (const auto &m : row.modes)
            if (cap.flag[m[0]])
                link_mode_set(out->supported, m[1]);
    }
    settings_complete(*port, *out);
    if (out->autoneg) {
        // Bit 0 of the port state gates the running speed. While it is clear, an autonegotiating
        // port keeps speed -1 and duplex 255.
        if (hal_brx_port_state_get(backend, hal_port) & 1) {
            uint32_t value = 0;
            const kq_status_t rst = kq_api_port_rate_get(brx_handle, port->lid, &value);
            if (rst != KQ_STATUS_SUCCESS) {
                HAL_BRX_WARN("WARN rate get failed for port %u: %s", hal_port, kq_status_str(rst));
                // Zero maps to speed -1 and 0 lanes, so a partly written value is not reported;
                // duplex is still given as full.
                value = 0;
            }
            const rate_value rv = oper_rate_value(value);
            out->duplex = 1;
            out->speed = rv.mbps;
            out->lanes = rv.lanes;
        }
    } else {
        settings_requested(*port, *out, true);
    }
    settings_done(*port, hal_port, *out);
}

// Builds the supported modes from the port's admin speeds alone, without asking the module, so the
// answer does not depend on what is plugged in.
void hal_brx_port_settings_get_legacy(hal_brx_backend *backend, uint32_t hal_port, hal_link_settings *out)
{
    const hal_brx_port_info_entry *port = query_port(backend, hal_port, out);
    if (!port)
        return;
    settings_reset(backend, *port, *out);
    // One flag can stand for several modes: flag 10 gives bits 12 and 42, while flags 25 and 26
    // give none.
    for (uint32_t f = 0; f < KQ_PORT_SPEED_NUM; ++f)
        if (port->speed_admin.flag[f])
            for (int mode : kLegacyModes[f])
                link_mode_set(out->supported, mode);
    settings_complete(*port, *out);
    if (out->autoneg) {
        if (hal_brx_port_state_get(backend, hal_port) & 1) {
            kq_port_speed_capability_t admin{};
            uint32_t value = 0;
            const kq_status_t st = kq_api_port_speed_get(brx_handle, port->lid, &admin, &value);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_WARN("WARN speed get failed for port %u: %s", hal_port, kq_status_str(st));
                value = 0;
            }
            out->duplex = 1;
            // The lane count stays 0 on this path, because the legacy operational value is mapped
            // to a speed only.
            out->speed = legacy_oper_speed(value);
        }
    } else {
        // The stored lanes are left out here, although a legacy request does save them in the
        // record.
        settings_requested(*port, *out, false);
    }
    settings_done(*port, hal_port, *out);
}

// Chooses the same path as the request side, so a port is described with the flag numbering it was
// programmed with. When the port or out is missing, out is left unwritten.
void hal_brx_port_settings_get(hal_brx_backend *backend, uint32_t hal_port, hal_link_settings *out)
{
    const hal_brx_port_info_entry *port = query_port(backend, hal_port, out);
    if (!port)
        return;
    if (port->rate_mode == 1)
        hal_brx_port_settings_get_v2(backend, hal_port, out);
    else
        hal_brx_port_settings_get_legacy(backend, hal_port, out);
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_settings_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_settings_set);
