#pragma once

#include "MeshManager/MeshManager.h"
#include "SlidersController/Prefs.h"
#include "platform/Geometry.h"

#include <QOpenGLWidget>
#include <QTimer>
#include <memory>

class SlidersController;
class StringTexture;

// The 3D view of the board. Setters only record their values; whatever has
// to be meshed again is rebuilt once, at the start of the next frame.
class BoardView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit BoardView(QWidget *parent = nullptr);
    ~BoardView() override;

    static QSurfaceFormat basicPixelFormat();

    void awakeFromNib();

    // Intake from the controller.
    void setWorkpieceSize(Size size);
    void setBoardThicknessAndBorder(float newThickness, float newBorder);
    void setBoardInvert(bool newInvert);
    void setBoardPlankview(bool newPlankview);
    void imageChanged();
    void setMeshDisplayStyle(int style);
    void setPrefsValues(const PrefsValues *newPrefsValues);
    void setMainPolygonCount(float control);
    void setAreaOfInterest(Point interest);

    // Recomputes the detail region and both meshes from selectionUnitRect.
    void computeDetailRects();

    // The frame: the deferred rebuild, then the picture.
    void drawRect(Rect bounds);

    // Mouse and wheel, positions in view points with the origin at the
    // bottom-left corner (ViewingInteraction.cpp).
    void mouseDown(Point p);
    void mouseDragged(Point p);
    void mouseUp();
    void otherMouseDown(Point p);
    void otherMouseDragged(Point p);
    void otherMouseUp();
    void scrollWheel(float deltaY, bool optionHeld);

    SlidersController *controller = nullptr;
    QObject *myOutlet = nullptr;

    int didGlInit = 0;
    float turntableAngle = 0.0f;
    float riseAngle = 0.0f;
    QTimer *timer = nullptr;
    int mainPolygonCount = 0;
    KQMesh *mesh = nullptr;
    KQMesh *detailMesh = nullptr;
    int meshDisplayStyle = 0;
    Size workpieceSize;
    float thickness = 0.0f;
    float border = 0.0f;
    bool invert = false;
    bool plankview = false;
    Rect thumbnailRect;
    Rect extraRotationRect;
    float extraRotR = 0.0f;
    std::unique_ptr<StringTexture> msgStringTex;
    Point viewingFocus;
    int draggingThumbnail = 0;
    Rect thumbnailSelectionRect;
    Rect selectionUnitRect;
    Rect omissionRect;
    Rect selectionRect;
    Rect workpieceRect;
    int dragging = 0;
    Point dragStart;
    int otherMouseDragging = 0;
    int draggingRise = 0;
    int draggingDistance = 0;
    float riseAngleStart = 0.0f;
    float distanceStart = 0.0f;
    PrefsValues prefsValues;

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void animationTimer();
    void initGlStuff();
};
