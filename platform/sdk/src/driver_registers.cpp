// The driver's register file in the chip's picture: every register instance
// whose configuration differs from the board's (the tunnel encapsulation
// action, a port's VLAN classification or tuning, ...), so that a write the
// chip refused and nobody sent again shows.  A register that cannot be read
// back shows once written: the chip answers nothing to compare with.  The
// fields the world sets (a port's capability and operational speed) are left
// out by the driver's own walk, and the registers the picture's table
// (picture_table.cpp) leaves out by their row.
#include <kq_sim.h>
#include <kq_sim_objects.h>
#include <kqd.h>

#include <cstring>
#include <string>
#include <vector>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

[[maybe_unused]] const bool kPicture = registry::add_setting(
    "driver_reg",
    [](std::vector<std::string> &out) {
        kq_sim_reg_written_walk(
            [](const kq_sim_reg_instance_t *r, void *ctx) {
                if (!kq_sim_picture_left_out(r->reg).empty())
                    return 0;
                if (r->readable && std::memcmp(r->config, r->initial, r->size) == 0)
                    return 0;
                static_cast<std::vector<std::string> *>(ctx)->push_back(
                    std::string(r->reg) + " dev " + std::to_string(r->dev_id) + " index " + std::to_string(r->index) +
                    " " + registry::hex(r->config, r->size));
                return 0;
            },
            &out);
    },
    registry::Shown::attribute);

}  // namespace
