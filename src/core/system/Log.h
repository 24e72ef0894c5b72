#pragma once

#include <QString>

// One line on stderr, stamped with the local date and time to the
// millisecond and the process name and id.
void logMessage(const QString &message);
