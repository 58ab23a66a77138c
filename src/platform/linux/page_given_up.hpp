// The static page a window shows in place of its own once that page kept dying: no script, nothing
// loaded from anywhere.
#pragma once

#include <string>

namespace ulvo::platform::linux_gtk {

// The address the page is shown under: an app address, so that its one link may lead back.
inline constexpr const char* kPageGivenUpUri = "ulvo://localhost/page-ended";

// `page`: the window's own page ("/mainWindow.html"), which the page's link loads again.
std::string page_given_up_html(const std::string& page);

}  // namespace ulvo::platform::linux_gtk
