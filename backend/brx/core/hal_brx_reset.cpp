// The reset registry: a chain of registrar objects built while the library
// loads (no allocation, so it does not depend on which file loads first).
#include "hal_brx_reset.h"

namespace {
// Constant-initialised: registrars of any file may chain themselves before
// this file's own dynamic initialisation has run.
constinit const hal_brx::reset_registrar *resets = nullptr;
} // namespace

namespace hal_brx {

reset_registrar::reset_registrar(fn_type fn, void *ctx) : fn_(fn), ctx_(ctx), next_(resets)
{
    resets = this;
}

void reset_registrar::run_all()
{
    for (const reset_registrar *r = resets; r; r = r->next_)
        r->fn_(r->ctx_);
}

} // namespace hal_brx

extern "C" {

void hal_brx_library_reset(void)
{
    hal_brx::reset_registrar::run_all();
}

} // extern "C"
