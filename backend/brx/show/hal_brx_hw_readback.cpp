// Status rule and error line of the SDK read-backs.
#include "hal_brx_hw_readback.h"

#include "hal_brx_object_print.h"

extern "C" {

// Maps a status to 1 for success and four tolerated non-success codes, 0 for any other, and
// separately prints a status as text.
uint8_t hal_brx_hw_status_passes(int status)
{
    switch (status) {
    case KQ_STATUS_SUCCESS:
    case KQ_STATUS_ENTRY_NOT_FOUND:
    case KQ_STATUS_ENTRY_NOT_BOUND:
    case KQ_STATUS_MODULE_DISABLED:
    case KQ_STATUS_UNSUPPORTED:
        return 1;
    default:
        return 0;
    }
}

// Doesn't apply the pass rule itself: even a tolerated status, or success, prints as an ERROR_
// line.
void hal_brx_hw_sdk_error_print(zof_out *out, uint32_t indent, const char *function, int status)
{
    hal_brx_print_line(out, indent, "ERROR_%s : %s\n", function, kq_status_str(status));
}

} // extern "C"
