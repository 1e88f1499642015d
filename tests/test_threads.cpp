// SPDX-License-Identifier: MIT
// Threads that each own their buffer and level write the same text as one
// thread does: the library shares nothing between calls but its escaping
// check, made once.
#include "random_document.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDocuments = 200;

std::vector<Element> documents()
{
  std::vector<Element> all;
  for (int seed = 0; seed < kDocuments; seed++)
    all.push_back(DocumentGenerator(seed).document());
  return all;
}

std::string write_all(const std::vector<Element> &all)
{
  GString *str = g_string_new(nullptr);
  gint level = 0;
  for (const Element &document : all)
    if (!write_element(str, document, &level))
      g_string_append(str, "[write failed]");
  std::string text(str->str, str->len);
  g_string_free(str, TRUE);
  return text;
}

// The threads wait for each other and start together, before anything else
// in this program has called the library, so that they race to its first
// call, which chooses the entry points once per process. A thread that lost
// that race and waited for the choice forever would hang the test: a
// watchdog ends the program instead.
TEST(Threads, EachOnItsOwnBufferWritesWhatOneThreadWrites)
{
  const std::vector<Element> all = documents();
  std::atomic<bool> done{false};
  std::thread watchdog([&done] {
    for (int tenth = 0; tenth < 1200 && !done.load(); tenth++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done.load()) {
      fprintf(stderr, "the threads did not finish in 120 s: a first call waits forever\n");
      std::_Exit(1);
    }
  });
  std::vector<std::string> written(32);
  std::atomic<size_t> waiting{written.size()};
  std::vector<std::thread> threads;
  for (std::string &text : written)
    threads.emplace_back([&all, &waiting, &text] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0)
        std::this_thread::yield();
      for (int round = 0; round < 5; round++)
        text += write_all(all);
    });
  for (std::thread &thread : threads)
    thread.join();
  done.store(true);
  watchdog.join();

  const std::string expected = write_all(all);
  ASSERT_EQ(expected.find("[write failed]"), std::string::npos);
  for (const std::string &text : written)
    EXPECT_TRUE(text == expected + expected + expected + expected + expected);
}

// The library reads a caller's string and nothing around it: a string that
// shares its 16-byte block with a variable another thread writes is no data
// race. make sanitize runs this under ThreadSanitizer.
TEST(Threads, AStringNextToAVariableAnotherThreadWrites)
{
  struct alignas(16) Neighbours {
    char text[8];
    volatile int written_by_another_thread;
  };
  Neighbours block = {"a & b", 0};
  std::atomic<bool> done{false};
  std::thread writer([&block, &done] {
    for (int i = 0; i < 10000000 && !done.load(std::memory_order_relaxed); i++)
      block.written_by_another_thread = i;
  });
  GString *str = g_string_new(nullptr);
  for (int round = 0; round < 1000; round++) {
    g_string_truncate(str, 0);
    xml_tag_text_element(str, block.text, block.text, nullptr);
    xml_tag_start_element(str, block.text, nullptr, TRUE, TRUE, FALSE, "k", block.text, NULL);
    ASSERT_STREQ(str->str, "<a & b>a &amp; b</a & b>\n<a & b k=\"a &amp; b\"/>");
  }
  done = true;
  writer.join();
  g_string_free(str, TRUE);
}

}  // namespace
