/* xml-tag: append XML markup to a GString, keeping an indentation level in
 * step with the nesting.
 *
 * Every function appends to the caller's GString and never truncates or
 * frees it. Element names and attribute keys are written as given; attribute
 * values and text are escaped with g_markup_escape_text(). Where a function
 * takes @indent, a non-NULL pointer is the caller's indentation level (two
 * spaces per level); NULL turns indentation and level counting off for that
 * call.
 *
 * The library is not linked to GLib: the process that loads it must already
 * have GLib loaded.
 */
#ifndef XML_TAG_H
#define XML_TAG_H

#include <glib.h>

G_BEGIN_DECLS

#if defined(__GNUC__)
#define XML_TAG_API __attribute__((visibility("default")))
#else
#define XML_TAG_API
#endif

/**
 * xml_tag_start_element:
 * @str: the buffer to append to
 * @name: the element name, written as given
 * @indent: (nullable): the caller's indentation level
 * @close_tag: %TRUE to finish the start tag, %FALSE to leave it open for
 *   xml_tag_append_key_value_attribute() and xml_tag_append_end_element_tag()
 * @self_closing: when finishing, %TRUE ends the tag with "/>", %FALSE with ">"
 * @newline: when finishing, %TRUE appends a line feed after the tag
 * @...: attribute key and value pairs, ended by a %NULL key; a pair whose
 *   value is %NULL is skipped
 *
 * Appends the indentation for the level, "<", @name and the attributes, and,
 * if @close_tag is set, finishes the tag as xml_tag_append_end_element_tag()
 * does. The level rises by one when the tag is finished with ">".
 *
 * Returns: %TRUE when the start tag was written; %FALSE when @str is %NULL
 *   or the level is negative, in which case nothing is written.
 */
XML_TAG_API gboolean xml_tag_start_element(GString *str, const gchar *name, gint *indent,
                                           gboolean close_tag, gboolean self_closing,
                                           gboolean newline, ...) G_GNUC_NULL_TERMINATED;

/**
 * xml_tag_append_key_value_attribute:
 * @str: the buffer to append to, ending inside an open start tag
 * @key: the attribute name, written as given
 * @value: the attribute value, escaped
 *
 * Appends " @key=\"@value\"". Nothing is written if any argument is %NULL.
 */
XML_TAG_API void xml_tag_append_key_value_attribute(GString *str, const gchar *key,
                                                    const gchar *value);

/**
 * xml_tag_append_end_element_tag:
 * @str: the buffer to append to, ending inside an open start tag
 * @indent: (nullable): the caller's indentation level
 * @self_closing: %TRUE ends the tag with "/>", %FALSE with ">"
 * @newline: %TRUE appends a line feed after the tag
 *
 * Finishes an open start tag. Finishing with ">" raises the level by one;
 * "/>" leaves it alone.
 */
XML_TAG_API void xml_tag_append_end_element_tag(GString *str, gint *indent,
                                                gboolean self_closing, gboolean newline);

/**
 * xml_tag_end_element:
 * @str: the buffer to append to
 * @name: the element name, written as given
 * @indent: (nullable): the caller's indentation level
 * @do_indent: %TRUE to indent the end tag for the lowered level
 *
 * Lowers the level by one, then appends "</", @name, ">" and a line feed.
 * The level stays lowered even when the call fails, so an unbalanced end tag
 * leaves it negative.
 *
 * Returns: %TRUE when the end tag was written; %FALSE when @str is %NULL or
 *   the lowered level is negative, in which case nothing is written.
 */
XML_TAG_API gboolean xml_tag_end_element(GString *str, const gchar *name, gint *indent,
                                         gboolean do_indent);

/**
 * xml_tag_text_element:
 * @str: the buffer to append to
 * @name: the element name, written as given
 * @text: the element's content, escaped
 * @indent: (nullable): the caller's indentation level
 *
 * Appends the indentation for the level, "<@name>", the escaped @text,
 * "</@name>" and a line feed. The level is the same afterwards.
 *
 * Returns: %TRUE when the element was written; %FALSE when @str is %NULL or
 *   the level is negative, in which case nothing is written.
 */
XML_TAG_API gboolean xml_tag_text_element(GString *str, const gchar *name, const gchar *text,
                                          gint *indent);

G_END_DECLS

#endif /* XML_TAG_H */
