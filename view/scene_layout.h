// Plain decisions of the scene renderer, kept apart from the GL calls so that they can be
// checked without a window: which items a paint draws, the scene transform, chessboard
// squares, contact-pair resolution, the C-alpha chain-break test, bond ends, capsule
// placement and the end colour of capsule faces. No wx, no GL here.
#pragma once

#include "model/molecule.h"
#include "numerics/math_toolkit.h"
#include "view/primitive_mesh.h"
#include "view/view_state.h"

// ---- Constants of the frame items ----
constexpr float kSceneScale = 0.3f;            // Angstrom to scene units, all three axes
constexpr float kAxisHalfLength = 20.0f;
constexpr int kChessboardSquares = 14;         // per side
constexpr int kChessboardSquareSize = 20;
constexpr float kChessboardZ = -20.0f;
constexpr int kChessboardFirstX = -140;
constexpr int kChessboardFirstY = -120;
constexpr double kChainBreakDistance = 7.5;    // C-alpha pairs farther apart are not joined
constexpr float kTubeRadius = 0.4f;            // Backbone
constexpr float kStickRadius = 0.2f;           // Sticks
constexpr float kBallRadius = 0.4f;            // Ballstick spheres, every atom kind
constexpr float kWireframeLineWidth = 1.5f;
constexpr float kBallstickLineWidth = 2.0f;
constexpr int kMaxFitSlots = 40;

// ---- What a paint draws ----

// One branch of the style chain (at most one per paint).
enum class StyleItem {
    None,
    Backbone,
    Trajectory,
    Spacefill,
    Wireframe,
    Sticks,
    Ballstick,
    Bspline,
    Ribbons,
    Strands,
    Cartoon,
    MeshFile,
};

// One branch of the surface chain.
enum class SurfaceItem { None, Potential, Translucent, Cavity };

// One branch of the density-map chain.
enum class MapItem { None, Points, Mesh, Surface };

// The view state that decides the items.
struct SceneInputs {
    bool showAxis;
    bool showChessboard;
    bool specularLight;
    bool showLabels;
    bool showFps;
    int dataMode;        // DataMode
    int renderStyle;     // RenderStyle
    int colorScheme;     // ColorScheme
    int surfaceMode;     // SurfaceMode
    int mapDisplay;      // MapDisplay
    bool mapLoaded;      // the density map has its grid
    bool contactSet[2];  // the set has pairs (count > 0 and the pair array exists)
    int fitModelCount;
    bool fitModelHasResidues[kMaxFitSlots];
};

// The items of one paint, in draw order.
struct ScenePlan {
    bool axis;
    bool chessboard;
    bool specular;        // GL_LIGHT3 on; off otherwise (set on every paint)
    bool contactSet[2];
    StyleItem style;
    SurfaceItem surface;
    bool movableRegion;
    bool fitModel[kMaxFitSlots];
    MapItem map;
    bool labels;
    bool fps;
};

// All flags off, nothing loaded.
SceneInputs emptySceneInputs();
// The inputs of the view's state and data.
SceneInputs sceneInputsOf(const ViewState& state, const ViewData& data);
ScenePlan planScene(const SceneInputs& in);

// ---- Scene transform ----

// push, scale 0.3, [translate -o, translate c, translate shift, rotate x, y, z], translate -c,
// geometry, pop.
struct SceneTransform {
    Vec3 centre;          // bounding-box centre of the structure
    bool applyFit;        // the fit transform of the slot is applied
    float shift[3];
    float rotation[3];    // degrees about x, y, z
    Vec3 frameCentre;     // o: the point of the fit frame (the map's, A) at the scene origin
};

// The transform of the main structure's items: the slot-0 fit transform only with a map.
SceneTransform mainSceneTransform(const Molecule& molecule, bool mapLoaded, const float shift[3],
                                  const float rotationDegrees[3]);
// The transform of a fit-set model: its fit transform always.
SceneTransform fitModelSceneTransform(const Molecule& molecule, const float shift[3],
                                      const float rotationDegrees[3]);
// Scale and centring alone (contact lines, trajectory trace, mesh file).
SceneTransform centringTransform(const Molecule& molecule);
// The point of the fit frame drawn at the scene origin: the loaded map's centre in A, so that
// the map and the structures fitted into it open in view together; (0, 0, 0) without a map.
Vec3 fitFrameCentre(const ViewData& data);
// The main structure's transform (slot-0 fit transform when a map is loaded).
SceneTransform mainTransformOf(const ViewState& state, const ViewData& data);
// The transform of fit-set model `slot` (0 .. kFitSlotCount - 1): its own fit transform,
// always, in the same frame.
SceneTransform fitModelTransformOf(const ViewState& state, const ViewData& data, int slot);
// Where a point of the structure lands in the camera frame of the scene: 0.3 (p - c), or
// with the fit 0.3 (c + shift + R (p - c) - o), i.e. in the frame of the density map.
Vec3 scenePoint(const SceneTransform& t, Vec3 p);

// ---- Chessboard ----

// Square of row i, column j: lower-left corner (x, y), grey or white.
void chessboardSquare(int row, int column, int& x, int& y, bool& grey);

// ---- Contact lines ----

// C-alpha atoms of the residues numbered a and b; false when either number has no residue,
// the residue has no C-alpha atom, or the tables it needs are missing.
bool resolveContactPair(const Molecule& molecule, int numberA, int numberB, int& caA, int& caB);

// ---- Atom and bond styles ----

// The atom at index i when the atom array holds it.
const AtomRecord* atomAt(const Molecule& molecule, int index);

// C-alpha atoms of residues i and i + 1 when both have one and they lie at most 7.5 apart.
bool backbonePair(const Molecule& molecule, int residue, int& caA, int& caB);

// Atoms of bond k when the bond array holds it and both indices name atoms.
bool bondAtoms(const Molecule& molecule, int bond, int& a, int& b);

// Midpoint of two atoms, in double.
Vec3 atomMidpoint(const AtomRecord& a, const AtomRecord& b);

// Spacefill radius of an atom kind (the drawing radius table; unknown kinds as "other").
float spacefillRadius(int atomKind);

// A capsule from a to b: translate to a, then `matrix` (GL column order) turns the mesh's +z
// axis onto b - a; the body is stretched to `length`.
struct CapsulePlacement {
    float origin[3];
    float matrix[16];
    float length;
};

// False when the two ends coincide (or are not finite): such a capsule is not drawn.
bool placeCapsule(Vec3 a, Vec3 b, CapsulePlacement& out);

// 0 when all three vertices of the face belong to the first end of the capsule (the body
// rings up to the middle ring and the near cap), else 1.
int capsuleFaceEnd(const PrimitiveMesh& mesh, const MeshFace& face);

// Mesh vertex v of a capsule of radius r and length L: body (r x, r y, L z), near cap
// (r x, r y, r z), far cap (r x, r y, L - r + r z).
void capsuleVertexPosition(const PrimitiveMesh& mesh, int v, float r, float length,
                           float out[3]);

// The mesh has both arrays and every face index names a vertex.
bool meshDrawable(const PrimitiveMesh& mesh);
