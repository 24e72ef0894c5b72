/*
 * Builds the main window and wires it to its Controller. After the form is set up, every widget or
 * menu action carrying a "tag" property is connected to the controller according to its kind, and
 * the settings table supplies numeric ranges. Menus, scrolling panels, picture drops, and the
 * export and toolpath commands are then attached. The turntable and controller are started before
 * the saved window layout is restored. The returned MainWindowParts holds the defaults store,
 * window and form; saveForQuit writes the layout before the controller saves.
 */
#include "app/AppStartup.h"

#include "view/BoardView.h"
#include "app/ExportCommand.h"
#include "app/ToolpathCommand.h"
#include "app/Controller.h"
#include "app/PictureWatch.h"
#include "app/widgets/ColorWell.h"
#include "app/widgets/ControlsByTag.h"
#include "app/widgets/FloatSlider.h"
#include "app/widgets/FullScreenAction.h"
#include "app/widgets/KeyboardShortcuts.h"
#include "app/widgets/PictureDrop.h"
#include "app/widgets/RecentPicturesMenu.h"
#include "app/widgets/ScrollingPanel.h"
#include "app/widgets/WindowLayout.h"
#include "settings/DefaultsStore.h"
#include "ui_MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

namespace {

// The Open..Reload and NextStyle..BrightBandsStyle spans rely on enum order, so any tag placed
// inside them counts as a command.
bool isCommandTag(int tag)
{
    return (tag >= Tag::Open && tag <= Tag::Reload) || (tag >= Tag::NextStyle && tag <= Tag::BrightBandsStyle) ||
           tag == Tag::LitStyle || tag == Tag::Invert || tag == Tag::Plankview || tag == Tag::AsCarved;
}

// Numeric fields apply when editing finishes, and only after the user typed
// or stepped in them: a value shown from code (the settings pass may pin or
// derive it) is never taken for an edit. An edit that ends because the user
// clicked into another control leaves the keyboard focus there.
template <typename Field>
void connectField(Field *field, Controller *controller)
{
    // editingFinished also fires on Return or focus loss without a change, which the "edited" flag
    // filters out.
    QObject::connect(field, &QAbstractSpinBox::editingFinished, controller, [field, controller] {
        if (!field->property("edited").toBool())
            return;
        field->setProperty("edited", false);
        // Read before sliderChanged so that, if handling the change moves focus, the control the
        // user clicked can get it back.
        QWidget *focusNow = QApplication::focusWidget();
        controller->sliderChanged(field);
        // Nothing is done while focus remains in the field or a child of it, such as the spin
        // box's own line edit.
        if (focusNow && focusNow != field && !field->isAncestorOf(focusNow))
            focusNow->setFocus(Qt::MouseFocusReason);
    });
    // Values shown from code come with the field's signals blocked.
    QObject::connect(field, qOverload<decltype(field->value())>(&Field::valueChanged), field,
                     [field] { field->setProperty("edited", true); });
}

void connectControls(QWidget *root, Controller *controller)
{
    // findChildren searches at any depth, so tagged controls nested inside docks and panels are
    // found too.
    for (QWidget *control : root->findChildren<QWidget *>()) {
        if (!control->property("tag").isValid())
            continue;
        const int tag = tagOf(control);
        // The range is set before any connection is made, so a value clamped by it reaches no
        // handler.
        if (const SettingRow *row = settingRowWithTag(tag); row && row->range)
            setRange(control, row->range->minimum, row->range->maximum);
        if (auto *slider = qobject_cast<FloatSlider *>(control)) {
            QObject::connect(slider, &FloatSlider::floatValueChanged, controller,
                             [slider, controller] { controller->sliderChanged(slider); });
        } else if (auto *check = qobject_cast<QCheckBox *>(control)) {
            // clicked, unlike toggled, is not emitted by setChecked, so only user clicks reach the
            // controller.
            QObject::connect(check, &QCheckBox::clicked, controller,
                             [check, controller] { controller->sliderChanged(check); });
        } else if (auto *choice = qobject_cast<QComboBox *>(control)) {
            // activated fires only for user choices, not for setCurrentIndex from code.
            QObject::connect(choice, &QComboBox::activated, controller,
                             [choice, controller] { controller->sliderChanged(choice); });
        } else if (auto *field = qobject_cast<QDoubleSpinBox *>(control)) {
            connectField(field, controller);
        } else if (auto *field = qobject_cast<QSpinBox *>(control)) {
            connectField(field, controller);
        } else if (auto *well = qobject_cast<ColorWell *>(control)) {
            QObject::connect(well, &ColorWell::colorChanged, controller,
                             [well, controller] { controller->sliderChanged(well); });
        } else if (auto *button = qobject_cast<QAbstractButton *>(control); button && isCommandTag(tag)) {
            // Check boxes are buttons too but were taken by an earlier branch; buttons whose tag
            // is not a command stay unconnected.
            QObject::connect(button, &QAbstractButton::clicked, controller,
                             [button, controller] { controller->clicked(button); });
        }
    }
}

void connectMenu(Ui::MainWindow &ui, QMainWindow *window, Controller *controller)
{
    for (QAction *item : window->findChildren<QAction *>()) {
        if (item->property("tag").isValid() && isCommandTag(tagOf(item)))
            QObject::connect(item, &QAction::triggered, controller, [item, controller] { controller->menuAction(item); });
    }
    // Made afresh each time it opens, so a file deleted since shows greyed out.
    QObject::connect(ui.openRecentMenu, &QMenu::aboutToShow, controller, [&ui, controller] {
        // Rebuilt on every opening from the PictureWatch's current list.
        fillRecentPicturesMenu(ui.openRecentMenu, controller->pictureWatch().recentPictures(), ui.clearRecentAction,
                               [controller](QAction *item) { controller->openRecent(item); });
    });
    QObject::connect(ui.clearRecentAction, &QAction::triggered, &controller->pictureWatch(),
                     &PictureWatch::clearRecentPictures);
    QObject::connect(ui.quitAction, &QAction::triggered, window, &QWidget::close);
    // The dock's own show/hide action, renamed and given Ctrl+, before being appended to the View
    // menu.
    QAction *showPrefs = ui.prefsDock->toggleViewAction();
    showPrefs->setText(QObject::tr("&Preferences"));
    showPrefs->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    ui.viewMenu->addSeparator();
    ui.viewMenu->addAction(showPrefs);
    bindFullScreenAction(ui.fullScreenAction, window);
    QObject::connect(ui.shortcutsAction, &QAction::triggered, window,
                     [window, menu = ui.menu] { showKeyboardShortcuts(window, menu); });
}

} // namespace

MainWindowParts::MainWindowParts() = default;
MainWindowParts::~MainWindowParts() = default;

std::unique_ptr<MainWindowParts> buildMainWindow()
{
    // The window's title is the picture's name followed by this name.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("ReliefView"));
    auto parts = std::make_unique<MainWindowParts>();
    parts->defaults = std::make_unique<DefaultsStore>(DefaultsStore::standardPath());
    parts->window = std::make_unique<QMainWindow>();
    parts->ui = std::make_unique<Ui::MainWindow>();
    Ui::MainWindow &ui = *parts->ui;
    ui.setupUi(parts->window.get());

    auto *controller = new Controller(parts->defaults.get(), parts->window.get());
    controller->window = parts->window.get();
    controller->menu = ui.menu;
    controller->connectView(ui.boardView);
    controller->prefsView = ui.prefsView;
    parts->controller = controller;
    parts->boardView = ui.boardView;

    connectControls(parts->window.get(), controller);
    // The light's direction is a setting of its own, outside the table.
    ui.lightAzimuthSlider->setFloatRange(0.0f, 360.0f);
    QObject::connect(ui.lightAzimuthSlider, &FloatSlider::floatValueChanged, controller,
                     &Controller::setLightAzimuth);
    controller->lightAzimuthSlider = ui.lightAzimuthSlider;
    connectMenu(ui, parts->window.get(), controller);
    makeScrollingPanel(ui.settingsScroll);
    makeScrollingPanel(ui.prefsScroll);
    // A dropped picture opens as if chosen with Open.
    acceptPictureDrops(parts->window.get(), [controller](const QString &path) { controller->setImagePath(path); });
    parts->exportCommand = new ExportCommand(parts->window.get(), ui.fileMenu, ui.quitAction, controller, ui.boardView);
    // After Export Board…, in the same group of the menu.
    QAction *separator = ui.fileMenu->actions().at(ui.fileMenu->actions().indexOf(ui.quitAction) - 1);
    parts->toolpathCommand =
        new ToolpathCommand(parts->window.get(), ui.fileMenu, separator, controller, ui.boardView);

    ui.boardView->startTurntable();
    controller->start();
    // Restored last, once every widget exists and the controller has started.
    restoreWindowLayout(parts->window.get(), controller->defaults);
    return parts;
}

void MainWindowParts::saveForQuit()
{
    // Both the layout and the controller's state are written through controller->defaults.
    saveWindowLayout(window.get(), controller->defaults);
    controller->saveForQuit();
}
