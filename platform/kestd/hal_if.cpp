// Interface key texts of the daemon.
#include "hal_if.h"

#include <cstdio>

extern "C" char *hal_if_key_to_str(const struct hal_if_key *key, char *buf)
{
    if (!buf)
        return buf;
    constexpr size_t kLen = 256;
    if (!key) {
        snprintf(buf, kLen, "(null key)");
        return buf;
    }
    switch (key->type) {
    case HAL_IF_TYPE_PORT:
        snprintf(buf, kLen, "port %u vlan %u.%u", key->id, key->ext_vlan, key->inner_vlan);
        break;
    case HAL_IF_TYPE_BOND:
        snprintf(buf, kLen, "bond %u vlan %u.%u", key->id, key->ext_vlan, key->inner_vlan);
        break;
    case HAL_IF_TYPE_SVI:
    case HAL_IF_TYPE_SVI_BR:
        snprintf(buf, kLen, "svi %u vlan %u bridge %u", key->type, key->id, key->ext_vlan);
        break;
    case HAL_IF_TYPE_L3_ONLY:
        snprintf(buf, kLen, "l3 %u", key->id);
        break;
    default:
        snprintf(buf, kLen, "type %u id %u vlan %u.%u", key->type, key->id, key->ext_vlan, key->inner_vlan);
        break;
    }
    return buf;
}
