/* SPDX-License-Identifier: MIT */
/* Must not compile cleanly: the attribute list lacks its NULL key. */
#include <xml_tag.h>

int main(void)
{
  GString *str = g_string_new(NULL);
  return !xml_tag_start_element(str, "e", NULL, TRUE, FALSE, TRUE, "k", "v");
}
