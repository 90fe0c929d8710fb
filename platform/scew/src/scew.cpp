// A small XML tree over expat: a parser loads a whole document from a reader
// into elements that own their children; lookups walk direct children only.
#include <scew.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Turns an XML file into a tree held in memory. A load feeds the reader's bytes to expat in
// blocks, expat calls back into a loader that builds elements along a stack of open ones, and the
// finished root moves into the tree handed to the caller. The tree owns its elements, so pointers
// from lookups and lists last only as long as it does. Failures leave a code in a per-thread
// variable, while expat's own details stay in the parser.
struct scew_element {
    std::string name;
    std::string text;  // empty means no contents
    std::vector<std::unique_ptr<scew_element>> children;
};

struct scew_tree {
    std::unique_ptr<scew_element> root;
};

struct scew_reader {
    FILE *file;
};

struct scew_parser {
    bool ignore_whitespaces = false;
    // Expat's view of the last failed load; kept so the caller can report it.
    XML_Error expat_code = XML_ERROR_NONE;
    // Both stay 0 unless expat rejects a load. Expat counts lines from 1 and columns from 0.
    int expat_line = 0;
    int expat_column = 0;
};

// A node owns only itself; data points at an element that belongs to the tree.
struct scew_list {
    void *data;
    scew_list *next;
};

namespace {

thread_local scew_error last_error = scew_error_none;

constexpr std::string_view xml_space = " \t\r\n";

// Builds the tree while expat reads; `open` is the path from the root to the
// element being read.
struct loader {
    bool ignore_whitespaces;
    std::unique_ptr<scew_element> root;
    std::vector<scew_element *> open;

    static void start(void *self, XML_Char const *name, XML_Char const **)
    {
        auto &l = *static_cast<loader *>(self);
        auto element = std::make_unique<scew_element>();
        element->name = name;
        // Taken before the move below. The element stays at the same heap address when its
        // parent's vector grows, so pointers in open remain valid.
        scew_element *raw = element.get();
        if (l.open.empty())
            l.root = std::move(element);
        else
            l.open.back()->children.push_back(std::move(element));
        l.open.push_back(raw);
    }

    // Trimming waits until the closing tag, when the text is complete. Text on both sides of a
    // child is joined first: <a>x<b/>y</a> gives a the text "xy".
    static void end(void *self, XML_Char const *)
    {
        auto &l = *static_cast<loader *>(self);
        std::string &text = l.open.back()->text;
        if (l.ignore_whitespaces) {
            // For "\n  ab c \n" first is 3 and the last kept index is 6, so 6 - 3 + 1 = 4
            // characters remain: "ab c".
            auto first = text.find_first_not_of(xml_space);
            if (first == std::string::npos)
                text.clear();
            else
                text = text.substr(first, text.find_last_not_of(xml_space) - first + 1);
        }
        l.open.pop_back();
    }

    // Expat may deliver one run of text in several calls, and s is not NUL-terminated, so each
    // piece is appended by length.
    static void characters(void *self, XML_Char const *s, int len)
    {
        auto &l = *static_cast<loader *>(self);
        if (!l.open.empty())
            l.open.back()->text.append(s, static_cast<size_t>(len));
    }
};

struct expat_parser_deleter {
    void operator()(XML_ParserStruct *p) const { XML_ParserFree(p); }
};

// Returns NULL so that a failing load can set the error and leave in one statement.
scew_tree *fail(scew_error code)
{
    last_error = code;
    return nullptr;
}

} // namespace

extern "C" {

scew_parser *scew_parser_create(void)
{
    return new scew_parser{};
}

void scew_parser_free(scew_parser *parser)
{
    delete parser;
}

void scew_parser_ignore_whitespaces(scew_parser *parser, scew_bool ignore)
{
    parser->ignore_whitespaces = ignore != SCEW_FALSE;
}

// Each load first clears the previous expat details but keeps the white space setting. The reader
// is consumed from its current position and not rewound.
scew_tree *scew_parser_load(scew_parser *parser, scew_reader *reader)
{
    last_error = scew_error_none;
    if (!parser || !reader)
        return fail(scew_error_argument);
    *parser = scew_parser{.ignore_whitespaces = parser->ignore_whitespaces};

    // With no encoding given, expat detects it from the document. The deleter frees the parser on
    // every return path.
    std::unique_ptr<XML_ParserStruct, expat_parser_deleter> xp{XML_ParserCreate(nullptr)};
    if (!xp)
        return fail(scew_error_no_memory);
    loader l{.ignore_whitespaces = parser->ignore_whitespaces, .root = nullptr, .open = {}};
    XML_SetUserData(xp.get(), &l);
    XML_SetElementHandler(xp.get(), loader::start, loader::end);
    XML_SetCharacterDataHandler(xp.get(), loader::characters);

    std::vector<char> buf(64 * 1024);
    for (;;) {
        size_t n = fread(buf.data(), 1, buf.size(), reader->file);
        if (n < buf.size() && ferror(reader->file))
            return fail(scew_error_io);
        // A short read marks the end. A file of exactly 65536 bytes fills the first block, so a
        // second pass reads 0 bytes and passes the final flag, which lets expat report an
        // unfinished document.
        bool last = n < buf.size();
        if (XML_Parse(xp.get(), buf.data(), static_cast<int>(n), last) != XML_STATUS_OK) {
            parser->expat_code = XML_GetErrorCode(xp.get());
            parser->expat_line = static_cast<int>(XML_GetCurrentLineNumber(xp.get()));
            parser->expat_column = static_cast<int>(XML_GetCurrentColumnNumber(xp.get()));
            // Expat running out of memory is not a malformed document, so it gets the general
            // code; the expat fields are filled either way.
            return fail(parser->expat_code == XML_ERROR_NO_MEMORY ? scew_error_no_memory
                                                                  : scew_error_expat);
        }
        if (last)
            break;
    }
    // Expat accepts only documents with a root element, so root is set here.
    return new scew_tree{std::move(l.root)};
}

scew_reader *scew_reader_file_create(char const *file_name)
{
    last_error = scew_error_none;
    FILE *file = fopen(file_name, "rb");
    if (!file) {
        last_error = scew_error_io;
        return nullptr;
    }
    return new scew_reader{file};
}

void scew_reader_free(scew_reader *reader)
{
    if (!reader)
        return;
    fclose(reader->file);
    delete reader;
}

void scew_tree_free(scew_tree *tree)
{
    delete tree;
}

scew_element *scew_tree_root(scew_tree const *tree)
{
    return tree->root.get();
}

XML_Char const *scew_element_contents(scew_element const *element)
{
    // The pointer refers to the element's own string, so the caller must not free it.
    return element->text.empty() ? nullptr : element->text.c_str();
}

scew_element *scew_element_by_name(scew_element const *element, XML_Char const *name)
{
    for (auto const &child : element->children)
        if (child->name == name)
            return child.get();
    return nullptr;
}

scew_list *scew_element_list_by_name(scew_element const *element, XML_Char const *name)
{
    scew_list *head = nullptr;
    // tail points at the link to fill next, at first head itself, so appending keeps document
    // order without a special case for the first item.
    scew_list **tail = &head;
    for (auto const &child : element->children) {
        if (child->name == name) {
            *tail = new scew_list{child.get(), nullptr};
            tail = &(*tail)->next;
        }
    }
    return head;
}

scew_list *scew_list_next(scew_list const *item)
{
    return item->next;
}

void *scew_list_data(scew_list const *item)
{
    return item->data;
}

void scew_list_free(scew_list *list)
{
    while (list) {
        // Read before the delete, since the node is gone afterwards.
        scew_list *next = list->next;
        delete list;
        list = next;
    }
}

scew_error scew_error_code(void)
{
    return last_error;
}

XML_Char const *scew_error_string(scew_error code)
{
    switch (code) {
    case scew_error_none:      return "No error";
    case scew_error_no_memory: return "Out of memory";
    case scew_error_io:        return "Input/output error";
    case scew_error_argument:  return "Invalid argument";
    case scew_error_expat:     return "XML parser error";
    }
    return "Unknown error";
}

enum XML_Error scew_error_expat_code(scew_parser const *parser)
{
    return parser->expat_code;
}

int scew_error_expat_line(scew_parser const *parser)
{
    return parser->expat_line;
}

int scew_error_expat_column(scew_parser const *parser)
{
    return parser->expat_column;
}

XML_Char const *scew_error_expat_string(enum XML_Error code)
{
    // Expat answers NULL for a code it does not know.
    XML_LChar const *text = XML_ErrorString(code);
    return text ? text : "unknown expat error";
}

} // extern "C"
