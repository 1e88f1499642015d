// SPDX-License-Identifier: MIT
// The argument vector for spawning a program the build made. In a build
// for another architecture the kernel cannot run it, so it goes through the
// emulator that runs the tests (XML_TAG_TEST_EMULATOR, a command line, empty
// otherwise).
#pragma once

#include <glib.h>

#include <string>
#include <vector>

class SpawnArgv {
public:
  explicit SpawnArgv(const std::vector<std::string> &command)
  {
    gchar **emulator = nullptr;
    if (XML_TAG_TEST_EMULATOR[0] != '\0' &&
        g_shell_parse_argv(XML_TAG_TEST_EMULATOR, nullptr, &emulator, nullptr)) {
      for (gchar **word = emulator; *word; word++)
        words_.push_back(*word);
      g_strfreev(emulator);
    }
    words_.insert(words_.end(), command.begin(), command.end());
    for (std::string &word : words_)
      argv_.push_back(&word[0]);
    argv_.push_back(nullptr);
  }
  SpawnArgv(const SpawnArgv &) = delete;
  SpawnArgv &operator=(const SpawnArgv &) = delete;

  gchar **argv() { return argv_.data(); }

private:
  std::vector<std::string> words_;
  std::vector<gchar *> argv_;
};
