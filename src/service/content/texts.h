#pragma once
// The texts the pages show: the two agreements, the help questions and
// articles. Written for this application and its local service.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace localservice::content {

struct Question {
  std::string title;
  std::string url;  // empty: the answer is shown in place
  std::string content;
};

struct Article {
  int64_t id = 0;
  std::string title;
  std::string introduce;
  std::string content;  // HTML
};

// 1: the user agreement, 2: the privacy notice; none for other types.
std::optional<std::string> Agreement(int64_t type);
const std::vector<Question>& Questions();
const std::vector<Article>& Articles();

}  // namespace localservice::content
