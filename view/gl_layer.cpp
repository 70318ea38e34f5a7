// The GL layer: path choice, the impostor program and the draws of both paths.
#include "view/gl_layer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "view/impostor_shaders.h"
#include "view/scene_layout.h"

// After everything else: GLX pulls in Xlib, whose macros clash with other headers.
#include <GL/glx.h>

namespace {

// ---- GL 2.1 entry points (loaded once; GLX entry points do not depend on the context) ----
struct Gl2 {
    PFNGLGENBUFFERSPROC genBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
    PFNGLBINDBUFFERPROC bindBuffer = nullptr;
    PFNGLBUFFERDATAPROC bufferData = nullptr;
    PFNGLMAPBUFFERPROC mapBuffer = nullptr;
    PFNGLUNMAPBUFFERPROC unmapBuffer = nullptr;
    PFNGLCREATESHADERPROC createShader = nullptr;
    PFNGLSHADERSOURCEPROC shaderSource = nullptr;
    PFNGLCOMPILESHADERPROC compileShader = nullptr;
    PFNGLGETSHADERIVPROC getShaderiv = nullptr;
    PFNGLGETSHADERINFOLOGPROC getShaderInfoLog = nullptr;
    PFNGLDELETESHADERPROC deleteShader = nullptr;
    PFNGLCREATEPROGRAMPROC createProgram = nullptr;
    PFNGLATTACHSHADERPROC attachShader = nullptr;
    PFNGLBINDATTRIBLOCATIONPROC bindAttribLocation = nullptr;
    PFNGLLINKPROGRAMPROC linkProgram = nullptr;
    PFNGLGETPROGRAMIVPROC getProgramiv = nullptr;
    PFNGLGETPROGRAMINFOLOGPROC getProgramInfoLog = nullptr;
    PFNGLDELETEPROGRAMPROC deleteProgram = nullptr;
    PFNGLUSEPROGRAMPROC useProgram = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation = nullptr;
    PFNGLUNIFORM1IPROC uniform1i = nullptr;
    PFNGLUNIFORM2FPROC uniform2f = nullptr;
    PFNGLUNIFORM4FPROC uniform4f = nullptr;
    PFNGLUNIFORM1FPROC uniform1f = nullptr;
    PFNGLUNIFORM3FVPROC uniform3fv = nullptr;
    PFNGLUNIFORM4FVPROC uniform4fv = nullptr;
    PFNGLVERTEXATTRIBPOINTERPROC vertexAttribPointer = nullptr;
    PFNGLENABLEVERTEXATTRIBARRAYPROC enableVertexAttribArray = nullptr;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC disableVertexAttribArray = nullptr;
    bool loaded = false;
};

Gl2 gl2;

template <class F>
bool loadEntry(F& f, const char* name) {
    f = reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
    return f != nullptr;
}

bool loadGl2() {
    if (gl2.loaded) return true;
    bool ok = true;
    ok &= loadEntry(gl2.genBuffers, "glGenBuffers");
    ok &= loadEntry(gl2.deleteBuffers, "glDeleteBuffers");
    ok &= loadEntry(gl2.bindBuffer, "glBindBuffer");
    ok &= loadEntry(gl2.bufferData, "glBufferData");
    ok &= loadEntry(gl2.mapBuffer, "glMapBuffer");
    ok &= loadEntry(gl2.unmapBuffer, "glUnmapBuffer");
    ok &= loadEntry(gl2.createShader, "glCreateShader");
    ok &= loadEntry(gl2.shaderSource, "glShaderSource");
    ok &= loadEntry(gl2.compileShader, "glCompileShader");
    ok &= loadEntry(gl2.getShaderiv, "glGetShaderiv");
    ok &= loadEntry(gl2.getShaderInfoLog, "glGetShaderInfoLog");
    ok &= loadEntry(gl2.deleteShader, "glDeleteShader");
    ok &= loadEntry(gl2.createProgram, "glCreateProgram");
    ok &= loadEntry(gl2.attachShader, "glAttachShader");
    ok &= loadEntry(gl2.bindAttribLocation, "glBindAttribLocation");
    ok &= loadEntry(gl2.linkProgram, "glLinkProgram");
    ok &= loadEntry(gl2.getProgramiv, "glGetProgramiv");
    ok &= loadEntry(gl2.getProgramInfoLog, "glGetProgramInfoLog");
    ok &= loadEntry(gl2.deleteProgram, "glDeleteProgram");
    ok &= loadEntry(gl2.useProgram, "glUseProgram");
    ok &= loadEntry(gl2.getUniformLocation, "glGetUniformLocation");
    ok &= loadEntry(gl2.uniform1i, "glUniform1i");
    ok &= loadEntry(gl2.uniform2f, "glUniform2f");
    ok &= loadEntry(gl2.uniform4f, "glUniform4f");
    ok &= loadEntry(gl2.uniform1f, "glUniform1f");
    ok &= loadEntry(gl2.uniform3fv, "glUniform3fv");
    ok &= loadEntry(gl2.uniform4fv, "glUniform4fv");
    ok &= loadEntry(gl2.vertexAttribPointer, "glVertexAttribPointer");
    ok &= loadEntry(gl2.enableVertexAttribArray, "glEnableVertexAttribArray");
    ok &= loadEntry(gl2.disableVertexAttribArray, "glDisableVertexAttribArray");
    gl2.loaded = ok;
    return ok;
}

// ---- The impostor programs (sources in impostor_shaders.cpp) ----
enum Attribute { EndA = 0, EndB = 1, ColourA = 2, ColourB = 3, Corner = 4 };

// Returns 0 when the shader cannot be created or does not compile, printing up to 1023 bytes of
// the compiler log; linkProgram takes a 0 here as its cue to build no program.
GLuint compileShader(GLenum kind, const char* source) {
    GLuint s = gl2.createShader(kind);
    if (!s) return 0;
    gl2.shaderSource(s, 1, &source, nullptr);
    gl2.compileShader(s);
    GLint ok = 0;
    gl2.getShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        gl2.getShaderInfoLog(s, sizeof log, nullptr, log);
        printf("impostor shader not compiled: %s\n", log);
        gl2.deleteShader(s);
        return 0;
    }
    return s;
}

// Deletes both shaders whatever the outcome, so the caller owns only the returned program, which
// is 0 when either shader is 0 or linking fails.
GLuint linkProgram(GLuint vs, GLuint fs) {
    GLuint p = (vs && fs) ? gl2.createProgram() : 0;
    if (p) {
        gl2.attachShader(p, vs);
        gl2.attachShader(p, fs);
        gl2.bindAttribLocation(p, EndA, "endA");
        gl2.bindAttribLocation(p, EndB, "endB");
        gl2.bindAttribLocation(p, ColourA, "colourA");
        gl2.bindAttribLocation(p, ColourB, "colourB");
        gl2.bindAttribLocation(p, Corner, "corner");
        // Location 1 is the one drawSizedPoints feeds. The impostor programs give endB that
        // location, which is harmless because binding a name a program does not declare has no
        // effect.
        gl2.bindAttribLocation(p, 1, "pointSize");  // the point programs'
        gl2.linkProgram(p);
        GLint ok = 0;
        gl2.getProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = "";
            gl2.getProgramInfoLog(p, sizeof log, nullptr, log);
            printf("program not linked: %s\n", log);
            gl2.deleteProgram(p);
            p = 0;
        }
    }
    for (GLuint sh : {vs, fs})
        if (sh) gl2.deleteShader(sh);
    return p;
}

// The impostor program of one kind and state variant (bits of GlLayer::Variant).
GLuint buildProgram(int variant) {
    // Worked example: variant 21 (Capsule | Lit1 | ShininessOne) gives no ORTHO, LIGHTS (21 >> 2)
    // & 3 = 1, SHININESS_ONE, the capsule fragment shader, and a vertex shader without SPHERE.
    std::string defines = "#version 120\n";
    if (variant & 2) defines += "#define ORTHO\n";
    defines += "#define LIGHTS " + std::to_string((variant >> 2) & 3) + "\n";
    if (variant & 16) defines += "#define SHININESS_ONE\n";
    // SPRITE goes into both stages, so the vertex and fragment shaders of a sprite variant agree
    // on drawing a point rather than a quad.
    const char* sprite = (variant & 32) ? "#define SPRITE\n" : "";
    const std::string fragment = defines + sprite + kShadeFunctions +
                                 ((variant & 1) ? kCapsuleFragmentShader : kSphereFragmentShader);
    const std::string vertex = std::string("#version 120\n") +
                               ((variant & 1) ? "" : "#define SPHERE\n") + sprite +
                               kImpostorVertexShader;
    return linkProgram(compileShader(GL_VERTEX_SHADER, vertex.c_str()),
                       compileShader(GL_FRAGMENT_SHADER, fragment.c_str()));
}

// A sphere of these window bounds (windowBoundsOf) drawn as a point shows whole: its
// rectangle lies inside the view, so GL keeps the point, whose side (the rectangle's and two
// pixels, at most the bounds' side) GL does not clamp.
bool drawnAsPoint(const float* b, const GLint viewport[4], float largestPoint) {
    // b[0..3] is the window rectangle (left, bottom, right, top). Example: bounds 10..30 by 5..25
    // in a 640x480 view with largestPoint 64 give sides 20 + 2 = 22, which is at most 64, so the
    // sphere can be drawn as a point.
    return windowBoundsKnown(b) && b[0] >= 0.0f && b[1] >= 0.0f && b[2] <= (float)viewport[2] &&
           b[3] <= (float)viewport[3] && b[2] - b[0] + 2.0f <= largestPoint &&
           b[3] - b[1] + 2.0f <= largestPoint;
}

// The bytes of an impostor quad's corner: the ends (x, y, z, radius, and for a capsule x, y,
// z, colour split), the colours (a sphere one, a capsule two) and the corner's signs.
struct CornerLayout {
    // Example: a sphere corner takes 16 bytes of end, 4 of colour and 4 of signs, so corner() is
    // 20 and bytes() is 24. A capsule corner takes 32 + 8 + 4, so corner() is 40 and bytes() is
    // 44.
    static constexpr size_t end = 4 * sizeof(float), colour = 4, signs = 4;
    size_t ends, colours;
    explicit CornerLayout(bool capsules)
        : ends(capsules ? 2 * end : end), colours(capsules ? 2 * colour : colour) {}
    size_t corner() const { return ends + colours; }  // where the signs start
    size_t bytes() const { return corner() + signs; }
};

}  // namespace

bool versionAtLeast(const char* text, int major, int minor) {
    if (!text) return false;
    while (*text && (*text < '0' || *text > '9')) ++text;  // "OpenGL ES 3.2" and the like
    int a = 0, b = 0;
    // Both numbers must be read. For "4.6.0 Example" a = 4 and b = 6, which passes a test for 2.1.
    // A bare "2" fails.
    if (sscanf(text, "%d.%d", &a, &b) < 2) return false;
    return a > major || (a == major && b >= minor);
}

ProjectedSize currentProjection(float* modelViewOut, int* viewportOut) {
    GLfloat modelView[16], projection[16], range[2] = {0, 1};
    GLint viewport[4] = {0, 0, 1, 1};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_DEPTH_RANGE, range);
    if (modelViewOut) std::copy_n(modelView, 16, modelViewOut);
    if (viewportOut) std::copy_n(viewport, 4, viewportOut);
    return ProjectedSize(modelView, projection, viewport, range);
}

DrawPath choosePath(const char* glVersion, const char* glslVersion, const char* forced) {
    // Only the exact value "legacy" forces a path. Any other value, "shader" included, falls
    // through to the version test, because init passes the forcing value only once the shader path
    // is known to be available.
    if (forced && std::strcmp(forced, "legacy") == 0) return DrawPath::Legacy;
    if (versionAtLeast(glVersion, 2, 1) && versionAtLeast(glslVersion, 1, 20))
        return DrawPath::Shader;
    return DrawPath::Legacy;
}

void GlLayer::init() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // GL_SHADING_LANGUAGE_VERSION is queried only on GL 2.0 or later. Below that it is not a valid
    // query, and choosePath then sees null and picks Legacy.
    const char* glsl = versionAtLeast(version, 2, 0)
                           ? reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION))
                           : nullptr;
    glGetIntegerv(GL_SUBPIXEL_BITS, &subpixelBits_);
    // GL 1.1 has the one range of smooth and aliased sizes.
    glGetFloatv(versionAtLeast(version, 1, 2) ? GL_ALIASED_POINT_SIZE_RANGE : GL_POINT_SIZE_RANGE,
                pointSizeRange_);
    GLfloat smooth[2] = {1.0f, 1.0f};
    glGetFloatv(GL_POINT_SIZE_RANGE, smooth);
    // A size the program gives a point is kept only if it lies within both the aliased and smooth
    // ranges, so the smaller maximum is the bound drawnAsPoint and plainPoints test against.
    largestPoint_ = std::min(pointSizeRange_[1], smooth[1]);
    // Drains any errors the queries above left, so that later error checks see only their own.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The program is built whenever the context could run it, so that tests may force either.
    if (choosePath(version, glsl, nullptr) == DrawPath::Shader && loadGl2()) {
        // The common variants, which also tell whether the context runs the program.
        for (int lit : {Variant::Lit1, Variant::Lit2})
            for (int kind : {0, (int)Variant::Capsule, (int)Variant::Sprite})
                program(kind | lit | Variant::ShininessOne);
        // Built independently of the impostor variants. sizedPointsAvailable reports whether
        // linking succeeded.
        pointProgram_ = linkProgram(compileShader(GL_VERTEX_SHADER, kPointVertexShader),
                                    compileShader(GL_FRAGMENT_SHADER, kPointFragmentShader));
        // The shader path requires only the lit sphere and capsule variants with shininess one.
        // Sprite or unlit variants that fail merely lose the point draw or that one state.
        shaderAvailable_ = programs_[Variant::Lit1 | Variant::ShininessOne].name &&
                           programs_[Variant::Capsule | Variant::Lit1 | Variant::ShininessOne].name;
    }
    // With the program unavailable, the environment's forcing value is ignored and the path stays
    // Legacy.
    path_ = shaderAvailable() ? choosePath(version, glsl, getenv("QUORIN_GL_PATH"))
                              : DrawPath::Legacy;
}

// Each variant is built at most once. tried stays set even when the build fails, so a failing
// variant is not recompiled every paint. The variant must be below Variant::Count. Uniform
// locations stay -1 for names the variant lacks, and GL ignores uniform calls at -1.
const GlLayer::Program& GlLayer::program(int variant) {
    Program& p = programs_[variant];
    if (p.tried) return p;
    p.tried = true;
    p.name = buildProgram(variant);
    if (!p.name) return p;
    p.pixelSize = gl2.getUniformLocation(p.name, "pixelSize");
    p.ambient = gl2.getUniformLocation(p.name, "ambient");
    p.lightPosition = gl2.getUniformLocation(p.name, "lightPosition");
    p.lightDiffuse = gl2.getUniformLocation(p.name, "lightDiffuse");
    p.lightSpecular = gl2.getUniformLocation(p.name, "lightSpecular");
    p.shininess = gl2.getUniformLocation(p.name, "shininess");
    p.viewportRect = gl2.getUniformLocation(p.name, "viewportRect");
    return p;
}

bool GlLayer::setPath(DrawPath p) {
    if (p == DrawPath::Shader && !shaderAvailable()) return false;
    path_ = p;
    return true;
}

void GlLayer::genBuffer(unsigned& name) {
    // Generates a name only when none is held, so the same buffer is reused across paints.
    if (!name) gl2.genBuffers(1, &name);
}
void GlLayer::deleteBuffer(unsigned& name) {
    // The loaded check keeps a context that never loaded the GL 2 entry points, as on the legacy
    // path, from calling through a null pointer. The name is zeroed either way.
    if (name && gl2.loaded) gl2.deleteBuffers(1, &name);
    name = 0;
}
void GlLayer::bindBuffer(bool array, unsigned name) {
    gl2.bindBuffer(array ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER, name);
}
void GlLayer::bufferData(bool array, size_t bytes, const void* data, bool stream) {
    gl2.bufferData(array ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)bytes, data,
                   stream ? GL_STREAM_DRAW : GL_STATIC_DRAW);
}

void* GlLayer::mapIndexBuffer(size_t bytes) {
    // Giving the buffer fresh storage before mapping lets GL hand out new memory instead of
    // waiting for draws still reading the old contents.
    gl2.bufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)bytes, nullptr, GL_STREAM_DRAW);
    return gl2.mapBuffer(GL_ELEMENT_ARRAY_BUFFER, GL_WRITE_ONLY);
}
// GL reports GL_FALSE when the mapped contents were lost while mapped, and the caller must then
// upload again.
bool GlLayer::unmapIndexBuffer() { return gl2.unmapBuffer(GL_ELEMENT_ARRAY_BUFFER) == GL_TRUE; }

void GlLayer::drawSizedPoints(size_t sizeOffset, size_t count) {
    // The caller has the vertex array bound. This enables the program's size attribute at location
    // 1 and program point size, then leaves both disabled and the fixed pipeline current.
    gl2.useProgram(pointProgram_);
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    gl2.vertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(sizeOffset));
    gl2.enableVertexAttribArray(1);
    glDrawArrays(GL_POINTS, 0, (GLsizei)count);
    gl2.disableVertexAttribArray(1);
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    gl2.useProgram(0);
}

bool GlLayer::plainPoints() const {
    GLint mode = 0, samples = 0;
    // Points stay plain squares only in normal rendering (not selection or feedback), without
    // multisample buffers or point smoothing, and only when GL allows points of at least 8 pixels.
    glGetIntegerv(GL_RENDER_MODE, &mode);
    glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
    return mode == GL_RENDER && samples == 0 && !glIsEnabled(GL_POINT_SMOOTH) &&
           largestPoint_ >= 8.0f;
}

void GlLayer::release(ImpostorBuffers& gpu) {
    deleteBuffer(gpu.vertexBuffer);
    deleteBuffer(gpu.drawnIndexBuffer);
    deleteBuffer(gpu.pointIndexBuffer);
    // Assigning an empty vector releases its memory rather than just clearing it. Clearing current
    // makes the next shader draw upload the set again.
    gpu.spheres = std::vector<float>();
    gpu.current = false;
    gpu.primitives = 0;
}

void GlLayer::drawImpostors(const ImpostorSet& set, ImpostorBuffers& gpu,
                            const PrimitiveMesh& mesh) {
    // The path is read on every draw, so setPath takes effect on the next paint. A set uploaded
    // for one path keeps its buffers when the other path draws.
    if (path_ == DrawPath::Shader)
        drawImpostorProgram(set, gpu);
    else
        drawImpostorMeshes(set, mesh);
}

void GlLayer::drawImpostorProgram(const ImpostorSet& set, ImpostorBuffers& gpu) {
    const size_t n = set.size();
    // A quad each, its corners (-,-), (+,-), (+,+), (-,+) in turn (drawn as GL_QUADS, whose
    // two triangles share the diagonal from the first corner to the third).
    const int corners = 4;
    // The upload happens once per set. Until release or the caller clears current, later paints
    // reuse the vertex buffer and gpu.spheres even if the set's records were dropped.
    if (!gpu.current) {
        gpu.primitives = 0;
        gpu.capsules = set.capsules;
        // An empty set is marked current with zero primitives, so later paints return below
        // without ever creating a buffer.
        if (n == 0) {
            gpu.current = true;
            return;
        }
        // Colours are 8 bytes per record, and a capsule's second colour starts at byte 4. Example:
        // three capsules read from byte 8 * 2 + 4 = 20.
        const uint8_t* last = &set.colours[8 * (n - 1) + (set.capsules ? 4 : 0)];
        std::copy_n(last, 3, gpu.lastColour);
        genBuffer(gpu.vertexBuffer);
        // The quads' corners, written where GL keeps them when it maps the buffer (fresh
        // memory is costly to fault in, and a copy of it twice so). A sphere's corners carry
        // its one end only.
        const CornerLayout layout(set.capsules);
        // Example: 1000 spheres take 4 * 1000 * 24 = 96000 bytes. Every corner repeats its
        // record's ends and colours so that each vertex carries the whole primitive.
        const size_t bytes = corners * n * layout.bytes();
        auto fill = [&](unsigned char* out) {
            for (size_t i = 0; i < n; ++i)
                for (int k = 0; k < corners; ++k) {
                    // k = 0..3 gives signs (-1,-1), (+1,-1), (+1,+1), (-1,+1). The two padding
                    // bytes keep each corner's signs 4 bytes long.
                    const int8_t corner[4] = {(int8_t)((k == 1 || k == 2) ? 1 : -1),
                                              (int8_t)(k >= 2 ? 1 : -1), 0, 0};
                    unsigned char* at = out + (corners * i + k) * layout.bytes();
                    // Ends are 8 floats per record. A sphere copies only the first 4 (centre and
                    // radius), because layout.ends is 16 bytes for it.
                    std::memcpy(at, &set.ends[8 * i], layout.ends);
                    std::memcpy(at + layout.ends, &set.colours[8 * i], layout.colours);
                    std::memcpy(at + layout.corner(), corner, CornerLayout::signs);
                }
        };
        bindBuffer(true, gpu.vertexBuffer);
        bufferData(true, bytes, nullptr);
        void* mapped = gl2.mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
        if (mapped) fill(static_cast<unsigned char*>(mapped));
        // When mapping fails, or unmapping reports the written contents lost, the corners are
        // built in client memory and uploaded again with the storage allocated just above.
        if (!mapped || gl2.unmapBuffer(GL_ARRAY_BUFFER) != GL_TRUE) {
            std::vector<unsigned char> vertices(bytes);
            fill(vertices.data());
            bufferData(true, bytes, vertices.data());
        }
        gpu.spheres.clear();
        if (!set.capsules) {
            // Centres and radii are kept only for spheres, because planSlices and windowBoundsOf
            // need them below after the records may have been dropped.
            gpu.spheres.resize(4 * n);
            for (size_t i = 0; i < n; ++i) std::copy_n(&set.ends[8 * i], 4, &gpu.spheres[4 * i]);
        }
        gpu.primitives = n;
        gpu.current = true;
    }
    if (gpu.primitives == 0) return;

    // The quads are drawn whatever their winding.
    const GLboolean cull = glIsEnabled(GL_CULL_FACE);
    // Culling is restored on every return below, including the one where the program could not be
    // built.
    glDisable(GL_CULL_FACE);
    GLint viewport[4] = {0, 0, 1, 1};
    const ProjectedSize projected = currentProjection(nullptr, viewport);

    // The lighting state folded into the variant and its uniforms: lights 4 and 3 as the
    // scene sets them, colour material for ambient and diffuse.
    int variant = gpu.capsules ? Variant::Capsule : 0;
    // An orthographic projection selects the ORTHO variant.
    if (projected.orthographic()) variant |= Variant::Ortho;
    GLfloat ambient[4] = {0, 0, 0, 0}, positions[2][4], diffuse[2][3], specular[2][3];
    GLfloat shininess = 0.0f;
    int lights = 0;
    if (glIsEnabled(GL_LIGHTING)) {
        GLfloat materialSpecular[4];
        glGetMaterialfv(GL_FRONT, GL_SPECULAR, materialSpecular);
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
        // Light 4 is read before light 3, so when both are on, index 0 is light 4. A light that is
        // off leaves its slot unused.
        for (GLenum light : {GL_LIGHT4, GL_LIGHT3}) {
            if (!glIsEnabled(light)) continue;
            GLfloat a[4], d[4], sp[4], pos[4];
            glGetLightfv(light, GL_AMBIENT, a);
            glGetLightfv(light, GL_DIFFUSE, d);
            glGetLightfv(light, GL_SPECULAR, sp);
            glGetLightfv(light, GL_POSITION, pos);  // eye space
            const float w = pos[3];
            for (int k = 0; k < 3; ++k) {
                // Each enabled light's ambient is summed into the model's ambient, so the program
                // takes a single ambient term.
                ambient[k] += a[k];
                diffuse[lights][k] = d[k];
                // Specular is premultiplied by the material's specular, leaving only shininess to
                // pass separately.
                specular[lights][k] = sp[k] * materialSpecular[k];
                // A positional light becomes a point by dividing by w, and a directional one keeps
                // its direction with w flag 0. Example: (2, 4, 6, 2) gives (1, 2, 3) with flag 1.
                positions[lights][k] = w != 0.0f ? pos[k] / w : pos[k];
            }
            positions[lights][3] = w != 0.0f ? 1.0f : 0.0f;
            ++lights;
        }
        // With lighting on but no enabled light, one light with zero diffuse and specular stands
        // in, so a lit variant still runs and shows only the ambient term.
        if (lights == 0) {  // lit by the model's ambient term alone: one dark light
            std::fill_n(&diffuse[0][0], 3, 0.0f);
            std::fill_n(&specular[0][0], 3, 0.0f);
            const GLfloat direction[4] = {0.0f, 0.0f, 1.0f, 0.0f};
            std::copy_n(direction, 4, positions[0]);
            lights = 1;
        }
        // Lit2 is chosen only when both lights are on. Unlit drawing leaves both bits clear, so
        // LIGHTS is 0.
        variant |= lights == 2 ? Variant::Lit2 : Variant::Lit1;
        // Only an exact shininess of 1.0 picks the SHININESS_ONE variant. Any other value goes
        // through the shininess uniform.
        if (shininess == 1.0f) variant |= Variant::ShininessOne;
    }
    const Program& prog = program(variant);
    // When the variant fails to build, nothing is drawn and culling is restored.
    if (!prog.name) {
        if (cull) glEnable(GL_CULL_FACE);
        return;
    }
    // Spheres go as one point each where the context draws plain square points; those a
    // point cannot show (at the view's border, reaching the eye's plane, larger than GL's
    // largest point) stay quads.
    const Program* points = nullptr;
    // The size test confirms that gpu.spheres was filled for this upload, one 4-float record per
    // primitive.
    const bool spheres = !gpu.capsules && gpu.spheres.size() == 4 * gpu.primitives;
    if (spheres && plainPoints()) {
        const Program& p = program(variant | Variant::Sprite);
        if (p.name) points = &p;
    }
    auto setUniforms = [&](const Program& p) {
        gl2.useProgram(p.name);
        // The size of one pixel in normalised device units. Example: an 800-pixel-wide view gives
        // 2 / 800 = 0.0025. The max guards against a zero-sized viewport.
        gl2.uniform2f(p.pixelSize, 2.0f / (float)std::max(viewport[2], 1),
                      2.0f / (float)std::max(viewport[3], 1));
        if (p.viewportRect >= 0)
            gl2.uniform4f(p.viewportRect, (float)viewport[0], (float)viewport[1],
                          (float)std::max(viewport[2], 1), (float)std::max(viewport[3], 1));
        if (lights > 0) {
            gl2.uniform3fv(p.ambient, 1, ambient);
            // Uploads lights entries of each array. The uniform calls stay inside the lights test,
            // so unlit variants receive no light uniforms.
            gl2.uniform4fv(p.lightPosition, lights, &positions[0][0]);
            gl2.uniform3fv(p.lightDiffuse, lights, &diffuse[0][0]);
            gl2.uniform3fv(p.lightSpecular, lights, &specular[0][0]);
            if (p.shininess >= 0) gl2.uniform1f(p.shininess, shininess);
        }
    };
    // The sprite program is set up first and prog last, so prog is already current for the single
    // draw at the fast path.
    if (points) setUniforms(*points);
    setUniforms(prog);
    bindBuffer(true, gpu.vertexBuffer);
    const CornerLayout layout(gpu.capsules);
    auto attribute = [&](int a, int size, GLenum type, size_t offset) {
        // Unsigned byte colours are normalised to 0..1, while the GL_BYTE corner signs stay -1 or
        // +1. The stride is one whole corner.
        const GLboolean normalised = type == GL_UNSIGNED_BYTE ? GL_TRUE : GL_FALSE;
        gl2.vertexAttribPointer((GLuint)a, size, type, normalised, (GLsizei)layout.bytes(),
                                reinterpret_cast<const void*>(offset));
        gl2.enableVertexAttribArray((GLuint)a);
    };
    attribute(EndA, 4, GL_FLOAT, 0);
    attribute(ColourA, 4, GL_UNSIGNED_BYTE, layout.ends);
    // Only 3 of the 4 sign bytes are read. The padding byte is never read.
    attribute(Corner, 3, GL_BYTE, layout.corner());
    if (gpu.capsules) {  // the sphere programs read no second end
        // A capsule's second end follows its first 16 bytes, and its second colour follows the
        // first 4 colour bytes.
        attribute(EndB, 4, GL_FLOAT, CornerLayout::end);
        attribute(ColourB, 4, GL_UNSIGNED_BYTE, layout.ends + CornerLayout::colour);
    }
    // A large set of spheres in slices nearest first, leaving out those wholly behind what the
    // depth buffer holds after the slices before.
    const size_t count = gpu.primitives;
    // Reset before planSlices, which may raise it. Capsules always draw in one slice here.
    slices_ = 1;
    const bool bounded =
        spheres && planSlices(gpu.spheres.data(), 4, count, false, projected, viewport, nullptr);
    hiddenSkipped_ = 0;
    pointSpheres_ = 0;
    // One slice with no point program draws every quad straight from the vertex buffer, with no
    // index buffers.
    if (slices_ == 1 && !points) {
        glDrawArrays(GL_QUADS, 0, (GLsizei)(corners * count));
    } else {
        // drawnAsPoint needs window bounds. When planSlices did not compute them, they are
        // computed here for every sphere.
        if (points && !bounded)
            windowBoundsOf(projected, gpu.spheres.data(), 4, count, false, nullptr, bounds_);
        // One slice's indices, streamed into `buffer` and drawn by `program`.
        auto drawList = [&](const std::vector<GLuint>& list, unsigned& buffer, GLenum mode,
                            const Program& program) {
            // The indices are streamed into the index buffer anew for every slice and list, and an
            // empty list draws nothing.
            if (list.empty()) return;
            genBuffer(buffer);
            gl2.useProgram(program.name);
            bindBuffer(false, buffer);
            bufferData(false, list.size() * sizeof(GLuint), list.data(), true);
            if (mode == GL_POINTS) glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
            glDrawElements(mode, (GLsizei)list.size(), GL_UNSIGNED_INT, nullptr);
            if (mode == GL_POINTS) glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
        };
        for (int slice = 0; slice < slices_; ++slice) {
            sliceSurvivors(slice, count, false, viewport, survivors_);
            drawnIndices_.clear();
            pointIndices_.clear();
            for (uint32_t i : survivors_) {
                // The quad of primitive i starts at vertex 4 * i. Example: i = 7 uses vertices
                // 28..31, while a point draws vertex 28 alone.
                const GLuint first = (GLuint)(corners * i);
                // Bounds hold 5 floats per primitive: the rectangle and the least depth.
                if (points && drawnAsPoint(&bounds_[5 * i], viewport, largestPoint_))
                    pointIndices_.push_back(first);
                else
                    for (GLuint c = 0; c < (GLuint)corners; ++c) drawnIndices_.push_back(first + c);
            }
            // Summed over all slices, so after the draw pointSpheres() reports the whole set.
            pointSpheres_ += pointIndices_.size();
            drawList(drawnIndices_, gpu.drawnIndexBuffer, GL_QUADS, prog);
            if (points) drawList(pointIndices_, gpu.pointIndexBuffer, GL_POINTS, *points);
        }
    }
    // Disables all five attribute locations, including a sphere draw's unused EndB and ColourB,
    // which disabling leaves unaffected.
    for (int a = EndA; a <= Corner; ++a) gl2.disableVertexAttribArray((GLuint)a);
    // Unbinds the buffers, so later client-array pointers are read as memory addresses again
    // rather than buffer offsets.
    bindBuffer(true, 0);
    bindBuffer(false, 0);
    gl2.useProgram(0);

    if (cull) glEnable(GL_CULL_FACE);
    // What the per-vertex drawing leaves current after its last primitive.
    glColor3ub(gpu.lastColour[0], gpu.lastColour[1], gpu.lastColour[2]);
    if (!gpu.capsules) glNormal3f(0.0f, 0.0f, 1.0f);
}
