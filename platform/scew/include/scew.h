/*
 * scew.h - a small XML tree API over expat.
 *
 * A parser reads a whole document from a reader into a tree of elements.
 * Elements are found by name among the direct children of an element; the
 * first child of a name answers a single lookup, a list holds every child of
 * a name in document order.  Element contents are the element's own text.
 *
 * Errors: a failing call sets the calling thread's last error, read with
 * scew_error_code() and turned into text with scew_error_string().  When the
 * code is scew_error_expat the document was not well-formed; the parser then
 * keeps expat's error code, line and column until it is loaded again or freed.
 */
#ifndef SCEW_H
#define SCEW_H

#include <expat.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char scew_bool;
#define SCEW_TRUE  ((scew_bool)1)
#define SCEW_FALSE ((scew_bool)0)

typedef struct scew_parser  scew_parser;
typedef struct scew_reader  scew_reader;
typedef struct scew_tree    scew_tree;
typedef struct scew_element scew_element;
typedef struct scew_list    scew_list;

typedef enum scew_error {
    scew_error_none      = 0,
    scew_error_no_memory = 1,
    scew_error_io        = 2, /* the file cannot be opened or read */
    scew_error_argument  = 3, /* a NULL parser or reader given to scew_parser_load */
    scew_error_expat     = 4, /* the document is not well-formed */
} scew_error;

/* Parser.  White space is kept by default; with ignore set, each element's
 * text is trimmed at both ends and white space alone counts as no contents. */
scew_parser *scew_parser_create(void);
void scew_parser_free(scew_parser *parser);
void scew_parser_ignore_whitespaces(scew_parser *parser, scew_bool ignore);

/* Reads the reader to its end and answers the document's tree (free it with
 * scew_tree_free), or NULL with the error set. */
scew_tree *scew_parser_load(scew_parser *parser, scew_reader *reader);

/* File reader: NULL (error scew_error_io) when the file cannot be opened. */
scew_reader *scew_reader_file_create(char const *file_name);
void scew_reader_free(scew_reader *reader);

/* Tree and elements.  Elements belong to their tree. */
void scew_tree_free(scew_tree *tree);
scew_element *scew_tree_root(scew_tree const *tree);

/* The element's text, or NULL when it has none. */
XML_Char const *scew_element_contents(scew_element const *element);
/* The first direct child of that name, or NULL. */
scew_element *scew_element_by_name(scew_element const *element, XML_Char const *name);
/* Every direct child of that name in document order, or NULL when there is
 * none.  The list is the caller's (scew_list_free); its data are elements. */
scew_list *scew_element_list_by_name(scew_element const *element, XML_Char const *name);

/* Lists: the list is its first item; scew_list_next answers NULL after the last. */
scew_list *scew_list_next(scew_list const *item);
void *scew_list_data(scew_list const *item);
void scew_list_free(scew_list *list);

/* Errors. */
scew_error scew_error_code(void);
XML_Char const *scew_error_string(scew_error code);
enum XML_Error scew_error_expat_code(scew_parser const *parser);
int scew_error_expat_line(scew_parser const *parser);
int scew_error_expat_column(scew_parser const *parser);
XML_Char const *scew_error_expat_string(enum XML_Error code);

#ifdef __cplusplus
}
#endif

#endif /* SCEW_H */
