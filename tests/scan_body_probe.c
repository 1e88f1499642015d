/* SPDX-License-Identifier: MIT */
/* Makes its first call to the library with the function named on the
 * command line (attribute, start, end or text), then writes a small document
 * with every function and checks it byte for byte. It prints the library's
 * debug message about the entry points it chose, one line each, and, on
 * x86-64, which vector instruction sets the processor has, as the compiler's
 * own detection sees them. Built twice: once as it is, and once with
 * OWN_ESCAPER defining g_markup_escape_text() in the program, as a program
 * may. Exits 1 when the document is wrong. */
#include "xml_tag.h"

#include <stdio.h>
#include <string.h>

#ifdef OWN_ESCAPER
#include <dlfcn.h>

/* Forwards to GLib's escaper: the library must call it all the same. */
gchar *g_markup_escape_text(const gchar *text, gssize length)
{
  typedef gchar *(*Escape)(const gchar *, gssize);
  static Escape glibs;
  if (!glibs)
    glibs = (Escape)dlsym(RTLD_NEXT, "g_markup_escape_text");
  return glibs(text, length);
}
#endif

static void print_choice(const gchar *domain, GLogLevelFlags level, const gchar *message,
                         gpointer data)
{
  (void)domain;
  (void)level;
  (void)data;
  printf("choice: %s\n", message);
}

int main(int argc, char **argv)
{
  const char *first = argc > 1 ? argv[1] : "text";
  g_log_set_handler("xml-tag", G_LOG_LEVEL_MASK, print_choice, NULL);
#if defined(__x86_64__)
  __builtin_cpu_init();
  printf("cpu: ssse3=%d avx2=%d\n", __builtin_cpu_supports("ssse3") != 0,
         __builtin_cpu_supports("avx2") != 0);
#endif

  GString *str = g_string_new(NULL);
  int level = 0;
  const char *first_expected = "<a k=\"v&amp;\"/>\n";
  if (strcmp(first, "attribute") == 0) {
    g_string_append(str, "<a");
    xml_tag_append_key_value_attribute(str, "k", "v&");
    xml_tag_append_end_element_tag(str, NULL, TRUE, TRUE);
  } else if (strcmp(first, "start") == 0) {
    xml_tag_start_element(str, "a", NULL, TRUE, TRUE, TRUE, "k", "v&", NULL);
  } else if (strcmp(first, "end") == 0) {
    xml_tag_end_element(str, "a", NULL, FALSE);
    first_expected = "</a>\n";
  } else {
    xml_tag_text_element(str, "a", "v&", NULL);
    first_expected = "<a>v&amp;</a>\n";
  }
  const char *text = "A text long enough for every tier: \"quoted\", <marked> & escaped, "
                     "\x01 a control character, and then some more plain words after it.";
  xml_tag_start_element(str, "doc", &level, TRUE, FALSE, TRUE, "id", "1 < 2", NULL);
  xml_tag_text_element(str, "t", text, &level);
  xml_tag_end_element(str, "doc", &level, TRUE);

  gchar *escaped = g_markup_escape_text(text, -1);
  gchar *expected = g_strdup_printf("%s<doc id=\"1 &lt; 2\">\n  <t>%s</t>\n</doc>\n",
                                    first_expected, escaped);
  const int right = strcmp(str->str, expected) == 0 && level == 0;
  if (!right)
    fprintf(stderr, "wrote:\n%s\nexpected:\n%s\n", str->str, expected);
  g_free(expected);
  g_free(escaped);
  g_string_free(str, TRUE);
  return right ? 0 : 1;
}
