// The GL layer: path choice, the impostor program and the draws of both paths.
#include "view/gl_layer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    ok &= loadEntry(gl2.vertexAttribPointer, "glVertexAttribPointer");
    ok &= loadEntry(gl2.enableVertexAttribArray, "glEnableVertexAttribArray");
    ok &= loadEntry(gl2.disableVertexAttribArray, "glDisableVertexAttribArray");
    gl2.loaded = ok;
    return ok;
}

// ---- The impostor programs ----
// Each sphere or capsule is drawn as one quad on the screen that covers its outline: the
// rectangle along the projected axis about the projected bounds of its two end spheres. The
// fragment casts the eye ray at the primitive and writes the hit's depth and lighting, or is
// discarded. A sphere has both ends at its centre.
enum Attribute { EndA = 0, EndB = 1, ColourA = 2, ColourB = 3, Corner = 4 };

const char* kImpostorVertexShader = R"(#version 120
attribute vec4 endA;     // x, y, z, radius
attribute vec4 endB;     // x, y, z, colour split
attribute vec4 colourA;
attribute vec4 colourB;
attribute vec3 corner;   // -1 or +1 along and across the quad
uniform vec2 pixelSize;  // of a pixel in normalised device coordinates
varying vec3 boxPoint;   // eye space: a point of the eye ray through the fragment
varying vec3 eyeA, eyeB;
varying float eyeRadius, split, normalFactor;
varying vec4 colA, colB;

vec4 row(int i) {
    return vec4(gl_ProjectionMatrix[0][i], gl_ProjectionMatrix[1][i], gl_ProjectionMatrix[2][i],
                gl_ProjectionMatrix[3][i]);
}

// Bounds (x0, y0, x1, y1) in normalised device coordinates of the sphere about eye point c:
// the extremes of x / w and y / w over the box about the sphere lie at its corners.
vec4 sphereBounds(vec3 c, float r) {
    vec4 b = vec4(1e30, 1e30, -1e30, -1e30);
    for (int i = 0; i < 8; ++i) {
        float f = float(i);
        vec3 sign = vec3(mod(f, 2.0), mod(floor(f / 2.0), 2.0), floor(f / 4.0)) * 2.0 - 1.0;
        vec4 q = vec4(c + r * sign, 1.0);
        float w = dot(row(3), q);
        vec2 p = vec2(dot(row(0), q), dot(row(1), q)) / w;
        b.xy = min(b.xy, p);
        b.zw = max(b.zw, p);
    }
    return b;
}

void main() {
    float scale = length(gl_ModelViewMatrix[0].xyz);
    vec3 a = (gl_ModelViewMatrix * vec4(endA.xyz, 1.0)).xyz;
    vec3 b = (gl_ModelViewMatrix * vec4(endB.xyz, 1.0)).xyz;
    float r = endA.w * scale;
    eyeA = a;
    eyeB = b;
    eyeRadius = r;
    normalFactor = 1.0 / (r * scale);
    split = endB.w;
    colA = colourA;
    colB = colourB;
    bool ortho = gl_ProjectionMatrix[3][3] != 0.0;
    vec2 ndc;
    // A primitive reaching the eye's plane: the whole view.
    if (!ortho && (-a.z - r <= 1e-6 * r || -b.z - r <= 1e-6 * r)) {
        ndc = corner.xy;
    } else {
        vec4 ba = sphereBounds(a, r), bb = sphereBounds(b, r);
        vec2 pa = 0.5 * (ba.xy + ba.zw), pb = 0.5 * (bb.xy + bb.zw);
        vec2 u = pb - pa;
        float len = length(u);
        u = len > 1e-6 ? u / len : vec2(1.0, 0.0);
        vec2 w = vec2(-u.y, u.x);
        vec2 lo = vec2(1e30), hi = vec2(-1e30);
        for (int i = 0; i < 4; ++i) {
            bool right = i == 1 || i == 3, top = i >= 2;
            vec2 p = vec2(right ? ba.z : ba.x, top ? ba.w : ba.y);
            vec2 q = vec2(right ? bb.z : bb.x, top ? bb.w : bb.y);
            vec2 tp = vec2(dot(p - pa, u), dot(p - pa, w));
            vec2 tq = vec2(dot(q - pa, u), dot(q - pa, w));
            lo = min(lo, min(tp, tq));
            hi = max(hi, max(tp, tq));
        }
        // A pixel more on every side, so that rounding never trims the outline.
        float pad = length(pixelSize);
        vec2 t = vec2(corner.x > 0.0 ? hi.x + pad : lo.x - pad,
                      corner.y > 0.0 ? hi.y + pad : lo.y - pad);
        ndc = pa + u * t.x + w * t.y;
    }
    gl_Position = vec4(ndc, 0.0, 1.0);
    boxPoint = ortho ? vec3((ndc.x - gl_ProjectionMatrix[3][0]) / gl_ProjectionMatrix[0][0],
                            (ndc.y - gl_ProjectionMatrix[3][1]) / gl_ProjectionMatrix[1][1], 0.0)
                     : vec3((ndc.x + gl_ProjectionMatrix[2][0]) / gl_ProjectionMatrix[0][0],
                            (ndc.y + gl_ProjectionMatrix[2][1]) / gl_ProjectionMatrix[1][1], -1.0);
}
)";

// Depth, colour and fixed-function lighting of a hit.
const char* kShadeFunctions = R"(#version 120
uniform bool lighting;
uniform bool light3;

// One light of the fixed-function model (positional or directional, no spot, no attenuation,
// viewer at infinity) with colour material for ambient and diffuse; the ambient term is added
// by the caller.
vec3 lightTerm(vec4 position, vec4 diffuse, vec4 specular, vec3 p, vec3 n, vec3 colour) {
    vec3 vp = normalize(position.w != 0.0 ? position.xyz - p : position.xyz);
    float d = dot(n, vp);
    if (d <= 0.0) return vec3(0.0);
    float s = max(dot(n, normalize(vp + vec3(0.0, 0.0, 1.0))), 0.0);
    float sh = gl_FrontMaterial.shininess;
    float f = sh == 1.0 ? s : (s > 0.0 ? pow(s, sh) : (sh == 0.0 ? 1.0 : 0.0));
    return d * diffuse.rgb * colour + f * specular.rgb * gl_FrontMaterial.specular.rgb;
}

// The eye ray through the fragment: origin and unit direction.
void eyeRay(vec3 boxPoint, out vec3 ro, out vec3 rd) {
    bool ortho = gl_ProjectionMatrix[3][3] != 0.0;
    ro = ortho ? vec3(boxPoint.xy, 0.0) : vec3(0.0);
    rd = ortho ? vec3(0.0, 0.0, -1.0) : normalize(boxPoint);
}

// Nearer hit of the ray with the sphere, or a negative value for none.
float sphereHit(vec3 ro, vec3 rd, vec3 c, float r) {
    vec3 oc = ro - c;
    float b = dot(rd, oc), h = b * b - (dot(oc, oc) - r * r);
    return h >= 0.0 ? -b - sqrt(h) : -1.0;
}

// Writes the depth and colour of the hit p on a surface about `centre` (the sphere's centre
// or the axis point of a capsule's body); false when GL would clip p. `normalFactor` turns
// p - centre into the normal fixed-function GL lights with: the model's unit normal through
// the normal matrix, not renormalised (it carries the inverse of the scene scale).
bool shade(vec3 p, vec3 centre, float normalFactor, vec4 colour) {
    vec4 q = vec4(p, 1.0);
    float z = dot(vec4(gl_ProjectionMatrix[0][2], gl_ProjectionMatrix[1][2],
                       gl_ProjectionMatrix[2][2], gl_ProjectionMatrix[3][2]), q) /
              dot(vec4(gl_ProjectionMatrix[0][3], gl_ProjectionMatrix[1][3],
                       gl_ProjectionMatrix[2][3], gl_ProjectionMatrix[3][3]), q);
    if (z < -1.0 || z > 1.0) return false;
    gl_FragDepth = 0.5 * (gl_DepthRange.diff * z + gl_DepthRange.near + gl_DepthRange.far);
    if (!lighting) {
        gl_FragColor = colour;
        return true;
    }
    vec3 n = (p - centre) * normalFactor;
    vec3 ambient = gl_LightModel.ambient.rgb + gl_LightSource[4].ambient.rgb;
    vec3 c = lightTerm(gl_LightSource[4].position, gl_LightSource[4].diffuse,
                       gl_LightSource[4].specular, p, n, colour.rgb);
    if (light3) {
        ambient += gl_LightSource[3].ambient.rgb;
        c += lightTerm(gl_LightSource[3].position, gl_LightSource[3].diffuse,
                       gl_LightSource[3].specular, p, n, colour.rgb);
    }
    gl_FragColor = vec4(clamp(ambient * colour.rgb + c, 0.0, 1.0), colour.a);
    return true;
}
)";

const char* kSphereFragmentShader = R"(#version 120
varying vec3 boxPoint;
varying vec3 eyeA;
varying float eyeRadius, normalFactor;
varying vec4 colA;
void eyeRay(vec3 boxPoint, out vec3 ro, out vec3 rd);
float sphereHit(vec3 ro, vec3 rd, vec3 c, float r);
bool shade(vec3 p, vec3 centre, float normalFactor, vec4 colour);
void main() {
    vec3 ro, rd;
    eyeRay(boxPoint, ro, rd);
    float t = sphereHit(ro, rd, eyeA, eyeRadius);
    if (t < 0.0 || !shade(ro + t * rd, eyeA, normalFactor, colA)) discard;
}
)";

const char* kCapsuleFragmentShader = R"(#version 120
varying vec3 boxPoint;
varying vec3 eyeA, eyeB;
varying float eyeRadius, split, normalFactor;
varying vec4 colA, colB;
void eyeRay(vec3 boxPoint, out vec3 ro, out vec3 rd);
float sphereHit(vec3 ro, vec3 rd, vec3 c, float r);
bool shade(vec3 p, vec3 centre, float normalFactor, vec4 colour);
void main() {
    vec3 ro, rd;
    eyeRay(boxPoint, ro, rd);
    float r = eyeRadius;
    vec3 ba = eyeB - eyeA, oa = ro - eyeA;
    float baba = dot(ba, ba), bard = dot(ba, rd), baoa = dot(ba, oa);
    // The body: the ray against the infinite cylinder, kept between the ends.
    float qa = baba - bard * bard;
    float qb = baba * dot(rd, oa) - baoa * bard;
    float qc = baba * dot(oa, oa) - baoa * baoa - r * r * baba;
    float h = qb * qb - qa * qc;
    if (h >= 0.0 && qa > 0.0) {
        float t = (-qb - sqrt(h)) / qa;
        float y = baoa + t * bard;
        if (y > 0.0 && y < baba) {
            float along = y / baba;
            if (!shade(ro + t * rd, eyeA + ba * along, normalFactor, along < split ? colA : colB))
                discard;
            return;
        }
    }
    // The caps: the nearer hit of the two end spheres.
    float ta = sphereHit(ro, rd, eyeA, r), tb = sphereHit(ro, rd, eyeB, r);
    if (ta < 0.0 && tb < 0.0) discard;
    bool nearA = ta >= 0.0 && (tb < 0.0 || ta <= tb);
    float t = nearA ? ta : tb;
    if (!shade(ro + t * rd, nearA ? eyeA : eyeB, normalFactor, nearA ? colA : colB)) discard;
}
)";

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

// Points sized per vertex, in the current colour, unlit (as the map points are drawn).
const char* kPointVertexShader = R"(#version 120
attribute float pointSize;
void main() {
    gl_Position = ftransform();
    gl_FrontColor = gl_Color;
    gl_PointSize = pointSize;
}
)";
const char* kPointFragmentShader = R"(#version 120
void main() { gl_FragColor = gl_Color; }
)";

GLuint linkProgram(GLuint vs, GLuint fs, GLuint more) {
    GLuint p = (vs && fs) ? gl2.createProgram() : 0;
    if (p) {
        gl2.attachShader(p, vs);
        gl2.attachShader(p, fs);
        if (more) gl2.attachShader(p, more);
        gl2.bindAttribLocation(p, EndA, "endA");
        gl2.bindAttribLocation(p, EndB, "endB");
        gl2.bindAttribLocation(p, ColourA, "colourA");
        gl2.bindAttribLocation(p, ColourB, "colourB");
        gl2.bindAttribLocation(p, Corner, "corner");
        gl2.bindAttribLocation(p, 1, "pointSize");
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
    for (GLuint sh : {vs, fs, more})
        if (sh) gl2.deleteShader(sh);
    return p;
}

GLuint buildProgram(const char* vertex, const char* fragment) {
    GLuint common = compileShader(GL_FRAGMENT_SHADER, kShadeFunctions);
    if (!common) return 0;
    return linkProgram(compileShader(GL_VERTEX_SHADER, vertex),
                       compileShader(GL_FRAGMENT_SHADER, fragment), common);
}

// One vertex of an impostor quad.
struct ImpostorVertex {
    float endA[4];
    float endB[4];
    uint8_t colourA[4];
    uint8_t colourB[4];
    int8_t corner[4];
};

}  // namespace

bool versionAtLeast(const char* text, int major, int minor) {
    if (!text) return false;
    while (*text && (*text < '0' || *text > '9')) ++text;  // "OpenGL ES 3.2" and the like
    int a = 0, b = 0;
    if (sscanf(text, "%d.%d", &a, &b) < 2) return false;
    return a > major || (a == major && b >= minor);
}

DrawPath choosePath(const char* glVersion, const char* glslVersion, const char* forced) {
    if (forced && std::strcmp(forced, "legacy") == 0) return DrawPath::Legacy;
    if (versionAtLeast(glVersion, 2, 1) && versionAtLeast(glslVersion, 1, 20))
        return DrawPath::Shader;
    return DrawPath::Legacy;
}

void GlLayer::init() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* glsl = versionAtLeast(version, 2, 0)
                           ? reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION))
                           : nullptr;
    while (glGetError() != GL_NO_ERROR) {
    }
    // The program is built whenever the context could run it, so that tests may force either.
    if (choosePath(version, glsl, nullptr) == DrawPath::Shader && loadGl2()) {
        const char* sources[2][2] = {{kImpostorVertexShader, kSphereFragmentShader},
                                     {kImpostorVertexShader, kCapsuleFragmentShader}};
        for (int k = 0; k < 2; ++k) {
            Program& p = programs_[k];
            p.name = buildProgram(sources[k][0], sources[k][1]);
            if (!p.name) continue;
            p.lighting = gl2.getUniformLocation(p.name, "lighting");
            p.light3 = gl2.getUniformLocation(p.name, "light3");
            p.pixelSize = gl2.getUniformLocation(p.name, "pixelSize");
        }
        pointProgram_ = linkProgram(compileShader(GL_VERTEX_SHADER, kPointVertexShader),
                                    compileShader(GL_FRAGMENT_SHADER, kPointFragmentShader), 0);
        if (!programs_[0].name || !programs_[1].name) {
            for (Program& p : programs_)
                if (p.name) gl2.deleteProgram(p.name);
            programs_[0] = programs_[1] = Program();
        }
    }
    path_ = shaderAvailable() ? choosePath(version, glsl, getenv("QUORIN_GL_PATH"))
                              : DrawPath::Legacy;
}

bool GlLayer::setPath(DrawPath p) {
    if (p == DrawPath::Shader && !shaderAvailable()) return false;
    path_ = p;
    return true;
}

void GlLayer::genBuffer(unsigned& name) {
    if (!name) gl2.genBuffers(1, &name);
}
void GlLayer::deleteBuffer(unsigned& name) {
    if (name && gl2.loaded) gl2.deleteBuffers(1, &name);
    name = 0;
}
void GlLayer::bindBuffer(bool array, unsigned name) {
    gl2.bindBuffer(array ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER, name);
}
void GlLayer::bufferData(bool array, size_t bytes, const void* data) {
    gl2.bufferData(array ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)bytes, data,
                   GL_STATIC_DRAW);
}

void GlLayer::drawSizedPoints(size_t sizeOffset, size_t count) {
    gl2.useProgram(pointProgram_);
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    gl2.vertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(sizeOffset));
    gl2.enableVertexAttribArray(1);
    glDrawArrays(GL_POINTS, 0, (GLsizei)count);
    gl2.disableVertexAttribArray(1);
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    gl2.useProgram(0);
}

void GlLayer::release(ImpostorBuffers& gpu) {
    deleteBuffer(gpu.vertexBuffer);
    deleteBuffer(gpu.indexBuffer);
    gpu.current = false;
    gpu.primitives = 0;
}

void GlLayer::drawImpostors(const ImpostorSet& set, ImpostorBuffers& gpu,
                            const PrimitiveMesh& mesh) {
    if (path_ == DrawPath::Shader)
        drawImpostorProgram(set, gpu);
    else
        drawImpostorMeshes(set, mesh);
}

void GlLayer::drawImpostorProgram(const ImpostorSet& set, ImpostorBuffers& gpu) {
    const size_t n = set.size();
    const int corners = 4, indicesEach = 6;  // a quad each
    if (!gpu.current) {
        gpu.primitives = 0;
        gpu.capsules = set.capsules;
        if (n == 0) {
            gpu.current = true;
            return;
        }
        const uint8_t* last = &set.colours[8 * (n - 1) + (set.capsules ? 4 : 0)];
        std::copy_n(last, 3, gpu.lastColour);
        genBuffer(gpu.vertexBuffer);
        genBuffer(gpu.indexBuffer);
        std::vector<ImpostorVertex> vertices(corners * n);
        for (size_t i = 0; i < n; ++i) {
            const float* e = &set.ends[8 * i];
            const uint8_t* c = &set.colours[8 * i];
            for (int k = 0; k < corners; ++k) {
                ImpostorVertex& v = vertices[corners * i + k];
                std::memcpy(v.endA, e, sizeof v.endA);
                std::memcpy(v.endB, e + 4, sizeof v.endB);
                std::memcpy(v.colourA, c, 4);
                std::memcpy(v.colourB, c + 4, 4);
                v.corner[0] = (k & 1) ? 1 : -1;
                v.corner[1] = (k & 2) ? 1 : -1;
                v.corner[2] = v.corner[3] = 0;
            }
        }
        bindBuffer(true, gpu.vertexBuffer);
        bufferData(true, vertices.size() * sizeof(ImpostorVertex), vertices.data());
        vertices = std::vector<ImpostorVertex>();
        // The quad of corners (-,-), (+,-), (-,+), (+,+).
        static const GLuint each[6] = {0, 1, 3, 0, 3, 2};
        std::vector<GLuint> indices(indicesEach * n);
        for (size_t i = 0; i < n; ++i)
            for (int k = 0; k < indicesEach; ++k)
                indices[indicesEach * i + k] = (GLuint)(corners * i) + each[k];
        bindBuffer(false, gpu.indexBuffer);
        bufferData(false, indices.size() * sizeof(GLuint), indices.data());
        gpu.primitives = n;
        gpu.current = true;
    }
    if (gpu.primitives == 0) return;

    // The quads are drawn whatever their winding.
    const GLboolean cull = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);

    const Program& program = programs_[gpu.capsules ? 1 : 0];
    gl2.useProgram(program.name);
    gl2.uniform1i(program.lighting, glIsEnabled(GL_LIGHTING) ? 1 : 0);
    gl2.uniform1i(program.light3, glIsEnabled(GL_LIGHT3) ? 1 : 0);
    gl2.uniform2f(program.pixelSize, 2.0f / (float)std::max(viewport[2], 1),
                  2.0f / (float)std::max(viewport[3], 1));
    bindBuffer(true, gpu.vertexBuffer);
    bindBuffer(false, gpu.indexBuffer);
    const GLsizei stride = sizeof(ImpostorVertex);
    auto offset = [](size_t bytes) { return reinterpret_cast<const void*>(bytes); };
    gl2.vertexAttribPointer(EndA, 4, GL_FLOAT, GL_FALSE, stride,
                            offset(offsetof(ImpostorVertex, endA)));
    gl2.vertexAttribPointer(EndB, 4, GL_FLOAT, GL_FALSE, stride,
                            offset(offsetof(ImpostorVertex, endB)));
    gl2.vertexAttribPointer(ColourA, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                            offset(offsetof(ImpostorVertex, colourA)));
    gl2.vertexAttribPointer(ColourB, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                            offset(offsetof(ImpostorVertex, colourB)));
    gl2.vertexAttribPointer(Corner, 3, GL_BYTE, GL_FALSE, stride,
                            offset(offsetof(ImpostorVertex, corner)));
    for (int a = EndA; a <= Corner; ++a) gl2.enableVertexAttribArray((GLuint)a);
    glDrawElements(GL_TRIANGLES, (GLsizei)(indicesEach * gpu.primitives), GL_UNSIGNED_INT, nullptr);
    for (int a = EndA; a <= Corner; ++a) gl2.disableVertexAttribArray((GLuint)a);
    bindBuffer(true, 0);
    bindBuffer(false, 0);
    gl2.useProgram(0);

    if (cull) glEnable(GL_CULL_FACE);
    // What the per-vertex drawing leaves current after its last primitive.
    glColor3ub(gpu.lastColour[0], gpu.lastColour[1], gpu.lastColour[2]);
    if (!gpu.capsules) glNormal3f(0.0f, 0.0f, 1.0f);
}

void GlLayer::buildStreamMesh(const PrimitiveMesh& mesh, bool capsule, StreamMesh& out) {
    out = StreamMesh();
    out.capsule = capsule;
    out.counts[0] = mesh.vertexCount;
    out.counts[1] = mesh.faceCount;
    out.counts[2] = mesh.bodyVertexCount;
    out.counts[3] = mesh.topCapStart;
    out.counts[4] = mesh.lowerBodyVertexCount;
    // (vertex, end) -> stream vertex
    std::vector<int> slot(2 * (size_t)mesh.vertexCount, -1);
    for (int f = 0; f < mesh.faceCount; ++f) {
        const MeshFace& face = mesh.faces[f];
        const int end = capsule ? capsuleFaceEnd(mesh, face) : 0;
        for (int k = 0; k < 3; ++k) {
            const int v = face.vertexIndex[k];
            int& s = slot[2 * (size_t)v + end];
            if (s < 0) {
                s = (int)(out.positions.size() / 3);
                const MeshVertex& mv = mesh.vertices[v];
                out.positions.insert(out.positions.end(), {(float)mv.x, (float)mv.y, (float)mv.z});
                // A unit sphere's positions are its normals.
                const Vec3 n = capsule ? mv.normal : Vec3{mv.x, mv.y, mv.z};
                out.normals.insert(out.normals.end(), {(float)n.x, (float)n.y, (float)n.z});
                out.part.push_back(v < mesh.bodyVertexCount ? 0 : v < mesh.topCapStart ? 1 : 2);
                out.end.push_back((uint8_t)end);
            }
            out.indices.push_back((GLuint)s);
        }
    }
}

const GlLayer::StreamMesh& GlLayer::streamMeshOf(const PrimitiveMesh& mesh, bool capsule) {
    const int counts[5] = {mesh.vertexCount, mesh.faceCount, mesh.bodyVertexCount,
                           mesh.topCapStart, mesh.lowerBodyVertexCount};
    for (const StreamMesh& s : streamMeshes_)
        if (s.capsule == capsule && std::memcmp(s.counts, counts, sizeof counts) == 0) return s;
    streamMeshes_.emplace_back();
    buildStreamMesh(mesh, capsule, streamMeshes_.back());
    return streamMeshes_.back();
}

void GlLayer::drawImpostorMeshes(const ImpostorSet& set, const PrimitiveMesh& mesh) {
    if (set.size() == 0 || !meshDrawable(mesh)) return;
    const StreamMesh& sm = streamMeshOf(mesh, set.capsules);
    const size_t nv = sm.positions.size() / 3, ni = sm.indices.size();
    if (nv == 0 || ni == 0) return;
    // Primitives a draw, so that the scratch arrays stay small for any structure.
    const size_t chunk = std::max<size_t>(1, 65536 / nv);
    const size_t n = set.size();
    scratchPositions_.resize(3 * nv * chunk);
    scratchNormals_.resize(3 * nv * chunk);
    scratchColours_.resize(4 * nv * chunk);
    if (scratchIndices_.size() != ni * chunk) {
        scratchIndices_.resize(ni * chunk);
        for (size_t p = 0; p < chunk; ++p)
            for (size_t k = 0; k < ni; ++k)
                scratchIndices_[p * ni + k] = (GLuint)(p * nv) + sm.indices[k];
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, scratchPositions_.data());
    glNormalPointer(GL_FLOAT, 0, scratchNormals_.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, scratchColours_.data());
    for (size_t first = 0; first < n; first += chunk) {
        const size_t count = std::min(chunk, n - first);
        float* pos = scratchPositions_.data();
        float* nrm = scratchNormals_.data();
        uint8_t* col = scratchColours_.data();
        for (size_t i = first; i < first + count; ++i) {
            const float* e = &set.ends[8 * i];
            const uint8_t* c = &set.colours[8 * i];
            if (!set.capsules) {
                const float r = e[3];
                for (size_t v = 0; v < nv; ++v) {
                    const float* u = &sm.positions[3 * v];
                    for (int k = 0; k < 3; ++k) {
                        *pos++ = e[k] + r * u[k];
                        *nrm++ = u[k];
                    }
                    std::memcpy(col, c, 4);
                    col += 4;
                }
                continue;
            }
            CapsulePlacement place;
            if (!placeCapsule(Vec3{e[0], e[1], e[2]}, Vec3{e[4], e[5], e[6]}, place)) {
                // Coincident ends: the records never hold such capsules; draw nothing.
                std::memset(pos, 0, 3 * nv * sizeof(float));
                std::memset(nrm, 0, 3 * nv * sizeof(float));
                pos += 3 * nv;
                nrm += 3 * nv;
                col += 4 * nv;
                continue;
            }
            const float r = e[3], len = place.length;
            const float* m = place.matrix;
            for (size_t v = 0; v < nv; ++v) {
                const float* u = &sm.positions[3 * v];
                const float* un = &sm.normals[3 * v];
                float local[3] = {r * u[0], r * u[1], 0.0f};
                local[2] = sm.part[v] == 0 ? len * u[2] : sm.part[v] == 1 ? r * u[2]
                                                                           : (len - r) + r * u[2];
                for (int k = 0; k < 3; ++k) {
                    *pos++ = place.origin[k] + m[k] * local[0] + m[4 + k] * local[1] +
                             m[8 + k] * local[2];
                    *nrm++ = m[k] * un[0] + m[4 + k] * un[1] + m[8 + k] * un[2];
                }
                std::memcpy(col, c + 4 * sm.end[v], 4);
                col += 4;
            }
        }
        glDrawElements(GL_TRIANGLES, (GLsizei)(ni * count), GL_UNSIGNED_INT,
                       scratchIndices_.data());
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    const uint8_t* c = &set.colours[8 * (n - 1) + (set.capsules ? 4 : 0)];
    glColor3ub(c[0], c[1], c[2]);
    if (!set.capsules) glNormal3f(0.0f, 0.0f, 1.0f);
}
