/* SPDX-License-Identifier: MIT */
/* A C caller of the installed library: writes a small document and checks
 * the bytes; with --version it prints the header's version instead. Also
 * compiled as C++ to prove the header works there too. */
#include <xml_tag.h>

#include <stdio.h>
#include <string.h>

/* XML_TAG_CHECK_VERSION is true for this version and older ones only. */
#if !XML_TAG_CHECK_VERSION(1, 0, 0) ||                                                   \
    !XML_TAG_CHECK_VERSION(XML_TAG_MAJOR_VERSION, XML_TAG_MINOR_VERSION,                 \
                           XML_TAG_MICRO_VERSION) ||                                     \
    !XML_TAG_CHECK_VERSION(XML_TAG_MAJOR_VERSION, 0, 0) ||                               \
    (XML_TAG_MICRO_VERSION > 0 &&                                                        \
     !XML_TAG_CHECK_VERSION(XML_TAG_MAJOR_VERSION, XML_TAG_MINOR_VERSION,                \
                            XML_TAG_MICRO_VERSION - 1))
#error "XML_TAG_CHECK_VERSION rejects a version it should accept"
#endif
#if XML_TAG_CHECK_VERSION(XML_TAG_MAJOR_VERSION, XML_TAG_MINOR_VERSION,                  \
                          XML_TAG_MICRO_VERSION + 1) ||                                  \
    XML_TAG_CHECK_VERSION(XML_TAG_MAJOR_VERSION, XML_TAG_MINOR_VERSION + 1, 0) ||        \
    XML_TAG_CHECK_VERSION(XML_TAG_MAJOR_VERSION + 1, 0, 0)
#error "XML_TAG_CHECK_VERSION accepts a newer version"
#endif

static const char expected[] =
    "<list count=\"2\">\n"
    "  <item name=\"a&amp;b\"/>\n"
    "  <note>1 &lt; 2</note>\n"
    "</list>\n";

int main(int argc, char **argv)
{
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("%d.%d.%d\n", XML_TAG_MAJOR_VERSION, XML_TAG_MINOR_VERSION, XML_TAG_MICRO_VERSION);
    return 0;
  }
  GString *str = g_string_new(NULL);
  int level = 0;
  int ok = xml_tag_start_element(str, "list", &level, TRUE, FALSE, TRUE, "count", "2", NULL);
  ok = ok && xml_tag_start_element(str, "item", &level, FALSE, FALSE, FALSE, NULL);
  xml_tag_append_key_value_attribute(str, "name", "a&b");
  xml_tag_append_end_element_tag(str, &level, TRUE, TRUE);
  ok = ok && xml_tag_text_element(str, "note", "1 < 2", &level);
  ok = ok && xml_tag_end_element(str, "list", &level, TRUE);

  int same = ok && level == 0 && strcmp(str->str, expected) == 0;
  if (!same)
    fprintf(stderr, "unexpected output:\n%s", str->str);
  g_string_free(str, TRUE);
  return same ? 0 : 1;
}
