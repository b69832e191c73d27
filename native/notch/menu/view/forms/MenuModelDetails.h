#pragma once
// The page of one installed local model: its name and summary, the
// context lengths it offers with the one in force highlighted, and its
// removal behind a confirmation. It changes nothing itself: a length and
// the removal go to the state's model action, and the highlight moves when
// the desktop's next `config` reports the new length.

#include <string>
#include <vector>

#include "native/notch/menu/MenuBarState.h"
#include "native/notch/menu/view/pages/MenuPageView.h"

class QHBoxLayout;
class QPushButton;

namespace mirel::notch {

class ContextSizeButton;
class MenuListLabel;
class MenuRow;
class MenuText;

class MenuModelDetails final : public MenuPageView {
public:
    // `deleting` is the confirmation's flag; the panel starts it false and
    // builds the page afresh when the model's id changes.
    MenuModelDetails(MenuBarState& state, MenuModel model, bool deleting = false, QWidget* parent = nullptr);

    void refresh() override;

    bool deleting() const { return deleting_; }
    const MenuModel& model() const { return model_; }
    MenuListLabel* heading() const { return heading_; }
    QWidget* contextSection() const { return contextSection_; }
    const std::vector<ContextSizeButton*>& sizeButtons() const { return sizeButtons_; }
    MenuRow* deleteRow() const { return deleteRow_; }
    QWidget* confirmation() const { return confirmation_; }
    MenuText* confirmationTitle() const { return confirmationTitle_; }
    MenuText* confirmationText() const { return confirmationText_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }
    QWidget* busyRow() const { return busyRow_; }
    MenuText* errorText() const { return error_; }

private:
    void rebuildSizes();
    void setDeleting(bool deleting);

    MenuBarState& state_;
    MenuModel model_;
    bool deleting_;
    MenuListLabel* heading_;
    QWidget* contextSection_;
    QHBoxLayout* sizesLayout_;
    std::vector<ContextSizeButton*> sizeButtons_;
    MenuRow* deleteRow_;
    MenuText* deleteSize_;
    QWidget* confirmation_;
    MenuText* confirmationTitle_;
    MenuText* confirmationText_;
    QPushButton* cancel_;
    QPushButton* confirm_;
    QWidget* busyRow_;
    MenuText* error_;
};

} // namespace mirel::notch
