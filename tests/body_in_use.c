/* SPDX-License-Identifier: MIT */
/* Makes its first call to the library with the function named on the
 * command line (attribute, start, end, end-level or text), writes a small
 * document with every function and checks it byte for byte. Built with
 * BODY_QUERY against the test-only build, it then tells which scanning body
 * the library chose in this process:
 *   body: NAME            the body the library scans with
 *   escaping: inline      or "by g_markup_escape_text()"
 *   bodies: NAME...       the bodies of the build
 *   cpu: ssse3=N avx2=N avx512bw=N avx512vbmi=N
 *                         on x86-64, the processor's vector instruction
 *                         sets that the operating system enables, read
 *                         from cpuid and xgetbv here rather than through
 *                         the compiler's detection that the library uses
 * and with --runnable only the bodies the build has and the processor runs,
 * on one line, or with --all every body of the build. Built without it against the library as installed, it prints
 * only
 *   log: MESSAGE          for anything logged, which should be nothing.
 * With OWN_ESCAPER the program defines g_markup_escape_text(), as a program
 * may. Exits 1 when the document is wrong. */
#ifdef BODY_QUERY
#include "xml_tag_testing.h"
#else
#include "xml_tag.h"
#endif

#include <stdio.h>
#include <string.h>

#if defined(BODY_QUERY) && defined(__x86_64__)
#include <cpuid.h>

static void print_cpu(void)
{
  unsigned eax, ebx, ecx, edx;
  __cpuid(1, eax, ebx, ecx, edx);
  const int ssse3 = (ecx >> 9) & 1, avx = (ecx >> 28) & 1, osxsave = (ecx >> 27) & 1;
  unsigned xcr0 = 0, xcr0_high = 0;
  if (osxsave)
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  const int ymm_state = (xcr0 & 0x6) == 0x6, zmm_state = (xcr0 & 0xE6) == 0xE6;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  const int avx2 = avx && ymm_state && ((ebx >> 5) & 1);
  const int avx512bw = zmm_state && ((ebx >> 16) & 1) && ((ebx >> 30) & 1);
  const int avx512vbmi = zmm_state && ((ebx >> 16) & 1) && ((ecx >> 1) & 1);
  printf("cpu: ssse3=%d avx2=%d avx512bw=%d avx512vbmi=%d\n", ssse3, avx2, avx512bw,
         avx512vbmi);
}
#endif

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

static void print_log(const gchar *domain, GLogLevelFlags level, const gchar *message,
                      gpointer data)
{
  (void)level;
  (void)data;
  printf("log: %s: %s\n", domain ? domain : "(no domain)", message);
}

static GLogWriterOutput print_structured_log(GLogLevelFlags level, const GLogField *fields,
                                             gsize n_fields, gpointer data)
{
  (void)level;
  (void)data;
  for (gsize i = 0; i < n_fields; i++)
    if (strcmp(fields[i].key, "MESSAGE") == 0)
      printf("log: %s\n", (const char *)fields[i].value);
  return G_LOG_WRITER_HANDLED;
}

int main(int argc, char **argv)
{
#ifdef BODY_QUERY
  const int all = argc > 1 && strcmp(argv[1], "--all") == 0;
  if (all || (argc > 1 && strcmp(argv[1], "--runnable") == 0)) {
    const char *separator = "";
    for (int i = 0; xml_tag_testing_body_name(i); i++) {
      if (all || xml_tag_testing_runs(xml_tag_testing_body_name(i))) {
        printf("%s%s", separator, xml_tag_testing_body_name(i));
        separator = " ";
      }
    }
    printf("\n");
    return 0;
  }
#endif

  const char *first = argc > 1 ? argv[1] : "text";
  g_log_set_default_handler(print_log, NULL);
  g_log_set_writer_func(print_structured_log, NULL, NULL);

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
  } else if (strcmp(first, "end-level") == 0) {
    level = 1;
    xml_tag_end_element(str, "a", &level, FALSE);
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

#ifdef BODY_QUERY
  printf("body: %s\n", xml_tag_testing_body_in_use());
  printf("escaping: %s\n", xml_tag_testing_escapes_inline() ? "inline" : "by g_markup_escape_text()");
  printf("bodies:");
  for (int i = 0; xml_tag_testing_body_name(i); i++)
    printf(" %s", xml_tag_testing_body_name(i));
  printf("\n");
#if defined(__x86_64__)
  print_cpu();
#endif
#endif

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
