// Atom and bond styles of the main structure: Backbone tubes, Spacefill spheres, Wireframe
// lines, Sticks capsules and Ballstick lines with small spheres. Each draws inside the scene
// transform of the main structure and allocates nothing.
#include <GL/gl.h>

#include "view/scene_builders.h"
#include "view/scene_renderer.h"

// Draws one capsule between two atoms without the cache. placeCapsule gives the origin and matrix
// that carry the mesh onto the segment a..b; when it fails, nothing is drawn and the matrix stack
// is left as it was. The push here is matched by the pop at the end.
void drawCapsule(const PrimitiveMesh& mesh, const AtomRecord& a, const AtomRecord& b, float r) {
    CapsulePlacement place;
    Vec3 pa = {a.x, a.y, a.z};
    Vec3 pb = {b.x, b.y, b.z};
    if (!placeCapsule(pa, pb, place)) return;
    glPushMatrix();
    glTranslatef(place.origin[0], place.origin[1], place.origin[2]);
    glMultMatrixf(place.matrix);
    glBegin(GL_TRIANGLES);
    for (int f = 0; f < mesh.faceCount; ++f) {
        const MeshFace& face = mesh.faces[f];
        // A face at end 0 takes atom a's colour and any other face takes b's, so the capsule shows
        // two colours, one per half.
        if (capsuleFaceEnd(mesh, face) == 0)
            glColor3ub(a.r, a.g, a.b);
        else
            glColor3ub(b.r, b.g, b.b);
        for (int k = 0; k < 3; ++k) {
            int v = face.vertexIndex[k];
            float p[3];
            // The radius and the placed length enter the vertex position only; the normal is the
            // mesh's own, unchanged.
            capsuleVertexPosition(mesh, v, r, place.length, p);
            const Float3& n = mesh.vertices[v].normal;
            glNormal3f(n.x, n.y, n.z);
            glVertex3f(p[0], p[1], p[2]);
        }
    }
    glEnd();
    glPopMatrix();
}

// The faces of the unit sphere scaled by s; the vertex position is its own normal.
static void sphereTriangles(const PrimitiveMesh& sphere, float s) {
    glBegin(GL_TRIANGLES);
    for (int f = 0; f < sphere.faceCount; ++f)
        for (int k = 0; k < 3; ++k) {
            const MeshVertex& p = sphere.vertices[sphere.faces[f].vertexIndex[k]];
            // Scaling the vertex rather than the matrix keeps the normal at the unit sphere's
            // length whatever s is.
            float x = (float)p.x, y = (float)p.y, z = (float)p.z;
            glNormal3f(x, y, z);
            glVertex3f(s * x, s * y, s * z);
        }
    glEnd();
}

// Two lines per bond split at the midpoint, each half in its own atom's colour. The normal
// of every line is the viewing direction, set before the lines when `normal` is given.
static void bondLineVertices(const Molecule& model, float width, const float* normal) {
    glLineWidth(width);
    glBegin(GL_LINES);
    // No other normal is issued inside this glBegin, so this one applies to every line.
    if (normal) glNormal3f(normal[0], normal[1], normal[2]);
    // The bonds test sits in the loop condition, so a structure without bonds still gets a
    // balanced glBegin and glEnd, with no lines between them.
    for (int k = 0; model.bonds && k < model.bondCount; ++k) {
        int ia, ib;
        if (!bondAtoms(model, k, ia, ib)) continue;
        const AtomRecord& a = model.atoms[ia];
        const AtomRecord& b = model.atoms[ib];
        // Each bond gives four vertices, two segments: a to the midpoint in a's colour, then the
        // midpoint to b in b's colour.
        Vec3 m = atomMidpoint(a, b);
        glColor3ub(a.r, a.g, a.b);
        glVertex3f(a.x, a.y, a.z);
        glVertex3f((float)m.x, (float)m.y, (float)m.z);
        glColor3ub(b.r, b.g, b.b);
        glVertex3f((float)m.x, (float)m.y, (float)m.z);
        glVertex3f(b.x, b.y, b.z);
    }
    glEnd();
    // The width goes back to 1 so that later line drawing does not inherit this one.
    glLineWidth(1.0f);
}

// Folds the structure, coordinate and colour revisions and the three counts into the key, so any
// of these changes rebuilds the atom items. Surface and map revisions are not read, so those
// changes keep them.
CacheKey atomStyleKey(const ViewState& state, const Molecule& m) {
    return CacheKey().add(state.revisions.structure).add(state.revisions.coordinates)
        .add(state.revisions.colours).add(m.atomCount).add(m.bondCount).add(m.residueCount);
}

// After the reset, a missing atom or bond array leaves the arrays empty. Room is reserved for four
// vertices and four indices per bond; bonds that bondAtoms rejects leave that room unused.
void buildBondLines(const Molecule& model, MeshArrays& out) {
    out.reset(MeshArrays::ByteRgb, false);
    if (!model.atoms || !model.bonds) return;
    out.reserve(4 * (size_t)model.bondCount, 4 * (size_t)model.bondCount);
    auto add = [&](float x, float y, float z, const AtomRecord& colour) {
        const float p[3] = {x, y, z};
        const uint8_t rgb[3] = {colour.r, colour.g, colour.b};
        // The index is read before the vertex is added, so it equals that vertex's place: two
        // bonds give indices 0 to 7, and the segments are (0,1), (2,3), (4,5), (6,7).
        out.addIndex((GLuint)out.vertexCount());
        out.addVertex(p, nullptr, rgb);
    };
    for (int k = 0; k < model.bondCount; ++k) {
        int ia, ib;
        if (!bondAtoms(model, k, ia, ib)) continue;
        const AtomRecord& a = model.atoms[ia];
        const AtomRecord& b = model.atoms[ib];
        const Vec3 m = atomMidpoint(a, b);
        add(a.x, a.y, a.z, a);
        add((float)m.x, (float)m.y, (float)m.z, a);
        add((float)m.x, (float)m.y, (float)m.z, b);
        add(b.x, b.y, b.z, b);
    }
}

// The bond lines; on the cached path built once per structure, with the viewing direction as
// the current normal of them all.
static void bondLines(const ViewCanvas& view, SceneCache::Slot slot, float width, float viewX,
                      float viewY, float viewZ) {
    const Molecule& model = view.model;
    const float normal[3] = {viewX, viewY, viewZ};
    if (view.immediateDrawing) {
        bondLineVertices(model, width, normal);
        return;
    }
    // buildBondLines stores no normals, so the normal set here is the one every cached line is lit
    // with.
    glNormal3f(viewX, viewY, viewZ);
    const MeshArrays& a = view.sceneCache().arrays(
        slot, atomStyleKey(view, model), [&](MeshArrays& out) { buildBondLines(model, out); });
    glLineWidth(width);
    a.drawLines(view.sceneCache().gl());
    glLineWidth(1.0f);
    // Leaves the last vertex's attributes current, as the immediate path leaves its last colour
    // current. The empty case is skipped because vertexCount() - 1 would wrap.
    if (a.vertexCount() > 0) a.makeCurrent((GLuint)(a.vertexCount() - 1));
}

void drawBackboneStyle(const ViewCanvas& view) {
    const Molecule& model = view.model;
    // Returns before pushing the transform, so no pop is owed. Each later path pops what
    // pushSceneTransform pushed.
    if (!model.residues || !model.atoms || !meshDrawable(view.tubeMesh)) return;
    pushSceneTransform(mainTransformOf(view));
    if (!view.immediateDrawing) {
        view.sceneCache().drawImpostors(SceneCache::BackboneTubes, atomStyleKey(view, model),
                                        view.tubeMesh,
                                        [&](ImpostorSet& out) {
                                            buildCapsuleImpostors(model, true, out);
                                        });
        glPopMatrix();
        return;
    }
    // Runs over pairs of neighbouring residues, so a single residue draws nothing. Pairs that
    // backbonePair rejects are skipped.
    for (int i = 0; i + 1 < model.residueCount; ++i) {
        int ca, cb;
        if (!backbonePair(model, i, ca, cb)) continue;
        drawCapsule(view.tubeMesh, model.atoms[ca], model.atoms[cb], kTubeRadius);
    }
    glPopMatrix();
}

void drawSpacefillStyle(const ViewCanvas& view) {
    const Molecule& model = view.model;
    if (!model.atoms || !meshDrawable(view.sphereMesh)) return;
    pushSceneTransform(mainTransformOf(view));
    if (!view.immediateDrawing) {
        view.sceneCache().drawImpostors(SceneCache::SpacefillSpheres, atomStyleKey(view, model),
                                        view.sphereMesh, [&](ImpostorSet& out) {
                                            buildSphereImpostors(model, 0.0f, out);
                                        });
        glPopMatrix();
        return;
    }
    for (int i = 0; model.atoms && i < model.atomCount; ++i) {
        const AtomRecord& atom = model.atoms[i];
        glPushMatrix();
        // Each sphere is named by its atom index for GL selection, and the name is popped before
        // the next atom.
        glPushName((GLuint)i);
        glTranslated(atom.x, atom.y, atom.z);
        glColor3ub(atom.r, atom.g, atom.b);
        sphereTriangles(view.sphereMesh, spacefillRadius(atom.atomKind));
        // Resets the normal after each sphere, so whatever follows does not take the last sphere
        // vertex's normal.
        glNormal3f(0.0f, 0.0f, 1.0f);
        glPopName();
        glPopMatrix();
    }
    glPopMatrix();
}

void drawWireframeStyle(const ViewCanvas& view, float viewX, float viewY, float viewZ) {
    pushSceneTransform(mainTransformOf(view));
    bondLines(view, SceneCache::WireframeLines, kWireframeLineWidth, viewX, viewY, viewZ);
    glPopMatrix();
}

void drawSticksStyle(const ViewCanvas& view) {
    const Molecule& model = view.model;
    if (!model.bonds || !model.atoms || !meshDrawable(view.stickMesh)) return;
    pushSceneTransform(mainTransformOf(view));
    if (!view.immediateDrawing) {
        view.sceneCache().drawImpostors(SceneCache::StickCapsules, atomStyleKey(view, model),
                                        view.stickMesh,
                                        [&](ImpostorSet& out) {
                                            buildCapsuleImpostors(model, false, out);
                                        });
        glPopMatrix();
        return;
    }
    for (int k = 0; k < model.bondCount; ++k) {
        int ia, ib;
        if (!bondAtoms(model, k, ia, ib)) continue;
        drawCapsule(view.stickMesh, model.atoms[ia], model.atoms[ib], kStickRadius);
    }
    glPopMatrix();
}

void drawBallstickStyle(const ViewCanvas& view, float viewX, float viewY, float viewZ) {
    const Molecule& model = view.model;
    pushSceneTransform(mainTransformOf(view));
    // The bond lines are drawn even when the sphere mesh is not drawable; only the balls depend on
    // it. Unlike Spacefill, the immediate balls push no names.
    bondLines(view, SceneCache::BallstickLines, kBallstickLineWidth, viewX, viewY, viewZ);
    if (!view.immediateDrawing) {
        if (meshDrawable(view.sphereMesh))
            view.sceneCache().drawImpostors(SceneCache::BallstickSpheres, atomStyleKey(view, model),
                                            view.sphereMesh, [&](ImpostorSet& out) {
                                                buildSphereImpostors(model, kBallRadius, out);
                                            });
    } else if (model.atoms && meshDrawable(view.sphereMesh)) {
        for (int i = 0; i < model.atomCount; ++i) {
            const AtomRecord& atom = model.atoms[i];
            glPushMatrix();
            glColor3ub(atom.r, atom.g, atom.b);
            glTranslatef(atom.x, atom.y, atom.z);
            sphereTriangles(view.sphereMesh, kBallRadius);
            glNormal3f(0.0f, 0.0f, 1.0f);
            glPopMatrix();
        }
    }
    glPopMatrix();
}
