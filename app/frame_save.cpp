// The save commands: fit parameters, PDB file, mesh file and image of the view. Every file
// is written whole or not at all: the data go to a temporary file beside the target, which
// replaces it only once everything was written.
#include "app/frame_save.h"

#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/imagpng.h>
#include <wx/stream.h>
#include <wx/quantize.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/open_report.h"
#include "model/fit_transform.h"
#include "model/molecule.h"
#include "model/pdb_writer.h"
#include "numerics/atomic_file.h"
#include "numerics/molecular_tables.h"
#include "view/surface_rules.h"
#include "view/ui_prompts.h"
#include "view/view_canvas.h"

const char* const kSaveParaFilter = "TXT files (*.txt)|*.txt";
const char* const kSavePdbFilter = "PDB files (*.pdb)|*.pdb|ENT files (*.ent)|*.ent";
const char* const kSaveModelFilter =
    "PLY files (*.ply)|*.ply|OFF files (*.off)|*.off|PDB files (*.pdb)|*.pdb";
const char* const kSaveImageFilter =
    "PNG files (*.png)|*.png|BMP files (*.bmp)|*.bmp|JPEG files (*.jpg)|*.jpg|GIF files "
    "(*.gif)|*.gif|TIFF files (*.tif)|*.tif|PCX files (*.pcx)|*.pcx";

namespace {

wxString chooseSaveFile(wxWindow* parent, const char* title, const char* filter) {
    return uiFileSelector(title, filter, wxFD_SAVE, parent);
}

// "Could not write PATH: REASON", the reason as the writer knows it (the system's words for a
// full disk, a missing folder, a read-only file system).
void reportWriteFailure(const wxString& path, const std::string& reason) {
    if (reason.empty()) {
        printf("could not write %s\n", fsPath(path).c_str());
        uiLogMessage("Could not write " + path);
        return;
    }
    printf("could not write %s: %s\n", fsPath(path).c_str(), reason.c_str());
    uiLogMessage("Could not write " + path + ": " + fromLibraryText(reason));
}

// The last line a writer printed, as the reason of its failure.
std::string lastPrintedLine(const std::string& printed) {
    size_t end = printed.find_last_not_of("\r\n ");
    if (end == std::string::npos) return std::string();
    size_t start = printed.find_last_of('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return printed.substr(start, end + 1 - start);
}

// A target that may not be written (read-only, not a file, a broken chain of links) is
// refused before anything is written, with the reason.
bool refusedTarget(const wxString& path) {
    std::string reason;
    if (AtomicFile::checkTarget(fsPath(path).c_str(), &reason)) return false;
    printf("could not write %s: %s\n", fsPath(path).c_str(), reason.c_str());
    uiLogMessage("Could not write " + path + ": " + fromLibraryText(reason));
    return true;
}

bool hasResidueTable(const Molecule& m) {
    return m.atoms && m.atomCount > 0 && m.residues && m.residueCount > 0;
}

}  // namespace

wxString lastThreeLower(const wxString& path) {
    if (path.length() < 3) return wxString();
    return path.Right(3).Lower();
}

int paraBlockCount(const ViewCanvas& v) { return fitParameterSlots(v, v); }

int writeParaBlocks(FILE* fp, const ViewCanvas& v) {
    if (hasResidueTable(v.model)) {
        fprintf(fp, "%.6f tranx\n%.6f trany\n%.6f tranz\n%.6f rotx\n%.6f roty\n%.6f rotz\n",
                v.fitShift[0][0], v.fitShift[0][1], v.fitShift[0][2], v.fitRotation[0][0],
                v.fitRotation[0][1], v.fitRotation[0][2]);
        return 1;
    }
    if (hasResidueTable(v.fitModels[0]) && v.fitModelCount > 0 &&
        v.fitModelCount <= kFitSlotCount) {
        for (int i = 0; i < v.fitModelCount; ++i)
            fprintf(fp,
                    "%.6f tranx %d\n%.6f trany\n%.6f tranz\n%.6f rotx\n%.6f roty\n%.6f rotz\n",
                    v.fitShift[i][0], i + 1, v.fitShift[i][1], v.fitShift[i][2],
                    v.fitRotation[i][0], v.fitRotation[i][1], v.fitRotation[i][2]);
        return v.fitModelCount;
    }
    return 0;
}

const Molecule* structureToSave(const ViewCanvas& v, int* slot) {
    if (hasResidueTable(v.model)) {
        *slot = 0;
        return &v.model;
    }
    int s = v.selectedFitModel;
    if (s >= 0 && s < kFitSlotCount && hasResidueTable(v.fitModels[s])) {
        *slot = s;
        return &v.fitModels[s];
    }
    return nullptr;
}

bool meshOfStructure(const ViewCanvas& v) {
    const Molecule& m = v.model;
    const MolecularSurface& s = v.surface;
    if (v.dataMode != DataMode::Structure || !m.atoms || m.atomCount <= 0) return false;
    // The mesh says what it is, map loaded or not.
    if (!meshIsMolecular(s)) return false;
    if (v.surfaceMode < SurfaceMode::Vms || v.surfaceMode > SurfaceMode::Cavity) return false;
    if (!s.vertices || s.vertexCount <= 0) return false;
    for (int i = 0; i < s.vertexCount; ++i) {
        int atom = s.vertices[i].atom;
        if (atom < -1 || atom >= m.atomCount) return false;
    }
    return true;
}

int imageTypeOf(const wxString& e) {
    static const struct {
        const char* ext;
        int type;
    } kinds[] = {{"png", wxBITMAP_TYPE_PNG}, {"bmp", wxBITMAP_TYPE_BMP}, {"jpg", wxBITMAP_TYPE_JPEG},
                 {"gif", wxBITMAP_TYPE_GIF}, {"tif", wxBITMAP_TYPE_TIFF}, {"pcx", wxBITMAP_TYPE_PCX},
                 {"pnm", wxBITMAP_TYPE_PNM}, {"xpm", wxBITMAP_TYPE_XPM}};
    for (const auto& k : kinds)
        if (e == k.ext) return k.type;
    return -1;
}

// The bytes an image encoder writes, seekable as the TIFF encoder needs. A memory stream grows
// its buffer by each write's size, which copies the whole image again for every line where the
// allocator cannot grow a block in place; a vector grows geometrically.
class EncodedBytes : public wxOutputStream {
public:
    std::vector<char> bytes;
    bool IsSeekable() const override { return true; }

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override {
        if (size == 0) return 0;
        if (at + size > bytes.size()) bytes.resize(at + size);
        std::memcpy(bytes.data() + at, buffer, size);
        at += size;
        return size;
    }
    wxFileOffset OnSysSeek(wxFileOffset pos, wxSeekMode mode) override {
        const wxFileOffset base = mode == wxFromStart     ? 0
                                  : mode == wxFromCurrent ? (wxFileOffset)at
                                                          : (wxFileOffset)bytes.size();
        if (base + pos < 0) return wxInvalidOffset;
        at = (size_t)(base + pos);
        return (wxFileOffset)at;
    }
    wxFileOffset OnSysTell() const override { return (wxFileOffset)at; }

private:
    size_t at = 0;
};

void flipRows(unsigned char* rgb, int w, int h) {
    size_t row = size_t(w) * 3;
    for (int i = 0; i < h / 2; ++i) {
        unsigned char* a = rgb + row * i;
        unsigned char* b = rgb + row * (h - 1 - i);
        for (size_t k = 0; k < row; ++k) {
            unsigned char t = a[k];
            a[k] = b[k];
            b[k] = t;
        }
    }
}

// ---------------------------------------------------------------------------------------------

void MainFrame::savePara() {
    wxString path = chooseSaveFile(this, "Save PARA", kSaveParaFilter);
    if (path.empty()) return;
    if (paraBlockCount(*canvas) == 0) {
        uiLogMessage("Nothing to save: no structure or fit set is loaded");
        return;
    }
    if (refusedTarget(path)) return;
    AtomicFile out;
    FILE* fp = out.open(fsPath(path).c_str());
    if (!fp) {
        reportWriteFailure(path, out.error());
        return;
    }
    writeParaBlocks(fp, *canvas);
    if (!out.commit()) {
        reportWriteFailure(path, out.error());
        return;
    }
    canvas->markFitParametersSaved();
}

void MainFrame::savePdb() {
    wxString path = chooseSaveFile(this, "Save PDB", kSavePdbFilter);
    if (path.empty()) return;
    int slot = 0;
    const Molecule* m = structureToSave(*canvas, &slot);
    if (!m) {
        uiLogMessage("Nothing to save: no structure is loaded");
        return;
    }
    if (refusedTarget(path)) return;
    AtomicFile out;
    FILE* fp = out.open(fsPath(path).c_str());
    if (!fp) {
        reportWriteFailure(path, out.error());
        return;
    }
    if (!writePdbAtoms(fp, *m, canvas->fitShift[slot], canvas->fitRotation[slot])) {
        out.abandon();
        reportWriteFailure(path, std::string());
        return;
    }
    if (!out.commit()) reportWriteFailure(path, out.error());
}

void MainFrame::saveModel() {
    wxString path = chooseSaveFile(this, "Save Model", kSaveModelFilter);
    if (path.empty()) return;
    wxString e = lastThreeLower(path);
    if (e != "ply" && e != "off") {
        if (e == "pdb")
            uiLogMessage("Save Model writes PLY and OFF files; File > Save PDB writes the structure");
        else
            uiLogMessage("Unknown model file type: choose a name ending in .ply or .off");
        return;
    }
    ViewCanvas& v = *canvas;
    if (!meshOfStructure(v)) {
        if (meshIsMapSurface(v.surface))
            uiLogMessage("The mesh is the density map's iso-surface, not a surface of the structure: "
                         "nothing saved");
        else
            uiLogMessage("Nothing to save: no surface of the loaded structure");
        return;
    }
    if (refusedTarget(path)) return;
    std::string file = fsPath(path);
    {
        // The folder must take a file: the system says why it does not.
        AtomicFile probe;
        if (!probe.open(file.c_str())) {
            reportWriteFailure(path, probe.error());
            return;
        }
        probe.abandon();
    }
    PrintedMessages printed;
    bool ok = e == "ply" ? v.surface.writePly(file.c_str(), v.model.atoms, v.model.atomCount, 1)
                         : v.surface.writeOff(file.c_str());
    const std::string text = printed.finish();
    if (!ok) reportWriteFailure(path, lastPrintedLine(text));
}

void MainFrame::saveImage() {
    wxString path = chooseSaveFile(this, "Save Image", kSaveImageFilter);
    if (path.empty()) return;
    int type = imageTypeOf(lastThreeLower(path));
    if (type < 0) {
        uiLogMessage(
            "Unknown image type: choose a name ending in .png, .bmp, .jpg, .gif, .tif, .pcx, .pnm or .xpm");
        return;
    }
    if (!wxImage::FindHandler(static_cast<wxBitmapType>(type))) {
        uiLogMessage(wxString::Format("No image handler for type %d defined.", type));
        return;
    }
    if (refusedTarget(path)) return;

    // A fresh frame in the back buffer, read before any swap (a swapped back buffer holds
    // undefined content). With Movie on the frame repeats the angle last shown.
    ViewCanvas& v = *canvas;
    if (v.movie) v.spinAngle = (v.spinAngle + 359) % 360;
    if (!v.renderFrame(false)) {
        uiLogMessage("The view cannot be read while it is not shown");
        return;
    }
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    int w = viewport[2], h = viewport[3];
    if (w <= 0 || h <= 0) {
        uiLogMessage("Nothing to save: the view has no pixels");
        return;
    }
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    glFinish();
    GLint readBuffer = GL_BACK;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(viewport[0], viewport[1], w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glReadBuffer(static_cast<GLenum>(readBuffer));
    glPopClientAttrib();
    flipRows(rgb.data(), w, h);

    wxImage image(w, h, rgb.data(), true);
    if (type == wxBITMAP_TYPE_PNG) {
        image.SetOption(wxIMAGE_OPTION_PNG_FORMAT, wxPNG_TYPE_COLOUR);
        image.SetOption(wxIMAGE_OPTION_PNG_BITDEPTH, 8);
    } else if (type == wxBITMAP_TYPE_BMP) {
        image.SetOption(wxIMAGE_OPTION_BMP_FORMAT, wxBMP_24BPP);
    } else if (type == wxBITMAP_TYPE_GIF) {
        // GIF holds at most 256 colours: the view is reduced to a palette of its own.
        wxImage paletted;
        if (wxQuantize::Quantize(image, paletted, 256, nullptr, wxQUANTIZE_FILL_DESTINATION_IMAGE))
            image = paletted;
    }
    EncodedBytes encoded;
    if (!image.SaveFile(encoded, static_cast<wxBitmapType>(type))) {
        reportWriteFailure(path, "the image could not be encoded");
        return;
    }
    const std::vector<char>& bytes = encoded.bytes;

    AtomicFile out;
    FILE* fp = out.open(fsPath(path).c_str());
    if (!fp) {
        reportWriteFailure(path, out.error());
        return;
    }
    if (fwrite(bytes.data(), 1, bytes.size(), fp) != bytes.size()) {
        const int failure = errno;
        out.abandon();
        reportWriteFailure(path, failure ? std::strerror(failure) : std::string());
        return;
    }
    if (!out.commit()) reportWriteFailure(path, out.error());
}
