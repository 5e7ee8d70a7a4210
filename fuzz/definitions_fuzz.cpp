// Fuzzes the definitions file reader: any bytes must be read or refused without fault, and a
// definition it reads holds only what fits its fields, with every coupon after an undefined
// label still undefined by label.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "files/session_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kelvaro;
    const std::string_view text(reinterpret_cast<const char*>(data), std::min(size, kMaxDefinitionsRead));
    for (const bool complete : {true, false}) {
        SessionDefinition d;
        if (!parseDefinitions(text, complete, &d)) continue;
        for (const char* field : {d.sessionId, d.boardId, d.customer, d.part, d.revision}) {
            if (std::strlen(field) > kMaxSessionText) __builtin_trap();
            fileNameProblem("ID", field);
            logTextProblem("Text", field);
        }
        bool ended = false;
        for (const CouponDefinition& c : d.coupons) {
            if (std::strlen(c.label) > kMaxCouponLabel) __builtin_trap();
            if (ended && c.label[0] != '\0') __builtin_trap();
            ended = ended || c.label[0] == '\0';
        }
    }
    return 0;
}
