/*
 * Writes the settings record as a YAML mapping and reads it back, tolerating damage key by key.
 * Encoding quotes texts that would otherwise read as another type. Decoding first parses the whole
 * text, where a failure ends the work, and then reads each key on its own, collecting complaints
 * so that one bad value does not cost the others.
 */
#include "app/config/config_yaml.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <yaml-cpp/yaml.h>

namespace config {

namespace {

// A text that a reader would take for a number, a boolean or null must be
// quoted to come back as a text.
bool LooksLikeOtherType(const std::string& text) {
  // Built directly as a scalar holding the text, without parsing it, so the two decoders judge the
  // raw characters. A theme of "12" or "true" is caught here and written in quotes.
  YAML::Node scalar(text);
  bool boolean = false;
  double number = 0;
  return YAML::convert<bool>::decode(scalar, boolean) || YAML::convert<double>::decode(scalar, number) ||
         text == "~" || text == "null" || text == "Null" || text == "NULL";
}

void EmitText(YAML::Emitter& out, const char* key, const std::string& text) {
  out << YAML::Key << key << YAML::Value;
  // The manipulator applies to the next value only, so later texts go back to the default style.
  if (LooksLikeOtherType(text)) out << YAML::DoubleQuoted;
  out << text;
}

const char* KindName(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Sequence: return "a sequence";
    case YAML::NodeType::Map: return "a mapping";
    default: return "a scalar";
  }
}

// Reads one key into `field`, leaving it zero and noting why when it does not fit.
template <class T>
void ReadYamlKey(const YAML::Node& root, const char* key, const char* typeName, T& field,
             std::vector<std::string>& errors) {
  // The root is const here, so looking up a missing key does not add it. IsDefined has to come
  // first, because asking a missing node for its type throws.
  const YAML::Node node = root[key];
  if (!node.IsDefined() || node.IsNull()) return;
  // Decoded into a temporary, so a failed conversion cannot disturb the field.
  T value{};
  if (node.IsScalar() && YAML::convert<T>::decode(node, value)) {
    field = value;
    return;
  }
  std::string shown = node.IsScalar() ? "`" + node.Scalar() + "`" : KindName(node);
  errors.push_back(fmt::format("line {}: cannot unmarshal {} into {} ({})", node.Mark().line + 1, shown, typeName, key));
}

}  // namespace

base::Result<std::string> EncodeConfigYaml(const Config& config) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  out << YAML::Key << "width" << YAML::Value << config.width;
  out << YAML::Key << "height" << YAML::Value << config.height;
  EmitText(out, "theme", config.theme);
  EmitText(out, "modelname", config.modelname);
  out << YAML::Key << "gpuup" << YAML::Value << config.gpuup;
  EmitText(out, "cv", config.cv);
  out << YAML::Key << "openproxy" << YAML::Value << config.openproxy;
  out << YAML::Key << "concurrency" << YAML::Value << config.concurrency;
  out << YAML::EndMap;
  // The emitter records an error instead of throwing, so one check after the last key covers the
  // whole document.
  if (!out.good()) return base::Fail("yaml: {}", out.GetLastError());
  return std::string(out.c_str()) + "\n";
}

DecodedConfig DecodeConfigYaml(std::string_view text) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& error) {
    return {Config{}, error.what()};
  }
  // An empty file parses as null and counts as a zero record without complaint.
  if (root.IsNull()) return {};
  if (!root.IsMap()) {
    return {Config{}, fmt::format("line {}: cannot unmarshal {} into the settings", root.Mark().line + 1, KindName(root))};
  }

  DecodedConfig decoded;
  std::vector<std::string> errors;
  // A reference into the result, so the reads below fill what is returned, even when some of them
  // fail.
  Config& config = decoded.config;
  ReadYamlKey(root, "width", "int", config.width, errors);
  ReadYamlKey(root, "height", "int", config.height, errors);
  ReadYamlKey(root, "theme", "text", config.theme, errors);
  ReadYamlKey(root, "modelname", "text", config.modelname, errors);
  ReadYamlKey(root, "gpuup", "bool", config.gpuup, errors);
  ReadYamlKey(root, "cv", "text", config.cv, errors);
  ReadYamlKey(root, "openproxy", "bool", config.openproxy, errors);
  ReadYamlKey(root, "concurrency", "int", config.concurrency, errors);
  if (!errors.empty()) decoded.error = fmt::format("yaml: {}", fmt::join(errors, "; "));
  return decoded;
}

}  // namespace config
