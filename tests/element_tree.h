// SPDX-License-Identifier: MIT
// An element tree as a writer meant it, and its comparison with the tree
// libxml2 parsed from the written text.
#pragma once

#include <glib.h>
#include <libxml/tree.h>

#include <string>
#include <utility>
#include <vector>

struct Element {
  enum class Kind { Container, Text, Empty };

  Kind kind = Kind::Container;
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;               // Text only
  std::vector<Element> children;  // Container only
};

// What an XML parser makes of literal line ends in text.
inline std::string normalize_line_ends(const std::string &s)
{
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n')
        i++;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Attribute values additionally turn each tab and line end into a space.
inline std::string normalize_attribute(const std::string &s)
{
  std::string out = normalize_line_ends(s);
  for (char &c : out)
    if (c == '\t' || c == '\n')
      c = ' ';
  return out;
}

inline std::string take_xml_string(xmlChar *owned)
{
  std::string s = owned ? reinterpret_cast<const char *>(owned) : "";
  xmlFree(owned);
  return s;
}

// Describes the first difference between the parsed @node and @e, after
// XML's normalization of line ends and attribute whitespace; empty when the
// trees are the same. Between the elements of a container only whitespace
// (the indentation) may appear.
inline std::string tree_difference(xmlNode *node, const Element &e)
{
  if (node == nullptr || node->type != XML_ELEMENT_NODE)
    return "missing element <" + e.name + ">";
  const std::string name = reinterpret_cast<const char *>(node->name);
  if (name != e.name)
    return "element <" + name + "> where <" + e.name + "> was written";
  const std::string where = " in <" + e.name + ">";

  size_t index = 0;
  for (xmlAttr *attribute = node->properties; attribute; attribute = attribute->next, index++) {
    if (index >= e.attributes.size())
      return "extra attribute" + where;
    const auto &[key, value] = e.attributes[index];
    if (reinterpret_cast<const char *>(attribute->name) != key)
      return "attribute " + key + " misnamed" + where;
    if (take_xml_string(xmlGetProp(node, attribute->name)) != normalize_attribute(value))
      return "attribute " + key + " has another value" + where;
  }
  if (index != e.attributes.size())
    return "attributes missing" + where;

  switch (e.kind) {
  case Element::Kind::Empty:
    return node->children ? "content" + where : "";
  case Element::Kind::Text:
    for (xmlNode *child = node->children; child; child = child->next)
      if (child->type != XML_TEXT_NODE)
        return "non-text content" + where;
    return take_xml_string(xmlNodeGetContent(node)) == normalize_line_ends(e.text)
               ? ""
               : "other text" + where;
  case Element::Kind::Container:
    break;
  }
  size_t child_index = 0;
  for (xmlNode *child = node->children; child; child = child->next) {
    if (child->type == XML_TEXT_NODE) {
      for (const xmlChar *c = child->content; c && *c; c++)
        if (!g_ascii_isspace(*c))
          return "text between elements" + where;
      continue;
    }
    if (child_index >= e.children.size())
      return "extra element" + where;
    std::string difference = tree_difference(child, e.children[child_index++]);
    if (!difference.empty())
      return difference;
  }
  return child_index == e.children.size() ? "" : "elements missing" + where;
}
