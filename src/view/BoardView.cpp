#include "view/BoardView.h"

#include "view/StringTexture.h"

BoardView::BoardView(QWidget *parent) : QOpenGLWidget(parent)
{
    setFormat(basicPixelFormat());
}

BoardView::~BoardView()
{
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
    didGlInit = 0;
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
    didGlInit = 0;
}

void BoardView::setBoardPlankview(bool newPlankview)
{
    if (newPlankview == plankview)
        return;
    plankview = newPlankview;
    didGlInit = 0;
}

void BoardView::imageChanged(PictureRef newImage)
{
    image = std::move(newImage);
    didGlInit = 0;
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
    didGlInit = 0;
}

void BoardView::setViewing(ViewingSettings newViewing)
{
    viewing = newViewing;
}

void BoardView::setAreaOfInterest(Point interest)
{
    viewingFocus = interest;
}

void BoardView::setLightAzimuth(float degrees)
{
    lightAzimuth = degrees;
}
