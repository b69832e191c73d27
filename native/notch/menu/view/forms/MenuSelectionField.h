#pragma once
// A labelled drop-down bound to one field of the agent draft: the title,
// the header showing the chosen entry, and while open a list of the
// choices with a checkmark on the chosen one. A choice goes to the draft,
// is handed to saving and closes the list, as the panel's closing does.
// The form renders it again on every change of the state (refresh);
// whether it is open is its own.

#include <string>
#include <vector>

#include <QWidget>

#include "native/notch/menu/MenuBarState.h"
#include "native/notch/menu/view/forms/AgentFormDecisions.h"
#include "native/notch/view/Transition.h"

class QScrollArea;
class QVBoxLayout;

namespace mirel::notch {

class MenuRow;
class MenuText;
class SelectionHeader;
class TintedBox;

class MenuSelectionField final : public QWidget {
public:
    MenuSelectionField(MenuBarState& state, std::string field, const QString& title, QWidget* parent = nullptr);

    void refresh();

    const std::string& field() const { return field_; }
    bool expanded() const { return expanded_; }
    SelectionHeader* header() const { return header_; }
    // The open list (hidden while closed) and its rows in choice order.
    QWidget* list() const;
    const std::vector<MenuRow*>& choiceRows() const { return rows_; }
    // The row with the checkmark, or -1.
    int checkedRow() const { return checked_; }
    // The list opens and closes over 0.18 s, ease-in-out: it fades while
    // its height grows or shrinks.
    Transition& listMotion() { return listMotion_; }

protected:
    // Hidden with the panel: a list left open closes at once, so the panel
    // opens again on its page with every list closed.
    void hideEvent(QHideEvent* event) override;

private:
    void setExpanded(bool expanded);
    void showListMotion();
    void rebuildRows(const FieldView& view);
    void choose(const std::string& value);

    MenuBarState& state_;
    std::string field_;
    bool expanded_ = false;
    SelectionHeader* header_;
    TintedBox* listBox_;
    Transition listMotion_;
    int listHeight_ = 0;
    QScrollArea* scroll_;
    QVBoxLayout* rowsLayout_;
    std::vector<MenuRow*> rows_;
    int checked_ = -1;
    FieldView shown_;
    bool rowsBuilt_ = false;
};

} // namespace mirel::notch
