#pragma once

// One log line "Error: <text> (at time: <seconds> secs).", the time counted
// from the program's start.
void reportError(const char *strError);

// Reads the GL error flag once and logs what it holds, if anything.
void glReportError();
