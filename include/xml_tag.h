/* SPDX-License-Identifier: MIT */
/* xml-tag: append XML markup to a GString, keeping an indentation level in
 * step with the nesting.
 *
 * This header is the library's whole interface and the source of its
 * reference manual and man pages. Its version macros are the one place the
 * release number is written; the build systems read it from here.
 */
#ifndef XML_TAG_H
#define XML_TAG_H

#include <glib.h>

G_BEGIN_DECLS

/**
 * SECTION:xml-tag
 * @title: xml-tag
 * @short_description: append XML markup to a GString
 * @include: xml_tag.h
 * @see_also: xml_tag_start_element(), xml_tag_append_key_value_attribute(),
 *   xml_tag_append_end_element_tag(), xml_tag_end_element(),
 *   xml_tag_text_element(), and the recipes in xml-tag-recipes
 *
 * xml-tag writes XML markup into a #GString that the caller owns: start tags
 * with attributes, start tags left open and finished later, end tags, and
 * elements holding text. It only ever appends. The caller reads the finished
 * document from `str->str`.
 *
 * # The functions # {#xml-tag-functions}
 *
 * - A start tag: xml_tag_start_element() appends one with its attributes,
 *   whole or left open.
 * - An attribute: xml_tag_append_key_value_attribute() appends one to an
 *   open start tag.
 * - The end of an open start tag: xml_tag_append_end_element_tag() appends
 *   it.
 * - An end tag: xml_tag_end_element() appends one and lowers the level.
 * - A text element: xml_tag_text_element() appends a whole element holding
 *   text.
 *
 * # The indentation level # {#xml-tag-level}
 *
 * Every function that takes an @indent pointer keeps the caller's
 * indentation level: a #gint owned by the caller, written as two spaces per
 * level.
 *
 * - A start tag finished with `>` raises it by one; `/>` and a start tag
 *   left open do not.
 * - An end tag, written by xml_tag_end_element(), lowers it by one before
 *   anything is written, so that it lines up with its start tag. Give the
 *   end tag the same pointer as its start tag.
 * - A text element, written by xml_tag_text_element(), leaves it as it
 *   found it.
 * - An end tag with the level at 0 is unbalanced: it writes nothing, returns
 *   %FALSE and leaves the level at -1. While the level is negative, start
 *   tags and text elements return %FALSE without writing, and further end
 *   tags lower it again.
 * - The level never wraps: it stops at %G_MAXINT when raised and at
 *   %G_MININT when lowered.
 * - Where #gsize has 32 bits, the indentation for a level near %G_MAXINT
 *   (some 4 GiB of spaces) fits in no string: the call then stops the
 *   program with GLib's own error, as g_string_append_c() would, and
 *   writes nothing past the string.
 * - Finishing a tag with `>`, xml_tag_append_end_element_tag() raises the
 *   level whatever its sign. After an unbalanced end tag, finishing a
 *   start tag that xml_tag_start_element() refused brings the level back up
 *   and leaves a stray fragment in the text: check the %FALSE from
 *   xml_tag_start_element() before adding attributes or finishing the tag.
 * - A %NULL pointer writes no indentation and counts nothing.
 *
 * # Escaping # {#xml-tag-escaping}
 *
 * Element names and attribute keys are written exactly as given: pass valid
 * XML names. Attribute values and element text are escaped exactly as
 * g_markup_escape_text() escapes them: `&`, `<`, `>`, `"` and `'` become
 * entity references, most control
 * characters become numeric character references, and tab, line feed and
 * carriage return pass unchanged, as does everything else. Values are always
 * put in double quotes. The output is byte for byte GLib's, so:
 *
 * - Text and values must be valid UTF-8. Latin-1 or broken UTF-8 passes
 *   through and makes the document unreadable to XML parsers. Check with
 *   g_utf8_validate(), convert with g_convert() or repair with
 *   g_utf8_make_valid() first.
 * - Control characters from 0x01 to 0x1F other than tab, line feed and
 *   carriage return become references such as `&#x1;`, which XML 1.1 and
 *   #GMarkupParseContext accept but XML 1.0 parsers, libxml2 among them,
 *   reject. Remove or replace them first when the reader is an XML 1.0
 *   parser. DEL and U+0080 to U+009F (but U+0085) become references too,
 *   which XML 1.0 allows.
 * - g_utf8_validate() accepts U+FFFE and U+FFFF, which XML forbids and
 *   libxml2 rejects: remove them too.
 * - Tab, line feed and carriage return in a value are written as they are,
 *   so a reader that normalises attribute values reads them as spaces, and a
 *   carriage return in text comes back as a line feed. To keep them, write
 *   the value yourself with them as character references, or put the data in
 *   element text.
 *
 * # A typical document # {#xml-tag-example}
 *
 * |[<!-- language="C" -->
 * GString *xml = g_string_new (NULL);
 * int level = 0;
 *
 * xml_tag_start_element (xml, "root", &level, TRUE, FALSE, TRUE,
 *                        "version", "1", NULL);
 * xml_tag_text_element (xml, "title", "a & b", &level);
 * xml_tag_start_element (xml, "item", &level, FALSE, FALSE, FALSE,
 *                        "id", "7", NULL);
 * xml_tag_append_key_value_attribute (xml, "kind", "x\"y");
 * xml_tag_append_end_element_tag (xml, &level, TRUE, TRUE);
 * xml_tag_end_element (xml, "root", &level, TRUE);
 * ]|
 *
 * This leaves the level back at 0 and the string holding:
 *
 * |[<!-- language="XML" -->
 * <root version="1">
 *   <title>a &amp; b</title>
 *   <item id="7" kind="x&quot;y"/>
 * </root>
 * ]|
 *
 * # Errors # {#xml-tag-errors}
 *
 * A %NULL @str, or a %NULL @key or @value given to
 * xml_tag_append_key_value_attribute(), is reported the GLib way, as a
 * critical message such as `xml_tag_start_element: assertion 'str' failed`
 * with no log domain, and the call returns without writing. A %NULL element
 * name or text is not checked: GLib's own functions report it and the markup
 * is written without it.
 *
 * # Memory # {#xml-tag-memory}
 *
 * A name, key, value or text may point into the #GString being written, as
 * it may for g_string_append(): it is written as a copy of it made when the
 * call began would be, even when the string moves during the call. A
 * pointer into the free space after the string's NUL reads as an empty
 * string. The string grows as GLib's own appends would grow it, to the next
 * power of two above its length and only when that no longer fits, so a
 * string made by g_string_sized_new() for the whole document never moves.
 *
 * # Threads # {#xml-tag-threads}
 *
 * Any number of threads may call the library at once, as long as no two
 * share a #GString or a level. Its only state of its own is its choice of
 * scanning body and of whether it may escape inline for the GLib in use,
 * made once per process by whichever thread calls first, before that call
 * writes anything, without waiting for any other thread.
 *
 * # Compiling # {#xml-tag-compiling}
 *
 * A program includes `xml_tag.h`, which includes `glib.h`, and takes the
 * compiler and linker flags from pkg-config, CMake's package or Meson's
 * dependency, each of which brings GLib's along. From the command line:
 *
 * |[<!-- language="sh" -->
 * cc -Wall -o app app.c $(pkg-config --cflags --libs xml-tag)
 * ]|
 *
 * In a Makefile:
 *
 * |[<!-- language="make" -->
 * CFLAGS ?= -O2 -Wall
 * override CPPFLAGS += $(shell pkg-config --cflags xml-tag)
 * override LDLIBS += $(shell pkg-config --libs xml-tag)
 *
 * app: app.c
 * ]|
 *
 * With CMake:
 *
 * |[<!-- language="cmake" -->
 * find_package(xml-tag 1.1 REQUIRED)
 * add_executable(app app.c)
 * target_compile_options(app PRIVATE -Wall)
 * target_link_libraries(app PRIVATE xml-tag::xml-tag)
 * ]|
 *
 * With Meson:
 *
 * |[<!-- language="meson" -->
 * executable('app', 'app.c',
 *   dependencies: dependency('xml-tag', version: '>=1.1'))
 * ]|
 *
 * For an install outside the compiler's and the loader's paths, point
 * `PKG_CONFIG_PATH` (or CMake's `CMAKE_PREFIX_PATH`) at its `lib/pkgconfig`
 * (or its prefix), and give the program an rpath to its `lib`. With
 * `-Wall`, the compiler warns of an attribute list that lacks its closing
 * %NULL.
 *
 * # Linking # {#xml-tag-linking}
 *
 * The library is linked to nothing but the C library and the dynamic
 * loader: it takes GLib's functions from the process that loads it. A
 * program that links it must link GLib too, as
 * `pkg-config --libs xml-tag` and the CMake target
 * `xml-tag::xml-tag` do. A program that loads it with
 * dlopen() must first load GLib with `RTLD_GLOBAL`.
 */

/**
 * XML_TAG_MAJOR_VERSION:
 *
 * The major version of the xml-tag headers in use: 1 for the 1.x series,
 * whose library is `libxml-tag.so.1`.
 *
 * Since: 1.1
 */
#define XML_TAG_MAJOR_VERSION 1

/**
 * XML_TAG_MINOR_VERSION:
 *
 * The minor version of the xml-tag headers in use.
 *
 * Since: 1.1
 */
#define XML_TAG_MINOR_VERSION 3

/**
 * XML_TAG_MICRO_VERSION:
 *
 * The micro version of the xml-tag headers in use.
 *
 * Since: 1.1
 */
#define XML_TAG_MICRO_VERSION 1

/**
 * XML_TAG_CHECK_VERSION:
 * @major: the major version to check for
 * @minor: the minor version to check for
 * @micro: the micro version to check for
 *
 * Checks the version of the xml-tag headers at compile time.
 *
 * |[<!-- language="C" -->
 * #if XML_TAG_CHECK_VERSION (1, 1, 0)
 * ...
 * #endif
 * ]|
 *
 * Returns: %TRUE when the headers are version @major.@minor.@micro or
 *   newer, %FALSE otherwise.
 *
 * Since: 1.1
 */
#define XML_TAG_CHECK_VERSION(major, minor, micro)                                   \
  (XML_TAG_MAJOR_VERSION > (major) ||                                                \
   (XML_TAG_MAJOR_VERSION == (major) && XML_TAG_MINOR_VERSION > (minor)) ||          \
   (XML_TAG_MAJOR_VERSION == (major) && XML_TAG_MINOR_VERSION == (minor) &&          \
    XML_TAG_MICRO_VERSION >= (micro)))

#if defined(__GNUC__)
#define XML_TAG_API __attribute__((visibility("default")))
#else
#define XML_TAG_API
#endif

/**
 * SECTION:xml_tag_start_element
 * @title: xml_tag_start_element
 * @short_description: append a start tag with its attributes
 * @include: xml_tag.h
 * @see_also: xml-tag, #xml_tag_append_key_value_attribute(),
 *   xml_tag_append_end_element_tag(), xml_tag_end_element()
 *
 * A start tag is written whole in one call with @close_tag set, or begun
 * with @close_tag unset, extended with xml_tag_append_key_value_attribute()
 * and finished with xml_tag_append_end_element_tag() given the same @indent.
 */

/**
 * xml_tag_start_element:
 * @str: the buffer to append to
 * @name: the element name, written as given
 * @indent: (nullable): the caller's indentation level, or %NULL for no
 *   indentation and no counting
 * @close_tag: %TRUE to finish the start tag, %FALSE to leave it open for
 *   xml_tag_append_key_value_attribute() and xml_tag_append_end_element_tag()
 * @self_closing: when finishing, %TRUE ends the tag with `/>`, %FALSE with `>`
 * @newline: when finishing, %TRUE appends a line feed after the tag
 * @...: attribute key and value pairs, ended by a %NULL key; a pair whose
 *   value is %NULL is skipped
 *
 * Appends the indentation for the level, `<`, @name and, for each pair
 * whose value is not %NULL, a space, the key, `="`, the escaped value and
 * `"`. If @close_tag is set, it then finishes the tag as
 * xml_tag_append_end_element_tag() does; otherwise @self_closing and
 * @newline are not looked at. The level rises by one when the tag is
 * finished with `>`.
 *
 * The attribute list always ends with a %NULL key, even when it holds no
 * pair. The function is marked so that the compiler warns ("missing
 * sentinel") when that %NULL is forgotten: gcc with `-Wall` or `-Wformat`,
 * clang by default. Without the warning, a forgotten %NULL makes the
 * function read arguments that were never passed: undefined behaviour,
 * which may crash or, as optimised builds often do, quietly write an
 * attribute made of whatever the stack held.
 *
 * Returns: %TRUE when the start tag was written; %FALSE when @str is %NULL
 *   or the level is negative, in which case nothing is written.
 *
 * Since: 1.0
 */
XML_TAG_API gboolean xml_tag_start_element(GString *str, const gchar *name, gint *indent,
                                           gboolean close_tag, gboolean self_closing,
                                           gboolean newline, ...) G_GNUC_NULL_TERMINATED;

/**
 * SECTION:xml_tag_append_key_value_attribute
 * @title: xml_tag_append_key_value_attribute
 * @short_description: append one attribute to an open start tag
 * @include: xml_tag.h
 * @see_also: xml-tag, #xml_tag_start_element(), xml_tag_append_end_element_tag()
 *
 * Adds attributes one at a time to a start tag that xml_tag_start_element()
 * left open, for attributes whose number is known only at run time.
 */

/**
 * xml_tag_append_key_value_attribute:
 * @str: the buffer to append to, ending inside an open start tag
 * @key: the attribute name, written as given
 * @value: the attribute value, escaped
 *
 * Appends a space, @key, `="`, the escaped @value and `"`. If any argument
 * is %NULL, the call reports it and writes nothing.
 *
 * Since: 1.0
 */
XML_TAG_API void xml_tag_append_key_value_attribute(GString *str, const gchar *key,
                                                    const gchar *value);

/**
 * SECTION:xml_tag_append_end_element_tag
 * @title: xml_tag_append_end_element_tag
 * @short_description: finish an open start tag
 * @include: xml_tag.h
 * @see_also: xml-tag, #xml_tag_start_element(), xml_tag_append_key_value_attribute()
 *
 * Finishes a start tag that xml_tag_start_element() left open.
 */

/**
 * xml_tag_append_end_element_tag:
 * @str: the buffer to append to, ending inside an open start tag
 * @indent: (nullable): the caller's indentation level, or %NULL for no
 *   counting
 * @self_closing: %TRUE ends the tag with `/>`, %FALSE with `>`
 * @newline: %TRUE appends a line feed after the tag
 *
 * Appends `/>` or `>`, then a line feed if @newline is set. Finishing with
 * `>` raises the level by one, whatever its sign; `/>` leaves it alone.
 *
 * Since: 1.0
 */
XML_TAG_API void xml_tag_append_end_element_tag(GString *str, gint *indent,
                                                gboolean self_closing, gboolean newline);

/**
 * SECTION:xml_tag_end_element
 * @title: xml_tag_end_element
 * @short_description: append an end tag and lower the level
 * @include: xml_tag.h
 * @see_also: xml-tag, #xml_tag_start_element()
 *
 * Closes an element whose start tag was finished with `>`.
 */

/**
 * xml_tag_end_element:
 * @str: the buffer to append to
 * @name: the element name, written as given
 * @indent: (nullable): the caller's indentation level, or %NULL for no
 *   indentation and no counting
 * @do_indent: %TRUE to indent the end tag for the lowered level, for an end
 *   tag that begins a line of its own
 *
 * Lowers the level by one, then appends the indentation if @do_indent is
 * set, `</`, @name, `>` and a line feed. The level stays lowered when the
 * lowered level is negative and nothing is written, so an unbalanced end
 * tag leaves it negative; a %NULL @str leaves it alone.
 *
 * Returns: %TRUE when the end tag was written; %FALSE when @str is %NULL or
 *   the lowered level is negative, in which case nothing is written.
 *
 * Since: 1.0
 */
XML_TAG_API gboolean xml_tag_end_element(GString *str, const gchar *name, gint *indent,
                                         gboolean do_indent);

/**
 * SECTION:xml_tag_text_element
 * @title: xml_tag_text_element
 * @short_description: append a whole element holding text
 * @include: xml_tag.h
 * @see_also: xml-tag, #xml_tag_start_element(), xml_tag_end_element()
 *
 * Writes an element whose content is one piece of text, on one line.
 */

/**
 * xml_tag_text_element:
 * @str: the buffer to append to
 * @name: the element name, written as given
 * @text: the element's content, escaped
 * @indent: (nullable): the caller's indentation level, or %NULL for no
 *   indentation and no counting
 *
 * Appends the indentation for the level, `<`, @name, `>`, the escaped
 * @text, `</`, @name, `>` and a line feed. The level is the same afterwards.
 *
 * Returns: %TRUE when the element was written; %FALSE when @str is %NULL or
 *   the level is negative, in which case nothing is written.
 *
 * Since: 1.0
 */
XML_TAG_API gboolean xml_tag_text_element(GString *str, const gchar *name, const gchar *text,
                                          gint *indent);

G_END_DECLS

#endif /* XML_TAG_H */
