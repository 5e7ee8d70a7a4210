// A word-processor document in Office Open XML (.docx), built paragraph by paragraph and
// table by table, then zipped into the bytes of the file. Word and LibreOffice both read it.
#pragma once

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

class DocxDocument {
public:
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
    bool picture(std::string png, double maxHeight);
    // A table with fixed column widths in inches and single borders; each row has one text per
    // column. Follow a table with a paragraph: two tables in a row would merge. points above 0
    // sets the size of its text; boldFirstRow sets its first row in bold, as column titles.
    void table(const std::vector<double>& widths, const std::vector<std::vector<std::string>>& rows,
               double points = 0, bool boldFirstRow = false);

    // The .docx file's bytes; nothing when the archive could not be made.
    std::optional<std::string> zip() const;

    // The main part's XML, as zip() stores it (for tests).
    std::string documentXml() const;

private:
    long pageWidth_ = 12240, pageHeight_ = 15840, margin_ = 1440;   // twips
    std::string header_;
    std::string body_;
    std::vector<std::string> images_;   // PNG bytes, word/media/image<n>.png
};

}  // namespace kelvaro
