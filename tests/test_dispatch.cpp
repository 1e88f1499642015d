// SPDX-License-Identifier: MIT
// The entry points the library chooses, seen from outside: each test runs a
// probe program with XML_TAG_SCAN set as a user or a test run would set it,
// and reads the library's debug message about its choice. The expectation
// comes from the probe's own view of the processor, not the library's: a
// body that the build has and the processor runs is taken when asked for,
// and anything else gets the widest the processor runs. A program with an
// escaper of its own has every value and text escaped by it, on the
// baseline body.
#include "spawn_argv.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ProbeRun {
  std::string out;
  int status = -1;
};

// Runs @probe with its first call made by @first, with XML_TAG_SCAN set to
// @scan (or unset when NULL) and G_MESSAGES_DEBUG set to @debug.
ProbeRun run_probe(const char *probe, const char *first, const char *scan,
              const char *debug = "xml-tag")
{
  gchar **env = g_get_environ();
  env = g_environ_unsetenv(env, "XML_TAG_SCAN");
  env = g_environ_unsetenv(env, "G_MESSAGES_DEBUG");
  if (scan)
    env = g_environ_setenv(env, "XML_TAG_SCAN", scan, TRUE);
  if (debug)
    env = g_environ_setenv(env, "G_MESSAGES_DEBUG", debug, TRUE);
  SpawnArgv argv({probe, first});
  gchar *out = nullptr;
  ProbeRun run;
  GError *error = nullptr;
  const gboolean spawned = g_spawn_sync(nullptr, argv.argv(), env,
                                        G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr,
                                        &run.status, &error);
  g_strfreev(env);
  EXPECT_TRUE(spawned) << (error ? error->message : "");
  g_clear_error(&error);
  if (out)
    run.out = out;
  g_free(out);
  return run;
}

std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix)
{
  std::vector<std::string> found;
  gchar **lines = g_strsplit(text.c_str(), "\n", -1);
  for (gchar **line = lines; *line; line++)
    if (g_str_has_prefix(*line, prefix.c_str()))
      found.push_back(*line + prefix.size());
  g_strfreev(lines);
  return found;
}

// The bodies this processor runs, as the probe's compiler detection sees
// them, and whether the build has the vector bodies at all.
struct Processor {
  bool ssse3 = false, avx2 = false;

  static Processor of_probe(const ProbeRun &run)
  {
    Processor p;
    const std::vector<std::string> cpu = lines_starting(run.out, "cpu: ");
    if (!cpu.empty()) {
      p.ssse3 = cpu[0].find("ssse3=1") != std::string::npos;
      p.avx2 = cpu[0].find("avx2=1") != std::string::npos;
    }
    return p;
  }

  bool runs(const std::string &body) const
  {
    if (body == "bytes")
      return true;
    if (!XML_TAG_VECTOR_BODIES_BUILT)
      return false;
    return body == "sse2" || (body == "ssse3" && ssse3) || (body == "avx2" && avx2);
  }

  std::string widest() const
  {
    for (const char *body : {"avx2", "ssse3", "sse2"})
      if (runs(body))
        return body;
    return "bytes";
  }

  std::string baseline() const { return XML_TAG_VECTOR_BODIES_BUILT ? "sse2" : "bytes"; }
};

const char *const kFirstCalls[] = {"attribute", "start", "end", "text"};

// The choice the probe reported, after checking that it wrote its document
// and reported exactly once.
std::string choice_of(const ProbeRun &run)
{
  EXPECT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> choices = lines_starting(run.out, "choice: ");
  EXPECT_EQ(choices.size(), 1u) << run.out;
  return choices.empty() ? "" : choices[0];
}

TEST(Dispatch, XmlTagScanSelectsABodyTheProcessorRunsAndNothingElse)
{
  const Processor cpu = Processor::of_probe(run_probe(XML_TAG_PROBE, "text", nullptr));
  struct Case {
    const char *scan;  // NULL: unset
    const char *why;
  };
  const Case cases[] = {
      {nullptr, "unset"},      {"bytes", "the byte body"},  {"sse2", "SSE2"},
      {"ssse3", "SSSE3"},      {"avx2", "AVX2"},            {"", "empty"},
      {"AVX2", "wrong case"},  {"avx512", "unknown body"},  {"sse2 ", "trailing space"},
  };
  for (const Case &c : cases) {
    const bool honoured = c.scan && cpu.runs(c.scan);
    const std::string body = honoured ? c.scan : cpu.widest();
    std::string expected = "scanning body " + body;
    if (c.scan && !honoured)
      expected += std::string(" (XML_TAG_SCAN=") + c.scan +
                  " is not a body this build and processor run)";
    expected += ", escaping inline";
    for (const char *first : kFirstCalls) {
      SCOPED_TRACE(std::string(c.why) + ", first call " + first);
      EXPECT_EQ(choice_of(run_probe(XML_TAG_PROBE, first, c.scan)), expected);
    }
  }
}

TEST(Dispatch, AProgramsOwnEscaperIsCalledOnTheBaselineBody)
{
  const Processor cpu = Processor::of_probe(run_probe(XML_TAG_PROBE, "text", nullptr));
  for (const char *scan : {"bytes", "avx2", "ssse3"}) {
    for (const char *first : kFirstCalls) {
      SCOPED_TRACE(std::string(scan) + ", first call " + first);
      const std::string choice = choice_of(run_probe(XML_TAG_OWN_ESCAPER_PROBE, first, scan));
      EXPECT_TRUE(g_str_has_prefix(choice.c_str(), ("scanning body " + cpu.baseline()).c_str()))
          << choice;
      EXPECT_TRUE(g_str_has_suffix(choice.c_str(), ", escaping by g_markup_escape_text()"))
          << choice;
    }
  }
}

TEST(Dispatch, TheChoiceIsToldOnlyWhenDebugMessagesAreAskedFor)
{
  const struct {
    const char *debug;
    size_t told;
  } cases[] = {{nullptr, 0}, {"GLib", 0}, {"xml-tag", 1}, {"GLib,xml-tag", 1}, {"all", 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.debug ? c.debug : "unset");
    const ProbeRun run = run_probe(XML_TAG_PROBE, "start", "bytes", c.debug);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(lines_starting(run.out, "choice: ").size(), c.told) << run.out;
  }
}

}  // namespace
