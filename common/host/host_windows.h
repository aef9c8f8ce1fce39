// What the Windows host files share beyond host.h: UTF-8 and UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace host {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

} // namespace host
