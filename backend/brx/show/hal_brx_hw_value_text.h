// Names of the SDK's enumerated values in the hardware dumps: one constant
// table per printer, with the text an unlisted value prints, written once.
//
//     constexpr hal_brx::hw::value_names kOperState{
//         "port-oper-state : ", "invalid", {{0, "none"}, {1, "up"}, {2, "down"}, {4, "down-by-fail"}}};
//     hal_brx::hw::print_value(out, indent, kOperState, state);   // " port-oper-state : up"
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <zof.h>

#include "hal_brx_object_print.h"

namespace hal_brx::hw {

struct value_name {
    uint32_t value;
    const char *text;
};

// A printer's label (with its separator, " : " or " "), the text of any
// value the table does not list, and the listed values.
struct value_names {
    static constexpr size_t kMax = 16;

    const char *label;
    const char *fallback;
    value_name names[kMax]{};
    size_t count = 0;

    constexpr value_names(const char *label_text, const char *fallback_text, std::initializer_list<value_name> list)
        : label(label_text), fallback(fallback_text)
    {
        for (const value_name &n : list)
            names[count++] = n;
    }

    constexpr const char *text(uint32_t value) const
    {
        for (size_t i = 0; i < count; ++i)
            if (names[i].value == value)
                return names[i].text;
        return fallback;
    }
};

// One line at indent: the label and the value's name.
inline void print_value(zof_out *out, uint32_t indent, const value_names &names, uint32_t value)
{
    hal_brx_print_line(out, indent, "%s%s\n", names.label, names.text(value));
}

// "yes" for a set flag, "no" otherwise.
constexpr const char *yes_no(uint32_t flag)
{
    return flag ? "yes" : "no";
}

} // namespace hal_brx::hw
