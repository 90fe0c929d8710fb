// Small pieces of the flex engine: key and action bitmaps, the actions the
// chip allows per direction, action names, pe-class tests and the growable
// id lists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <hal_acl.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api_acl.h>
#include <kq_api_counter.h>

extern "C" {

void hal_brx_flx_allowed_action_init(hal_brx_backend *backend);

} // extern "C"
