#pragma once

#include "geometry/Geometry.h"

#include <QPushButton>

// A button that shows a colour and lets the user pick another.
class ColorWell : public QPushButton {
    Q_OBJECT
public:
    explicit ColorWell(QWidget *parent = nullptr);

    Color color() const { return color_; }
    void setColor(const Color &color); // emits nothing

signals:
    // The user chose a colour.
    void colorChanged(const Color &color);

private:
    void chooseColor();
    void showColor();

    Color color_{0.0f, 0.0f, 0.0f, 1.0f};
};
