/* SPDX-License-Identifier: MIT */
/* xml-tag: append XML markup to a caller-owned GString.
 *
 * Everything here only appends to the caller's buffer and adjusts the
 * caller's indentation level; the library keeps no state of its own.
 */
#include "xml_tag.h"

#include <stdarg.h>
#include <string.h>

/* Under C++ GLib names a failing function by its whole signature. Callers of
 * this C interface expect the plain function name, as a C build would give. */
#undef G_STRFUNC
#define G_STRFUNC ((const char *)(__func__))

/* Returns where @length more bytes can be written straight into the space
 * @str has already allocated, keeping room for the terminating NUL, or NULL
 * when GLib must grow the string first. */
static inline char *room_in_place(GString *str, gsize length)
{
  return str->len + length < str->allocated_len ? str->str + str->len : NULL;
}

/* Accounts for @length bytes written at room_in_place(), as GLib's inline
 * g_string_append_c() does for one. */
static inline void commit_in_place(GString *str, gsize length)
{
  str->len += length;
  str->str[str->len] = '\0';
}

/* Appends @length bytes from @bytes. */
static inline void append_counted(GString *str, const char *bytes, gsize length)
{
  if (char *end = room_in_place(str, length)) {
    memcpy(end, bytes, length);
    commit_in_place(str, length);
  } else {
    g_string_append_len(str, bytes, (gssize)length);
  }
}

/* Appends a fixed markup fragment, its length known at compile time. */
template <gsize size>
static inline void append_fragment(GString *str, const char (&fragment)[size])
{
  append_counted(str, fragment, size - 1);
}

/* Appends a caller's string unchanged. A NULL one is left to
 * g_string_append(), which reports it and appends nothing. */
static inline void append_unescaped(GString *str, const char *text)
{
  if (text)
    append_counted(str, text, strlen(text));
  else
    g_string_append(str, text);
}

/* Appends the indentation for @level: two spaces per level. */
static void append_indent(GString *str, int level)
{
  g_return_if_fail(str);

  /* Computed in gsize so that even G_MAXINT levels do not overflow. */
  const gsize width = 2 * (gsize)level;
  if (char *end = room_in_place(str, width)) {
    memset(end, ' ', width);
    commit_in_place(str, width);
    return;
  }
  for (gsize i = 0; i < width; i++)
    g_string_append_c(str, ' ');
}

/* Marks the bytes that end a run of text g_markup_escape_text() copies
 * unchanged: the terminating NUL, the markup characters, control characters
 * other than tab, line feed and carriage return, DEL, and every byte outside
 * ASCII, whose characters GLib decodes itself. */
struct EscapeStops {
  bool stops[256];
};

static constexpr EscapeStops make_escape_stops()
{
  EscapeStops table{};
  for (int c = 0; c < 256; c++)
    table.stops[c] = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c >= 0x7F ||
                     c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
  return table;
}

static constexpr EscapeStops escape_stops = make_escape_stops();

/* Appends @text escaped for character data or an attribute value. The run
 * that needs no escaping is copied straight from @text; only what follows it,
 * if anything, goes through g_markup_escape_text(). */
static void append_escaped(GString *str, const char *text)
{
  g_return_if_fail(str);

  if (text) {
    const char *stop = text;
    while (!escape_stops.stops[(unsigned char)*stop])
      stop++;
    append_counted(str, text, (gsize)(stop - text));
    if (*stop == '\0')
      return;
    text = stop;
  }
  gchar *escaped = g_markup_escape_text(text, -1);
  append_unescaped(str, escaped);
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

/* The helpers below do the work of the exported functions once these have
 * checked their preconditions, so that one element function can build on
 * another without checking and reporting twice. */

static void append_attribute(GString *str, const gchar *key, const gchar *value)
{
  g_string_append_c(str, ' ');
  append_unescaped(str, key);
  append_fragment(str, "=\"");
  append_escaped(str, value);
  g_string_append_c(str, '"');
}

static void finish_start_tag(GString *str, gint *indent, gboolean self_closing, gboolean newline)
{
  if (self_closing) {
    append_fragment(str, "/>");
  } else {
    g_string_append_c(str, '>');
    if (indent)
      raise_level(indent);
  }
  if (newline)
    g_string_append_c(str, '\n');
}

/* Writes the indentation, "<" and the name; refuses a negative level. */
static gboolean begin_start_tag(GString *str, const gchar *name, gint *indent)
{
  if (indent) {
    if (*indent < 0)
      return FALSE;
    append_indent(str, *indent);
  }
  g_string_append_c(str, '<');
  append_unescaped(str, name);
  return TRUE;
}

static gboolean write_end_tag(GString *str, const gchar *name, gint *indent, gboolean do_indent)
{
  if (indent) {
    lower_level(indent);
    if (*indent < 0)
      return FALSE;
    if (do_indent)
      append_indent(str, *indent);
  }
  append_fragment(str, "</");
  append_unescaped(str, name);
  finish_start_tag(str, NULL, FALSE, TRUE);
  return TRUE;
}

extern "C" {

void xml_tag_append_key_value_attribute(GString *str, const gchar *key, const gchar *value)
{
  g_return_if_fail(str);
  g_return_if_fail(key);
  g_return_if_fail(value);

  append_attribute(str, key, value);
}

void xml_tag_append_end_element_tag(GString *str, gint *indent, gboolean self_closing,
                                    gboolean newline)
{
  g_return_if_fail(str);

  finish_start_tag(str, indent, self_closing, newline);
}

gboolean xml_tag_start_element(GString *str, const gchar *name, gint *indent,
                               gboolean close_tag, gboolean self_closing, gboolean newline, ...)
{
  g_return_val_if_fail(str, FALSE);

  if (!begin_start_tag(str, name, indent))
    return FALSE;

  va_list attributes;
  va_start(attributes, newline);
  for (;;) {
    const gchar *key = va_arg(attributes, const gchar *);
    if (!key)
      break;
    const gchar *value = va_arg(attributes, const gchar *);
    if (value)
      append_attribute(str, key, value);
  }
  va_end(attributes);

  if (close_tag)
    finish_start_tag(str, indent, self_closing, newline);
  return TRUE;
}

gboolean xml_tag_end_element(GString *str, const gchar *name, gint *indent, gboolean do_indent)
{
  g_return_val_if_fail(str, FALSE);

  return write_end_tag(str, name, indent, do_indent);
}

gboolean xml_tag_text_element(GString *str, const gchar *name, const gchar *text, gint *indent)
{
  g_return_val_if_fail(str, FALSE);

  if (!begin_start_tag(str, name, indent))
    return FALSE;
  /* The element opens and closes on this line, so the level is left alone
   * rather than raised and lowered again: a raise saturates at G_MAXINT and
   * the lowering that followed would not give it back. */
  g_string_append_c(str, '>');
  append_escaped(str, text);
  write_end_tag(str, name, NULL, FALSE);
  return TRUE;
}

} /* extern "C" */
