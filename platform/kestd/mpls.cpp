// The daemon's MPLS label count.
#include "hal_mpls.h"
#include "kestd_internal.h"

extern "C" {
uint32_t hal_mpls_label_cnt = 0;
}

void kestd_internal::mpls_reset()
{
    hal_mpls_label_cnt = 0;
}
