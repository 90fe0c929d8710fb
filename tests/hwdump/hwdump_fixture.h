// Fixture of the hardware dump tests: the simulated switch, a stdio stream
// a printer writes into, and the line helpers the checks share.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "backend/brx/show/hal_brx_object_print.h"
#include "tests/support/sim_switch.h"
#include "tests/support/captured.h"

namespace hwdump {

using testsupport::bring_up;
using testsupport::isolated;

// What a printer wrote with the stdio print target (0).
inline std::string printed(const std::function<void(FILE *)> &print)
{
    testsupport::captured cap;
    FILE *f = cap.out();
    const uint8_t before = hal_brx_object_print_zof_get();
    hal_brx_object_print_setup(0, f);
    print(f);
    hal_brx_object_print_setup(before, nullptr);
    return cap.text();
}

// The line as printed at indent: indent + 1 spaces, the text, a newline.
inline std::string line(unsigned indent, const std::string &text)
{
    return std::string(indent + 1, ' ') + text + "\n";
}

// The start of a line at indent: indent + 1 spaces and the text.
inline std::string at(unsigned indent, const std::string &text)
{
    return std::string(indent + 1, ' ') + text;
}

inline bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class hwdump_test : public testsupport::sim_switch {};

} // namespace hwdump
