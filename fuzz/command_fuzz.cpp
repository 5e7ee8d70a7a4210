// Fuzzes the remote-control command reader: any line must be read or refused without fault. A
// command read carries only finite numbers, as many as it takes, and a text without control
// characters and within its limit; a query carries nothing but STAT?'s label; a refusal has a
// negative code and a one-line answer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "remote/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kelvaro;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Each line of the input on its own, as the socket hands them over.
    while (!input.empty()) {
        const size_t nl = input.find('\n');
        const std::string_view line = input.substr(0, nl);
        input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);

        const auto parsed = parseCommand(line);
        if (const auto* e = std::get_if<CommandError>(&parsed)) {
            if (e->code >= 0 || errorAnswer(*e).find('\n') != std::string::npos) __builtin_trap();
            continue;
        }
        const Command& c = std::get<Command>(parsed);
        if (c.numberCount < 0 || c.numberCount > 2) __builtin_trap();
        for (int i = 0; i < c.numberCount; ++i)
            if (!std::isfinite(c.numbers[static_cast<size_t>(i)])) __builtin_trap();
        if (c.text.size() > kMaxCommandText) __builtin_trap();
        for (const char ch : c.text)
            if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\t') || ch == 0x7F) __builtin_trap();
        if (c.query && (c.numberCount != 0 || !c.word.empty() || (!c.text.empty() && c.verb != Verb::Statistics)))
            __builtin_trap();
    }
    return 0;
}
