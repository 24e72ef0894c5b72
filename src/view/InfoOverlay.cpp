/*
 * Builds and draws the board view's text overlay. updateMessageText formats the mesh size, its
 * first and last vertex, the workpiece and omission rectangles and the carving summary from
 * carvingLine into a new StringTexture. drawInfo draws that texture each frame over the whole
 * viewport, with depth testing off and premultiplied blending. The overlay shows the text of the
 * last updateMessageText call until it is called again.
 */
#include "view/BoardView.h"

#include "view/StringTexture.h"

#include <QFont>
#include <QFontDatabase>

namespace {

// Monaco where it is installed, else a monospaced font the set-up installs.
QFont overlayFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Monaco"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(9.0);
    return font;
}

const Point textPosition{10.0f, 500.0f};

} // namespace

// Cases are tried in order: no as-carved view gives an empty string, a finishing-bit problem shows
// the bit text alone, a running watcher shows work in progress, and an unfinished result says
// whether memory ran out. Only then are the fit figures shown. Each line starts with a newline so
// it appends to the mesh text.
QString BoardView::carvingLine() const
{
    if (!carving.asCarved)
        return QString();
    if (!bitProblem(carving.finishing).isEmpty())
        return QStringLiteral("\nAs carved: %1").arg(carvingBitText);
    if (carvingWatcher)
        return QStringLiteral("\nAs carved: %1, working it out…").arg(carvingBitText);
    if (!carved.done)
        return QStringLiteral("\nAs carved: %1, %2")
            .arg(carvingBitText, carvingRanOut ? QStringLiteral("not enough memory to work it out")
                                               : QStringLiteral("no relief to carve"));
    // Lengths in the unit the carving settings use.
    const double scale = unitsPerInch(carving.unit);
    const QString unit = unitSymbol(carving.unit);
    // Inches get four decimals and other units two; a fit of 0.953 prints as 95.3%.
    const int decimals = carving.unit == LengthUnit::Inches ? 4 : 2;
    return QStringLiteral("\nAs carved: %1, %2% within %3 %4, at most %5 %4 left")
        .arg(carvingBitText)
        .arg(carved.fit.withinTolerance * 100.0, 0, 'f', 1)
        .arg(carving.tolerance * scale, 0, 'f', decimals)
        .arg(unit)
        .arg(carved.fit.mostLeft * scale, 0, 'f', decimals);
}

namespace {

} // namespace

void BoardView::updateMessageText()
{
    const TextAttributes attributes{overlayFont(), Color{1.0f, 1.0f, 1.0f, 1.0f}};
    // Without a mesh the sizes are 0 and both vertices are default-constructed.
    const int width = mesh ? mesh->width : 0;
    const int height = mesh ? mesh->height : 0;
    const GridVertex first = mesh ? mesh->vertices()[0] : GridVertex{};
    const GridVertex last = mesh ? mesh->vertices()[width * height - 1] : GridVertex{};
    const QString text = QString::asprintf(
        "Mesh: %d x %d\nworkpieceRect: (%.4f,%.4f,%.4f,%.4f)\nomissionRect: (%.4f,%.4f,%.4f,%.4f)\ncell 0: "
        "%.4f,%.4f\ncell n: %.4f,%.4f",
        width, height, double(workpieceRect.x), double(workpieceRect.y), double(workpieceRect.width),
        double(workpieceRect.height), double(omissionRect.x), double(omissionRect.y), double(omissionRect.width),
        double(omissionRect.height), double(first.x), double(first.y), double(last.x), double(last.y)) +
        carvingLine();
    // Replacing the pointer destroys the old texture, whose destructor deletes its GL name.
    msgStringTex = std::make_unique<StringTexture>(text, attributes, Color{1.0f, 1.0f, 1.0f, 1.0f},
                                                   Color{0.5f, 0.5f, 0.5f, 0.5f}, Color{0.8f, 0.8f, 0.8f, 0.8f});
}

void BoardView::drawInfo(Rect rect)
{
    // rect is in device pixels; the text is placed in view units, so it
    // keeps its place and size on a scaled display, and is rendered finer.
    const float ratio = float(devicePixelRatioF());
    glViewport(GLint(rect.x), GLint(rect.y), GLsizei(rect.width), GLsizei(rect.height));
    const float w = rect.width / ratio;
    const float h = rect.height / ratio;
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // The text texture holds premultiplied colour.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_RECTANGLE_EXT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // View units, origin at the top-left corner, y downwards.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With w = 800, x = 10 maps to (10 - 400) * 2 / 800 = -0.975 in clip space, near the left
    // edge; the negative y scale puts y = 0 at the top.
    glScalef(2.0f / w, -2.0f / h, 1.0f);
    glTranslatef(w / -2.0f, h / -2.0f, 0.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (msgStringTex) {
        // Called every frame; setPixelRatio ignores an unchanged ratio, so the text is rendered
        // again only when the ratio changes.
        msgStringTex->setPixelRatio(ratio);
        msgStringTex->drawAtPoint(textPosition);
    }
    glDisable(GL_TEXTURE_RECTANGLE_EXT);
    glEnable(GL_DEPTH_TEST);
}
