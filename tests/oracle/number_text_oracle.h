#pragma once
// The number text by exact integer arithmetic: the binary value is expanded
// into all of its decimal digits with a small arbitrary-precision integer,
// then rounded and laid out by digit position. It shares nothing with
// format_number but the kind.
#include <string>

#include "console/numbers/number_text.h"

namespace verbanum::oracle {

// `value` is finite; for single_kind it is a widened single.
std::string expected_number_text(double value, number_kind kind);

}  // namespace verbanum::oracle
