#pragma once
// A small XML writer for the editor draft: attributes in the order given,
// every element on its own line, two more spaces per nesting level, an
// element without children written as a start tag directly followed by its
// end tag, no declaration line and no text content.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace narrate {

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlElement> children;
};

// Escapes an attribute value: quotes, apostrophes, "&", "<", ">", tab, line
// feed and carriage return become character references; everything else,
// UTF-8 included, is written as it is.
std::string EscapeXml(std::string_view text);

// The document text, without a line break after the last end tag.
std::string WriteXml(const XmlElement& root);

}  // namespace narrate
