#include "platform/alsa_sound_player.h"
#include "platform/system_clock.h"
#include "ui/form1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.velmora.Velmora"));

    std::unique_ptr<velmora::Clock> clock = velmora::MakeSystemClock();
    velmora::AlsaSoundPlayer player;
    // The program's own directory, found through any symlink that started it.
    velmora::Form1 window(*clock, player, QCoreApplication::applicationDirPath());
    window.show();
    return app.exec();
}
