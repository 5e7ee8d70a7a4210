// Fuzzes the stored waveform reader: any bytes must be read or refused without fault, and a
// header it reads must write out as a line it reads again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/waveform_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kelvaro;
    // The program reads no further into a file than this.
    const std::string_view text(reinterpret_cast<const char*>(data), std::min(size, kMaxWaveformBytes));
    WaveformHeader h;
    Record x{}, y{};
    parseWaveformText(text, &h, &x, &y);

    // The first line alone, as a header.
    const std::string_view first = text.substr(0, std::min(text.find('\n'), text.size()));
    if (!parseWaveformHeader(first, &h)) return 0;
    const std::string line = formatWaveformHeader(h);
    WaveformHeader again;
    if (line.size() <= kMaxWaveformLine + 1 && !parseWaveformHeader(std::string_view(line).substr(0, line.size() - 1), &again))
        __builtin_trap();
    return 0;
}
