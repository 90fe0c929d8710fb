// Fixture of the first-generation chip tests: the simulated switch of
// tests/support, on a corvane board, and the SDK block as the SDK kept it.
#pragma once

#include <cstring>
#include <vector>

#include <kq_sim.h>

#include "core/hal_brx_sdk_init_block.h"
#include "tests/support/sim_switch.h"

namespace firstgen {

using testsupport::bring_up;
using testsupport::isolated;
using testsupport::log_count;
using testsupport::logged;
using testsupport::logged_containing;

// The block last given to kq_api_sdk_init_set, read by offset.
struct block {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(KQ_API_SDK_INIT_SIZE);
    template <class T>
    T at(size_t off) const
    {
        T v;
        std::memcpy(&v, bytes.data() + off, sizeof v);
        return v;
    }
    uint32_t u32(size_t off) const { return at<uint32_t>(off); }
    uint16_t u16(size_t off) const { return at<uint16_t>(off); }
    uint8_t u8(size_t off) const { return bytes[off]; }
};

inline block sdk_block()
{
    block b;
    EXPECT_EQ(kq_sim_sdk_init_block(b.bytes.data(), b.bytes.size()), size_t{KQ_API_SDK_INIT_SIZE})
        << "the SDK was initialised";
    return b;
}

class corvane_switch : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        board("corvane");
    }
};

} // namespace firstgen
