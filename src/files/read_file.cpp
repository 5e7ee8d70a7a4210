#include "files/read_file.h"

#include <algorithm>
#include <cstdio>

namespace kelvaro {

FileRead readFileUpTo(const std::string& path, size_t limit)
{
    FileRead r;
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (f == nullptr) return r;
    r.opened = true;
    // In pieces, so a small file under a large limit costs what it holds.
    char piece[1 << 16];
    while (r.bytes.size() < limit) {
        const size_t want = std::min(sizeof piece, limit - r.bytes.size());
        const size_t n = std::fread(piece, 1, want, f);
        r.bytes.append(piece, n);
        if (n < want) break;
    }
    r.complete = std::feof(f) != 0;
    r.readFailed = std::ferror(f) != 0;
    r.closeFailed = std::fclose(f) != 0;
    return r;
}

}  // namespace kelvaro
