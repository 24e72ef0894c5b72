#include <QApplication>
#include <QSurfaceFormat>
#include <cstdio>
#include <gtest/gtest.h>

// The window and OpenGL tests share one application object, as the program does.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    QSurfaceFormat format;
    format.setDepthBufferSize(16);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    // Run under a given window system (the Wayland tests), the tests must
    // not pass on another that Qt fell back to.
    const QString platform = qEnvironmentVariable("RELIEFVIEW_TEST_PLATFORM");
    if (!platform.isEmpty() && QGuiApplication::platformName() != platform) {
        std::fprintf(stderr, "running on %s, not %s\n", qPrintable(QGuiApplication::platformName()),
                     qPrintable(platform));
        return 1;
    }
    return RUN_ALL_TESTS();
}
