/* A C caller of the installed library: writes a small document and checks
 * the bytes. Also compiled as C++ to prove the header works there too. */
#include <xml_tag.h>

#include <stdio.h>
#include <string.h>

static const char expected[] =
    "<list count=\"2\">\n"
    "  <item name=\"a&amp;b\"/>\n"
    "  <note>1 &lt; 2</note>\n"
    "</list>\n";

int main(void)
{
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
