/*
 * Converts loosely typed body fields and builds the JSON envelope of a reply. AsInt and AsReal
 * hold the conversion rules; Int and Real turn their failures into errors that name the field,
 * while IntOr, RealOr and Flag fall back silently. ReadPaging builds on IntOr and forces the
 * result into range, so list handlers need no checks of their own.
 */
#include <charconv>
#include <cmath>

#include "service/routes/call.h"
#include "service/routes/reply.h"

namespace localservice::routes {

namespace {

std::optional<int64_t> AsInt(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    double real = value.get<double>();
    // Whole values only: 3.0 becomes 3 and 3.5 is refused. The bound lies just under 2^53, up to
    // which a double holds every integer exactly, and it keeps the cast within range.
    if (std::isfinite(real) && real == std::floor(real) && std::abs(real) < 9e15) return static_cast<int64_t>(real);
    return std::nullopt;
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    int64_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be the number: "12" passes, but "12a", " 12", "+12" and an empty text do
    // not, nor does a value too large for 64 bits.
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return number;
  }
  return std::nullopt;
}

std::optional<double> AsReal(const nlohmann::json& value) {
  if (value.is_number()) {
    double real = value.get<double>();
    if (std::isfinite(real)) return real;
    return std::nullopt;
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    double number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars also accepts "inf" and "nan", hence the check for a finite value.
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty() && std::isfinite(number)) return number;
  }
  return std::nullopt;
}

}  // namespace

nlohmann::json Envelope(const Reply& reply) {
  nlohmann::json envelope = {{"status", reply.status}, {"msg", reply.msg}};
  // Parts that are not set are left out of the envelope, not sent as null.
  if (reply.data) envelope["data"] = *reply.data;
  if (reply.list) envelope["list"] = *reply.list;
  if (reply.total) envelope["total"] = *reply.total;
  return envelope;
}

base::Result<int64_t> Int(const nlohmann::json& body, const char* key) {
  auto found = body.find(key);
  // An explicit null counts as missing, not as a wrong type.
  if (found == body.end() || found->is_null()) return base::Fail("缺少参数 {}", key);
  auto value = AsInt(*found);
  if (!value) return base::Fail("参数 {} 应为整数", key);
  return *value;
}

int64_t IntOr(const nlohmann::json& body, const char* key, int64_t fallback) {
  auto found = body.find(key);
  if (found == body.end()) return fallback;
  // A null or mistyped value gives the fallback too, so callers cannot tell it from an absent
  // field.
  return AsInt(*found).value_or(fallback);
}

base::Result<double> Real(const nlohmann::json& body, const char* key) {
  auto found = body.find(key);
  if (found == body.end() || found->is_null()) return base::Fail("缺少参数 {}", key);
  auto value = AsReal(*found);
  if (!value) return base::Fail("参数 {} 应为数字", key);
  return *value;
}

double RealOr(const nlohmann::json& body, const char* key, double fallback) {
  auto found = body.find(key);
  if (found == body.end()) return fallback;
  return AsReal(*found).value_or(fallback);
}

std::string Text(const nlohmann::json& body, const char* key) {
  auto found = body.find(key);
  if (found == body.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

bool Flag(const nlohmann::json& body, const char* key) {
  auto found = body.find(key);
  if (found == body.end()) return false;
  if (found->is_boolean()) return found->get<bool>();
  // Numbers and numeric texts count as well: 1 and "1" are true, while 0, null and the text "true"
  // are false.
  return AsInt(*found).value_or(0) != 0;
}

Paging ReadPaging(const nlohmann::json& body, int64_t defaultSize) {
  Paging paging;
  paging.page = std::max<int64_t>(1, IntOr(body, "page", 1));
  paging.size = std::clamp<int64_t>(IntOr(body, "size", defaultSize), 1, 100);
  // The cap keeps Offset far from overflow: at most 999,999 * 100 = 99,999,900.
  paging.page = std::min<int64_t>(paging.page, 1'000'000);
  return paging;
}

}  // namespace localservice::routes
