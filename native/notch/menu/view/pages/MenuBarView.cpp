/*
 * Builds the panel's widget tree once, with a header slot, a divider, and a scroll area whose
 * column holds the page body above a stretch, and then swaps only the header and body widgets as
 * the state moves. Every `changed` signal of the state reaches `stateChanged`. It compares the
 * page, the model id that page resolves to and the chat-model flag against what was last built. It
 * rebuilds the header, the body or both, or else only calls the body's `refresh`. Navigation goes
 * through `go` and `chooseHome`, which raise `fadePageChange_` around the page change so that only
 * those changes start the cross-fade. Replaced widgets are retired with `deleteLater` because the
 * click that replaced them may still be running inside them.
 */
#include "native/notch/menu/view/pages/MenuBarView.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/controls/MenuButtons.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"
#include "native/notch/menu/view/controls/MenuSymbolView.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/pages/HomePage.h"
#include "native/notch/menu/view/pages/ModelsPage.h"

namespace mirel::notch {

namespace {

// The header's height under its top margin, and the divider's margins
// above and below its line.
constexpr int kHeaderHeight = 36;
// Top margin of the header slot; the header box is at least 36 + 4 = 40 pixels high.
constexpr int kHeaderTop = 4;
constexpr int kDividerGap = 4;

// The line under the header.
class Divider final : public QWidget {
public:
    // One pixel high; its width comes from the surrounding layout, narrowed by the inset margins.
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is read from the widget's palette at each paint, so the line follows a light
        // or dark switch without being rebuilt.
        painter.fillRect(rect(), withOpacity(MenuLook::fromPalette(palette()).primary, 0.1));
    }
};

// Linear search over the state's model list. Returns a pointer into the list that `models.get()`
// yields, or nullptr when no model has the id.
const MenuModel* modelById(const MenuBarState& state, const std::string& id)
{
    for (const MenuModel& model : state.models.get()) {
        if (model.id == id)
            return &model;
    }
    return nullptr;
}

// Thin, quiet scroll bars in the look's primary colour.
QString scrollBarStyle(const MenuLook& look)
{
    // The handle is the primary colour at 25% opacity; the four `arg` calls fill %1 to %4 with its
    // red, green, blue and alpha components as 0 to 255 integers.
    QColor handle = withOpacity(look.primary, 0.25);
    return QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
                          "QScrollBar::handle:vertical { background: rgba(%1, %2, %3, %4); border-radius: 3px; "
                          "min-height: 24px; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(handle.red())
        .arg(handle.green())
        .arg(handle.blue())
        .arg(handle.alpha());
}

// A widget whose old self may still be on the stack (its click led here):
// it goes once control is back in the event loop.
void retire(QWidget* widget)
{
    // A null widget is a no-op, so the first `rebuildHeader` and `rebuildBody` work while
    // `header_` and `body_` are still nullptr.
    if (!widget)
        return;
    widget->hide();
    // Detaching from the parent at once takes the widget out of its slot now, so the replacement
    // stands alone there; only the destruction waits for the event loop.
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

// `headerSlot_` and `bodySlot_` are made without parents and handed to their boxes below, which
// then own them.
MenuBarView::MenuBarView(MenuBarState& state, MenuViewActions actions, MenuForms forms, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , actions_(std::move(actions))
    , forms_(std::move(forms))
    , headerSlot_(new QVBoxLayout)
    , scroll_(new QScrollArea)
    , bodySlot_(new QVBoxLayout)
    , fade_(new PageFade(this))
{
    // The panel never resizes; pages taller than the scroll area scroll instead.
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    setFont(menuFont(MenuMetrics::rowTextSize));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* headerBox = new QWidget;
    headerBox->setMinimumHeight(kHeaderHeight + kHeaderTop);
    headerSlot_->setContentsMargins(MenuMetrics::inset, kHeaderTop, MenuMetrics::inset, 0);
    headerBox->setLayout(headerSlot_);
    column->addWidget(headerBox);

    auto* dividerBox = new QWidget;
    auto* dividerLayout = new QVBoxLayout(dividerBox);
    dividerLayout->setContentsMargins(MenuMetrics::inset, kDividerGap, MenuMetrics::inset, kDividerGap);
    dividerLayout->addWidget(new Divider);
    column->addWidget(dividerBox);

    auto* page = new QWidget;
    bodySlot_->setContentsMargins(MenuMetrics::insetAround);
    bodySlot_->setSpacing(MenuMetrics::rowGap);
    // The stretch goes in first and every body is inserted at index 0 above it, so a short page
    // sits at the top rather than being spread out.
    bodySlot_->addStretch(1);
    page->setLayout(bodySlot_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // A resizable widget tracks the viewport's width, and with horizontal scrolling off only
    // vertical overflow scrolls.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(page);
    // None of the three layers fills its background, so the panel's own palette background shows
    // behind the page.
    page->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    // The palette is set before the first header and body are built.
    applyAppearance();
    // The application hears of a new palette (light to dark) first; a
    // widget with a palette of its own would not.
    qApp->installEventFilter(this);
    rebuildHeader();
    rebuildBody();
    // The state's signal has no disconnect, so the connection outlives the view; the QPointer
    // turns the callback into a no-op once the view is destroyed.
    QPointer<MenuBarView> guard(this);
    state_.changed.connect([guard] {
        if (guard)
            guard->stateChanged();
    });
}

void MenuBarView::go(const MenuPage& page)
{
    // The edited agent is flushed before the page changes.
    state_.flushAgent(false);
    // Setting the page emits `changed` at once, so `stateChanged` runs while the flag is still
    // true. Setting the page that already shows moves nothing and starts no fade.
    fadePageChange_ = true;
    state_.page.set(page);
    fadePageChange_ = false;
    copied_.reset();
}

void MenuBarView::applyAppearance()
{
    // Guards against re-entry while the palette and the scroll bar's style sheet are being
    // replaced.
    if (applyingAppearance_)
        return;
    applyingAppearance_ = true;
    // The view reads the application palette, not its own, because its own is the menu palette set
    // just below.
    const bool dark = paletteIsDark(QApplication::palette());
    setPalette(menuPalette(dark));
    scroll_->verticalScrollBar()->setStyleSheet(scrollBarStyle(MenuLook::fromPalette(palette())));
    applyingAppearance_ = false;
}

void MenuBarView::changeEvent(QEvent* event)
{
    // A direct change event and the application-wide filter can both arrive; each path only
    // recomputes the same appearance.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyAppearance();
    QWidget::changeEvent(event);
}

bool MenuBarView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        applyAppearance();
    // The event is never swallowed; every watched object still receives it.
    return QWidget::eventFilter(watched, event);
}

void MenuBarView::stateChanged()
{
    const MenuPage& page = state_.page.get();
    std::optional<std::string> modelId;
    // A model page counts as showing a model only while that model exists. Example: the page is
    // model("x") and x is then removed. `modelId` becomes empty while `shownModelId_` is still
    // "x", so the page counts as moved and the body is rebuilt even though the page value is
    // unchanged.
    if (page.kind == MenuPage::Kind::model && modelById(state_, page.id))
        modelId = page.id;
    const bool pageMoved = page != shownPage_ || modelId != shownModelId_;
    // Only a move that `go` or the Settings row caused fades; the state's own page corrections
    // switch at once.
    if (pageMoved && fadePageChange_)
        fade_->begin();
    // The header also depends on whether a chat model exists (the download hint and the Open
    // button's state), so it is rebuilt on that change even when the page stays.
    if (pageMoved || state_.hasChatModel() != shownChat_)
        rebuildHeader();
    if (pageMoved)
        rebuildBody();
    else if (body_)
        body_->refresh();
}

void MenuBarView::rebuildHeader()
{
    retire(header_);
    header_ = makeHeader();
    headerSlot_->addWidget(header_);
    // The chat flag is recorded after the header is built, so the next `stateChanged` compares
    // against what this header shows.
    shownChat_ = state_.hasChatModel();
}

QWidget* MenuBarView::makeHeader()
{
    MenuHeader decided = menuHeader(state_.page.get(), state_.hasChatModel());
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    if (decided.home) {
        // The home header shows the title column, an optional hint below it, and the Open button
        // on the right.
        row->setContentsMargins(8, 3, 1, 3);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(5);
        QFont titleFont = menuFont(MenuMetrics::titleTextSize, QFont::DemiBold);
        titles->addWidget(new MenuText(QString::fromUtf8(sentences::kMenuTitle), titleFont));
        if (decided.downloadHint)
            titles->addWidget(
                new MenuText(QString::fromUtf8(sentences::kMenuDownloadToStart), menuFont(MenuMetrics::noteTextSize),
                    MenuTone::secondary));
        row->addLayout(titles);
        row->addStretch(1);
        auto* open = new MenuIconButton;
        auto* label = new MenuText(QString::fromUtf8(sentences::kMenuOpen), menuFont(MenuMetrics::rowTextSize));
        label->setFixedHeight(16);
        open->content()->setSpacing(6);
        open->content()->addWidget(label);
        open->setToolTip(QString::fromUtf8(sentences::kMenuOpenChat));
        open->setAccessibleName(QString::fromUtf8(sentences::kMenuOpenChat));
        open->setEnabled(decided.openEnabled);
        // The button is the connection's context, so the connection ends with the retired button;
        // nullopt asks to open chat without naming an agent.
        QObject::connect(open, &QAbstractButton::clicked, open, [this] {
            if (actions_.openChat)
                actions_.openChat(std::nullopt);
        });
        row->addWidget(open, 0, Qt::AlignVCenter);
        return header;
    }
    // Every other page gets a back button whose target and title `menuHeader` chose.
    row->setContentsMargins(6, 0, 6, 0);
    auto* back = new MenuIconButton;
    back->content()->addWidget(new MenuSymbolView(QStringLiteral("chevron.left"), QSizeF(16, 16)));
    QString help = QString::fromUtf8(sentences::kMenuBackTo) + QString::fromStdString(decided.backTitle);
    back->setToolTip(help);
    back->setAccessibleName(help);
    // The target is captured by value when the header is built, and the header is rebuilt on every
    // page move.
    QObject::connect(back, &QAbstractButton::clicked, back, [this, to = decided.backTo] { go(to); });
    row->addWidget(back, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return header;
}

void MenuBarView::rebuildBody()
{
    retire(body_);
    // `shownPage_` must be set before `makeBody`, which switches on it.
    shownPage_ = state_.page.get();
    shownModelId_.reset();
    if (shownPage_.kind == MenuPage::Kind::model && modelById(state_, shownPage_.id))
        shownModelId_ = shownPage_.id;
    body_ = makeBody();
    bodySlot_->insertWidget(0, body_);
    // Every new body starts scrolled to the top.
    scroll_->verticalScrollBar()->setValue(0);
}

MenuPageView* MenuBarView::makeBody()
{
    using Kind = MenuPage::Kind;
    MenuFormContext context{state_, actions_.quit, actions_.openURL};
    MenuPageView* made = nullptr;
    switch (shownPage_.kind) {
    case Kind::home:
        // HomePage only reports which row was chosen; this view decides what each choice does.
        made = new HomePage(state_, [this](HomeDestination destination) { chooseHome(destination); });
        break;
    case Kind::models:
        made = new ModelsPage(state_, [this](const MenuPage& page) { go(page); });
        break;
    case Kind::model:
        // A missing model or an empty slot falls through to the blank page at the end.
        if (const MenuModel* model = modelById(state_, shownPage_.id); model && forms_.model)
            made = forms_.model(context, *model);
        break;
    // Both agent pages use the same form.
    case Kind::agent:
    case Kind::agents:
        if (forms_.agent)
            made = forms_.agent(context);
        break;
    case Kind::services:
        if (forms_.services)
            made = forms_.services(context);
        break;
    case Kind::permissions:
        if (forms_.permissions)
            made = forms_.permissions(context);
        break;
    }
    // `makeBody` never returns null: with no form for the page, a blank page is shown, so `body_`
    // is set after every rebuild.
    return made ? made : new MenuPageView;
}

void MenuBarView::chooseHome(HomeDestination destination)
{
    switch (destination) {
    case HomeDestination::models:
        // The page changes first, and the request for model status follows.
        go({MenuPage::Kind::models, ""});
        state_.request("model-status", nullptr);
        return;
    case HomeDestination::services:
        go({MenuPage::Kind::services, ""});
        state_.loadServices();
        return;
    case HomeDestination::permissions:
        go({MenuPage::Kind::permissions, ""});
        state_.loadPermissions();
        return;
    case HomeDestination::settings:
        // The first agent, never a new one; `copied` keeps its value.
        if (!state_.agents.get().empty()) {
            // `editAgent` changes the page itself rather than through `go`, so the fade flag is
            // raised around it here. With no agents the row does nothing.
            fadePageChange_ = true;
            state_.editAgent(state_.agents.get().front().id);
            fadePageChange_ = false;
        }
        return;
    }
}

} // namespace mirel::notch
