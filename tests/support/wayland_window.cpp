// A Wayland client of a nested session for tests: one maximised window that
// says "shown" once it is on screen, then writes each typed key's text on a
// line of its own, and "clicked" for each press of a pointer button on it.
// It holds the keyboard the way a Wayland window does, which no X client
// can see.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Window final : public QWidget {
protected:
    void showEvent(QShowEvent*) override { say("shown"); }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!event->text().isEmpty())
            say(event->text().toUtf8());
    }
    void mousePressEvent(QMouseEvent*) override { say("clicked"); }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("Wayland window"));
    window.setStyleSheet(QStringLiteral("background: #3a6ea5"));
    window.showMaximized();
    return QApplication::exec();
}
