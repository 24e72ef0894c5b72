#pragma once

class QAction;
class QWidget;

// Makes the checkable `action` switch `window` into and out of full screen,
// and keeps its check mark true to the window however the state changes.
void bindFullScreenAction(QAction *action, QWidget *window);
