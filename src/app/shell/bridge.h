#pragma once
// The registry of methods the page may call, by full name such as
// "config.AppConfig.GetConfig". Arguments arrive as a JSON array; a handler
// answers with a JSON value or an Error, which the page sees as a rejected
// promise carrying the error's text.
//
// Bind() derives the argument checking from the C++ signature:
//   bridge.Bind("core.Core.OpenFile", [&](std::string path) { return util::OpenFile(path); });
// A wrong argument count or type, or anything thrown by a handler, becomes an
// error value; nothing a page sends can crash the process.

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "common/util/base64.h"

namespace shell {

using Json = nlohmann::json;
using Handler = std::function<base::Result<Json>(const Json& args)>;

// A byte list crosses the bridge as Base64 text.
using Bytes = std::vector<unsigned char>;

namespace detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<std::expected<T, base::Error>> : std::true_type {};

template <class T>
Json ToJson(T&& value) {
  if constexpr (std::is_same_v<std::decay_t<T>, Bytes>) {
    return util::Base64Encode(std::string(value.begin(), value.end()));
  } else {
    return Json(std::forward<T>(value));
  }
}

// Turns whatever a bound function returns into the bridge's answer.
template <class F, class Tuple>
base::Result<Json> Answer(F& function, Tuple&& args) {
  using R = decltype(std::apply(function, std::forward<Tuple>(args)));
  if constexpr (std::is_void_v<R>) {
    std::apply(function, std::forward<Tuple>(args));
    return Json(nullptr);
  } else if constexpr (IsResult<R>::value) {
    R result = std::apply(function, std::forward<Tuple>(args));
    if (!result) return std::unexpected(result.error());
    if constexpr (std::is_void_v<typename R::value_type>) {
      return Json(nullptr);
    } else {
      return ToJson(std::move(*result));
    }
  } else {
    return ToJson(std::apply(function, std::forward<Tuple>(args)));
  }
}

template <class T>
const char* TypeName() {
  if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else if constexpr (std::is_integral_v<T>) return "an integer";
  else if constexpr (std::is_floating_point_v<T>) return "a number";
  else if constexpr (std::is_same_v<T, std::string>) return "a text";
  else return "a matching value";
}

// Reads one argument, refusing values of the wrong JSON kind instead of
// letting the JSON library convert them silently.
template <class T>
base::Result<T> ReadArgument(const Json& value, size_t index, const std::string& name) {
  bool kindOk = true;
  if constexpr (std::is_same_v<T, bool>) kindOk = value.is_boolean();
  else if constexpr (std::is_integral_v<T>) kindOk = value.is_number_integer();
  else if constexpr (std::is_floating_point_v<T>) kindOk = value.is_number();
  else if constexpr (std::is_same_v<T, std::string>) kindOk = value.is_string();
  if (!kindOk) {
    return base::Fail("{}: argument {} must be {}, got {}", name, index + 1, TypeName<T>(), value.type_name());
  }
  try {
    return value.get<T>();
  } catch (const std::exception& e) {
    return base::Fail("{}: argument {} is not valid: {}", name, index + 1, e.what());
  }
}

template <class... Args, size_t... I>
base::Result<std::tuple<Args...>> ReadArguments(const Json& args, const std::string& name, std::index_sequence<I...>) {
  std::tuple<base::Result<Args>...> read{ReadArgument<Args>(args[I], I, name)...};
  base::Error firstError;
  bool failed = false;
  [[maybe_unused]] auto check = [&](const auto& r) {
    if (!r && !failed) {
      failed = true;
      firstError = r.error();
    }
  };
  (check(std::get<I>(read)), ...);
  if (failed) return std::unexpected(firstError);
  return std::tuple<Args...>{std::move(*std::get<I>(read))...};
}

template <class F, class R, class... Args>
Handler MakeHandler(std::string name, F function, R (F::*)(Args...) const) {
  return [name = std::move(name), function = std::move(function)](const Json& args) mutable -> base::Result<Json> {
    if (!args.is_array() || args.size() != sizeof...(Args)) {
      return base::Fail("{}: expects {} argument(s), got {}", name, sizeof...(Args), args.is_array() ? args.size() : 0);
    }
    auto read = ReadArguments<std::decay_t<Args>...>(args, name, std::index_sequence_for<Args...>{});
    if (!read) return std::unexpected(read.error());
    return Answer(function, std::move(*read));
  };
}

}  // namespace detail

class Bridge {
 public:
  // Registers a raw handler; a second registration of a name replaces the first.
  void Register(const std::string& name, Handler handler);

  // Registers a lambda whose parameters are plain values or records with
  // from_json; its result may be void, a value, base::Status or base::Result<T>.
  template <class F>
  void Bind(const std::string& name, F function) {
    Register(name, detail::MakeHandler(name, std::move(function), &F::operator()));
  }

  // Runs one call. Unknown names, bad arguments and anything thrown come back
  // as errors with a readable text.
  base::Result<Json> Call(const std::string& name, const Json& args) const;

  // Answers a call given as the page sends it: {"name": "...", "args": [...]}.
  base::Result<Json> CallMessage(const Json& message) const;

  std::vector<std::string> Names() const;

 private:
  mutable std::mutex mutex_;  // guards handlers_ (registration may race a call)
  std::map<std::string, Handler> handlers_;
};

}  // namespace shell
