// The PDF report drawn by Qt's PDF writer: a cover with the session's summary, the table of
// every reading and the sign-off block, then a page per reading with its data table and its
// graph drawn as vectors. Text is real text in an embedded font; the file is PDF/A-1b with the
// session in its title.
#pragma once

#include <string>

#include "files/pdf_report.h"

namespace kelvaro {

class QtPdfRenderer final : public PdfRenderer {
public:
    // Needs a QGuiApplication (fonts); any thread.
    std::string render(const PdfReport& report) override;
};

// The paper a description asks for, the locale's made definite: Letter where the locale
// measures in US units, else A4.
PdfPaper definitePaper(PdfPaper paper);

}  // namespace kelvaro
