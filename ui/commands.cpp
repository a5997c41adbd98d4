// The commands behind the window's buttons and menu items. Each one only
// forwards to the logic, and does nothing while its control is unavailable;
// what it changed on the DESTINATION row is told to assistive technology.

#include "display/led_row_widget.h"
#include "platform/help_viewer.h"
#include "ui/form1.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace velmora {

void Form1::startTimeSlip()
{
    if (!controls().available(Control::cmdStart) && !controls().available(Control::mnuF_TimeSlip))
        return;
    travel().TimeSlip();
    announceRows(false);
}

void Form1::goBack()
{
    if (!controls().available(Control::mnuF_Back))
        return;
    travel().GoBack();
    announceRows(false);
}

void Form1::cancelEntry()
{
    if (!controls().available(Control::cmdCancel))
        return;
    entry().ClearDest(false);
    announceRows(false);
}

// Ends the event loop without closing the window again, so the way back
// is taken at most once.
void Form1::exitProgram()
{
    requestEnd(Ending::Way::Window);
}

// A window of its own, without a parent: a window with one is kept above
// it (on Wayland as on X11), and a click on the clock would not bring the
// clock to the front. The window deletes it when it goes.
void Form1::showHelp()
{
    if (!helpViewer_) {
        helpViewer_ = new HelpViewer;
        helpViewer_->setObjectName(QStringLiteral("helpViewer"));
        helpViewer_->setWindowIcon(windowIcon());
    }
    helpViewer_->showContents(helpFile_);
}

void Form1::showAbout()
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About Velmora"),
        QStringLiteral("Velmora Version 1.00\n"
                       "Made with care by the Velmora developers.\n"
                       "Sets the computer's clock to the date you key and back again; in Demo mode "
                       "only the display travels."),
        QMessageBox::Ok, this);
    box.exec();
}

}  // namespace velmora
