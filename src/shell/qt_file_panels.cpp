#include "src/shell/qt_file_panels.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QStringList>
#include <QWidget>

namespace mirel_desktop_lib::shell {

namespace {

// "Markdown skill (*.md)": the name the user reads, then the patterns.
QString name_filter(const FileFilter& filter)
{
    QStringList patterns;
    for (const auto& extension : filter.extensions)
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    return QString::fromStdString(filter.name) + QStringLiteral(" (") + patterns.join(QLatin1Char(' '))
        + QStringLiteral(")");
}

// The active window, else the first top-level one; none when the program
// shows no window of its own.
QWidget* presenting_window()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->isWindow() && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

void QtFilePanels::show(const PanelSettings& settings, std::function<void(PanelChoice)> done)
{
    auto* dialog = new QFileDialog(presenting_window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The toolkit's own dialog, the same on every desktop: a desktop
    // portal's would be a window of another process.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowTitle(QString::fromStdString(settings.title));
    QStringList filters;
    for (const auto& filter : settings.filters)
        filters << name_filter(filter);
    dialog->setNameFilters(filters);
    if (settings.kind == PanelSettings::Kind::Open) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!settings.defaultName.empty())
            dialog->selectFile(QString::fromStdString(settings.defaultName));
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty()) {
            done(std::nullopt);
            return;
        }
        // The file system's own bytes for the name, whatever its encoding.
        done(std::filesystem::path(QFile::encodeName(chosen.first()).toStdString()));
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace mirel_desktop_lib::shell
