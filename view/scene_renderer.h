// The scene renderer: ViewCanvas::drawScene (declared with the canvas in view_canvas.h)
// draws every element of the view on each paint, after the paint road has made the context
// current, cleared the buffers and loaded the camera; it leaves the model-view and projection
// matrices as it found them.
#pragma once

#include "view/view_canvas.h"
