/*
 * Starts the viewer. It parses the command line into three global strings, builds the main window
 * with its OpenGL view, then opens the start file and the contact files. commandLineOptionsExit
 * works on the raw arguments before the GUI library starts, so help and unknown options exit
 * without a display. setProgramArguments keeps the raw argv so that OnInit can decode file names
 * from their bytes with pathText, not with the library's locale conversion. parseCommandLine must
 * run before createMainWindow, which reads the globals it fills.
 */
#include "app/viewer_app.h"

#include <wx/glcanvas.h>
#include <wx/image.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/main_frame.h"
#include "app/open_report.h"
#include "view/ui_prompts.h"
#include "view/view_canvas.h"

// Cleared and then filled by parseCommandLine; read by createMainWindow and loadStartupContacts.
wxString startFileName;
wxString contactFile1;
wxString contactFile0;

namespace {

// Zero and null until setProgramArguments is called; OnInit then falls back to the library's own
// argv.
int programArgc = 0;
char** programArgv = nullptr;

bool acceptedStructureName(const wxString& name) {
    // Names shorter than four characters cannot hold an accepted extension.
    if (name.length() < 4) return false;
    const wxString x4 = name.Right(4).Lower();
    // Compared case-insensitively on the last four characters, so "1ABC.PDB" passes. ".ccp4" and
    // ".traN" are checked on five characters; "run.tra2", for example, passes the last check.
    static const char* const kinds[] = {".pdb", ".ent", ".map", ".mrc", ".ply", ".tra"};
    for (const char* k : kinds)
        if (x4 == k) return true;
    if (name.Right(5).Lower() == ".ccp4") return true;  // the map format of ".map" and ".mrc"
    // second trajectory format: ".tra" and one more character
    return name.length() >= 5 && name.Right(5).Left(4).Lower() == ".tra";
}

// Reads a contact file of the command line into a contact set; a file that does not load
// is reported in the window with the reader's message.
void loadStartupContactSet(Molecule& model, const wxString& path, bool set) {
    // An empty name means the argument was not given, so nothing is read or reported.
    if (path.empty()) return;
    // Capture starts before the read so the reader's printed text is collected. finish restores
    // standard output, and the text is used only when the system finds no problem opening the
    // file.
    PrintedMessages printed;
    // fsPath gives back the file name's bytes. set false loads contact set 0 and true loads set 1.
    bool read = model.loadContactSet(fsPath(path).c_str(), set);
    const std::string messages = printed.finish();
    if (!read) uiLogMessage(openFailureText(path, messages));
}

// Reads the contact files of the command line into the main structure, set 0 first.
void loadStartupContacts(Molecule& model) {
    loadStartupContactSet(model, contactFile0, false);
    loadStartupContactSet(model, contactFile1, true);
}

}  // namespace

const char* usage() {
    return "Usage: quorin [FILE [CONTACTS1 [CONTACTS0]]]\n"
           "       quorin -h | --help\n"
           "\n"
           "Opens FILE in the Quorin structure viewer; without FILE the window opens empty and\n"
           "File > Open reads files. The kind of FILE is told by its extension:\n"
           "  .pdb .ent          structure (PDB format)\n"
           "  .map .mrc .ccp4    density map (MRC/CCP4, 32-bit real densities)\n"
           "  .ply               triangle mesh (PLY, ASCII or binary)\n"
           "  .tra .traN         C-alpha trajectory (two formats)\n"
           "CONTACTS1 and CONTACTS0 are contact files for the structure's contact sets 1 and 0.\n"
           "\n"
           "Side files read beside an opened file:\n"
           "  para.txt         fit parameters: of a structure opened while a map is loaded, or\n"
           "                   of a fit set (File > Save Para writes them)\n"
           "  flexible.txt     flexible residue ranges of a structure opened while a map is loaded\n"
           "  modelnames.txt   the models of a fit set, beside its map (File > Open EM+PDB)\n"
           "  pot.dx           electrostatic potential grid for Color > Potential, beside the\n"
           "                   structure or else in the working directory\n"
           "\n"
           "Help > Manual in the window lists the keys and mouse actions of the view.\n";
}

namespace {

// Options the GUI toolkit takes for itself when it starts.
bool toolkitOption(const char* arg) {
    static const char* const options[] = {"--display", "--screen", "--sync",     "--class",
                                          "--name",    "--gtk-module", "--g-fatal-warnings",
                                          "--gtk-debug", "--gtk-no-debug", "--gdk-debug",
                                          "--gdk-no-debug"};
    for (const char* o : options) {
        const size_t n = std::strlen(o);
        // A match needs the whole option name followed by the end of the argument or by '=':
        // "--display=:1" matches, "--displayx" does not.
        if (std::strncmp(arg, o, n) == 0 && (arg[n] == '\0' || arg[n] == '=')) return true;
    }
    return false;
}

// Toolkit options that take the next argument as their value.
bool toolkitOptionWithValue(const char* arg) {
    // Of the matching options, --sync and --g-fatal-warnings take no value, and an "=" already
    // carries one. "--display :1" takes ":1" as its value.
    return toolkitOption(arg) && !std::strchr(arg, '=') && std::strcmp(arg, "--sync") != 0 &&
           std::strcmp(arg, "--g-fatal-warnings") != 0;
}

}  // namespace

int commandLineOptionsExit(int argc, char** argv, FILE* out, FILE* err) {
    // The first pass lets help win over everything else: "-x -h" prints usage to out and gives 0,
    // without complaining about -x.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Null entries, non-options and a lone "-" are skipped.
        if (!a || a[0] != '-' || a[1] == '\0') continue;
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            std::fputs(usage(), out);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a || a[0] != '-' || a[1] == '\0') continue;
        if (toolkitOption(a)) {
            // Skipping the value keeps one that starts with '-' from being reported as an unknown
            // option.
            if (toolkitOptionWithValue(a)) ++i;
            continue;
        }
        std::fprintf(err, "quorin: unknown option %s\n", a);
        std::fputs(usage(), err);
        return 2;
    }
    // -1 tells the caller to go on and start the GUI.
    return -1;
}

void setProgramArguments(int argc, char** argv) {
    programArgc = argc;
    programArgv = argv;
}

std::vector<wxString> decodeArguments(int argc, char** argv) {
    std::vector<wxString> args;
    // Every argument is decoded, argv[0] included, so indexes match those of argv.
    for (int i = 0; i < argc; ++i) args.push_back(pathText(argv[i]));
    return args;
}

bool parseCommandLine(int argc, const wxString* argv) {
    // All three are cleared first, so a missing or rejected argument leaves them empty.
    startFileName.clear();
    contactFile1.clear();
    contactFile0.clear();
    if (argc < 2) return true;
    const wxString& name = argv[1];
    // On rejection the function returns before setting anything. OnInit ignores the result, so the
    // window then opens empty.
    if (!acceptedStructureName(name)) {
        uiMessageBox("wrong file format: " + name, "Message", wxOK | wxCENTRE);
        return false;
    }
    startFileName = name;
    if (argc >= 3) contactFile1 = argv[2];
    if (argc >= 4) contactFile0 = argv[3];
    return true;
}

void addImageWriters() {
    // Every type Export > Image offers, and the two more it accepts by name.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF)) wxImage::AddHandler(new wxGIFHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_TIFF)) wxImage::AddHandler(new wxTIFFHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PCX)) wxImage::AddHandler(new wxPCXHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNM)) wxImage::AddHandler(new wxPNMHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_XPM)) wxImage::AddHandler(new wxXPMHandler);
}

MainFrame* createMainWindow() {
    // The C random generator is seeded once per start, from the current time.
    srand((unsigned)time(nullptr));
    addImageWriters();

    MainFrame* frame = new MainFrame(nullptr, "Quorin", wxDefaultPosition, wxSize(800, 600),
                                     wxDEFAULT_FRAME_STYLE);
    // RGBA with at least one bit per colour and for depth, double-buffered; the list ends with 0.
    static const int attributes[] = {WX_GL_RGBA,       WX_GL_MIN_RED,     1, WX_GL_MIN_GREEN, 1,
                                     WX_GL_MIN_BLUE,   1, WX_GL_DEPTH_SIZE, 1, WX_GL_DOUBLEBUFFER,
                                     0};
    frame->canvas = new ViewCanvas(frame, -1, wxDefaultPosition, wxDefaultSize, 0, "TestGLCanvas",
                                   attributes);
    frame->Show(true);
    // The view's context is made current before the start file is opened and the contacts are
    // loaded.
    frame->canvas->makeCurrent();

    if (!startFileName.empty()) frame->openFileByName(startFileName);
    // Contacts load into the view's structure even when no start file was given.
    loadStartupContacts(frame->canvas->model);
    // Run after the loads, so the menu marks match the state the loads left.
    frame->syncMenuMarks();
    return frame;
}

// The base class's OnInit is not called: its command-line parser would reject the file names.
// The arguments of main are used when the library kept them all (it drops the options of the
// toolkit it consumed, and arguments it could not convert).
bool ViewerApp::OnInit() {
    std::vector<wxString> args;
    // The raw arguments are used only when their count equals the library's argc. If the library
    // removed toolkit options, the counts differ and its own converted strings are used instead.
    if (programArgv && programArgc == argc)
        args = decodeArguments(programArgc, programArgv);
    else
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    parseCommandLine(int(args.size()), args.data());
    createMainWindow();
    return true;
}
