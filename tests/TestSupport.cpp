#include "TestSupport.h"

#include <cstdlib>

ScopedConfigHome::ScopedConfigHome()
    : previous_(qgetenv("XDG_CONFIG_HOME")), hadPrevious_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
}

ScopedConfigHome::~ScopedConfigHome()
{
    if (hadPrevious_)
        qputenv("XDG_CONFIG_HOME", previous_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString ScopedConfigHome::settingsFile() const
{
    return dir_.path() + "/ReliefView/ReliefView.conf";
}
