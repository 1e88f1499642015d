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
 *   an escaper of its own (GLib's cannot be reached from it). */
#include "xml_tag.h"

#include <stdio.h>
#include <string.h>

#if defined(DEFINES_BOTH) || defined(SHIM)
#include <dlfcn.h>

static void *glibs(const char *name)
{
  return dlsym(RTLD_NEXT, name);
}

GString *g_string_append(GString *string, const gchar *val)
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
gchar *g_markup_escape_text(const gchar *text, gssize length)
{
  GString *escaped = g_string_new(NULL);
  for (gssize i = 0; length < 0 ? text[i] != '\0' : i < length; i++) {
    const char c = text[i];
    if (c == '&')
      g_string_append_len(escaped, "&amp;", 5);
    else if (c == '<')
      g_string_append_len(escaped, "&lt;", 4);
    else if (c == '>')
      g_string_append_len(escaped, "&gt;", 4);
    else if (c == '"')
      g_string_append_len(escaped, "&quot;", 6);
    else if (strncmp(text + i, "\xe2\x80\xa8", 3) == 0 && (i += 2))
      g_string_append_len(escaped, "&#x2028;", 8);
    else
      g_string_append_c(escaped, c);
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
