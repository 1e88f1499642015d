// SPDX-License-Identifier: MIT
// The entry points the library chooses, seen from outside: each test runs a
// probe program on the test-only build, whose query tells the body chosen.
// The expectation comes from the probe's own view of the processor, not the
// library's: the widest body that the build has and the processor runs. A
// program with an escaper of its own has every value and text escaped by
// it. Whatever the environment says, the choice is the same.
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

// The widest body of the build that the processor runs, as the probe's
// compiler detection sees the processor on x86-64; every arm64 processor
// runs NEON.
std::string widest_body_for(const ProbeRun &run)
{
  const std::vector<std::string> cpus = lines_starting(run.out, "cpu: ");
  const std::string cpu = cpus.empty() ? "" : cpus[0];
  std::string widest = "bytes";
  gchar **bodies = g_strsplit(told(run, "bodies: ").c_str(), " ", -1);
  for (gchar **body = bodies; *body; body++) {
    const std::string name = *body;
    if (name == "sse2" || name == "neon" ||
        (name == "ssse3" && cpu.find("ssse3=1") != std::string::npos) ||
        (name == "avx2" && cpu.find("avx2=1") != std::string::npos))
      widest = name;
  }
  g_strfreev(bodies);
  return widest;
}

const char *const kFirstCalls[] = {"attribute", "start", "end", "end-level", "text"};

TEST(Dispatch, TheWidestBodyTheProcessorRunsIsChosen)
{
  for (const char *first : kFirstCalls) {
    SCOPED_TRACE(std::string("first call ") + first);
    const ProbeRun run = run_probe(XML_TAG_PROBE, first);
    EXPECT_EQ(told(run, "body: "), widest_body_for(run));
    EXPECT_EQ(told(run, "escaping: "), "inline");
  }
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
