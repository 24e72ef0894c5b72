#include "view/BoardView.h"

#include "view/StringTexture.h"

BoardView::BoardView(QWidget *parent) : QOpenGLWidget(parent)
{
    setFormat(basicPixelFormat());
    carvingPool.setMaxThreadCount(1);
}

BoardView::~BoardView()
{
    // The pool waits for a carving still being worked out: let it stop early.
    if (carvingStopped)
        carvingStopped->store(true);
    makeCurrent();
    msgStringTex.reset();
    deleteThumbnailTexture();
    releaseReliefBuffer(mainRelief);
    releaseReliefBuffer(detailRelief);
    freeMeshAt(&mesh);
    freeMeshAt(&detailMesh);
    doneCurrent();
}

void BoardView::setWorkpieceSize(Size size)
{
    if (size.width == workpieceSize.width && size.height == workpieceSize.height)
        return;
    workpieceSize = size;
    glReady_ = false;
}

void BoardView::setBoardThicknessAndBorder(float newThickness, float newBorder)
{
    thickness = newThickness;
    border = newBorder;
}

void BoardView::setBoardInvert(bool newInvert)
{
    if (newInvert == invert)
        return;
    invert = newInvert;
    glReady_ = false;
}

void BoardView::setBoardPlankview(bool newPlankview)
{
    if (newPlankview == plankview)
        return;
    plankview = newPlankview;
    glReady_ = false;
}

void BoardView::setHeightsPreparation(const HeightsPreparation &newPreparation)
{
    const HeightsPreparation &h = newPreparation;
    if (h.autoLevels == heights.autoLevels && h.low == heights.low && h.high == heights.high &&
        h.gamma == heights.gamma && h.smoothMillimetres == heights.smoothMillimetres &&
        h.keepEdges == heights.keepEdges && h.keepTerraces == heights.keepTerraces)
        return;
    heights = newPreparation;
    glReady_ = false;
}

void BoardView::imageChanged(PictureRef newImage, std::shared_ptr<const PictureLevels> levels)
{
    image = std::move(newImage);
    // A picture taken in comes with levels made off this thread; others get
    // theirs here.
    imageLevels = !image ? nullptr : levels ? std::move(levels) : buildPictureLevels(*image);
    glReady_ = false;
    // A picture taken in behind the window shows at once, not at the next
    // tick of the turntable.
    update();
}

void BoardView::setMeshDisplayStyle(int style)
{
    meshDisplayStyle = style;
}

void BoardView::setPrefsValues(const PrefsValues *newPrefsValues)
{
    prefsValues = *newPrefsValues;
}

void BoardView::setMainPolygonCount(int budget)
{
    if (budget == mainPolygonCount)
        return;
    mainPolygonCount = budget;
    glReady_ = false;
}

void BoardView::setViewing(ViewingSettings newViewing)
{
    const bool deeper = newViewing.reliefDepth != viewing.reliefDepth;
    viewing = newViewing;
    // What a bit can reach depends on how deep the relief is.
    if (deeper && carving.asCarved)
        requestCarving();
}

void BoardView::setAreaOfInterest(Point interest)
{
    viewingFocus = interest;
}

void BoardView::setLightAzimuth(float degrees)
{
    lightAzimuth = degrees;
}

void BoardView::setDetailRegion(Rect unitRect)
{
    selectionUnitRect = unitRect;
    computeDetailRects();
}

void BoardView::setTurntableAngle(float degrees)
{
    turntableDegrees = degrees;
}
