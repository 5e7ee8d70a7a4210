/*
 * Derives a record's id from its contents alone, with no clock, counter or random source. The
 * fields are joined into one NUL-separated name, the namespace bytes are put in front, the whole
 * is hashed with SHA-1, and 16 bytes of the digest are written out as a UUID. Changing the
 * namespace, the leading kind word, or the choice or order of fields gives every affected record a
 * new id, so it would no longer match its stored copy.
 */
#include "store/record_ids.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace kelvaro {

namespace {

// Kelvaro's namespace for name-based ids (a random UUID, fixed once for all versions).
constexpr std::array<unsigned char, 16> kNamespace = {0xe1, 0xf4, 0x38, 0x4f, 0x9b, 0x8b, 0x4b, 0x3c,
                                                      0x9d, 0xeb, 0x91, 0x71, 0xc2, 0x0f, 0xdd, 0x2f};

// n must be 1 to 31, since a shift by 32 is undefined; the calls here use 1, 5 and 30.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The name of a record: its kind and its fields, each ended by a NUL (which no field holds), so
// no two lists of fields give the same name.
std::string name(std::initializer_list<std::string_view> fields)
{
    std::string out;
    for (std::string_view f : fields) {
        out += f;
        out += '\0';
    }
    return out;
}

}  // namespace

std::string sha1(std::string_view bytes)
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    // The message, a 1 bit, zeros, and its length in bits: whole 64-byte blocks.
    std::string m(bytes);
    const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
    // A 3-byte message gets this byte, 52 zeros and 8 length bytes, 64 in all; one of 56 bytes has
    // no room left for the length and grows to 128.
    m += static_cast<char>(0x80);
    while (m.size() % 64 != 56) m += '\0';
    for (int i = 7; i >= 0; --i) m += static_cast<char>((bits >> (8 * i)) & 0xff);

    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[80];
        for (int t = 0; t < 16; ++t) {
            // Read as unsigned char, as a signed one of 0x80 or more would spread its sign bit
            // over the word.
            const auto* p = reinterpret_cast<const unsigned char*>(m.data() + block + 4 * t);
            w[t] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
        }
        for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t f = 0, k = 0;
            if (t < 20) f = (b & c) | (~b & d), k = 0x5A827999;
            else if (t < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (t < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else f = b ^ c ^ d, k = 0xCA62C1D6;
            const uint32_t next = rotl(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = next;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::string digest;
    for (uint32_t word : h)
        for (int i = 3; i >= 0; --i) digest += static_cast<char>((word >> (8 * i)) & 0xff);
    return digest;
}

std::string nameUuid(std::string_view name)
{
    std::string input(reinterpret_cast<const char*>(kNamespace.data()), kNamespace.size());
    input += name;
    const std::string digest = sha1(input);
    unsigned char b[16];
    // The digest has 20 bytes; the last four are dropped.
    for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(digest[static_cast<size_t>(i)]);
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x50);   // version 5
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);   // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// Index 14 is the version digit, after 8 digits, a hyphen, 4 digits and a hyphen. The other
// characters are not looked at.
bool isNameUuid(std::string_view uuid) { return uuid.size() == 36 && uuid[14] == '5'; }

std::string readingUuid(const std::string& host, const std::string& logPath, int logLine, const std::string& timestamp)
{
    return nameUuid(name({"reading", host, logPath, std::to_string(logLine), timestamp}));
}

std::string sessionUuid(const StoredSession& s)
{
    // startedIso is left out, so sessions that differ only in their start time share an id.
    return nameUuid(
        name({"session", s.host, s.logPath, s.kind, s.sessionId, s.boardId, s.customer, s.part, s.revision}));
}

std::string voidUuid(const StoredVoid& v)
{
    // The reading's id alone decides here, so voiding the same reading twice gives one id,
    // whatever the reason or time. An empty id counts as absent.
    if (v.readingUuid && !v.readingUuid->empty()) return nameUuid(name({"void", *v.readingUuid}));
    return nameUuid(name({"void", v.host.value_or(""), v.logPath, std::to_string(v.logLine)}));
}

}  // namespace kelvaro
