// One paint at 800 x 600 of every drawing style, the surfaces and the density-map displays,
// with the camera pulled back so that the structure fills the view. The view is a real wx frame
// and GL canvas on the X display (Xvfb with Mesa when run headless); without a display the
// benchmarks report an error and do nothing.
//
// The structure is the file named by QUORIN_BENCH_PDB, else 3o21 from the shared data. The
// second argument of each benchmark is the number of copies of it laid side by side (1, and
// 13 for about 165,000 atoms with 3o21), the third the drawing path (0 shader, 1 GL 1.1).
// QUORIN_BENCH_IMMEDIATE=1 measures the per-vertex path. The density map is made from the atoms (one
// Gaussian per atom on a 2 A grid) so that it covers the structure.
#if __has_include(<wx/glcanvas.h>)

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "bench/peak_memory.h"
#include "surface/large_blocks.h"
#include "tests/support/assembly_copies.h"
#include "view/camera_fit.h"
#include "view/scene_cache.h"
#include "view/surface_rules.h"
#include "view/view_canvas.h"

namespace {

class PaintBenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

const int kAttributes[] = {WX_GL_RGBA,     WX_GL_MIN_RED,  1, WX_GL_MIN_GREEN,    1,
                           WX_GL_MIN_BLUE, 1,              WX_GL_DEPTH_SIZE, 1, WX_GL_DOUBLEBUFFER,
                           0};

std::string benchPdbPath() {
    const char* env = getenv("QUORIN_BENCH_PDB");
    if (env && env[0]) return env;
    return QUORIN_SHARED_DATA "/3o21.pdb";
}

// The assembly of `copies` copies of the file (tests/support/assembly_copies.h) written to
// `to`. False when the file cannot be read or written.
bool writeCopies(const std::string& from, int copies, const std::string& to) {
    FILE* in = fopen(from.c_str(), "rb");
    if (!in) return false;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    fclose(in);
    const std::string assembly = testsupport::assemblyCopies(text, copies);
    FILE* out = fopen(to.c_str(), "wb");
    if (!out) return false;
    const bool written = fwrite(assembly.data(), 1, assembly.size(), out) == assembly.size();
    return fclose(out) == 0 && written;
}

// A density map of the atoms, placed on them: exp(-d^2 / 2) per atom (d in A) on a 2 A grid
// with a 6 A margin.
void makeMap(const Molecule& m, DensityMap& map) {
    const float spacing = 2.0f, margin = 6.0f;
    float lo[3] = {m.boxMin[0] - margin, m.boxMin[1] - margin, m.boxMin[2] - margin};
    int n[3];
    const float ext[3] = {m.boxMax[0] - m.boxMin[0], m.boxMax[1] - m.boxMin[1],
                          m.boxMax[2] - m.boxMin[2]};
    for (int k = 0; k < 3; ++k) n[k] = (int)((ext[k] + 2 * margin) / spacing) + 1;
    delete[] map.data;
    map.data = new float[(size_t)n[0] * n[1] * n[2]]();
    std::memset(&map.header, 0, sizeof map.header);
    map.header.nx = n[0];
    map.header.ny = n[1];
    map.header.nz = n[2];
    map.header.mode = 2;
    map.header.mx = n[0];
    map.header.my = n[1];
    map.header.mz = n[2];
    map.header.cellA = n[0] * spacing;
    map.header.cellB = n[1] * spacing;
    map.header.cellC = n[2] * spacing;
    for (int k = 0; k < 3; ++k) map.header.origin[k] = lo[k];  // the map lies on the atoms
    for (int i = 0; i < m.atomCount; ++i) {
        const AtomRecord& a = m.atoms[i];
        const float p[3] = {(a.x - lo[0]) / spacing, (a.y - lo[1]) / spacing,
                            (a.z - lo[2]) / spacing};
        int c[3];
        for (int k = 0; k < 3; ++k) c[k] = (int)std::lround(p[k]);
        for (int z = c[2] - 2; z <= c[2] + 2; ++z)
            for (int y = c[1] - 2; y <= c[1] + 2; ++y)
                for (int x = c[0] - 2; x <= c[0] + 2; ++x) {
                    if (x < 0 || y < 0 || z < 0 || x >= n[0] || y >= n[1] || z >= n[2]) continue;
                    float dx = (x - p[0]) * spacing, dy = (y - p[1]) * spacing,
                          dz = (z - p[2]) * spacing;
                    map.data[map.index(z, y, x)] += std::exp(-(dx * dx + dy * dy + dz * dz) / 2);
                }
    }
    map.maxDimension = n[0] > n[1] ? (n[0] > n[2] ? n[0] : n[2]) : (n[1] > n[2] ? n[1] : n[2]);
    map.computeStatistics();
}

struct PaintEnvironment {
    bool tried = false;
    bool ready = false;
    std::string error;
    wxEventLoopBase* loop = nullptr;
    wxFrame* frame = nullptr;
    ViewCanvas* canvas = nullptr;
    int copies = 0;            // copies of the structure loaded
    bool surfaceBuilt = false;  // the solvent-excluded surface with potentials
    bool cavitiesMarked = false;  // and its cavity marks
    bool mapBuilt = false;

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
        largeblocks::shareHeapArenas();  // as the program does before its threads start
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
        // QUORIN_BENCH_IMMEDIATE=1: every vertex sent on every paint (the reference path).
        const char* immediate = getenv("QUORIN_BENCH_IMMEDIATE");
        canvas->immediateDrawing = immediate && immediate[0] == '1';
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
        ready = true;
        return true;
    }

    // The structure in `n` copies, coloured by Group, with bonds, spline and the camera
    // pulled back until the structure just fits the view.
    bool load(int n) {
        if (n == copies) return true;
        surfaceBuilt = mapBuilt = false;
        Molecule& m = canvas->model;
        canvas->densityMap.~DensityMap();
        new (&canvas->densityMap) DensityMap();
        const std::string source = benchPdbPath();
        std::string path = source;
        if (n > 1) {
            path = "/tmp/quorin_paint_bench_" + std::to_string(getpid()) + ".pdb";
            if (!writeCopies(source, n, path)) {
                error = "could not write copies of " + source;
                return false;
            }
        }
        const bool read = m.readPdbFile(path.c_str());
        if (n > 1) remove(path.c_str());
        if (!read) {
            error = source + " could not be read";
            return false;
        }
        m.computeBoundingBox(0, m.atomCount - 1);
        m.buildResidueTable(-1, -1, 3);
        m.detectBonds(-1, -1);
        m.ensureSpline(true);
        m.applyColorScheme(6);
        canvas->dataMode = 0;
        canvas->surfaceMode = 0;
        canvas->mapDisplay = -1;
        canvas->colorScheme = 6;
        canvas->invalidateScene();
        // The camera distance at which every atom (with a 2 A margin) lies within the view's
        // field of view, seen as the paint road looks: tilted by -70 degrees about x.
        const double cx = (m.boxMin[0] + m.boxMax[0]) / 2, cy = (m.boxMin[1] + m.boxMax[1]) / 2,
                     cz = (m.boxMin[2] + m.boxMax[2]) / 2;
        const double tanY = std::tan(kFieldOfViewDegrees / 2 * M_PI / 180), tanX = tanY * 800 / 600;
        const double tilt = kCameraTiltDegrees * M_PI / 180, margin = 0.3 * 2.0;
        double distance = 0;
        for (int i = 0; i < m.atomCount; ++i) {
            const double x = 0.3 * (m.atoms[i].x - cx), y = 0.3 * (m.atoms[i].y - cy),
                         z = 0.3 * (m.atoms[i].z - cz);
            const double ey = y * std::cos(tilt) - z * std::sin(tilt);
            const double ez = y * std::sin(tilt) + z * std::cos(tilt);
            distance = std::max(distance, ez + std::max((std::fabs(x) + margin) / tanX,
                                                        (std::fabs(ey) + margin) / tanY));
        }
        canvas->cameraZ = (float)-distance;
        copies = n;
        printf("%s x %d: %d atoms, %d residues, %d bonds, camera at %.1f\n", source.c_str(), n,
               m.atomCount, m.residueCount, m.bondCount, canvas->cameraZ);
        return true;
    }

    // The solvent-excluded surface as the SES command leaves it; its cavities marked as the
    // Cavity command adds them when `cavities` asks (once for the surface). Each step ends as
    // the window ends a surface job: the grid packed, the heap trimmed.
    bool buildSurface(bool cavities) {
        int first, last;
        Molecule& m = canvas->model;
        MolecularSurface& s = canvas->surface;
        if (!firstModelAtomRange(m, first, last)) {
            error = "no solvent-excluded surface";
            return false;
        }
        if (!surfaceBuilt) {
            if (!buildVoxelSurface(s, m, Ses, first, last)) {
                error = "no solvent-excluded surface";
                return false;
            }
            mapBuilt = false;  // the map's iso-surface, if any, is replaced
            // A potential that varies over the surface, as pot.dx would give.
            for (int v = 0; v < s.vertexCount; ++v)
                s.vertices[v].potential = (float)std::sin(0.05 * s.vertices[v].x);
            printf("surface: %d faces, %d vertices\n", s.faceCount, s.vertexCount);
            surfaceBuilt = true;
            cavitiesMarked = false;
            settleSurface();
        }
        if (cavities && !cavitiesMarked) {
            if (!markCavities(s, m, Ses, first, last)) {
                error = "no cavities";
                return false;
            }
            cavitiesMarked = true;
            settleSurface();
        }
        return true;
    }

    void settleSurface() {
        canvas->surface.packGrid();
        largeblocks::returnFreedHeap();
        canvas->invalidateScene();
    }

    bool buildMap() {
        if (mapBuilt) return true;
        makeMap(canvas->model, canvas->densityMap);
        extractMapSurface(canvas->surface, canvas->densityMap);
        surfaceBuilt = false;  // the map's iso-surface replaced the molecular surface
        canvas->invalidateScene();
        printf("map: %d x %d x %d, iso-surface %d faces\n", canvas->densityMap.header.nx,
               canvas->densityMap.header.ny, canvas->densityMap.header.nz,
               canvas->surface.faceCount);
        mapBuilt = true;
        return true;
    }
};

PaintEnvironment environment;

// Items after the nine styles: the surfaces drawn with the cartoon, then the map displays.
enum Item {
    kCartoonSes = 9,
    kCartoonPotential,
    kCartoonCavity,
    kMapPoints,
    kMapMesh,
    kMapSurface,
    kItemCount
};

const char* const kItemNames[kItemCount] = {
    "Backbone", "Spacefill",        "Wireframe",     "Sticks",    "Ballstick",
    "Bspline",  "Ribbons",          "Strands",       "Cartoon",   "Cartoon+SES",
    "Cartoon+Potential", "Cartoon+Cavity", "MapPoints", "MapMesh", "MapSurface"};

bool prepare(benchmark::State& state, int item) {
    PaintEnvironment& env = environment;
    ViewCanvas* canvas = env.canvas;
    canvas->renderStyle = item < kCartoonSes ? item : RenderStyle::Cartoon;
    canvas->colorScheme = ColorScheme::Group;
    canvas->surfaceMode = SurfaceMode::NoSurface;
    canvas->mapDisplay = MapDisplay::Hidden;
    if (item >= kCartoonSes && item <= kCartoonCavity) {
        if (!env.buildSurface(item == kCartoonCavity)) {
            state.SkipWithError(env.error.c_str());
            return false;
        }
        if (item == kCartoonSes) canvas->surfaceMode = SurfaceMode::Ses;
        if (item == kCartoonPotential) canvas->colorScheme = ColorScheme::Potential;
        if (item == kCartoonCavity) canvas->surfaceMode = SurfaceMode::Cavity;
    }
    if (item >= kMapPoints) {
        env.buildMap();
        canvas->mapDisplay = item - kMapPoints;
    } else if (canvas->densityMap.loaded()) {
        // A map left by an earlier map item would put the structure in its frame: the items
        // without a map are measured without one, whatever ran before them.
        canvas->densityMap.~DensityMap();
        new (&canvas->densityMap) DensityMap();
        env.mapBuilt = false;
        canvas->invalidateScene();
    }
    return true;
}

// The path of the benchmark's third argument.
bool selectPath(benchmark::State& state, ViewCanvas* canvas) {
    const DrawPath path = state.range(2) == 0 ? DrawPath::Shader : DrawPath::Legacy;
    if (!canvas->sceneCache().gl().setPath(path)) {
        state.SkipWithError("the context has no shader path");
        return false;
    }
    state.SetLabel(std::string(kItemNames[state.range(0)]) +
                   (path == DrawPath::Shader ? " shader" : " gl11"));
    return true;
}

// The view with the structure in range(1) copies, on the path and showing the item of the
// arguments; null (the run skipped) when any of that fails.
ViewCanvas* startItem(benchmark::State& state) {
    if (!environment.start() || !environment.load((int)state.range(1))) {
        state.SkipWithError(environment.error.c_str());
        return nullptr;
    }
    ViewCanvas* canvas = environment.canvas;
    canvas->makeCurrent();
    if (!selectPath(state, canvas) || !prepare(state, (int)state.range(0))) return nullptr;
    return canvas;
}

void BM_Paint(benchmark::State& state) {
    const int item = (int)state.range(0);
    ViewCanvas* canvas = startItem(state);
    if (!canvas) return;
    const long rssBefore = peakmemory::statusKiB("VmRSS:");
    const auto warmStart = std::chrono::steady_clock::now();
    canvas->renderFrame(false);  // warm-up: builds what this item caches
    glFinish();
    const double warmMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - warmStart)
            .count();
    // Benchmark runs an item several times; only its first run builds from nothing.
    static std::map<std::pair<int, int>, double> firstFrames;
    const double firstMs = firstFrames.emplace(std::make_pair(item, (int)state.range(1)), warmMs)
                               .first->second;
    const long rssWarm = peakmemory::statusKiB("VmRSS:");
    for (auto _ : state) {
        canvas->renderFrame(false);
        glFinish();
    }
    // QUORIN_BENCH_SAVE=dir: the last frame of each item as a PPM image there.
    if (const char* dir = getenv("QUORIN_BENCH_SAVE")) {
        std::vector<unsigned char> rgb(800 * 600 * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        std::string path = std::string(dir) + "/" + kItemNames[item] + "_" +
                           std::to_string(state.range(1)) + ".ppm";
        if (FILE* f = fopen(path.c_str(), "wb")) {
            fprintf(f, "P6\n800 600\n255\n");
            for (int y = 599; y >= 0; --y) fwrite(&rgb[(size_t)y * 800 * 3], 1, 800 * 3, f);
            fclose(f);
        }
    }
    state.counters["atoms"] = canvas->model.atomCount;
    // The first frame after the switch to this item, which builds what it caches.
    state.counters["firstMs"] = firstMs;
    state.counters["cacheMB"] = canvas->sceneCache().cachedBytes() / 1048576.0;
    state.counters["rssGrowthMB"] = (peakmemory::statusKiB("VmRSS:") - rssBefore) / 1024.0;
    // The growth over the timed frames alone: the warm-up may still grow what the item keeps.
    state.counters["rssLoopMB"] = (peakmemory::statusKiB("VmRSS:") - rssWarm) / 1024.0;
    state.counters["shader"] = canvas->sceneCache().gl().path() == DrawPath::Shader;
    // Spheres of the last draw left out as hidden behind what was drawn before them.
    state.counters["hidden"] = canvas->sceneCache().gl().hiddenSkipped();
}

// The frame after a colour command (the items' geometry rebuilt from the recoloured atoms),
// item by item: what a user waits for after choosing a scheme.
void BM_FirstFrameAfterColourChange(benchmark::State& state) {
    ViewCanvas* canvas = startItem(state);
    if (!canvas) return;
    canvas->renderFrame(false);
    glFinish();
    for (auto _ : state) {
        canvas->sceneChanged(SceneChange::Colours);
        canvas->renderFrame(false);
        glFinish();
    }
    state.counters["atoms"] = canvas->model.atomCount;
}

// Item, copies, path (0 shader, 1 GL 1.1); the GL 1.1 path on the single structure only.
void itemArguments(benchmark::internal::Benchmark* b) {
    for (int path : {0, 1})
        for (int copies : {1, 13}) {
            if (path == 1 && copies > 1) continue;
            for (int item = 0; item < kItemCount; ++item) b->Args({item, copies, path});
        }
}

// A fit set of `models` copies of the structure, one per slot, side by side (each with its
// own fit transform), drawn as cartoons whatever the style; the camera as an opening fits it.
void BM_FitSetPaint(benchmark::State& state) {
    if (!environment.start() || !environment.load(1)) {
        state.SkipWithError(environment.error.c_str());
        return;
    }
    ViewCanvas* canvas = environment.canvas;
    canvas->makeCurrent();
    const int models = (int)state.range(0);
    const DrawPath path = state.range(1) == 0 ? DrawPath::Shader : DrawPath::Legacy;
    if (!canvas->sceneCache().gl().setPath(path)) {
        state.SkipWithError("the context has no shader path");
        return;
    }
    state.SetLabel(std::string("FitSet ") + (path == DrawPath::Shader ? "shader" : "gl11"));
    const Molecule& main = canvas->model;
    const float width = main.boxMax[0] - main.boxMin[0] + 10.0f;
    int atoms = 0;
    for (int k = 0; k < models; ++k) {
        Molecule& m = canvas->fitModels[k];
        if (!m.readPdbFile(benchPdbPath().c_str())) {
            state.SkipWithError("the structure could not be read");
            return;
        }
        m.computeBoundingBox(0, m.atomCount - 1);
        m.buildResidueTable(0, -1, 3);
        m.detectBonds(-1, -1);
        m.ensureSpline();
        m.applyColorScheme(ColorScheme::Chain);
        canvas->fitShift[k][0] = width * (k % 4);
        canvas->fitShift[k][1] = width * (k / 4);
        canvas->fitRotation[k][2] = 20.0f * k;
        atoms += m.atomCount;
    }
    const float cameraZ = canvas->cameraZ;
    canvas->fitModelCount = models;
    canvas->dataMode = DataMode::FitSet;
    canvas->invalidateScene();
    fitCameraToLoadedData(*canvas);
    const auto warmStart = std::chrono::steady_clock::now();
    canvas->renderFrame(false);
    glFinish();
    state.counters["firstMs"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - warmStart)
            .count();
    for (auto _ : state) {
        canvas->renderFrame(false);
        glFinish();
    }
    state.counters["atoms"] = atoms;
    // Back to the main structure for the benchmarks that follow.
    for (int k = 0; k < models; ++k) {
        canvas->fitModels[k].clear();
        canvas->fitShift[k][0] = canvas->fitShift[k][1] = canvas->fitRotation[k][2] = 0.0f;
    }
    canvas->fitModelCount = 0;
    canvas->dataMode = DataMode::Structure;
    canvas->cameraCentre = Vec3{0.0, 0.0, 0.0};
    canvas->cameraZ = cameraZ;
    canvas->invalidateScene();
}

BENCHMARK(BM_FitSetPaint)
    ->ArgNames({"models", "path"})
    ->ArgsProduct({{1, 13}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_Paint)
    ->ArgNames({"item", "copies", "path"})
    ->Apply(itemArguments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_FirstFrameAfterColourChange)
    ->ArgNames({"item", "copies", "path"})
    ->Apply(itemArguments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

#endif
