#include "session/report.h"

#include "core/program.h"
#include "files/exports.h"

namespace kelvaro {

// The document itself is not written yet: the session closes the same without it.
int saveReport(Program&)
{
    return -1;
}

int showReport(Program& p)
{
    p.desktop.openDocument(inWorkDir(p, p.state.session.reportPath));
    return 1;
}

}  // namespace kelvaro
