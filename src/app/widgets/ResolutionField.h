#pragma once

class QDoubleSpinBox;

// The export dialogs' field for how finely the heights are sampled:
// millimetres on the board, as the resolution setting keeps them, whatever
// unit the file is in; at 0 it says "Pixels", one sample a picture pixel.
// Carries the setting's tag and offers its range.
QDoubleSpinBox *makeResolutionField(double millimetres);
