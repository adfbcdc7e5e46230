#pragma once
// The service's own web pages, which the application links to: the home
// page (the maker's web site of a local service) and the showcase page.

#include <string>

namespace localservice::content {

std::string HomePage();
std::string ShowcasePage();

}  // namespace localservice::content
