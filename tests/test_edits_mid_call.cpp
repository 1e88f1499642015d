// SPDX-License-Identifier: MIT
// Program code may run in the middle of a call: the program's log handler,
// for GLib's report of a NULL name or text, or the program's own
// g_markup_escape_text(), for every value and text. That code may do to the
// string whatever it may do between two of GLib's appends. Each case here
// makes its calls once through the library and once through a writer made
// of GLib's appends alone, the same edit made each time program code runs,
// and compares the strings and levels. An argument that points into the
// string is read as it was when the call began, which the GLib-only writer
// does by copying it first.
// Built twice: with OWN_ESCAPER the program's escaper makes the edits, and
// the library escapes nothing itself; without it the log handler does, and
// every case runs on each body the processor runs (the test-only build).
#include "glib_writer.h"
#include "xml_tag_testing.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The edits program code makes to the string it is handed.
struct Edit {
  const char *what;
  void (*apply)(GString *str);
};

void write_nested(GString *str);

const Edit edits[] = {
    {"flush to 0", [](GString *s) { g_string_truncate(s, 0); }},
    {"truncate to half", [](GString *s) { g_string_truncate(s, s->len / 2); }},
    {"set the size up",
     [](GString *s) {
       const gsize old = s->len;
       g_string_set_size(s, old + 300);
       memset(s->str + old, '~', 300);
     }},
    {"set the size down", [](GString *s) { g_string_set_size(s, s->len / 3); }},
    {"prepend", [](GString *s) { g_string_prepend(s, "<!-- prepended -->\n"); }},
    {"insert 1 MiB at the front",
     [](GString *s) {
       static const std::string mebibyte(1 << 20, 'm');
       g_string_insert_len(s, 0, mebibyte.data(), (gssize)mebibyte.size());
     }},
    {"a nested xml-tag call", write_nested},
};

// The edit the program code makes, the string it makes it to, and whether
// it is making one (a nested call runs program code too).
const Edit *editing = nullptr;
GString *edited = nullptr;
bool in_edit = false;

void edit_now()
{
  if (!editing || !edited || in_edit)
    return;
  in_edit = true;
  editing->apply(edited);
  in_edit = false;
}

void write_nested(GString *s) { xml_tag_text_element(s, "nested", "x & y", NULL); }

}  // namespace

#ifdef OWN_ESCAPER
extern "C" gchar *g_markup_escape_text(const gchar *text, gssize length)
{
  using Escape = gchar *(*)(const gchar *, gssize);
  static const Escape glibs = reinterpret_cast<Escape>(dlsym(RTLD_NEXT, "g_markup_escape_text"));
  edit_now();
  return glibs(text, length);
}
#endif

namespace {

#ifdef OWN_ESCAPER
// Every value and text runs the escaper.
const char *const kText = "a & b";
const char *const kName = "description_of_the_element_here_42";
#else
// A NULL text or name is reported.
const char *const kText = nullptr;
const char *const kName = nullptr;
#endif
const char *const kLongName = "description_of_the_element_here_42";

// What the string holds before each case: a name and a value that
// arguments point into.
const char *const kPrefix = "<doc>\n<!-- description_of_the_element_here_42 v&1 -->\n";
const gsize kNameInPrefix = 11, kValueInPrefix = 46;

// A string read as it was when the call began, for the GLib-only writer.
std::string at_entry(GString *s, gsize offset) { return s->str + offset; }

struct Case {
  const char *what;
  void (*library)(GString *s, int *level);
  void (*glib)(GString *s, int *level);
};

const Case cases[] = {
    {"text element",
     [](GString *s, int *l) { xml_tag_text_element(s, kLongName, kText, l); },
     [](GString *s, int *l) { GlibWriter::text(s, kLongName, kText, l); }},
    {"text element, its name in the string",
     [](GString *s, int *l) { xml_tag_text_element(s, s->str + kNameInPrefix, kText, l); },
     [](GString *s, int *l) {
       const std::string name = at_entry(s, kNameInPrefix);
       GlibWriter::text(s, name.c_str(), kText, l);
     }},
    {"text element, its text in the string",
     [](GString *s, int *l) { xml_tag_text_element(s, kName, s->str + kValueInPrefix, l); },
     [](GString *s, int *l) {
       const std::string text = at_entry(s, kValueInPrefix);
       GlibWriter::text(s, kName, text.c_str(), l);
     }},
    {"start tag, a later value in the string",
     [](GString *s, int *l) {
       xml_tag_start_element(s, kName, l, TRUE, FALSE, TRUE, "a", "v<1", "b", s->str + kValueInPrefix,
                             "c", s->str + kNameInPrefix, NULL);
     },
     [](GString *s, int *l) {
       const std::string b = at_entry(s, kValueInPrefix), c = at_entry(s, kNameInPrefix);
       GlibWriter::start(s, kName, l, TRUE, TRUE, {{"a", "v<1"}, {"b", b.c_str()}, {"c", c.c_str()}});
     }},
    // A key read after the value before it ran program code, and a key and
    // its value that are the same argument.
    {"start tag, a later key in the string",
     [](GString *s, int *l) {
       xml_tag_start_element(s, kName, l, TRUE, FALSE, TRUE, "a", "v<1", s->str + kNameInPrefix,
                             "2", s->str + kValueInPrefix, s->str + kValueInPrefix, NULL);
     },
     [](GString *s, int *l) {
       const std::string key = at_entry(s, kNameInPrefix), both = at_entry(s, kValueInPrefix);
       GlibWriter::start(s, kName, l, TRUE, TRUE,
                         {{"a", "v<1"}, {key.c_str(), "2"}, {both.c_str(), both.c_str()}});
     }},
};

struct Written {
  std::string text;
  int level;
};

// Makes @call on a string of @size that holds kPrefix, at level 1, with
// @edit made whenever program code runs.
Written write_edited(void (*call)(GString *, int *), const Edit &edit, gsize size)
{
  GString *str = g_string_sized_new(size);
  g_string_append(str, kPrefix);
  int level = 1;
  editing = &edit;
  edited = str;
  call(str, &level);
  editing = nullptr;
  edited = nullptr;
  Written w{std::string(str->str, str->len), level};
  EXPECT_EQ(strlen(str->str), str->len) << "the string's NUL is not at its length";
  g_string_free(str, TRUE);
  return w;
}

void edit_in_handler(const gchar *, GLogLevelFlags, const gchar *, gpointer) { edit_now(); }

// The bodies to run the cases on.
std::vector<std::string> bodies()
{
#ifdef OWN_ESCAPER
  return {xml_tag_testing_body_in_use()};
#else
  std::vector<std::string> runnable;
  for (int i = 0; xml_tag_testing_body_name(i); i++)
    if (xml_tag_testing_runs(xml_tag_testing_body_name(i)))
      runnable.push_back(xml_tag_testing_body_name(i));
  return runnable;
#endif
}

TEST(EditsMidCall, EverythingWrittenAfterProgramCodeComesFromTheArguments)
{
#ifdef OWN_ESCAPER
  ASSERT_FALSE(xml_tag_testing_escapes_inline()) << "the program's escaper is not called";
#endif
  const GLogFunc previous = g_log_set_default_handler(edit_in_handler, nullptr);
  const std::string chosen = xml_tag_testing_body_in_use();
  for (const std::string &body : bodies()) {
    ASSERT_TRUE(xml_tag_testing_use_body(body.c_str())) << body;
    ASSERT_EQ(xml_tag_testing_body_in_use(), body) << "asked for " << body << ", got another";
#ifndef OWN_ESCAPER
    ASSERT_TRUE(xml_tag_testing_escapes_inline()) << body << " fails the escaping probe";
#endif
    for (const Case &c : cases) {
      for (const Edit &edit : edits) {
        // A string the call must grow, and one with room for everything.
        for (gsize size : {gsize(16), gsize(1 << 12)}) {
          SCOPED_TRACE(body + ", " + c.what + ", " + edit.what + ", string of " +
                       std::to_string(size));
          const Written library = write_edited(c.library, edit, size);
          const Written glib = write_edited(c.glib, edit, size);
          EXPECT_EQ(library.text, glib.text);
          EXPECT_EQ(library.level, glib.level);
        }
      }
    }
  }
  ASSERT_TRUE(xml_tag_testing_use_body(chosen.c_str()));
  g_log_set_default_handler(previous, nullptr);
}

}  // namespace
