// Hash tables with raw-byte keys.
//
// Entries live in one vector in insertion order (walks follow it); an
// open-addressed index of (hash tag, entry number) slots, kept at most half
// full and doubled as the table grows, finds them.  Deleted entries are
// tombstones in the vector until it is compacted, which is deferred while a
// walk runs so the walk's positions stay valid.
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
// Keys up to this size live in the entry itself (the backend's route and
// route-user keys are 40 bytes): adding them allocates nothing.
constexpr size_t kInlineKey = 40;

// Large index and entry arrays go on transparent huge pages where the kernel
// offers them: a table of a million routes otherwise spends most of a lookup
// on page-table walks.
template <typename T> struct BigAlloc {
    using value_type = T;
    static constexpr size_t kHuge = size_t{2} << 20;
    BigAlloc() = default;
    template <typename U> BigAlloc(const BigAlloc<U> &) {}
    T *allocate(size_t n)
    {
        size_t bytes = n * sizeof(T);
        if (bytes < kHuge) {
            void *p = std::malloc(bytes);
            if (!p)
                std::abort();
            return static_cast<T *>(p);
        }
        size_t len = (bytes + kHuge - 1) / kHuge * kHuge;
        void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            std::abort();
        madvise(p, len, MADV_HUGEPAGE);
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t n)
    {
        size_t bytes = n * sizeof(T);
        if (bytes < kHuge)
            std::free(p);
        else
            munmap(p, (bytes + kHuge - 1) / kHuge * kHuge);
    }
    template <typename U> bool operator==(const BigAlloc<U> &) const { return true; }
};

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
    while (len >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = mix(h ^ w) * m;
        p += 8;
        len -= 8;
    }
    uint64_t w = 0;
    std::memcpy(&w, p, len);
    return mix(h ^ w ^ (uint64_t{len} << 59));
}

// A key longer than kInlineKey is a heap copy whose pointer shares the
// inline room; the entry owns it.
struct Entry {
    uint64_t hash = 0;
    void *value = nullptr;
    uint32_t keylen = 0;
    bool live = false;
    union {
        alignas(8) unsigned char small[kInlineKey]; // aligned: callbacks read keys as integers
        unsigned char *big;
    };

    Entry(uint64_t h, void *v, const void *key, size_t len)
        : hash(h), value(v), keylen(static_cast<uint32_t>(len)), live(true)
    {
        unsigned char *to = small;
        if (len > kInlineKey)
            to = big = new unsigned char[len];
        std::memcpy(to, key, len);
    }
    Entry(Entry &&o) noexcept : hash(o.hash), value(o.value), keylen(o.keylen), live(o.live)
    {
        std::memcpy(small, o.small, kInlineKey);
        o.keylen = 0;
    }
    Entry &operator=(Entry &&o) noexcept
    {
        if (this != &o) {
            drop_key();
            hash = o.hash;
            value = o.value;
            keylen = o.keylen;
            live = o.live;
            std::memcpy(small, o.small, kInlineKey);
            o.keylen = 0;
        }
        return *this;
    }
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;
    ~Entry() { drop_key(); }

    // Frees a heap key; the entry keeps no key afterwards.
    void drop_key()
    {
        if (keylen > kInlineKey)
            delete[] big;
        keylen = 0;
    }
    const unsigned char *key() const { return keylen <= kInlineKey ? small : big; }
};

// One slot of the open-addressed index: the upper hash bits as a tag, so a
// probe rarely has to touch an entry that is not the one looked for.
struct Slot {
    uint32_t tag;
    uint32_t idx; // kNone: empty
};

} // namespace

struct hash_table {
    std::vector<Entry, BigAlloc<Entry>> entries;
    std::vector<Slot, BigAlloc<Slot>> slots; // power of two, at most half full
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
        size_t n = 16;
        while (n < size_t{want} * 2 && n < (size_t{1} << 31))
            n <<= 1;
        slots.assign(n, Slot{0, kNone});
    }

    size_t mask() const { return slots.size() - 1; }
    static uint32_t tag_of(uint64_t h) { return static_cast<uint32_t>(h >> 32); }

    // Slot position holding key, or kNone.
    size_t find_slot(const void *key, size_t len, uint64_t h) const
    {
        const uint32_t tag = tag_of(h);
        for (size_t s = h & mask();; s = (s + 1) & mask()) {
            const Slot &sl = slots[s];
            if (sl.idx == kNone)
                return kNone;
            if (sl.tag != tag)
                continue;
            const Entry &e = entries[sl.idx];
            if (e.hash == h && e.keylen == len && std::memcmp(e.key(), key, len) == 0)
                return s;
        }
    }

    uint32_t lookup(const void *key, size_t len, uint64_t h) const
    {
        size_t s = find_slot(key, len, h);
        return s == kNone ? kNone : slots[s].idx;
    }

    void place(uint64_t h, uint32_t idx)
    {
        size_t s = h & mask();
        while (slots[s].idx != kNone)
            s = (s + 1) & mask();
        slots[s] = {tag_of(h), idx};
    }

    void rebuild(size_t nslots)
    {
        slots.assign(nslots, Slot{0, kNone});
        for (uint32_t i = 0; i < entries.size(); ++i)
            if (entries[i].live)
                place(entries[i].hash, i);
    }

    // Drops tombstones; only between walks.
    void maybe_compact()
    {
        if (walking || entries.size() - live <= live / 2 + 16)
            return;
        std::vector<Entry, BigAlloc<Entry>> kept;
        kept.reserve(live);
        for (auto &e : entries)
            if (e.live)
                kept.push_back(std::move(e));
        entries = std::move(kept);
        rebuild(slots.size());
    }

    void insert(const void *key, size_t len, uint64_t h, void *value)
    {
        if ((size_t{live} + 1) * 2 > slots.size())
            rebuild(slots.size() * 2);
        place(h, static_cast<uint32_t>(entries.size()));
        entries.emplace_back(h, value, key, len);
        ++live;
    }

    // Empties slot s and shifts later members of its probe run back, so
    // lookups never need tombstones in the index.
    void erase_slot(size_t s)
    {
        size_t hole = s;
        for (size_t j = (s + 1) & mask(); slots[j].idx != kNone; j = (j + 1) & mask()) {
            size_t home = entries[slots[j].idx].hash & mask();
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
        Entry &e = entries[idx];
        size_t s = find_slot(e.key(), e.keylen, e.hash);
        erase_slot(s);
        e.live = false;
        e.value = nullptr;
        e.drop_key();
        --live;
        maybe_compact();
    }

    template <typename Visit> void walk(Visit visit)
    {
        ++walking;
        const size_t end = entries.size(); // entries added by the walk are not visited
        for (size_t i = 0; i < end; ++i) {
            if (!entries[i].live)
                continue;
            int rc = visit(entries[i]);
            if (rc == HASH_TABLE_WALK_REMOVE && entries[i].live)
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
    return ht && key && keylen > 0 && keylen <= UINT32_MAX;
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
    ht->walk([&](Entry &e) {
        ht->print_cb(e.key(), ht, e.value, out, &total);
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
        *value = ht->entries[i].value;
    return 1;
}

int hash_table_replace(hash_table_t *ht, const void *key, size_t keylen, void *value)
{
    if (!key_ok(ht, key, keylen))
        return 0;
    uint64_t h = hash_bytes(key, keylen);
    uint32_t i = ht->lookup(key, keylen, h);
    if (i != kNone)
        ht->entries[i].value = value;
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
        *value = ht->entries[i].value;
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
    ht->walk([&](Entry &e) { return cb(e.value, arg); });
}

void hash_table_foreach_key(hash_table_t *ht, hash_table_walk_key_cb cb, void *arg)
{
    if (!ht || !cb)
        return;
    ht->walk([&](Entry &e) { return cb(e.key(), e.keylen, e.value, arg); });
}

void hash_table_clear(hash_table_t *ht)
{
    if (!ht)
        return;
    ht->walk([](Entry &) { return HASH_TABLE_WALK_REMOVE; });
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
