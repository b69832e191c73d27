/*
 * Builds the settings page as one column: a heading, a nested layout of selection fields, a voice
 * preview button, a failure block with a retry button, a saving note, a Quit row and the version
 * text. Nothing here keeps its own copy of the settings; refresh() reads every shown value and
 * visibility from the shared MenuBarState, and the constructor calls it once at the end. Each
 * refresh first reconciles the field widgets with agentFormFields() through placeFields(), then
 * refreshes them in order. Presses go back to the state: Retry flushes the agent, the preview
 * button sends preview requests through previewPressed(), and Quit runs the callback it was given.
 */
#include "native/notch/menu/view/forms/MenuAgentForm.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/controls/MenuButtons.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"
#include "native/notch/menu/view/controls/MenuSymbolView.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/controls/SpeechIcon.h"
#include "native/notch/menu/view/forms/AgentFormDecisions.h"
#include "native/notch/menu/view/forms/MenuSelectionField.h"
#include "native/notch/menu/view/forms/OctagonXGlyph.h"

namespace mirel::notch {

namespace {

// Turns a UTF-8 sentence constant into a QString for labels and tooltips.
QString text(const char* sentence)
{
    return QString::fromUtf8(sentence);
}

} // namespace

MenuAgentForm::MenuAgentForm(MenuBarState& state, std::function<void()> quit, QWidget* parent)
    : MenuPageView(parent)
    , state_(state)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(MenuMetrics::rowPadding);
    column->setSpacing(MenuMetrics::sectionGap);
    column->addWidget(new MenuText(
        text(sentences::kFormSettings), menuFont(MenuMetrics::rowTextSize, QFont::Medium), MenuTone::primary, this));

    // The fields get a layout of their own inside the column, so placeFields() can reorder or
    // replace them while every other row keeps its place below them.
    fieldsLayout_ = new QVBoxLayout;
    fieldsLayout_->setContentsMargins(0, 0, 0, 0);
    fieldsLayout_->setSpacing(MenuMetrics::sectionGap);
    column->addLayout(fieldsLayout_);

    previewRow_ = new QWidget(this);
    auto* previewLayout = new QHBoxLayout(previewRow_);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->addStretch(1);
    // The button holds both the speech and the stop icon; refresh() shows exactly one of them,
    // depending on previewActive.
    preview_ = new MenuIconButton(previewRow_);
    speechIcon_ = new SpeechIcon;
    stopIcon_ = new MenuSymbolView(QStringLiteral("stop.fill"), QSizeF(22, 22));
    preview_->content()->addWidget(speechIcon_);
    preview_->content()->addWidget(stopIcon_);
    previewLayout->addWidget(preview_);
    column->addWidget(previewRow_);
    QObject::connect(preview_, &QAbstractButton::clicked, this, [this] { previewPressed(); });

    errorBlock_ = new QWidget(this);
    auto* errorLayout = new QVBoxLayout(errorBlock_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(MenuMetrics::sectionGap);
    error_ = new MenuText({}, menuFont(MenuMetrics::fieldTextSize), MenuTone::error, errorBlock_);
    error_->setMaxLines(0);
    retry_ = new QPushButton(text(sentences::kRetrySaving), errorBlock_);
    retry_->setFont(menuFont(MenuMetrics::controlTextSize));
    errorLayout->addWidget(error_);
    errorLayout->addWidget(retry_, 0, Qt::AlignLeft);
    column->addWidget(errorBlock_);
    // Retry only hands the work to the state; the outcome reaches this form through state.error
    // and state.saving, which refresh() shows.
    QObject::connect(retry_, &QPushButton::clicked, this, [this] { state_.flushAgent(true); });

    saving_ = new MenuText(
        text(sentences::kSavingAgent), menuFont(MenuMetrics::noteTextSize), MenuTone::secondary, this);
    column->addWidget(saving_);

    quit_ = new MenuRow(this);
    quit_->setAccessibleName(text(sentences::kFormQuit));
    quit_->content()->addWidget(new OctagonXGlyph);
    quit_->content()->addWidget(new MenuText(text(sentences::kFormQuit), menuFont(MenuMetrics::rowTextSize)), 1);
    column->addWidget(quit_);
    // The callback is moved into the lambda, and an empty std::function is skipped, so Quit then
    // does nothing.
    QObject::connect(quit_, &QAbstractButton::clicked, this, [quit = std::move(quit)] {
        if (quit)
            quit();
    });

    version_ = new MenuText({}, menuFont(MenuMetrics::noteTextSize), MenuTone::tertiary, this);
    version_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    column->addSpacing(6); // the version sits a little apart from Quit
    column->addWidget(version_);
    column->addStretch(1);

    // Runs last because refresh() touches every member built above.
    refresh();
}

// Uses at() on each name in order_, relying on placeFields() keeping an entry in fields_ for every
// name it puts in order_.
std::vector<MenuSelectionField*> MenuAgentForm::fields() const
{
    std::vector<MenuSelectionField*> shown;
    for (const auto& name : order_)
        shown.push_back(fields_.at(name));
    return shown;
}

// Uses find rather than operator[], so asking for a name that is not shown returns nullptr and
// adds no empty entry.
MenuSelectionField* MenuAgentForm::field(const std::string& name) const
{
    auto found = fields_.find(name);
    return found == fields_.end() ? nullptr : found->second;
}

void MenuAgentForm::placeFields()
{
    auto wanted = agentFormFields(state_);
    std::vector<std::string> order;
    for (const auto& wantedField : wanted)
        order.push_back(wantedField.field);
    // An unchanged order returns early, so repeated refreshes leave the layout and its widgets
    // alone.
    if (order == order_)
        return;
    // Fields keep their identity by name, so an open list stays open while
    // others come and go; a field that goes is deleted once the event that
    // removed it is over.
    for (auto it = fields_.begin(); it != fields_.end();) {
        if (std::find(order.begin(), order.end(), it->first) == order.end()) {
            it->second->hide();
            fieldsLayout_->removeWidget(it->second);
            it->second->deleteLater();
            it = fields_.erase(it);
        } else {
            ++it;
        }
    }
    // operator[] makes an empty slot for a new name, and only then is a field built; an existing
    // field keeps its widget and the title it was built with. Every wanted field is taken out of
    // the layout so the next loop can add all of them back in the new order. Example: shown {a,
    // b}, wanted {b, c}: a is deleted above, c is created here, and the layout ends as b, c.
    for (const auto& wantedField : wanted) {
        auto& slot = fields_[wantedField.field];
        if (!slot)
            slot = new MenuSelectionField(state_, wantedField.field, QString::fromStdString(wantedField.title), this);
        fieldsLayout_->removeWidget(slot);
    }
    for (const auto& name : order)
        fieldsLayout_->addWidget(fields_.at(name));
    order_ = std::move(order);
}

void MenuAgentForm::refresh()
{
    placeFields();
    // Each field is refreshed only after placement, so new fields also get their values.
    for (const auto& name : order_)
        fields_.at(name)->refresh();

    bool active = state_.previewActive.get();
    // The whole preview row hides when showsVoicePreview() rejects the current draft; the icon and
    // its tooltip follow previewActive.
    previewRow_->setVisible(showsVoicePreview(state_.draft.get()));
    speechIcon_->setVisible(!active);
    stopIcon_->setVisible(active);
    QString help = text(active ? sentences::kStopPreview : sentences::kPreviewVoice);
    preview_->setToolTip(help);
    preview_->setAccessibleName(help);

    // An empty failure text hides the whole block, Retry included.
    const auto& failure = state_.error.get();
    error_->setText(QString::fromStdString(failure));
    errorBlock_->setVisible(!failure.empty());
    saving_->setVisible(state_.saving.get());
    version_->setText(QString::fromStdString(state_.version.get()));
}

void MenuAgentForm::previewPressed()
{
    // Stopping does not clear previewActive here, so the stop icon stays until the state changes
    // that flag.
    if (state_.previewActive.get()) {
        // The desktop's next `config` says when the preview has stopped.
        state_.request("stop-preview", nullptr);
        return;
    }
    // Set before the request goes out, so the button shows the stop icon at once.
    state_.previewActive.set(true);
    // The answer lives in the state's table of requests: it must reach
    // the state, not this form, which may be gone by then.
    state_.request("preview-voice", voicePreviewValue(state_.draft.get()), [state = &state_](auto, auto failure) {
        // Only a failure is handled: the flag is cleared and the failure text goes into
        // state.error, where refresh() shows it. A successful answer leaves previewActive set.
        if (!failure)
            return;
        state->previewActive.set(false);
        state->error.set(*failure);
    });
}

} // namespace mirel::notch
