// Keyboard and mouse of the view (ViewCanvas::OnChar and OnMouse): the hooks that let the
// handlers run under test without ending the test program.
#pragma once

// What Esc calls to end the program; by default the application's ExitMainLoop. Null
// restores the default.
using ViewQuitFunction = void (*)();
void setViewQuitFunction(ViewQuitFunction quit);

// Repaint requests the input handlers have made since the program started.
int viewInputRepaintRequests();

// The question Esc asks while the fit parameters differ from those last saved; ending the
// run needs Yes.
extern const char* const kUnsavedFitQuestion;

// Command id of the main window's Option > Full Screen item, which Esc sends (unchecked) to
// leave full screen.
constexpr int kFullScreenCommand = 4;

// The message of a command or key refused while a computation runs off the GUI thread.
extern const char* const kBackgroundWorkMessage;
