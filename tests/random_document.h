// SPDX-License-Identifier: MIT
// Random element trees and a writer that puts them out with every way the
// library offers of writing a tag.
#pragma once

#include "element_tree.h"
#include "xml_tag.h"

#include <random>
#include <string>

class DocumentGenerator {
public:
  explicit DocumentGenerator(unsigned seed) : random_(seed) {}

  Element document(int max_depth = 4) { return element(Element::Kind::Container, max_depth); }

  // A valid XML name without a colon and not starting with "xml", so that
  // no attribute is read as a namespace declaration.
  std::string name()
  {
    static const char first[] = "abcdefghijklmnopqrstuvwyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    static const char rest[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789.-";
    std::string n(1, first[pick(sizeof first - 2)]);
    for (int i = pick(8); i > 0; i--)
      n += rest[pick(sizeof rest - 2)];
    return n;
  }

  // UTF-8 made of characters XML 1.0 allows, often markup characters,
  // whitespace and line ends.
  std::string text()
  {
    static const char special[] = "&<>\"' \t\n\r";
    std::string t;
    for (int i = pick(24); i > 0; i--) {
      gunichar c;
      switch (pick(4)) {
      case 0:
        c = special[pick(sizeof special - 2)];
        break;
      case 1:
        c = 0x20 + pick(0x7E - 0x20);
        break;
      case 2:
        c = 0x7F + pick(0x7FF - 0x7F);
        break;
      default:
        c = allowed_code_point();
        break;
      }
      char buffer[6];
      t.append(buffer, g_unichar_to_utf8(c, buffer));
    }
    return t;
  }

private:
  int pick(int max_inclusive) { return std::uniform_int_distribution<int>(0, max_inclusive)(random_); }

  gunichar allowed_code_point()
  {
    for (;;) {
      const gunichar c = std::uniform_int_distribution<gunichar>(0x20, 0x10FFFF)(random_);
      if ((c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF)
        return c;
    }
  }

  Element element(Element::Kind kind, int depth)
  {
    Element e;
    e.kind = kind;
    e.name = name();
    if (kind == Element::Kind::Text) {
      e.text = text();
      return e;
    }
    for (int i = pick(4); i > 0; i--) {
      std::string key = name();
      bool duplicate = false;
      for (const auto &attribute : e.attributes)
        duplicate = duplicate || attribute.first == key;
      if (!duplicate)
        e.attributes.emplace_back(std::move(key), text());
    }
    if (kind == Element::Kind::Container) {
      for (int i = pick(5); i > 0; i--) {
        const int choice = pick(2);
        Element::Kind child = choice == 0 ? Element::Kind::Text
                              : choice == 1 || depth == 0 ? Element::Kind::Empty
                                                          : Element::Kind::Container;
        e.children.push_back(element(child, depth - 1));
      }
    }
    return e;
  }

  std::mt19937 random_;
};

// Starts @e's tag. Up to three attributes go through the attribute list in
// one call; more make an open start tag that is extended attribute by
// attribute and then finished.
inline bool write_start_tag(GString *str, const Element &e, gint *level, gboolean self_closing)
{
  const auto &a = e.attributes;
  const char *n = e.name.c_str();
  switch (a.size()) {
  case 0:
    return xml_tag_start_element(str, n, level, TRUE, self_closing, TRUE, NULL);
  case 1:
    return xml_tag_start_element(str, n, level, TRUE, self_closing, TRUE, a[0].first.c_str(),
                                 a[0].second.c_str(), NULL);
  case 2:
    return xml_tag_start_element(str, n, level, TRUE, self_closing, TRUE, a[0].first.c_str(),
                                 a[0].second.c_str(), a[1].first.c_str(), a[1].second.c_str(),
                                 NULL);
  case 3:
    return xml_tag_start_element(str, n, level, TRUE, self_closing, TRUE, a[0].first.c_str(),
                                 a[0].second.c_str(), a[1].first.c_str(), a[1].second.c_str(),
                                 a[2].first.c_str(), a[2].second.c_str(), NULL);
  default:
    if (!xml_tag_start_element(str, n, level, FALSE, FALSE, FALSE, NULL))
      return false;
    for (const auto &[key, value] : a)
      xml_tag_append_key_value_attribute(str, key.c_str(), value.c_str());
    xml_tag_append_end_element_tag(str, level, self_closing, TRUE);
    return true;
  }
}

inline bool write_element(GString *str, const Element &e, gint *level)
{
  switch (e.kind) {
  case Element::Kind::Text:
    return xml_tag_text_element(str, e.name.c_str(), e.text.c_str(), level);
  case Element::Kind::Empty:
    return write_start_tag(str, e, level, TRUE);
  case Element::Kind::Container:
    if (!write_start_tag(str, e, level, FALSE))
      return false;
    for (const Element &child : e.children)
      if (!write_element(str, child, level))
        return false;
    return xml_tag_end_element(str, e.name.c_str(), level, TRUE);
  }
  return false;
}
