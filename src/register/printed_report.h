#pragma once
// The printed report: three lines on the printer naming the record number,
// the word and the serial.
#include "lifecycle/text.h"

namespace verbanum {

void print_report(float record_number, const text& word, float serial);

}  // namespace verbanum
