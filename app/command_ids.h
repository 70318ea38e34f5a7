// Command ids of the main window's menus and toolbar, and the control ids of the parameter
// windows. The radio sets derive their value from the id: drawing style = id - 6, colour
// scheme = id - 20, surface mode = id - 29, map display = id - 44.
#pragma once

enum CommandId {
    ID_CHESSBOARD = 0,
    ID_LABEL = 1,
    ID_AXIS = 2,
    ID_FPS = 3,
    ID_FULL_SCREEN = 4,
    ID_INFORMATION = 5,

    ID_STYLE_BACKBONE = 6,
    ID_STYLE_SPACEFILL = 7,
    ID_STYLE_WIREFRAME = 8,
    ID_STYLE_STICKS = 9,
    ID_STYLE_BALLSTICK = 10,
    ID_STYLE_BSPLINE = 11,
    ID_STYLE_RIBBONS = 12,
    ID_STYLE_STRANDS = 13,
    ID_STYLE_CARTOON = 14,

    ID_BACKGROUND = 15,
    ID_SMOOTH = 16,
    ID_SPECULAR = 17,
    ID_MOVIE = 18,
    ID_TRAJECTORY = 19,

    ID_COLOR_PURE = 20,
    ID_COLOR_CHAIN = 21,
    ID_COLOR_CPK = 22,
    ID_COLOR_STRUCTURE = 23,
    ID_COLOR_AMINO = 24,
    ID_COLOR_SHAPELY = 25,
    ID_COLOR_GROUP = 26,
    ID_COLOR_HYDROPATHY = 27,
    ID_COLOR_POLARITY = 28,
    ID_COLOR_ACIDITY = 29,
    ID_COLOR_CHARGE = 30,
    ID_COLOR_DEPTH = 31,
    ID_COLOR_POTENTIAL = 32,
    ID_COLOR_MOVABLE = 33,

    ID_SET_PARA = 34,
    ID_SET_RADIUS = 35,
    ID_EM_SLICE = 36,
    ID_PCA = 37,
    ID_TORSION = 38,
    ID_ALIGN = 39,

    ID_SURFACE_VMS = 40,
    ID_SURFACE_SAS = 41,
    ID_SURFACE_SES = 42,
    ID_SURFACE_CAVITY = 43,
    ID_EM_POINTS = 44,
    ID_EM_MESH = 45,
    ID_EM_SURF = 46,
    ID_EM_NONE = 47,
    ID_EM_DENOISE = 48,

    ID_SAVE_IMAGE = 49,
    ID_SAVE_MODEL = 50,
    ID_MANUAL = 51,

    // controls of the radius and slice windows
    ID_RADIUS_OK = 52,
    ID_SLICE_SHOW = 53,
    ID_SLICE_CLOSE = 54,
    ID_SLICE_SLIDER = 55,
    ID_PARAM_TEXT = 56,
    ID_RADIUS_SLIDER = 57,

    ID_SAVE_PARA = 58,
    ID_SAVE_PDB = 59,
    ID_OPEN_EM_PDB = 60,

    ID_OPEN = 5000,
    ID_CLOSE = 5001,
    ID_EXIT = 5006,
    ID_ABOUT = 5009,
    ID_CLOSE_ALL = 5021,
};
