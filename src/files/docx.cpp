/*
 * Builds a Word document and writes it as a zip archive through libzip. Each content call appends
 * finished body XML to a temporary spool file in call order, and pictures also go into a list, as
 * bytes or as a path with a size and checksum. Picture sizes are worked out from the page when a
 * picture is added, so setPage belongs before the pictures; the header text and page settings are
 * read at the time of writing. write adds all parts to the archive, but libzip pulls their bytes
 * and pushes the result into the SafeFile only in zip_close, so whatever the sources refer to must
 * live until then.
 */
#include "files/docx.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include "files/read_file.h"
#include "files/safe_file.h"

namespace kelvaro {

namespace {

// Page and table measures are in twips, a twentieth of a point each; drawing sizes are in EMU.
constexpr double kTwipsPerInch = 1440.0;
constexpr double kEmuPerInch = 914400.0;

// Relationship ids: styles and header first, pictures after them.
constexpr int kFirstImageRel = 3;

// Rounds to the nearest twip: 8.27 inches is 11908.8 and becomes 11909.
long twips(double inches) { return std::lround(inches * kTwipsPerInch); }

constexpr char kXmlDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char kNsW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr char kNsR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Ends in a slash because the last word of a relationship type, such as styles or image, is
// appended to it.
constexpr char kRelType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

constexpr char kReplacement[] = "\xEF\xBF\xBD";   // U+FFFD

// The length of the valid UTF-8 sequence at the start of s that XML allows, or 0.
size_t validSequence(std::string_view s)
{
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    // Of the control characters below 0x20, XML 1.0 allows just tab, line feed and carriage
    // return.
    if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;   // the range of the second byte
    // The lead bytes 0xC0 and 0xC1 are left out: they could only start an overlong form of an
    // ASCII character.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // A smaller second byte would be an overlong form of a character below U+0800.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;          // no UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        // The two limits for four bytes: below 0x90 after F0 would be an overlong form, and above
        // 0x8F after F4 would pass U+10FFFF, the last code point.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off at the end of the text is refused before
    // its missing bytes are touched.
    if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    if (n == 3 && c == 0xEF && b(1) == 0xBF && b(2) >= 0xBE) return 0;   // U+FFFE, U+FFFF
    return n;
}

// inner goes in as it is, so it must already be markup with its text escaped, as runXml returns
// it.
std::string paragraphXml(std::string_view inner, bool pageBreak = false)
{
    std::string x = "<w:p>";
    if (pageBreak) x += "<w:r><w:br w:type=\"page\"/></w:r>";
    x.append(inner);
    x += "</w:p>";
    return x;
}

// A run of text; halfPoints above 0 sets its size, bold makes it bold.
std::string runXml(std::string_view text, int halfPoints = 0, bool bold = false)
{
    if (text.empty()) return {};
    std::string x = "<w:r>";
    if (halfPoints > 0 || bold) {
        x += "<w:rPr>";
        if (bold) x += "<w:b/>";
        if (halfPoints > 0) x += "<w:sz w:val=\"" + std::to_string(halfPoints) + "\"/>";
        x += "</w:rPr>";
    }
    // Without xml:space="preserve" Word may drop spaces at the start and end of the run.
    return (x += "<w:t xml:space=\"preserve\">") += xmlText(text) + "</w:t></w:r>";
}

std::string contentTypesXml(bool hasImages)
{
    std::string x = kXmlDecl;
    x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    if (hasImages) x += "<Default Extension=\"png\" ContentType=\"image/png\"/>";
    // These part names must match the entry names write gives the archive, apart from the leading
    // slash.
    x += "<Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
         "<Override PartName=\"/word/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
         "<Override PartName=\"/word/header1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>"
         "</Types>";
    return x;
}

std::string packageRelsXml()
{
    // The ids here belong to the package's own relationships, so this rId1 does not clash with
    // rId1 in documentRelsXml.
    std::string x = kXmlDecl;
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"";
    x += kRelType;
    x += "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    return x;
}

std::string documentRelsXml(size_t images)
{
    std::string x = kXmlDecl;
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const auto rel = [&](int id, const char* type, const std::string& target) {
        x += "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" + kRelType + type + "\" Target=\"" +
             target + "\"/>";
    };
    // The ids are fixed by their users: documentTail refers to the header as rId2, and addPicture
    // counts pictures from kFirstImageRel, so the first picture is rId3.
    rel(1, "styles", "styles.xml");
    rel(2, "header", "header1.xml");
    // Targets are relative to word/, so image 1 is word/media/image1.png, the name write stores it
    // under.
    for (size_t i = 0; i < images; ++i)
        rel(kFirstImageRel + static_cast<int>(i), "image", "media/image" + std::to_string(i + 1) + ".png");
    x += "</Relationships>";
    return x;
}

// Arial 10 pt, single spacing, no space after paragraphs: a compact page.
std::string stylesXml()
{
    std::string x = kXmlDecl;
    x += std::string("<w:styles xmlns:w=\"") + kNsW + "\">" +
         "<w:docDefaults><w:rPrDefault><w:rPr>"
         "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:eastAsia=\"Arial\" w:cs=\"Arial\"/>"
         "<w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/><w:lang w:val=\"en-US\"/>"
         "</w:rPr></w:rPrDefault>"
         "<w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
         "</w:docDefaults>"
         "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
         "</w:styles>";
    return x;
}

std::string headerXml(const std::string& text)
{
    std::string x = kXmlDecl;
    x += std::string("<w:hdr xmlns:w=\"") + kNsW + "\" xmlns:r=\"" + kNsR + "\">" + paragraphXml(runXml(text)) +
         "</w:hdr>";
    return x;
}

// Discards the archive on the early returns of write; zip_discard frees it without writing the
// pending entries.
struct ZipDeleter {
    void operator()(zip_t* z) const { zip_discard(z); }
};

// Reads all n bytes at offset; false on a failure or an early end.
bool readFully(int fd, char* to, size_t n, off_t offset)
{
    while (n > 0) {
        // pread may deliver less than asked for, hence the loop, and it leaves the descriptor's
        // own position alone. A result of 0 is the end of the file, which counts as a failure
        // because all n bytes were wanted.
        const ssize_t got = ::pread(fd, to, n, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        n -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// A checksum of bytes read in pieces, to tell whether a file read twice gave the same bytes.
class Checksum {
public:
    void add(const char* data, size_t n)
    {
        const auto* b = reinterpret_cast<const unsigned char*>(data);
        size_t i = 0;
        // Completes a word left unfinished by the previous piece, so the words fall on the same
        // bytes however the input was split.
        for (; i < n && filled_ > 0; ++i) addByte(b[i]);
        // Whole words at a time where the pieces allow: the same sum as byte by byte.
        for (; i + 8 <= n; i += 8) {
            uint64_t w = 0;
            // Builds the word with the first byte lowest, the order addByte uses: bytes 01 02
            // followed by six zeros give 0x0201 either way.
            for (int k = 7; k >= 0; --k) w = (w << 8) | b[i + static_cast<size_t>(k)];
            mix(w);
        }
        for (; i < n; ++i) addByte(b[i]);
    }
    // To be called after the last add. It mixes in an unfinished word as if it were complete, so
    // bytes added afterwards would give another sum than the same bytes in one run.
    uint64_t value()
    {
        if (filled_ > 0) mix(word_);
        return sum_;
    }

private:
    void addByte(unsigned char c)
    {
        word_ |= static_cast<uint64_t>(c) << (8 * filled_);
        if (++filled_ == 8) mix(word_);
    }
    void mix(uint64_t w)
    {
        sum_ = (sum_ ^ w) * 0x100000001B3ull;
        // A multiplication carries differences towards the high bits only; the shift brings them
        // back down before the next word.
        sum_ ^= sum_ >> 29;
        word_ = 0;
        filled_ = 0;
    }
    uint64_t sum_ = 0xCBF29CE484222325ull, word_ = 0;
    int filled_ = 0;
};

// A part of the archive as libzip reads it when the archive is written: its bytes in order, of
// a size known beforehand.
class PartReader {
public:
    // The order of use is open, then reads in sequence, then finish with the last of the bytes,
    // then close. open has to begin at the first byte again, since partCallback sets its own count
    // back to 0 there.
    virtual ~PartReader() = default;
    virtual bool open() = 0;
    // The next n bytes, all of them.
    virtual bool read(char* to, size_t n) = 0;
    // After the last byte: whether what was read is what was added.
    virtual bool finish() { return true; }
    virtual void close() {}
};

// A libzip source over a part reader. It describes itself as a buffer source does (its time the
// time it was made, stored, nothing else known), so the archive's headers are the ones a part
// held in memory gets; and it fills every read, as a buffer source does, so the compressed
// bytes are the same too.
struct PartSource {
    // Once partSource succeeds, this state belongs to the libzip source and lives until
    // ZIP_SOURCE_FREE deletes it together with the reader.
    std::unique_ptr<PartReader> reader;
    zip_uint64_t size = 0, at = 0;
    time_t made = std::time(nullptr);
    zip_error_t error{};
};

// libzip drives a source through this one function. A failure is stored in the state's error and
// answered with -1, after which libzip fetches the details with ZIP_SOURCE_ERROR.
zip_int64_t partCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t command)
{
    auto* s = static_cast<PartSource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        s->at = 0;
        if (s->reader->open()) return 0;
        zip_error_set(&s->error, ZIP_ER_OPEN, errno);
        return -1;
    case ZIP_SOURCE_READ: {
        // Cuts the request to what is left of the announced size, so a reader is never asked for
        // bytes beyond it; 0 then tells libzip that the part has ended.
        const zip_uint64_t n = std::min(len, s->size - s->at);
        if (n == 0) return 0;
        if (!s->reader->read(static_cast<char*>(data), static_cast<size_t>(n))) {
            zip_error_set(&s->error, ZIP_ER_READ, errno);
            return -1;
        }
        s->at += n;
        // The check runs with the read that delivers the last bytes, while that read can still be
        // failed. A picture file that has changed therefore makes zip_close fail.
        if (s->at == s->size && !s->reader->finish()) {
            zip_error_set(&s->error, ZIP_ER_CHANGED, 0);
            return -1;
        }
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: s->reader->close(); return 0;
    case ZIP_SOURCE_STAT: {
        if (len < sizeof(zip_stat_t)) {
            zip_error_set(&s->error, ZIP_ER_INVAL, 0);
            return -1;
        }
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->mtime = s->made;
        st->size = s->size;
        st->comp_size = s->size;
        // Says that the bytes arrive uncompressed, which is why comp_size equals size. How the
        // entry is stored in the archive is a separate setting, made in write.
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        // libzip uses just the fields flagged here, so a field filled in above without its flag
        // would be ignored.
        st->valid = ZIP_STAT_MTIME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // Seeking is not among the commands, so the part is read strictly from front to back. The
        // -1 ends the argument list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// The part's source for the archive; null when it cannot be made (the reader is then gone).
zip_source_t* partSource(zip_t* archive, std::unique_ptr<PartReader> reader, zip_uint64_t size)
{
    auto* state = new PartSource;
    state->reader = std::move(reader);
    state->size = size;
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(archive, partCallback, state);
    if (!source) {
        // No source was made, so ZIP_SOURCE_FREE will never arrive and the state has to be deleted
        // here.
        zip_error_fini(&state->error);
        delete state;
    }
    return source;
}

// A picture file read again for the archive: the bytes must be the ones read when it was added,
// as many and the same, or the archive fails.
class PictureFileReader final : public PartReader {
public:
    PictureFileReader(std::string path, uint64_t size, uint64_t checksum)
        : path_(std::move(path)), size_(size), checksum_(checksum)
    {
    }
    ~PictureFileReader() override { close(); }
    bool open() override
    {
        // Closing first also sets the position and checksum back, so a second open starts from a
        // clean count.
        close();
        std::string refusal;
        fd_ = openRegularFile(path_, &refusal);
        return fd_ >= 0;
    }
    bool read(char* to, size_t n) override
    {
        // The offset is kept in at_, and the checksum covers the bytes in the order they are
        // handed out, as pictureFile computed it.
        if (!readFully(fd_, to, n, at_)) return false;
        sum_.add(to, n);
        at_ += static_cast<off_t>(n);
        return true;
    }
    bool finish() override
    {
        char more;
        // Three tests: as many bytes as before, no byte after them (a read there returns 0), and
        // the same checksum. The middle one catches a file that has grown while its beginning
        // stayed the same.
        return static_cast<uint64_t>(at_) == size_ && ::pread(fd_, &more, 1, at_) == 0 && sum_.value() == checksum_;
    }
    void close() override
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        at_ = 0;
        sum_ = {};
    }

private:
    std::string path_;
    uint64_t size_, checksum_;
    int fd_ = -1;
    off_t at_ = 0;
    Checksum sum_;
};

// The archive written through to the report's file: libzip appends, and goes back to rewrite
// each entry's header once the entry's size is known.
struct ArchiveOutput {
    // at is libzip's write position. It differs from the file's end while an earlier header is
    // being rewritten.
    SafeFile& out;
    zip_uint64_t at = 0;
    zip_error_t error{};
};

zip_int64_t outputCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t command)
{
    auto* o = static_cast<ArchiveOutput*>(state);
    // Taken anew on each call, because every write at the end moves it.
    const auto end = static_cast<zip_uint64_t>(o->out.size());
    switch (command) {
    // Read as an empty archive: a new one is made.
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    // The bytes reach the SafeFile as they are written, so there is nothing left to commit, and a
    // rollback takes nothing back. The caller of write learns of a failure from its result.
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
    // The state is a local variable of write, so there is nothing to free.
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_TELL: return 0;
    // The readable side is empty, so offset 0 is the one position this accepts.
    case ZIP_SOURCE_SEEK: return zip_source_seek_compute_offset(0, 0, data, len, &o->error) < 0 ? -1 : 0;
    case ZIP_SOURCE_STAT: {
        if (len < sizeof(zip_stat_t)) {
            zip_error_set(&o->error, ZIP_ER_INVAL, 0);
            return -1;
        }
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // A size of 0 agrees with the empty reads above.
        st->size = 0;
        st->valid = ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_WRITE: {
        std::string_view bytes(static_cast<const char*>(data), static_cast<size_t>(len));
        // Over what is there, then on at the end.
        const size_t over = o->at < end ? static_cast<size_t>(std::min<zip_uint64_t>(len, end - o->at)) : 0;
        // A position past the end would leave a gap, so it is refused. With at 100, end 110 and
        // len 25, over is 10: ten bytes replace old ones, fifteen are appended, and at becomes
        // 125.
        bool ok = o->at <= end;
        if (ok && over > 0) ok = o->out.overwrite(static_cast<long>(o->at), bytes.substr(0, over));
        if (ok && over < bytes.size()) ok = o->out.write(bytes.substr(over));
        if (!ok) {
            zip_error_set(&o->error, ZIP_ER_WRITE, errno);
            return -1;
        }
        o->at += len;
        return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        // Works out the target from the start, the current position or the end, as libzip asks,
        // and gives -1 for one outside the file.
        const zip_int64_t to = zip_source_seek_compute_offset(o->at, end, data, len, &o->error);
        if (to < 0) return -1;
        o->at = static_cast<zip_uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(o->at);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&o->error, data, len);
    case ZIP_SOURCE_SUPPORTS:
        // The write commands in this list are what make the source usable as an archive's target.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK,
                                              ZIP_SOURCE_TELL, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
                                              ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_WRITE,
                                              ZIP_SOURCE_REMOVE, -1);
    default: zip_error_set(&o->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// An unnamed file in dir (the system's temporary directory when empty) for reading and writing;
// -1 when none can be made.
int openSpoolFile(const std::filesystem::path& dir)
{
    std::error_code ec;
    const std::filesystem::path where = dir.empty() ? std::filesystem::temp_directory_path(ec) : dir;
    if (ec) return -1;
    // O_TMPFILE makes a file that has no name and disappears when its descriptor is closed, so
    // nothing is left behind even if the program dies.
    const int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named one, removed at once.
    std::string name = (where / ".docx-body-XXXXXX").string();
    // mkostemp replaces the X's within name itself, so name afterwards holds the path to unlink.
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

}  // namespace

// The body as it is added, in a temporary file that is gone once closed.
class DocxDocument::Spool {
public:
    // A constructor cannot return the failure, so it is kept in failed_: later appends do nothing,
    // and flush reports it when the document is written.
    explicit Spool(const std::filesystem::path& dir) : fd_(openSpoolFile(dir)) { failed_ = fd_ < 0; }
    ~Spool()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    void append(std::string_view bytes)
    {
        if (failed_) return;
        pending_.append(bytes);
        // Counts the bytes still pending as well as those in the file; flush relies on this to
        // find its offset.
        size_ += bytes.size();
        if (pending_.size() >= kFlushAt) flush();
    }
    // Everything appended is in the file; false when the file failed.
    bool flush()
    {
        if (!failed_ && !pending_.empty()) {
            std::string_view rest = pending_;
            while (!rest.empty()) {
                // rest is the tail of everything appended, so it belongs at size_ minus its own
                // length. With size_ 70000 and 66000 pending, writing starts at 4000; after 60000
                // bytes the remaining 6000 go to 64000.
                const ssize_t w = ::pwrite(fd_, rest.data(), rest.size(), static_cast<off_t>(size_ - rest.size()));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    failed_ = true;
                    break;
                }
                rest.remove_prefix(static_cast<size_t>(w));
            }
        }
        // Cleared after a failure too: the body is then incomplete for good, and failed_ stays
        // set.
        pending_.clear();
        return !failed_;
    }
    // Sees just what is in the file, so flush must come first.
    bool read(char* to, size_t n, uint64_t offset) const { return readFully(fd_, to, n, static_cast<off_t>(offset)); }
    uint64_t size() const { return size_; }

private:
    // 64 KiB, which gathers many small paragraphs into one write.
    static constexpr size_t kFlushAt = size_t{1} << 16;
    int fd_;
    bool failed_;
    uint64_t size_ = 0;
    std::string pending_;
};

// A picture: its bytes, or the file they are read from when the archive is written.
struct DocxDocument::Picture {
    // An empty path marks a picture held in bytes; size and checksum are filled in for a picture
    // with a path.
    std::string bytes;
    std::string path;
    uint64_t size = 0, checksum = 0;
};

namespace {

// The main part: its head, the body (read by the function given), its tail.
using BodyRead = std::function<bool(char* to, size_t n, uint64_t offset)>;

// Presents three pieces as one run of bytes, so the body is never held in memory as a whole while
// the archive is written.
class DocumentReader final : public PartReader {
public:
    DocumentReader(std::string head, uint64_t bodySize, BodyRead body, std::string tail)
        : head_(std::move(head)), bodySize_(bodySize), body_(std::move(body)), tail_(std::move(tail))
    {
    }
    bool open() override
    {
        at_ = 0;
        return true;
    }
    bool read(char* to, size_t n) override
    {
        // One read may cross the borders. With a head of 500 bytes, a read of 100 at 450 takes 50
        // from the head and then 50 from the start of the body.
        const uint64_t bodyEnd = head_.size() + bodySize_;
        while (n > 0) {
            size_t take;
            if (at_ < head_.size()) {
                take = std::min<uint64_t>(n, head_.size() - at_);
                head_.copy(to, take, static_cast<size_t>(at_));
            } else if (at_ < bodyEnd) {
                take = static_cast<size_t>(std::min<uint64_t>(n, bodyEnd - at_));
                if (!body_(to, take, at_ - head_.size())) return false;
            } else {
                const uint64_t inTail = at_ - bodyEnd;
                // Reached when more is asked for than the three pieces hold, so the size given to
                // partSource must be exactly their sum.
                if (inTail >= tail_.size()) return false;
                take = std::min<uint64_t>(n, tail_.size() - inTail);
                tail_.copy(to, take, static_cast<size_t>(inTail));
            }
            to += take;
            n -= take;
            at_ += take;
        }
        return true;
    }

private:
    std::string head_;
    uint64_t bodySize_;
    BodyRead body_;
    std::string tail_;
    uint64_t at_ = 0;
};

}  // namespace

std::string xmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const size_t n = validSequence(text);
        if (n == 0) {
            out += kReplacement;
            // Skips a single byte, so decoding picks up again at the next one. A three-byte
            // character cut after two bytes gives two replacement characters.
            text.remove_prefix(1);
            continue;
        }
        // The characters that need escaping are all ASCII, so longer sequences are copied as they
        // are.
        if (n == 1) {
            switch (text[0]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += text[0];
            }
        } else {
            out.append(text.substr(0, n));
        }
        text.remove_prefix(n);
    }
    return out;
}

std::optional<PixelSize> pngSize(std::string_view bytes)
{
    // The length is given because the text contains zero bytes, which would otherwise end it
    // early.
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    // 24 bytes are the 16 compared here, then four of width and four of height.
    if (bytes.size() < 24 || bytes.substr(0, 16) != kSignature) return std::nullopt;
    const auto be32 = [&](size_t at) {
        unsigned v = 0;
        // PNG stores numbers with the highest byte first: 00 00 02 80 is 640.
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    const PixelSize size{be32(16), be32(20)};
    // PNG allows up to 2^31 - 1 either way; 0 is not a picture.
    if (size.width == 0 || size.height == 0 || size.width > 0x7FFFFFFFu || size.height > 0x7FFFFFFFu)
        return std::nullopt;
    return size;
}

DocxDocument::DocxDocument(const std::filesystem::path& spoolDir) : body_(std::make_unique<Spool>(spoolDir)) {}

// Defined here because deleting the Spool needs its complete type, which this file holds.
DocxDocument::~DocxDocument() = default;

void DocxDocument::setPage(double width, double height, double margin)
{
    // Kept in whole twips, the unit documentTail prints. Pictures already added keep the size they
    // were given for the earlier page.
    pageWidth_ = twips(width);
    pageHeight_ = twips(height);
    margin_ = twips(margin);
}

void DocxDocument::setHeader(std::string_view text) { header_ = text; }

void DocxDocument::append(const std::string& xml)
{
    body_->append(xml);
    // Remembers how the body ends at this point, because the spool is not read back to find out;
    // documentTail adds a closing paragraph when this is false.
    endsWithParagraph_ = xml.ends_with("</w:p>");
}

void DocxDocument::paragraph(std::string_view text, bool pageBreak)
{
    // An empty text gives a paragraph without a run, which shows as a blank line.
    append(paragraphXml(runXml(text), pageBreak));
}

void DocxDocument::heading(std::string_view text, bool pageBreak)
{
    // Bold, 16 pt.
    append(paragraphXml(runXml(text, 32, true), pageBreak));
}

void DocxDocument::banner(std::string_view text, bool pageBreak)
{
    // Bold, red, 24 pt (sizes are in half-points).
    append(paragraphXml("<w:r><w:rPr><w:b/><w:color w:val=\"FF0000\"/><w:sz w:val=\"48\"/></w:rPr>"
                        "<w:t xml:space=\"preserve\">" + xmlText(text) + "</w:t></w:r>",
                        pageBreak));
}

bool DocxDocument::picture(std::string png, double maxHeight)
{
    const std::optional<PixelSize> px = pngSize(png);
    if (!px) return false;
    // The size has been read before the bytes are moved away. The picture must be in the list
    // before addPicture runs, which derives its number from the list's length.
    pictures_.push_back({std::move(png), {}, 0, 0});
    return addPicture(*px, maxHeight);
}

bool DocxDocument::pictureFile(const std::string& path, double maxHeight, size_t maxBytes)
{
    std::string refusal;
    const int fd = openRegularFile(path, &refusal);
    if (fd < 0) return false;
    // Read through in pieces: the header gives the size, and the rest must read to its end
    // within the limit; it is read again for the archive, and must then be the same.
    std::string head;
    uint64_t size = 0;
    Checksum sum;
    bool ended = false, failed = false;
    char piece[1 << 16];
    // Only a read that returns 0 proves the end. If the limit stops the loop instead, ended stays
    // false and the file is refused.
    while (size < maxBytes) {
        const ssize_t n = ::read(fd, piece, std::min(sizeof piece, maxBytes - static_cast<size_t>(size)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) {
            ended = true;
            break;
        }
        // Collects the 24 bytes pngSize needs, even when the first reads return fewer.
        if (head.size() < 24) head.append(piece, std::min<size_t>(static_cast<size_t>(n), 24 - head.size()));
        sum.add(piece, static_cast<size_t>(n));
        size += static_cast<uint64_t>(n);
    }
    // close comes first in the condition, so the descriptor is released on every outcome.
    if (::close(fd) != 0 || failed || !ended) return false;
    const std::optional<PixelSize> px = pngSize(head);
    if (!px) return false;
    // Just the path is kept, so the file must stay in place, unchanged, until the document has
    // been written.
    pictures_.push_back({{}, path, size, sum.value()});
    return addPicture(*px, maxHeight);
}

bool DocxDocument::addPicture(const PixelSize& px, double maxHeight)
{
    // Fits the picture to the width between the margins, enlarging a small one too, then shrinks
    // it if it is too high. With 6.5 inches of text width, 1300 by 800 pixels give a height of 4;
    // a maxHeight of 3 then makes the width 4.875.
    double width = static_cast<double>(pageWidth_ - 2 * margin_) / kTwipsPerInch;
    double height = width * px.height / px.width;
    if (height > maxHeight) {
        height = maxHeight;
        width = height * px.width / px.height;
    }
    const std::string cx = std::to_string(std::lround(width * kEmuPerInch));
    const std::string cy = std::to_string(std::lround(height * kEmuPerInch));
    const std::string n = std::to_string(pictures_.size());   // drawing ids are unique per document
    // The list already includes this picture, hence the -1: the first one gets rId3, the id
    // documentRelsXml assigns to image1.png.
    const std::string rel = "rId" + std::to_string(kFirstImageRel + static_cast<int>(pictures_.size()) - 1);
    append(paragraphXml(
        "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
        "<wp:extent cx=\"" + cx + "\" cy=\"" + cy + "\"/>"
        "<wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
        "<wp:docPr id=\"" + n + "\" name=\"Picture " + n + "\"/>"
        "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
        "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + n + "\" name=\"image" + n + ".png\"/><pic:cNvPicPr/></pic:nvPicPr>"
        "<pic:blipFill><a:blip r:embed=\"" + rel + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
        "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + cx + "\" cy=\"" + cy + "\"/></a:xfrm>"
        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>"));
    return true;
}

void DocxDocument::table(const std::vector<double>& widths, const std::vector<std::vector<std::string>>& rows,
                         double points, bool boldFirstRow)
{
    // Word counts font sizes in half-points, so 10.5 points are 21. 0 leaves the size to the
    // document's default.
    const int halfPoints = points > 0 ? static_cast<int>(std::lround(points * 2)) : 0;
    std::vector<std::string> w;
    long total = 0;
    for (double inches : widths) {
        w.push_back(std::to_string(twips(inches)));
        // Adds up the rounded widths instead of rounding the sum, so the table's width equals that
        // of its columns exactly.
        total += twips(inches);
    }
    std::string x = "<w:tbl><w:tblPr><w:tblW w:w=\"" + std::to_string(total) + "\" w:type=\"dxa\"/><w:tblBorders>";
    // Border widths are in eighths of a point, so 4 draws a line of half a point.
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        x += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
    x += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>";
    for (const std::string& col : w) x += "<w:gridCol w:w=\"" + col + "\"/>";
    x += "</w:tblGrid>";
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<std::string>& row = rows[r];
        x += "<w:tr>";
        // The number of columns comes from widths: a short row is filled up with empty cells, and
        // texts beyond the last column are left out.
        for (size_t c = 0; c < w.size(); ++c) {
            // Every cell holds a paragraph, even an empty one: Word insists.
            x += "<w:tc><w:tcPr><w:tcW w:w=\"" + w[c] + "\" w:type=\"dxa\"/></w:tcPr>" +
                 paragraphXml(runXml(c < row.size() ? row[c] : std::string(), halfPoints, boldFirstRow && r == 0)) +
                 "</w:tc>";
        }
        x += "</w:tr>";
    }
    x += "</w:tbl>";
    append(x);
}

std::string DocxDocument::documentHead() const
{
    std::string x = kXmlDecl;
    // Declares the prefixes addPicture uses without declaring them itself (wp, a, pic and r);
    // without them the part would not be well-formed XML.
    x += std::string("<w:document xmlns:w=\"") + kNsW + "\" xmlns:r=\"" + kNsR +
         "\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
         " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
         " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>";
    return x;
}

std::string DocxDocument::documentTail() const
{
    // The body ends with a paragraph (Word refuses a body that ends with a table), then the
    // section: the header reference comes before the page size and margins.
    std::string x;
    if (!endsWithParagraph_) x += paragraphXml("");
    const std::string m = std::to_string(margin_);
    // Puts header and footer half a margin from the page edge: a margin of 1440 twips gives 720.
    const std::string headerDistance = std::to_string(margin_ / 2);
    x += "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId2\"/>"
         "<w:pgSz w:w=\"" + std::to_string(pageWidth_) + "\" w:h=\"" + std::to_string(pageHeight_) + "\"/>"
         "<w:pgMar w:top=\"" + m + "\" w:right=\"" + m + "\" w:bottom=\"" + m + "\" w:left=\"" + m +
         "\" w:header=\"" + headerDistance + "\" w:footer=\"" + headerDistance + "\" w:gutter=\"0\"/>"
         "</w:sectPr></w:body></w:document>";
    return x;
}

std::string DocxDocument::documentXml() const
{
    std::string body(static_cast<size_t>(body_->size()), '\0');
    // size() already counts pending bytes, so they must be flushed before the read can fill the
    // whole string. An empty result means the spool failed.
    if (!body_->flush() || !body_->read(body.data(), body.size(), 0)) return {};
    return documentHead() + body + documentTail();
}

bool DocxDocument::write(SafeFile& out) const
{
    // Brings the last pending bytes into the file, which the document reader reads from later, and
    // stops here if the spool failed at any earlier point.
    if (!body_->flush()) return false;
    // Declared before archive, so it is destroyed after it: on an early return, discarding the
    // archive can still call outputCallback with this state.
    ArchiveOutput output{out};
    zip_error_init(&output.error);
    struct ErrorEnd {
        zip_error_t& e;
        ~ErrorEnd() { zip_error_fini(&e); }
    } errorEnd{output.error};

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_function_create(outputCallback, &output, &error);
    zip_error_fini(&error);
    if (!target) return false;
    zip_error_init(&error);
    std::unique_ptr<zip_t, ZipDeleter> archive(zip_open_from_source(target, ZIP_TRUNCATE, &error));
    zip_error_fini(&error);
    if (!archive) {
        // A failed open leaves the target with the caller; after a successful one the archive
        // frees it.
        zip_source_free(target);
        return false;
    }

    // The small parts live until the archive is closed: libzip reads them then.
    const std::string parts[] = {contentTypesXml(!pictures_.empty()), packageRelsXml(),
                                 documentRelsXml(pictures_.size()), stylesXml(), headerXml(header_)};
    // Goes with parts index by index, so the two lists must keep the same order.
    const char* names[] = {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/styles.xml",
                           "word/header1.xml"};
    const auto add = [&](const char* name, zip_source_t* s, bool store) {
        if (!s) return false;
        // On success the archive takes over the source; on failure it is still ours and has to be
        // freed.
        const zip_int64_t index = zip_file_add(archive.get(), name, s, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(s);
            return false;
        }
        // Pictures are compressed already.
        return !store || zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0;
    };
    const auto buffer = [&](const std::string& bytes) {
        // The final 0 means libzip neither copies nor frees the bytes, so the string must stay
        // alive and unchanged until zip_close.
        return zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
    };
    const Spool& body = *body_;
    std::string head = documentHead(), tail = documentTail();
    // Summed up before head and tail are moved into the reader, which leaves them without their
    // contents.
    const uint64_t documentSize = head.size() + body.size() + tail.size();
    auto document = std::make_unique<DocumentReader>(
        std::move(head), body.size(), [&body](char* to, size_t n, uint64_t at) { return body.read(to, n, at); },
        std::move(tail));
    // The content types and package relationships go in first, then the document; the loop below
    // continues with the remaining small parts at index 2.
    if (!add(names[0], buffer(parts[0]), false) || !add(names[1], buffer(parts[1]), false) ||
        !add("word/document.xml", partSource(archive.get(), std::move(document), documentSize), false))
        return false;
    for (size_t i = 2; i < std::size(parts); ++i)
        if (!add(names[i], buffer(parts[i]), false)) return false;
    for (size_t i = 0; i < pictures_.size(); ++i) {
        const Picture& p = pictures_[i];
        // Pictures held in memory are read from pictures_ itself, while files are opened again and
        // checked as they are read.
        zip_source_t* s = p.path.empty() ? buffer(p.bytes)
                                         : partSource(archive.get(),
                                                      std::make_unique<PictureFileReader>(p.path, p.size, p.checksum),
                                                      p.size);
        if (!add(("word/media/image" + std::to_string(i + 1) + ".png").c_str(), s, true)) return false;
    }
    // This is where libzip reads every source, compresses and writes, so a failed read, a changed
    // picture or a full disk shows up here. After a failure the archive is still open, and its
    // deleter discards it.
    if (zip_close(archive.get()) != 0) return false;
    archive.release();   // closed: nothing left to discard
    return true;
}

}  // namespace kelvaro
