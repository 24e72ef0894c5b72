#pragma once

#include <QMainWindow>
#include <memory>

class BoardView;
class DefaultsStore;
class ExportCommand;
class ToolpathCommand;
class Controller;

namespace Ui {
class MainWindow;
}

// The main window as the interface file makes it, with the controller and the
// outlets and actions connected.
struct MainWindowParts {
    MainWindowParts();
    ~MainWindowParts();

    // Keeps the window's layout and every setting in the settings file.
    void saveForQuit();

    // This user's settings; goes after the window, which saves into it.
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<Ui::MainWindow> ui;
    Controller *controller = nullptr; // owned by the window
    BoardView *boardView = nullptr;
    ExportCommand *exportCommand = nullptr; // owned by the window
    ToolpathCommand *toolpathCommand = nullptr; // owned by the window
};

// Opens this user's settings store, loads the interface, connects
// everything, then wakes the view and then the controller, which takes in
// the stored picture and runs the first passes.
std::unique_ptr<MainWindowParts> buildMainWindow();
