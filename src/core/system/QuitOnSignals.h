#pragma once

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the event loop,
// so the settings are saved as they are when the user quits from the menu.
void quitOnTerminationSignals();
