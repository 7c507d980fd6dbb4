#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QString>
#include <QToolTip>
#include <QWidget>

// Hides a shown tool tip at once (QToolTip::hideText() lets it linger for a moment).
inline void hideToolTipNow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel"))
            w->hide();
}

// The tool tip a widget shows on the help event the application sends when the pointer rests
// on it ("" when none shows).
inline QString toolTipOnHover(QWidget *widget)
{
    hideToolTipNow();
    const QPoint pos = widget->rect().center();
    QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QCoreApplication::sendEvent(widget, &help);
    QCoreApplication::processEvents();
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    hideToolTipNow();
    return shown;
}
