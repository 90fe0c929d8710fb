// The one translation unit of the library that sees every slot row at once.
// Each area keeps its rows in a header of its own and no other library file
// includes them all, so this is where a slot given a row in two areas meets
// its second row and fails to compile (one row defined twice).
#include "hal_brx_backend_slots.h"
