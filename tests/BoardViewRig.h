#pragma once

// A board view handed what a frame reads, as the settings pass hands it: a
// picture, the viewing settings at their defaults and the board's settings.
// Nothing is shown; drawing needs a current GL context (GlTestSupport.h).

#include "view/BoardView.h"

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
        view.imageChanged(std::move(picture));
        view.setViewing(ViewingSettings{0.5f, 0.6f, 0.55f, 0.5f});
        view.setWorkpieceSize(board);
        view.setBoardThicknessAndBorder(0.75f, 1.0f);
        PrefsValues values;
        values.bgColor = Color{0.0f, 0.0f, 0.0f, 1.0f};
        values.woodColor = Color{0.5f, 0.5f, 0.2f, 1.0f};
        values.minPolys = 600;
        values.maxPolys = 22000;
        values.thumbnailSize = 0.2f;
        view.setPrefsValues(&values);
        view.setMainPolygonCount(11300);
    }

    BoardView view;
};
