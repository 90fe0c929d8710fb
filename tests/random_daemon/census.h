// The census of what the random daemon sends: for every kind of operation
// it draws, the slots of the operations table (and of the datapath and port
// tables behind slots 189 and 190), the state-tree nodes and the daemon's
// events that kind sends; and one table of everything it never sends, each
// with why.  The census test (census_test.cpp) holds the two against every
// slot, every writable node of the six boards and every event: whatever
// changes the chip or the library's records is drawn, or its row says it is
// not drawn yet.  The world reports each send here (`sent`), and a send its
// kind's row does not name stops the run, so the rows say what the world
// really sends.
#pragma once

#include <string>
#include <vector>

#include "core/hal_brx_backend.h"
#include "daemon_model.h"

namespace rd::census {

// A thing the daemon can send, as a key: "slot 47", "datapath
// resilient_hash_set", "port pause_set", "node /ctrl/hal/brx/stats/vlan/enable",
// "event link change".
struct row {
    kind k;
    std::vector<std::string> keys;
};
// What each kind sends.
const std::vector<row> &drawn();
// What every run sends outside its operations: the bring-up, the first port
// records, the passes after every operation.
const std::vector<std::string> &every_run();

// Why something is never sent.
enum class reason : uint8_t {
    read,          // answers from the chip or the records and changes neither
    dump,          // writes a dump or show into the caller's output
    nothing,       // does nothing on this chip family: a constant answer or a log line
    frame,         // a packet buffer or a frame: no object of the chip, no record
    log_level,     // what is logged or traced, not the chip or the records
    unused,        // an empty slot
    not_drawn_yet, // changes the chip or the records: the random daemon does not send it yet
};
const char *text(reason r);
struct not_drawn {
    std::string key;  // a trailing '*' stands for any rest (a node's instances)
    reason why;
};
const std::vector<not_drawn> &never_sent();

// Every event the daemon's side receives, as "event ..." keys.
const std::vector<std::string> &events();

// The world reports each thing it sends; one that the row of the kind being
// sent (or every_run) does not name ends the process with a message.
void sent(const std::string &key);
// The kind being sent, for as long as it lives (nested: a step that sends
// another kind's operation inside it).
class sending {
public:
    explicit sending(kind k);
    ~sending();
    sending(const sending &) = delete;
    sending &operator=(const sending &) = delete;
};

// A slot of the operations table, reported as sent.
template <auto N>
auto slot(hal_brx_backend *h)
{
    sent("slot " + std::to_string(N));
    return hal_brx::backend_slot<N>(h);
}

}  // namespace rd::census
