/*
 * Keeps a float value beside the integer handle position, 0 to steps: a user action maps the
 * position linearly into the float range and emits it, while setting the value or range clamps the
 * value and moves the handle with signals blocked.
 */
#include "app/widgets/FloatSlider.h"

#include <QSignalBlocker>
#include <cmath>

FloatSlider::FloatSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(0, steps);
    connect(this, &QSlider::actionTriggered, this, [this] {
        // sliderPosition already holds the position the action moves to.
        const float fraction = float(sliderPosition()) / float(steps);
        value_ = minimum_ + fraction * (maximum_ - minimum_);
        emit floatValueChanged(value_);
    });
}

void FloatSlider::setFloatValue(float value)
{
    if (std::isnan(value))
        value = minimum_;
    value_ = std::fmin(std::fmax(value, minimum_), maximum_);
    showValue();
}

void FloatSlider::setFloatRange(float minimum, float maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
    setFloatValue(value_);
}

void FloatSlider::showValue()
{
    const float span = maximum_ - minimum_;
    // A zero or inverted span puts the handle at 0; otherwise range 0 to 2 and value 0.5 give 250.
    const int position = span > 0.0f ? int(std::lround((value_ - minimum_) / span * steps)) : 0;
    const QSignalBlocker blocker(this);
    setValue(position);
}
