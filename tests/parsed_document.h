// SPDX-License-Identifier: MIT
// A document as libxml2, an XML 1.0 parser, reads it, and the text and
// attributes of its elements.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

// The parsed document; doc is nullptr when libxml2 rejects the text.
struct Document {
  xmlDocPtr doc;
  explicit Document(const std::string &text)
      : doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "document.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING))
  {
  }
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;
  ~Document() { xmlFreeDoc(doc); }
  xmlNodePtr root() const { return xmlDocGetRootElement(doc); }
};

inline std::string name_of(xmlNodePtr node) { return reinterpret_cast<const char *>(node->name); }

inline std::string text_of(xmlNodePtr node)
{
  xmlChar *content = xmlNodeGetContent(node);
  std::string text = reinterpret_cast<const char *>(content);
  xmlFree(content);
  return text;
}

// The attribute's value, or "(none)".
inline std::string attribute_of(xmlNodePtr node, const char *name)
{
  xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
  if (!value)
    return "(none)";
  std::string text = reinterpret_cast<const char *>(value);
  xmlFree(value);
  return text;
}
