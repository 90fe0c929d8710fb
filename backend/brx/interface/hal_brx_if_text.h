// An interface named in log lines.  Its text is made the first time a line
// that is written asks for it: the paths that name interfaces in their debug
// lines run for every port, VLAN, bond and member change with those lines
// off, and then pay nothing for the text.
#pragma once

#include <cstring>

#include "hal_brx_if.h"
#include "hal_brx_if_keys.h"

namespace hal_brx {

class if_text {
public:
    using format_fn = char *(*)(const hal_if_key *, char *, uint32_t);

    // The key's text as hal_brx_if_key_to_str writes it; "(null)" for none.
    explicit if_text(const hal_if_key *key, format_fn fmt = hal_brx_if_key_to_str) : key_(key), fmt_(fmt) {}
    explicit if_text(const hal_brx_if_t *ifp, format_fn fmt = hal_brx_if_key_to_str)
        : if_text(ifp ? &ifp->hal_if.key : nullptr, fmt)
    {
    }
    if_text(const if_text &) = delete;
    if_text &operator=(const if_text &) = delete;

    const char *str() const
    {
        if (!made_) {
            if (key_)
                fmt_(key_, buf_, sizeof buf_);
            else
                std::strcpy(buf_, "(null)");
            made_ = true;
        }
        return buf_;
    }
    operator const char *() const { return str(); }

private:
    const hal_if_key *key_;
    format_fn fmt_;
    mutable bool made_ = false;
    mutable char buf_[256];
};

// The kernel interface name of the key (hal_brx_if_key_to_ifname).
class if_name_text : public if_text {
public:
    explicit if_name_text(const hal_if_key *key) : if_text(key, hal_brx_if_key_to_ifname) {}
    explicit if_name_text(const hal_brx_if_t *ifp) : if_text(ifp, hal_brx_if_key_to_ifname) {}
};

} // namespace hal_brx
