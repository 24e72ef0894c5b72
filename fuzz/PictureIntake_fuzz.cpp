// Picture bytes through the program's take-in: the decoder chosen from the
// first bytes, then the resampling and meshes a picture is shown with (the
// main mesh and the thumbnail, then detail meshes of parts of it, one
// reaching past its edges), all on the core library.

#include "geometry/MeshGrid.h"
#include "mesh/ReliefMesh.h"
#include "picture/PictureLoading.h"
#include "picture/PictureResampling.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The image readers warn about every damaged file.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    setPictureReadingLimits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const PictureRef picture = decodePicture(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))).picture;
    if (!hasContent(*picture)) {
        if (!(picture->size == Size{}))
            std::abort(); // an unreadable file must come back as 0 x 0
        return 0;
    }
    if (picture->size.width < 1.0f || picture->size.height < 1.0f)
        std::abort();
    const Size board{6.0f, 6.0f * picture->size.height / picture->size.width};
    const Rect area{board.width / -2.0f, board.height / -2.0f, board.width, board.height};
    const std::shared_ptr<const PictureLevels> levels = buildPictureLevels(*picture);
    const ReliefMesh main =
        createReliefMesh(*levels, std::nullopt, mainMeshGrid(picture->size, 4000), area, false, MeshEdge::Constant);
    GridMesh *mesh = main.mesh;
    freeMeshAt(&mesh);
    powerOf2BitmapFromImage(*levels, thumbnailMaxEdge);
    for (const Rect part : {Rect{0.25f, 0.25f, 0.5f, 0.5f}, Rect{-0.25f, 0.5f, 1.0f, -1.25f}}) {
        const ReliefMesh detail = createReliefMesh(*levels, part, GridSize{60, 40}, area, true, MeshEdge::Nearest);
        GridMesh *detailMesh = detail.mesh;
        freeMeshAt(&detailMesh);
    }
    return 0;
}
