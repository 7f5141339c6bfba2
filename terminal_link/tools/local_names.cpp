#include "local_names.h"

#include <string_view>

namespace quillon_tool {
namespace {

constexpr std::string_view kVariants = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

std::optional<std::string> free_name(const std::string& base,
                                     const std::function<bool(const std::string&)>& taken) {
  if (!taken(base)) return base;
  const size_t stop = base.find('.');
  const size_t end = stop == std::string::npos ? base.size() : stop;
  if (end == 0) return std::nullopt;
  std::string candidate = base;
  for (const char variant : kVariants) {
    candidate[end - 1] = variant;
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

void split_path(const std::string& path, std::string& directory, std::string& base) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    directory = ".";
    base = path;
  } else {
    // The root keeps its slash.
    directory.assign(path, 0, slash == 0 ? 1 : slash);
    base.assign(path, slash + 1);
  }
}

}  // namespace quillon_tool
