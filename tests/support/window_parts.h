#pragma once
// The main window's widgets as a user's tools find them: by their names as
// objects, not through accessors of the window's own. Each lookup fails the
// test at once when the window has no such part. The help window has no
// parent, so it is looked for among the top-level widgets.

#include "core/window_controls.h"
#include "display/led_row_widget.h"
#include "platform/help_viewer.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora::test {

template <class T> T* Part(const QWidget& window, const QString& name)
{
    T* part = window.findChild<T*>(name);
    if (!part) {
        ADD_FAILURE() << "the window has no " << name.toStdString();
        std::abort();
    }
    return part;
}

inline QPushButton* TenKey(const QWidget& w, int digit)
{
    return Part<QPushButton>(w, QStringLiteral("TenKey%1").arg(digit));
}
inline QPushButton* CmdStart(const QWidget& w)
{
    return Part<QPushButton>(w, "cmdStart");
}
inline QPushButton* CmdBack(const QWidget& w)
{
    return Part<QPushButton>(w, "cmdBack");
}
inline QPushButton* CmdCancel(const QWidget& w)
{
    return Part<QPushButton>(w, "cmdCancel");
}
inline QLabel* LblStatus(const QWidget& w)
{
    return Part<QLabel>(w, "lblStatus");
}
// An LED row as the window shows it, and its caption.
inline LedRowWidget* LedRow(const QWidget& w, int ledNo)
{
    return Part<LedRowWidget>(w, QStringLiteral("ledRow%1").arg(ledNo));
}
inline QLabel* RowCaption(const QWidget& w, int ledNo)
{
    return Part<QLabel>(w, QStringLiteral("lblRow%1").arg(ledNo));
}
inline QAction* MenuItem(const QWidget& w, const char* name)
{
    return Part<QAction>(w, name);
}
// The File menu's item for a command of the controls record.
inline QAction* MenuItem(const QWidget& w, Control c)
{
    switch (c) {
    case Control::mnuF_TimeSlip:
        return MenuItem(w, "mnuF_TimeSlip");
    case Control::mnuF_Back:
        return MenuItem(w, "mnuF_Back");
    case Control::mnuF_DemoMode:
        return MenuItem(w, "mnuF_DemoMode");
    default:
        break;
    }
    ADD_FAILURE() << "no menu item for that control";
    std::abort();
}
// The help window, once it has been opened; none before.
inline HelpViewer* OpenHelp()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("helpViewer"))
            return qobject_cast<HelpViewer*>(top);
    }
    return nullptr;
}

}  // namespace velmora::test
