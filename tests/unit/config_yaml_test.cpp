/*
 * Tests the conversion between Config and its YAML text in both directions. Encoding returns
 * either the text or an error, while decoding returns a config and an error text side by side, so
 * a file with one bad value still delivers the rest. The round trip test joins the two: whatever
 * the encoder writes, the decoder must read back as the same texts without complaint.
 */
#include <gtest/gtest.h>

#include "app/config/config_yaml.h"

namespace {

using config::Config;

TEST(EncodeConfigYaml, WritesTheKeysInOrderOnePerLine) {
  Config config{1280, 720, "dark", "", true, "h264_nvenc", false, 3};
  auto text = config::EncodeConfigYaml(config);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text,
            "width: 1280\n"
            "height: 720\n"
            "theme: dark\n"
            "modelname: \"\"\n"
            "gpuup: true\n"
            "cv: h264_nvenc\n"
            "openproxy: false\n"
            "concurrency: 3\n");
}

TEST(EncodeConfigYaml, QuotesTextsThatWouldReadAsOtherTypes) {
  struct Case {
    const char* text;
    const char* line;
  };
  // Written without quotes, these would change type when read as YAML: no is a boolean, 123 a
  // number, ~ a null, and "a: b" looks like a nested key. Ordinary words such as dark stay plain.
  const Case cases[] = {
      {"dark", "theme: dark\n"},       {"", "theme: \"\"\n"},         {"true", "theme: \"true\"\n"},
      {"no", "theme: \"no\"\n"},       {"123", "theme: \"123\"\n"},     {"1.5", "theme: \"1.5\"\n"},
      {"null", "theme: \"null\"\n"},   {"~", "theme: \"~\"\n"},         {"a: b", "theme: \"a: b\"\n"},
  };
  for (const auto& c : cases) {
    Config config;
    config.theme = c.text;
    auto encoded = config::EncodeConfigYaml(config);
    ASSERT_TRUE(encoded) << c.text;
    // The expected line includes its newline, so the search also pins the end of the value and not
    // just its beginning.
    EXPECT_NE(encoded->find(c.line), std::string::npos) << *encoded;
  }
}

TEST(EncodeConfigYaml, TextsComeBackAsTheSameTexts) {
  const char* texts[] = {"", "true", "no", "123", "1.5", "null", "~", "a: b", "#x", " lead", "it's", "中文", "two\nlines", "-", "[x]"};
  for (const char* text : texts) {
    Config config;
    // Both fields are followed by further keys, and the whole config is compared below. A text
    // that was quoted badly, such as the one with a line break, would therefore show up even if it
    // only spoiled its neighbours.
    config.theme = text;
    config.cv = text;
    auto encoded = config::EncodeConfigYaml(config);
    ASSERT_TRUE(encoded) << text;
    config::DecodedConfig decoded = config::DecodeConfigYaml(*encoded);
    EXPECT_EQ(decoded.error, "") << text;
    EXPECT_EQ(decoded.config, config) << *encoded;
  }
}

TEST(DecodeConfigYaml, LoadsWhatFitsAndSaysWhatDoesNot) {
  struct Case {
    const char* what;
    const char* yaml;
    Config expected;
    const char* error;  // a part of the complaint, or "" for none
  };
  // Null or empty values leave a field at zero without complaint, and unknown keys are ignored. A
  // value of the wrong type costs only its own field: 1.5 is not cut down to 1, so width stays 0
  // while concurrency still becomes 2. A number is accepted as a text, so 42 becomes "42". A
  // syntax error or a root that is no mapping loads nothing.
  const Case cases[] = {
      {"every key", "width: 1024\nheight: 768\ntheme: light\nmodelname: m1\ngpuup: true\ncv: h264_qsv\nopenproxy: true\nconcurrency: 5\n",
       Config{1024, 768, "light", "m1", true, "h264_qsv", true, 5}, ""},
      {"unknown key, theme missing", "width: 800\nheight: 600\nlanguage: zh\ngpuup: true\n",
       Config{800, 600, "", "", true, "", false, 0}, ""},
      {"empty file", "", Config{}, ""},
      {"empty values", "theme:\ncv: ~\nwidth: null\n", Config{}, ""},
      {"a number as text", "theme: 42\n", Config{0, 0, "42", "", false, "", false, 0}, ""},
      {"wrong type keeps the others", "width: wide\nheight: 600\ntheme: dark\n",
       Config{0, 600, "dark", "", false, "", false, 0}, "line 1: cannot unmarshal `wide` into int (width)"},
      {"a real for an int", "width: 1.5\nconcurrency: 2\n", Config{0, 0, "", "", false, "", false, 2}, "`1.5` into int"},
      {"not a boolean", "gpuup: maybe\nopenproxy: true\n", Config{0, 0, "", "", false, "", true, 0}, "`maybe` into bool"},
      {"a list for a text", "theme: [a, b]\nwidth: 5\n", Config{5, 0, "", "", false, "", false, 0},
       "a sequence into text (theme)"},
      {"syntax error", "width: [1, 2\nheight: 600\n", Config{}, "yaml-cpp: error at line"},
      {"not a mapping", "- width\n- height\n", Config{}, "cannot unmarshal a sequence into the settings"},
  };
  for (const auto& c : cases) {
    config::DecodedConfig decoded = config::DecodeConfigYaml(c.yaml);
    EXPECT_EQ(decoded.config, c.expected) << c.what;
    // An empty text is found in every string, so searching for "" would pass whatever the decoder
    // complained about. Cases without an error need this exact comparison.
    if (*c.error == '\0') {
      EXPECT_EQ(decoded.error, "") << c.what;
    } else {
      EXPECT_NE(decoded.error.find(c.error), std::string::npos) << c.what << ": " << decoded.error;
    }
  }
}

}  // namespace
