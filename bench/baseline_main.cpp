// The baseline clock as a program of its own, started by bench/run.

#include "baseline_window.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    velmora::bench::BaselineWindow window;
    window.show();
    return app.exec();
}
