// Looks at the top-level windows of an X display as a user would see them:
// whether the window with a given title is on the screen.
#pragma once

#include <optional>
#include <string>

namespace velmora::testing {

// True when the top-level window titled exactly `title` (_NET_WM_NAME, else
// WM_NAME) is mapped, false when it exists unmapped, nothing when there is
// no such window or the display cannot be opened.
std::optional<bool> top_window_mapped(const std::string& display_name, const std::string& title);

}  // namespace velmora::testing
