#include "app/widgets/ColorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

ColorWell::ColorWell(QWidget *parent) : QPushButton(parent)
{
    setMinimumWidth(60);
    connect(this, &QPushButton::clicked, this, &ColorWell::chooseColor);
    showColor();
}

void ColorWell::setColor(const Color &color)
{
    // Every settings pass shows every colour again: a new icon each time
    // would only fill the toolkit's pixmap cache.
    if (color == color_)
        return;
    color_ = color;
    showColor();
}

void ColorWell::chooseColor()
{
    const QColor initial = QColor::fromRgbF(color_.red, color_.green, color_.blue, color_.alpha);
    const QColor chosen = QColorDialog::getColor(initial, this, tr("Choose a colour"));
    if (!chosen.isValid())
        return;
    // Keep the exact components unless the user really changed the colour,
    // since QColor holds only 16 bits a channel.
    if (chosen == initial)
        return;
    color_ = Color{float(chosen.redF()), float(chosen.greenF()), float(chosen.blueF()), float(chosen.alphaF())};
    showColor();
    emit colorChanged(color_);
}

void ColorWell::showColor()
{
    QPixmap swatch(40, 14);
    swatch.fill(QColor::fromRgbF(color_.red, color_.green, color_.blue, 1.0f));
    QPainter painter(&swatch);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    painter.end();
    setIcon(QIcon(swatch));
    setIconSize(swatch.size());
}
