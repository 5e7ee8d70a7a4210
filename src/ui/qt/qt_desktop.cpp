/*
 * Turns the program's requests for questions, files, pictures and printouts into Qt dialogs and
 * painting. A popup builds its dialog over the main window, lifts the wait cursor with a
 * NormalCursor, and blocks in exec() until the operator answers; a refusal comes back as 0 or
 * nullopt. Pictures and printouts share panelImage(), which syncs the window before it renders.
 * QtDesktopPump works beside them: its wake callback may run on another thread, so it and the pump
 * share a mutex-guarded Link that outlives the pump and tells late calls to do nothing.
 */
#include "ui/qt/qt_desktop.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "ui/qt/qt_busy_cursor.h"
#include "ui/qt/qt_look.h"
#include "ui/qt/qt_main_window.h"
#include "ui/qt/qt_panel_view.h"
#include "ui/panel_ids.h"
#include "ui/qt/qt_reason_dialog.h"

namespace kelvaro {

namespace {

// "*.kelvaro;*.csv" -> "KELVARO files (*.kelvaro)", "CSV files (*.csv)", then all files. An entry
// already in the "Name (patterns)" form, such as "Configuration File (*.ini)", stays as it is.
QStringList nameFilters(const std::string& typeList)
{
    QStringList filters;
    for (const QString& part : toQString(typeList).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pattern = part.trimmed();
        // SkipEmptyParts drops the gap in "a;;b"; this drops a part that holds only blanks.
        if (pattern.isEmpty()) continue;
        if (pattern.contains(QLatin1Char('(')) && pattern.endsWith(QLatin1Char(')'))) {
            filters << pattern;
            continue;
        }
        // "*.csv" has the suffix "csv" and becomes "CSV files (*.csv)". "*" has none and "*.*" has
        // the suffix "*", so both are named just "Files".
        const QString suffix = QFileInfo(pattern).suffix();
        const QString name = suffix.isEmpty() || suffix.contains(QLatin1Char('*')) ? QStringLiteral("Files")
                                                                                      : suffix.toUpper() + QStringLiteral(" files");
        filters << QStringLiteral("%1 (%2)").arg(name, pattern);
    }
    // Added even for an empty type list, so the result has at least one entry, which
    // fileSelectPopup() needs for its first().
    filters << QStringLiteral("All files (*)");
    return filters;
}

// The suffix a filter such as "CSV files (*.csv)" asks for (that of its first pattern), empty
// for wildcards.
QString filterSuffix(const QString& filter)
{
    // The last bracket counts, since the name may hold brackets too. "Data (raw) (*.csv *.txt)"
    // leaves "*.csv *.txt" once the closing bracket is chopped, then "*.csv", then "csv".
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const QString patterns = filter.mid(open + 1).chopped(1).trimmed();
    const QString pattern = patterns.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const QString suffix = QFileInfo(pattern).suffix();
    return suffix.contains(QLatin1Char('*')) ? QString() : suffix;
}

}  // namespace

QtDesktop::QtDesktop(QtMainWindow& window) : window_(window) {}

void QtDesktop::placeOverBottomStrip(QWidget& dialog)
{
    const QWidget* strip = window_.controlWidget(PANEL, PANEL_PANELBOTTOM);
    if (!strip || !strip->isVisible() || !dialog.isVisible()) return;
    // Works in screen coordinates, as move() does for a top-level dialog. With a strip from 800 to
    // 999, a frame 150 high goes to 999 - 150 - 4 = 845; one 300 high would start at 695, so max()
    // holds it at 800, clear of what lies above the strip.
    const QRect area(strip->mapToGlobal(QPoint(0, 0)), strip->size());
    const QRect frame = dialog.frameGeometry();
    // The strip is in the window, which fits its screen: so does a dialog placed within it.
    const QPoint at(area.left() + 8, std::max(area.top(), area.bottom() - frame.height() - 4));
    if (at != frame.topLeft()) dialog.move(at);
}

void QtDesktop::messagePopup(const std::string& title, const std::string& text)
{
    QMessageBox box(QMessageBox::Information, toQString(title), toQString(text), QMessageBox::Ok, &window_);
    // Modal to the main window only: the simulated bench's window stays usable meanwhile.
    box.setWindowModality(Qt::WindowModal);
    // Has to be a named object that lives through exec(): a temporary would put the wait cursor
    // back before the box opens.
    const NormalCursor asking;
    box.exec();
}

int QtDesktop::confirmPopup(const std::string& title, const std::string& text, bool noByDefault)
{
    QMessageBox box(QMessageBox::Question, toQString(title), toQString(text), QMessageBox::Yes | QMessageBox::No,
                    &window_);
    // The default button is the one Enter presses, so noByDefault guards a question against a
    // hasty Enter.
    box.setDefaultButton(noByDefault ? QMessageBox::No : QMessageBox::Yes);
    box.setWindowModality(Qt::WindowModal);
    const NormalCursor asking;
    // Escape or closing the box counts as No, hence 0.
    return box.exec() == QMessageBox::Yes ? 1 : 0;
}

std::optional<std::string> QtDesktop::textPopup(const std::string& title, const std::string& text,
                                                const std::string& initial)
{
    QInputDialog dialog(&window_);
    dialog.setWindowTitle(toQString(title));
    dialog.setLabelText(toQString(text));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(toQString(initial));
    dialog.setWindowModality(Qt::WindowModal);
    // Placed once it shows, when its frame is known.
    QTimer::singleShot(0, &dialog, [this, &dialog] { placeOverBottomStrip(dialog); });
    const NormalCursor asking;
    // A cancelled dialog gives nullopt, an accepted blank line an empty string, so the caller can
    // tell the two apart.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

std::optional<std::string> QtDesktop::secretPopup(const std::string& title, const std::string& text)
{
    QInputDialog dialog(&window_);
    dialog.setWindowTitle(toQString(title));
    dialog.setLabelText(toQString(text));
    dialog.setInputMode(QInputDialog::TextInput);
    // Nothing of what is typed shows, and nothing is offered to copy or complete.
    dialog.setTextEchoMode(QLineEdit::Password);
    // The echo mode hides the text in the field only; the hints ask the input method, such as an
    // on-screen keyboard, not to show, store or predict it.
    dialog.setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    dialog.setWindowModality(Qt::WindowModal);
    // The zero timer fires inside exec()'s event loop, after the dialog is shown; run directly
    // here, placeOverBottomStrip() would find it invisible and return. With the dialog as context
    // the call is dropped if the dialog is gone, so the captured reference stays valid.
    QTimer::singleShot(0, &dialog, [this, &dialog] { placeOverBottomStrip(dialog); });
    const NormalCursor asking;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

std::optional<std::string> QtDesktop::reasonPopup(const std::string& title, const std::string& text,
                                                  const std::vector<std::string>& reasons)
{
    QStringList list;
    for (const std::string& r : reasons) list << toQString(r);
    QtReasonDialog dialog(toQString(title), toQString(text), list, &window_);
    dialog.setWindowModality(Qt::WindowModal);
    const NormalCursor asking;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.reason().toStdString();
}

std::optional<std::string> QtDesktop::fileSelectPopup(const FileDialogRequest& request)
{
    QFileDialog dialog(&window_, toQString(request.title), toQString(request.defaultDirectory));
    // Set before the other properties, as Qt asks, because it decides which kind of dialog they
    // apply to.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, !request.allowNewFolders);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile lets the operator type a name that does not exist yet; opening demands an existing
    // file.
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = nameFilters(request.typeList);
    dialog.setNameFilters(filters);
    if (request.save) {
        // A name typed without a suffix gets the one of the chosen file type.
        dialog.setDefaultSuffix(filterSuffix(filters.first()));
        // For "*.csv;*.txt" the suffix starts as "csv" and becomes "txt" when that type is picked.
        // "All files (*)" gives an empty one, so a typed name then stays as it is.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog](const QString& filter) { dialog.setDefaultSuffix(filterSuffix(filter)); });
    }
    if (!request.defaultName.empty()) dialog.selectFile(toQString(request.defaultName));
    const NormalCursor asking;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(chosen.first()).toStdString();
}

QImage QtDesktop::panelImage(int panel, double scale)
{
    window_.syncNow();
    QtPanelView* view = window_.panelView(panel);
    if (!view || view->width() <= 0 || view->height() <= 0) return {};
    // At scale 2 a panel of 800 by 600 gets 1600 by 1200 pixels. The device pixel ratio keeps the
    // painter's coordinates at 800 by 600, so the panel fills the image in finer detail, not one
    // corner of it.
    QImage image(view->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels, so it is filled before the view is painted over it.
    image.fill(toQColor(view->def().background));
    view->render(&image);
    // Back to 1, so that later drawing and saving take the image at its plain pixel size.
    image.setDevicePixelRatio(1.0);
    return image.convertToFormat(QImage::Format_RGB32);
}

std::string QtDesktop::panelPicture(int panel)
{
    const QImage image = panelImage(panel);
    QByteArray png;
    QBuffer buffer(&png);
    // Each failure ends in an empty string. The checks run left to right, so nothing is encoded
    // for a null image or an unopened buffer.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
    return png.toStdString();
}

int QtDesktop::printPanel(int panel, const PrintRequest& request)
{
    // The result is 1 when printed, 0 when the operator cancels the printer dialog and -1 when
    // there is no image or the painter fails.
    QPrinter printer(QPrinter::HighResolution);
    if (request.showPrinterDialog) {
        QPrintDialog dialog(&printer, &window_);
        // Scoped to the dialog, so a wait cursor set by the caller is back while the panel is
        // rendered and printed.
        const NormalCursor asking;
        if (dialog.exec() != QDialog::Accepted) return 0;
    }
    const QImage image = panelImage(panel, 2.0);
    if (image.isNull()) return -1;

    QPainter painter;
    if (!painter.begin(&printer)) return -1;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The panel keeps its proportions. An image of 1600 by 1200 has aspect 0.75: fitted to a page
    // height of 3000 it is 4000 wide, fitted to a page width of 2000 it is 1500 high. The null
    // check above rules out a zero width.
    const double aspect = double(image.height()) / double(image.width());
    QSizeF size;
    if (request.fit == PrintFit::WholePaperHeight) size = QSizeF(page.height() / aspect, page.height());
    else size = QSizeF(page.width(), page.width() * aspect);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
    return painter.end() ? 1 : -1;
}

bool QtDesktop::openDocument(const std::string& path)
{
    // fromLocalFile() escapes characters such as "#" and "%", which would otherwise be read as URL
    // syntax.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(path)));
}

QtDesktopPump::QtDesktopPump(Desktop& desktop, QObject* guiContext)
    : desktop_(desktop), link_(std::make_shared<Link>())
{
    link_->desktop = &desktop;
    link_->context = guiContext;
    // The callback holds its own share of the Link and not the pump, so a copy still running after
    // the pump is gone touches valid memory.
    desktop.setWakeGui([link = link_] {
        // Held while the event is posted, so the destructor cannot clear the context halfway. The
        // queued call only posts and returns; serveRequests() does not run under this lock.
        std::lock_guard lock(link->mutex);
        if (!link->context) return;
        QMetaObject::invokeMethod(
            link->context,
            [link] {
                Desktop* d = nullptr;
                {
                    // Only the pointer is read under the lock. Serving with it held would block
                    // any thread that wakes the GUI meanwhile, and would deadlock on a wake from
                    // this same thread.
                    std::lock_guard inner(link->mutex);
                    d = link->desktop;
                }
                if (d) d->serveRequests();
            },
            Qt::QueuedConnection);
    });
}

QtDesktopPump::~QtDesktopPump()
{
    {
        // Cleared before the callback is removed: events already queued then find no desktop and
        // do nothing, and a late wake finds no context and posts nothing.
        std::lock_guard lock(link_->mutex);
        link_->desktop = nullptr;
        link_->context = nullptr;
    }
    desktop_.setWakeGui({});
}

void QtDesktop::beep()
{
    QApplication::beep();
}

}  // namespace kelvaro
