// SPDX-License-Identifier: MIT
// The entry points the library chooses, seen from outside: each test runs a
// probe program on the test-only build, whose queries tell the body chosen
// and the bodies the library runs on this processor. The widest of those is
// chosen, and they are checked once against the processor's features as
// the probe reads them itself. A program with an escaper of its own has
// every value and text escaped by it. Whatever the environment says, the
// choice is the same.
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

// Runs @probe with its first call made by @first, in the test's environment
// with @variables added (NAME=VALUE each).
ProbeRun run_probe(const char *probe, const char *first,
                   const std::vector<std::string> &variables = {})
{
  gchar **env = g_get_environ();
  for (const std::string &variable : variables) {
    const size_t equals = variable.find('=');
    env = g_environ_setenv(env, variable.substr(0, equals).c_str(),
                           variable.substr(equals + 1).c_str(), TRUE);
  }
  SpawnArgv argv({probe, first});
  gchar *out = nullptr;
  ProbeRun run;
  GError *error = nullptr;
  const gboolean spawned = g_spawn_sync(nullptr, argv.argv(), env, G_SPAWN_DEFAULT, nullptr,
                                        nullptr, &out, nullptr, &run.status, &error);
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

// The one line the probe printed after @prefix, once it has checked that
// the probe wrote its document.
std::string told(const ProbeRun &run, const std::string &prefix)
{
  EXPECT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> lines = lines_starting(run.out, prefix);
  EXPECT_EQ(lines.size(), 1u) << run.out;
  return lines.empty() ? "" : lines[0];
}

std::vector<std::string> words_of(const std::string &line)
{
  std::vector<std::string> words;
  gchar **split = g_strsplit_set(line.c_str(), " \n", -1);
  for (gchar **word = split; *word; word++)
    if (**word)
      words.push_back(*word);
  g_strfreev(split);
  return words;
}

// The bodies the library says this processor runs, the widest last.
std::vector<std::string> runnable_bodies()
{
  const ProbeRun run = run_probe(XML_TAG_PROBE, "--runnable");
  EXPECT_EQ(run.status, 0) << run.out;
  return words_of(run.out);
}

const char *const kFirstCalls[] = {"attribute", "start", "end", "end-level", "text"};

TEST(Dispatch, TheWidestBodyTheProcessorRunsIsChosen)
{
  const std::vector<std::string> runnable = runnable_bodies();
  ASSERT_FALSE(runnable.empty());
  for (const char *first : kFirstCalls) {
    SCOPED_TRACE(std::string("first call ") + first);
    const ProbeRun run = run_probe(XML_TAG_PROBE, first);
    EXPECT_EQ(told(run, "body: "), runnable.back());
    EXPECT_EQ(told(run, "escaping: "), "inline");
  }
}

// The one check of the library's list against the processor's features as
// the probe reads them itself (cpuid and xgetbv on x86-64): a body whose
// features the processor and the operating system have must be among those
// the library runs, and no other. Every x86-64 processor runs SSE2 and every
// arm64 one NEON.
TEST(Dispatch, TheLibraryRunsEachBodyWhoseFeaturesTheProcessorHas)
{
  const ProbeRun run = run_probe(XML_TAG_PROBE, "text");
  const std::vector<std::string> cpus = lines_starting(run.out, "cpu: ");
  const std::string cpu = cpus.empty() ? "" : " " + cpus[0] + " ";
  const auto has = [&cpu](const char *feature) {
    return cpu.find(std::string(" ") + feature + " ") != std::string::npos;
  };
  std::vector<std::string> expected;
  for (const std::string &body : words_of(told(run, "bodies: "))) {
    bool runs = false;
    if (body == "bytes" || body == "sse2" || body == "neon")
      runs = true;
    else if (body == "ssse3")
      runs = has("ssse3=1");
    else if (body == "avx2")
      runs = has("avx2=1");
    else if (body == "avx512")
      runs = has("avx512bw=1") && has("avx512vbmi=1");
    else
      ADD_FAILURE() << "the body " << body << " has no features to check here";
    if (runs)
      expected.push_back(body);
  }
  EXPECT_EQ(runnable_bodies(), expected) << "cpu:" << cpu;
}

TEST(Dispatch, TheBuildListsTheByteBodyFirst)
{
  const std::string bodies = told(run_probe(XML_TAG_PROBE, "text"), "bodies: ");
  EXPECT_TRUE(g_str_has_prefix(bodies.c_str(), "bytes")) << bodies;
}

TEST(Dispatch, AProgramsOwnEscaperIsCalledOnTheByteBody)
{
  for (const char *first : kFirstCalls) {
    SCOPED_TRACE(std::string("first call ") + first);
    const ProbeRun run = run_probe(XML_TAG_OWN_ESCAPER_PROBE, first);
    EXPECT_EQ(told(run, "body: "), "bytes");
    EXPECT_EQ(told(run, "escaping: "), "by g_markup_escape_text()");
  }
}

// Variables that earlier releases read, or that ask GLib for every debug
// message: none changes the choice, and nothing is logged.
TEST(Dispatch, NoEnvironmentVariableSteersOrHearsTheChoice)
{
  const std::string chosen = told(run_probe(XML_TAG_PROBE, "text"), "body: ");
  const std::vector<std::vector<std::string>> environments = {
      {"XML_TAG_SCAN=bytes", "G_MESSAGES_DEBUG=all"},
      {"XML_TAG_SCAN=sse2", "G_MESSAGES_DEBUG=xml-tag"},
      {"XML_TAG_SCAN=avx2"},
      {"XML_TAG_SCAN=nonsense", "G_MESSAGES_DEBUG=install,Tracker-all"},
  };
  for (const std::vector<std::string> &environment : environments) {
    for (const char *first : kFirstCalls) {
      SCOPED_TRACE(environment[0] + ", first call " + first);
      const ProbeRun run = run_probe(XML_TAG_PROBE, first, environment);
      EXPECT_EQ(told(run, "body: "), chosen);
      EXPECT_TRUE(lines_starting(run.out, "log: ").empty()) << run.out;
      const ProbeRun installed = run_probe(XML_TAG_FIRST_CALL, first, environment);
      EXPECT_EQ(installed.status, 0) << installed.out;
      EXPECT_EQ(installed.out, "") << "the library as built logged";
    }
  }
}

}  // namespace
