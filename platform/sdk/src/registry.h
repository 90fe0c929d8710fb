// The chip's one object registry: which object names which, so that every
// kind refuses, in one way, an object that names a missing one and the
// removal of one still named; and the generic inspection calls
// (kq_sim_objects.h) over every kind.
//
// A kind is a few rows, registered at load time in its own source file:
//
//   // What tests may inspect, and how the registry asks whether one exists.
//   const bool kKind = registry::add_kind({"span_session", count, exists, walk, read, sizeof(Record)});
//   // What the kind names, and the status its creation answers when the
//   // named object is missing.
//   const bool kNames = registry::add_names({{"span_mirror", "span_session", KQ_STATUS_ENTRY_NOT_FOUND}});
//
// and, in the kind's calls:
//   create:  st = registry::name({kMirror, id}, {{kSession, sid}});  // refused: nothing recorded
//   remove:  st = registry::remove({kSession, sid});                  // RESOURCE_IN_USE while named
// A kind whose objects are named but name nothing needs only add_kind, and
// remove (or in_use) before its removal.
#ifndef KQSDK_REGISTRY_H
#define KQSDK_REGISTRY_H

#include <kq_api.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <source_location>
#include <string>
#include <type_traits>
#include <vector>

namespace kqsdk::registry {

using Kind = uint16_t;

struct Ref {
    Kind kind = 0;
    uint64_t id = 0;
    bool operator==(const Ref &) const = default;
};

struct KindRow {
    const char *name;
    // Number of objects of the kind.
    uint32_t (*count)();
    // Whether the object exists (asked when another object names it).  Null
    // for a kind whose key is no number: it can be counted, not named.
    bool (*exists)(uint64_t id) = nullptr;
    // Hands each id to fn in the kind's own order; stops when fn returns true.
    void (*walk)(const std::function<bool(uint64_t)> &fn) = nullptr;
    // Copies the object's record into out (record_size bytes); false when it
    // does not exist.  Null for a kind that keeps no record worth reading.
    bool (*read)(uint64_t id, void *out) = nullptr;
    size_t record_size = 0;
    // The object's content for the chip's picture (kq_sim_picture): its
    // attributes, and each object it names written as text(that object),
    // never an id the model hands out, so two chips holding the same objects
    // under other ids describe them alike.  Null: the picture shows the
    // kind's count and the references held to its objects only.  Used only
    // while kq_sim_picture_attributes is on.
    std::string (*describe)(uint64_t id) = nullptr;
};

// An object of kind user may name objects of kind named; creating one that
// names a missing one answers missing.  A row whose missing is SUCCESS
// counts the reference (the named object cannot be removed while it is
// held) but does not refuse a missing one, as the chip does for objects it
// resolves only when traffic arrives (a route's ECMP container, say).
struct NamesRow {
    const char *user;
    const char *named;
    kq_status_t missing;
};

// The kind of that name (the same number however often asked, whether its
// row is registered yet or not).
Kind kind(const char *name);
// The registry also keeps the source file each row comes from: the picture's
// coverage check takes a call as pictured when the file that defines it
// gives the picture a described kind or a setting (kq_sim_picture_call_pictured).
bool add_kind(const KindRow &row, std::source_location at = std::source_location::current());
bool add_names(std::initializer_list<NamesRow> rows);
// A setting the model keeps outside its objects (per port, per group): its
// lines in the chip's picture (kq_sim_picture), one per port or group the
// setting is on for, naming the port or group and the value, never an id the
// model hands out.  A row marked attribute is one of the objects'
// attributes the picture shows only while kq_sim_picture_attributes is on,
// as it does the kinds' describe lines.
enum class Shown { always, attribute };
bool add_setting(const char *name, void (*lines)(std::vector<std::string> &out), Shown shown = Shown::always,
                 std::source_location at = std::source_location::current());
// A kind, driver register or SDK call the picture leaves out on purpose, and
// why (the world sets it, a counter value, a read, the process's own
// plumbing): the one table the coverage check accepts instead of a picture
// line.  A kind whose objects are lines of a setting names that setting
// or in another kind's description (a bridge's vports) names it
// (pictured_by) instead.
bool add_left_out(const char *what, const char *why);
bool pictured_by(const char *kind, const char *setting);
// The calls a source file defines, as kqsdk::calls registers them.
void calls_defined(std::initializer_list<const char *> names, std::source_location at);

// What a description writes for an object it names: the object's own
// description in braces (by its kind's describe), the kind's name alone
// for a kind that describes nothing, "<kind> missing" for an object that
// does not exist.  An object whose key is no number (a route, an FDB
// entry) has its lines among the settings (add_setting), naming what it
// names with text.
std::string text(Ref object);
// A logical port as a description names it: a LAG by its content (its
// members), a vport by its content (its parent and VLAN), a port by its
// logical id, which the board fixes.
std::string port_text(uint32_t log_port);
// An address as a description writes it (the bytes its version uses).
std::string ip_text(const kq_ip_addr_t &ip);
// A LAG or vport id that names no LAG or vport any more: the model keeps
// the port settings of a deleted one, which the chip no longer has, so the
// picture leaves them out.
bool port_gone(uint32_t log_port);
// A FID as a description names it: a bridge (vFIDs from 4096, numbered by
// the model) by its content, a VLAN by its id.
std::string fid_text(uint32_t fid);
// A record the chip keeps as given, in hex: for the SDK's structures that
// carry no padding and no id the model hands out.
std::string hex(const void *data, size_t size);
template <class T>
std::string raw(const T &record)
{
    static_assert(std::has_unique_object_representations_v<T>, "a record with padding reads differently each time");
    return hex(&record, sizeof record);
}

// Refused with the row's status at the first named object that is missing;
// SUCCESS otherwise.  Records nothing.
kq_status_t check(Kind user, std::initializer_list<Ref> named);
kq_status_t check(Kind user, const std::vector<Ref> &named);
// check, then records that user names them (in place of what it named
// before, so an edit passes its whole new list).
kq_status_t name(Ref user, std::initializer_list<Ref> named);
kq_status_t name(Ref user, const std::vector<Ref> &named);
// Records what the object names without asking whether it exists (an edit
// the chip takes as given).
void keep(Ref user, const std::vector<Ref> &named);
// RESOURCE_IN_USE while another object names it; SUCCESS otherwise.
kq_status_t in_use(Ref object);
// in_use, then forgets what the object names: the call a removal makes
// before it erases the object.
kq_status_t remove(Ref object);
// Forgets what the object names without asking whether it is named (an
// object whose removal cannot be refused, such as one its owner takes away).
void forget(Ref object);
// For an object whose key is no number (a route, a (port, direction) pair):
// check, then one reference taken on each named object, which drop gives
// back when the object stops naming it.
kq_status_t hold(Kind user, std::initializer_list<Ref> named);
void drop(std::initializer_list<Ref> named);
// Number of references held to the object.
uint32_t users(Ref object);

}  // namespace kqsdk::registry

#endif  // KQSDK_REGISTRY_H
