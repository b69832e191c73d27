// The widget's views on the offscreen platform: named states painted into
// PNG files in the build folder for review, a few compared with the
// references in tests/snapshots/, and the prompt field driven by keys.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <filesystem>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QThreadPool>

#include "common/time/clock.h"
#include "native/notch/testing/Contrast.h"
#include "native/notch/testing/OffscreenWidgets.h"
#include "native/notch/State.h"
#include "native/notch/voice/Voice.h"
#include "common/fs/files.h"
#include "native/notch/testing/HugeReplies.h"
#include "native/notch/testing/Snapshot.h"
#include "native/notch/view/AttachmentChip.h"
#include "native/notch/view/FileActionButton.h"
#include "native/notch/view/IconButton.h"
#include "native/notch/view/MediaView.h"
#include "native/notch/view/TextBlock.h"
#include "native/notch/view/WidgetView.h"
#include "tests/support/child_harness.h"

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

    WidgetViewActions actions{.now = [] { return kNow; }, .openLink = [](const std::string&) {}};

    Fixture() : Fixture([](WidgetViewActions&) {}) {}
    // Views are drawn at rest unless a test looks at their motion.
    explicit Fixture(const std::function<void(WidgetViewActions&)>& adjust, bool reduceMotion = true, bool dark = true)
    {
        adjust(actions);
        state.agents.set({WidgetAgent{.id = "a1", .name = "Mirel", .model = "m", .computerModel = "cm"}});
        state.chooseAgent("a1");
        state.expanded.set(true);
        state.contentWidth.set(372);
        state.reviewHeight.set(500);
        Theme theme = Theme::standard();
        theme.family = QStringLiteral("DejaVu Sans");
        theme.reduceMotion = reduceMotion;
        theme.dark = dark;
        view = std::make_unique<WidgetView>(state, theme, actions);
        state.changed.connect([this] { view->refresh(); });
        view->refresh();
        view->show();
    }
    ChatTab& tab() { return const_cast<ChatTab&>(state.chats().current()); }
    void edit(const std::function<void(ChatTab&)>& change)
    {
        state.editChats([&](ChatTabs& chats) { change(chats.current()); });
    }
    // The view over the dark desktop it is drawn for, so its glass reads as
    // on screen; or over a window of `below`.
    QImage snapshot(QColor below = QColor(8, 8, 10))
    {
        // Pictures are decoded on the pool; they are in before the picture is taken.
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
        // Twice: the first pass gives the fields their widths, the second
        // measures the lines at those widths.
        view->refresh();
        QApplication::processEvents();
        view->refresh();
        view->resize(372, view->naturalHeight());
        QApplication::processEvents();
        QImage image(view->size(), QImage::Format_ARGB32);
        image.fill(below);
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

void record(const std::string& name, const QImage& image, bool compare)
{
    testing::recordSnapshot(snapshotFolder(), name, image,
        compare ? std::filesystem::path(MIREL_SNAPSHOT_REFERENCES) : std::filesystem::path());
}

using testing::widgetsOf;

// A small picture written once into the snapshot folder: a sky fading
// into an orange sun.
std::string sunrisePicture()
{
    auto path = snapshotFolder() / "sunrise-source.png";
    QImage image(480, 270, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 270);
    sky.setColorAt(0, QColor(40, 60, 140));
    sky.setColorAt(1, QColor(250, 170, 110));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(255, 200, 60));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(240, 250), 70, 70);
    painter.end();
    image.save(QString::fromStdString(path.string()));
    return path.string();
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

ActionReview mailReview()
{
    return ActionReview{.id = "r1", .email = "me@example.org", .service = "gmail", .target = "inbox",
        .expires = kNow + 60,
        .change = {.operation = "send", .title = "Lunch on Friday", .body = "Hi Sam,\nShall we meet at noon?",
            .recipient = "sam@example.org"}};
}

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
            t.sentMessage = "How do I build it?";
            t.response = testing::codeWithLongLines();
        });
        record("reply-code-long-lines", f.snapshot(), true);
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
        f.state.review.set(mailReview());
        record("review-card", f.snapshot(), true);
    }
    {
        Fixture f;
        f.voice.state().conversation = true;
        f.voice.state().recording = true;
        f.voice.state().changed.notify();
        record("voice-chat", f.snapshot(), false);
    }
    {
        Fixture f;
        f.state.screenCaptureAllowed.set(true);
        f.edit([](ChatTab& t) { t.computerMode = true; });
        record("computer-mode", f.snapshot(), false);
    }
    {
        // A generated picture and a video with their buttons; the video's
        // file is gone, which a video never reports.
        Fixture f;
        f.edit([](ChatTab& t) {
            t.sentMessage = "Draw a sunrise";
            t.response = "Here is your picture and a short clip.";
            t.media = {{.id = "m1", .kind = "image", .path = sunrisePicture()},
                {.id = "m2", .kind = "video", .path = "/nowhere/clip.mp4"}};
        });
        record("media", f.snapshot(), false);
    }
    {
        Fixture f;
        f.edit([](ChatTab& t) {
            t.sentMessage = "Animate it";
            t.response = "Your clip is ready.";
            t.media = {{.id = "m3", .kind = "video", .path = "/nowhere/clip.mp4"}};
        });
        record("media-video", f.snapshot(), false);
    }
    {
        Fixture f([](WidgetViewActions& a) { a.readingText = [] { return std::optional<std::string>("Here it is."); }; });
        f.voice.useAgent({.speechModel = "voice-model"});
        f.edit([](ChatTab& t) {
            t.sentMessage = "Read it to me";
            t.response = "Here it is.";
        });
        record("reading-aloud", f.snapshot(), false);
    }
    {
        Fixture f;
        f.edit([](ChatTab& t) {
            t.sentMessage = "Summarise my inbox";
            t.response = "Error: the model stopped before answering.";
        });
        f.voice.state().setError("Enable Dictation in Permissions and choose a transcription model for this mirel.");
        record("error", f.snapshot(), false);
    }
}

// The accessible names that assistive technology reaches from `node`: it
// walks the children and passes over what says it is invisible.
void collectAccessibleNames(QAccessibleInterface* node, QStringList& names)
{
    if (!node || node->state().invisible)
        return;
    if (!node->text(QAccessible::Name).isEmpty())
        names << node->text(QAccessible::Name);
    for (int i = 0; i < node->childCount(); ++i)
        collectAccessibleNames(node->child(i), names);
}

// While a review shows, the card lies 12 in on the frosted surface of the
// content area (corner radius 28), and the faded chat column behind it is
// out of assistive technology's reach; once the review ends it is back.
TEST(WidgetView, TheReviewCardSitsOnGlassOverAColumnHiddenFromAccessibility)
{
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Fixture f([](WidgetViewActions&) {}, true, dark);
        f.state.review.set(mailReview());
        QImage picture = f.snapshot();
        record(dark ? "review-card-dark" : "review-card-light", picture, false);
        const QColor desk(8, 8, 10);
        const int bottom = picture.height() - 14; // the surface's lower edge
        // Between the surface's edge and the card, at the middle of each side
        // and below the card: glass, lighter than the desk behind it.
        for (QPoint inMargin : {QPoint(14 + 6, picture.height() / 2), QPoint(picture.width() - 14 - 6, picture.height() / 2),
                 QPoint(picture.width() / 2, bottom - 6)}) {
            SCOPED_TRACE(::testing::Message() << "at " << inMargin.x() << "," << inMargin.y());
            EXPECT_GT(qGray(picture.pixel(inMargin)), qGray(desk.rgb()) + 12);
        }
        // Outside the rounded corner the desk shows through.
        EXPECT_EQ(QColor(picture.pixel(14 + 1, bottom - 2)), desk);
        EXPECT_EQ(QColor(picture.pixel(picture.width() / 2, bottom + 6)), desk);

        QStringList names;
        collectAccessibleNames(QAccessible::queryAccessibleInterface(f.view.get()), names);
        EXPECT_TRUE(names.contains(QStringLiteral("Cancel"))) << names.join(u'|').toStdString();
        EXPECT_FALSE(names.contains(QStringLiteral("Message your mirel"))) << names.join(u'|').toStdString();
        QWidget* column = f.view->composer().parentWidget();
        QAccessibleInterface* columnAccess = QAccessible::queryAccessibleInterface(column);
        ASSERT_TRUE(columnAccess);
        EXPECT_TRUE(columnAccess->state().invisible);
        EXPECT_EQ(columnAccess->childCount(), 0);

        f.state.review.set(std::nullopt);
        names.clear();
        collectAccessibleNames(QAccessible::queryAccessibleInterface(f.view.get()), names);
        EXPECT_TRUE(names.contains(QStringLiteral("Message your mirel"))) << names.join(u'|').toStdString();
        EXPECT_FALSE(names.contains(QStringLiteral("Cancel")));
        EXPECT_FALSE(columnAccess->state().invisible);
    }
}

using testing::textContrast;

TEST(WidgetView, EveryTextReadsAgainstItsBackground)
{
    Fixture f;
    f.edit([](ChatTab& t) {
        t.sentMessage = "What is on my calendar today?";
        t.response = "You have **two** meetings.";
    });
    QImage image = f.snapshot();
    auto area = [&](QWidget* widget) { return QRect(widget->mapTo(f.view.get(), QPoint(0, 0)), widget->size()); };
    auto* bubble = f.view->findChild<QLabel*>(QStringLiteral("sentMessage"));
    ASSERT_TRUE(bubble);
    // Inside the bubble's rounding, where only its fill and its text are.
    EXPECT_GE(textContrast(image, area(bubble).adjusted(8, 8, -8, -8)), 4.5) << "the sent message";
    auto replies = widgetsOf<TextBlock>(f.view.get());
    ASSERT_FALSE(replies.empty());
    EXPECT_GE(textContrast(image, area(replies.front())), 4.5) << "the reply";
    // The placeholder, in the prompt row.
    QRect row = f.view->promptRowGeometry();
    EXPECT_GE(textContrast(image, row.adjusted(40, 8, -80, -8)), 4.5) << "the placeholder";
}

// Every text the widget shows, in each of its states, reads at 4.5:1 over
// the desktop it is drawn for and over a white window; the desktop's light
// or dark style does not change the widget's own look.
TEST(WidgetView, EveryTextReadsInEveryState)
{
    const std::vector<std::pair<const char*, std::function<void(Fixture&)>>> states = {
        {"empty", [](Fixture&) {}},
        {"thinking", [](Fixture& f) { f.edit([](ChatTab& t) { t.sentMessage = "What is on my calendar today?"; t.pending = true; }); }},
        {"reply", [](Fixture& f) { f.edit([](ChatTab& t) { t.sentMessage = "Plan my day"; t.response = kEveryBlock; }); }},
        {"attachments", [](Fixture& f) {
             f.edit([](ChatTab& t) { t.files = {"/home/user/Documents/report.pdf", "/home/user/photo.png"}; });
             f.state.fileNotice.set("These files are no longer available.");
         }},
        {"review", [](Fixture& f) {
             f.state.review.set(ActionReview{.id = "r1", .email = "me@example.org", .service = "gmail", .target = "inbox",
                 .expires = kNow + 60,
                 .change = {.operation = "send", .title = "Lunch on Friday", .body = "Hi Sam,\nShall we meet at noon?",
                     .recipient = "sam@example.org"}});
         }},
        {"media", [](Fixture& f) {
             f.edit([](ChatTab& t) {
                 t.sentMessage = "Draw a sunrise";
                 t.response = "Here is your picture.";
                 t.media = {{.id = "m1", .kind = "image", .path = sunrisePicture()}};
             });
         }},
        {"error", [](Fixture& f) {
             f.voice.state().setError("Enable Dictation in Permissions and choose a transcription model for this mirel.");
         }},
    };
    QPalette original = QApplication::palette();
    for (bool darkDesktop : {false, true}) {
        QPalette palette = original;
        palette.setColor(QPalette::Window, darkDesktop ? QColor(45, 45, 48) : QColor(240, 240, 240));
        palette.setColor(QPalette::WindowText, darkDesktop ? QColor(235, 235, 235) : QColor(0, 0, 0));
        QApplication::setPalette(palette);
        for (const auto& [name, apply] : states) {
            for (QColor below : {QColor(8, 8, 10), QColor(Qt::white)}) {
                SCOPED_TRACE(std::string(name) + (darkDesktop ? ", dark desktop" : ", light desktop") + " over "
                    + below.name().toStdString());
                Fixture f;
                apply(f);
                QImage image = f.snapshot(below);
                EXPECT_FALSE(testing::shownTexts(f.view.get()).empty());
                EXPECT_EQ(testing::textsBelow(f.view.get(), image), std::vector<std::string>{});
            }
        }
    }
    QApplication::setPalette(original);
}

TEST(WidgetView, MovingThePanelGreysTheSurface)
{
    Fixture f;
    f.edit([](ChatTab& t) { t.sentMessage = "Hi"; t.response = "Hello, [here](https://example.org) it is."; });
    auto saturated = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QColor c = image.pixelColor(x, y);
                count += std::max({std::abs(c.red() - c.green()), std::abs(c.green() - c.blue())}) > 24 ? 1 : 0;
            }
        }
        return count;
    };
    QImage still = f.snapshot();
    EXPECT_GT(saturated(still), 50) << "the icon and the link have colour";
    f.state.draggingWidget.set(true);
    QImage moving = f.snapshot();
    record("moving", moving, false);
    EXPECT_EQ(saturated(moving), 0);
    // At 80% over the dark desktop the white text is dimmer.
    auto brightest = [](const QImage& image) {
        int most = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                most = std::max(most, qGray(image.pixel(x, y)));
        }
        return most;
    };
    EXPECT_LT(brightest(moving), brightest(still) * 0.9);
    f.state.draggingWidget.set(false);
    EXPECT_GT(saturated(f.snapshot()), 50);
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

// The outline the window is cut to without a compositing manager holds
// only what is drawn: each line of text, the attachment chips and their
// notice leave no pixel in it that they do not paint. A clear pixel in it
// would show black over the desktop.
TEST(WidgetView, TheOutlineHoldsOnlyWhatIsDrawn)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> make;
    };
    const std::vector<Case> cases{
        {"a file's chip", [](Fixture& f) { f.edit([](ChatTab& tab) { tab.files = {"/tmp/note.txt"}; }); }},
        {"the file notice", [](Fixture& f) { f.state.fileNotice.set("These files are no longer available."); }},
        {"preparing", [](Fixture& f) { f.state.agents.set({}); }},
        {"a voice error", [](Fixture& f) { f.voice.state().setError("Download the voice models in Settings first."); }},
        {"another chat responding",
            [](Fixture& f) {
                f.state.editChats([](ChatTabs& chats) {
                    chats.items.emplace_back("other", "a1");
                    chats.items.back().pending = true;
                });
            }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Fixture f;
        each.make(f);
        f.snapshot();
        QImage drawn(f.view->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        f.view->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRegion outline = f.view->visibleOutline();
        int clear = 0;
        for (const QRect& rect : outline) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x)
                    clear += drawn.valid(x, y) && qAlpha(drawn.pixel(x, y)) == 0;
            }
        }
        EXPECT_LE(clear, 8) << "clear pixels in the outline";
    }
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


// The reply's block of text that starts with `start`, if one does.
TextBlock* replyTextStartingWith(WidgetView& view, const QString& start)
{
    for (TextBlock* candidate : widgetsOf<TextBlock>(&view)) {
        if (candidate->document().toPlainText().startsWith(start))
            return candidate;
    }
    return nullptr;
}

// Just inside the character at `position` of `block`, halfway down its line.
QPoint pointOf(const TextBlock& block, int position)
{
    QTextCursor cursor(const_cast<QTextDocument*>(&block.document()));
    cursor.setPosition(position);
    QTextLine line = cursor.block().layout()->lineForTextPosition(position);
    return QPoint(int(line.cursorToX(position)) + 1, int(line.y() + line.height() / 2));
}

TEST(WidgetView, ReplyTextSelectsAndCopiesAndALinkStillOpens)
{
    std::vector<std::string> opened;
    Fixture f([&](WidgetViewActions& a) { a.openLink = [&](const std::string& url) { opened.push_back(url); }; });
    f.edit([](ChatTab& t) { t.response = "Alpha beta gamma [site](https://example.org) end"; });
    f.snapshot();
    TextBlock* block = replyTextStartingWith(*f.view, QStringLiteral("Alpha"));
    ASSERT_TRUE(block);
    auto at = [&](int position) { return pointOf(*block, position); };
    // A press, a move and a release over "beta": the text is selected, not a link.
    QTest::mousePress(block, Qt::LeftButton, {}, at(6));
    QMouseEvent move(QEvent::MouseMove, at(10), block->mapToGlobal(at(10)), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(block, &move);
    QTest::mouseRelease(block, Qt::LeftButton, {}, at(10));
    EXPECT_EQ(block->selectedText(), QStringLiteral("beta"));
    QTest::keyClick(block, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("beta"));
    EXPECT_TRUE(opened.empty());
    // A double click selects a word; a plain click on the link opens it and selects nothing.
    QTest::mouseDClick(block, Qt::LeftButton, {}, at(12));
    EXPECT_EQ(block->selectedText(), QStringLiteral("gamma"));
    QTest::mouseClick(block, Qt::LeftButton, {}, at(19));
    EXPECT_EQ(block->selectedText(), QString());
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org"});
}

// Text views select from the margin beside a line: a press in the card's
// margin at a line's height selects from that line's nearest character as
// the drag goes on; beside no line nothing is selected.
TEST(WidgetView, ReplyTextSelectsFromTheCardsMarginBesideALine)
{
    struct Case {
        const char* name;
        bool leftMargin; // else the right one
        int dragTo; // a character of the first line, or -1 for the other margin
        bool besideTheLine; // else in the card's top margin, above the text
        const char* selected;
    };
    const Case cases[] = {
        {"from the left margin over the whole line", true, -1, true, "Alpha beta gamma"},
        {"from the left margin to before beta", true, 6, true, "Alpha "},
        {"from the right margin back to before beta", false, 6, true, "beta gamma"},
        {"from the top margin, beside no line", true, -1, false, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Fixture f;
        f.edit([](ChatTab& t) { t.response = "Alpha beta gamma\n\nSecond line"; });
        f.snapshot();
        TextBlock* block = replyTextStartingWith(*f.view, QStringLiteral("Alpha"));
        ASSERT_TRUE(block);
        auto* scroller = f.view->findChild<QScrollArea*>(QStringLiteral("conversationScroller"));
        ASSERT_TRUE(scroller);
        QWidget* card = scroller->parentWidget();
        const int lineY = block->mapTo(card, QPoint(0, block->height() / 2)).y();
        const QPoint left(6, lineY), right(card->width() - 6, lineY);
        ASSERT_LT(left.x(), block->mapTo(card, QPoint(0, 0)).x()) << "not in the margin";
        QPoint from = test.leftMargin ? left : right;
        if (!test.besideTheLine)
            from.setY(4);
        QPoint to = test.leftMargin ? right : left;
        if (test.dragTo >= 0)
            to = block->mapTo(card, pointOf(*block, test.dragTo));
        QTest::mousePress(card, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, card->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(card, &move);
        QTest::mouseRelease(card, Qt::LeftButton, {}, to);
        EXPECT_EQ(block->selectedText().toStdString(), test.selected);
    }
}

TEST(WidgetView, PressInThePromptFieldClicksOrMovesTheWindow)
{
    Fixture f;
    PromptEditor* editor = f.view->composer().editor();
    QWidget* viewport = editor->viewport();
    f.view->move(200, 100);
    f.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
    QPoint at(20, viewport->height() / 2);
    // The pointer's place on the screen, as it was before the window moved.
    const QPoint screenOrigin = viewport->mapToGlobal(QPoint(0, 0));
    auto moveTo = [&](QPoint local) {
        QMouseEvent move(QEvent::MouseMove, local, screenOrigin + local, Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    };

    // 3 points of travel is still a click: the field takes the keyboard, the panel stays.
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    moveTo(at + QPoint(3, 0));
    EXPECT_FALSE(f.state.draggingWidget);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at + QPoint(3, 0));
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_TRUE(f.state.inputActive);
    EXPECT_EQ(f.view->pos(), QPoint(200, 100));

    // 4 points or more drags the panel: greyed while it moves, the field unfocused.
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    moveTo(at + QPoint(0, 4));
    EXPECT_TRUE(f.state.draggingWidget);
    EXPECT_FALSE(f.state.inputActive);
    EXPECT_FALSE(editor->hasFocus());
    moveTo(at + QPoint(30, 12));
    EXPECT_EQ(f.view->pos(), QPoint(230, 112));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at + QPoint(30, 12));
    EXPECT_FALSE(f.state.draggingWidget);
}

TEST(WidgetView, AttachmentChipOpensItsFileOrGivesTheNotice)
{
    mirel::testing::TempDir dir;
    auto present = dir / "notes.txt";
    ASSERT_TRUE(mirel::writeFileAtomically(present, "hello"));
    std::vector<std::string> opened;
    Fixture f([&](WidgetViewActions& a) {
        a.openFile = [&](const std::string& path) {
            opened.push_back(path);
            return true;
        };
    });
    f.edit([&](ChatTab& t) { t.files = {present, dir / "moved-away.pdf"}; });
    f.snapshot();
    auto chips = widgetsOf<AttachmentChip>(f.view.get());
    ASSERT_EQ(chips.size(), 2);
    auto clickName = [](AttachmentChip* chip) {
        QTest::mouseClick(chip->findChild<QLabel*>(QStringLiteral("chipName")), Qt::LeftButton);
    };
    clickName(chips[0]);
    EXPECT_EQ(opened, std::vector<std::string>{present.string()});
    EXPECT_EQ(f.state.fileNotice.get(), "");
    clickName(chips[1]);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(f.state.fileNotice.get(), "This file could not be opened. It may have moved.");
    EXPECT_EQ(chips[1]->findChild<QLabel*>(QStringLiteral("chipName"))->toolTip().toStdString(),
        (dir / "moved-away.pdf").string());
    // Removing clears the notice and leaves the other chip.
    QTest::mouseClick(chips[1]->findChild<QAbstractButton*>(QStringLiteral("removeAttachment")), Qt::LeftButton);
    EXPECT_EQ(f.state.chats().current().files, std::vector<std::filesystem::path>{present});
    EXPECT_EQ(f.state.fileNotice.get(), "");
}

// The caret is drawn in the accent colour while the field has the
// keyboard, and not at all without it.
TEST(WidgetView, CaretTakesTheAccentColour)
{
    Fixture f;
    int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0); // a steady caret to look at
    f.edit([](ChatTab& t) { t.draft = "Hello"; });
    f.snapshot();
    PromptEditor* editor = f.view->composer().editor();
    QApplication::setActiveWindow(f.view.get());
    editor->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(editor->hasFocus());
    auto accentPixels = [&] {
        QImage picture = editor->viewport()->grab().toImage();
        QColor accent = f.view->theme().accent;
        int found = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                QColor pixel = picture.pixelColor(x, y);
                found += pixel.alpha() > 200 && std::abs(pixel.red() - accent.red()) < 16
                    && std::abs(pixel.green() - accent.green()) < 16 && std::abs(pixel.blue() - accent.blue()) < 16;
            }
        }
        return found;
    };
    int shown = accentPixels();
    QRect caret = editor->cursorRect();
    EXPECT_GE(shown, caret.height()); // a column at least as tall as the line
    EXPECT_LE(shown, 3 * caret.height());
    // While an input method composes, the caret stands in the composed text.
    QInputMethodEvent compose(QStringLiteral("ka"), {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1)});
    QApplication::sendEvent(editor, &compose);
    EXPECT_GE(accentPixels(), caret.height());
    EXPECT_LE(accentPixels(), 3 * caret.height());
    editor->clearFocus();
    QApplication::processEvents();
    EXPECT_EQ(accentPixels(), 0);
    QApplication::setCursorFlashTime(flash);
}

// What assistive technology hears: the field's hint, the computer-use
// toggle's state, and a voice error that can be selected.
TEST(WidgetView, AccessibilityOfTheComposer)
{
    Fixture f;
    f.state.screenCaptureAllowed.set(true);
    f.snapshot();
    PromptEditor* editor = f.view->composer().editor();
    EXPECT_EQ(editor->accessibleName(), QStringLiteral("Message your mirel"));
    EXPECT_EQ(editor->accessibleDescription(),
        QStringLiteral("Enter sends the message. Maximum 250 characters; text wraps automatically."));
    IconButton* toggle = nullptr;
    for (IconButton* button : widgetsOf<IconButton>(f.view.get())) {
        if (button->accessibleName() == QStringLiteral("Computer use mode"))
            toggle = button;
    }
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->accessibleDescription(), QStringLiteral("Off"));
    EXPECT_FALSE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(f.tab().computerMode);
    EXPECT_EQ(toggle->accessibleDescription(), QStringLiteral("On"));
    EXPECT_TRUE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(f.tab().computerMode);
    EXPECT_EQ(toggle->accessibleDescription(), QStringLiteral("Off"));
    EXPECT_FALSE(toggle->isChecked());

    auto* voiceError = f.view->findChild<QLabel*>(QStringLiteral("voiceError"));
    ASSERT_NE(voiceError, nullptr);
    EXPECT_TRUE(voiceError->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// The tray comes in fading while the composer grows, and leaves sliding
// down behind the prompt row while it fades and the composer shrinks, on a
// spring; the size report follows each frame. With reduce motion it comes
// and goes at once.
TEST(WidgetViewMotion, AttachmentTrayComesAndGoes)
{
    mirel::testing::TempDir dir;
    auto file = dir / "notes.txt";
    std::vector<double> reported;
    Fixture f([&](WidgetViewActions& a) { a.resize = [&](Size size) { reported.push_back(size.height); }; }, false);
    f.snapshot();
    const int bare = f.view->naturalHeight();
    ComposerView& composer = f.view->composer();
    QWidget* tray = composer.tray();
    struct Seen {
        int height;
        double opacity;
        int top;
    };
    auto look = [&](double share, const std::string& name) {
        composer.trayMotion().seek(share);
        QImage picture = f.snapshot();
        record(name, picture, false);
        double opacity = 0;
        if (tray->isVisible()) {
            auto* fade = qobject_cast<QGraphicsOpacityEffect*>(tray->graphicsEffect());
            opacity = fade ? fade->opacity() : 1;
        }
        return Seen{f.view->naturalHeight(), opacity, tray->y()};
    };

    f.edit([&](ChatTab& t) { t.files = {file}; });
    ASSERT_TRUE(composer.trayMotion().running());
    std::vector<Seen> in;
    for (auto [share, name] : {std::pair{0.0, "tray-in-start"}, {0.25, "tray-in-middle"}, {1.0, "tray-in-end"}})
        in.push_back(look(share, name));
    EXPECT_EQ(in[0].height, bare);
    EXPECT_EQ(in[0].opacity, 0);
    EXPECT_GT(in[1].height, bare);
    EXPECT_LT(in[1].height, in[2].height);
    EXPECT_GT(in[1].opacity, 0);
    EXPECT_LT(in[1].opacity, 1);
    EXPECT_EQ(in[2].height, bare + 42 + 6);
    EXPECT_EQ(in[2].opacity, 1);
    for (const Seen& seen : in)
        EXPECT_EQ(seen.top, 0); // coming in, it only fades
    EXPECT_EQ(reported.back(), bare + 42 + 6);

    f.edit([](ChatTab& t) { t.files.clear(); });
    ASSERT_TRUE(composer.trayMotion().running());
    std::vector<Seen> out;
    for (auto [share, name] : {std::pair{0.0, "tray-out-start"}, {0.25, "tray-out-middle"}, {1.0, "tray-out-end"}})
        out.push_back(look(share, name));
    EXPECT_EQ(out[0].height, bare + 42 + 6);
    EXPECT_EQ(out[0].opacity, 1);
    EXPECT_EQ(out[0].top, 0);
    EXPECT_LT(out[1].height, out[0].height);
    EXPECT_GT(out[1].height, bare);
    EXPECT_GT(out[1].top, 0); // on its way down
    EXPECT_LT(out[1].opacity, 1);
    EXPECT_EQ(out[2].height, bare);
    EXPECT_EQ(out[2].opacity, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widgetsOf<AttachmentChip>(f.view.get()).empty()); // the chips go with it
    EXPECT_EQ(reported.back(), bare);

    Fixture still;
    still.snapshot();
    still.edit([&](ChatTab& t) { t.files = {file}; });
    EXPECT_FALSE(still.view->composer().trayMotion().running());
    EXPECT_TRUE(still.view->composer().tray()->isVisible());
    still.edit([](ChatTab& t) { t.files.clear(); });
    EXPECT_FALSE(still.view->composer().trayMotion().running());
    EXPECT_FALSE(still.view->composer().tray()->isVisible());
}

// The remove button eases its hover in and out over 0.08 s: the circle
// lightens and the cross grows bolder step by step.
TEST(WidgetViewMotion, FileButtonHoverEases)
{
    Theme theme = Theme::standard();
    auto frameOf = [](FileActionButton& button) {
        // On the chip's dark glass, without a window background of its own.
        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(QColor(30, 30, 32));
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.scaled(button.size() * 6); // large enough to look at
    };
    FileActionButton button(LineIcon::Close, QStringLiteral("Remove"), theme);
    button.show();
    QImage rest = frameOf(button);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    ASSERT_TRUE(button.hover().running());
    std::vector<QImage> frames;
    for (auto [share, name] : {std::pair{0.0, "file-hover-start"}, {0.5, "file-hover-middle"}, {1.0, "file-hover-end"}}) {
        button.hover().seek(share);
        frames.push_back(frameOf(button));
        record(name, frames.back(), false);
    }
    EXPECT_EQ(frames[0], rest);
    EXPECT_NE(frames[1], frames[0]);
    EXPECT_NE(frames[1], frames[2]);
    EXPECT_DOUBLE_EQ(button.hover().value(), 1);
    // The middle of an ease-out is past half the way.
    button.hover().jump(0);
    QApplication::sendEvent(&button, &enter);
    button.hover().seek(0.5);
    EXPECT_GT(button.hover().value(), 0.5);
    EXPECT_LT(button.hover().value(), 1);

    theme.reduceMotion = true;
    FileActionButton still(LineIcon::Close, QStringLiteral("Remove"), theme);
    still.show();
    QApplication::sendEvent(&still, &enter);
    EXPECT_FALSE(still.hover().running());
    EXPECT_DOUBLE_EQ(still.hover().value(), 1);
}

TEST(WidgetView, GeneratedMediaSavesAndShowsItsFolder)
{
    mirel::testing::TempDir dir;
    auto picture = dir / "render.png";
    QImage pixels(2000, 1000, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    ASSERT_TRUE(pixels.save(QString::fromStdString(picture.string())));
    std::vector<std::string> events;
    std::optional<std::string> destination;
    Fixture f([&](WidgetViewActions& a) {
        a.media.externalAction = [&](bool open) { events.push_back(open ? "external" : "back"); };
        a.media.chooseDestination = [&](const std::string& title, const std::string& name) {
            events.push_back(title + " / " + name);
            return destination;
        };
        a.media.openWithSystem = [&](const std::string& path) {
            events.push_back("open " + path);
            return true;
        };
    });
    f.edit([&](ChatTab& t) {
        t.response = "Done.";
        t.media = {{.id = "i", .kind = "image", .path = picture.string()},
            {.id = "v", .kind = "video", .path = (dir / "gone.mp4").string()},
            {.id = "x", .kind = "image", .path = (dir / "gone.png").string()}};
    });
    f.snapshot();
    auto views = widgetsOf<MediaView>(f.view.get());
    ASSERT_EQ(views.size(), 3);
    ASSERT_TRUE(views[0]->thumbnail());
    EXPECT_EQ(views[0]->thumbnail()->size(), QSize(1024, 512)); // at most 1024 on the longer side
    EXPECT_EQ(views[0]->errorText(), QString());
    EXPECT_FALSE(views[1]->thumbnail());
    EXPECT_EQ(views[1]->errorText(), QString()); // a video never reports a missing file
    EXPECT_EQ(views[2]->errorText(), QStringLiteral("This image is no longer available."));

    // Cancelled: nothing changes, the hand-over still ends.
    QTest::mouseClick(views[0]->findChild<QAbstractButton*>(QStringLiteral("saveMedia")), Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<std::string>{"external", "Save generated image / Mirel-image.png", "back"}));
    events.clear();
    destination = (dir / "kept.png").string();
    views[0]->save();
    EXPECT_EQ(mirel::readWholeFile(dir / "kept.png"), mirel::readWholeFile(picture));
    EXPECT_EQ(views[0]->errorText(), QString());
    destination = (dir / "no-such-folder" / "kept.png").string();
    views[0]->save();
    EXPECT_EQ(views[0]->errorText(), QStringLiteral("Could not save this file. Check the folder and available space."));
    events.clear();
    QTest::mouseClick(views[0]->findChild<QAbstractButton*>(QStringLiteral("showMedia")), Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<std::string>{"external", "open " + dir.path().string(), "back"}));
}

TEST(WidgetView, ReadAloudFollowsTheVoiceLive)
{
    std::optional<std::string> reading;
    std::vector<std::string> asked;
    Fixture f([&](WidgetViewActions& a) {
        a.readingText = [&] { return reading; };
        a.readAloud = [&](const std::string& text) { asked.push_back(text); };
    });
    f.edit([](ChatTab& t) {
        t.sentMessage = "Question";
        t.response = "The answer.";
    });
    auto buttons = f.view->findChildren<QAbstractButton*>(QStringLiteral("readAloud"));
    ASSERT_EQ(buttons.size(), 2); // under the question and under the answer
    QAbstractButton* answer = buttons[1];
    EXPECT_FALSE(answer->isEnabled()); // no speech model
    f.voice.useAgent({.speechModel = "voice-model"});
    f.voice.state().changed.notify();
    EXPECT_TRUE(answer->isEnabled());
    EXPECT_EQ(answer->accessibleName(), QStringLiteral("Read aloud"));
    QTest::mouseClick(answer, Qt::LeftButton);
    EXPECT_EQ(asked, std::vector<std::string>{"The answer."});
    reading = "The answer.";
    f.voice.state().changed.notify(); // the voice starts reading it
    EXPECT_EQ(answer->accessibleName(), QStringLiteral("Stop reading"));
    EXPECT_EQ(buttons[0]->accessibleName(), QStringLiteral("Read aloud"));
    f.state.computerRunning.set(true);
    EXPECT_FALSE(answer->isEnabled());
}


// The computer-mode placeholder wraps onto more lines as the surface
// narrows; the row grows with it and keeps the field's margins below the
// text, however many times the model changed in between.
TEST(WidgetView, WrappedPlaceholderKeepsItsMarginsInTheRow)
{
    for (double width : {372.0, 300.0, 280.0}) {
        SCOPED_TRACE(width);
        Fixture f;
        f.state.screenCaptureAllowed.set(true);
        f.edit([](ChatTab& t) { t.computerMode = true; });
        f.state.contentWidth.set(width); // one change, one redraw
        f.view->resize(int(width), f.view->naturalHeight());
        QApplication::processEvents();
        QLabel* placeholder = nullptr;
        for (QLabel* label : f.view->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Ask your mirel to use your computer…"))
                placeholder = label;
        }
        ASSERT_TRUE(placeholder);
        const QWidget* row = f.view->composer().promptRow();
        QRect text = placeholder->contentsRect();
        text.setHeight(placeholder->heightForWidth(placeholder->width()));
        QRect inRow(placeholder->mapTo(row, text.topLeft()), text.size());
        EXPECT_GE(inRow.top(), 9); // 4 of the row and 5 of the field
        EXPECT_GE(row->height() - inRow.bottom() - 1, 9);
    }
}

} // namespace
} // namespace mirel::notch

int main(int argc, char** argv)
{
    return mirel::notch::testing::runOffscreenWidgetTests(argc, argv);
}

