// The program's version and the title shown with it.
#pragma once

#include <cstring>
#include <string>

namespace kelvaro {

// The build's full version; titles show its first three parts.
inline constexpr char kFullVersion[] = "2.7.1.1";

// "Kelvaro v2.7.1": the full version without its last part.
inline std::string productTitle()
{
    std::string title = std::string("Kelvaro v") + kFullVersion;
    title.resize(title.size() - 2);
    return title;
}

}  // namespace kelvaro
