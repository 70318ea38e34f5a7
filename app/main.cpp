// Program entry: answers -h, --help and unknown options without a window, keeps the
// arguments as they came, then the GUI library creates the application object and runs its
// start-up.
#include "app/viewer_app.h"
#include "surface/large_blocks.h"

wxIMPLEMENT_APP_NO_MAIN(ViewerApp);

int main(int argc, char** argv) {
    largeblocks::shareHeapArenas();  // before the GUI library and GL start their threads
    wxDISABLE_DEBUG_SUPPORT();
    const int optionsExit = commandLineOptionsExit(argc, argv, stdout, stderr);
    if (optionsExit >= 0) return optionsExit;
    setProgramArguments(argc, argv);
    return wxEntry(argc, argv);
}
