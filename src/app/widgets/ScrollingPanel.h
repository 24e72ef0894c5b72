#pragma once

class QScrollArea;

// Sets up a scroll area around a panel of controls so that a low window
// scrolls the panel instead of squashing its controls: the area is never
// narrower than the panel's minimum plus a scroll bar, and the panel leaves
// room for the bar whether it shows or not, so no control changes its size
// when it comes and goes. The area's widget must be resizable.
void makeScrollingPanel(QScrollArea *scroll);
