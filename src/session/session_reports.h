// Closing a session writes its reports: the .docx, one page per logged reading, and the PDF
// beside it. Each answers with its result and the message to say; the program says it.
#pragma once

#include <string>
#include <vector>

#include "base/message_text.h"
#include "files/pdf_report.h"
#include "files/safe_file.h"
#include "files/session_report.h"

namespace kelvaro {

// The .docx report of source's log at its report path. 1 written; -1 the document could not be
// written (nothing is left under the report's name); -2 the log does not open. A failure is
// added to *said.
int writeSessionReport(const ReportSource& source, const FileFaults& faults, std::vector<CapturedMessage>* said);

// The PDF report at path: 1 written; 0 no renderer; -1 not drawn, -2 the log does not open, -3
// not written (nothing left under the name). A failure is added to *said.
int writeSessionPdf(const ReportSource& source, const std::string& path, PdfPaper paper, PdfRenderer* renderer,
                    const FileFaults& faults, std::vector<CapturedMessage>* said);

}  // namespace kelvaro
