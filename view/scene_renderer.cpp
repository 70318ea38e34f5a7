// The scene renderer of the view.
#include "view/scene_renderer.h"

void ViewCanvas::drawScene(float viewX, float viewY, float viewZ) {
    (void)viewX;
    (void)viewY;
    (void)viewZ;
}
