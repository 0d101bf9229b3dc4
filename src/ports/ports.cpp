/*
 * Keeps one process-wide set of port pointers and hands out references to what they point at.
 * Installing replaces the whole set, letting go clears single entries, and an accessor that finds
 * its entry null aborts the process. The queries test for null themselves, so they can be called
 * with nothing installed.
 */
#include "ports/ports.h"

#include <cstdlib>
#include <string>

#include "ports/standard_streams.h"

namespace verbanum::host {

namespace {
ports current{};
// The ports that were installed and let go since, by name.
ports gone{};

// let_go only chooses the wording and is never followed, since its object may already be
// destroyed.
template <typename port>
port& installed(port* in_use, port* let_go, const char* name) {
  if (in_use != nullptr) return *in_use;
  const std::string line = std::string("verbanum: the ") + name + " port is used " +
                           (let_go != nullptr ? "after it was let go" : "while none is installed") +
                           "\n";
  // Written past the display port, which may be the very one that is absent.
  write_standard_stream(standard_stream::error, line);
  std::abort();
}

template <typename port>
void let_go_of(port*& in_use, port*& let_go, port* owner) {
  // A later port stays: with A installed, then B, letting go of A finds B in use and changes
  // nothing.
  if (owner == nullptr || in_use != owner) return;
  let_go = in_use;
  in_use = nullptr;
}
}  // namespace

void install(const ports& installed) {
  current = installed;
  // Forgets earlier owners, so a null entry in the new set is reported as not installed.
  gone = {};
}
void let_go(const ports& ports) {
  let_go_of(current.display, gone.display, ports.display);
  let_go_of(current.keyboard, gone.keyboard, ports.keyboard);
  let_go_of(current.files, gone.files, ports.files);
  let_go_of(current.printer, gone.printer, ports.printer);
  let_go_of(current.system, gone.system, ports.system);
}
display_port& display() {
  return installed(current.display, gone.display, "display");
}
keyboard_port& keyboard() {
  return installed(current.keyboard, gone.keyboard, "keyboard");
}
file_system& files() {
  return installed(current.files, gone.files, "file system");
}
printer_port& printer() {
  return installed(current.printer, gone.printer, "printer");
}
system_port& system() {
  return installed(current.system, gone.system, "system");
}

int noted_signal() {
  return current.keyboard == nullptr ? 0 : current.keyboard->noted_signal();
}

bool take_late_report() {
  return current.display != nullptr && current.display->take_late_report();
}

bool report_awaited() {
  return current.display != nullptr && current.display->report_awaited();
}

bool display_installed() {
  return current.display != nullptr;
}

bool files_installed() {
  return current.files != nullptr;
}

namespace {
// Nothing written is lost at the end.
void flush_display() {
  if (current.display != nullptr) current.display->flush();
}
}  // namespace

void exit_process(int status) {
  // Flushed first, because the system port's call does not come back.
  flush_display();
  system().exit_process(status);
  std::abort();  // the port does not return
}

void end_process_by_signal(int signal) {
  flush_display();
  system().end_by_signal(signal);
  std::abort();
}

}  // namespace verbanum::host
