// Every file of the picture corpus through the program's own take-in: the
// controller's setImagePath and the rebuild at the next frame, then a
// selection's detail rebuild.

#include "TakeInSupport.h"
#include "picture/PictureResampling.h"
#include "ControllerFixture.h"
#include "CorpusExpectations.h"
#include "picture/PictureLoading.h"

#include <QTest>

TEST_F(ControllerTest, EveryCorpusFileThroughTakeInAndRebuild)
{
    start();
    parts->window->resize(800, 600);
    parts->window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parts->window.get()));

    for (const QString &name : corpusPictures()) {
        SCOPED_TRACE(name.toStdString());
        const Expectation expectation = expectationFor(name);
        ASSERT_NE(expectation.rule, nullptr) << "no expectation for this file";
        const QString path = corpusPath(name);
        takeIn(controller, path);
        view->grabFramebuffer();

        const bool placeholder = controller->settings.picturePath.isEmpty();
        if (expectation.rule->outcome != Outcome::Either) {
            EXPECT_EQ(placeholder, expectation.rule->outcome == Outcome::Placeholder);
        }
        const Picture *image = controller->getImage();
        if (placeholder) {
            EXPECT_EQ(image->size, (Size{128.0f, 128.0f}));
            EXPECT_TRUE(image->pixels.isNull());
            EXPECT_EQ(text(Tag::ImageSize), QStringLiteral("0 x 0"));
        } else {
            // The pixels the corpus test checks are the ones the program shows.
            EXPECT_EQ(image->pixels, loadPicture(path).picture->pixels);
            // A PNG's header gives its bit depth at byte 24.
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray header = file.read(25);
            const bool sixteenBit = header.startsWith("\x89PNG") && header.size() == 25 && header[24] == 16;
            EXPECT_EQ(text(Tag::ImageSize), QString::asprintf("%d x %d%s", int(image->size.width),
                                                              int(image->size.height), sixteenBit ? ", 16-bit" : ""));
        }
        EXPECT_FALSE(view->rebuildPending());
        EXPECT_EQ(view->meshedPicture().get(), image);
        ASSERT_NE(view->mainMesh(), nullptr);
        ASSERT_TRUE(view->thumbnailBitmap());
        EXPECT_NE(view->thumbnailTexture(), 0u);

        // A selection over the middle of the picture, as a thumbnail drag makes it.
        view->setDetailRegion(Rect{-0.5f, -0.5f, 1.0f, 1.0f});
        EXPECT_NE(view->mainMesh(), nullptr);
        view->setDetailRegion(Rect{});
    }
}
