// The daemon's carrier services, recorded for tests.
#include "hal_carrier.h"

#include <mutex>
#include <vector>

#include "kestd_internal.h"

namespace {

// What the daemon was told and what tests told it to answer. Its members are reached through
// state(), which takes no lock itself, so a caller must already hold g_mutex. The mutex is not
// recursive: a function here that holds it must not call another that locks it.
struct carrier_state {
    uint8_t issu = 0;
    uint8_t shutdown = 0;
    std::vector<kestd_carrier_note> notes;
};

std::mutex g_mutex;

carrier_state &state()
{
    static auto *s = new carrier_state;
    return *s;
}

} // namespace

namespace kestd_internal {

void carrier_reset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state() = carrier_state{};
}

} // namespace kestd_internal

extern "C" {

void nic_set_carrier(void *ifp, uint8_t carrier, int notify)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Notes are appended in call order and repeats are kept. The ifp pointer is stored as it
    // stands and not dereferenced.
    state().notes.push_back({ifp, carrier, notify});
}

uint8_t is_issu_in_progress(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return state().issu;
}

uint8_t hal_switch_shutdown_in_progress(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return state().shutdown;
}

void kestd_issu_in_progress_set(uint8_t on)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().issu = on;
}

void kestd_shutdown_in_progress_set(uint8_t on)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().shutdown = on;
}

size_t kestd_carrier_note_count(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return state().notes.size();
}

// Copies the note out under the lock, so a later append that moves the vector cannot affect the
// caller. Returns -1 for a null note or an index past the end.
int kestd_carrier_note_get(size_t i, kestd_carrier_note *note)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!note || i >= state().notes.size())
        return -1;
    *note = state().notes[i];
    return 0;
}

} // extern "C"
