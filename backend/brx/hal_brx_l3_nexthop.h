// The ECMP user types: their operations as the next-hop module registers them.
#pragma once

#include "hal_brx_nexthop.h"

extern "C" {

// Declares the operations of five ECMP user types: route, l2_nhg, l3_nhg, pbr and mpls. Each type
// has a set and an unset, which receive the backend, the ECMP and the user, and a to_string and a
// print, which receive only a key. The first three types also have an init that takes the shared
// argument block.
uint8_t hal_brx_route_ecmp_init(hal_brx_ecmp_init_args *args);
uint8_t hal_brx_route_ecmp_user_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
uint8_t hal_brx_route_ecmp_user_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
// The key is untyped, so the compiler cannot catch a key of another user type; the caller must
// pair key and function itself.
const char *hal_brx_route_ecmp_user_to_string(const void *key);
void hal_brx_route_ecmp_user_print(const void *key, zof_out *out, int indent);

uint8_t hal_brx_l2_nhg_ecmp_init(hal_brx_ecmp_init_args *args);
// Set and unset have the same signature in all five types, so a parameter changed here has to
// change in the others too.
uint8_t hal_brx_l2_nhg_ecmp_user_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
uint8_t hal_brx_l2_nhg_ecmp_user_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
const char *hal_brx_l2_nhg_ecmp_user_to_string(const void *key);
void hal_brx_l2_nhg_ecmp_user_print(const void *key, zof_out *out, int indent);

uint8_t hal_brx_l3_nhg_ecmp_init(hal_brx_ecmp_init_args *args);
uint8_t hal_brx_l3_nhg_ecmp_user_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
uint8_t hal_brx_l3_nhg_ecmp_user_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
const char *hal_brx_l3_nhg_ecmp_user_to_string(const void *key);
void hal_brx_l3_nhg_ecmp_user_print(const void *key, zof_out *out, int indent);

// No init is declared for this type or for mpls, so code that walks the types cannot count on one.
uint8_t hal_brx_pbr_ecmp_user_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
uint8_t hal_brx_pbr_ecmp_user_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
const char *hal_brx_pbr_ecmp_user_to_string(const void *key);
void hal_brx_pbr_ecmp_user_print(const void *key, zof_out *out, int indent);

uint8_t hal_brx_mpls_ecmp_user_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
uint8_t hal_brx_mpls_ecmp_user_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
const char *hal_brx_mpls_ecmp_user_to_string(const void *key);
void hal_brx_mpls_ecmp_user_print(const void *key, zof_out *out, int indent);

} // extern "C"
