/* xml-tag: append XML markup to a caller-owned GString.
 *
 * Everything here only appends to the caller's buffer and adjusts the
 * caller's indentation level; the library keeps no state of its own.
 */
#include "xml_tag.h"

#include <stdarg.h>

/* Under C++ GLib names a failing function by its whole signature. Callers of
 * this C interface expect the plain function name, as a C build would give. */
#undef G_STRFUNC
#define G_STRFUNC ((const char *)(__func__))

/* Appends the indentation for @level: two spaces per level. */
static void append_indent(GString *str, int level)
{
  g_return_if_fail(str);

  /* Computed in gsize so that even G_MAXINT levels do not overflow. */
  const gsize width = 2 * (gsize)level;
  for (gsize i = 0; i < width; i++)
    g_string_append_c(str, ' ');
}

/* Appends @text escaped for character data or an attribute value. */
static void append_escaped(GString *str, const char *text)
{
  g_return_if_fail(str);

  gchar *escaped = g_markup_escape_text(text, -1);
  g_string_append(str, escaped);
  g_free(escaped);
}

/* Raises the level without stepping past G_MAXINT. */
static void raise_level(gint *indent)
{
  if (*indent < G_MAXINT)
    ++*indent;
}

/* Lowers the level without stepping past G_MININT. */
static void lower_level(gint *indent)
{
  if (*indent > G_MININT)
    --*indent;
}

extern "C" {

void xml_tag_append_key_value_attribute(GString *str, const gchar *key, const gchar *value)
{
  g_return_if_fail(str);
  g_return_if_fail(key);
  g_return_if_fail(value);

  g_string_append_c(str, ' ');
  g_string_append(str, key);
  g_string_append_len(str, "=\"", 2);
  append_escaped(str, value);
  g_string_append_c(str, '"');
}

void xml_tag_append_end_element_tag(GString *str, gint *indent, gboolean self_closing,
                                    gboolean newline)
{
  g_return_if_fail(str);

  if (self_closing) {
    g_string_append_len(str, "/>", 2);
  } else {
    g_string_append_c(str, '>');
    if (indent)
      raise_level(indent);
  }
  if (newline)
    g_string_append_c(str, '\n');
}

gboolean xml_tag_start_element(GString *str, const gchar *name, gint *indent,
                               gboolean close_tag, gboolean self_closing, gboolean newline, ...)
{
  g_return_val_if_fail(str, FALSE);

  if (indent) {
    if (*indent < 0)
      return FALSE;
    append_indent(str, *indent);
  }
  g_string_append_c(str, '<');
  g_string_append(str, name);

  va_list attributes;
  va_start(attributes, newline);
  for (;;) {
    const gchar *key = va_arg(attributes, const gchar *);
    if (!key)
      break;
    const gchar *value = va_arg(attributes, const gchar *);
    if (value)
      xml_tag_append_key_value_attribute(str, key, value);
  }
  va_end(attributes);

  if (close_tag)
    xml_tag_append_end_element_tag(str, indent, self_closing, newline);
  return TRUE;
}

gboolean xml_tag_end_element(GString *str, const gchar *name, gint *indent, gboolean do_indent)
{
  g_return_val_if_fail(str, FALSE);

  if (indent) {
    lower_level(indent);
    if (*indent < 0)
      return FALSE;
    if (do_indent)
      append_indent(str, *indent);
  }
  g_string_append_len(str, "</", 2);
  g_string_append(str, name);
  xml_tag_append_end_element_tag(str, NULL, FALSE, TRUE);
  return TRUE;
}

gboolean xml_tag_text_element(GString *str, const gchar *name, const gchar *text, gint *indent)
{
  g_return_val_if_fail(str, FALSE);

  if (!xml_tag_start_element(str, name, indent, TRUE, FALSE, FALSE, NULL))
    return FALSE;
  append_escaped(str, text);
  return xml_tag_end_element(str, name, indent, FALSE);
}

} /* extern "C" */
