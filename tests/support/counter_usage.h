// The counter wrappers' usage table (the library keeps it to itself), read
// back through its print: one row per counter type, then the total.  The
// figures are those the daemon's statistics dump shows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "backend/brx/sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "tests/support/captured.h"

namespace testsupport {

// Row `row` of the usage table (a row past the end: the total).
inline hal_brx::counter_usage_row counter_usage(uint32_t row)
{
    constexpr size_t kTypeWidth = 40;  // the counter type's column
    const uint32_t want = row < hal_brx::counter_usage_rows ? row : hal_brx::counter_usage_rows - 1;
    captured out;
    hal_brx_counter_usage_print(out.out());
    std::istringstream in(out.text());
    std::string line;
    bool heading = false;
    uint32_t n = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '-')
            continue;  // the rules between rows
        if (!heading) {
            heading = true;
            continue;
        }
        if (n++ != want)
            continue;
        hal_brx::counter_usage_row r{};
        if (line.size() > kTypeWidth &&
            std::sscanf(line.c_str() + kTypeWidth, "%u %u %u %u %u %u", &r.current, &r.high, &r.add, &r.add_failed,
                        &r.del, &r.del_failed) == 6)
            return r;
        break;
    }
    ADD_FAILURE() << "no row " << want << " in the counter usage print";
    return {};
}

} // namespace testsupport
