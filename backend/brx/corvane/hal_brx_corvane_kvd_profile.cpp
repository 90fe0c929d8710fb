// Forwarding-profile templates and validators of corvane (and corvane_a1).
#include "hal_brx_corvane.h"

#include "core/hal_brx_kvd_chips.h"

namespace {
constexpr hal_brx_kvd::ProfileModel kModel = hal_brx_kvd::corvane_profile_model();
hal_brx_kvd::Templates templates = hal_brx_kvd::corvane_templates();
}

HAL_BRX_KVD_PROFILE_EXPORTS(corvane, kModel, templates)
