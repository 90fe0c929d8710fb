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

} // extern "C"
