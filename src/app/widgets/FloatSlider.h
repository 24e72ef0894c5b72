#pragma once

#include <QSlider>

// A slider that holds a float value exactly, clamped to its own range; the
// handle position only shows it.
class FloatSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int steps = 1000;

    explicit FloatSlider(QWidget *parent = nullptr);

    float floatValue() const { return value_; }
    void setFloatValue(float value); // clamps; emits nothing
    float minimumFloat() const { return minimum_; }
    float maximumFloat() const { return maximum_; }
    void setFloatRange(float minimum, float maximum);

signals:
    // The user moved the handle.
    void floatValueChanged(float value);

private:
    void showValue();

    float value_ = 0.0f;
    float minimum_ = 0.0f;
    float maximum_ = 1.0f;
};
