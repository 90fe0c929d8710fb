// Operations-slot rows of GRE tunnels.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include <cstdio>

#include "core/hal_brx_backend.h"

// The GRE tunnels and decapsulation rules into the state-tree output.
HAL_BRX_BACKEND_SLOT_ROW(101, gre_info_dump_all, void (*)(hal_brx_backend *handle, FILE *out));
// Nothing.
HAL_BRX_BACKEND_SLOT_ROW(102, gre_dump_rsrc_info, void (*)(hal_brx_backend *handle, FILE *out));
