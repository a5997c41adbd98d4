#pragma once
// One QApplication for a whole widget-test program, created on first use.

#include <QApplication>

namespace velmora {

inline QApplication& TestApp()
{
    static int argc = 1;
    static char name[] = "velmora-test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

}  // namespace velmora
