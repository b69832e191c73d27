// The widget's views on the offscreen platform: named states painted into
// PNG files in the build folder for review, a few compared with the
// references in tests/snapshots/, and the prompt field driven by keys.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTest>

#include "common/time/clock.h"
#include "native/notch/State.h"
#include "native/notch/view/WidgetView.h"

namespace mirel::notch {
namespace {

using nlohmann::json;

constexpr double kNow = 1'800'000'000; // a fixed wall clock: snapshots never move

struct Fixture {
    mirel::ManualClock clock;
    VoiceSystem voices{VoicePeers{}};
    Voice& voice = voices.shared();
    std::vector<json> sent;
    State state{[this](const json& m) { sent.push_back(m); }, clock, voice, true};
    std::unique_ptr<WidgetView> view;

    Fixture()
    {
        state.agents.set({WidgetAgent{.id = "a1", .name = "Mirel", .model = "m", .computerModel = "cm"}});
        state.chooseAgent("a1");
        state.expanded.set(true);
        state.contentWidth.set(372);
        state.reviewHeight.set(500);
        Theme theme = Theme::standard();
        theme.family = QStringLiteral("DejaVu Sans");
        theme.reduceMotion = true;
        view = std::make_unique<WidgetView>(state, theme,
            WidgetViewActions{.now = [] { return kNow; }, .openLink = [](const std::string&) {}});
        state.changed.connect([this] { view->refresh(); });
        view->refresh();
        view->show();
    }
    ChatTab& tab() { return const_cast<ChatTab&>(state.chats().current()); }
    void edit(const std::function<void(ChatTab&)>& change)
    {
        state.editChats([&](ChatTabs& chats) { change(chats.current()); });
    }
    // The view over the dark desktop it is drawn for, so its glass reads as on screen.
    QImage snapshot()
    {
        // Twice: the first pass gives the fields their widths, the second
        // measures the lines at those widths.
        view->refresh();
        QApplication::processEvents();
        view->refresh();
        view->resize(372, view->naturalHeight());
        QApplication::processEvents();
        QImage image(view->size(), QImage::Format_ARGB32);
        image.fill(QColor(8, 8, 10));
        QPainter painter(&image);
        painter.drawPixmap(0, 0, view->grab());
        painter.end();
        return image;
    }
};

std::filesystem::path snapshotFolder()
{
    std::filesystem::path folder = MIREL_SNAPSHOT_OUT;
    std::filesystem::create_directories(folder);
    return folder;
}

// The share of pixels whose channels differ by more than 48 of 255.
double difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 1;
    qint64 off = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q))});
            if (d > 48)
                ++off;
        }
    }
    return double(off) / double(a.width() * a.height());
}

void record(const std::string& name, const QImage& image, bool compare)
{
    auto out = snapshotFolder() / (name + ".png");
    ASSERT_TRUE(image.save(QString::fromStdString(out.string())));
    if (!compare)
        return;
    std::filesystem::path reference = std::filesystem::path(MIREL_SNAPSHOT_REFERENCES) / (name + ".png");
    if (std::getenv("MIREL_UPDATE_SNAPSHOTS")) {
        image.save(QString::fromStdString(reference.string()));
        return;
    }
    QImage expected(QString::fromStdString(reference.string()));
    ASSERT_FALSE(expected.isNull()) << "no reference " << reference;
    // Antialiasing and glyph rasterising may differ a little between
    // builds of the libraries; layout, clipping and colours may not.
    EXPECT_LT(difference(image.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32)),
        0.01)
        << name << " differs from its reference; see " << out;
}

const char* kEveryBlock = "# Plan for today\n"
                          "Here is **what** I found, with `code` and a [link](https://example.org).\n"
                          "## Steps\n"
                          "- Pack the *bags*\n"
                          "2. Call the ~~office~~ team\n"
                          "> Quoted advice stays quiet.\n"
                          "---\n"
                          "```python\n"
                          "def greet(name):\n"
                          "    return f\"hi {name}\"\n"
                          "```\n"
                          "| Item | Count |\n"
                          "|---|---|\n"
                          "| Apples | 3 |\n"
                          "| Pears | 12 |\n"
                          "### Done";

TEST(WidgetViewSnapshots, NamedStates)
{
    {
        Fixture f;
        record("open-empty", f.snapshot(), true);
    }
    {
        Fixture f;
        f.state.inputActive.set(true);
        f.state.setDraft("Find the train times to Lyon for Friday morning");
        record("typing", f.snapshot(), false);
    }
    {
        Fixture f;
        f.edit([](ChatTab& t) {
            t.sentMessage = "What is on my calendar today?";
            t.pending = true;
        });
        record("thinking", f.snapshot(), true);
    }
    {
        Fixture f;
        f.edit([](ChatTab& t) {
            t.sentMessage = "Plan my day";
            t.response = kEveryBlock;
        });
        record("reply-markdown", f.snapshot(), true);
    }
    {
        Fixture f;
        f.edit([](ChatTab& t) {
            t.files = {"/home/user/Documents/quarterly-report-final-version-2.pdf", "/home/user/photo.png"};
        });
        f.state.fileNotice.set("These files are no longer available.");
        record("attachments", f.snapshot(), false);
    }
    {
        Fixture f;
        f.state.review.set(ActionReview{.id = "r1", .email = "me@example.org", .service = "gmail",
            .target = "inbox", .expires = kNow + 60,
            .change = {.operation = "send", .title = "Lunch on Friday", .body = "Hi Sam,\nShall we meet at noon?",
                .recipient = "sam@example.org"}});
        record("review-card", f.snapshot(), true);
    }
    {
        Fixture f;
        f.voice.conversation = true;
        f.voice.recording = true;
        f.voice.changed.notify();
        record("voice-chat", f.snapshot(), false);
    }
    {
        Fixture f;
        f.state.screenCaptureAllowed.set(true);
        f.edit([](ChatTab& t) { t.computerMode = true; });
        record("computer-mode", f.snapshot(), false);
    }
    {
        Fixture f;
        f.edit([](ChatTab& t) {
            t.sentMessage = "Summarise my inbox";
            t.response = "Error: the model stopped before answering.";
        });
        f.voice.setError("Enable Dictation in Permissions and choose a transcription model for this mirel.");
        record("error", f.snapshot(), false);
    }
}

TEST(WidgetView, PromptFieldKeepsItsRules)
{
    Fixture f;
    PromptEditor* editor = f.view->composer().editor();
    editor->setFocus();
    QTest::keyClicks(editor, QString(300, QChar(u'k')));
    EXPECT_EQ(f.state.draft(), std::string(250, 'k'));

    f.state.setDraft("hello");
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(editor, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(f.state.draft(), "hello");

    f.state.setDraft("");
    QApplication::clipboard()->setText(QStringLiteral("a\r\nb\nc"));
    editor->paste();
    EXPECT_EQ(f.state.draft(), "a b c");
}

TEST(WidgetView, CloseButtonShowsWhileHoveredAndCloses)
{
    int closes = 0;
    mirel::ManualClock clock;
    VoiceSystem voices{VoicePeers{}};
    Voice& voice = voices.shared();
    State state{[](const json&) {}, clock, voice, true};
    state.agents.set({WidgetAgent{.id = "a1", .name = "Mirel"}});
    state.chooseAgent("a1");
    state.expanded.set(true);
    WidgetView view(state, Theme::standard(), {.now = [] { return kNow; }, .close = [&] { ++closes; }});
    state.changed.connect([&] { view.refresh(); });
    view.refresh();
    view.resize(372, view.naturalHeight());
    view.show();
    auto* button = view.findChild<QAbstractButton*>(QStringLiteral("closeMirel"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isVisible());
    state.widgetHovered.set(true);
    EXPECT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    state.draggingWidget.set(true); // hidden while the panel is dragged
    EXPECT_FALSE(button->isVisible());
}

TEST(WidgetView, ReportsItsHeightAndFollowsTheReview)
{
    Fixture f;
    std::vector<Size> reports;
    mirel::ManualClock clock;
    VoiceSystem voices{VoicePeers{}};
    Voice& voice = voices.shared();
    State state{[](const json&) {}, clock, voice, true};
    state.agents.set({WidgetAgent{.id = "a1", .name = "Mirel"}});
    state.chooseAgent("a1");
    state.expanded.set(true);
    state.reviewHeight.set(300);
    WidgetView view(state, Theme::standard(), {.now = [] { return kNow; }, .resize = [&](Size s) { reports.push_back(s); }});
    state.changed.connect([&] { view.refresh(); });
    view.refresh();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().width, 372);
    double composerOnly = reports.back().height;
    EXPECT_GT(composerOnly, 40);
    EXPECT_LT(composerOnly, 120);
    state.review.set(ActionReview{.id = "r", .email = "e", .service = "calendar", .expires = kNow + 5});
    EXPECT_EQ(reports.back().height, 300);
}

} // namespace
} // namespace mirel::notch

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The snapshots pin their font: DejaVu Sans from the Debian package.
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
