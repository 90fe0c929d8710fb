// The lock of the port table's logical-id index (lids_ht), in a header of its
// own so that only the files that take it pay for the standard lock headers.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace hal_brx {
// lids_ht is also read by the host interface's receive thread (the source
// port of every trapped packet): its readers hold this lock shared, the
// code that adds, removes or frees entries holds it exclusive.
std::shared_mutex &lids_lock();
} // namespace hal_brx
