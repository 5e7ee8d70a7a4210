// Fuzzes the settings file reader: any bytes must be read or rejected without fault, and what
// it reads must write out as a file it reads again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/settings_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kelvaro;
    // The program reads no further into a file than this.
    const std::string_view text(reinterpret_cast<const char*>(data), std::min(size, kMaxSettingsBytes));
    SettingsValues v;
    if (parseSettings(text, &v).line != 0) return 0;
    validateSettings(v);
    SettingsValues again;
    if (parseSettings(formatSettings(v), &again).line != 0) __builtin_trap();
    return 0;
}
