// Hash tables with raw-byte keys.
//
// Entries live in one array in insertion order (walks follow it); an
// open-addressed index of (hash tag, entry number) slots, kept at most half
// full, finds them.  The index doubles as the table grows and halves once it
// falls to an eighth full (a quarter of what it may hold), never below the
// size asked at creation.  Deleted entries are tombstones in the array until
// it is compacted, which is deferred while a walk runs so the walk's
// positions stay valid; compaction renumbers the moved entries' slots in
// place, so it costs the entries, not the index.  A table may keep its keys
// by reference instead of copying them (hash_table_keys_by_reference).
#include "hash_table.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include "kestd_internal.h"
#include "kestd_log.h"

namespace {

constexpr uint32_t kNone = UINT32_MAX;
// Keys up to this size live in the entry itself (the backend's route-cache
// keys are 40 bytes, its route ECMP-user keys 44): adding them allocates
// nothing and comparing them chases no pointer.
constexpr size_t kInlineKey = 48;
// Keys are at most this long (the top bit of an entry's length word is its
// live mark).
constexpr size_t kMaxKey = 0x7fffffffu;
constexpr size_t kMinSlots = 16;

// Large arrays go on transparent huge pages where the kernel offers them (a
// table of a million routes otherwise spends most of a lookup on page-table
// walks) and are given back to the system when freed.  An array that grows
// is remapped, not copied: its pages are touched once.
constexpr size_t kHuge = size_t{2} << 20;

size_t mapped_len(size_t bytes)
{
    return (bytes + kHuge - 1) / kHuge * kHuge;
}

void *big_alloc(size_t bytes)
{
    if (bytes < kHuge) {
        void *p = std::malloc(bytes ? bytes : 1);
        if (!p)
            std::abort();
        return p;
    }
    void *p = mmap(nullptr, mapped_len(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        std::abort();
    madvise(p, mapped_len(bytes), MADV_HUGEPAGE);
    return p;
}

void big_free(void *p, size_t bytes)
{
    if (!p)
        return;
    if (bytes < kHuge)
        std::free(p);
    else
        munmap(p, mapped_len(bytes));
}

// Resizes an array of `used` live bytes from old_bytes to new_bytes of room.
void *big_resize(void *p, size_t old_bytes, size_t new_bytes, size_t used)
{
    if (p && old_bytes >= kHuge && new_bytes >= kHuge) {
        if (mapped_len(old_bytes) == mapped_len(new_bytes))
            return p;
        void *q = mremap(p, mapped_len(old_bytes), mapped_len(new_bytes), MREMAP_MAYMOVE);
        if (q == MAP_FAILED)
            std::abort();
        if (new_bytes > old_bytes)
            madvise(q, mapped_len(new_bytes), MADV_HUGEPAGE);
        return q;
    }
    if (p && old_bytes < kHuge && new_bytes < kHuge) {
        void *q = std::realloc(p, new_bytes ? new_bytes : 1);
        if (!q)
            std::abort();
        return q;
    }
    void *q = big_alloc(new_bytes);
    if (p)
        std::memcpy(q, p, used);
    big_free(p, old_bytes);
    return q;
}

// 64-bit hash of raw bytes: 8 bytes per step, multiply-xorshift mixing.
inline uint64_t hash_bytes(const void *data, size_t len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    constexpr uint64_t m = 0x9e3779b97f4a7c15ull;
    uint64_t h = 0x243f6a8885a308d3ull ^ (len * m);
    auto mix = [](uint64_t x) {
        x ^= x >> 32;
        x *= 0xd6e8feb86659fd93ull;
        x ^= x >> 32;
        x *= 0xd6e8feb86659fd93ull;
        x ^= x >> 32;
        return x;
    };
    // One multiply per word; the full mix below spreads every word's bits.
    while (len >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
        p += 8;
        len -= 8;
    }
    // The last 1 to 7 bytes without a variable-length copy (a library call):
    // two overlapping 4-byte loads, or the first, middle and last byte.
    uint64_t w = 0;
    if (len >= 4) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + len - 4, 4);
        w = a | uint64_t{b} << 32;
    } else if (len) {
        w = p[0] | uint64_t{p[len / 2]} << 8 | uint64_t{p[len - 1]} << 16;
    }
    return mix(h ^ w ^ (uint64_t{len} << 59));
}

// Byte-for-byte equality without a library call: keys are short and most
// compares are of equal keys (a hit) or stop at the first word.
inline bool bytes_equal(const unsigned char *a, const void *bv, size_t len)
{
    const auto *b = static_cast<const unsigned char *>(bv);
    for (; len >= 8; a += 8, b += 8, len -= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y)
            return false;
    }
    for (; len; ++a, ++b, --len)
        if (*a != *b)
            return false;
    return true;
}

inline uint32_t tag_of(uint64_t h)
{
    return static_cast<uint32_t>(h >> 32);
}

// The part of an entry every table has: the value, the high half of the
// key's hash (its slot's tag, whose low bits are its home in the index) and
// the key's length with the live mark.
struct Head {
    void *value;
    uint32_t tag;
    uint32_t len_live; // key length, top bit: live

    static constexpr uint32_t kLive = 0x80000000u;

    bool live() const { return len_live & kLive; }
    size_t keylen() const { return len_live & ~kLive; }
};

// One entry of a table that copies its keys, 64 bytes.  The index slot keeps
// the high half of the hash as a tag.  A key longer than kInlineKey is a heap
// copy whose pointer shares the inline room; the entry owns it.  Entries are
// moved as raw bytes.
struct Entry {
    Head h;
    union {
        alignas(8) unsigned char small[kInlineKey]; // aligned: callbacks read keys as integers
        unsigned char *big;
    };
};
static_assert(sizeof(Entry) == 64);

// One entry of a table that keeps its keys by reference, 24 bytes: the key
// is the caller's, which stays where it is and unchanged while the entry
// lives (a record whose own field is its key: the key is not stored twice).
struct RefEntry {
    Head h;
    const unsigned char *key;
};
static_assert(sizeof(RefEntry) == 24);

// One slot of the open-addressed index: the upper hash bits as a tag, so a
// probe rarely has to touch an entry that is not the one looked for.  The
// tag's low bits are also the slot's home, so moving slots (growth,
// shrinking, a delete's backward shift) reads the index alone: at a million
// entries each entry read there would be a cache miss.
struct Slot {
    uint32_t tag;
    uint32_t idx; // kNone: empty
};

} // namespace

struct hash_table {
    unsigned char *cells = nullptr; // the entries, stride bytes each
    size_t stride = sizeof(Entry);
    bool by_ref = false;
    size_t nentries = 0; // used, tombstones included
    size_t entry_cap = 0;
    Slot *slots = nullptr;
    size_t nslots = 0; // power of two, at most half full
    size_t min_slots = kMinSlots;
    uint32_t live = 0;
    int walking = 0;
    // Registration in the state tree.
    std::string name;
    std::string path;
    hash_table_print_cb print_cb = nullptr;
    uint32_t flag = 0;
    uint32_t buckets = 0; // as asked at creation

    explicit hash_table(uint32_t want) : buckets(want)
    {
        size_t n = kMinSlots;
        while (n < size_t{want} * 2 && n < (size_t{1} << 31))
            n <<= 1;
        min_slots = n;
        slots = new_slots(n);
        nslots = n;
    }
    ~hash_table()
    {
        for (size_t i = 0; i < nentries; ++i)
            if (head(i).live())
                kill(i);
        big_free(cells, entry_cap * stride);
        big_free(slots, nslots * sizeof(Slot));
    }
    hash_table(const hash_table &) = delete;
    hash_table &operator=(const hash_table &) = delete;

    Head &head(size_t i) const { return *reinterpret_cast<Head *>(cells + i * stride); }
    Entry &entry(size_t i) const { return *reinterpret_cast<Entry *>(cells + i * stride); }
    RefEntry &ref_entry(size_t i) const { return *reinterpret_cast<RefEntry *>(cells + i * stride); }

    const unsigned char *key(size_t i) const
    {
        if (by_ref)
            return ref_entry(i).key;
        const Entry &e = entry(i);
        return e.h.keylen() <= kInlineKey ? e.small : e.big;
    }

    void set(size_t i, uint64_t h, void *v, const void *k, size_t len)
    {
        Head &hd = head(i);
        hd.value = v;
        hd.tag = tag_of(h);
        hd.len_live = static_cast<uint32_t>(len) | Head::kLive;
        if (by_ref) {
            ref_entry(i).key = static_cast<const unsigned char *>(k);
            return;
        }
        Entry &e = entry(i);
        unsigned char *to = e.small;
        if (len > kInlineKey)
            to = e.big = new unsigned char[len];
        std::memcpy(to, k, len);
    }

    // Frees a heap key and marks the entry dead.
    void kill(size_t i)
    {
        Head &hd = head(i);
        if (!by_ref && hd.keylen() > kInlineKey)
            delete[] entry(i).big;
        hd.len_live = 0;
        hd.value = nullptr;
    }

    static Slot *new_slots(size_t n)
    {
        auto *s = static_cast<Slot *>(big_alloc(n * sizeof(Slot)));
        // Empty is all ones in idx; the tag of an empty slot is never read.
        std::memset(static_cast<void *>(s), 0xff, n * sizeof(Slot));
        return s;
    }

    size_t mask() const { return nslots - 1; }

    // Slot position holding key, or kNone.
    size_t find_slot(const void *k, size_t len, uint64_t h) const
    {
        const uint32_t tag = tag_of(h);
        for (size_t s = tag & mask();; s = (s + 1) & mask()) {
            const Slot &sl = slots[s];
            if (sl.idx == kNone)
                return kNone;
            if (sl.tag != tag)
                continue;
            const Head &e = head(sl.idx);
            if (e.keylen() == len && bytes_equal(key(sl.idx), k, len))
                return s;
        }
    }

    uint32_t lookup(const void *k, size_t len, uint64_t h) const
    {
        size_t s = find_slot(k, len, h);
        return s == kNone ? kNone : slots[s].idx;
    }

    static void place(Slot *to, size_t tmask, uint32_t tag, uint32_t idx)
    {
        size_t s = tag & tmask;
        while (to[s].idx != kNone)
            s = (s + 1) & tmask;
        to[s] = {tag, idx};
    }

    // A new index of n slots with every entry of the old one.
    void resize_index(size_t n)
    {
        Slot *to = new_slots(n);
        for (size_t s = 0; s < nslots; ++s)
            if (slots[s].idx != kNone)
                place(to, n - 1, slots[s].tag, slots[s].idx);
        big_free(slots, nslots * sizeof(Slot));
        slots = to;
        nslots = n;
    }

    void set_entry_cap(size_t cap)
    {
        cells = static_cast<unsigned char *>(big_resize(cells, entry_cap * stride, cap * stride, nentries * stride));
        entry_cap = cap;
    }

    // The slot that names entry idx.
    size_t slot_of(uint32_t idx) const
    {
        size_t s = head(idx).tag & mask();
        while (slots[s].idx != idx)
            s = (s + 1) & mask();
        return s;
    }

    // Drops tombstones once they outnumber the live entries; only between
    // walks.  Moved entries get their slots renumbered; an array left four
    // times too large is cut down.  Waiting for as many tombstones as live
    // entries moves each entry about once per delete while a table drains.
    void maybe_compact()
    {
        if (walking || nentries - live <= size_t{live} + 16)
            return;
        // The entries are read in order, their slots anywhere in the index:
        // the slot of an entry a few ahead is fetched while this one moves.
        constexpr size_t kAhead = 8;
        size_t j = 0;
        for (size_t i = 0; i < nentries; ++i) {
            if (i + kAhead < nentries)
                __builtin_prefetch(&slots[head(i + kAhead).tag & mask()], 1);
            if (!head(i).live())
                continue;
            if (i != j) {
                slots[slot_of(static_cast<uint32_t>(i))].idx = static_cast<uint32_t>(j);
                if (by_ref)
                    std::memcpy(cells + j * stride, cells + i * stride, sizeof(RefEntry));
                else
                    std::memcpy(cells + j * stride, cells + i * stride, sizeof(Entry));
            }
            ++j;
        }
        nentries = j;
        const size_t want = live < 16 ? 16 : size_t{live};
        if (entry_cap > 4 * want)
            set_entry_cap(2 * want);
    }

    // Halves the index (possibly several times) once it is an eighth full.
    void maybe_shrink()
    {
        if (nslots <= min_slots || size_t{live} * 8 > nslots)
            return;
        size_t n = nslots;
        while (n > min_slots && size_t{live} * 8 <= n)
            n >>= 1;
        resize_index(n);
    }

    void insert(const void *k, size_t len, uint64_t h, void *value)
    {
        if ((size_t{live} + 1) * 2 > nslots)
            resize_index(nslots * 2);
        if (nentries == entry_cap)
            set_entry_cap(entry_cap ? entry_cap * 2 : 8);
        const auto idx = static_cast<uint32_t>(nentries);
        set(nentries++, h, value, k, len);
        place(slots, mask(), tag_of(h), idx);
        ++live;
    }

    // Empties slot s and shifts later members of its probe run back, so
    // lookups never need tombstones in the index.
    void erase_slot(size_t s)
    {
        size_t hole = s;
        for (size_t j = (s + 1) & mask(); slots[j].idx != kNone; j = (j + 1) & mask()) {
            size_t home = slots[j].tag & mask();
            // Move j into the hole when its home is not cyclically in (hole, j].
            bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (!stays) {
                slots[hole] = slots[j];
                hole = j;
            }
        }
        slots[hole] = {0, kNone};
    }

    void unlink(uint32_t idx)
    {
        erase_slot(slot_of(idx));
        kill(idx);
        --live;
        maybe_compact();
        maybe_shrink();
    }

    // visit(i) for each live entry i.
    template <typename Visit> void walk(Visit visit)
    {
        ++walking;
        const size_t end = nentries; // entries added by the walk are not visited
        for (size_t i = 0; i < end; ++i) {
            if (!head(i).live())
                continue;
            int rc = visit(i);
            if (rc == HASH_TABLE_WALK_REMOVE && head(i).live())
                unlink(static_cast<uint32_t>(i));
            else if (rc == HASH_TABLE_WALK_STOP)
                break;
        }
        --walking;
        maybe_compact();
    }
};

namespace {

// Armed by tests: the nth table registration from now fails.
std::atomic<unsigned> g_zof_alloc_fail_nth{0};

bool zof_alloc_fault_fires()
{
    unsigned n = g_zof_alloc_fail_nth.load();
    while (n && !g_zof_alloc_fail_nth.compare_exchange_weak(n, n - 1)) {
    }
    return n == 1;
}

bool key_ok(const hash_table_t *ht, const void *key, size_t keylen)
{
    return ht && key && keylen > 0 && keylen <= kMaxKey;
}

// Tables registered in the state tree and not yet freed.
std::vector<hash_table *> &registered_tables()
{
    static auto *v = new std::vector<hash_table *>;
    return *v;
}

int print_node(const char *, zof_out *out, void *ctx)
{
    auto *ht = static_cast<hash_table_t *>(ctx);
    uint64_t total = 0;
    ht->walk([&](size_t i) {
        ht->print_cb(ht->key(i), ht, ht->head(i).value, out, &total);
        return HASH_TABLE_WALK_CONTINUE;
    });
    zof_printf(out, "%s: %u entries, %llu bytes\n", ht->name.c_str(), ht->live,
               static_cast<unsigned long long>(total));
    return 0;
}

std::string node_name(const char *name)
{
    std::string s = name;
    for (char &c : s) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
        if (!keep)
            c = '_';
    }
    return s;
}

} // namespace

void kestd_internal::hash_reset()
{
    g_zof_alloc_fail_nth.store(0);
}

extern "C" {

hash_table_t *hash_table_alloc(uint32_t buckets)
{
    return new hash_table(buckets);
}

void hash_table_free(hash_table_t *ht)
{
    delete ht;
}

int hash_table_keys_by_reference(hash_table_t *ht)
{
    if (!ht || ht->nentries || ht->by_ref)
        return 0;
    big_free(ht->cells, ht->entry_cap * ht->stride);
    ht->cells = nullptr;
    ht->entry_cap = 0;
    ht->stride = sizeof(RefEntry);
    ht->by_ref = true;
    return 1;
}

int hash_table_add(hash_table_t *ht, const void *key, size_t keylen, void *value)
{
    if (!key_ok(ht, key, keylen))
        return 0;
    uint64_t h = hash_bytes(key, keylen);
    if (ht->lookup(key, keylen, h) != kNone)
        return 0;
    ht->insert(key, keylen, h, value);
    return 1;
}

int hash_table_find(hash_table_t *ht, const void *key, size_t keylen, void **value)
{
    if (!key_ok(ht, key, keylen))
        return 0;
    uint32_t i = ht->lookup(key, keylen, hash_bytes(key, keylen));
    if (i == kNone)
        return 0;
    if (value)
        *value = ht->head(i).value;
    return 1;
}

int hash_table_replace(hash_table_t *ht, const void *key, size_t keylen, void *value)
{
    if (!key_ok(ht, key, keylen))
        return 0;
    uint64_t h = hash_bytes(key, keylen);
    uint32_t i = ht->lookup(key, keylen, h);
    if (i != kNone) {
        ht->head(i).value = value;
        // A key kept by reference is now the new value's.
        if (ht->by_ref)
            ht->ref_entry(i).key = static_cast<const unsigned char *>(key);
    }
    else
        ht->insert(key, keylen, h, value);
    return 1;
}

int hash_table_delete(hash_table_t *ht, const void *key, size_t keylen, void **value)
{
    if (!key_ok(ht, key, keylen))
        return 0;
    uint32_t i = ht->lookup(key, keylen, hash_bytes(key, keylen));
    if (i == kNone)
        return 0;
    if (value)
        *value = ht->head(i).value;
    ht->unlink(i);
    return 1;
}

int hash_table_count(hash_table_t *ht)
{
    return ht ? static_cast<int>(ht->live) : 0;
}

void hash_table_foreach(hash_table_t *ht, hash_table_walk_cb cb, void *arg)
{
    if (!ht || !cb)
        return;
    ht->walk([&](size_t i) { return cb(ht->head(i).value, arg); });
}

void hash_table_foreach_key(hash_table_t *ht, hash_table_walk_key_cb cb, void *arg)
{
    if (!ht || !cb)
        return;
    ht->walk([&](size_t i) { return cb(ht->key(i), ht->head(i).keylen(), ht->head(i).value, arg); });
}

void hash_table_clear(hash_table_t *ht)
{
    if (!ht)
        return;
    ht->walk([](size_t) { return HASH_TABLE_WALK_REMOVE; });
}

void kestd_hash_table_zof_alloc_fail_nth(unsigned n)
{
    g_zof_alloc_fail_nth.store(n);
}

hash_table_t *hal_hash_table_zof_alloc(const char *name, uint32_t buckets,
                                       hash_table_print_cb print_cb, void *hash_fn,
                                       void *cmp_fn, uint32_t flag)
{
    if (!name || !*name || !print_cb || hash_fn || cmp_fn)
        return nullptr;
    if (zof_alloc_fault_fires())
        return nullptr;
    auto *ht = new hash_table(buckets);
    ht->name = name;
    ht->print_cb = print_cb;
    ht->flag = flag;
    const std::string base = "/run/hal/tables/" + node_name(name);
    std::string path = base;
    for (int n = 2; zof_exists(path.c_str()); ++n)
        path = base + "_" + std::to_string(n);
    zof_node_desc desc{};
    desc.type = ZOF_TYPE_SHOW;
    desc.help = ht->name.c_str();
    desc.mode = 0444;
    if (!kestd_internal::zof_add_internal(path.c_str(), &desc, print_node, nullptr, ht)) {
        delete ht;
        return nullptr;
    }
    ht->path = path;
    registered_tables().push_back(ht);
    return ht;
}

void hal_hash_table_zof_free(hash_table_t *ht)
{
    if (!ht)
        return;
    // The node may be gone (tree reset) or, since, belong to another table.
    if (!ht->path.empty() && kestd_internal::zof_node_ctx(ht->path.c_str()) == ht)
        zof_del(ht->path.c_str());
    std::erase(registered_tables(), ht);
    delete ht;
}

uint32_t kestd_table_buckets(const char *path)
{
    if (!path)
        return 0;
    void *ctx = kestd_internal::zof_node_ctx(path);
    // Only a node that a live table registered has a table as its context.
    for (const hash_table *ht : registered_tables())
        if (ht == ctx)
            return ht->buckets;
    return 0;
}

namespace {
const hash_table *registered_at(const char *path)
{
    if (!path)
        return nullptr;
    void *ctx = kestd_internal::zof_node_ctx(path);
    for (const hash_table *ht : registered_tables())
        if (ht == ctx)
            return ht;
    return nullptr;
}
} // namespace

uint32_t kestd_table_flag(const char *path)
{
    const hash_table *ht = registered_at(path);
    return ht ? ht->flag : 0;
}

hash_table_print_cb kestd_table_print_cb(const char *path)
{
    const hash_table *ht = registered_at(path);
    return ht ? ht->print_cb : nullptr;
}

const char *kestd_table_name(const char *path)
{
    const hash_table *ht = registered_at(path);
    return ht ? ht->name.c_str() : nullptr;
}

const char *hal_hash_table_zof_path(hash_table_t *ht)
{
    return ht && !ht->path.empty() ? ht->path.c_str() : nullptr;
}

} // extern "C"
