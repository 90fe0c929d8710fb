// EVPN multihoming filters on the member ports of Ethernet-segment bonds,
// built from four internal ACLs in pairs: markers on the ingress router
// interfaces stamp a user token on packets from the VXLAN overlay (the
// non-DF marker on every decapsulated or underlay-multicast packet, the
// split-horizon marker on packets from one ES peer), and matches on egress
// drop stamped packets leaving a member (the BUM match for a non-DF member,
// the ES-peer match for a member and peer).  Every token written or matched
// carries the non-DF mark (2048) and is compared on all 12 bits.  Each ACL
// lives while its table has users.
#pragma once

#include <cstdint>
#include <cstdio>
#include <kq_api_acl.h>
#include <cstdlib>
#include <cstring>
#include "core/hal_brx_status.h"

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_evpn_mh_bum_match_user_add(hal_brx_backend *backend, hal_brx_if *member);
HAL_BRX_NODISCARD uint8_t hal_brx_evpn_mh_bum_match_user_remove(hal_brx_backend *backend, hal_brx_if *member, int flood_mode);
HAL_BRX_NODISCARD uint8_t hal_brx_evpn_mh_es_peer_match_user_add(hal_brx_backend *backend, hal_brx_if *member, const uint32_t *peer);
HAL_BRX_NODISCARD uint8_t hal_brx_evpn_mh_es_peer_match_user_remove(hal_brx_backend *backend, hal_brx_if *member,
                                                  const uint32_t *peer);

} // extern "C"
