/*
 * Writes a tree of elements depth first into one string that every recursive call appends to.
 * Attribute values go through EscapeXml, but element and attribute names are copied unchanged, so
 * callers must supply valid XML names.
 */
#include "app/narrate/xml_writer.h"

namespace narrate {

namespace {

void WriteElement(const XmlElement& element, int depth, std::string& out) {
  // The break goes before a nested element, so the root starts at the very first byte.
  if (depth > 0) out += '\n';
  std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  out += indent;
  out += '<';
  out += element.name;
  for (const auto& [name, value] : element.attributes) {
    out += ' ';
    out += name;
    out += "=\"";
    out += EscapeXml(value);
    out += '"';
  }
  out += '>';
  for (const auto& child : element.children) WriteElement(child, depth + 1, out);
  if (!element.children.empty()) {
    out += '\n';
    out += indent;
  }
  out += "</";
  out += element.name;
  out += '>';
}

}  // namespace

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\t':
        // A parser turns a literal tab or line break in an attribute value into a space; a
        // character reference keeps it.
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string WriteXml(const XmlElement& root) {
  std::string out;
  WriteElement(root, 0, out);
  return out;
}

}  // namespace narrate
