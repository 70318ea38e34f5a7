// The save commands: fit parameters, PDB file, mesh file and image of the view.
// Not written yet: these commands write nothing for now.
#include "app/main_frame.h"

void MainFrame::savePara() {}

void MainFrame::savePdb() {}

void MainFrame::saveModel() {}

void MainFrame::saveImage() {}
