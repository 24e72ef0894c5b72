#pragma once

// A board view wired to a controller that holds only what the view reads: a
// picture, the scene settings at their defaults and the view's own settings.
// Nothing is shown; drawing needs a current GL context (GlTestSupport.h).

#include "BoardView/BoardView.h"
#include "SlidersController/SlidersController.h"

#include <QImage>
#include <memory>

inline PictureRef makePicture(const QImage &image)
{
    auto picture = std::make_shared<Picture>();
    picture->pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    picture->size = Size{float(image.width()), float(image.height())};
    return picture;
}

// A picture of one grey level, opaque.
inline PictureRef makeGreyPicture(int width, int height, int grey)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(grey, grey, grey));
    return makePicture(image);
}

struct BoardViewRig {
    explicit BoardViewRig(PictureRef picture, Size board = Size{6.0f, 4.0f})
    {
        controller.image = std::move(picture);
        addPrefsFloat(&controller.prefs, 1, QStringLiteral("KQPV_ZOOM"), 0.5f);
        addPrefsFloat(&controller.prefs, 4, QStringLiteral("KQRV_DEPTH"), 0.5f);
        addPrefsFloat(&controller.prefs, 5, QStringLiteral("KQPV_TILT"), 0.6f);
        addPrefsFloat(&controller.prefs, 6, QStringLiteral("KQPV_SPIN"), 0.55f);
        view.controller = &controller;
        view.setWorkpieceSize(board);
        view.setBoardThicknessAndBorder(0.75f, 1.0f);
        PrefsValues values;
        values.bgColor = Color{0.0f, 0.0f, 0.0f, 1.0f};
        values.woodColor = Color{0.5f, 0.5f, 0.2f, 1.0f};
        values.minPolys = 600;
        values.maxPolys = 22000;
        values.thumbnailSize = 0.2f;
        view.setPrefsValues(&values);
        view.setMainPolygonCount(0.5f); // 11300
    }

    void setSetting(int tag, float value) { setPrefsFloat(&controller.prefs, tag, value); }

    SlidersController controller;
    BoardView view;
};
