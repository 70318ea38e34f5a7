// Plain vertex arrays and their draws.
#include "view/mesh_arrays.h"

#include <algorithm>

#include "numerics/point_squares.h"
#include "surface/molecular_surface.h"
#include "view/gl_layer.h"
#include "view/input_rules.h"

// Keeps vertex data in separate float arrays (positions, normals, colours), together with an index
// list and point runs. reset, reserve, addVertex, addIndex and addRun fill them; each draw wraps
// its GL calls in enableArrays and disableArrays. When the GlLayer reports buffers, the first draw
// after a change uploads everything into one vertex buffer and one index buffer, then drops the
// client copies, keeping only the counts and the two vertices makeCurrent may still need. Without
// buffers, GL reads the client arrays directly. Point runs are drawn one size per run, through a
// sized-point call, per-run draws or screen-space squares. The free functions fill the arrays from
// a molecular surface.
void MeshArrays::clear() { *this = MeshArrays(); }

void MeshArrays::release(GlLayer& gl) {
    gl.deleteBuffer(vertexBuffer);
    gl.deleteBuffer(indexBuffer);
    clear();
}

// The buffer names are left alone. uploaded set to false makes the next buffered draw upload
// again, and clientCopies is true because the vectors are live once more.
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
    clientCopies = true;
    keptValid = false;
    vertices_ = indexCount_ = 0;
    // An empty index list counts as sequential.
    sequential_ = true;
    lastIndex_ = 0;
}

void MeshArrays::dropClientCopies() const {
    const int width = colourKind == ByteRgba ? 4 : 3;
    // kept[0] is the last indexed vertex and kept[1] is the last vertex. With no vertices, both
    // entries fail the range check below and stay invalid.
    const GLuint which[2] = {lastIndex_, (GLuint)(vertices_ > 0 ? vertices_ - 1 : 0)};
    for (int k = 0; k < 2; ++k) {
        KeptVertex& v = kept[k];
        v.index = which[k];
        // An out-of-range index leaves that entry's normal and colour at their defaults.
        if ((size_t)v.index >= vertices_) continue;
        if (hasNormals) std::copy_n(&normals[3 * (size_t)v.index], 3, v.normal);
        if (colourKind != NoColour) std::copy_n(&colours[(size_t)width * v.index], width, v.colour);
    }
    keptValid = true;
    // Called from the const draw path. Assigning fresh vectors releases their memory, where
    // clear() would keep the capacity.
    auto& self = const_cast<MeshArrays&>(*this);
    self.positions = std::vector<float>();
    self.normals = std::vector<float>();
    self.colours = std::vector<float>();
    self.indices = std::vector<GLuint>();
    clientCopies = false;
}

void MeshArrays::reserve(size_t vertices, size_t indexCount) {
    positions.reserve(3 * vertices);
    if (hasNormals) normals.reserve(3 * vertices);
    if (colourKind != NoColour) colours.reserve((colourKind == ByteRgba ? 4 : 3) * vertices);
    indices.reserve(indexCount);
}

// normal must point to three floats when hasNormals is set, and colour must be non-null unless the
// kind is NoColour.
void MeshArrays::addVertex(const float position[3], const float* normal, const void* colour) {
    positions.insert(positions.end(), position, position + 3);
    ++vertices_;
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

// Runs are consumed in order from vertex 0, each taking the next `length` vertices.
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
        // Byte sizes of the positions and normals, which give the offsets inside the single vertex
        // buffer. For example, 10 vertices with normals and no colours put the normals at offset
        // 120 and the colours at offset 240.
        const size_t pb = 3 * vertices_ * sizeof(float),
                     nb = (hasNormals ? 3 * vertices_ : 0) * sizeof(float);
        if (!uploaded) {
            gl.genBuffer(vertexBuffer);
            gl.genBuffer(indexBuffer);
            std::vector<float> all;
            all.reserve(positions.size() + normals.size() + colours.size());
            all.insert(all.end(), positions.begin(), positions.end());
            all.insert(all.end(), normals.begin(), normals.end());
            all.insert(all.end(), colours.begin(), colours.end());
            // Points: each vertex's size, for drawing every run at once.
            sizeOffset = all.size() * sizeof(float);
            for (size_t k = 0; k < runLengths.size(); ++k)
                all.insert(all.end(), runLengths[k], runSizes[k]);
            gl.bindBuffer(true, vertexBuffer);
            gl.bufferData(true, all.size() * sizeof(float), all.data());
            gl.bindBuffer(false, indexBuffer);
            gl.bufferData(false, indices.size() * sizeof(GLuint), indices.data());
            uploaded = true;
            // After the upload, later draws only bind the buffers again.
            dropClientCopies();
        }
        gl.bindBuffer(true, vertexBuffer);
        gl.bindBuffer(false, indexBuffer);
        // With a buffer bound, GL reads array pointers as byte offsets into that buffer.
        p = nullptr;
        n = reinterpret_cast<const float*>(pb);
        c = reinterpret_cast<const float*>(pb + nb);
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
    // The buffers are unbound so that later client-array draws are not read as buffer offsets.
    if (usingBuffers) {
        gl.bindBuffer(true, 0);
        gl.bindBuffer(false, 0);
    }
}

void MeshArrays::makeCurrent(GLuint v) const {
    if ((size_t)v >= vertexCount()) return;
    const float* normal = nullptr;
    const float* colour = nullptr;
    if (clientCopies) {
        if (hasNormals) normal = &normals[3 * (size_t)v];
        if (colourKind != NoColour) colour = &colours[(colourKind == ByteRgba ? 4 : 3) * (size_t)v];
    } else {
        // Once the copies are dropped, only the two kept vertices can be made current; any other v
        // leaves the GL state unchanged.
        const KeptVertex* k = !keptValid ? nullptr : kept[0].index == v ? &kept[0]
                                                   : kept[1].index == v ? &kept[1] : nullptr;
        if (!k) return;
        normal = hasNormals ? k->normal : nullptr;
        colour = colourKind != NoColour ? k->colour : nullptr;
    }
    if (normal) glNormal3fv(normal);
    if (colour) {
        if (colourKind == ByteRgba)
            glColor4fv(colour);
        else
            glColor3fv(colour);
    }
}

void MeshArrays::drawTriangles(GlLayer& gl) const {
    // Rounded down to whole triangles; for example, 8 indices draw 6.
    const size_t count = indexCount_ / 3 * 3;
    // With no client copies and no buffers, there is nothing left to draw from.
    if (count == 0 || vertices_ == 0 || (!clientCopies && !gl.buffers())) return;
    enableArrays(gl);
    glDrawElements(GL_TRIANGLES, (GLsizei)count, GL_UNSIGNED_INT,
                   usingBuffers ? nullptr : indices.data());
    disableArrays(gl);
}

void MeshArrays::drawTriangles(GlLayer& gl, size_t count,
                               const std::function<void(GLuint*)>& fill) const {
    count = count / 3 * 3;
    if (count == 0 || vertices_ == 0 || (!clientCopies && !gl.buffers())) return;
    enableArrays(gl);
    const GLuint* list = nullptr;
    if (usingBuffers) {
        // Written straight into the bound index buffer where it can be mapped.
        if (GLuint* mapped = static_cast<GLuint*>(gl.mapIndexBuffer(count * sizeof(GLuint)))) {
            fill(mapped);
            if (!gl.unmapIndexBuffer()) count = 0;  // contents lost: nothing is drawn
        } else {
            listScratch.resize(count);
            fill(listScratch.data());
            // Otherwise the list is built in scratch memory and uploaded to the bound index
            // buffer.
            gl.bufferData(false, count * sizeof(GLuint), listScratch.data(), true);
        }
    } else {
        listScratch.resize(count);
        fill(listScratch.data());
        list = listScratch.data();
    }
    // A null list is offset 0 into the bound index buffer.
    if (count > 0) glDrawElements(GL_TRIANGLES, (GLsizei)count, GL_UNSIGNED_INT, list);
    disableArrays(gl);
}

void MeshArrays::drawLines(GlLayer& gl) const {
    // Rounded down to whole segments; for example, 7 indices draw 6.
    const size_t count = indexCount_ & ~size_t(1);
    if (count == 0 || vertices_ == 0 || (!clientCopies && !gl.buffers())) return;
    enableArrays(gl);
    // Without the index list GL need not look up the ends it already shaded.
    if (sequential_ && count <= vertices_)
        glDrawArrays(GL_LINES, 0, (GLsizei)count);
    else
        glDrawElements(GL_LINES, (GLsizei)count, GL_UNSIGNED_INT,
                       usingBuffers ? nullptr : indices.data());
    disableArrays(gl);
}

void MeshArrays::drawPointRuns(GlLayer& gl) const {
    if (vertices_ == 0 || runLengths.empty() || (!clientCopies && !gl.buffers())) return;
    if (gl.buffers()) {
        enableArrays(gl);
        // One call draws every point at its own stored size; otherwise each run is drawn with its
        // own glPointSize.
        if (gl.sizedPointsAvailable() && !glIsEnabled(GL_LIGHTING)) {
            gl.drawSizedPoints(sizeOffset, vertices_);
        } else {
            GLint first = 0;
            for (size_t k = 0; k < runLengths.size(); ++k) {
                glPointSize(runSizes[k]);
                glDrawArrays(GL_POINTS, first, (GLsizei)runLengths[k]);
                first += (GLint)runLengths[k];
            }
        }
        disableArrays(gl);
        return;
    }
    // Unlit points of several sizes: a draw per run costs far more than placing them here.
    if (runLengths.size() > 1 && !glIsEnabled(GL_LIGHTING)) {
        drawPointSquares(gl);
        return;
    }
    // This is the client path for a single run or lit points: one glBegin/glEnd per run, walking
    // the positions and normals in step.
    const float* p = positions.data();
    const float* n = hasNormals ? normals.data() : nullptr;
    for (size_t k = 0; k < runLengths.size(); ++k) {
        glPointSize(runSizes[k]);
        glBegin(GL_POINTS);
        for (GLuint i = 0; i < runLengths[k]; ++i, p += 3) {
            if (n) {
                glNormal3fv(n);
                n += 3;
            }
            glVertex3fv(p);
        }
        glEnd();
    }
}

void MeshArrays::drawPointSquares(const GlLayer& gl) const {
    // The current matrices, viewport and point-size limits let the squares be placed where GL
    // would rasterise the points.
    PointSquareFrame frame;
    glGetFloatv(GL_MODELVIEW_MATRIX, frame.modelView);
    glGetFloatv(GL_PROJECTION_MATRIX, frame.projection);
    glGetIntegerv(GL_VIEWPORT, frame.viewport);
    frame.subpixelBits = gl.subpixelBits();
    std::copy_n(gl.pointSizeRange(), 2, frame.sizeRange);
    squareScratch.clear();
    appendPointSquares(PointSquares(frame), positions.data(), runSizes.data(), runLengths.data(),
                       runLengths.size(), squareScratch);
    // In window coordinates, the depth passed through as it is.
    const int* v = frame.viewport;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // With near 1 and far −1, the depth scale is +1 with no offset.
    glOrtho(v[0], v[0] + v[2], v[1], v[1] + v[3], 1.0, -1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const GLboolean cull = glIsEnabled(GL_CULL_FACE);
    // Culling is switched off so that the squares' winding cannot hide them, and it is restored
    // afterwards.
    glDisable(GL_CULL_FACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, squareScratch.data());
    // Four vertices per square, each of three floats.
    glDrawArrays(GL_QUADS, 0, (GLsizei)(squareScratch.size() / 3));
    glDisableClientState(GL_VERTEX_ARRAY);
    if (cull) glEnable(GL_CULL_FACE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

size_t MeshArrays::bytes() const {
    // Counts capacity rather than size, so reserved memory is included. The vertex buffers are not
    // counted.
    return (positions.capacity() + normals.capacity() + colours.capacity() +
            runSizes.capacity()) * sizeof(float) +
           (indices.capacity() + runLengths.capacity()) * sizeof(GLuint);
}

void fillSurfaceVertices(MeshArrays& a, const MolecularSurface& s, MeshArrays::ColourKind kind,
                         const SurfaceVertexColour& colour) {
    a.reset(kind, true);
    // A surface with no vertex array gives empty arrays.
    const int n = s.vertices ? s.vertexCount : 0;
    a.reserve((size_t)(n > 0 ? n : 0), 0);
    for (int i = 0; i < n; ++i) {
        const MeshVertex& v = s.vertices[i];
        const float p[3] = {(float)v.x, (float)v.y, (float)v.z};
        const float normal[3] = {(float)v.normal.x, (float)v.normal.y, (float)v.normal.z};
        float scratch[4];
        // Without a colour function, null is passed, which suits only NoColour.
        a.addVertex(p, normal, colour ? colour(i, scratch) : nullptr);
    }
}

void addSurfaceTriangles(MeshArrays& a, const MolecularSurface& s, const int order[3]) {
    // Reserves room on top of the indices already added, so triangles can be appended to an
    // existing list.
    a.reserve(0, a.indexCount() + 3 * (size_t)(s.faceCount > 0 ? s.faceCount : 0));
    for (int f = 0; f < s.faceCount; ++f) {
        if (!meshFaceDrawable(s, f)) continue;
        // order permutes the corners; for example, {0, 2, 1} reverses each face's winding.
        for (int k = 0; k < 3; ++k) a.addIndex((GLuint)s.faces[f].vertexIndex[order[k]]);
    }
}
