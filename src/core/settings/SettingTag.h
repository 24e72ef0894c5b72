#pragma once

// The tag of every setting and command. Each control and menu item in the
// interface file (app/MainWindow.ui) carries one as its int property "tag",
// and a setting's row in the table (settings/Settings.h) names the same
// number, so a number here and the one in the interface file change
// together. Write Tag::Width, never the number.
namespace Tag {

enum SettingTag : int {
    // No setting and no command: a control or menu item without one, or a
    // settings pass that no one setting started (the width is kept).
    NoTag = 0,

    // Settings: a control and a row in the table each.
    Zoom = 1,
    Detail = 3,    // the main mesh's polygon budget between the two limits
    Depth = 4,     // the relief is cut 1 - this deep
    Tilt = 5,
    Spin = 6,      // the turntable's speed; the middle stands still
    Invert = 7,    // a command too, which flips it
    Plankview = 8, // the board's slab shown; a command too, which flips it
    DotsPerInch = 9,
    Thickness = 10,
    Border = 11,
    Width = 12,
    Height = 13,
    ImagePath = 14, // a field only: the picture's name (the path is a setting without a control)
    ImageSize = 15, // a field only, no setting: the picture's size in pixels
    ThumbnailSize = 51,
    MinPolygons = 52,
    MaxPolygons = 53,
    BackgroundColor = 54,
    WoodColor = 55,

    // Carving: the finishing bit, optional roughing and detail bits, and how
    // the view shows the board as the bits would leave it. Lengths are in the
    // unit BitInches chooses.
    BitShape = 60,         // 0 ball, 1 flat, 2 vee, 3 tapered ball
    BitDiameter = 61,
    BitAngle = 62,         // degrees, vee and tapered ball
    BitTip = 63,           // a vee's flat tip or a tapered ball's tip diameter
    BitInches = 64,        // carving lengths in inches rather than millimetres
    RoughingBit = 65,      // 0 none, 1 flat, 2 ball
    RoughingDiameter = 66,
    CarvingTolerance = 67, // material left beyond this is tinted in the carved view
    AsCarved = 68,         // the view shows the board as carved; a command too, which flips it
    // An optional detail bit: a second finishing bit that cuts only where the
    // finishing bit leaves more than the tolerance above what it can reach.
    DetailBit = 80,        // 0 none, 1 ball, 2 flat, 3 vee, 4 tapered ball
    DetailDiameter = 81,
    DetailAngle = 82,      // degrees, vee and tapered ball
    DetailTip = 83,        // as BitTip
    DetailStepover = 84,   // percent of the detail bit's diameter

    // How the picture's heights are prepared: levels (greys as fractions of
    // full scale, 0 black), gamma, smoothing in millimetres on the board and
    // whether grey steps are kept as terraces.
    LevelsAuto = 70,   // the picture's own darkest and lightest greys stand for low and high
    LevelsLow = 71,
    LevelsHigh = 72,
    Gamma = 73,
    Smoothing = 74,    // millimetres; 0 none
    KeepEdges = 75,    // with smoothing: the steps of lettering and outlines kept
    KeepTerraces = 76,
    Resolution = 77,   // the export dialogs' field: millimetres on the board; 0 one sample a pixel

    // Commands, from buttons and menu items.
    Open = 101,
    SpinDown = 102,
    SpinStop = 103,
    SpinUp = 104,
    TiltDown = 105,
    TiltUp = 106,
    Reload = 107,    // forgets the file's time, so the next poll takes the picture in again
    NextStyle = 200, // steps through the shaded styles, SmoothStyle to BrightBandsStyle

    // Display styles of the relief, each the command that chooses it.
    SmoothStyle = 201,
    BandedStyle = 202,
    BrightSeamsStyle = 203,
    BrightBandsStyle = 204,
    LitStyle = 206, // the wood's colour lit by a low light
};

} // namespace Tag
