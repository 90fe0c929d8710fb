// Placeholders for functions of modules that are not built yet; the header
// gives the rule.
#include "hal_brx_chip_placeholders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <hal_core.h>
#include <kestd_env.h>
#include <kq_api_chip.h>

#include "hal_brx_datapath.h"
#include "hal_brx_if.h"
#include "hal_brx_kvd.h"
#include "hal_brx_l2.h"
#include "hal_brx_l3.h"
#include "hal_brx_log.h"
#include "hal_brx_nexthop.h"
#include "hal_brx_platform.h"
#include "hal_brx_platform_kqd.h"
#include "hal_brx_reset.h"
#include "hal_brx_start_mode.h"
#include "utils/hal_brx_file.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(KVD table-dump printers): the KVD memory and profile
// tables are registered with their print callbacks, which print nothing yet.
void hal_brx_kvd_memory_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *)
{
}

// HAL_BRX_PLACEHOLDER(KVD table-dump printers): see the memory table above.
void hal_brx_kvd_profile_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *)
{
}

} // extern "C"
