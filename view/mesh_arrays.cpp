// Plain vertex arrays and their draws.
#include "view/mesh_arrays.h"

#include "surface/molecular_surface.h"
#include "view/gl_layer.h"
#include "view/input_rules.h"

void MeshArrays::clear() { *this = MeshArrays(); }

void MeshArrays::release(GlLayer& gl) {
    gl.deleteBuffer(vertexBuffer);
    gl.deleteBuffer(indexBuffer);
    clear();
}

void MeshArrays::reset(ColourKind kind, bool normals_) {
    positions.clear();
    normals.clear();
    colours.clear();
    indices.clear();
    runSizes.clear();
    runLengths.clear();
    colourKind = kind;
    hasNormals = normals_;
    uploaded = false;
}

void MeshArrays::reserve(size_t vertices, size_t indexCount) {
    positions.reserve(3 * vertices);
    if (hasNormals) normals.reserve(3 * vertices);
    if (colourKind != NoColour) colours.reserve((colourKind == ByteRgba ? 4 : 3) * vertices);
    indices.reserve(indexCount);
}

void MeshArrays::addVertex(const float position[3], const float* normal, const void* colour) {
    positions.insert(positions.end(), position, position + 3);
    if (hasNormals) normals.insert(normals.end(), normal, normal + 3);
    const uint8_t* bytes = static_cast<const uint8_t*>(colour);
    switch (colourKind) {
        case ByteRgb:
        case ByteRgba:
            for (int k = 0; k < (colourKind == ByteRgb ? 3 : 4); ++k)
                colours.push_back((float)bytes[k] / 255.0f);
            break;
        case FloatRgb: {
            const float* f = static_cast<const float*>(colour);
            colours.insert(colours.end(), f, f + 3);
            break;
        }
        case NoColour: break;
    }
    uploaded = false;
}

void MeshArrays::addRun(float size, GLuint length) {
    runSizes.push_back(size);
    runLengths.push_back(length);
}

void MeshArrays::enableArrays(GlLayer& gl) const {
    usingBuffers = gl.buffers();
    const int colourWidth = colourKind == ByteRgba ? 4 : 3;
    const float* p = positions.data();
    const float* n = normals.data();
    const float* c = colours.data();
    if (usingBuffers) {
        const size_t pb = positions.size() * sizeof(float), nb = normals.size() * sizeof(float),
                     cb = colours.size() * sizeof(float);
        if (!uploaded) {
            gl.genBuffer(vertexBuffer);
            gl.genBuffer(indexBuffer);
            std::vector<float> all;
            all.reserve(positions.size() + normals.size() + colours.size());
            all.insert(all.end(), positions.begin(), positions.end());
            all.insert(all.end(), normals.begin(), normals.end());
            all.insert(all.end(), colours.begin(), colours.end());
            gl.bindBuffer(true, vertexBuffer);
            gl.bufferData(true, all.size() * sizeof(float), all.data());
            gl.bindBuffer(false, indexBuffer);
            gl.bufferData(false, indices.size() * sizeof(GLuint), indices.data());
            uploaded = true;
        }
        gl.bindBuffer(true, vertexBuffer);
        gl.bindBuffer(false, indexBuffer);
        p = nullptr;
        n = reinterpret_cast<const float*>(pb);
        c = reinterpret_cast<const float*>(pb + nb);
        (void)cb;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, p);
    if (hasNormals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, n);
    }
    if (colourKind != NoColour) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(colourWidth, GL_FLOAT, 0, c);
    }
}

void MeshArrays::disableArrays(GlLayer& gl) const {
    if (colourKind != NoColour) glDisableClientState(GL_COLOR_ARRAY);
    if (hasNormals) glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (usingBuffers) {
        gl.bindBuffer(true, 0);
        gl.bindBuffer(false, 0);
    }
}

void MeshArrays::makeCurrent(GLuint v) const {
    if ((size_t)v >= vertexCount()) return;
    if (hasNormals) glNormal3fv(&normals[3 * (size_t)v]);
    switch (colourKind) {
        case ByteRgb:
        case FloatRgb: glColor3fv(&colours[3 * (size_t)v]); break;
        case ByteRgba: glColor4fv(&colours[4 * (size_t)v]); break;
        case NoColour: break;
    }
}

void MeshArrays::drawTriangles(GlLayer& gl) const {
    const size_t count = indices.size() / 3 * 3;
    if (count == 0 || positions.empty()) return;
    enableArrays(gl);
    glDrawElements(GL_TRIANGLES, (GLsizei)count, GL_UNSIGNED_INT,
                   usingBuffers ? nullptr : indices.data());
    disableArrays(gl);
}

void MeshArrays::drawLines(GlLayer& gl) const {
    const size_t count = indices.size() & ~size_t(1);
    if (count == 0 || positions.empty()) return;
    enableArrays(gl);
    glDrawElements(GL_LINES, (GLsizei)count, GL_UNSIGNED_INT,
                   usingBuffers ? nullptr : indices.data());
    disableArrays(gl);
}

void MeshArrays::drawPointRuns(GlLayer& gl) const {
    if (positions.empty() || runLengths.empty()) return;
    enableArrays(gl);
    GLint first = 0;
    for (size_t k = 0; k < runLengths.size(); ++k) {
        glPointSize(runSizes[k]);
        glDrawArrays(GL_POINTS, first, (GLsizei)runLengths[k]);
        first += (GLint)runLengths[k];
    }
    disableArrays(gl);
}

size_t MeshArrays::bytes() const {
    return (positions.capacity() + normals.capacity() + colours.capacity() +
            runSizes.capacity()) * sizeof(float) +
           (indices.capacity() + runLengths.capacity()) * sizeof(GLuint);
}

void fillSurfaceVertices(MeshArrays& a, const MolecularSurface& s, MeshArrays::ColourKind kind,
                         const SurfaceVertexColour& colour) {
    a.reset(kind, true);
    const int n = s.vertices ? s.vertexCount : 0;
    a.reserve((size_t)(n > 0 ? n : 0), 3 * (size_t)(s.faceCount > 0 ? s.faceCount : 0));
    for (int i = 0; i < n; ++i) {
        const MeshVertex& v = s.vertices[i];
        const float p[3] = {(float)v.x, (float)v.y, (float)v.z};
        const float normal[3] = {(float)v.normal.x, (float)v.normal.y, (float)v.normal.z};
        float scratch[4];
        a.addVertex(p, normal, colour ? colour(i, scratch) : nullptr);
    }
}

void addSurfaceTriangles(MeshArrays& a, const MolecularSurface& s, const int order[3]) {
    for (int f = 0; f < s.faceCount; ++f) {
        if (!meshFaceDrawable(s, f)) continue;
        for (int k = 0; k < 3; ++k) a.addIndex((GLuint)s.faces[f].vertexIndex[order[k]]);
    }
}
