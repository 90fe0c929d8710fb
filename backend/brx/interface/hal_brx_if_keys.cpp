// Interface keys and identifiers: the conversions between the daemon's
// interface keys, the SDK's lids and readable interface names.
#include <cstdio>
#include <cstring>

#include "hal_brx_if_keys.h"
#include "l2/hal_brx_bond.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"

void hal_brx_if_svi_key_make(uint32_t vlan, uint32_t bridge_id, struct hal_if_key *out)
{
    hal_brx_if_key_make(HAL_IF_TYPE_SVI_BR, vlan, bridge_id, 0, out);
}

// The key is written even when the lid is unknown, since the port lookup's result only decides the
// return value. A caller must therefore check for true before using the key.
bool hal_brx_lid_to_if_key_quiet(hal_brx_backend *backend, uint32_t lid, uint32_t ext_vlan, uint32_t inner_vlan,
                                 hal_if_key *key)
{
    // A LAG carries no inner VLAN of its own: the bond's key is made without it.
    if (HAL_BRX_LID_IS_LAG(lid))
        return hal_brx_bond_lid_to_if_key_quiet(backend, lid, ext_vlan, key);
    uint32_t port = 0;
    const bool known = hal_brx_lid2hal(lid, &port) != nullptr;
    hal_brx_port_if_key_init(port, ext_vlan, inner_vlan, key);
    return known;
}

bool hal_brx_lid_to_if_key(hal_brx_backend *backend, uint32_t lid, uint32_t ext_vlan, hal_if_key *key)
{
    if (HAL_BRX_LID_IS_LAG(lid))
        return hal_brx_bond_lid_to_if_key(backend, lid, ext_vlan, key);
    // LAG lids have already returned above, so only port lids get here. The inner VLAN is passed
    // as 0, so a QinQ key can only be had from the quiet variant.
    if (!hal_brx_lid_to_if_key_quiet(backend, lid, ext_vlan, 0, key)) {
        HAL_BRX_ERR("ERR unrecognized lid 0x%x", lid);
        return false;
    }
    return true;
}

bool hal_brx_if_key_to_lid(hal_brx_backend *backend, const hal_if_key *key, hal_brx_if_lid_info *info)
{
    *info = hal_brx_if_lid_info{};
    // The reset leaves 0 here, so -1 is set before the first return: a null key, an unknown port
    // or another key type then reports no bond.
    info->bond_id = -1;
    if (!key)
        return false;
    switch (key->type) {
    case HAL_IF_TYPE_PORT: {
        const hal_brx_port_info_entry *port = hal_brx_port_get(backend, key->id);
        if (!port)
            return false;
        info->lid = port->lid;
        info->ext_vlan = key->ext_vlan;
        info->flags = port->flags;
        info->bond_id = port->bond_id;
        info->swid = port->swid;
        info->port = key->id;
        return true;
    }
    case HAL_IF_TYPE_BOND: {
        // Set before the lookup, so an unknown bond returns false with this flag set and lid still
        // 0.
        info->flags = HAL_BRX_IF_LID_FLAG_LAG;
        // The lookup uses external VLAN 0 because lid and swid are taken from the bond's base
        // record, also for a sub-interface. A key for bond 5, VLAN 100 reads record (5, 0) and
        // reports ext_vlan 100.
        const hal_brx_if_t *bond = hal_brx_bond_ifp_get(backend, key->id, 0);
        if (!bond)
            return false;
        info->lid = bond->lid;
        info->ext_vlan = key->ext_vlan;
        info->bond_id = static_cast<int32_t>(key->id);
        info->swid = bond->swid;
        return true;
    }
    default:
        return false;
    }
}

char *hal_brx_if_key_to_ifname(const hal_if_key *key, char *buf, uint32_t size)
{
    if (key && buf && size) {
        hal_brx_backend *backend = hal_brx_backend_get();
        // ".<ext>" and ".<inner>", each only when not 0.
        char ext[12] = "", inner[12] = "";
        // Twelve bytes just fit the longest suffix: a dot, the ten digits of 4294967295 and the
        // terminator.
        if (key->ext_vlan)
            snprintf(ext, sizeof(ext), ".%u", key->ext_vlan);
        if (key->inner_vlan)
            snprintf(inner, sizeof(inner), ".%u", key->inner_vlan);
        if (key->type == HAL_IF_TYPE_PORT) {
            // Port records are looked up quietly: a key of a port that is
            // gone still gets the daemon's text.
            const uint32_t count = backend ? hal_brx_port_count_get(backend) : 0;
            // The id is checked against the count before the lookup, and without a backend the
            // count is 0, so no id passes.
            const hal_brx_port_info_entry *port = key->id < count ? hal_brx_port_get(backend, key->id) : nullptr;
            if (port) {
                // The precision stops the read at the field's size, should the name fill it
                // without a terminator. Port swp1 with VLANs 100 and 20 gives "swp1.100.20".
                snprintf(buf, size, "%.*s%s%s", static_cast<int>(sizeof(port->linux_intf)), port->linux_intf, ext,
                         inner);
                return buf;
            }
        } else if (key->type == HAL_IF_TYPE_BOND) {
            // The name comes from the base record and the external VLAN is appended here. An
            // unnamed bond 7 with VLAN 100 becomes "BOND7.100"; an inner VLAN is not shown.
            const char *name = hal_brx_bond_if_key_to_name(backend, hal_brx_bond_ifp_get(backend, key->id, 0));
            if (name)
                snprintf(buf, size, "%s%s", name, ext);
            else
                snprintf(buf, size, "BOND%u%s", key->id, ext);
            return buf;
        }
    }
    // Other key types and ports without a record end here.
    return hal_if_key_to_str(key, buf);
}

uint32_t hal_brx_if_key_i_vlan(hal_brx_backend *, const hal_if_key *key)
{
    return key && (key->type == HAL_IF_TYPE_PORT || key->type == HAL_IF_TYPE_BOND) ? key->inner_vlan : 0;
}

hal_brx_if_t *hal_brx_bond_master_ifp_get(hal_brx_backend *backend, hal_brx_if_t *member)
{
    if (!member)
        return nullptr;
    if (member->hal_if.key.type != HAL_IF_TYPE_PORT) {
        char key[256];
        HAL_BRX_ERR("ERR bond_id %u: bond-member %s is not type port", static_cast<uint32_t>(member->hal_if.bond_id),
                    hal_if_key_to_str(&member->hal_if.key, key));
        return nullptr;
    }
    // The member's own external VLAN picks the bond record: a member port's sub-interface on VLAN
    // 100 maps to the bond's sub-interface on VLAN 100, and an untagged member to the base record.
    return hal_brx_bond_ifp_get(backend, static_cast<uint32_t>(member->hal_if.bond_id), member->hal_if.key.ext_vlan);
}
