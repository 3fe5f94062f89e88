#pragma once

#include <QApplication>
#include <QTest>

#include <cstdio>

#include "xvfbserver.h"

// Like QTEST_MAIN, but first starts a private X server and runs the test on it (xcb platform).
// A test that needs a display fails when the server cannot start.
#define VY_TEST_MAIN_X11(TestObject)                                                               \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        XvfbServer xserver;                                                                        \
        if (!xserver.start()) {                                                                    \
            std::fprintf(stderr, "FAIL: could not start Xvfb\n");                                  \
            return 1;                                                                              \
        }                                                                                          \
        qputenv("DISPLAY", xserver.displayName().toLatin1());                                      \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                         \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
