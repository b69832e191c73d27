#include "src/shell/widget_application.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <QIcon>
#include <QOpenGLContext>

namespace mirel_desktop_lib::shell {

namespace {

// Qt's X11 platform reads its GL integration from here; "none" loads none.
constexpr const char* kGlIntegration = "QT_XCB_GL_INTEGRATION";

} // namespace

std::unique_ptr<QApplication> make_widget_application(int& argc, char** argv)
{
    // The program draws nothing with GL: its page is hidden (the engine then
    // composites in software) and the file panels are widgets Qt paints in
    // software. On X11 Qt would still load the system's GL, and with it a
    // software rasteriser of some 50 MB, into the process. An integration
    // the user chose stands (Qt takes an empty value for none chosen).
    const char* before = std::getenv(kGlIntegration);
    const bool ours = !before || !*before;
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    if (ours)
        ::setenv(kGlIntegration, "none", 1);
    auto application = std::make_unique<QApplication>(argc, argv);
    if (ours) {
        // Qt reads the variable the first time anything asks about GL, which
        // may be later than this: ask now, so the choice holds for the whole
        // run once the variable is put back.
        (void)QOpenGLContext::supportsThreadedOpenGL();
        // The programs started from here (the widget, a browser the opener
        // starts, a user's command) get the environment as it was: one of
        // them may well draw with GL.
        if (saved)
            ::setenv(kGlIntegration, saved->c_str(), 1);
        else
            ::unsetenv(kGlIntegration);
    }
    return application;
}

void name_the_windows(const std::string& product_name, const std::filesystem::path& resources)
{
    QCoreApplication::setApplicationName(QString::fromStdString(product_name));
    QIcon icon;
    std::error_code error;
    for (const auto& size : std::filesystem::directory_iterator(resources / "icons/hicolor", error)) {
        const std::filesystem::path file = size.path() / "apps" / (std::string(MIREL_APP_ID) + ".png");
        if (std::filesystem::is_regular_file(file, error))
            icon.addFile(QString::fromStdString(file.string()));
    }
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
}

} // namespace mirel_desktop_lib::shell
