/*
 * Turns the view state into one paint's plan and supplies the geometry helpers the renderer uses.
 * sceneInputsOf gathers the state's flags and codes and what the data holds into SceneInputs, and
 * planScene maps them through styleItem, surfaceItem and mapItem to at most one item per chain.
 * The transform functions fill a SceneTransform that scenePoint applies: either centring alone, or
 * the fit transform followed by subtracting the map frame's centre, and in both cases kSceneScale
 * last. The lookup helpers check their indices against the arrays present and their counts, and
 * return -1, null or false rather than reading outside them.
 */
#include "view/scene_layout.h"

#include <cmath>
#include <cstring>

#include "model/fit_transform.h"
#include "numerics/molecular_tables.h"
#include "view/surface_rules.h"

// The memset clears every flag, count and fit-slot entry first. With dataMode -1 the plan gets no
// style or surface item, whatever renderStyle and colorScheme hold, and mapDisplay -1 gives no map
// item.
SceneInputs emptySceneInputs() {
    SceneInputs in;
    std::memset(&in, 0, sizeof in);
    in.dataMode = -1;
    in.renderStyle = 8;
    in.colorScheme = 6;
    in.surfaceMode = -1;
    in.mapDisplay = -1;
    return in;
}

// Render styles 0 to 8 count only under dataMode 0. Otherwise only two pairs give an item:
// dataMode 2 with style 0, and dataMode 1 with surfaceMode 2. For example, dataMode 2 with
// renderStyle 1 gives None.
static StyleItem styleItem(int dataMode, int renderStyle, int surfaceMode) {
    if (dataMode == 0) {
        switch (renderStyle) {
            case 0: return StyleItem::Backbone;
            case 1: return StyleItem::Spacefill;
            case 2: return StyleItem::Wireframe;
            case 3: return StyleItem::Sticks;
            case 4: return StyleItem::Ballstick;
            case 5: return StyleItem::Bspline;
            case 6: return StyleItem::Ribbons;
            case 7: return StyleItem::Strands;
            case 8: return StyleItem::Cartoon;
            default: return StyleItem::None;
        }
    }
    if (dataMode == 2 && renderStyle == 0) return StyleItem::Trajectory;
    if (dataMode == 1 && surfaceMode == 2) return StyleItem::MeshFile;
    return StyleItem::None;
}

// The tests run in order, so colorScheme 12 wins over the surface mode. For example, dataMode 0,
// colorScheme 12 and surfaceMode 14 give Potential, not Cavity.
static SurfaceItem surfaceItem(int dataMode, int colorScheme, int surfaceMode) {
    if (dataMode != 0) return SurfaceItem::None;
    if (colorScheme == 12) return SurfaceItem::Potential;
    if (surfaceMode >= 11 && surfaceMode <= 13) return SurfaceItem::Translucent;
    if (surfaceMode == 14) return SurfaceItem::Cavity;
    return SurfaceItem::None;
}

// With no map loaded there is no map item, whatever mapDisplay says.
static MapItem mapItem(bool mapLoaded, int mapDisplay) {
    if (!mapLoaded) return MapItem::None;
    switch (mapDisplay) {
        case 0: return MapItem::Points;
        case 1: return MapItem::Mesh;
        case 2: return MapItem::Surface;
        default: return MapItem::None;
    }
}

ScenePlan planScene(const SceneInputs& in) {
    ScenePlan plan;
    // Clearing the plan keeps fitModel false for slots past the clamped count and for every data
    // mode but 4.
    std::memset(&plan, 0, sizeof plan);
    plan.axis = in.showAxis;
    plan.chessboard = in.showChessboard;
    plan.specular = in.specularLight;
    plan.contactSet[0] = in.contactSet[0];
    plan.contactSet[1] = in.contactSet[1];
    plan.style = styleItem(in.dataMode, in.renderStyle, in.surfaceMode);
    plan.surface = surfaceItem(in.dataMode, in.colorScheme, in.surfaceMode);
    // The region markers need the main structure shown and a map loaded.
    plan.movableRegion = in.dataMode == 0 && in.mapLoaded;
    if (in.dataMode == 4) {
        // The clamp keeps fitModelHasResidues from being read past its end. A count of 50 reads 40
        // slots, and a count of zero or less reads none.
        int n = in.fitModelCount < kMaxFitSlots ? in.fitModelCount : kMaxFitSlots;
        for (int k = 0; k < n; ++k) plan.fitModel[k] = in.fitModelHasResidues[k];
    }
    plan.map = mapItem(in.mapLoaded, in.mapDisplay);
    plan.labels = in.dataMode == 0 && in.showLabels;
    plan.fps = in.showFps;
    return plan;
}

SceneTransform mainSceneTransform(const Molecule& molecule, bool mapLoaded, const float shift[3],
                                  const float rotationDegrees[3]) {
    // centre comes from the structure's box and frameCentre stays zero, so the ...TransformOf
    // callers set frameCentre afterwards. Shift and rotation are copied even without a map, but
    // scenePoint reads them only when applyFit is set.
    SceneTransform t = centringTransform(molecule);
    t.applyFit = mapLoaded;
    for (int k = 0; k < 3; ++k) {
        t.shift[k] = shift[k];
        t.rotation[k] = rotationDegrees[k];
    }
    return t;
}

SceneTransform fitModelSceneTransform(const Molecule& molecule, const float shift[3],
                                      const float rotationDegrees[3]) {
    return mainSceneTransform(molecule, true, shift, rotationDegrees);
}

SceneTransform centringTransform(const Molecule& molecule) {
    SceneTransform t;
    t.centre = boxCentre(molecule);
    t.applyFit = false;
    for (int k = 0; k < 3; ++k) t.shift[k] = t.rotation[k] = 0.0f;
    t.frameCentre = Vec3{0, 0, 0};
    return t;
}

// Without the fit: centre (10, 0, 0) and p (12, 0, 0) give (2, 0, 0), and scaling turns that into
// (0.6, 0, 0). With the fit, subtracting frameCentre puts the map frame's point o at the scene
// origin.
Vec3 scenePoint(const SceneTransform& t, Vec3 p) {
    // S T(-o) T(c) T(shift) R T(-c) with a fit, else S T(-c).
    Vec3 q;
    if (t.applyFit) {
        q = fitTransformPoint(p, t.centre, t.shift, t.rotation);
        q.x -= t.frameCentre.x;
        q.y -= t.frameCentre.y;
        q.z -= t.frameCentre.z;
    } else {
        q.x = p.x - t.centre.x;
        q.y = p.y - t.centre.y;
        q.z = p.z - t.centre.z;
    }
    q.x *= kSceneScale;
    q.y *= kSceneScale;
    q.z *= kSceneScale;
    return q;
}

// Grey when row and column have the same parity. Row 0, column 0 gives (-140, -120), grey; row 0,
// column 1 gives (-120, -120), white.
void chessboardSquare(int row, int column, int& x, int& y, bool& grey) {
    x = kChessboardFirstX + kChessboardSquareSize * column;
    y = kChessboardFirstY + kChessboardSquareSize * row;
    grey = (row % 2) == (column % 2);
}

const AtomRecord* atomAt(const Molecule& molecule, int index) {
    if (!molecule.atoms || index < 0 || index >= molecule.atomCount) return nullptr;
    return &molecule.atoms[index];
}

// The table is indexed by number + 1000, so number -1000 reads entry 0. A negative entry read here
// is turned away later by caOfResidue's range check.
static int residueOfNumber(const Molecule& molecule, int number) {
    if (!molecule.residueByNumber || number < -1000 || number > molecule.maxResidueNumber)
        return -1;
    return molecule.residueByNumber[number + 1000];
}

// The stored CA index also goes through atomAt, so an index outside the atom array yields -1 as
// well.
static int caOfResidue(const Molecule& molecule, int residue) {
    if (!molecule.residues || residue < 0 || residue >= molecule.residueCount) return -1;
    int ca = molecule.residues[residue].atomCa;
    return atomAt(molecule, ca) ? ca : -1;
}

bool resolveContactPair(const Molecule& molecule, int numberA, int numberB, int& caA,
                        int& caB) {
    // Both lookups run before the test, so both outputs are always written.
    caA = caOfResidue(molecule, residueOfNumber(molecule, numberA));
    caB = caOfResidue(molecule, residueOfNumber(molecule, numberB));
    return caA >= 0 && caB >= 0;
}

// The distance is taken in double. CA atoms 3.8 apart are joined; at 8.0 apart the result is
// false, though caA and caB stay set.
bool backbonePair(const Molecule& molecule, int residue, int& caA, int& caB) {
    caA = caOfResidue(molecule, residue);
    caB = caOfResidue(molecule, residue + 1);
    if (caA < 0 || caB < 0) return false;
    const AtomRecord& a = molecule.atoms[caA];
    const AtomRecord& b = molecule.atoms[caB];
    double dx = (double)b.x - a.x, dy = (double)b.y - a.y, dz = (double)b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= kChainBreakDistance;
}

// The bonds are stored as flat pairs: bond k is entries 2k and 2k + 1. Once the range check
// passes, a and b are written even if the atom check then fails.
bool bondAtoms(const Molecule& molecule, int bond, int& a, int& b) {
    if (!molecule.bonds || bond < 0 || bond >= molecule.bondCount) return false;
    a = molecule.bonds[2 * bond];
    b = molecule.bonds[2 * bond + 1];
    return atomAt(molecule, a) && atomAt(molecule, b);
}

Vec3 atomMidpoint(const AtomRecord& a, const AtomRecord& b) {
    Vec3 m;
    m.x = ((double)a.x + b.x) / 2.0;
    m.y = ((double)a.y + b.y) / 2.0;
    m.z = ((double)a.z + b.z) / 2.0;
    return m;
}

// An out-of-range kind is replaced by AtomKind::Other before the radius table is indexed.
float spacefillRadius(int atomKind) {
    if (atomKind < 0 || atomKind >= MolecularTables::atomKindCount) atomKind = AtomKind::Other;
    return (float)MolecularTables::atomKindRadii[atomKind];
}

bool placeCapsule(Vec3 a, Vec3 b, CapsulePlacement& out) {
    MathToolkit toolkit;
    Vec3 d = toolkit.diff(b, a);
    double length = toolkit.norm(d);
    // The negated comparison also rejects NaN, and isfinite rejects infinite lengths.
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    Mat3 r;
    toolkit.dir2mat(d, r);
    // r is a rotation: the GL matrix whose column j is row j of r's inverse (its transpose)
    // is r itself in column order.
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) out.matrix[4 * j + i] = (float)r[3 * i + j];
        out.matrix[4 * j + 3] = 0.0f;
    }
    // The translation column stays zero, because the end point a travels separately in origin.
    out.matrix[12] = out.matrix[13] = out.matrix[14] = 0.0f;
    out.matrix[15] = 1.0f;
    out.origin[0] = (float)a.x;
    out.origin[1] = (float)a.y;
    out.origin[2] = (float)a.z;
    out.length = (float)length;
    return true;
}

// A first-end vertex lies either in the lower body rings or in the near cap range
// [bodyVertexCount, topCapStart).
static bool firstEndVertex(const PrimitiveMesh& mesh, int v) {
    return v < mesh.lowerBodyVertexCount || (v >= mesh.bodyVertexCount && v < mesh.topCapStart);
}

// A face with any vertex outside the first end counts as end 1, so faces that span the middle ring
// take the far end's colour.
int capsuleFaceEnd(const PrimitiveMesh& mesh, const MeshFace& face) {
    for (int k = 0; k < 3; ++k)
        if (!firstEndVertex(mesh, face.vertexIndex[k])) return 1;
    return 0;
}

// With r 0.2 and length 3, a body vertex with z 1 lands at 3.0, and a far-cap vertex with z 1
// lands at 2.8 + 0.2 = 3.0.
void capsuleVertexPosition(const PrimitiveMesh& mesh, int v, float r, float length,
                           float out[3]) {
    const MeshVertex& p = mesh.vertices[v];
    out[0] = r * (float)p.x;
    out[1] = r * (float)p.y;
    if (v < mesh.bodyVertexCount)
        out[2] = length * (float)p.z;
    else if (v < mesh.topCapStart)
        out[2] = r * (float)p.z;
    else
        out[2] = (length - r) + r * (float)p.z;
}

// A mesh with no faces or no vertices is not drawable. Every index of every face is checked, so
// one bad index rejects the whole mesh.
bool meshDrawable(const PrimitiveMesh& mesh) {
    if (!mesh.faces || !mesh.vertices || mesh.faceCount <= 0 || mesh.vertexCount <= 0)
        return false;
    for (int f = 0; f < mesh.faceCount; ++f)
        for (int k = 0; k < 3; ++k) {
            int v = mesh.faces[f].vertexIndex[k];
            if (v < 0 || v >= mesh.vertexCount) return false;
        }
    return true;
}

// Starting from emptySceneInputs keeps fit slots at or past kFitSlotCount false. A contact set
// counts only when its count is positive and its pair array exists.
SceneInputs sceneInputsOf(const ViewState& state, const ViewData& data) {
    SceneInputs in = emptySceneInputs();
    in.showAxis = state.showAxis;
    in.showChessboard = state.showChessboard;
    in.specularLight = state.specularLight;
    in.showLabels = state.showLabels;
    in.showFps = state.showFps;
    in.dataMode = state.dataMode;
    in.renderStyle = state.renderStyle;
    in.colorScheme = state.colorScheme;
    in.surfaceMode = state.surfaceMode;
    in.mapDisplay = state.mapDisplay;
    in.mapLoaded = data.densityMap.loaded();
    for (int s = 0; s < 2; ++s)
        in.contactSet[s] = data.model.contactSetCounts[s] > 0 && data.model.contactSetPairs[s];
    in.fitModelCount = state.fitModelCount;
    for (int k = 0; k < kMaxFitSlots && k < kFitSlotCount; ++k) {
        const Molecule& m = data.fitModels[k];
        in.fitModelHasResidues[k] = m.residues && m.residueCount > 0;
    }
    return in;
}

Vec3 fitFrameCentre(const ViewData& data) { return mapViewCentre(data.densityMap); }

SceneTransform mainTransformOf(const ViewState& state, const ViewData& data) {
    // The main structure always takes the slot-0 shift and rotation; they take effect only when a
    // map is loaded.
    SceneTransform t = mainSceneTransform(data.model, data.densityMap.loaded(), state.fitShift[0],
                                          state.fitRotation[0]);
    t.frameCentre = fitFrameCentre(data);
    return t;
}

SceneTransform fitModelTransformOf(const ViewState& state, const ViewData& data, int slot) {
    SceneTransform t = fitModelSceneTransform(data.fitModels[slot], state.fitShift[slot],
                                              state.fitRotation[slot]);
    // Every fit model gets the same frame centre as the main structure, so all of them land in the
    // map's frame.
    t.frameCentre = fitFrameCentre(data);
    return t;
}
