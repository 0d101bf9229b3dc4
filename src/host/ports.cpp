/*
 * Keeps the one set of ports in use and hands each out by reference. install comes first: the
 * plain accessors need their pointer set, while the null-tested queries answer 0 or false without
 * one.
 */
#include "host/ports.h"

#include <cstdlib>

namespace verbanum::host {

namespace {
ports current{};
}

void install(const ports& installed) {
  current = installed;
}
display_port& display() {
  return *current.display;
}
keyboard_port& keyboard() {
  return *current.keyboard;
}
file_system& files() {
  return *current.files;
}
printer_port& printer() {
  return *current.printer;
}
system_port& system() {
  return *current.system;
}

int noted_signal() {
  return current.keyboard == nullptr ? 0 : current.keyboard->noted_signal();
}

// Over posix_display each true uses up one awaited report: with two awaited, a third call gives
// false.
bool take_late_report() {
  return current.display != nullptr && current.display->take_late_report();
}

bool report_awaited() {
  return current.display != nullptr && current.display->report_awaited();
}

bool display_installed() {
  return current.display != nullptr;
}

namespace {
// Nothing written is lost at the end.
void flush_display() {
  if (current.display != nullptr) current.display->flush();
}
}  // namespace

// Flushed first, since the display may still hold bytes below its 16384 limit.
void exit_process(int status) {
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
