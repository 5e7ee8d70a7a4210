/*
 * Writes and reads the waveform text line by line. The format functions each build one line in a
 * local buffer; parseWaveformText cuts the text at line feeds and hands each line to the header or
 * the point parser, which take the fields in order through a FieldReader. Writing rounds: the
 * header keeps three decimals, so 1.23456 comes back as 1.235, and points keep ten.
 */
#include "files/waveform_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace kelvaro {

namespace {

// Carriage return counts as a blank, so the last field of a CR LF line still reaches the line's
// end.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Reads one field of a comma-separated line: blanks, a number, blanks, then the separator
// (a comma, or the line's end for the last field).
class FieldReader {
public:
    explicit FieldReader(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}

    // *out may be changed even when the field is refused, since the separator is checked after the
    // number is stored.
    template <class T>
    bool field(T* out, bool last)
    {
        skipBlanks();
        if (p_ < end_ && *p_ == '+') ++p_;   // from_chars takes no plus sign
        // An integer stops at a decimal point, so 3.5 in an integer field is refused at the comma
        // check below.
        const std::from_chars_result r = std::from_chars(p_, end_, *out);
        if (r.ec != std::errc()) return false;
        if constexpr (std::is_floating_point_v<T>) {
            // from_chars accepts inf and nan, so they are refused here.
            if (!std::isfinite(*out)) return false;
        }
        p_ = r.ptr;
        skipBlanks();
        if (last) return p_ == end_;
        if (p_ == end_ || *p_ != ',') return false;
        ++p_;
        return true;
    }

private:
    void skipBlanks()
    {
        while (p_ < end_ && isBlank(*p_)) ++p_;
    }
    const char* p_;
    const char* end_;
};

}  // namespace

std::string formatWaveformHeader(const WaveformHeader& h)
{
    char line[1024];   // 12 reals of at most 40 characters each at the ranges the program holds
    const int n = std::snprintf(line, sizeof line,
                                "%d,%d,%3.3f,%3.3f,%d,%d,%d,%d,%3.3f,%3.3f,%3.3f,%3.3f,%3.3f,%3.3f,%3.3f,%3.3f\n",
                                h.xUnits, h.yUnits, h.xStart, h.xEnd, h.filterWidth, h.filter, h.testMode, h.diff,
                                h.ymin, h.ymax, h.dielK, h.xZero, h.couponStart, h.couponEnd, h.limitMin,
                                h.limitMax);
    // snprintf returns the length it wanted, so a line that was cut gives an empty string, not a
    // partial line.
    return n > 0 && static_cast<size_t>(n) < sizeof line ? std::string(line, static_cast<size_t>(n)) : std::string();
}

std::string formatWaveformPoint(double x, double y)
{
    // Two such numbers with minus signs, the comma and the line feed take 644.
    char line[700];   // %3.10f of the largest double is 320 characters
    const int n = std::snprintf(line, sizeof line, "%3.10f,%3.10f\n", x, y);
    return n > 0 && static_cast<size_t>(n) < sizeof line ? std::string(line, static_cast<size_t>(n)) : std::string();
}

bool parseWaveformHeader(std::string_view line, WaveformHeader* out)
{
    if (line.size() > kMaxWaveformLine) return false;
    // Filled locally, so a line that fails leaves *out untouched.
    WaveformHeader h;
    FieldReader f(line);
    const bool ok = f.field(&h.xUnits, false) && f.field(&h.yUnits, false) && f.field(&h.xStart, false) &&
                    f.field(&h.xEnd, false) && f.field(&h.filterWidth, false) && f.field(&h.filter, false) &&
                    f.field(&h.testMode, false) && f.field(&h.diff, false) && f.field(&h.ymin, false) &&
                    f.field(&h.ymax, false) && f.field(&h.dielK, false) && f.field(&h.xZero, false) &&
                    f.field(&h.couponStart, false) && f.field(&h.couponEnd, false) &&
                    f.field(&h.limitMin, false) && f.field(&h.limitMax, true);
    if (ok) *out = h;
    return ok;
}

bool parseWaveformPoint(std::string_view line, double* x, double* y)
{
    if (line.size() > kMaxWaveformLine) return false;
    FieldReader f(line);
    return f.field(x, false) && f.field(y, true);
}

int parseWaveformText(std::string_view text, WaveformHeader* out, Record* x, Record* y)
{
    size_t at = 0;
    for (int i = 0; i < kWaveformLines; ++i) {
        if (at >= text.size()) return i + 1;
        size_t eol = text.find('\n', at);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string_view line = text.substr(at, eol - at);
        const bool ok = i == 0 ? parseWaveformHeader(line, out)
                               : parseWaveformPoint(line, &(*x)[static_cast<size_t>(i - 1)],
                                                    &(*y)[static_cast<size_t>(i - 1)]);
        if (!ok) return i + 1;
        at = eol + 1;
    }
    return 0;
}

}  // namespace kelvaro
