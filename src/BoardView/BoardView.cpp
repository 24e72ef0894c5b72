/*
 * A GL widget whose setters record values and, where the scene must be set up again, clear
 * didGlInit so the next drawRect reruns initGlStuff. awakeFromNib starts a timer that only asks
 * for repaints, and each paintGL passes the widget's size in device pixels to drawRect. drawRect
 * then clears the viewport to the background colour from the preferences.
 */
#include "BoardView/BoardView.h"

#include "StringTexture/StringTexture.h"

#include <GL/gl.h>

BoardView::BoardView(QWidget *parent) : QOpenGLWidget(parent)
{
    setFormat(basicPixelFormat());
}

BoardView::~BoardView()
{
    // The context is made current so the texture and both meshes are released inside it, then
    // released again.
    makeCurrent();
    msgStringTex.reset();
    freeMeshAt(&mesh);
    freeMeshAt(&detailMesh);
    doneCurrent();
}

QSurfaceFormat BoardView::basicPixelFormat()
{
    QSurfaceFormat format;
    format.setDepthBufferSize(16);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    return format;
}

void BoardView::awakeFromNib()
{
    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    // 1000 × 1/30 is 33.3, truncated to 33 ms, which gives about 30 repaints a second.
    timer->setInterval(int(1000.0 * double(1.0f / 30.0f)));
    connect(timer, &QTimer::timeout, this, &BoardView::animationTimer);
    timer->start();
}

void BoardView::animationTimer()
{
    update();
}

void BoardView::setWorkpieceSize(Size size)
{
    // Only an exact change in size clears didGlInit.
    if (size.width == workpieceSize.width && size.height == workpieceSize.height)
        return;
    workpieceSize = size;
    didGlInit = 0;
}

void BoardView::setBoardThicknessAndBorder(float newThickness, float newBorder)
{
    // These two do not clear didGlInit.
    thickness = newThickness;
    border = newBorder;
}

void BoardView::setBoardInvert(bool newInvert)
{
    if (newInvert == invert)
        return;
    invert = newInvert;
    didGlInit = 0;
}

void BoardView::setBoardPlankview(bool newPlankview)
{
    if (newPlankview == plankview)
        return;
    plankview = newPlankview;
    didGlInit = 0;
}

void BoardView::imageChanged()
{
    didGlInit = 0;
}

void BoardView::setMeshDisplayStyle(int style)
{
    meshDisplayStyle = style;
}

void BoardView::setPrefsValues(const PrefsValues *newPrefsValues)
{
    prefsValues = *newPrefsValues;
}

void BoardView::setMainPolygonCount(float control)
{
    const float minPolys = float(prefsValues.minPolys);
    const float maxPolys = float(prefsValues.maxPolys);
    // The control maps linearly from minPolys to maxPolys and is then clamped. With 1000 and 5000,
    // a control of 0.5 gives 3000, and 1.2 gives 5800, clamped to 5000.
    float kk = control * (maxPolys - minPolys) + minPolys;
    if (kk < minPolys)
        kk = minPolys;
    else if (kk > maxPolys)
        kk = maxPolys;
    if (float(mainPolygonCount) != kk) {
        // A fractional count is truncated when it is stored.
        mainPolygonCount = int(kk);
        didGlInit = 0;
    }
}

void BoardView::setAreaOfInterest(Point interest)
{
    viewingFocus = interest;
}

void BoardView::initializeGL()
{
}

void BoardView::paintGL()
{
    const qreal ratio = devicePixelRatioF();
    // Logical size times the device pixel ratio gives the device pixels drawRect expects.
    drawRect(Rect{0.0f, 0.0f, float(width() * ratio), float(height() * ratio)});
}

void BoardView::initGlStuff()
{
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    // Without a stored colour, a default-built Color is used.
    const Color background = prefsValues.bgColor.value_or(Color{});
    glClearColor(background.red, background.green, background.blue, 1.0f);
}

void BoardView::drawRect(Rect bounds)
{
    if (!didGlInit) {
        initGlStuff();
        didGlInit = 1;
    }
    const Color background = prefsValues.bgColor.value_or(Color{});
    // The clear colour is set again each frame, so a preferences change shows without rerunning
    // init.
    glClearColor(background.red, background.green, background.blue, 1.0f);
    glViewport(0, 0, GLsizei(bounds.width), GLsizei(bounds.height));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFlush();
}

void BoardView::computeDetailRects()
{
    // Filled in with the detail region; until then nothing is meshed.
}
