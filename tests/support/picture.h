// Readers of the chip's picture (kq_sim_picture) for tests that hold two
// ports to each other.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <kq_sim_objects.h>

namespace testsupport {

// The lines of the chip's picture that one of two has and the other lacks,
// each after `indent`: "- " the first's, "+ " the second's; empty when the
// chip holds the same.  Both pictures come sorted, as kq_sim_picture gives
// them.
inline std::string picture_changes(const std::vector<std::string> &was, const std::vector<std::string> &now,
                                   const std::string &indent = "")
{
    std::vector<std::string> gone, came;
    std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(gone));
    std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(came));
    std::string out;
    for (const std::string &l : gone)
        out += indent + "- " + l + "\n";
    for (const std::string &l : came)
        out += indent + "+ " + l + "\n";
    return out;
}

// The picture's lines that name the port lid and no other port, the lid
// written P: two ports that went the same way give the same lines.
inline std::vector<std::string> port_lines(uint32_t lid)
{
    char text[32];
    std::snprintf(text, sizeof text, "port 0x%x", lid);
    const size_t n = std::strlen(text);
    std::vector<std::string> out;
    for (std::string line : kq_sim_picture()) {
        bool named = false;
        for (size_t at = line.find(text); at != std::string::npos; at = line.find(text, at))
            if (at + n == line.size() || line[at + n] == ' ' || line[at + n] == ']') {
                line.replace(at, n, "port P");
                named = true;
            } else {
                at += n;
            }
        if (named && line.find("port 0x") == std::string::npos)
            out.push_back(line);
    }
    return out;
}

// The whole picture as one text, a line each.
inline std::string picture_text()
{
    std::string out;
    for (const std::string &line : kq_sim_picture())
        out += line + "\n";
    return out;
}

// A run's pictures kept in a file, for a run in another process (a twin, a
// fault-free run) to compare its own with: each picture ends with "--".
inline void write_lines(const std::string &path, const std::vector<std::string> &pictures)
{
    std::ofstream out(path);
    for (const std::string &p : pictures)
        out << p << "--\n";
}

inline std::vector<std::string> read_lines(const std::string &path)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = text.find("--\n", at)) != std::string::npos; at = end + 3)
        out.push_back(text.substr(at, end - at));
    return out;
}

// The chip's picture kept in a file by a run in a process of its own, for a
// later run (another process) to compare its picture with.
inline void picture_keep(const std::string &file)
{
    std::ofstream out(file);
    for (const std::string &line : kq_sim_picture())
        out << line << '\n';
}

inline std::vector<std::string> picture_kept(const std::string &file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace testsupport
