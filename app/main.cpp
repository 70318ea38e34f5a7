// Program entry: the GUI library creates the application object and runs its start-up.
#include "app/viewer_app.h"

wxIMPLEMENT_APP(ViewerApp);
