// The daemon's IP multicast routes: the table of all mroutes, their
// output-interface tables and their texts.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hal_mroute.h"
#include "kestd_internal.h"

extern "C" {
// Null until the first route is added and again after a reset, so users must expect null.
hash_table_t *hal_mroutes = nullptr;
}

namespace {

// The entry's key lies inside the freed block too, so the entry has to leave the table along with
// it.
int free_oif(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// Frees the output interfaces, then their table, then the route. It does not touch hal_mroutes;
// the caller sees to that entry.
void mroute_free(hal_mroute *m)
{
    hash_table_foreach(m->oifs, free_oif, nullptr);
    hash_table_free(m->oifs);
    std::free(m);
}

int free_mroute(void *value, void *)
{
    mroute_free(static_cast<hal_mroute *>(value));
    return HASH_TABLE_WALK_REMOVE;
}

// Missing or empty text succeeds and leaves out as it was, which in a freshly zeroed route means
// the all-zero address. Malformed text, or an address of the other family, fails.
bool parse(uint8_t family, const char *text, uint8_t *out)
{
    if (!text || !*text)
        return true;
    return inet_pton(family == 10 ? AF_INET6 : AF_INET, text, out) == 1;
}

} // namespace

void kestd_internal::mroute_reset()
{
    if (hal_mroutes) {
        hash_table_foreach(hal_mroutes, free_mroute, nullptr);
        hash_table_free(hal_mroutes);
        hal_mroutes = nullptr;
    }
}

extern "C" {

char *hal_mroute_to_str(const hal_mroute *m, char *buf)
{
    char src[INET6_ADDRSTRLEN] = "*", grp[INET6_ADDRSTRLEN] = "?";
    const int af = m->family == 10 ? AF_INET6 : AF_INET;
    static const uint8_t zero[16] = {};
    if (std::memcmp(m->source, zero, sizeof zero) != 0)
        inet_ntop(af, m->source, src, sizeof src);
    inet_ntop(af, m->group, grp, sizeof grp);
    std::snprintf(buf, 128, "(%s, %s) table %u", src, grp, m->tableid);
    return buf;
}

hal_mroute *kestd_mroute_add(const char *source, const char *group, uint32_t tableid, const hal_if_key *iif)
{
    auto *m = static_cast<hal_mroute *>(std::calloc(1, sizeof(hal_mroute)));
    m->family = group && std::strchr(group, ':') ? 10 : 2;
    if (!parse(m->family, group, m->group) || !parse(m->family, source, m->source)) {
        std::free(m);
        return nullptr;
    }
    m->tableid = tableid;
    if (iif)
        m->iif = *iif;
    m->oifs = hash_table_alloc(16);
    if (!hal_mroutes)
        hal_mroutes = hash_table_alloc(64);
    // The key is the first HAL_MROUTE_KEY_LEN bytes of the route itself, so the fields there must
    // be filled before this call and left alone while the route is in the table. If the table
    // refuses it, the route is freed here.
    if (!hash_table_add(hal_mroutes, m, HAL_MROUTE_KEY_LEN, m)) {
        mroute_free(m);
        return nullptr;
    }
    return m;
}

// An interface already present only gets its flags replaced, so there is one entry for each key.
void kestd_mroute_oif_add(hal_mroute *m, const hal_if_key *ifkey, uint32_t flags)
{
    void *found = nullptr;
    if (hash_table_find(m->oifs, ifkey, sizeof *ifkey, &found)) {
        static_cast<hal_mroute_oif *>(found)->flags = flags;
        return;
    }
    auto *oif = static_cast<hal_mroute_oif *>(std::calloc(1, sizeof(hal_mroute_oif)));
    oif->ifkey = *ifkey;
    oif->flags = flags;
    // The key passed is the copy inside oif, which lives as long as the entry, not the caller's
    // ifkey.
    hash_table_add(m->oifs, &oif->ifkey, sizeof oif->ifkey, oif);
}

void kestd_mroute_oif_del(hal_mroute *m, const hal_if_key *ifkey)
{
    void *found = nullptr;
    // The delete hands back the stored entry, which is then freed; an unknown interface is left as
    // a no-op.
    if (hash_table_delete(m->oifs, ifkey, sizeof *ifkey, &found))
        std::free(found);
}

void kestd_mroute_del(hal_mroute *m)
{
    // Removed from the table before being freed, because the route's own memory serves as the key.
    // The caller's pointer is dead afterwards.
    if (hal_mroutes)
        hash_table_delete(hal_mroutes, m, HAL_MROUTE_KEY_LEN, nullptr);
    mroute_free(m);
}

} // extern "C"
