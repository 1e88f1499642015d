// SPDX-License-Identifier: MIT
// The library escapes inline only where that gives what GLib's
// g_markup_escape_text() gives; it finds out once per process by escaping
// a probe both ways. This program stands in for a GLib whose escaper may
// spell otherwise: it defines g_markup_escape_text(), forwarding to GLib's,
// and its dlopen() hands the library the program itself when the library
// asks for GLib's loaded shared object, so that the library takes the
// program's escaper for GLib's own and checks its escaping against it. Each
// case can then have the escaper spell one kind of character otherwise, as
// some other GLib might, and the library must notice and follow it.
//
// The verdict is made once per process, so each case runs in a child
// process of its own, forked before the library has escaped anything.
#include "xml_tag.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

// One kind of character spelled otherwise than GLib spells it.
struct Respelling {
  const char *what;
  const char *input;      // a text holding the character
  const char *glibs;      // what GLib writes for it
  const char *respelled;  // what the escaper writes instead
  bool at_end = false;    // only where the text ends with it
};

const Respelling *respelling;                   // the one in force, if any
std::atomic<int> escaper_calls{0};
std::atomic<bool> hold_first_call{false};       // keeps the first caller inside
std::atomic<bool> first_call_inside{false};
std::atomic<bool> first_call_released{false};

std::string replaced(std::string text, const Respelling &r)
{
  const std::string from = r.glibs;
  if (r.at_end) {
    if (text.size() >= from.size() && text.compare(text.size() - from.size(), from.size(), from) == 0)
      text.replace(text.size() - from.size(), from.size(), r.respelled);
    return text;
  }
  const size_t step = strlen(r.respelled);
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + step))
    text.replace(at, from.size(), r.respelled);
  return text;
}

template <typename Function>
Function next_definition(const char *name)
{
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" gchar *g_markup_escape_text(const gchar *text, gssize length)
{
  using Escape = gchar *(*)(const gchar *, gssize);
  static const Escape glibs = next_definition<Escape>("g_markup_escape_text");
  escaper_calls++;
  if (hold_first_call.exchange(false)) {
    first_call_inside = true;
    for (int i = 0; i < 3000 && !first_call_released; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  gchar *escaped = glibs(text, length);
  if (!escaped || !respelling)
    return escaped;
  const std::string respelled = replaced(escaped, *respelling);
  g_free(escaped);
  return g_strdup(respelled.c_str());
}

// GLib's loaded shared object, asked for without loading it, is this
// program, whose escaper is then the one "GLib" defines; every other call
// goes to the C library's dlopen().
extern "C" void *dlopen(const char *name, int flags)
{
  using Open = void *(*)(const char *, int);
  static const Open libcs = next_definition<Open>("dlopen");
  if (name && strcmp(name, "libglib-2.0.so.0") == 0 && (flags & RTLD_NOLOAD))
    return libcs(nullptr, RTLD_LAZY);
  return libcs(name, flags);
}

namespace {

// How a child process ends once it has reported.
enum class Ending {
  exit,
  // Killed: a child forked from a process with another thread running
  // cannot free what that thread holds, which valgrind would report as
  // leaked when the child exits.
  kill,
};

// Runs @body in a child process and returns what it reported: empty when
// everything it checked held.
std::string in_child(const std::function<std::string()> &body, Ending ending = Ending::exit)
{
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0)
    return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    // A child that waits for ever is ended, and reported as such.
    alarm(60);
    close(pipe_ends[0]);
    const std::string report = body();
    if (!report.empty() && write(pipe_ends[1], report.data(), report.size()) < 0)
      _exit(2);
    if (ending == Ending::kill)
      kill(getpid(), SIGKILL);
    _exit(report.empty() ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const bool ended_as_asked = ending == Ending::kill
                                  ? WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
                                  : WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ended_as_asked)
    report += " (child status " + std::to_string(status) + ")";
  return report;
}

std::string text_element(const char *text)
{
  GString *str = g_string_new(nullptr);
  xml_tag_text_element(str, "t", text, nullptr);
  xml_tag_start_element(str, "e", nullptr, TRUE, TRUE, TRUE, "k", text, NULL);
  std::string written(str->str, str->len);
  g_string_free(str, TRUE);
  return written;
}

std::string escaped_by_escaper(const char *text)
{
  gchar *escaped = g_markup_escape_text(text, -1);
  const std::string e = escaped;
  g_free(escaped);
  return "<t>" + e + "</t>\n<e k=\"" + e + "\"/>\n";
}

// With GLib's escaping unchanged, the library escapes inline: the escaper
// is called once, for the probe, however many values are written.
TEST(EscapingProbe, WithGlibsOwnEscapingTheInlinePathIsInUse)
{
  EXPECT_EQ(in_child([]() -> std::string {
              const char *text = "it's <1> & \"2\" \x01\x7f\xc2\x80\xc2\x85 \xe2\x80\xa8";
              const std::string expected = escaped_by_escaper(text);
              const int before = escaper_calls;
              for (int i = 0; i < 50; i++)
                if (text_element(text) != expected)
                  return "wrote otherwise than GLib: " + text_element(text);
              if (escaper_calls - before != 1)
                return "the escaper was called " + std::to_string(escaper_calls - before) +
                       " times for 100 values; the inline path is not in use";
              return "";
            }),
            "");
}

void PrintTo(const Respelling &r, std::ostream *out) { *out << r.what; }

class EscapingProbeRespelled : public testing::TestWithParam<Respelling> {};

// Each kind of character the escaping treats apart, spelled otherwise: the
// probe must hold it, so that the library notices and follows the escaper.
TEST_P(EscapingProbeRespelled, IsNoticedAndFollowed)
{
  const Respelling &r = GetParam();
  EXPECT_EQ(in_child([&r]() -> std::string {
              const std::string text = r.at_end ? std::string("ab") + r.input
                                                : std::string("a") + r.input + "b";
              respelling = &r;
              const std::string expected = escaped_by_escaper(text.c_str());
              if (expected.find(r.respelled) == std::string::npos)
                return std::string("the test's escaper did not respell ") + r.what;
              const std::string written = text_element(text.c_str());
              return written == expected ? "" : "expected " + expected + ", wrote " + written;
            }),
            "");
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, EscapingProbeRespelled,
    testing::Values(Respelling{"ampersand", "&", "&amp;", "&#38;"},
                    Respelling{"less_than", "<", "&lt;", "&#60;"},
                    Respelling{"greater_than", ">", "&gt;", "&#62;"},
                    Respelling{"quotation_mark", "\"", "&quot;", "&#34;"},
                    Respelling{"apostrophe", "'", "&apos;", "&#39;"},
                    Respelling{"control_0x01", "\x01", "&#x1;", "&#1;"},
                    Respelling{"control_0x1f", "\x1f", "&#x1f;", "&#31;"},
                    Respelling{"tab", "\t", "\t", "&#9;"},
                    Respelling{"line_feed", "\n", "\n", "&#10;"},
                    Respelling{"carriage_return", "\r", "\r", "&#13;"},
                    Respelling{"delete", "\x7f", "&#x7f;", "&#127;"},
                    Respelling{"c1_first", "\xc2\x80", "&#x80;", "&#128;"},
                    Respelling{"c1_last", "\xc2\x9f", "&#x9f;", "&#159;"},
                    Respelling{"next_line", "\xc2\x85", "\xc2\x85", "&#x85;"},
                    Respelling{"no_break_space", "\xc2\xa0", "\xc2\xa0", "&#xa0;"},
                    Respelling{"c2_before_markup", "\xc2<", "\xc2&lt;", "?&lt;"},
                    Respelling{"c2_before_c2", "\xc2\xc2\x80", "\xc2&#x80;", "?&#x80;"},
                    Respelling{"c2_at_the_end", "\xc2", "\xc2", "?", true},
                    Respelling{"not_utf8", "\xff", "\xff", "\xef\xbf\xbd"}),
    [](const testing::TestParamInfo<Respelling> &info) { return std::string(info.param.what); });

// A fork() while another thread is inside the check leaves the child free
// to make the check itself: nothing in it waits for the thread that the
// fork left behind.
TEST(EscapingProbe, AForkDuringTheCheckLeavesTheChildFree)
{
  EXPECT_EQ(in_child([]() -> std::string {
              hold_first_call = true;
              std::thread checking([] { text_element("a & b"); });
              for (int i = 0; i < 3000 && !first_call_inside; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
              std::string report;
              if (!first_call_inside) {
                report = "the first call never reached the escaper";
              } else {
                report = in_child(
                    []() -> std::string {
                      const std::string written = text_element("a & b");
                      return written == escaped_by_escaper("a & b") ? "" : "wrote " + written;
                    },
                    Ending::kill);
              }
              first_call_released = true;
              checking.join();
              return report;
            }),
            "");
}

}  // namespace
