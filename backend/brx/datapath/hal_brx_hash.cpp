// LAG and ECMP hash configuration: each flag of the daemon's field sets
// becomes SDK hash fields, and the fields with their enables are written on
// every port not in a bond and on every bond's LAG.  No state of its own.
#include "hal_brx_hash.h"
#include "hal_brx_datapath_hash.h"

#include <initializer_list>
#include <vector>

#include <hal_core.h>
#include <hash_table.h>
#include <kq_api_hash.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_bond.h"
#include "l2/hal_brx_bond_issu.h"
#include "hal_brx_datapath.h"
#include "core/hal_brx_device.h"
#include "hal_brx_flex_parser.h"
#include "interface/hal_brx_if.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"

namespace {

// A list of SDK hash identifiers: capacity 32 at the first element, doubled
// when full (running out of memory is fatal).
class id_list {
public:
    void add(std::initializer_list<uint32_t> ids)
    {
        for (uint32_t id : ids) {
            if (ids_.size() == ids_.capacity())
                ids_.reserve(ids_.empty() ? 32 : ids_.capacity() * 2);
            ids_.push_back(id);
        }
    }
    // Both ends are included: add_range(30, 37) adds eight ids. A first above last adds nothing.
    void add_range(uint32_t first, uint32_t last)
    {
        for (uint32_t id = first; id <= last; ++id)
            add({id});
    }
    // The pointer holds only until the next add, which may move the storage, so callers take it
    // once both of their lists are complete.
    const uint32_t *data() const { return ids_.data(); }
    uint32_t size() const { return static_cast<uint32_t>(ids_.size()); }

private:
    std::vector<uint32_t> ids_;
};

// The symmetric flag and the seed are read afresh for each write, so a port programmed later gets
// the values in force at that moment.
kq_port_hash_params_t port_params(hal_brx_backend *backend)
{
    return kq_port_hash_params_t{0, hal_datapath_symmetric_hash_get(), hal_brx_datapath_hash_seed_info(backend)};
}

// The answer can change while a configuration is being applied: it starts as true and turns false
// when the first enable finds that the SDK does not support creating the parser's FEXP. Callers
// therefore ask again before each use instead of keeping the result.
bool flex_parser_usable()
{
    return hal_brx_is_flex_parser_supported() != 0;
}

// GTP TEID hashing asked for: whether the flex parser's registers are there
// to hash on.  A parser the chip refused a step of is not, and the hash
// configuration answers failure so that the daemon sends it again; one the
// SDK does not support leaves GTP out, as asked for.
bool gtp_parser_ready()
{
    if (!flex_parser_usable())
        return true;
    // The GTP type extracts header offsets 4 to 6 in steps of two, (6 - 4) / 2 + 1 = 2 registers,
    // hence the two asked for. The count is 0 until every configuration step has succeeded, so a
    // partly configured parser does not pass.
    uint8_t regs[2] = {};
    return hal_brx_flex_parser_get_gp_regs(HAL_BRX_FLEX_PARSER_GTP, 2, regs) == 2;
}

// The GTP TEID fields: both halves of each general-purpose register the
// flex parser loaded, when TEID hashing is asked for and possible.
void gtp_fields(uint8_t gtp_teid, id_list &fields, uint32_t lid, bool lag)
{
    if (!gtp_teid || !flex_parser_usable())
        return;
    uint8_t regs[2] = {};
    // With the parser not fully configured n is 0: no TEID field is added and the caller still
    // writes its other fields.
    const uint8_t n = hal_brx_flex_parser_get_gp_regs(HAL_BRX_FLEX_PARSER_GTP, 2, regs);
    for (uint8_t i = 0; i < n; ++i) {
        const uint32_t g = regs[i];
        // Each register takes two consecutive field ids: registers 0 and 1 give 2016, 2017, 2018
        // and 2019.
        fields.add({2016 + 2 * g, 2017 + 2 * g});
        if (lag)
            HAL_BRX_DBG("port 0x%x  LAG hash GPs %d , %d  ", lid, static_cast<int>(2 * g), static_cast<int>(2 * g + 1));
    }
}

// Carried through the port loop and then the bond walk of one configuration call. A null ecmp or
// lag means that this hash is not being configured and is left alone.
struct walk_ctx {
    hal_brx_backend *backend;
    const hal_brx_ecmp_hash_config *ecmp;
    const hal_brx_lag_hash_config *lag;
    // The two call counters only feed the debug line of the bond walk.
    int ecmp_calls;
    int lag_calls;
    uint32_t result;
};

// Called for each bond in the interface table, with the walk_ctx as arg. It writes the configured
// hashes on the bond's own lid, ECMP before LAG.
int bond_hash_cb(void *value, void *arg)
{
    auto *w = static_cast<walk_ctx *>(arg);
    const auto *ifp = static_cast<const hal_brx_if_t *>(value);
    if (!ifp)
        return HASH_TABLE_WALK_CONTINUE;
    const uint32_t lid = ifp->lid;
    if (w->ecmp) {
        const uint32_t st = hal_brx_hash_config_set_backend_port(w->backend, w->ecmp, lid);
        if (st != 0)
            HAL_BRX_ERR("ERR Hash field set failed for bond id %d: %s", static_cast<int>(lid),
                        kq_status_str(static_cast<int>(st)));
        w->ecmp_calls++;
        w->result = st;
    }
    if (w->lag) {
        const uint32_t st = hal_brx_lag_port_hash_config_set_backend(w->backend, w->lag, lid);
        if (st != 0)
            HAL_BRX_ERR("ERR Hash field set failed for port %d: %s", static_cast<int>(lid),
                        kq_status_str(static_cast<int>(st)));
        w->lag_calls++;
        w->result = st;
    }
    HAL_BRX_DBG("ecmp_hash_called %d  gtp %d  lag_hash_called  %d lag %d lid 0x%x ", w->ecmp_calls,
                w->lag ? w->lag->gtp_teid : -1, w->lag_calls, w->ecmp ? w->ecmp->gtp_teid : -1, lid);
    // Returned after a refused write as well, so one failing bond does not keep the later ones
    // from being programmed.
    return HASH_TABLE_WALK_CONTINUE;
}

} // namespace

extern "C" {

// Turns the flags into two lists, the fields to hash on and the enables that go with them, and
// writes both in one SDK call. The lid may be a port's or a LAG's. A null configuration is refused
// before anything is written.
uint32_t hal_brx_hash_config_set_backend_port(hal_brx_backend *backend, const hal_brx_ecmp_hash_config *ecmp,
                                              uint32_t lid)
{
    if (!ecmp)
        return KQ_STATUS_PARAM_NULL;
    id_list fields;
    // These note which groups of enables the chosen fields need. They are gathered along the way
    // because several flags share a group, and adding the enables at each flag would list them
    // twice.
    bool l4 = false, inner = false;
    if (ecmp->ip_prot)
        fields.add({18, 54});
    if (ecmp->sip) {
        // A source address takes 13 fields, five listed and eight from the range; the destination
        // and both inner addresses are built the same way.
        fields.add({10, 11, 12, 13, 22});
        fields.add_range(30, 37);
    }
    if (ecmp->dip) {
        fields.add({14, 15, 16, 17, 38});
        fields.add_range(46, 53);
    }
    if (ecmp->sport) {
        fields.add({75});
        l4 = true;
    }
    if (ecmp->dport) {
        fields.add({76});
        l4 = true;
    }
    if (ecmp->ip6_label)
        fields.add({58});
    if (ecmp->inner_ip_prot) {
        fields.add({1011, 1044});
        inner = true;
    }
    if (ecmp->inner_sip) {
        fields.add({1003, 1004, 1005, 1006, 1012});
        fields.add_range(1020, 1027);
        inner = true;
    }
    if (ecmp->inner_dip) {
        fields.add({1007, 1008, 1009, 1010, 1028});
        fields.add_range(1036, 1043);
        inner = true;
    }
    if (ecmp->inner_sport) {
        fields.add({1046});
        // An inner port needs both groups, so it also brings in enables 8 and 9 even when no outer
        // port is hashed.
        inner = l4 = true;
    }
    if (ecmp->inner_dport) {
        fields.add({1047});
        inner = l4 = true;
    }
    if (ecmp->inner_ip6_label) {
        fields.add({1045});
        inner = true;
    }
    if (ecmp->ing_intf)
        fields.add({1998});
    // TEID fields set neither l4 nor inner, so they add no enables. With every flag on and two
    // registers loaded the list reaches 63 + 4 = 67 ids, past its first two capacities of 32 and
    // 64.
    gtp_fields(ecmp->gtp_teid, fields, lid, false);

    id_list enables;
    // Enables 1 to 7 are written whatever the flags. With inner_sport alone the list becomes 1 to
    // 7, 8, 9, 1000 to 1006, 1007 and 1008, 18 in all.
    enables.add_range(1, 7);
    if (l4)
        enables.add({8, 9});
    if (inner)
        enables.add_range(1000, 1006);
    if (inner && l4)
        enables.add({1007, 1008});

    const kq_port_hash_params_t params = port_params(backend);
    const kq_status_t st = kq_api_router_ecmp_port_hash_params_set(
        brx_handle, KQ_ACCESS_CMD_SET, lid, &params, enables.data(), enables.size(), fields.data(), fields.size());
    HAL_BRX_SDK_TRACE(router_ecmp_port_hash_params_set, KQ_ACCESS_CMD_SET, st);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR kq_api_router_ecmp_port_hash_params_set Failed: [%s] port 0x%x \n", kq_status_str(st), lid);
    HAL_BRX_DBG(" Called kq_api_router_ecmp_port_hash_params_set , size enable %lu, fields %lu port 0x%x status: [%s]",
                static_cast<unsigned long>(enables.size()), static_cast<unsigned long>(fields.size()), lid,
                kq_status_str(st));
    return static_cast<uint32_t>(st);
}

// The LAG counterpart of the ECMP write, for a single port or LAG lid. It has no inner-header
// fields, and an address takes four fields here instead of 13.
uint32_t hal_brx_lag_port_hash_config_set_backend(hal_brx_backend *backend, const hal_brx_lag_hash_config *lag,
                                                  uint32_t lid)
{
    if (!lag)
        return KQ_STATUS_PARAM_NULL;
    id_list enables;
    // Unlike in the ECMP hash, the enables are fixed: all nine are written even when no field is
    // selected.
    enables.add_range(1, 9);
    id_list fields;
    if (lag->smac)
        fields.add({1});
    if (lag->dmac)
        fields.add({2});
    if (lag->sip)
        fields.add({10, 11, 12, 13});
    if (lag->dip)
        fields.add({14, 15, 16, 17});
    if (lag->ether_type)
        fields.add({3});
    if (lag->vlan_id)
        fields.add({4});
    if (lag->sport)
        fields.add({75});
    if (lag->dport)
        fields.add({76});
    if (lag->ip_prot)
        fields.add({18});
    gtp_fields(lag->gtp_teid, fields, lid, true);

    const kq_port_hash_params_t params = port_params(backend);
    const kq_status_t st = kq_api_lag_port_hash_flow_params_set(brx_handle, KQ_ACCESS_CMD_SET, lid, &params,
                                                                enables.data(), enables.size(), fields.data(),
                                                                fields.size());
    HAL_BRX_SDK_TRACE(lag_port_hash_flow_params_set, KQ_ACCESS_CMD_SET, st);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR kq_api_lag_port_hash_flow_params_set Failed: [%s] port 0x%x \n", kq_status_str(st), lid);
    else
        HAL_BRX_DBG("kq_api_lag_port_hash_flow_params_set success: [%s] port 0x%x \n", kq_status_str(st), lid);
    return static_cast<uint32_t>(st);
}

// The order matters. The parser is enabled first because the field lists are built from its
// registers, then ports and bonds are written, and only then is an unwanted parser released, once
// the hashes written here no longer name its registers.
uint32_t hal_brx_hash_config_set_backend(hal_brx_backend *backend, hal_brx_ecmp_hash_config *ecmp,
                                         hal_brx_lag_hash_config *lag)
{
    if (lag && lag->gtp_teid && flex_parser_usable())
        hal_brx::dropped(hal_brx_flex_parser_gtp_enable_disable(backend, HAL_BRX_FLEX_PARSER_FEATURE_LAG_HASH, 1), hal_brx::why::known_otherwise);
    // The answer cannot serve as a success flag: if the LAG hash has just configured the parser,
    // this enable joins it and answers 0 although the registers are loaded. gtp_parser_ready looks
    // at the registers instead.
    if (ecmp && ecmp->gtp_teid && flex_parser_usable())
        hal_brx::dropped(hal_brx_flex_parser_gtp_enable_disable(backend, HAL_BRX_FLEX_PARSER_FEATURE_ECMP_HASH, 1), hal_brx::why::known_otherwise);
    // The ports still get the other fields; the answer is the failure.
    bool parser_ok = !((lag && lag->gtp_teid) || (ecmp && ecmp->gtp_teid)) || gtp_parser_ready();

    walk_ctx w{backend, ecmp, lag, 0, 0, 0};
    const uint32_t ports = hal_brx_device_chip_port_count_get(backend);
    // The loop ends once a port leaves a non-zero status in w.result; the bond walk below runs in
    // either case.
    for (uint32_t hp = 0; hp < ports && w.result == 0; ++hp) {
        if (hal_port_idle(hp))
            continue;
        // a hal port index without a record has nothing to program
        hal_brx_port_info_entry *port = hal_brx_port_get(backend, hp);
        if (!port || (port->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER))
            continue;
        uint32_t target = port->lid;
        // During a warm boot the hash goes to the LAG lid saved for this port. Without a saved one
        // the port is skipped, and w.result stays 0 so the loop moves on.
        if (port->issu) {
            if (hal_brx_issu_is_saved_lid(port->lid, &target) != 1) {
                HAL_BRX_ERR("ERR ISSU: Skip hash config on LAG corresponding to %s during warmboot", port->linux_intf);
                continue;
            }
            HAL_BRX_INFO("ISSU: Configure hash config on lag port 0x%x corresponding to physical port %s", target,
                         port->linux_intf);
        }
        if (lag) {
            w.result = hal_brx_lag_port_hash_config_set_backend(backend, lag, target);
            if (w.result != 0)
                HAL_BRX_ERR("ERR Hash field set failed for port %d: %s", static_cast<int>(port->lid),
                            kq_status_str(static_cast<int>(w.result)));
            w.lag_calls++;
        }
        if (ecmp) {
            w.result = hal_brx_hash_config_set_backend_port(backend, ecmp, target);
            if (w.result != 0)
                HAL_BRX_ERR("ERR Hash field set failed for port %d: %s", static_cast<int>(port->lid),
                            kq_status_str(static_cast<int>(w.result)));
            w.ecmp_calls++;
        }
    }

    if (hal_brx_bond_engine_get(backend)) {
        if (hash_table *bonds = hal_brx_bond_if_table_get(backend))
            hash_table_foreach(bonds, bond_hash_cb, &w);
    }

    // A release the chip stopped part of the way answers failure too: sent
    // again, the configuration releases what it kept.
    if (lag && lag->gtp_teid != 1 && flex_parser_usable() &&
        !hal_brx_flex_parser_gtp_enable_disable(backend, HAL_BRX_FLEX_PARSER_FEATURE_LAG_HASH, 0))
        parser_ok = false;
    // Each hash gives up only its own feature bit. With both on (bitmap 3), releasing LAG leaves 1
    // and the parser stays; releasing ECMP then leaves 0 and tears it down. A feature that was not
    // on answers 1, unless an earlier teardown is still pending.
    if (ecmp && ecmp->gtp_teid != 1 && flex_parser_usable() &&
        !hal_brx_flex_parser_gtp_enable_disable(backend, HAL_BRX_FLEX_PARSER_FEATURE_ECMP_HASH, 0))
        parser_ok = false;
    // A hash write's own status takes precedence; the parser's failure is reported only when
    // w.result is 0.
    if (w.result == 0 && !parser_ok)
        return KQ_STATUS_ERROR;
    return w.result;
}

// Applies the stored LAG configuration to one lid, in the same order of enable, write and release.
// The ECMP hash is not touched.
uint32_t hal_brx_hash_config_set_for_port(hal_brx_backend *backend, uint32_t lid)
{
    const hal_brx_lag_hash_config *lag = _hal_brx_lag_hash_config_read(backend);
    HAL_BRX_DBG("gtp teid %d   ", lag ? lag->gtp_teid : -1);
    // No stored configuration counts as success with nothing written.
    if (!lag)
        return 0;
    if (lag->gtp_teid && flex_parser_usable())
        hal_brx::dropped(hal_brx_flex_parser_gtp_enable_disable(backend, HAL_BRX_FLEX_PARSER_FEATURE_LAG_HASH, 1), hal_brx::why::known_otherwise);
    bool parser_ok = !lag->gtp_teid || gtp_parser_ready();
    const uint32_t st = hal_brx_lag_port_hash_config_set_backend(backend, lag, lid);
    // The parser is shared by the whole process, so this drops the LAG hash's use of it for all
    // ports, not just for this lid.
    if (lag->gtp_teid != 1 && !hal_brx_flex_parser_gtp_enable_disable(backend, HAL_BRX_FLEX_PARSER_FEATURE_LAG_HASH, 0))
        parser_ok = false;
    return st == 0 && !parser_ok ? static_cast<uint32_t>(KQ_STATUS_ERROR) : st;
}

// Writes one set of LAG hash parameters that names no port, as a bit mask instead of field lists.
// For example, sip and dip give bits 9 and 10, mask 0x600.
uint32_t hal_brx_lag_hash_config_set_backend(hal_brx_backend *backend, const hal_brx_lag_hash_config *lag)
{
    if (!lag)
        return KQ_STATUS_PARAM_NULL;
    uint32_t mask = 0;
    auto bits = [&mask](uint8_t on, std::initializer_list<uint32_t> b) {
        if (on)
            for (uint32_t bit : b)
                mask |= 1u << bit;
    };
    bits(lag->smac, {1, 2});
    bits(lag->dmac, {3, 4});
    bits(lag->sip, {9});
    bits(lag->dip, {10});
    bits(lag->ether_type, {5, 6});
    bits(lag->vlan_id, {7, 8});
    bits(lag->sport, {11});
    bits(lag->dport, {12});
    bits(lag->ip_prot, {13});
    // Shares bit 13 with ip_prot, so the bit stays set while either flag is on.
    bits(lag->gtp_teid, {13});
    // The initialiser is positional, and the seed comes before the symmetric flag here, the
    // reverse of port_params.
    const kq_lag_hash_flow_params_t params{0, mask, hal_brx_datapath_hash_seed_info(backend),
                                           hal_datapath_symmetric_hash_get()};
    return static_cast<uint32_t>(kq_api_lag_hash_flow_params_set(brx_handle, &params));
}

} // extern "C"
