// Fixture of the dump tests: the simulated switch, and a stdio stream the
// host would pass to a printer.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <kestd_test.h>
#include <zof.h>

#include "backend/brx/show/hal_brx_object_print.h"
#include "tests/support/captured.h"
#include "tests/support/sim_switch.h"

namespace dump {

using testsupport::bring_up;
using testsupport::captured;
using testsupport::isolated;

// What a print callback writes for one entry, and the total it added.
struct printed {
    std::string text;
    uint64_t total = 0;
};
inline printed print_with(hash_table_print_cb cb, const void *key, void *value, bool with_total = true)
{
    captured c;
    printed p;
    cb(key, nullptr, value, c.out(), with_total ? &p.total : nullptr);
    p.text = c.text();
    return p;
}

inline bool logged(const char *text)
{
    return testsupport::logged(text, -1, KESTD_CAT_pd);
}

class dump_test : public testsupport::sim_switch {};

} // namespace dump
