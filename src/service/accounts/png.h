#pragma once
// A plain RGB or RGBA picture and its PNG encoding (8 bits per channel, no
// interlacing, every row unfiltered).

#include <cstdint>
#include <string>
#include <vector>

namespace localservice::accounts {

struct Picture {
  int width = 0;
  int height = 0;
  int channels = 3;            // 3: RGB; 4: RGBA, alpha not premultiplied
  std::vector<uint8_t> bytes;  // width * height * channels, rows top to bottom

  Picture(int w, int h, int c = 3) : width(w), height(h), channels(c), bytes(static_cast<size_t>(w) * h * c, 0) {}
  uint8_t* At(int x, int y) { return &bytes[(static_cast<size_t>(y) * width + x) * channels]; }
  const uint8_t* At(int x, int y) const { return &bytes[(static_cast<size_t>(y) * width + x) * channels]; }
};

std::string EncodePng(const Picture& picture);

}  // namespace localservice::accounts
