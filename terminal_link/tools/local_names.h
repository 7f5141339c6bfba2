// Names on this computer for a file fetched from a terminal.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quillon_tool {

// The first name not taken for `base` (a name without directory) under the
// save mode that never overwrites, the way the library names its uploads:
// `base` itself when free, else the character before its first full stop
// (its last character when it has none) replaced by 0-9 then A-Z, so
// DATA.TXT becomes DAT0.TXT, DAT1.TXT... Nothing when all are taken or the
// name has no such character (".TXT").
std::optional<std::string> free_name(const std::string& base,
                                     const std::function<bool(const std::string&)>& taken);

// `path` as directory and last part: "a/b/C.DAT" gives "a/b" and "C.DAT",
// "C.DAT" gives "." and "C.DAT".
void split_path(const std::string& path, std::string& directory, std::string& base);

}  // namespace quillon_tool
