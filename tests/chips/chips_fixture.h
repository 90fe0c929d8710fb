// Fixture of the chip bring-up tests: the simulated switch of tests/support.
#pragma once

#include <zof.h>

#include "core/hal_brx.h"
#include "core/hal_brx_backend.h"
#include "datapath/hal_brx_datapath_init_params.h"
#include "core/hal_brx_log.h"
#include "tests/support/sim_switch.h"

namespace chips {

using testsupport::bring_up;
using testsupport::call_arg;
using testsupport::call_args_of;
using testsupport::call_has;
using testsupport::call_names;
using testsupport::calls_of;
using testsupport::enumerate;
using testsupport::enumeration;
using testsupport::isolated;
using testsupport::logged;
using testsupport::logged_containing;

using rooted_test = testsupport::sim_switch;

} // namespace chips
