// Forwarding-profile templates and validators of corvane2: the corvane2
// family's table and rules, in a table of the chip's own (the flexible row
// and the derived units are written at run time).
#include "hal_brx_corvane2.h"

#include "core/hal_brx_kvd_chips.h"

namespace {
constexpr hal_brx_kvd::ProfileModel kModel = hal_brx_kvd::corvane2_family_profile_model(true);
hal_brx_kvd::Templates templates = hal_brx_kvd::corvane2_templates();
}

HAL_BRX_KVD_PROFILE_EXPORTS(corvane2, kModel, templates)
