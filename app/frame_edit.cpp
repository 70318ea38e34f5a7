// The surface, density-map, colour-scheme and principal-axes commands.
// Not written yet: these commands change nothing for now.
#include "app/main_frame.h"

void MainFrame::runSurfaceCommand(int id) { (void)id; }

void MainFrame::runColorCommand(int id) { (void)id; }

void MainFrame::runPca() {}
