// Picture bytes through the program's take-in: the decoder chosen from the
// first bytes, then the rebuild's resampling and meshes (main mesh and
// thumbnail, then a detail region), as the board view makes them.

#include "BoardView/BoardView.h"
#include "BoardView/PictureResampling.h"
#include "SlidersController/SlidersController.h"
#include "platform/PictureLoading.h"

#include <QApplication>
#include <cstdint>
#include <cstdlib>

namespace {

SlidersController *controller;
BoardView *view;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The image readers warn about every damaged file.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static QApplication app(*argc, *argv);
    controller = new SlidersController(&app);
    view = new BoardView;
    view->controller = controller;
    view->mainPolygonCount = 4000;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const PictureRef picture = decodePicture(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))).picture;
    if (picture->pixels.isNull()) {
        if (!(picture->size == Size{}))
            std::abort(); // an unreadable file must come back as 0 x 0
        return 0;
    }
    if (picture->size.width < 1.0f || picture->size.height < 1.0f)
        std::abort();
    controller->image = picture;
    view->workpieceSize = Size{6.0f, 6.0f * picture->size.height / picture->size.width};
    view->selectionUnitRect = Rect{};
    view->computeDetailRects();
    view->selectionUnitRect = Rect{-0.25f, 0.5f, 1.0f, -1.25f};
    view->computeDetailRects();
    controller->image.reset();
    srcImage.reset();
    return 0;
}
