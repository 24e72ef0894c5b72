// Draws the sample picture that the run command opens: shapes and lettering
// with soft edges, so the relief shows gentle slopes as well as sharp cuts.
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace {

// A cheap blur: shrink and grow again with smooth scaling.
QImage softened(const QImage &image, int factor)
{
    // Shrinking by the factor averages neighbouring pixels and the smooth enlargement interpolates
    // them, which blurs the image. With factor 3, 900×600 passes through 300×200.
    return image.scaled(image.width() / factor, image.height() / factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Emits 2 × points corners that alternate between the outer radius (even n) and the inner radius
// (odd n), π/points apart. The first corner points straight up because image y grows downward.
QPainterPath star(QPointF centre, double outer, double inner, int points)
{
    QPainterPath path;
    for (int n = 0; n < points * 2; n++) {
        const double radius = n % 2 ? inner : outer;
        const double angle = M_PI * n / points - M_PI / 2;
        const QPointF p(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        n == 0 ? path.moveTo(p) : path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Writes to the first argument if one is given, or else to sample.png.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("sample.png");
    QImage image(900, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // A diagonal ground from grey 150 at the top left to 205 at the bottom right.
    QLinearGradient ground(0, 0, 900, 600);
    ground.setColorAt(0, QColor(150, 150, 150));
    ground.setColorAt(1, QColor(205, 205, 205));
    painter.fillRect(image.rect(), ground);

    // A raised dome, a sunken bowl and a frame.
    QRadialGradient dome(QPointF(190, 200), 130);
    dome.setColorAt(0, Qt::white);
    dome.setColorAt(1, QColor(150, 150, 150));
    painter.setPen(Qt::NoPen);
    painter.setBrush(dome);
    painter.drawEllipse(QPointF(190, 200), 130, 130);
    QRadialGradient bowl(QPointF(710, 200), 120);
    bowl.setColorAt(0, QColor(20, 20, 20));
    bowl.setColorAt(1, QColor(180, 180, 180));
    painter.setBrush(bowl);
    painter.drawEllipse(QPointF(710, 200), 120, 120);
    painter.setBrush(QColor(240, 240, 240));
    painter.drawPath(star(QPointF(450, 200), 120, 50, 5));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(60, 60, 60), 14));
    painter.drawRoundedRect(QRectF(20, 20, 860, 560), 40, 40);
    painter.end();
    // Softens the shapes before the lettering goes on, so the letters keep sharper edges.
    image = softened(image, 3);

    // Lettering, cut in with a soft shoulder.
    QImage lettering(image.size(), QImage::Format_ARGB32_Premultiplied);
    lettering.fill(Qt::transparent);
    QPainter text(&lettering);
    text.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(120);
    font.setBold(true);
    text.setFont(font);
    text.setPen(QColor(25, 25, 25));
    text.drawText(QRectF(0, 360, 900, 180), Qt::AlignCenter, QStringLiteral("Relief"));
    text.end();
    QPainter combine(&image);
    // The blurred copy is laid under the sharp one to give each letter a soft shoulder. The
    // transparent background means only the letters change the picture.
    combine.drawImage(0, 0, softened(lettering, 4));
    combine.drawImage(0, 0, lettering);
    combine.end();

    // Saves as 8-bit grey and exits with 0 on success or 1 on failure.
    return image.convertToFormat(QImage::Format_Grayscale8).save(out) ? 0 : 1;
}
