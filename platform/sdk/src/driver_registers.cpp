// Driver registers the library writes whose contents are the chip's
// configuration rather than a port's state: their settings in the chip's
// picture, so that a write the chip refused and nobody sent again shows.
#include <kq_sim.h>
#include <kqd.h>

#include <string>
#include <vector>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// The NVE encapsulation VLAN-tag action of each device's tunnel
// configuration, when it is not the register's default (0).
[[maybe_unused]] const bool kPicture = registry::add_setting(
    "tngcr",
    [](std::vector<std::string> &out) {
        for (const kqsim::Device &d : kqsim::board().devices) {
            kqd_reg_tngcr_t reg{};
            if (kq_sim_reg_read(d.id, "tngcr", 0, &reg, sizeof reg) == 0 && reg.nve_enc_orig != 0)
                out.push_back("dev " + std::to_string(d.id) + " nve_enc_orig " + std::to_string(reg.nve_enc_orig));
        }
    },
    registry::Shown::attribute);

}  // namespace
