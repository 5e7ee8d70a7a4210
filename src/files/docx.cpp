#include "files/docx.h"

#include <zip.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace kelvaro {

namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr double kEmuPerInch = 914400.0;

// Relationship ids: styles and header first, pictures after them.
constexpr int kFirstImageRel = 3;

long twips(double inches) { return std::lround(inches * kTwipsPerInch); }

constexpr char kXmlDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char kNsW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr char kNsR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kRelType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

constexpr char kReplacement[] = "\xEF\xBF\xBD";   // U+FFFD

// The length of the valid UTF-8 sequence at the start of s that XML allows, or 0.
size_t validSequence(std::string_view s)
{
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;   // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;          // no UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    if (n == 3 && c == 0xEF && b(1) == 0xBF && b(2) >= 0xBE) return 0;   // U+FFFE, U+FFFF
    return n;
}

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
    return (x += "<w:t xml:space=\"preserve\">") += xmlText(text) + "</w:t></w:r>";
}

std::string contentTypesXml(bool hasImages)
{
    std::string x = kXmlDecl;
    x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    if (hasImages) x += "<Default Extension=\"png\" ContentType=\"image/png\"/>";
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
    rel(1, "styles", "styles.xml");
    rel(2, "header", "header1.xml");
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

struct ZipDeleter {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceDeleter {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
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
            text.remove_prefix(1);
            continue;
        }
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
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    if (bytes.size() < 24 || bytes.substr(0, 16) != kSignature) return std::nullopt;
    const auto be32 = [&](size_t at) {
        unsigned v = 0;
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    const PixelSize size{be32(16), be32(20)};
    // PNG allows up to 2^31 - 1 either way; 0 is not a picture.
    if (size.width == 0 || size.height == 0 || size.width > 0x7FFFFFFFu || size.height > 0x7FFFFFFFu)
        return std::nullopt;
    return size;
}

void DocxDocument::setPage(double width, double height, double margin)
{
    pageWidth_ = twips(width);
    pageHeight_ = twips(height);
    margin_ = twips(margin);
}

void DocxDocument::setHeader(std::string_view text) { header_ = text; }

void DocxDocument::paragraph(std::string_view text, bool pageBreak)
{
    body_ += paragraphXml(runXml(text), pageBreak);
}

void DocxDocument::heading(std::string_view text, bool pageBreak)
{
    // Bold, 16 pt.
    body_ += paragraphXml(runXml(text, 32, true), pageBreak);
}

void DocxDocument::banner(std::string_view text, bool pageBreak)
{
    // Bold, red, 24 pt (sizes are in half-points).
    body_ += paragraphXml("<w:r><w:rPr><w:b/><w:color w:val=\"FF0000\"/><w:sz w:val=\"48\"/></w:rPr>"
                          "<w:t xml:space=\"preserve\">" + xmlText(text) + "</w:t></w:r>",
                          pageBreak);
}

bool DocxDocument::picture(std::string png, double maxHeight)
{
    const std::optional<PixelSize> px = pngSize(png);
    if (!px) return false;
    double width = static_cast<double>(pageWidth_ - 2 * margin_) / kTwipsPerInch;
    double height = width * px->height / px->width;
    if (height > maxHeight) {
        height = maxHeight;
        width = height * px->width / px->height;
    }
    const std::string cx = std::to_string(std::lround(width * kEmuPerInch));
    const std::string cy = std::to_string(std::lround(height * kEmuPerInch));
    images_.push_back(std::move(png));
    const std::string n = std::to_string(images_.size());   // drawing ids are unique per document
    const std::string rel = "rId" + std::to_string(kFirstImageRel + static_cast<int>(images_.size()) - 1);
    body_ += paragraphXml(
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
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
    return true;
}

void DocxDocument::table(const std::vector<double>& widths, const std::vector<std::vector<std::string>>& rows,
                         double points, bool boldFirstRow)
{
    const int halfPoints = points > 0 ? static_cast<int>(std::lround(points * 2)) : 0;
    std::vector<std::string> w;
    long total = 0;
    for (double inches : widths) {
        w.push_back(std::to_string(twips(inches)));
        total += twips(inches);
    }
    std::string x = "<w:tbl><w:tblPr><w:tblW w:w=\"" + std::to_string(total) + "\" w:type=\"dxa\"/><w:tblBorders>";
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        x += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
    x += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>";
    for (const std::string& col : w) x += "<w:gridCol w:w=\"" + col + "\"/>";
    x += "</w:tblGrid>";
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<std::string>& row = rows[r];
        x += "<w:tr>";
        for (size_t c = 0; c < w.size(); ++c) {
            // Every cell holds a paragraph, even an empty one: Word insists.
            x += "<w:tc><w:tcPr><w:tcW w:w=\"" + w[c] + "\" w:type=\"dxa\"/></w:tcPr>" +
                 paragraphXml(runXml(c < row.size() ? row[c] : std::string(), halfPoints, boldFirstRow && r == 0)) +
                 "</w:tc>";
        }
        x += "</w:tr>";
    }
    x += "</w:tbl>";
    body_ += x;
}

std::string DocxDocument::documentXml() const
{
    std::string x = kXmlDecl;
    x += std::string("<w:document xmlns:w=\"") + kNsW + "\" xmlns:r=\"" + kNsR +
         "\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
         " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
         " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>";
    x += body_;
    // The body ends with a paragraph (Word refuses a body that ends with a table), then the
    // section: the header reference comes before the page size and margins.
    if (body_.size() < 6 || body_.compare(body_.size() - 6, 6, "</w:p>") != 0) x += paragraphXml("");
    const std::string m = std::to_string(margin_);
    const std::string headerDistance = std::to_string(margin_ / 2);
    x += "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId2\"/>"
         "<w:pgSz w:w=\"" + std::to_string(pageWidth_) + "\" w:h=\"" + std::to_string(pageHeight_) + "\"/>"
         "<w:pgMar w:top=\"" + m + "\" w:right=\"" + m + "\" w:bottom=\"" + m + "\" w:left=\"" + m +
         "\" w:header=\"" + headerDistance + "\" w:footer=\"" + headerDistance + "\" w:gutter=\"0\"/>"
         "</w:sectPr></w:body></w:document>";
    return x;
}

std::optional<std::string> DocxDocument::zip() const
{
    // The parts live until the archive is closed: libzip reads them then.
    const std::string parts[] = {contentTypesXml(!images_.empty()), packageRelsXml(), documentXml(),
                                 documentRelsXml(images_.size()), stylesXml(), headerXml(header_)};
    const char* names[] = {"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                           "word/_rels/document.xml.rels", "word/styles.xml", "word/header1.xml"};

    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceDeleter> memory(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!memory) return std::nullopt;
    zip_error_init(&error);
    std::unique_ptr<zip_t, ZipDeleter> archive(zip_open_from_source(memory.get(), ZIP_TRUNCATE, &error));
    zip_error_fini(&error);
    if (!archive) return std::nullopt;
    zip_source_keep(memory.get());   // the archive's close writes here and lets go; we read it after

    const auto add = [&](const char* name, const std::string& bytes, bool store) {
        zip_source_t* s = zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
        if (!s) return false;
        const zip_int64_t index = zip_file_add(archive.get(), name, s, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(s);
            return false;
        }
        // Pictures are compressed already.
        return !store || zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0;
    };
    for (size_t i = 0; i < std::size(parts); ++i)
        if (!add(names[i], parts[i], false)) return std::nullopt;
    for (size_t i = 0; i < images_.size(); ++i)
        if (!add(("word/media/image" + std::to_string(i + 1) + ".png").c_str(), images_[i], true)) return std::nullopt;
    if (zip_close(archive.get()) != 0) return std::nullopt;
    archive.release();   // closed: nothing left to discard

    zip_stat_t stat;
    if (zip_source_stat(memory.get(), &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return std::nullopt;
    std::string out(static_cast<size_t>(stat.size), '\0');
    if (zip_source_open(memory.get()) != 0) return std::nullopt;
    const zip_int64_t got = zip_source_read(memory.get(), out.data(), stat.size);
    zip_source_close(memory.get());
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) return std::nullopt;
    return out;
}

}  // namespace kelvaro
