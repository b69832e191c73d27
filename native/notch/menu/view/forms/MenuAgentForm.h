#pragma once
// The settings page of the agent being edited: a selection field for each
// kind of work an installed model can take, the voice fields and the voice
// preview, the saving state or why saving failed, Quit and the version.
// It edits nothing itself: choices go to the draft, and the only requests
// of its own are the preview's.

#include <functional>
#include <map>
#include <string>

#include "native/notch/menu/MenuBarState.h"
#include "native/notch/menu/view/pages/MenuPageView.h"

class QPushButton;
class QVBoxLayout;

namespace mirel::notch {

class MenuIconButton;
class MenuRow;
class MenuSelectionField;
class MenuSymbolView;
class MenuText;
class SpeechIcon;

class MenuAgentForm final : public MenuPageView {
public:
    MenuAgentForm(MenuBarState& state, std::function<void()> quit, QWidget* parent = nullptr);

    void refresh() override;

    // The shown fields in order.
    std::vector<MenuSelectionField*> fields() const;
    MenuSelectionField* field(const std::string& name) const;
    MenuIconButton* previewButton() const { return preview_; }
    MenuText* errorText() const { return error_; }
    QPushButton* retryButton() const { return retry_; }
    MenuText* savingText() const { return saving_; }
    MenuRow* quitRow() const { return quit_; }
    MenuText* versionText() const { return version_; }

private:
    void placeFields();
    void previewPressed();

    MenuBarState& state_;
    QVBoxLayout* fieldsLayout_;
    std::map<std::string, MenuSelectionField*> fields_;
    std::vector<std::string> order_;
    QWidget* previewRow_;
    MenuIconButton* preview_;
    SpeechIcon* speechIcon_;
    MenuSymbolView* stopIcon_;
    QWidget* errorBlock_;
    MenuText* error_;
    QPushButton* retry_;
    MenuText* saving_;
    MenuRow* quit_;
    MenuText* version_;
};

} // namespace mirel::notch
