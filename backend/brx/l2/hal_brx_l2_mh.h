// Multihoming layer-2 helpers shared by the membership code.
#pragma once

#include <cstdint>

extern "C" {

// "tagged" for 0, "untagged" for 1, "" for any other member tag mode.
const char *hal_brx_vlan_tag_name_get(uint32_t tag_mode);

} // extern "C"
