// One paint of a 12,800-atom structure (3o21) in each atom and spline style at 800 x 600: the view is
// a real wx frame and GL canvas on the X display (Xvfb with Mesa when run headless).
// Without a display the benchmarks report an error and do nothing.
#if __has_include(<wx/glcanvas.h>)

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "view/view_canvas.h"

namespace {

class PaintBenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

const int kAttributes[] = {WX_GL_RGBA,     WX_GL_MIN_RED,  1, WX_GL_MIN_GREEN,    1,
                           WX_GL_MIN_BLUE, 1,              WX_GL_DEPTH_SIZE, 1, WX_GL_DOUBLEBUFFER,
                           0};

struct PaintEnvironment {
    bool tried = false;
    bool ready = false;
    std::string error;
    wxEventLoopBase* loop = nullptr;
    wxFrame* frame = nullptr;
    ViewCanvas* canvas = nullptr;

    void pump(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            while (loop && loop->Pending()) loop->Dispatch();
            if (wxTheApp) wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
    }

    bool start() {
        if (tried) return ready;
        tried = true;
        const char* display = getenv("DISPLAY");
        if (!display || !display[0]) {
            error = "no X display (run under xvfb-run -a)";
            return false;
        }
        std::string path = QUORIN_SHARED_DATA "/3o21.pdb";
        FILE* f = fopen(path.c_str(), "r");
        if (!f) {
            error = "missing " + path;
            return false;
        }
        fclose(f);
        static int argc = 1;
        static char name[] = "quorin_bench";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new PaintBenchApp);
        if (!wxEntryStart(argc, argv) || !wxTheApp || !wxTheApp->CallOnInit()) {
            error = "wxWidgets could not be started";
            return false;
        }
        loop = wxTheApp->GetTraits()->CreateEventLoop();
        new wxEventLoopActivator(loop);  // kept for the life of the process
        frame = new wxFrame(nullptr, wxID_ANY, "Quorin paint benchmark");
        frame->SetClientSize(800, 600);
        canvas = new ViewCanvas(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0,
                                "PaintBench", kAttributes);
        frame->SetClientSize(800, 600);
        frame->Show(true);
        for (int k = 0; k < 2500 && !(canvas->GetClientSize() == wxSize(800, 600) &&
                                      canvas->makeCurrent());
             ++k)
            pump(2);
        if (!canvas->makeCurrent()) {
            error = "the GL view did not come on screen";
            return false;
        }
        pump(20);
        canvas->makeCurrent();
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        if (vp[2] != 800 || vp[3] != 600) {
            error = "the view is not 800 x 600";
            return false;
        }

        Molecule& m = canvas->model;
        if (!m.readPdbFile(path.c_str())) {
            error = "3o21.pdb could not be read";
            return false;
        }
        m.computeBoundingBox(0, m.atomCount - 1);
        m.buildResidueTable(-1, -1, 3);
        m.detectBonds(-1, -1);
        m.applyColorScheme(6);
        canvas->dataMode = 0;
        canvas->surfaceMode = 0;
        printf("3o21: %d atoms, %d residues, %d bonds\n", m.atomCount, m.residueCount,
               m.bondCount);
        ready = true;
        return true;
    }
};

PaintEnvironment environment;

void BM_PaintStyle(benchmark::State& state) {
    if (!environment.start()) {
        state.SkipWithError(environment.error.c_str());
        return;
    }
    ViewCanvas* canvas = environment.canvas;
    canvas->renderStyle = (int)state.range(0);
    if (canvas->renderStyle >= 5 && !canvas->model.ensureSpline()) {  // the spline styles
        state.SkipWithError("no backbone spline");
        return;
    }
    canvas->makeCurrent();
    canvas->renderFrame(false);  // warm-up
    glFinish();
    for (auto _ : state) {
        canvas->renderFrame(false);
        glFinish();
    }
    state.counters["atoms"] = canvas->model.atomCount;
}

// 0 Backbone, 1 Spacefill, 2 Wireframe, 3 Sticks, 4 Ballstick, 5 Bspline, 6 Ribbons,
// 7 Strands, 8 Cartoon.
BENCHMARK(BM_PaintStyle)
    ->ArgName("style")
    ->DenseRange(0, 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

#endif
