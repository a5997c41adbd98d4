#pragma once
// The main of a Qt test program that is built once for each screen scale:
// the offscreen platform unless the environment names another (CTest's
// discovery run sets none), the scale factor set before Qt starts when one
// is given, then every test the command line selects.

#include <QApplication>

#include <gtest/gtest.h>

namespace velmora::test {

inline int RunQtTestsAtScale(int argc, char** argv, const char* scaleFactor)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (scaleFactor)
        qputenv("QT_SCALE_FACTOR", scaleFactor);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace velmora::test

// The scale factor the build gives, or none.
#ifdef VELMORA_TEST_SCALE_FACTOR
#define VELMORA_SCALE_FACTOR_OR_NONE VELMORA_TEST_SCALE_FACTOR
#else
#define VELMORA_SCALE_FACTOR_OR_NONE nullptr
#endif
