// The object registry: kinds interned by name, the rows of what each kind
// names, and for every object that names others the list it names, with a
// reference count per named object.
#include "registry.h"

#include <kq_sim_objects.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "sdk_call.h"

namespace kqsdk::registry {

namespace {

// Mixes the kind into the id so that equal ids of different kinds, such as LAG 5 and bridge 5,
// spread over the table. A collision costs time but not correctness, as the maps still compare
// whole Refs.
struct RefHash {
    size_t operator()(const Ref &r) const
    {
        uint64_t x = r.id ^ (static_cast<uint64_t>(r.kind) << 48) ^ (static_cast<uint64_t>(r.kind) * 0x9e3779b97f4a7c15ull);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        return static_cast<size_t>(x);
    }
};

// An entry can exist before its row does: kind() creates it on first mention and add_kind fills it
// in later. This lets files register in any order, and the registered flag tells the two states
// apart.
struct KindInfo {
    std::string name;
    bool registered = false;
    KindRow row{};
    std::string file;  // the source file that registered the row
    // Status per named kind when the named object is missing.
    std::unordered_map<Kind, kq_status_t> names;
};

// Kinds and rows are registered at load time and never forgotten; the
// references are the chip's state and go with kq_sim_reset.
struct Kinds {
    // A Kind is an index into this list. Entries are not removed, so a Kind stays valid for the
    // life of the process.
    std::vector<KindInfo> list;
    std::unordered_map<std::string, Kind> by_name;
    struct Setting {
        std::string name;
        void (*lines)(std::vector<std::string> &);
        Shown shown;
    };
    std::vector<Setting> settings;
    // What the picture's coverage check reads: the files giving the picture
    // a described kind or a setting, the file defining each call, the kinds
    // whose objects are a setting's lines, and the rows left out with why.
    std::unordered_map<std::string, bool> picturing_files;
    std::unordered_map<std::string, std::string> call_file;
    std::unordered_map<std::string, std::string> pictured_by;
    std::unordered_map<std::string, std::string> left_out;
};

// The two maps must change together: a list entered in names adds one to users per element, and
// removing it takes the same away. hold() also counts in users but has no entry in names.
struct Refs {
    std::unordered_map<Ref, std::vector<Ref>, RefHash> names;  // what each object names
    std::unordered_map<Ref, uint32_t, RefHash> users;          // references held to each object
};

Kinds &kinds()
{
    static auto *k = new Kinds;
    return *k;
}

Refs &refs()
{
    static auto *r = new Refs;
    return *r;
}

// Whether the picture describes the objects' attributes (a test control,
// on again after kq_sim_reset).
bool g_attributes = true;

[[maybe_unused]] const bool kReset = on_reset([] {
    refs() = Refs{};
    g_attributes = true;
});

// For mistakes in the model's own declarations or in a test's kind names. These stop the process
// instead of being returned as a status that a caller might handle as a normal SDK error.
[[noreturn]] void fail(const char *what, const std::string &name)
{
    std::fprintf(stderr, "kq_sim registry: %s '%s'\n", what, name.c_str());
    std::abort();
}

// Throws for a number that kind() has not handed out.
KindInfo &info(Kind k)
{
    return kinds().list.at(k);
}

// Checks without changing anything. The first missing object in list order decides the status
// returned.
template <class List>
kq_status_t check_list(Kind user, const List &named)
{
    KindInfo &u = info(user);
    for (const Ref &r : named) {
        KindInfo &n = info(r.kind);
        auto row = u.names.find(r.kind);
        // Every pair of user and named kind has to be declared through add_names first; an
        // undeclared pair aborts.
        if (row == u.names.end())
            fail(("an object of kind '" + u.name + "' names an undeclared kind").c_str(), n.name);
        if (!n.registered)
            fail("no rows registered for kind", n.name);
        // A missing status of KQ_STATUS_SUCCESS means the named object may be absent, so its
        // existence is not tested. With any other status, a kind that has no exists callback
        // counts as missing.
        if (row->second != KQ_STATUS_SUCCESS && (!n.row.exists || !n.row.exists(r.id)))
            return row->second;
    }
    return KQ_STATUS_SUCCESS;
}

// The entry goes when its count reaches zero, so its mere presence means "in use". An object
// without an entry is ignored, which keeps the unsigned count from wrapping.
void unuse(const Ref &r)
{
    auto &users = refs().users;
    auto u = users.find(r);
    if (u != users.end() && --u->second == 0)
        users.erase(u);
}

// Gives up the references this object holds to others. References that others hold to it are not
// touched.
void release(const Ref &object)
{
    Refs &s = refs();
    auto it = s.names.find(object);
    if (it == s.names.end())
        return;
    for (const Ref &r : it->second)
        unuse(r);
    s.names.erase(it);
}

// Replaces the user's whole list. If it named {x, y} and now names {y, z}, x loses its reference,
// y drops by one and regains it, and z gains one.
template <class List>
void record(Ref user, const List &named)
{
    release(user);
    // An object that names nothing has no entry at all, matching what release leaves behind.
    if (named.size() == 0)
        return;
    Refs &s = refs();
    std::vector<Ref> &list = s.names[user];
    list.assign(named.begin(), named.end());
    // An object listed twice counts twice, and release takes both away again because it walks the
    // same stored list.
    for (const Ref &r : list)
        ++s.users[r];
}

// The check covers the full list before the old one is released, so a refused change leaves the
// previous references as they were.
template <class List>
kq_status_t name_list(Ref user, const List &named)
{
    const kq_status_t st = check_list(user.kind, named);
    if (st != KQ_STATUS_SUCCESS)
        return st;
    record(user, named);
    return KQ_STATUS_SUCCESS;
}

}  // namespace

// Returns the existing number for a known name, otherwise the next free index. Numbers follow the
// order of first mention, which depends on initialisation order, so use the name wherever a stable
// identity is needed.
Kind kind(const char *name)
{
    Kinds &k = kinds();
    auto it = k.by_name.find(name);
    if (it != k.by_name.end())
        return it->second;
    const Kind id = static_cast<Kind>(k.list.size());
    k.list.push_back(KindInfo{name, false, {}, {}, {}});
    k.by_name.emplace(name, id);
    return id;
}

bool add_kind(const KindRow &row, std::source_location at)
{
    KindInfo &i = info(kind(row.name));
    // Two rows for one kind would leave the earlier one silently replaced, so this aborts.
    if (i.registered)
        fail("kind registered twice", i.name);
    i.registered = true;
    i.row = row;
    i.file = at.file_name();
    // A row without a describe callback contributes only counts to the picture, so it does not
    // mark its file as picturing.
    if (row.describe)
        kinds().picturing_files[i.file] = true;
    return true;
}

// A setting always marks its file as picturing, and its name is not checked for uniqueness.
bool add_setting(const char *name, void (*lines)(std::vector<std::string> &out), Shown shown,
                 std::source_location at)
{
    kinds().settings.push_back({name, lines, shown});
    kinds().picturing_files[at.file_name()] = true;
    return true;
}

bool add_left_out(const char *what, const char *why)
{
    // emplace does not overwrite, so the first reason would silently win; a second one aborts
    // instead.
    if (!kinds().left_out.emplace(what, why).second)
        fail("left out twice", what);
    return true;
}

// The second name may be a setting or another kind. It is stored as text and resolved in
// kq_sim_picture_kinds, so that setting or kind may be registered later than this.
bool pictured_by(const char *kind, const char *setting)
{
    kinds().pictured_by[kind] = setting;
    return true;
}

void calls_defined(std::initializer_list<const char *> names, std::source_location at)
{
    for (const char *n : names)
        kinds().call_file[n] = at.file_name();
}

bool add_names(std::initializer_list<NamesRow> rows)
{
    for (const NamesRow &r : rows)
        info(kind(r.user)).names[kind(r.named)] = r.missing;
    return true;
}

kq_status_t check(Kind user, std::initializer_list<Ref> named)
{
    return check_list(user, named);
}

kq_status_t check(Kind user, const std::vector<Ref> &named)
{
    return check_list(user, named);
}

kq_status_t name(Ref user, std::initializer_list<Ref> named)
{
    return name_list(user, named);
}

kq_status_t name(Ref user, const std::vector<Ref> &named)
{
    return name_list(user, named);
}

// Records the list with no check of declarations or existence, so unlike name() it cannot refuse.
void keep(Ref user, const std::vector<Ref> &named)
{
    record(user, named);
}

kq_status_t in_use(Ref object)
{
    // Testing for presence is enough because unuse erases entries that reach zero.
    return refs().users.count(object) ? KQ_STATUS_RESOURCE_IN_USE : KQ_STATUS_SUCCESS;
}

// Asks whether the object may go and, if so, drops the references it holds. The object itself
// lives in its owner's model, so the caller erases it there after success, as vport_delete does.
// On refusal nothing changes.
kq_status_t remove(Ref object)
{
    const kq_status_t st = in_use(object);
    if (st == KQ_STATUS_SUCCESS)
        release(object);
    return st;
}

// Skips the in-use test of remove(). Any references that others hold to the object remain counted.
void forget(Ref object)
{
    release(object);
}

// Takes references that belong to no particular object, so nothing releases them automatically:
// the caller must pass the same list to drop() later. The whole list is checked before the first
// count rises, so a refusal leaves no partial hold.
kq_status_t hold(Kind user, std::initializer_list<Ref> named)
{
    const kq_status_t st = check_list(user, named);
    if (st != KQ_STATUS_SUCCESS)
        return st;
    for (const Ref &r : named)
        ++refs().users[r];
    return KQ_STATUS_SUCCESS;
}

// Counterpart of hold(). Counts are not tagged with their owner, so a drop without a matching hold
// would take away someone else's reference.
void drop(std::initializer_list<Ref> named)
{
    for (const Ref &r : named)
        unuse(r);
}

uint32_t users(Ref object)
{
    auto it = refs().users.find(object);
    return it == refs().users.end() ? 0 : it->second;
}

namespace {

// While a picture is taken, each object is described once however many
// others name it; depth stops a description that would name itself.
std::unordered_map<Ref, std::string, RefHash> *g_described = nullptr;
int g_depth = 0;

}  // namespace

// Describes an object as its kind and content, without its id. Describe callbacks may call back
// into this function for the objects they name, as a vport does for its LAG.
std::string text(Ref object)
{
    const KindInfo &i = info(object.kind);
    if (!i.registered || !i.row.describe)
        return i.name;
    // Describe callbacks may assume that the object exists, so a missing one is answered here.
    if (i.row.exists && !i.row.exists(object.id))
        return i.name + " missing";
    if (g_described) {
        auto it = g_described->find(object);
        if (it != g_described->end())
            return it->second;
    }
    // Nesting is described for depths 0 to 8; beyond that the kind name and dots stand in, which
    // ends a cycle.
    if (g_depth > 8)
        return i.name + " ...";
    ++g_depth;
    std::string out = i.name + "{" + i.row.describe(object.id) + "}";
    --g_depth;
    // Results are kept only while kq_sim_picture runs. Outside it the model may change between
    // calls, so each text is built afresh.
    if (g_described)
        g_described->emplace(object, out);
    return out;
}

// The top four bits choose the form: 1 is a LAG, 2 and 3 are the vport types made by vport_id, and
// anything else is printed as a number. So 0x30640005 is described as a vport and 0x10005 becomes
// "port 0x10005".
std::string port_text(uint32_t log_port)
{
    static const Kind kLag = kind("lag");
    static const Kind kVport = kind("vport");
    if ((log_port >> 28) == 1u)
        return text({kLag, log_port});
    if ((log_port >> 28) == 2u || (log_port >> 28) == 3u)
        return text({kVport, log_port});
    char buf[24];
    std::snprintf(buf, sizeof buf, "port 0x%x", log_port);
    return buf;
}

// Tells whether a LAG or vport lid refers to an object that no longer exists. Other lids are not
// tracked here and are reported as not gone, as are kinds without a row or an exists callback.
bool port_gone(uint32_t log_port)
{
    static const Kind kLag = kind("lag");
    static const Kind kVport = kind("vport");
    const uint32_t type = log_port >> 28;
    // The final 0 is a filler that happens to be a valid Kind; the type test below returns before
    // it can be used.
    const Kind k = type == 1u ? kLag : type == 2u || type == 3u ? kVport : 0;
    if (type != 1u && type != 2u && type != 3u)
        return false;
    const KindInfo &i = info(k);
    return i.registered && i.row.exists && !i.row.exists(log_port);
}

std::string fid_text(uint32_t fid)
{
    static const Kind kBridge = kind("bridge");
    // Ids below 4096 are VLANs and the rest are bridges: 100 gives "vlan 100", while 4096 is
    // looked up as a bridge.
    return fid >= 4096 ? text({kBridge, fid}) : "vlan " + std::to_string(fid);
}

// The version selects which member of the address is read. hex drops trailing zero bytes, so an
// IPv4 address may show fewer than eight digits.
std::string ip_text(const kq_ip_addr_t &ip)
{
    if (ip.version == KQ_IP_VERSION_IPV4)
        return "v4 " + hex(&ip.addr.ipv4, sizeof ip.addr.ipv4);
    if (ip.version == KQ_IP_VERSION_IPV6)
        return "v6 " + hex(&ip.addr.ipv6, sizeof ip.addr.ipv6);
    return "ip " + std::to_string(ip.version);
}

// Writes bytes in memory order, high digit first. The bytes 0a 00 01 00 give "0a0001", and
// all-zero data gives an empty string, so the text does not reveal the original size.
std::string hex(const void *data, size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto *b = static_cast<const uint8_t *>(data);
    // Trailing zero bytes (reserved words, unused list slots) say nothing.
    while (size > 0 && b[size - 1] == 0)
        --size;
    std::string out;
    out.reserve(size * 2);
    for (size_t n = 0; n < size; ++n) {
        out += kDigits[b[n] >> 4];
        out += kDigits[b[n] & 15];
    }
    return out;
}

}  // namespace kqsdk::registry

namespace {

using namespace kqsdk::registry;

// Searches by_name instead of calling kind(), which would intern a misspelt name. Null, unknown
// and interned but unregistered names all abort, so a test's typing error cannot pass as an empty
// kind.
const KindRow &row_of(const char *name)
{
    Kinds &k = kinds();
    auto it = name ? k.by_name.find(name) : k.by_name.end();
    if (it == k.by_name.end() || !k.list[it->second].registered)
        fail("unknown object kind", name ? name : "(null)");
    return k.list[it->second].row;
}

}  // namespace

extern "C" {

uint32_t kq_sim_object_count(const char *kind)
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    return row_of(kind).count();
}

int kq_sim_object_exists(const char *kind, uint64_t id)
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    const KindRow &row = row_of(kind);
    return row.exists && row.exists(id) ? 1 : 0;
}

uint32_t kq_sim_object_users(const char *kind, uint64_t id)
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    // Called just for its check. Without it, the kind() call below would create an unknown name
    // and the answer would be 0.
    row_of(kind);
    return users(Ref{kqsdk::registry::kind(kind), id});
}

// Returns the number of objects visited, including the one at which fn stopped: with five objects
// and a nonzero return on the second, the result is 2. The mutex is recursive, so fn may call the
// other kq_sim_ functions on the same thread.
uint32_t kq_sim_object_walk(const char *kind, int (*fn)(uint64_t id, void *ctx), void *ctx)
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    uint32_t n = 0;
    const KindRow &row = row_of(kind);
    if (!row.walk)
        return 0;
    row.walk([&](uint64_t id) {
        ++n;
        return fn(id, ctx) != 0;
    });
    return n;
}

int kq_sim_object_read(const char *kind, uint64_t id, void *out, size_t size)
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    const KindRow &row = row_of(kind);
    // The size must match the record exactly, because the read callback writes a whole record
    // through an untyped pointer.
    if (!row.read || !out || size != row.record_size)
        return -1;
    return row.read(id, out) ? 0 : -1;
}

}  // extern "C"

std::vector<kq_sim_picture_kind> kq_sim_picture_kinds()
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    std::vector<kq_sim_picture_kind> out;
    for (const KindInfo &i : kinds().list) {
        if (!i.registered)
            continue;
        // A kind pictured by another is described when that one is: a
        // setting's lines, or a described kind (a bridge lists its vports).
        auto by = kinds().pictured_by.find(i.name);
        bool elsewhere = false;
        if (by != kinds().pictured_by.end()) {
            // The name given to pictured_by is tried as a setting first, then as a kind.
            elsewhere = std::any_of(kinds().settings.begin(), kinds().settings.end(),
                                    [&](const Kinds::Setting &s) { return s.name == by->second; });
            auto other = kinds().by_name.find(by->second);
            if (other != kinds().by_name.end()) {
                const KindInfo &o = kinds().list[other->second];
                // The other kind must itself be walked and described. Just one step is followed,
                // so being pictured by a kind that is in turn pictured elsewhere does not count.
                elsewhere = elsewhere || (o.registered && o.row.walk && o.row.describe);
            }
        }
        out.push_back({i.name, i.row.count(), (i.row.walk && i.row.describe) || elsewhere});
    }
    return out;
}

// Gives the recorded reason, or an empty string for null and for names that were not left out.
std::string kq_sim_picture_left_out(const char *what)
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    auto it = what ? kinds().left_out.find(what) : kinds().left_out.end();
    return it == kinds().left_out.end() ? std::string() : it->second;
}

// Returns -1 for an unknown call, otherwise 1 or 0. The answer is per file: one setting or
// described kind in a file makes every call recorded for that file count as pictured.
int kq_sim_picture_call_pictured(const char *call)
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    auto it = call ? kinds().call_file.find(call) : kinds().call_file.end();
    if (it == kinds().call_file.end())
        return -1;
    return kinds().picturing_files.count(it->second) ? 1 : 0;
}

// Turning this off removes the object descriptions and the settings marked Shown::attribute. The
// per-kind count lines and the other settings remain.
void kq_sim_picture_attributes(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    g_attributes = on;
}

std::vector<std::string> kq_sim_picture()
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    std::unordered_map<Ref, std::string, RefHash> described;
    // Points at a local map, so it has to be cleared again before this function returns. Until
    // then, text() reuses each description it has already built.
    g_described = &described;
    std::vector<std::string> picture;
    for (size_t k = 0; k < kinds().list.size(); ++k) {
        const KindInfo &i = kinds().list[k];
        if (!i.registered)
            continue;
        std::string line = i.name + ": " + std::to_string(i.row.count());
        if (i.row.walk) {
            // The references held to each object, as a sorted list: ids are
            // the model's own choice and differ between two runs that leave
            // the same chip.
            std::vector<uint32_t> held;
            i.row.walk([&](uint64_t id) {
                held.push_back(users(Ref{static_cast<Kind>(k), id}));
                return false;
            });
            // Three objects with 2, 0 and 1 references add ", used 0 1 2". After sorting, the last
            // value is the largest, so testing it alone is enough to omit the part when nothing is
            // referenced.
            std::sort(held.begin(), held.end());
            if (!held.empty() && held.back() != 0) {
                line += ", used";
                for (uint32_t n : held)
                    line.append(1, ' ').append(std::to_string(n));
            }
        }
        picture.push_back(std::move(line));
        if (g_attributes && i.row.walk && i.row.describe)
            // Each object by its content, with the references held to it.
            i.row.walk([&](uint64_t id) {
                const Ref object{static_cast<Kind>(k), id};
                std::string desc = text(object);
                // Unreferenced objects get no suffix. Two objects with the same content and count
                // give identical lines, and both are kept.
                if (const uint32_t n = users(object)) {
                    desc += " used ";
                    desc += std::to_string(n);
                }
                picture.push_back(std::move(desc));
                return false;
            });
    }
    for (const auto &setting : kinds().settings) {
        if (setting.shown == Shown::attribute && !g_attributes)
            continue;
        std::vector<std::string> out;
        setting.lines(out);
        for (std::string &l : out)
            picture.push_back(setting.name + ": " + l);
    }
    // Later calls to text() would otherwise use a map that no longer exists.
    g_described = nullptr;
    // Sorting hides registration order and id order, so two runs that reach the same state by
    // different routes can be compared line by line.
    std::sort(picture.begin(), picture.end());
    return picture;
}
