// Drawing of one walker as a jointed figure.
#pragma once

// Draws walker w; FullDetail picks the fine meshes (main pass) or the coarse
// ones (mirror pass). Called by FormPaint for every active walker.
void DrawWalker(int w, bool FullDetail);

// Current GL colour := r, g, b of walker w's PartColor[k].
void SetPartColor(int w, int k);
