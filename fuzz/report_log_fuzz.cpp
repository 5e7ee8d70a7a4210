// Fuzzes the report's reading of a session log, line by line as the report reads it: any bytes
// must be read or refused without fault, a reading holds only what fits its fields (its values
// finite numbers, its verdict one of the words a log line may hold), and the text that goes into
// the document's XML holds no markup and only valid UTF-8.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/docx.h"
#include "files/session_log.h"

namespace {

// Whether s is valid UTF-8 of characters XML allows, with no markup character left.
bool safeXml(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == '<' || c == '>' || c == '"' || c == '\'')
                return false;
            ++i;
            continue;
        }
        const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (n == 0 || i + n > s.size() || c > 0xF4) return false;
        unsigned cp = c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF) ||
            cp == 0xFFFE || cp == 0xFFFF)
            return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kelvaro;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bool defined = false;
    for (bool header = true; !text.empty(); header = false) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (header) {
            defined = isDefinedHeader(line);
            continue;
        }
        if (!safeXml(xmlText(line))) __builtin_trap();
        ReportReading r;
        if (!parseReportLine(line, defined, &r)) continue;
        for (const std::string* t : {&r.sessionId, &r.boardId, &r.customer, &r.part, &r.revision})
            if (t->size() > kMaxSessionColumn) __builtin_trap();
        for (const std::string* t : {&r.coupon, &r.serial})
            if (t->size() > kMaxLogText) __builtin_trap();
        if (r.imagePath.empty() || r.imagePath.size() > kMaxImagePath) __builtin_trap();
        bool knownVerdict = false;
        for (const char* word : {"PASS", "FAIL", "CONDITIONAL PASS", "CONDITIONAL FAIL", "NO CONTACT", "SHORT"})
            knownVerdict = knownVerdict || r.verdict == word;
        if (!knownVerdict) __builtin_trap();
        for (const double v : {r.zReading, r.zSpec, r.zMin, r.zMax, r.lower, r.upper, r.trace, r.space})
            if (!(std::fabs(v) < kMaxLogValue)) __builtin_trap();   // finite and within the log's size
        for (const auto& [label, value] : reportRows(r, defined))
            if (!safeXml(xmlText(value)) || label.empty()) __builtin_trap();
    }
    return 0;
}
