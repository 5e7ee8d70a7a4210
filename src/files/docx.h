// A word-processor document in Office Open XML (.docx), built paragraph by paragraph and
// table by table, then zipped into the file. Word and LibreOffice both read it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

// Text made safe for XML character data and attribute values: markup characters escaped,
// bytes that are not valid UTF-8 and characters XML does not allow shown as U+FFFD.
std::string xmlText(std::string_view text);

// A PNG's width and height in pixels from its header; nothing when the bytes are not a PNG.
struct PixelSize {
    unsigned width = 0, height = 0;
};
std::optional<PixelSize> pngSize(std::string_view bytes);

class SafeFile;

// The document is built on disk, not in memory: its body goes to an unnamed temporary file as it
// is added, and a picture given as a file is read again from it when the archive is written. The
// memory a document takes does not grow with its pages.
class DocxDocument {
public:
    // The body's temporary file is made in spoolDir: the directory the document is written to,
    // or the system's temporary directory when empty.
    explicit DocxDocument(const std::filesystem::path& spoolDir = {});
    ~DocxDocument();
    DocxDocument(const DocxDocument&) = delete;
    DocxDocument& operator=(const DocxDocument&) = delete;

    // The page in inches, with one margin on all four sides. Letter with 1 inch by default.
    void setPage(double width, double height, double margin);
    // One line of text at the top of every page.
    void setHeader(std::string_view text);

    // A paragraph of text (empty: an empty line). pageBreak puts a page break before its
    // text, so the paragraph starts the next page.
    void paragraph(std::string_view text = {}, bool pageBreak = false);
    // A paragraph of text as a heading, in large bold letters; pageBreak as above.
    void heading(std::string_view text, bool pageBreak = false);
    // A paragraph of text in large red bold letters, to be seen across a page; pageBreak as above.
    void banner(std::string_view text, bool pageBreak = false);
    // A paragraph holding the picture inline, as wide as the text allows and at most
    // maxHeight inches high, in proportion. False when the bytes are not a PNG: nothing added.
    // The bytes are kept until the archive is written.
    bool picture(std::string png, double maxHeight);
    // The same with the picture in a PNG file, read whole now (to size it and to know that it
    // reads) and again when the archive is written. False when it is no regular file, does not
    // read, holds maxBytes or more, or is not a PNG: nothing added.
    bool pictureFile(const std::string& path, double maxHeight, size_t maxBytes);
    // A table with fixed column widths in inches and single borders; each row has one text per
    // column. Follow a table with a paragraph: two tables in a row would merge. points above 0
    // sets the size of its text; boldFirstRow sets its first row in bold, as column titles.
    void table(const std::vector<double>& widths, const std::vector<std::vector<std::string>>& rows,
               double points = 0, bool boldFirstRow = false);

    // Writes the .docx file's bytes to out, made and not yet committed. False when the body's
    // temporary file failed, the archive could not be made or written, or a picture file is no
    // longer the one added.
    bool write(SafeFile& out) const;

    // The main part's XML, as write() stores it (for tests).
    std::string documentXml() const;

private:
    struct Picture;
    class Spool;

    bool addPicture(const PixelSize& px, double maxHeight);
    void append(const std::string& xml);
    std::string documentHead() const;
    std::string documentTail() const;

    long pageWidth_ = 12240, pageHeight_ = 15840, margin_ = 1440;   // twips
    std::string header_;
    std::unique_ptr<Spool> body_;
    bool endsWithParagraph_ = false;
    std::vector<Picture> pictures_;     // word/media/image<n>.png
};

}  // namespace kelvaro
