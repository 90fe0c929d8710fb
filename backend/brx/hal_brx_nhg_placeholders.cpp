// What the next-hop groups ask of parts of the backend built later: each
// definition does the least its caller needs and says what builds it.
#include "hal_brx_l2_nexthop.h"
#include "hal_brx_l3_nhg.h"

extern "C" {

} // extern "C"
