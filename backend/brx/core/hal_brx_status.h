#pragma once
// Statuses a caller may not drop.
//
// A function that answers a status (1 or 0, an SDK status, an error number)
// is declared HAL_BRX_NODISCARD; the SDK's and the driver's calls are marked
// the same way (KQ_NODISCARD).  A caller acts on the answer, or hands it to
// hal_brx::dropped with the reason the answer changes nothing there.  A cast
// to void does not silence the warning: the reason is what the next reader
// needs.  The library is compiled with KQ_STATUS_CHECKED; the tests and the
// stand-ins, which may set up and tear down without looking, without it.

#if defined(KQ_STATUS_CHECKED)
#define HAL_BRX_NODISCARD [[nodiscard, gnu::warn_unused_result]]
#else
#define HAL_BRX_NODISCARD
#endif

namespace hal_brx {

// Why an answer is dropped: a small fixed set, so that each drop says which
// case it is and a new kind of drop is a decision, not a phrase.
enum class why {
    // The failure is already told in a log line where it happened, and the
    // operation goes on as a failure there must let it.
    logged,
    // A best-effort clean-up: what it leaves is kept and finished by a later
    // pass (or by the clean-up sent again), so the caller has nothing to undo.
    best_effort_cleanup,
    // A read whose failure changes nothing: the caller keeps what it had
    // (a zeroed default, the record as it stands).
    read_changes_nothing,
    // The caller learns the outcome another way right after: the state the
    // call leaves is read back and acted on, or a walk's callback records
    // the result itself.
    known_otherwise,
};

// Drops a status on purpose.
template <typename Status>
constexpr void dropped(const Status &, why) noexcept
{
}

} // namespace hal_brx
