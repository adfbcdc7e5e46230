#pragma once
// The pictures of a slide-puzzle captcha. The tile is a puzzle piece (a
// square with a knob or a notch on some sides) cut from a textured, noisy
// background. The background shows the piece's hole and two or three decoy
// holes on the same row, all drawn alike (a smoothly shaded inside, a soft
// light outline, noise like the rest of the picture) but each with another
// shape, so that only the tile's shape tells the right hole: what a person
// looks for, and what a program looking for one colour or one edge misses.

#include "service/accounts/png.h"

namespace localservice::accounts {

struct CaptchaPictures {
  Picture background;  // RGB
  Picture tile;        // RGBA, transparent outside the piece
  int holeX = 0;       // the left edge of the hole's box
  int holeY = 0;       // its top edge: the tile's row
};

// A `tile` × `tile` piece in a `width` × `height` picture; the hole's box
// lies right of the tile's starting place at the left edge.
CaptchaPictures DrawCaptcha(int width, int height, int tile);

}  // namespace localservice::accounts
