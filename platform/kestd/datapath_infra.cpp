// The daemon's services for the shared datapath layer: list parser, infra
// class, result-code texts and the platform config node write callback.
#include "hal_datapath_infra.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hal_core.h"

namespace {

bool is_separator(char c)
{
    return c == ',' || c == ' ' || c == '\t';
}

// Splits text into its items; false for unpaired brackets or an empty item
// between two commas.
bool split_items(std::string_view text, std::vector<std::string> &items)
{
    // Trailing line ends are trimmed as well as blanks, so a value read with its newline still
    // ends in its closing bracket.
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
            s.remove_suffix(1);
        return s;
    };
    text = trim(text);
    if (!text.empty() && text.front() == '[') {
        // A lone "[" fails here because its last character is not "]". Text that gets past this
        // test has at least two characters, so size() - 2 below cannot wrap.
        if (text.back() != ']')
            return false;
        text = trim(text.substr(1, text.size() - 2));
    }
    // The outer pair is gone by now, so a bracket still present is nested or unpaired, as in
    // "[[1]]" or "1]".
    if (text.find_first_of("[]") != std::string_view::npos)
        return false;
    size_t i = 0;
    bool after_comma = false;
    while (i < text.size()) {
        if (is_separator(text[i])) {
            if (text[i] == ',') {
                // Blanks alone separate items, and a comma may have blanks around it. "1, 2 3"
                // gives three items, while ",1" and "1,,2" are refused here and "1," is refused by
                // the final return.
                if (after_comma || items.empty())
                    return false;
                after_comma = true;
            }
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && !is_separator(text[j]))
            ++j;
        items.emplace_back(text.substr(i, j - i));
        after_comma = false;
        i = j;
    }
    return !after_comma;
}

// Accepts a whole decimal item only: "7x" stops at the x and fails. errno is cleared first because
// strtol sets it on overflow but does not clear it on success, and the explicit range test is
// needed where long is wider than 32 bits.
bool parse_int32(const std::string &s, int32_t &out)
{
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno || end == s.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

} // namespace

extern "C" {

// Parses text into a newly allocated list and returns the item count, 0 for an empty list or -1 on
// failure. The old contents of list are overwritten without being freed, so the caller must
// release them first. Null text, bad syntax and more than max items are failures.
int hal_list_get(const char *text, int kind, void *list, int max)
{
    if (!list || (kind != HAL_LIST_KIND_INT && kind != HAL_LIST_KIND_STR))
        return -1;
    // The list is emptied before parsing, so after a later failure it holds a null pointer and a
    // zero count.
    if (kind == HAL_LIST_KIND_INT)
        *static_cast<hal_int_list *>(list) = {nullptr, 0};
    else
        *static_cast<hal_str_list *>(list) = {nullptr, 0};
    std::vector<std::string> items;
    if (!text || !split_items(text, items) || max < 0 || items.size() > static_cast<size_t>(max))
        return -1;
    if (items.empty())
        return 0;
    const int32_t n = static_cast<int32_t>(items.size());
    if (kind == HAL_LIST_KIND_INT) {
        // All integers are converted into a temporary first, so a bad item returns before the
        // output array is allocated.
        std::vector<int32_t> values(items.size());
        for (size_t k = 0; k < items.size(); ++k)
            if (!parse_int32(items[k], values[k]))
                return -1;
        auto *out = static_cast<int32_t *>(KESTD_CALLOC(items.size(), sizeof(int32_t)));
        std::memcpy(out, values.data(), values.size() * sizeof(int32_t));
        *static_cast<hal_int_list *>(list) = {out, n};
    } else {
        auto *out = static_cast<char **>(KESTD_CALLOC(items.size(), sizeof(char *)));
        for (size_t k = 0; k < items.size(); ++k) {
            // The extra zeroed byte is the terminator, since the copy below moves only the
            // characters.
            out[k] = static_cast<char *>(KESTD_CALLOC(items[k].size() + 1, 1));
            std::memcpy(out[k], items[k].data(), items[k].size());
        }
        *static_cast<hal_str_list *>(list) = {out, n};
    }
    return n;
}

// Frees each string, then the array, and leaves an empty list, so a second call does nothing
// harmful.
void hal_str_list_free_no_return(hal_str_list *list)
{
    if (!list)
        return;
    for (int32_t k = 0; k < list->count && list->items; ++k)
        std::free(list->items[k]);
    std::free(list->items);
    list->items = nullptr;
    list->count = 0;
}

// Keeps a private copy of the block. The object must be zeroed or already initialised before the
// first call, because its kept pointer is freed here.
int hal_infra_class_init(hal_infra_class *obj, void *block, size_t size)
{
    if (!obj || !block || size == 0)
        return -1;
    void *kept = KESTD_MALLOC(size);
    // The copy is taken before the old one is freed, since the block may be the old copy that
    // hal_infra_class_get handed out.
    std::memcpy(kept, block, size);
    std::free(obj->kept);
    obj->block = block;
    obj->size = size;
    obj->kept = kept;
    return 0;
}

void *hal_infra_class_get(hal_infra_class *obj)
{
    return obj ? obj->kept : nullptr;
}

void hal_infra_class_fini(hal_infra_class *obj)
{
    if (!obj)
        return;
    std::free(obj->kept);
    *obj = {};
}

const char *const hal_asic_error_msg[] = {
    "success",
    "failure",
    "not supported",
    "unknown port or invalid configuration",
    "datapath data missing",
};
const uint32_t hal_asic_error_msg_count = sizeof(hal_asic_error_msg) / sizeof(hal_asic_error_msg[0]);

int hal_datapath_config_node_write_cb(const char *path, zof_out *out, void *ctx)
{
    config_change_log(path, out, ctx);
    return 0;
}

} // extern "C"
