#pragma once
// A plain RGB picture and its PNG encoding (8 bits per channel, no
// interlacing, every row unfiltered).

#include <cstdint>
#include <string>
#include <vector>

namespace localservice::accounts {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes, rows top to bottom

  Picture(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
  uint8_t* At(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

std::string EncodePng(const Picture& picture);

}  // namespace localservice::accounts
