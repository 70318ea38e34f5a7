// GLSL sources of the GL layer's programs: the sphere and capsule impostors and the sized points.
#include "view/impostor_shaders.h"

// Each sphere or capsule is drawn as one quad on the screen that covers its outline: the
// rectangle along the projected axis about the projected bounds of its two end spheres. The
// fragment casts the eye ray at the primitive and writes the hit's depth and lighting, or is
// discarded. A sphere has both ends at its centre; with SPHERE the program is for spheres
// alone and works out one end only (its quad comes out the same: the axis of a sphere's quad
// is x). With SPRITE (and SPHERE) a sphere is one point instead, sized to hold the same
// rectangle; the fragment then finds its eye ray from its window position.
const char* const kImpostorVertexShader = R"(
attribute vec4 endA;     // x, y, z, radius
attribute vec4 colourA;
attribute vec3 corner;   // -1 or +1 along and across the quad
uniform vec2 pixelSize;  // of a pixel in normalised device coordinates
#ifndef SPRITE
varying vec3 boxPoint;   // eye space: a point of the eye ray through the fragment
#endif
varying vec3 eyeA;
varying float eyeRadius, normalFactor;
varying vec4 colA;
#ifndef SPHERE
attribute vec4 endB;     // x, y, z, colour split
attribute vec4 colourB;
varying vec3 eyeB;
varying float split;
varying vec4 colB;
#endif

vec4 row(int i) {
    return vec4(gl_ProjectionMatrix[0][i], gl_ProjectionMatrix[1][i], gl_ProjectionMatrix[2][i],
                gl_ProjectionMatrix[3][i]);
}

// Least and greatest value of dot(d, ndc) over the outline of the sphere about eye point c
// (in front of the eye's plane), for a direction d in normalised device coordinates: where
// the plane through the eye (A - f W) . q = 0 touches the sphere, for the projection rows
// A = d.x row 0 + d.y row 1 and W = row 3.
vec2 sphereExtent(vec3 c, float r, vec2 d) {
    vec4 A = d.x * row(0) + d.y * row(1), W = row(3);
    float alpha = dot(A, vec4(c, 1.0)), beta = dot(W, vec4(c, 1.0));
    vec3 a3 = A.xyz, w3 = W.xyz;
    vec3 v = beta * a3 - alpha * w3, cr = cross(a3, w3);
    float disc = r * r * (dot(v, v) - r * r * dot(cr, cr));
    float mid = alpha * beta - r * r * dot(a3, w3), den = beta * beta - r * r * dot(w3, w3);
    float root = sqrt(max(disc, 0.0));
    return vec2(mid - root, mid + root) / den;
}

vec2 projected(vec3 c) {
    vec4 q = vec4(c, 1.0);
    return vec2(dot(row(0), q), dot(row(1), q)) / dot(row(3), q);
}

void main() {
    float scale = length(gl_ModelViewMatrix[0].xyz);
    vec3 a = (gl_ModelViewMatrix * vec4(endA.xyz, 1.0)).xyz;
    float r = endA.w * scale;
    eyeA = a;
    eyeRadius = r;
    normalFactor = 1.0 / (r * scale);
    colA = colourA;
    bool ortho = gl_ProjectionMatrix[3][3] != 0.0;
    // An eighth of a pixel more on every side keeps rounding from trimming the outline.
    float pad = 0.125 * length(pixelSize);
    vec2 ndc;
#ifdef SPRITE
    // The rectangle's centre, and a side that holds it however GL rounds the size and snaps
    // the centre (half a pixel each). Spheres reaching the eye's plane or the view's border are
    // drawn as quads.
    vec2 x = sphereExtent(a, r, vec2(1.0, 0.0)), y = sphereExtent(a, r, vec2(0.0, 1.0));
    vec2 extent = vec2(x.y - x.x, y.y - y.x) / pixelSize;
    gl_PointSize = max(extent.x, extent.y) + 2.0;
    gl_Position = vec4(0.5 * (x.x + x.y), 0.5 * (y.x + y.y), 0.0, 1.0);
#elif defined(SPHERE)
    // A sphere reaching the eye's plane: the whole view.
    if (!ortho && -a.z - r <= 1e-6 * r) {
        ndc = corner.xy;
    } else {
        vec2 pa = projected(a);
        vec2 x = sphereExtent(a, r, vec2(1.0, 0.0)), y = sphereExtent(a, r, vec2(0.0, 1.0));
        ndc = pa + vec2(corner.x > 0.0 ? x.y - pa.x + pad : x.x - pa.x - pad,
                        corner.y > 0.0 ? y.y - pa.y + pad : y.x - pa.y - pad);
    }
#else
    vec3 b = (gl_ModelViewMatrix * vec4(endB.xyz, 1.0)).xyz;
    eyeB = b;
    split = endB.w;
    colB = colourB;
    // A primitive reaching the eye's plane: the whole view.
    if (!ortho && (-a.z - r <= 1e-6 * r || -b.z - r <= 1e-6 * r)) {
        ndc = corner.xy;
    } else {
        vec2 pa = projected(a), pb = projected(b);
        vec2 u = pb - pa;
        float len = length(u);
        u = len > 1e-6 ? u / len : vec2(1.0, 0.0);
        vec2 w = vec2(-u.y, u.x);
        // The rectangle along u and w about both outlines holds the capsule's, their hull.
        vec2 au = sphereExtent(a, r, u), bu = sphereExtent(b, r, u);
        vec2 aw = sphereExtent(a, r, w), bw = sphereExtent(b, r, w);
        vec2 lo = vec2(min(au.x, bu.x) - dot(pa, u), min(aw.x, bw.x) - dot(pa, w));
        vec2 hi = vec2(max(au.y, bu.y) - dot(pa, u), max(aw.y, bw.y) - dot(pa, w));
        vec2 t = vec2(corner.x > 0.0 ? hi.x + pad : lo.x - pad,
                      corner.y > 0.0 ? hi.y + pad : lo.y - pad);
        ndc = pa + u * t.x + w * t.y;
    }
#endif
#ifndef SPRITE
    gl_Position = vec4(ndc, 0.0, 1.0);
    boxPoint = ortho ? vec3((ndc.x - gl_ProjectionMatrix[3][0]) / gl_ProjectionMatrix[0][0],
                            (ndc.y - gl_ProjectionMatrix[3][1]) / gl_ProjectionMatrix[1][1], 0.0)
                     : vec3((ndc.x + gl_ProjectionMatrix[2][0]) / gl_ProjectionMatrix[0][0],
                            (ndc.y + gl_ProjectionMatrix[2][1]) / gl_ProjectionMatrix[1][1], -1.0);
#endif
}
)";

// Fragment code shared by both kinds. Compiled per variant of the draw's state, so that no
// branch per pixel is left for it: ORTHO (orthographic projection), LIGHTS (0, 1 or 2 lights
// on), SHININESS_ONE (specular exponent 1, no pow). The uniforms hold the fixed-function
// lighting state folded on the CPU: ambient terms summed, light positions in eye space as
// points (w 1) or directions (w 0), light specular times material specular.
const char* const kShadeFunctions = R"(
uniform vec3 ambient;
uniform vec4 lightPosition[2];
uniform vec3 lightDiffuse[2];
uniform vec3 lightSpecular[2];
uniform float shininess;
varying float normalFactor;

// One light of the fixed-function model (no spot, no attenuation, viewer at infinity) with
// colour material for ambient and diffuse.
vec3 lightTerm(vec4 position, vec3 diffuse, vec3 specular, vec3 p, vec3 n, vec3 colour) {
    vec3 vp = normalize(position.xyz - p * position.w);
    float d = dot(n, vp);
    float s = max(dot(n, normalize(vp + vec3(0.0, 0.0, 1.0))), 0.0);
#ifdef SHININESS_ONE
    float f = s;
#else
    float f = s > 0.0 ? pow(s, shininess) : (shininess == 0.0 ? 1.0 : 0.0);
#endif
    return d > 0.0 ? d * diffuse * colour + f * specular : vec3(0.0);
}

// The eye ray through the fragment: origin and unit direction.
void eyeRay(vec3 boxPoint, out vec3 ro, out vec3 rd) {
#ifdef ORTHO
    ro = vec3(boxPoint.xy, 0.0);
    rd = vec3(0.0, 0.0, -1.0);
#else
    ro = vec3(0.0);
    rd = normalize(boxPoint);
#endif
}

// Nearer hit of the ray with the sphere, or a negative value for none.
float sphereHit(vec3 ro, vec3 rd, vec3 c, float r) {
    vec3 oc = ro - c;
    float b = dot(rd, oc), h = b * b - (dot(oc, oc) - r * r);
    return h >= 0.0 ? -b - sqrt(h) : -1.0;
}

// Writes the depth and colour of the hit p on a surface about `centre` (the sphere's centre
// or the axis point of a capsule's body), or discards it where GL would clip p.
// `normalFactor` turns p - centre into the normal fixed-function GL lights with: the model's
// unit normal through the normal matrix, not renormalised (it carries the inverse of the
// scene scale).
void shade(vec3 p, vec3 centre, vec4 colour) {
    vec4 q = vec4(p, 1.0);
    float z = dot(vec4(gl_ProjectionMatrix[0][2], gl_ProjectionMatrix[1][2],
                       gl_ProjectionMatrix[2][2], gl_ProjectionMatrix[3][2]), q) /
              dot(vec4(gl_ProjectionMatrix[0][3], gl_ProjectionMatrix[1][3],
                       gl_ProjectionMatrix[2][3], gl_ProjectionMatrix[3][3]), q);
    if (z < -1.0 || z > 1.0) discard;
    gl_FragDepth = 0.5 * (gl_DepthRange.diff * z + gl_DepthRange.near + gl_DepthRange.far);
#if LIGHTS > 0
    vec3 n = (p - centre) * normalFactor;
    vec3 c = ambient * colour.rgb +
             lightTerm(lightPosition[0], lightDiffuse[0], lightSpecular[0], p, n, colour.rgb);
#if LIGHTS > 1
    c += lightTerm(lightPosition[1], lightDiffuse[1], lightSpecular[1], p, n, colour.rgb);
#endif
    gl_FragColor = vec4(clamp(c, 0.0, 1.0), colour.a);
#else
    gl_FragColor = colour;
#endif
}
)";

const char* const kSphereFragmentShader = R"(
varying vec3 eyeA;
varying float eyeRadius;
varying vec4 colA;
#ifdef SPRITE
uniform vec4 viewportRect;  // x, y, width, height in pixels
#else
varying vec3 boxPoint;
#endif
void main() {
#ifdef SPRITE
    // The point of the eye ray through this pixel's centre, as a quad's corners would give it.
    vec2 ndc = (gl_FragCoord.xy - viewportRect.xy) / viewportRect.zw * 2.0 - 1.0;
#ifdef ORTHO
    vec3 boxPoint = vec3((ndc.x - gl_ProjectionMatrix[3][0]) / gl_ProjectionMatrix[0][0],
                         (ndc.y - gl_ProjectionMatrix[3][1]) / gl_ProjectionMatrix[1][1], 0.0);
#else
    vec3 boxPoint = vec3((ndc.x + gl_ProjectionMatrix[2][0]) / gl_ProjectionMatrix[0][0],
                         (ndc.y + gl_ProjectionMatrix[2][1]) / gl_ProjectionMatrix[1][1], -1.0);
#endif
#endif
    vec3 ro, rd;
    eyeRay(boxPoint, ro, rd);
    vec3 oc = ro - eyeA;
    float b = dot(rd, oc), h = b * b - (dot(oc, oc) - eyeRadius * eyeRadius);
    if (h < 0.0) discard;
    float t = -b - sqrt(h);
    if (t < 0.0) discard;
    shade(ro + t * rd, eyeA, colA);
}
)";

const char* const kCapsuleFragmentShader = R"(
varying vec3 boxPoint;
varying vec3 eyeA, eyeB;
varying float eyeRadius, split;
varying vec4 colA, colB;
void main() {
    vec3 ro, rd;
    eyeRay(boxPoint, ro, rd);
    float r = eyeRadius;
    vec3 ba = eyeB - eyeA, oa = ro - eyeA;
    float baba = dot(ba, ba), bard = dot(ba, rd), baoa = dot(ba, oa);
    // The body: the ray against the infinite cylinder, kept between the ends. A ray that
    // misses the infinite cylinder misses the end spheres too, which lie inside it.
    float qa = baba - bard * bard;
    float qb = baba * dot(rd, oa) - baoa * bard;
    float qc = baba * dot(oa, oa) - baoa * baoa - r * r * baba;
    float h = qb * qb - qa * qc;
    if (h < 0.0) discard;
    if (qa > 0.0) {
        float t = (-qb - sqrt(h)) / qa;
        float y = baoa + t * bard;
        if (y > 0.0 && y < baba) {
            float along = y / baba;
            shade(ro + t * rd, eyeA + ba * along, along < split ? colA : colB);
            return;
        }
    }
    // The caps: the nearer hit of the two end spheres.
    float ta = sphereHit(ro, rd, eyeA, r), tb = sphereHit(ro, rd, eyeB, r);
    if (ta < 0.0 && tb < 0.0) discard;
    bool nearA = ta >= 0.0 && (tb < 0.0 || ta <= tb);
    float t = nearA ? ta : tb;
    shade(ro + t * rd, nearA ? eyeA : eyeB, nearA ? colA : colB);
}
)";

// Points sized per vertex, in the current colour, unlit (as the map points are drawn).
const char* const kPointVertexShader = R"(#version 120
attribute float pointSize;
void main() {
    gl_Position = ftransform();
    gl_FrontColor = gl_Color;
    gl_PointSize = pointSize;
}
)";
const char* const kPointFragmentShader = R"(#version 120
void main() { gl_FragColor = gl_Color; }
)";
