// SPDX-License-Identifier: MIT
// Threads that each own their buffer and level write the same text as one
// thread does: the library shares nothing between calls but its escaping
// check, made once.
#include "random_document.h"

#include <gtest/gtest.h>

#include <atomic>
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

// The threads start together, before anything else in this program has
// escaped, so that they also race to the library's one check, made once per
// process, of its escaping against GLib's.
TEST(Threads, EachOnItsOwnBufferWritesWhatOneThreadWrites)
{
  const std::vector<Element> all = documents();
  std::atomic<bool> go{false};
  std::vector<std::string> written(8);
  std::vector<std::thread> threads;
  for (std::string &text : written)
    threads.emplace_back([&all, &go, &text] {
      while (!go.load())
        std::this_thread::yield();
      for (int round = 0; round < 5; round++)
        text += write_all(all);
    });
  go.store(true);
  for (std::thread &thread : threads)
    thread.join();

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
