// Readers of the simulated switch's call log (every SDK, driver and
// host-interface call, in one sequence).  A call's arguments are recorded as
// blank-separated key=value pairs ("cmd=23 dev=1 kind=1 pci=0x420248"); the
// helpers read them by key, so no test parses the text itself.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kq_sim.h>

namespace testsupport {

// The key=value pairs of an argument text; a word without '=' is a key with
// an empty value.
inline std::map<std::string, std::string, std::less<>> call_args(std::string_view args)
{
    std::map<std::string, std::string, std::less<>> out;
    size_t pos = 0;
    while (pos < args.size()) {
        const size_t start = args.find_first_not_of(' ', pos);
        if (start == std::string_view::npos)
            break;
        size_t end = args.find(' ', start);
        if (end == std::string_view::npos)
            end = args.size();
        const std::string_view word = args.substr(start, end - start);
        const size_t eq = word.find('=');
        if (eq == std::string_view::npos)
            out.emplace(std::string(word), std::string());
        else
            out.emplace(std::string(word.substr(0, eq)), std::string(word.substr(eq + 1)));
        pos = end;
    }
    return out;
}

// One argument of a call, or nothing when the call has no such key.
inline std::optional<std::string> call_arg(const kq_sim_call_t &call, std::string_view key)
{
    const auto args = call_args(call.args ? call.args : "");
    const auto it = args.find(key);
    if (it == args.end())
        return std::nullopt;
    return it->second;
}

// A numeric argument (decimal or 0x-hex), or nothing when the key is absent
// or its value is not a whole number.
inline std::optional<unsigned long long> call_arg_num(const kq_sim_call_t &call, std::string_view key)
{
    const std::optional<std::string> text = call_arg(call, key);
    if (!text || text->empty())
        return std::nullopt;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text->c_str(), &end, 0);
    if (*end != '\0')
        return std::nullopt;
    return value;
}

// True when an argument text holds every key=value pair of `pairs` ("cmd=3
// dev=1"), in any order and among any other arguments.
inline bool args_have(std::string_view args, std::string_view pairs)
{
    const auto have = call_args(args);
    for (const auto &[key, value] : call_args(pairs)) {
        const auto it = have.find(key);
        if (it == have.end() || it->second != value)
            return false;
    }
    return true;
}

// The same for one call's arguments.
inline bool call_has(const kq_sim_call_t &call, std::string_view pairs)
{
    return args_have(call.args ? call.args : "", pairs);
}

// Every call from index `from` on, in order.
inline std::vector<kq_sim_call_t> calls(size_t from = 0)
{
    std::vector<kq_sim_call_t> out;
    for (size_t i = from; i < kq_sim_call_count(); ++i) {
        kq_sim_call_t call{};
        if (kq_sim_call_get(i, &call) == 0)
            out.push_back(call);
    }
    return out;
}

// The calls of one function, in order.
inline std::vector<kq_sim_call_t> calls_of(const char *func)
{
    std::vector<kq_sim_call_t> out;
    for (const kq_sim_call_t &call : calls())
        if (std::strcmp(call.func, func) == 0)
            out.push_back(call);
    return out;
}

// Function names of the calls from index `from` on, in order.
inline std::vector<std::string> call_names(size_t from = 0)
{
    std::vector<std::string> out;
    for (const kq_sim_call_t &call : calls(from))
        out.emplace_back(call.func);
    return out;
}

// The argument texts of one function's calls, in order.
inline std::vector<std::string> call_args_of(const char *func)
{
    std::vector<std::string> out;
    for (const kq_sim_call_t &call : calls_of(func))
        out.emplace_back(call.args ? call.args : "");
    return out;
}

// One numeric argument of each call of a function that has it, in order
// (e.g. the driver commands: call_arg_nums_of("kqd_ioctl", "cmd")).
inline std::vector<unsigned long long> call_arg_nums_of(const char *func, std::string_view key)
{
    std::vector<unsigned long long> out;
    for (const kq_sim_call_t &call : calls_of(func))
        if (const auto value = call_arg_num(call, key))
            out.push_back(*value);
    return out;
}

// How many calls of a function give key the numeric value
// (e.g. calls_with("kq_api_router_ecmp_set", "cmd", KQ_ACCESS_CMD_CREATE)).
inline size_t calls_with(const char *func, std::string_view key, unsigned long long value)
{
    size_t n = 0;
    for (const kq_sim_call_t &call : calls_of(func))
        n += call_arg_num(call, key) == value;
    return n;
}

// "func(args)" of every call whose name starts with prefix, in order.
inline std::vector<std::string> call_texts(const char *prefix)
{
    std::vector<std::string> out;
    for (const kq_sim_call_t &call : calls())
        if (std::strncmp(call.func, prefix, std::strlen(prefix)) == 0)
            out.push_back(std::string(call.func) + "(" + (call.args ? call.args : "") + ")");
    return out;
}

} // namespace testsupport
