// Atom and bond styles of the main structure: Backbone tubes, Spacefill spheres, Wireframe
// lines, Sticks capsules and Ballstick lines with small spheres. Each draws inside the scene
// transform of the main structure and allocates nothing.
#include <GL/gl.h>

#include "view/scene_renderer.h"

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
        if (capsuleFaceEnd(mesh, face) == 0)
            glColor3ub(a.r, a.g, a.b);
        else
            glColor3ub(b.r, b.g, b.b);
        for (int k = 0; k < 3; ++k) {
            int v = face.vertexIndex[k];
            float p[3];
            capsuleVertexPosition(mesh, v, r, place.length, p);
            const Vec3& n = mesh.vertices[v].normal;
            glNormal3f((float)n.x, (float)n.y, (float)n.z);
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
            float x = (float)p.x, y = (float)p.y, z = (float)p.z;
            glNormal3f(x, y, z);
            glVertex3f(s * x, s * y, s * z);
        }
    glEnd();
}

// Two lines per bond split at the midpoint, each half in its own atom's colour.
static void bondLines(const Molecule& model, float width, float viewX, float viewY,
                      float viewZ) {
    glLineWidth(width);
    glBegin(GL_LINES);
    glNormal3f(viewX, viewY, viewZ);
    for (int k = 0; model.bonds && k < model.bondCount; ++k) {
        int ia, ib;
        if (!bondAtoms(model, k, ia, ib)) continue;
        const AtomRecord& a = model.atoms[ia];
        const AtomRecord& b = model.atoms[ib];
        Vec3 m = atomMidpoint(a, b);
        glColor3ub(a.r, a.g, a.b);
        glVertex3f(a.x, a.y, a.z);
        glVertex3f((float)m.x, (float)m.y, (float)m.z);
        glColor3ub(b.r, b.g, b.b);
        glVertex3f((float)m.x, (float)m.y, (float)m.z);
        glVertex3f(b.x, b.y, b.z);
    }
    glEnd();
    glLineWidth(1.0f);
}

void drawBackboneStyle(const ViewCanvas& view) {
    const Molecule& model = view.model;
    if (!model.residues || !model.atoms || !meshDrawable(view.tubeMesh)) return;
    pushSceneTransform(mainTransformOf(view));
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
    for (int i = 0; model.atoms && i < model.atomCount; ++i) {
        const AtomRecord& atom = model.atoms[i];
        glPushMatrix();
        glPushName((GLuint)i);
        glTranslated(atom.x, atom.y, atom.z);
        glColor3ub(atom.r, atom.g, atom.b);
        sphereTriangles(view.sphereMesh, spacefillRadius(atom.atomKind));
        glNormal3f(0.0f, 0.0f, 1.0f);
        glPopName();
        glPopMatrix();
    }
    glPopMatrix();
}

void drawWireframeStyle(const ViewCanvas& view, float viewX, float viewY, float viewZ) {
    const Molecule& model = view.model;
    pushSceneTransform(mainTransformOf(view));
    bondLines(model, kWireframeLineWidth, viewX, viewY, viewZ);
    glPopMatrix();
}

void drawSticksStyle(const ViewCanvas& view) {
    const Molecule& model = view.model;
    if (!model.bonds || !model.atoms || !meshDrawable(view.stickMesh)) return;
    pushSceneTransform(mainTransformOf(view));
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
    bondLines(model, kBallstickLineWidth, viewX, viewY, viewZ);
    if (model.atoms && meshDrawable(view.sphereMesh)) {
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
