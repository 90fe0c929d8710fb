// Multihoming layer-2 helpers shared by the membership code.
#include "hal_brx_l2_mh.h"

const char *hal_brx_vlan_tag_name_get(uint32_t tag_mode)
{
    switch (tag_mode) {
    case 0:
        return "tagged";
    case 1:
        return "untagged";
    default:
        return "";
    }
}
