/* SPDX-License-Identifier: MIT */
/* Writes elements that hold both attributes and text, such as RSS's
 * <guid isPermaLink="false"> or Atom's <content type="html">, and
 * prints them inside a <doc> element. */
#include <xml_tag.h>

#include <stdio.h>

/* The start tag is finished without a line break, the text is
 * escaped and appended, and the end tag follows on the same line,
 * without indentation. */
static void write_element_with_attribute(GString *xml, int *level,
                                         const char *name,
                                         const char *key,
                                         const char *value,
                                         const char *text)
{
  xml_tag_start_element(xml, name, level, TRUE, FALSE, FALSE, key,
                        value, NULL);
  gchar *escaped = g_markup_escape_text(text, -1);
  g_string_append(xml, escaped);
  g_free(escaped);
  xml_tag_end_element(xml, name, level, FALSE);
}

int main(void)
{
  GString *xml = g_string_new(NULL);
  int level = 0;
  xml_tag_start_element(xml, "doc", &level, TRUE, FALSE, TRUE,
                        NULL);
  write_element_with_attribute(xml, &level, "guid", "isPermaLink",
                               "false",
                               "urn:example:posts?id=1&lang=en");
  write_element_with_attribute(xml, &level, "content", "type",
                               "html", "<p>Fish &amp; chips</p>");
  gboolean balanced =
      xml_tag_end_element(xml, "doc", &level, TRUE) && level == 0;
  fputs(xml->str, stdout);
  g_string_free(xml, TRUE);
  return balanced ? 0 : 1;
}
