// The OpenGL view: construction, fixed GL state, projection, camera and the paint road.
#include "view/view_canvas.h"

#include <malloc.h>

#include <cmath>

#include <wx/dcclient.h>

#include "view/camera_fit.h"
#include "view/scene_cache.h"
#include "view/trackball.h"

// Largest block the heap keeps for reuse instead of returning it to the system.
constexpr int kKeptAllocationBytes = 64 << 20;

// ---------------------------------------------------------------------------------------------
// Event table

// clang-format off
wxBEGIN_EVENT_TABLE(ViewCanvas, wxGLCanvas)
    EVT_SIZE(ViewCanvas::OnSize)
    EVT_PAINT(ViewCanvas::OnPaint)
    EVT_CHAR(ViewCanvas::OnChar)
    EVT_LEFT_DOWN(ViewCanvas::OnMouse)
    EVT_LEFT_UP(ViewCanvas::OnMouse)
    EVT_MIDDLE_DOWN(ViewCanvas::OnMouse)
    EVT_MIDDLE_UP(ViewCanvas::OnMouse)
    EVT_RIGHT_DOWN(ViewCanvas::OnMouse)
    EVT_RIGHT_UP(ViewCanvas::OnMouse)
    EVT_MOTION(ViewCanvas::OnMouse)
    EVT_LEFT_DCLICK(ViewCanvas::OnMouse)
    EVT_MIDDLE_DCLICK(ViewCanvas::OnMouse)
    EVT_RIGHT_DCLICK(ViewCanvas::OnMouse)
    EVT_ENTER_WINDOW(ViewCanvas::OnMouse)
    EVT_LEAVE_WINDOW(ViewCanvas::OnMouse)
    EVT_MOUSEWHEEL(ViewCanvas::OnMouse)
    EVT_ERASE_BACKGROUND(ViewCanvas::OnEraseBackground)
wxEND_EVENT_TABLE()
// clang-format on

// ---------------------------------------------------------------------------------------------
// Construction and destruction

ViewCanvas::ViewCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       long style, const wxString& name, const int* attribList)
    : wxGLCanvas(parent, id, attribList, pos, size, style | wxFULL_REPAINT_ON_RESIZE, name),
      glContext(nullptr),
      quadric(nullptr),
      fpsClockSource(monotonicMilliseconds),
      glInitialised(false),
      cache(new SceneCache) {
    // A GL driver that rasterises on the CPU may allocate and free buffers of several
    // megabytes on every frame; with the C library's default thresholds each of them is mapped
    // afresh (or the heap trimmed and grown again), so every frame pays page faults on zeroed
    // pages. Keep such blocks in the heap for reuse instead.
    mallopt(M_MMAP_THRESHOLD, kKeptAllocationBytes);
    mallopt(M_TRIM_THRESHOLD, 2 * kKeptAllocationBytes);
    glContext = new wxGLContext(this);
    if (!glContext->IsOK()) {
        printf("OpenGL context could not be created\n");
        delete glContext;
        glContext = nullptr;
    }

    // The view state starts at its defaults (ViewState); the trackball at the rotation of a
    // drag from the centre to the centre, the identity.
    dragRotation(trackballQuat, 0.0f, 0.0f, 0.0f, 0.0f);
    fontBase = 0;
    fontBuffer = nullptr;
    fontTexture = 0;

    // The context of a hidden canvas cannot be made current: show the frame first. The GL
    // set-up runs as soon as the canvas is on screen (here, or at the first paint or resize).
    if (wxWindow* top = wxGetTopLevelParent(this)) top->Show(true);
    SetFocus();
    resetProjection();

    fpsFrames = 0;
    fpsClock = fpsClockSource();
    fps = 0.0f;

    sphereMesh.buildSphere(8, 12, 1.0);
    cylinderMesh.buildCylinder(1.0, 4, 12, 1.0, 1.0);
    tubeMesh.buildCapsule(1.0, 1, 8, 1.0, 1.0, 2);
    stickMesh.buildCapsule(1.0, 2, 8, 1.0, 1.0, 3);
}

ViewCanvas::~ViewCanvas() {
    if (glInitialised && glContext && IsShownOnScreen() && SetCurrent(*glContext))
        cache->releaseGL();
    if (quadric) gluDeleteQuadric(quadric);
    quadric = nullptr;
    delete glContext;
    glContext = nullptr;
}

// ---------------------------------------------------------------------------------------------
// GL set-up

bool ViewCanvas::makeCurrent() {
    if (!glContext || !IsShownOnScreen()) return false;
    if (!SetCurrent(*glContext)) return false;
    if (!glInitialised) {
        glInitialised = true;
        initGL();
        cache->gl().init();
        applyProjection();
        buildFont();
        SetFocus();
    }
    return true;
}

void ViewCanvas::initGL() {
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_DITHER);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST);
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    static const GLfloat lightAmbient[] = {0.1f, 0.1f, 0.1f, 1.0f};
    static const GLfloat lightDiffuse[] = {0.3f, 0.3f, 0.3f, 1.0f};
    static const GLfloat lightSpecular[] = {0.4f, 0.4f, 0.4f, 1.0f};
    static const GLfloat lightPosition[] = {10.0f, 10.0f, 100.0f, 1.0f};
    glLightfv(GL_LIGHT4, GL_AMBIENT, lightAmbient);
    glLightfv(GL_LIGHT4, GL_DIFFUSE, lightDiffuse);
    glLightfv(GL_LIGHT4, GL_SPECULAR, lightSpecular);
    glLightfv(GL_LIGHT4, GL_POSITION, lightPosition);
    static const GLfloat modelAmbient[] = {0.1f, 0.1f, 0.1f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT4);

    static const GLfloat materialAmbient[] = {0.1f, 0.1f, 0.1f, 1.0f};
    static const GLfloat materialDiffuse[] = {0.1f, 0.1f, 0.1f, 1.0f};
    static const GLfloat materialSpecular[] = {0.2f, 0.2f, 0.2f, 1.0f};
    glMaterialfv(GL_FRONT, GL_AMBIENT, materialAmbient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, materialDiffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, materialSpecular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1.0f);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);

    if (quadric) gluDeleteQuadric(quadric);
    quadric = gluNewQuadric();
    if (quadric) {
        gluQuadricOrientation(quadric, GLU_OUTSIDE);
        gluQuadricNormals(quadric, GLU_SMOOTH);
        gluQuadricTexture(quadric, GL_FALSE);
        gluQuadricDrawStyle(quadric, GLU_FILL);
    }
}

void ViewCanvas::applyProjection() {
    wxSize size = GetClientSize();
    int w = size.x < 0 ? 0 : size.x;
    int h = size.y < 0 ? 0 : size.y;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(kFieldOfViewDegrees, projectionAspect(w, h), kNearPlane, kFarPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void ViewCanvas::resetProjection() {
    if (glContext && makeCurrent()) applyProjection();
    Refresh(false);
}

// ---------------------------------------------------------------------------------------------
// Events

void ViewCanvas::OnSize(wxSizeEvent& event) {
    event.Skip();
    resetProjection();
}

void ViewCanvas::OnEraseBackground(wxEraseEvent&) {
    // Never erased by the window system: the paint clears the whole view.
}

void ViewCanvas::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    renderFrame(true);
}

void fitCameraToLoadedData(ViewCanvas& view) {
    const wxSize size = view.GetClientSize();
    const double aspect = size.x > 0 && size.y > 0 ? projectionAspect(size.x, size.y) : 1.0;
    fitCameraToLoadedData(view, view, aspect);
}

void ViewCanvas::loadCamera(float dir[3]) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(panX, panY, cameraZ);
    glRotatef(kCameraTiltDegrees, 1.0f, 0.0f, 0.0f);
    glRotatef((float)spinAngle, 0.0f, 0.0f, 1.0f);
    float m[16];
    quat2glmatrix(m, trackballQuat);
    glMultMatrixf(m);
    if (cameraCentre.x != 0.0 || cameraCentre.y != 0.0 || cameraCentre.z != 0.0)
        glTranslated(-cameraCentre.x, -cameraCentre.y, -cameraCentre.z);
    viewingDirection(spinAngle, m, dir);
}

bool ViewCanvas::renderFrame(bool swap) {
    if (!makeCurrent()) return false;
    if (whiteBackground)
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    else
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    spinAngle = nextSpinAngle(movie, spinAngle);
    if (movie) Refresh(false);  // keep turning while Movie is on
    float dir[3];
    loadCamera(dir);
    drawScene(dir[0], dir[1], dir[2]);

    glFlush();
    if (swap) SwapBuffers();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Keyboard and mouse: OnChar and OnMouse are in view/view_input.cpp.
