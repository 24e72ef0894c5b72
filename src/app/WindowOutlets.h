#pragma once

class BoardView;
class QMainWindow;
class QMenuBar;
class QWidget;

// The window's parts the controller shows settings and pictures in,
// connected before start; any may be missing (a snapshot has only a view).
struct WindowOutlets {
    QMainWindow *window = nullptr;
    QMenuBar *menu = nullptr;
    BoardView *boardView = nullptr;
    QWidget *prefsView = nullptr;
    QWidget *lightAzimuthSlider = nullptr;
};
