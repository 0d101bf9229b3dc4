/*
 * Forwards the screen's drawing calls to the renderer functions, all on one owned
 * terminal_renderer, so what start sets up carries through render and resize to restore.
 */
#include "console/screen/terminal_drawing.h"

#include "console/screen/terminal_renderer.h"

namespace verbanum {

namespace {

class addressed_drawing final : public terminal_drawing {
 public:
  void start(const terminal_model& m, const glyph_table& glyphs, const terminal_profile& profile,
             std::string& out) override {
    start_renderer(renderer_, m, glyphs, profile, out);
  }
  void resize(const terminal_model& m, bool cursor_on_bottom_row, std::string& out) override {
    resize_renderer(renderer_, m, cursor_on_bottom_row, out);
  }
  // Qualified because the member's own name would hide the namespace function.
  void render(terminal_model& m, std::string& out) override { verbanum::render(renderer_, m, out); }
  void restore(const terminal_model& m, std::string& out) override {
    restore_renderer(renderer_, m, out);
  }
  // take_screen_again starts the drawing anew only while this is false.
  bool active() const override { return renderer_.active; }

 private:
  terminal_renderer renderer_;
};

}  // namespace

// Also runs for each default screen_state, so nothing about the terminal is needed before start.
std::unique_ptr<terminal_drawing> make_addressed_drawing() {
  return std::make_unique<addressed_drawing>();
}

}  // namespace verbanum
