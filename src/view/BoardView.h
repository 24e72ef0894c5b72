#pragma once

#include "carve/CarvedRelief.h"
#include "geometry/Bitmap.h"
#include "geometry/Geometry.h"
#include "geometry/MeshGrid.h"
#include "mesh/GridMesh.h"
#include "picture/PictureResampling.h"
#include "board/BoardSettings.h"
#include "settings/Settings.h"
#include "view/ReliefDrawing.h"

#include <QOpenGLWidget>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>

class StringTexture;

// The settings a frame reads as it draws: zoom, tilt and spin as the sliders
// hold them (0 to 1), and the relief's depth (1 - the depth setting).
struct ViewingSettings {
    float zoom = 0.5f;
    float tilt = 0.6f;
    float spin = 0.55f;
    float reliefDepth = 0.5f;
};

// The 3D view of the board. It owns what it draws: the picture it is handed,
// the bitmaps and meshes made from it, the GL buffers and textures. Setters
// only record their values; whatever has to be meshed again is rebuilt once,
// at the start of the next frame. A detail region, like a drag on the
// thumbnail, is meshed at once. Mouse tilting and zooming are reported as
// requests (tiltRequested, zoomRequested), and the new values come back
// through setViewing once whoever keeps the settings has taken them.
class BoardView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit BoardView(QWidget *parent = nullptr);
    ~BoardView() override;

    static QSurfaceFormat basicPixelFormat();

    // Starts the turntable turning.
    void startTurntable();

    // What a frame needs, handed in whenever it changes.
    void setWorkpieceSize(Size size);
    void setBoardThicknessAndBorder(float newThickness, float newBorder);
    void setBoardInvert(bool newInvert);
    void setBoardPlankview(bool newPlankview);
    // The picture to show (null: none), with its resampling levels when the
    // caller has them; the meshes follow at the next frame.
    void imageChanged(PictureRef newImage, std::shared_ptr<const PictureLevels> levels = {});
    void setViewing(ViewingSettings newViewing);
    void setMeshDisplayStyle(int style);
    void setPrefsValues(const PrefsValues *newPrefsValues);
    // The main mesh's budget, from mainPolygonBudget.
    void setMainPolygonCount(int budget);
    void setAreaOfInterest(Point interest);
    // Where the lit style's light comes from, in degrees round the vertical
    // (0 from the right, 90 from behind the board); read every frame.
    void setLightAzimuth(float degrees);
    // How the board would be carved, and whether to show it so; bitText
    // names the finishing bit in the overlay, or says what is wrong with it.
    void setCarving(const CarvingSettings &newCarving, const QString &newBitText);
    // The board is shown as carved: asked for, and worked out for the
    // meshes of this frame.
    bool showsCarved() const;

    // The part of the board to mesh in detail, as a rectangle of the
    // thumbnail in -1 .. 1 (empty: none); the meshes are made again now.
    void setDetailRegion(Rect unitRect);
    // Turns the turntable to degrees; each frame drawn turns it on by the spin.
    void setTurntableAngle(float degrees);

    // Resamples the picture and rebuilds the main mesh over the whole board
    // with about polygonCount cells.
    void makeMainMesh(int polygonCount);
    // Recomputes the detail rectangles and both meshes from the detail region.
    void computeDetailRects();

    // The frame: the deferred rebuild, the scene, the thumbnail, the overlay.
    // Needs a current GL context; bounds in device pixels.
    void drawRect(Rect bounds);
    // What drawRect draws over the cleared frame.
    void drawContent(Rect bounds);
    // The board on its turntable, in perspective, into viewportRect.
    void drawWorkPiece(Rect viewportRect);
    void updateMessageText();
    // The overlay's line on the carving, when the board is shown as carved.
    QString carvingLine() const;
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

    // What a drag with the mouse does: a press on the thumbnail selects, one
    // elsewhere tilts or zooms once it has moved far enough to tell which.
    enum class MouseDrag { None, Selecting, Undecided, Tilting, Zooming };
    MouseDrag mouseDrag() const;
    bool otherButtonDragging() const { return otherMouseDragging; }

    // What the view was handed, as it holds it.
    const PictureRef &picture() const { return image; }
    Size boardSize() const { return workpieceSize; }
    float boardThickness() const { return thickness; }
    bool inverted() const { return invert; }
    bool showsSlab() const { return plankview; }
    int mainMeshBudget() const { return mainPolygonCount; }
    int displayStyle() const { return meshDisplayStyle; }
    const PrefsValues &preferences() const { return prefsValues; }
    const ViewingSettings &viewingSettings() const { return viewing; }
    const CarvingSettings &carvingSettings() const { return carving; }
    Point areaOfInterest() const { return viewingFocus; }
    Rect detailRegion() const { return selectionUnitRect; }
    float turntableAngle() const { return turntableDegrees; }

    // What the last rebuild made, and whether the next frame rebuilds.
    bool rebuildPending() const { return !glReady_; }
    const PictureRef &meshedPicture() const { return srcImage; }
    // The resampling levels held beside the picture, and beside the meshed one.
    const std::shared_ptr<const PictureLevels> &pictureLevels() const { return imageLevels; }
    const std::shared_ptr<const PictureLevels> &meshedLevels() const { return srcLevels; }
    Size meshedPictureSize() const { return srcImageSize; }
    const Bitmap *mainHeightmap() const { return heightmapBitmap.get(); }
    const Bitmap *detailHeightmap() const { return heightmapDetailBitmap.get(); }
    const Bitmap *thumbnailBitmap() const { return thumbnail.get(); }
    const GridMesh *mainMesh() const { return mesh; }
    const GridMesh *detailRegionMesh() const { return detailMesh; }
    // The board, and the detail region snapped to the main mesh's cells, in
    // board units; the main mesh's cells left out for the detail mesh.
    Rect boardRect() const { return workpieceRect; }
    Rect detailRect() const { return selectionRect; }
    Rect omittedCells() const { return omissionRect; }
    // Where the last frame put the thumbnail, in device pixels.
    Rect thumbnailFrame() const { return thumbnailRect; }
    unsigned int thumbnailTexture() const { return thumbnailTexName; }
    const StringTexture *overlayText() const { return msgStringTex.get(); }
    const CarvingPreview &carvedMeshes() const { return carved; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

signals:
    // A mouse drag or the wheel asks for a new tilt or zoom setting.
    void tiltRequested(float tilt);
    void zoomRequested(float zoom);
    // A carving worked out in the background has been taken into the view.
    void carvingShown();

private:
    // The picture handed in, and the one the meshes were last made from
    // with the bitmaps resampled from it; each bitmap lives until the next
    // one replaces it. Each picture's resampling levels are held beside it.
    PictureRef image;
    std::shared_ptr<const PictureLevels> imageLevels;
    PictureRef srcImage;
    std::shared_ptr<const PictureLevels> srcLevels;
    Size srcImageSize;
    BitmapPtr heightmapBitmap;
    BitmapPtr heightmapDetailBitmap;
    BitmapPtr thumbnail;
    ViewingSettings viewing;

    // The meshes, the thumbnail texture and the overlay are made for what
    // the view now holds; cleared, the next frame makes them again.
    bool glReady_ = false;
    float turntableDegrees = 0.0f;
    float riseAngle = 0.0f;
    QTimer *timer = nullptr;
    int mainPolygonCount = 0;
    GridMesh *mesh = nullptr;
    GridMesh *detailMesh = nullptr;
    int meshDisplayStyle = Tag::NoTag; // none chosen yet
    Size workpieceSize;
    float thickness = 0.0f;
    float border = 0.0f;
    bool invert = false;
    bool plankview = false;
    Rect thumbnailRect;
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
    CarvingSettings carving;
    QString carvingBitText;
    // The meshes as carved, once worked out for the meshes shown now.
    CarvingPreview carved;

    // Starts working out the carved meshes for the meshes and settings of
    // now; whatever was still being worked out is dropped.
    void requestCarving();
    void dropCarving();
    QFutureWatcher<CarvingPreview> *carvingWatcher = nullptr;
    // The last carving came back unfinished: there was not memory enough.
    bool carvingRanOut = false;
    QThreadPool carvingPool;
    std::shared_ptr<std::atomic<bool>> carvingStopped;
    void animationTimer();
    void setUpGlState();
    // Makes the main mesh and the thumbnail again from the picture, and
    // uploads the thumbnail into a new texture of the current context.
    void uploadThumbnailTexture();
    // Through the current context, which must be the one that made it.
    void deleteThumbnailTexture();
};

// Fills subRect (view pixels) with one colour and resets its depth values;
// leaves subRect as the viewport with a -1 .. 1 orthographic projection.
void clearSubrect(Rect subRect, float r, float g, float b);
