#pragma once
// An emulator with no read-back of its own (konsole, VTE's sakura), read
// from screenshots of its window: before the program starts, the shell
// shows every printable ASCII glyph and two red blocks in known cells; the
// picture of that gives the cell grid and each glyph's pixels, and every
// later picture is read cell by cell against them. The cursor's cell is
// the one whose bottom rows match no glyph (an underline over it).
// Keys go through the X keyboard; resizes set the window's pixel size.
#include <map>
#include <string>
#include <vector>

#include "support/emulator_run.h"

namespace verbanum::testing {

class pictured_run : public emulator_run {
 public:
  void type(std::string_view bytes) override;
  void resize(int rows, int columns) override;
  std::optional<emulator_screen> read() override;

 protected:
  explicit pictured_run(const emulator_start& start) : emulator_run(start) {}
  // Starts the emulator: `command` ends with the shell line to run, which
  // this puts together (the glyph table first). The window is then read once
  // for its grid and glyphs.
  void launch_pictured(std::vector<std::string> command, const std::string& window_class);

 private:
  struct picture {
    int width = 0, height = 0;
    std::string pixels;  // RGB
  };
  bool take(picture& p) const;
  std::string cell(const picture& p, int row, int column, int first_line, int lines) const;
  bool calibrate(const picture& p);
  std::pair<int, int> window_pixels() const;

  int left_ = 0, top_ = 0, cell_width_ = 0, cell_height_ = 0;
  int extra_width_ = 0, extra_height_ = 0;  // the window's pixels beyond the cells
  std::map<std::string, char> glyphs_;      // a whole cell's pixels
  std::map<std::string, char> tops_;        // its pixels above the cursor's underline
};

std::unique_ptr<emulator_run> start_konsole(const emulator_start& start);
std::unique_ptr<emulator_run> start_sakura(const emulator_start& start);

}  // namespace verbanum::testing
