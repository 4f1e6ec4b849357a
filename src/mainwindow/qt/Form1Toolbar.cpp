// The toolbar's buttons: their captions and pictures from the logic's model,
// and the widths they take, which the window's layout reads.
#include "mainwindow/qt/Form1.h"

#include <QAction>
#include <QFontMetrics>
#include <QLayout>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "mainwindow/qt/Form1Shared.h"

namespace mainwindow::qt {

using form1::Qs;

namespace {

// The room a button leaves about its picture and caption.
int ButtonPadding(const QFontMetrics& metrics) { return 2 * metrics.horizontalAdvance(' ') + 12; }

}  // namespace

ToolbarWidths Form1::ButtonWidths() const {
    ToolbarWidths widths;
    int gap = 0;
    if (QLayout* layout = Toolbar1->layout()) gap = std::max(0, layout->spacing());
    widths.gap = Twips(gap);
    bool first = true;
    for (QAction* action : Buttons) {
        auto* button = qobject_cast<QToolButton*>(Toolbar1->widgetForAction(action));
        if (!button) continue;
        if (first) widths.left = Twips(Toolbar1->x() + button->x());
        first = false;
        // The caption's own width, trailing blanks included: Qt's size hint
        // would measure the text without them.
        const QFontMetrics metrics(button->font());
        int textWidth = metrics.horizontalAdvance(action->iconText());
        // Button 1 is as wide as the longer of its two captions, so that the
        // buttons after it stay where they are when it turns.
        if (action == Buttons[0])
            textWidth = std::max(metrics.horizontalAdvance(Qs(PauseCaption)), metrics.horizontalAdvance(Qs(ResumeCaption)));
        const int iconWidth = action->icon().isNull() ? 0 : Toolbar1->iconSize().width();
        widths.withCaption.push_back(Twips(iconWidth + textWidth + ButtonPadding(metrics)));
        widths.pictureOnly.push_back(Twips(iconWidth + ButtonPadding(metrics)));
    }
    return widths;
}

void Form1::IconAlingLeftAndAutoSizeCaptions(QToolBar* toolBarCtl) {
    if (!toolBarCtl) return;
    toolBarCtl->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const ToolbarWidths widths = ButtonWidths();
    int i = 0;
    for (QAction* action : toolBarCtl->actions()) {
        auto* button = qobject_cast<QToolButton*>(toolBarCtl->widgetForAction(action));
        if (!button) continue;
        button->setAutoRaise(true);  // flat
        // In a narrow window the last buttons keep their pictures alone; their
        // captions stay as their tool tips.
        const bool captioned = i < captionedButtons_;
        button->setToolButtonStyle(captioned ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        const std::vector<int>& width = captioned ? widths.withCaption : widths.pictureOnly;
        if (static_cast<std::size_t>(i) < width.size()) button->setFixedWidth(Px(width[static_cast<std::size_t>(i)]));
        ++i;
    }
    if (PicConteiner2 && PicConteiner2->parentWidget() == toolBarCtl) PicConteiner2->raise();
    toolBarCtl->update();
}

void Form1::ShowToolbar(const ToolbarModel& toolbar) {
    for (int i = 0; i < 5; ++i) {
        const ToolbarButton& b = toolbar.buttons[static_cast<std::size_t>(i)];
        Buttons[i]->setText(Qs(b.caption));
        Buttons[i]->setIconText(Qs(b.caption));  // kept whole: the default icon text drops trailing blanks
        Buttons[i]->setIcon(ImageList2.Icon(b.image - 1));
        Buttons[i]->setEnabled(b.enabled);
    }
    IconAlingLeftAndAutoSizeCaptions(Toolbar1);
    UpdateMinimumSize();
}

}  // namespace mainwindow::qt
