/* Generic inspection of the objects the simulated chip keeps: every kind the
 * chip registers answers the same few calls, so a test counts, walks and
 * reads objects of any kind without a function of that kind's own.
 *
 * A kind is named by its registered name ("mc_container", "span_session",
 * ...; the list is in the model's registry rows).  Asking for a name no kind
 * registered aborts with the name: a misspelt kind must not read as "none".
 * kq_sim_reset forgets every object. */
#ifndef KQ_SIM_OBJECTS_H
#define KQ_SIM_OBJECTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Number of objects of the kind. */
uint32_t kq_sim_object_count(const char *kind);
/* 1 when the object of the kind exists, 0 otherwise. */
int kq_sim_object_exists(const char *kind, uint64_t id);
/* Number of references other objects hold to it (0 for a free or missing
 * object); removing it is refused while this is not 0. */
uint32_t kq_sim_object_users(const char *kind, uint64_t id);
/* Calls fn with each object's id in the kind's own order until fn returns
 * non-zero; returns the number of ids handed to fn. */
uint32_t kq_sim_object_walk(const char *kind, int (*fn)(uint64_t id, void *ctx), void *ctx);
/* Copies the object's record (the type the kind's header names for it) into
 * out: 0, or -1 when it does not exist, the kind keeps no record, or size is
 * not the record's size. */
int kq_sim_object_read(const char *kind, uint64_t id, void *out, size_t size);

#ifdef __cplusplus
}

#include <string>
#include <vector>

/* The chip's picture: for every kind, how many objects it holds and the
 * references held to them (sorted, without the ids the model handed out),
 * then the settings the model keeps per port and group (source-miss
 * protection, storm control, traps), as sorted lines.  Two chips that hold
 * the same objects and settings give the same picture, whatever ids their
 * objects got.
 *
 * With kq_sim_picture_attributes(true) the picture also describes each
 * object by its content (its attributes, and what it names by that object's
 * own content, never an id) and the settings kept per port, group and
 * switch (routes, FDB entries, neighbours, VLANs, QoS maps, tunnels, ...),
 * without the counters' values.  On by default and after kq_sim_reset;
 * kq_sim_picture_attributes(false) leaves only the counts, references and
 * settings. */
std::vector<std::string> kq_sim_picture();
void kq_sim_picture_attributes(bool on);

/* What the picture covers, for the test that holds every kind, register and
 * call the library writes to a picture line or a reason.  Every registered
 * kind with its count and whether the picture describes its objects (its
 * describe, or the lines of a setting that pictures it). */
struct kq_sim_picture_kind {
    std::string name;
    uint32_t count;
    bool described;
};
std::vector<kq_sim_picture_kind> kq_sim_picture_kinds();
/* Why the picture leaves out a kind, a driver register or a call ("" when its
 * table has no row for it). */
std::string kq_sim_picture_left_out(const char *what);
/* 1 when the source file that defines the SDK call gives the picture a
 * described kind or a setting, 0 when it gives none, -1 for a call the SDK
 * does not define (a driver call). */
int kq_sim_picture_call_pictured(const char *call);

/* The ids of a kind's objects, in the kind's own order. */
inline std::vector<uint64_t> kq_sim_object_ids(const char *kind)
{
    std::vector<uint64_t> ids;
    kq_sim_object_walk(
        kind,
        [](uint64_t id, void *ctx) {
            static_cast<std::vector<uint64_t> *>(ctx)->push_back(id);
            return 0;
        },
        &ids);
    return ids;
}

/* The object's record, value-initialised when it cannot be read. */
template <class Record>
Record kq_sim_object_record(const char *kind, uint64_t id)
{
    Record out{};
    if (kq_sim_object_read(kind, id, &out, sizeof out) != 0)
        out = Record{};
    return out;
}

/* The object's record, or false when it cannot be read. */
template <class Record>
bool kq_sim_object_get(const char *kind, uint64_t id, Record &out)
{
    return kq_sim_object_read(kind, id, &out, sizeof out) == 0;
}
#endif

#endif /* KQ_SIM_OBJECTS_H */
