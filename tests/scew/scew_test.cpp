// The XML tree API: loading, lookups by name, contents and the error reports
// the configuration readers log.
#include <scew.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each XML test writes its text to a file, loads it through a file reader and a parser, and then
// checks either the element tree or the error state. The scew error code is read without a handle,
// but expat's code, line and column come from the parser, so the fixture keeps the parser alive
// after a failed load. Trees belong to tree_ptr and are released through this deleter, while the
// reader, the parser and the files belong to the fixture and go in TearDown. The two parameterized
// suites feed tables of documents through the same load path.
struct tree_deleter {
    void operator()(scew_tree *t) const { scew_tree_free(t); }
};
using tree_ptr = std::unique_ptr<scew_tree, tree_deleter>;

// Writes a document to a file of its own and loads it the way the
// configuration readers do: parser, file reader, load.
class ScewFile : public ::testing::Test {
protected:
    // Runs after the test body, so a tree_ptr local to the test is released before the parser and
    // the reader.
    void TearDown() override
    {
        scew_reader_free(reader_);
        scew_parser_free(parser_);
        for (auto const &p : paths_)
            unlink(p.c_str());
    }

    // Returns the path of a new file holding exactly these bytes. The process id keeps parallel
    // test processes apart, and the number of files written so far keeps loads within one test
    // apart: the second file of process 4711 is scew_4711_1.xml.
    std::string write(std::string const &text)
    {
        std::string path = ::testing::TempDir() + "scew_" + std::to_string(getpid()) + "_" +
                           std::to_string(paths_.size()) + ".xml";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a reader opens it. Binary mode keeps newlines as given, so the expected
        // columns and contents hold.
        std::ofstream{path, std::ios::binary} << text;
        paths_.push_back(path);
        return path;
    }

    // Replaces the reader on each call but reuses the parser, so a test that loads twice also
    // checks what the parser carries over. A null result means the load failed, and the error can
    // then be read from the scew code and parser_.
    tree_ptr load(std::string const &text, bool ignore_whitespaces = true)
    {
        // On the first load reader_ is still null, so this relies on the free function accepting
        // null.
        scew_reader_free(reader_);
        // The temporary string from write() lives until the end of this full expression, so the
        // pointer is valid during the call.
        reader_ = scew_reader_file_create(write(text).c_str());
        EXPECT_NE(reader_, nullptr);
        if (!parser_)
            parser_ = scew_parser_create();
        // Set on every load, not only at creation, because the parser is shared and an earlier
        // load may have chosen the other mode.
        scew_parser_ignore_whitespaces(parser_, ignore_whitespaces ? SCEW_TRUE : SCEW_FALSE);
        return tree_ptr{scew_parser_load(parser_, reader_)};
    }

    // The two log lines a reader writes for a document that does not load.
    std::string report() const
    {
        char buf[512];
        std::string out;
        scew_error code = scew_error_code();
        snprintf(buf, sizeof buf, "Unable to parse file (error #%d: %s)", code,
                 scew_error_string(code));
        // Copied out now because buf is reused for the expat part below.
        out = buf;
        // Position and expat code mean something only for this error; for the others the report
        // ends after the first part. Reading them needs parser_, so a load must have come first.
        if (code == scew_error_expat) {
            enum XML_Error e = scew_error_expat_code(parser_);
            snprintf(buf, sizeof buf, "; Expat error #%d (line %d , column %d): %s", e,
                     scew_error_expat_line(parser_), scew_error_expat_column(parser_),
                     scew_error_expat_string(e));
            out += buf;
        }
        return out;
    }

    scew_parser *parser_ = nullptr;
    scew_reader *reader_ = nullptr;
    // Serves both as the list of files to remove and as the counter that makes the next file name
    // unique.
    std::vector<std::string> paths_;
};

// Copies the text of each element in list order, with "(none)" standing in for null because a
// std::string cannot be built from it. The list is only walked, so the caller still has to free
// it.
std::vector<std::string> contents_of(scew_list *list)
{
    std::vector<std::string> out;
    for (scew_list *i = list; i; i = scew_list_next(i)) {
        char const *c = scew_element_contents(static_cast<scew_element *>(scew_list_data(i)));
        out.emplace_back(c ? c : "(none)");
    }
    return out;
}

// ---- malformed documents ----

struct malformed_case {
    char const *doc;
    XML_Error expat;
    int line;
    int column;
};

class ScewMalformed : public ScewFile, public ::testing::WithParamInterface<malformed_case> {};

// Checks one broken document against the scew code, expat's own code and the position. The error
// is read after the load and before anything else could replace it.
TEST_P(ScewMalformed, FailsWithExpatCodeLineAndColumn)
{
    auto const &c = GetParam();
    EXPECT_EQ(load(c.doc), nullptr);
    EXPECT_EQ(scew_error_code(), scew_error_expat);
    // The number is pinned as well as the name, because the logged report prints it as "error #4".
    EXPECT_EQ(scew_error_code(), 4);
    EXPECT_EQ(scew_error_expat_code(parser_), c.expat);
    EXPECT_EQ(scew_error_expat_line(parser_), c.line);
    // In "  <device>1</devic>" two spaces, the eight characters of the start tag, the digit and
    // "</" fill columns 0 to 12, so the name is at 13. A tab counts as one column: in "\t<a x=1/>"
    // the unquoted 1 is at 6.
    EXPECT_EQ(scew_error_expat_column(parser_), c.column);
    EXPECT_STREQ(scew_error_expat_string(c.expat), XML_ErrorString(c.expat));
}

// Lines count from 1 and columns from 0, as expat gives them; a mismatched end
// tag is placed at its name.
INSTANTIATE_TEST_SUITE_P(
    Documents, ScewMalformed,
    ::testing::Values(
        malformed_case{"<cfg>\n  <device>1</devic>\n</cfg>\n", XML_ERROR_TAG_MISMATCH, 2, 13},
        malformed_case{"", XML_ERROR_NO_ELEMENTS, 1, 0},
        malformed_case{"<cfg>\n<device>\n", XML_ERROR_NO_ELEMENTS, 3, 0},
        malformed_case{"<cfg></cfg>\n<extra/>\n", XML_ERROR_JUNK_AFTER_DOC_ELEMENT, 2, 0},
        malformed_case{"<cfg>\n\t<a x=1/>\n</cfg>", XML_ERROR_INVALID_TOKEN, 2, 6}));

TEST_F(ScewFile, MalformedReportNamesCodeFourLineAndColumn)
{
    ASSERT_EQ(load("<root>\n<number-of-devices>1</number-of-devices>\n<sgmii-smac>\n  </root>\n"),
              nullptr);
    EXPECT_EQ(report(), "Unable to parse file (error #4: XML parser error); "
                        "Expat error #7 (line 4 , column 4): mismatched tag");
}

TEST_F(ScewFile, ErrorLineCountsAcrossReadChunks)
{
    // Far more than one read of the file, so expat sees it in pieces.
    std::string doc = "<root>\n";
    // Produces about 249 kB: 20000 lines with 8 fixed characters each plus one to five digits.
    for (int i = 0; i < 20000; ++i)
        doc += "<d>" + std::to_string(i) + "</d>\n";
    doc += "<bad></oops>\n</root>\n";
    ASSERT_EQ(load(doc), nullptr);
    EXPECT_EQ(scew_error_expat_code(parser_), XML_ERROR_TAG_MISMATCH);
    EXPECT_EQ(scew_error_expat_line(parser_), 20002);
    EXPECT_EQ(scew_error_expat_column(parser_), 7);
}

// Both loads use the same parser, so a successful load has to reset the scew code and the expat
// code left by the first one.
TEST_F(ScewFile, NextGoodLoadClearsTheError)
{
    ASSERT_EQ(load("<a>"), nullptr);
    ASSERT_EQ(scew_error_code(), scew_error_expat);
    tree_ptr tree = load("<a/>");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(scew_error_code(), scew_error_none);
    EXPECT_EQ(scew_error_expat_code(parser_), XML_ERROR_NONE);
}

TEST(ScewErrors, MissingFileIsAnIoErrorAndEveryCodeHasText)
{
    // A missing file is reported when the reader is created, before any parser is involved.
    EXPECT_EQ(scew_reader_file_create("/nonexistent-dir/switch_config.xml"), nullptr);
    EXPECT_EQ(scew_error_code(), scew_error_io);
    // Walks the codes as consecutive integers from none to expat. A code added after expat would
    // fall outside the loop until the bound is moved.
    for (int code = scew_error_none; code <= scew_error_expat; ++code)
        EXPECT_STRNE(scew_error_string(static_cast<scew_error>(code)), "Unknown error") << code;
    EXPECT_STREQ(scew_error_string(scew_error_io), "Input/output error");
}

// A null reader gives an argument error, not an I/O or expat one. There is no fixture here, so the
// parser is freed by hand.
TEST(ScewErrors, LoadWithoutReaderIsRefused)
{
    scew_parser *parser = scew_parser_create();
    EXPECT_EQ(scew_parser_load(parser, nullptr), nullptr);
    EXPECT_EQ(scew_error_code(), scew_error_argument);
    scew_parser_free(parser);
}

// ---- lookups ----

constexpr char kSwitch[] = R"(<?xml version="1.0"?>
<switch-config>
  <number-of-devices>2</number-of-devices>
  <device>
    <device-number>0</device-number>
    <tree-node-list><device-number>77</device-number></tree-node-list>
  </device>
  <tree>t</tree>
  <device>
    <device-number>1</device-number>
    <device-mac-address></device-mac-address>
  </device>
  <device><device-number>9</device-number></device>
  <number-of-devices>5</number-of-devices>
</switch-config>
)";

TEST_F(ScewFile, ElementByNameFindsFirstDirectChild)
{
    tree_ptr tree = load(kSwitch);
    ASSERT_NE(tree, nullptr);
    scew_element *root = scew_tree_root(tree.get());
    ASSERT_NE(root, nullptr);

    scew_element *count = scew_element_by_name(root, "number-of-devices");
    ASSERT_NE(count, nullptr);
    EXPECT_STREQ(scew_element_contents(count), "2");  // the first of the name

    // Only direct children: the root has no "device-number" of its own.
    EXPECT_EQ(scew_element_by_name(root, "device-number"), nullptr);
    EXPECT_EQ(scew_element_by_name(root, "sgmii-smac"), nullptr);

    scew_element *dev0 = scew_element_by_name(root, "device");
    ASSERT_NE(dev0, nullptr);
    // The nested device-number with 77 sits inside tree-node-list, so the answer is the device's
    // own 0.
    EXPECT_STREQ(scew_element_contents(scew_element_by_name(dev0, "device-number")), "0");
}

// The device holding 9 comes after another element and is still listed, so siblings need not be
// adjacent to be found. The nested 77 must not appear.
TEST_F(ScewFile, ListByNameHoldsDirectChildrenInDocumentOrder)
{
    tree_ptr tree = load(kSwitch);
    ASSERT_NE(tree, nullptr);
    scew_element *root = scew_tree_root(tree.get());

    scew_list *devices = scew_element_list_by_name(root, "device");
    std::vector<std::string> numbers;
    for (scew_list *i = devices; i; i = scew_list_next(i)) {
        auto *dev = static_cast<scew_element *>(scew_list_data(i));
        // Every device in the document has a device-number with text; without one, a null pointer
        // would reach the string constructor.
        numbers.emplace_back(scew_element_contents(scew_element_by_name(dev, "device-number")));
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"0", "1", "9"}));
    scew_list_free(devices);

    scew_list *counts = scew_element_list_by_name(root, "number-of-devices");
    // contents_of copies the strings, so the comparison does not depend on the list that is freed
    // next.
    EXPECT_EQ(contents_of(counts), (std::vector<std::string>{"2", "5"}));
    scew_list_free(counts);

    // No match gives a null list, not an empty object, and freeing that null is allowed. Callers
    // can therefore loop and free without a check.
    EXPECT_EQ(scew_element_list_by_name(root, "tree-neigh-list"), nullptr);
    scew_list_free(nullptr);
}

// ---- contents ----

struct contents_case {
    char const *doc;
    bool ignore_whitespaces;
    char const *contents;  // nullptr: no contents
};

class ScewContents : public ScewFile, public ::testing::WithParamInterface<contents_case> {};

TEST_P(ScewContents, OfTheChildElement)
{
    auto const &c = GetParam();
    // The table gives only the child markup, and the wrapper supplies the single root element a
    // document needs.
    tree_ptr tree = load(std::string{"<root>"} + c.doc + "</root>", c.ignore_whitespaces);
    ASSERT_NE(tree, nullptr);
    scew_element *x = scew_element_by_name(scew_tree_root(tree.get()), "x");
    ASSERT_NE(x, nullptr);
    // No contents and empty text are different results: <x></x> must give null, not "".
    if (c.contents)
        EXPECT_STREQ(scew_element_contents(x), c.contents);
    else
        EXPECT_EQ(scew_element_contents(x), nullptr);
}

// The padded address appears under both modes: ignoring whitespace trims the ends, while the inner
// blank of "a b" stays. Text made only of whitespace becomes no contents in that mode and is kept
// in the other. Entities, character references and CDATA join into one string, so 1&amp;2&#x41;
// followed by a CDATA <3> gives 1&2A<3>. The text of a child element is not counted as the
// parent's.
INSTANTIATE_TEST_SUITE_P(
    Texts, ScewContents,
    ::testing::Values(
        contents_case{"<x>0x1A</x>", true, "0x1A"},
        contents_case{"<x>\n   00:11:22:33:44:55 \t\n</x>", true, "00:11:22:33:44:55"},
        contents_case{"<x>\n   00:11:22:33:44:55 \t\n</x>", false, "\n   00:11:22:33:44:55 \t\n"},
        contents_case{"<x>a b</x>", true, "a b"},
        contents_case{"<x>   \n\t </x>", true, nullptr},
        contents_case{"<x>   </x>", false, "   "},
        contents_case{"<x></x>", true, nullptr},
        contents_case{"<x/>", false, nullptr},
        contents_case{"<x>\n  <y>1</y>\n</x>", true, nullptr},
        contents_case{"<x>1&amp;2&#x41;<![CDATA[<3>]]></x>", true, "1&2A<3>"}));

// Expat may hand over one long text in several pieces, which have to be joined. The distinct first
// and last characters expose a lost end, and comparing the full 200000 characters catches a gap
// between them.
TEST_F(ScewFile, LongContentsSurviveReadChunks)
{
    std::string text(200000, 'z');
    text[0] = 'a';
    text.back() = 'b';
    tree_ptr tree = load("<root><x>" + text + "</x></root>");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(scew_element_contents(scew_element_by_name(scew_tree_root(tree.get()), "x")), text);
}

}  // namespace
