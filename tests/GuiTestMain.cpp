#include <QApplication>
#include <QSurfaceFormat>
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
    return RUN_ALL_TESTS();
}
