// SPDX-License-Identifier: MIT
// The library's calls made with GLib's appends only, step by step as its
// functions are documented: what the library must write, to compare with.
// The precondition reports name the library's functions, and a NULL name or
// text goes to GLib, which reports it.
#pragma once

#include <glib.h>

#include <initializer_list>
#include <utility>

// The spaces of one indentation level, for every test's expected output.
constexpr int kIndentWidth = 2;

struct GlibWriter {
  using Attributes = std::initializer_list<std::pair<const char *, const char *>>;

  static void indent(GString *str, int level)
  {
    for (int i = 0; i < kIndentWidth * level; i++)
      g_string_append_c(str, ' ');
  }
  static void escaped(GString *str, const char *text)
  {
    gchar *e = g_markup_escape_text(text, -1);
    g_string_append(str, e);
    g_free(e);
  }
  static void attribute(GString *str, const char *key, const char *value)
  {
    if (!key) {
      g_return_if_fail_warning(nullptr, "xml_tag_append_key_value_attribute", "key");
      return;
    }
    if (!value) {
      g_return_if_fail_warning(nullptr, "xml_tag_append_key_value_attribute", "value");
      return;
    }
    g_string_append(str, " ");
    g_string_append(str, key);
    g_string_append(str, "=\"");
    escaped(str, value);
    g_string_append(str, "\"");
  }
  static void close(GString *str, int *level, gboolean self_closing, gboolean newline)
  {
    g_string_append(str, self_closing ? "/>" : ">");
    if (!self_closing && level)
      ++*level;
    if (newline)
      g_string_append_c(str, '\n');
  }
  // A start tag, its attributes (a pair with a NULL value is skipped) and,
  // with @close_tag, ">".
  static gboolean start(GString *str, const char *name, int *level, gboolean close_tag,
                        gboolean newline, Attributes attributes = {})
  {
    if (level && *level < 0)
      return FALSE;
    if (level)
      indent(str, *level);
    g_string_append(str, "<");
    g_string_append(str, name);
    for (const auto &[key, value] : attributes)
      if (value)
        attribute(str, key, value);
    if (close_tag)
      close(str, level, FALSE, newline);
    return TRUE;
  }
  static gboolean end(GString *str, const char *name, int *level, gboolean do_indent)
  {
    if (level && --*level < 0)
      return FALSE;
    if (level && do_indent)
      indent(str, *level);
    g_string_append(str, "</");
    g_string_append(str, name);
    close(str, nullptr, FALSE, TRUE);
    return TRUE;
  }
  // A start tag closed on its line, the escaped text and the end tag.
  static gboolean text(GString *str, const char *name, const char *text, int *level)
  {
    if (!start(str, name, level, TRUE, FALSE))
      return FALSE;
    escaped(str, text);
    return end(str, name, level, FALSE);
  }
};
