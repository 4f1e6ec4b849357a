/*
 * Answers the platform layer's shell calls with Qt. InstallShellHooks registers the functions, and
 * RemoveShellHooks replaces each registration with an empty one. Type names and icons are worked
 * out from the file name alone through MimeOf, while opening needs an existing path and first asks
 * the desktop for a handler.
 */
#include "platform/qt/QtShell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>

#include "platform/MessageBox.h"
#include "platform/Shell.h"

namespace platform::qt {
namespace {

QMimeType MimeOf(const std::string& fileName) {
    // Only the name counts: a file of that name may exist with other content.
    return QMimeDatabase().mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
}

// The last resort of GenericFileIcon, painted by hand so that it depends on no icon theme or
// style: a white page with its top right corner folded.
QIcon DrawnFileIcon() {
    QPixmap sheet(16, 16);
    sheet.fill(Qt::transparent);
    QPainter p(&sheet);
    p.setPen(QColor(96, 96, 96));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon({{3, 1}, {10, 1}, {13, 4}, {13, 14}, {3, 14}}));
    p.drawLine(10, 1, 10, 4);
    p.drawLine(10, 4, 13, 4);
    return QIcon(sheet);
}

// The desktop's opener starts and reports success even when it then finds no
// program for the file; its own query tells beforehand. Without the query
// tool, opening is left to try.
bool HasDesktopHandler(const QString& path) {
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty()) return true;
    // Unlike MimeOf, this lookup may also read the content, since the file is known to exist by
    // now.
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    QProcess process;
    process.start(query, {QStringLiteral("query"), QStringLiteral("default"), mime});
    // Blocks the caller for up to three seconds. A query that fails to start or takes longer
    // counts as a handler found, so opening is still tried.
    if (!process.waitForFinished(3000)) return true;
    // Success with empty output means that no default program is registered for the type.
    return process.exitCode() == 0 && !process.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace

void Beep() { QApplication::beep(); }

bool OpenWithAssociatedProgram(const std::string& path) {
    if (path.empty()) return false;
    const QString local = QString::fromStdString(path);
    if (!QFileInfo::exists(local)) return false;
    if (!HasDesktopHandler(local)) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(local));
}

QString FileTypeName(const std::string& fileName) { return MimeOf(fileName).comment(); }

QIcon GenericFileIcon() {
    QIcon icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    // The style belongs to the application object, so without one this step is passed over and the
    // drawn icon is used.
    if (icon.isNull() && qApp) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    if (icon.isNull()) icon = DrawnFileIcon();
    return icon;
}

QIcon FileSmallIcon(const std::string& fileName) {
    const QMimeType mime = MimeOf(fileName);
    // Goes from the type's own icon to that of its wider family, then to the generic file icon.
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
    return icon.isNull() ? GenericFileIcon() : icon;
}

void ShowMessageBox(const std::string& text, const std::string& title, QWidget* parent) {
    QMessageBox box(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, parent);
    box.exec();
}

void InstallShellHooks() {
    platform::SetBeepHook(&Beep);
    platform::SetOpenHook(&OpenWithAssociatedProgram);
    platform::SetFileTypeHook([](const std::string& name) { return FileTypeName(name).toStdString(); });
    platform::SetMessageBoxHook([](const std::string& text, const std::string& title) {
        // The active window is looked up when the box is shown, not when the hook is installed.
        // With none active the box has no parent.
        ShowMessageBox(text, title, QApplication::activeWindow());
    });
}

// Clears the same four hooks that InstallShellHooks sets; a hook added there needs its line here
// too.
void RemoveShellHooks() {
    platform::SetBeepHook({});
    platform::SetOpenHook({});
    platform::SetFileTypeHook({});
    platform::SetMessageBoxHook({});
}

}  // namespace platform::qt
