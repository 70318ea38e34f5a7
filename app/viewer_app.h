// The application object and the start-up of the program.
#pragma once

#include <wx/app.h>
#include <wx/string.h>

#include <cstdio>
#include <vector>

class MainFrame;

// Start-up strings of the command line: the structure file (first argument), the contact
// file of set 1 (second) and that of set 0 (third). Empty when not given.
extern wxString startFileName;
extern wxString contactFile1;
extern wxString contactFile0;

// Reads the command line (argv[0] the program). True with no argument or an accepted first
// argument; a rejected one shows "wrong file format: " with the name and sets nothing.
// Arguments past the third are ignored.
bool parseCommandLine(int argc, const wxString* argv);

// Keeps the arguments of main as the C library passed them, before the GUI library turns
// them into text by the locale (which, in the C locale, takes each byte of a non-ASCII file
// name for a character of its own).
void setProgramArguments(int argc, char** argv);

// Arguments as text: each decoded as a file name (see pathText), so that fsPath gives back
// its bytes in every locale.
std::vector<wxString> decodeArguments(int argc, char** argv);

// The options of the command line, read before the GUI library starts (no display needed):
// -h or --help prints usage() to out and gives 0; any other option (an argument starting with
// "-" that is not one of the GUI toolkit's own) prints a line naming it and usage() to err and
// gives 2; otherwise -1, and the program starts.
int commandLineOptionsExit(int argc, char** argv, FILE* out, FILE* err);
// The usage text of --help.
const char* usage();

// The image writers of Export > Image (PNG, JPEG, GIF, TIFF, PCX, PNM, XPM; BMP is built in).
void addImageWriters();

// The start-up of the program after the command line has been parsed: image handler, main
// window with its view, the start-up file and the two contact sets. Returns the main window.
MainFrame* createMainWindow();

class ViewerApp : public wxApp {
public:
    bool OnInit() wxOVERRIDE;
};
