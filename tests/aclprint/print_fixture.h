// What the ACL printer tests share: a printer's text from a memory stream,
// the lines of a text, and the interval of lines below a header.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dump/dump_fixture.h"

namespace aclprint {

using dump::captured;
using testsupport::bring_up;
using testsupport::isolated;

// What a printer wrote into a stream.
template <class F>
std::string print(F &&f)
{
    captured c;
    f(c.out());
    return c.text();
}

inline std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

inline bool has_line(const std::string &text, const std::string &line)
{
    const auto v = lines(text);
    return std::find(v.begin(), v.end(), line) != v.end();
}

inline size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// The line that follows `line` (empty when none).
inline std::string after(const std::string &text, const std::string &line)
{
    const auto v = lines(text);
    auto it = std::find(v.begin(), v.end(), line);
    return it == v.end() || it + 1 == v.end() ? std::string() : *(it + 1);
}

} // namespace aclprint
