/*
 * Logs errors with the seconds since programStart, which is set during static initialisation.
 * glReportError turns the GL error flag into text with gluErrorString and passes it to
 * reportError.
 */
#include "GlErrorReport.h"

#include "system/Log.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QString>
#include <chrono>

namespace {

// Initialised with the program's static data, before main runs.
const std::chrono::steady_clock::time_point programStart = std::chrono::steady_clock::now();

} // namespace

void reportError(const char *strError)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - programStart;
    logMessage(QString::asprintf("Error: %s (at time: %0.1f secs).", strError, elapsed.count()));
}

void glReportError()
{
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return;
    const GLubyte *text = gluErrorString(error);
    // gluErrorString gives null for a code it does not know, so a fixed text is logged instead.
    reportError(text ? reinterpret_cast<const char *>(text) : "unknown OpenGL error");
}
