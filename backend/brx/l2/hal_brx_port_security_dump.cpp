// Port-security dumps into the daemon's state-tree output: the MAC tables
// of all ports, the static MACs of one port and a status row per port.
// They only read.
#include <hal_portsec.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_l2.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_netdev.h"
#include "hal_brx_port_security_dump.h"
#include "hal_brx_port_security_int.h"

using namespace hal_brx::portsec;

namespace {

// Prints port-security state from the interface records as text. Two of the dumps share one port
// walk, which finds each record, resolves the port's name and passes both to a row printer given
// by the caller; the single-port dump looks its record up directly. MAC tables are read through
// walk_entries with callbacks that answer "continue", so entries stay in place and remain owned by
// the table. Problems such as a missing record go to the log rather than into the printed text.
constexpr const char k_no_table[] = "Hash table is not initialized";
constexpr const char k_equals40[] = "========================================";
constexpr const char k_minus40[] = "----------------------------------------";

// An unknown value gives "Invalid" instead of failing, so a damaged entry still gets its row in
// the dump.
const char *type_text(uint32_t type)
{
    switch (type) {
    case HAL_BRX_PS_MAC_STICKY:
        return "Sticky";
    case HAL_BRX_PS_MAC_DYNAMIC:
        return "Dynamic";
    case HAL_BRX_PS_MAC_STATIC:
        return "Static";
    default:
        return "Invalid";
    }
}

const char *installed_text(uint32_t installed)
{
    switch (installed) {
    case 1:
        return "Installed";
    case 0:
        return "Not Installed";
    default:
        return "Invalid";
    }
}

// The precisions cut the 40-character constant: 40 + 38 gives a rule of 78 characters, then the
// newline.
void equals78(zof_out *out)
{
    zof_printf(out, "%.40s%.38s\n", k_equals40, k_equals40);
}

// Walks the ports that have an interface record; with an output, hands each
// one's name and record to the row printer.  A name that cannot be read ends
// the walk, answering name_err; a finished walk answers done.
template <class Row>
int port_rows(hal_brx_backend *backend, zof_out *out, int done, int name_err, Row row)
{
    const uint32_t count = hal_get_port_count();
    for (uint32_t i = 0; i < count; ++i) {
        hal_brx_if_t *ifp = port_ifp(backend, i);
        if (!ifp) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "ifp not found for port id %d", i);
            continue;
        }
        // Without an output the names are never read, so the walk cannot end in name_err; it only
        // logs the ports lacking a record and answers done.
        if (!out)
            continue;
        char name[HAL_BRX_PORT_NAME_LEN] = {};
        if (!hal_brx_port_name_get(backend, i, name)) {
            HAL_BRX_ERR("%s", k_name_err);
            return name_err;
        }
        // The name buffer belongs to this iteration, so a row printer must use it before returning
        // and not keep the pointer.
        row(i, name, ifp);
    }
    return done;
}

} // namespace

extern "C" {

// The row printer needs no check of out, since port_rows calls it only with an output. Returning
// from the lambda ends that port's section, not the dump.
int hal_brx_port_security_dump_mac_api(hal_brx_backend *backend, zof_out *out)
{
    return port_rows(backend, out, 1, 0, [out](uint32_t, const char *name, hal_brx_if_t *ifp) {
        zof_printf(out, "Interface %s\n", name);
        equals78(out);
        zof_printf(out, "MAC Address \t \t TYPE \t \t STATUS \t sticky_age \n");
        // The headings are already out at this point, so a disabled port shows them with no rows
        // and no closing rule, even if its table holds entries.
        if (!ifp->ps_enabled) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Port Security is disabled");
            return;
        }
        if (!ifp->ps_mac_ht) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "%s", k_no_table);
            return;
        }
        walk_entries(ifp->ps_mac_ht, [out](hal_brx_ps_mac_entry *e) {
            const uint8_t *m = e->mac;
            // Only sticky entries carry a meaningful age; others print -1, which keeps them
            // distinct from a sticky entry at 0 ticks.
            const int age = e->type == HAL_BRX_PS_MAC_STICKY ? static_cast<int>(e->sticky_age) : -1;
            zof_printf(out, "%02X:%02X:%02X:%02X:%02X:%02X \t %s \t %s \t %d \n", m[0], m[1], m[2], m[3], m[4], m[5],
                       type_text(e->type), installed_text(e->installed), age);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "%02X:%02X:%02X:%02X:%02X:%02X \t %s \t %s \t %d\n", m[0], m[1],
                           m[2], m[3], m[4], m[5], type_text(e->type), installed_text(e->installed), age);
            return HASH_TABLE_WALK_CONTINUE;
        });
        equals78(out);
    });
}

// A missing record, a missing table and a finished walk all answer 1, so the result does not tell
// a caller whether anything was printed.
int hal_brx_port_security_dump_static_mac_api(hal_brx_backend *backend, uint32_t port, zof_out *out)
{
    hal_brx_if_t *ifp = port_ifp(backend, port);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "ifp not found for port id %d", port);
        return 1;
    }
    if (!ifp->ps_mac_ht) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "%s", k_no_table);
        return 1;
    }
    walk_entries(ifp->ps_mac_ht, [out](hal_brx_ps_mac_entry *e) {
        const uint8_t *m = e->mac;
        // The output is tested per entry, so a call without one still walks the table but prints
        // nothing.
        if (e->type == HAL_BRX_PS_MAC_STATIC && out)
            zof_printf(out, "%02X:%02X:%02X:%02X:%02X:%02X \n", m[0], m[1], m[2], m[3], m[4], m[5]);
        return HASH_TABLE_WALK_CONTINUE;
    });
    return 1;
}

int hal_brx_port_security_dump_port_status(hal_brx_backend *backend, zof_out *out)
{
    // port_rows guards only the rows against a missing output, so the heading needs its own check.
    if (out) {
        zof_printf(out, "%s%s\n", k_equals40, k_equals40);
        zof_printf(out, "%-10s %-10s %-25s %-15s\n", "Interface", "Status", "Violation active(mins)",
                   "Violation count");
        zof_printf(out, "%s%s\n", k_equals40, k_equals40);
    }
    return port_rows(backend, out, 0, 1, [backend, out](uint32_t port, const char *name, hal_brx_if_t *ifp) {
        // The enabled test comes first, so a disabled port shows "NA" without the protodown query.
        // An enabled port shows "PRDN" only while a violation is active and the daemon holds it in
        // protodown; with violations merely restricted and no protodown it stays "UP".
        const char *status = !ifp->ps_enabled                                         ? "NA"
                             : hal_brx_port_security_check_port_protodown(backend, port) ? "PRDN"
                                                                                         : "UP";
        zof_printf(out, "%-10s %-15s %-25u %-10u\n", name, status, ifp->ps_violation_active, ifp->ps_violation_count);
        zof_printf(out, "%s%s\n", k_minus40, k_minus40);
    });
}

// Answers 1, the same value the MAC dump gives for a finished walk; neither argument is read, so
// both may be null.
int hal_brx_port_security_dump_discard_mac_api(hal_brx_backend *, zof_out *)
{
    return 1;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_security_dump_mac_api);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_security_dump_static_mac_api);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_security_dump_port_status);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_security_dump_discard_mac_api);
