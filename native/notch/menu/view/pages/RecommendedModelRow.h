#pragma once
// One recommended model: its label and, at the trailing edge, the download
// arrow, a spinner while a download's share is unknown, or the bar with
// its per cent.

#include "native/notch/menu/MenuModel.h"
#include "native/notch/menu/view/controls/MenuButtons.h"
#include "native/notch/menu/view/pages/MenuPanelDecisions.h"

namespace mirel::notch {

class BusySpinner;
class DownloadBar;
class MenuSymbolView;
class MenuText;

class RecommendedModelRow final : public QWidget {
public:
    explicit RecommendedModelRow(const MenuModel& model, QWidget* parent = nullptr);

    void apply(const RecommendedRow& decided);
    MenuRow* button() const { return button_; }
    DownloadBar* bar() const { return bar_; }
    MenuText* percent() const { return percent_; }
    BusySpinner* spinner() const { return spinner_; }
    MenuSymbolView* arrow() const { return arrow_; }

private:
    MenuRow* button_;
    MenuSymbolView* arrow_;
    BusySpinner* spinner_;
    QWidget* progress_;
    DownloadBar* bar_;
    MenuText* percent_;
};

} // namespace mirel::notch
