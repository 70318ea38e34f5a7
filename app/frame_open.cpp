// File > Open, File > Open EM+PDB and the loading of the start-up file.
// Not written yet: these commands load nothing for now.
#include "app/main_frame.h"

void MainFrame::openWithDialog() {}

void MainFrame::openFileByName(wxString path) { (void)path; }

void MainFrame::openEmPdbWithDialog() {}
