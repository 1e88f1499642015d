/* SPDX-License-Identifier: MIT */
/* Whether the library follows a g_markup_escape_text() that is not GLib's,
 * however it comes into the process. The escaper here escapes U+2028 too,
 * as programs do that embed XML in JavaScript; the program writes a text
 * holding it and exits 0 only when the library called that escaper.
 * Built as:
 * - DEFINES_BOTH: a program that defines the escaper and, beside it, a
 *   g_string_append() that forwards to GLib's, so that both live in the
 *   program;
 * - SHIM: a shared object that defines the same two, for LD_PRELOAD, and
 *   PLAIN: the program it is preloaded into, which defines neither;
 * - STATIC_GLIB: a program linked with GLib's static library, which defines
 *   an escaper of its own (GLib's cannot be reached from it) that escapes
 *   as GLib does but for U+2028. */
#include "xml_tag.h"

#include <stdio.h>
#include <string.h>

#if defined(DEFINES_BOTH) || defined(SHIM)
#include <dlfcn.h>

static void *glibs(const char *name)
{
  return dlsym(RTLD_NEXT, name);
}

/* In parentheses, which GLib's function-like g_string_append() macro (GLib
 * 2.76 and later) cannot expand. */
GString *(g_string_append)(GString *string, const gchar *val)
{
  typedef GString *(*Append)(GString *, const gchar *);
  return ((Append)glibs("g_string_append"))(string, val);
}

gchar *g_markup_escape_text(const gchar *text, gssize length)
{
  typedef gchar *(*Escape)(const gchar *, gssize);
  gchar *escaped = ((Escape)glibs("g_markup_escape_text"))(text, length);
  if (!escaped)
    return NULL;
  GString *respelled = g_string_new(NULL);
  for (const char *p = escaped; *p; p++) {
    if (strncmp(p, "\xe2\x80\xa8", 3) == 0) {
      g_string_append_len(respelled, "&#x2028;", 8);
      p += 2;
    } else {
      g_string_append_c(respelled, *p);
    }
  }
  g_free(escaped);
  return g_string_free(respelled, FALSE);
}
#endif

#ifdef STATIC_GLIB
/* GLib's escaping, byte by byte as GLib 2.74 writes it, and U+2028 besides:
 * it agrees with GLib on every character of the library's check of the
 * escaper, so only the escaper's identity can tell the library to call it. */
gchar *g_markup_escape_text(const gchar *text, gssize length)
{
  GString *escaped = g_string_new(NULL);
  const gchar *end = length < 0 ? text + strlen(text) : text + length;
  for (const gchar *p = text; p < end; p++) {
    const unsigned char c = (unsigned char)*p;
    const unsigned char next = p + 1 < end ? (unsigned char)p[1] : 0;
    if (c == '&')
      g_string_append(escaped, "&amp;");
    else if (c == '<')
      g_string_append(escaped, "&lt;");
    else if (c == '>')
      g_string_append(escaped, "&gt;");
    else if (c == '"')
      g_string_append(escaped, "&quot;");
    else if (c == '\'')
      g_string_append(escaped, "&apos;");
    else if ((c >= 0x01 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
      g_string_append_printf(escaped, "&#x%x;", c);
    else if (c == 0xC2 && next >= 0x80 && next <= 0x9F && next != 0x85)
      g_string_append_printf(escaped, "&#x%x;", *++p & 0xFF);
    else if (end - p >= 3 && strncmp(p, "\xe2\x80\xa8", 3) == 0 && (p += 2))
      g_string_append(escaped, "&#x2028;");
    else
      g_string_append_c(escaped, (char)c);
  }
  return g_string_free(escaped, FALSE);
}
#endif

#ifndef SHIM
int main(void)
{
  GString *str = g_string_new(NULL);
  xml_tag_text_element(str, "t", "a\xe2\x80\xa8" "b & c", NULL);
  const char *expected = "<t>a&#x2028;b &amp; c</t>\n";
  const int followed = strcmp(str->str, expected) == 0;
  printf("wrote %s", str->str);
  if (!followed)
    printf("expected %s", expected);
  g_string_free(str, TRUE);
  return followed ? 0 : 1;
}
#endif
