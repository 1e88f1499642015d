/* SPDX-License-Identifier: MIT */
/* Writes a document that starts with the XML declaration and a
 * comment. The library writes elements only; what comes before the
 * root element is appended to the GString directly. */
#include <xml_tag.h>

#include <stdio.h>

int main(void)
{
  GString *xml =
      g_string_new("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  /* A comment's text must not hold "--" nor end with "-". */
  g_string_append(xml, "<!-- Written by xml-tag -->\n");

  int level = 0;
  xml_tag_start_element(xml, "settings", &level, TRUE, FALSE, TRUE,
                        NULL);
  xml_tag_start_element(xml, "option", &level, TRUE, TRUE, TRUE,
                        "name", "colour", "value", "blue & green",
                        NULL);
  gboolean balanced =
      xml_tag_end_element(xml, "settings", &level, TRUE) &&
      level == 0;
  fputs(xml->str, stdout);
  g_string_free(xml, TRUE);
  return balanced ? 0 : 1;
}
