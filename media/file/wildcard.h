#pragma once
// The wildcard of folder searches: "*" matches any run of characters (none included), "?"
// exactly one character; ASCII letters match without case, other characters exactly. A pattern
// that ends in ".*" also matches names without that dot ("*.*" matches every name).
#include <string_view>

namespace ZiDiv {

bool HasWildcard(std::string_view pattern);
bool MatchWildcard(std::string_view name, std::string_view pattern);

}  // namespace ZiDiv
