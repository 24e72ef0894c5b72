#pragma once

#include "BoardView/ReliefDrawing.h"
#include "BoardView/MeshGrid.h"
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
    // Where the lit style's light comes from, in degrees round the vertical
    // (0 from the right, 90 from behind the board); read every frame.
    void setLightAzimuth(float degrees);

    // Resamples the picture and rebuilds the main mesh over the whole board
    // with about polygonCount cells.
    void makeMainMesh(int polygonCount);
    // Recomputes the detail region and both meshes from selectionUnitRect.
    void computeDetailRects();

    // The frame: the deferred rebuild, the scene, the thumbnail, the overlay.
    // Needs a current GL context; bounds in device pixels.
    void drawRect(Rect bounds);
    // The board on its turntable, in perspective, into viewportRect.
    void drawWorkPiece(Rect viewportRect);
    void updateMessageText();
    // The overlay text over the whole of rect (device pixels), laid out in
    // view units from the top-left.
    void drawInfo(Rect rect);

    // Mouse and wheel, positions in view points with the origin at the
    // bottom-left corner (ViewingInteraction.cpp).
    void mouseDown(Point p);
    void mouseDragged(Point p);
    void mouseUp();
    void otherMouseDown(Point p);
    void otherMouseDragged(Point p);
    void otherMouseUp();
    void scrollWheel(float deltaY, bool optionHeld);
    Rect thumbnailRectInPoints() const;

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
    float lightAzimuth = 0.0f;
    // The thumbnail texture of the last rebuild, in the context it was made in.
    unsigned int thumbnailTexName = 0;
    // The two meshes as drawn, kept in GL buffers.
    ReliefBuffer mainRelief;
    ReliefBuffer detailRelief;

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
    void makeCheckImages();
    // Through the current context, which must be the one that made it.
    void deleteThumbnailTexture();
};

// Fills subRect (view pixels) with one colour and resets its depth values;
// leaves subRect as the viewport with a -1 .. 1 orthographic projection.
void clearSubrect(Rect subRect, float r, float g, float b);
