#pragma once

#include <QMainWindow>
#include <memory>

class BoardView;
class ExportCommand;
class ToolpathCommand;
class SlidersController;

namespace Ui {
class MainWindow;
}

// The main window as the interface file makes it, with the controller and the
// outlets and actions connected.
struct MainWindowParts {
    MainWindowParts();
    ~MainWindowParts();

    // Keeps the window's layout and the whole table in the settings file.
    void saveForQuit();

    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<Ui::MainWindow> ui;
    SlidersController *controller = nullptr; // owned by the window
    BoardView *boardView = nullptr;
    ExportCommand *exportCommand = nullptr; // owned by the window
    ToolpathCommand *toolpathCommand = nullptr; // owned by the window
};

// Loads the interface, connects everything, then wakes the view and then the
// controller, which takes in the stored picture and runs the first passes.
std::unique_ptr<MainWindowParts> buildMainWindow();
