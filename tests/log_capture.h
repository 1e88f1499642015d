// SPDX-License-Identifier: MIT
// Collects the GLib log messages emitted while it is alive, instead of
// printing them, so tests can assert on the exact reports.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

struct LogRecord {
  bool has_domain;
  std::string domain;
  GLogLevelFlags level;
  std::string message;
};

class LogCapture {
public:
  LogCapture() { previous_ = g_log_set_default_handler(&LogCapture::collect, this); }
  ~LogCapture() { g_log_set_default_handler(previous_, nullptr); }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  const std::vector<LogRecord> &records() const { return records_; }

private:
  static void collect(const gchar *domain, GLogLevelFlags level, const gchar *message,
                      gpointer self)
  {
    static_cast<LogCapture *>(self)->records_.push_back(
        {domain != nullptr, domain ? domain : "",
         static_cast<GLogLevelFlags>(level & G_LOG_LEVEL_MASK), message ? message : ""});
  }

  GLogFunc previous_;
  std::vector<LogRecord> records_;
};
