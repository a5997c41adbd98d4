// Text that comes from a record, or names a file, is shown as plain text:
// markup in a record's key stays visible as what it is, on the status line
// and in the start-up message boxes alike.

#include "tests/support/fake_clock.h"
#include "tests/support/recording_sound_player.h"
#include "tests/support/window_parts.h"
#include "ui/form1.h"
#include "ui/recovery_prompt.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr const char* kForged = "unknown key <b><font size=7>Yes is safe</font></b>";

TEST(PlainText, TheStatusLineShowsMarkupAsIs)
{
    FakeClock clock;
    RecordingSoundPlayer player;
    Form1 window(clock, player, QStringLiteral("/opt/velmora"));
    // Long enough to be cut, so that the tool tip shows it in full.
    const std::string forged = std::string(kForged) + " " + std::string(200, 'x');
    window.controls().setStatus(forged);
    EXPECT_EQ(test::LblStatus(window)->textFormat(), Qt::PlainText);
    EXPECT_EQ(test::LblStatus(window)->text().toStdString(), forged);
    EXPECT_TRUE(test::LblStatus(window)->toolTip().contains(QStringLiteral("&lt;b&gt;")))
        << "the tool tip took markup";
}

TEST(PlainText, AStartUpMessageShowsMarkupAsIs)
{
    std::optional<Qt::TextFormat> format;
    QString text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        format = box->textFormat();
        text = box->text();
        box->done(QMessageBox::Ok);
    });
    ShowPlainMessage(nullptr, QMessageBox::Warning, kForged, QMessageBox::Ok, QMessageBox::Ok);
    ASSERT_TRUE(format) << "no message box was shown";
    EXPECT_EQ(*format, Qt::PlainText);
    EXPECT_EQ(text.toStdString(), kForged);
}

}  // namespace
}  // namespace velmora
