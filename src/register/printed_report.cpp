#include "register/printed_report.h"

#include "console/screen/output.h"
#include "io/channels.h"
#include "io/printer_channel.h"

namespace verbanum {

void print_report(float record_number, const text& word, float serial) {
  select_printer();
  print_text_item("RECORD# ", separator::join);
  print_single_item(record_number, separator::line_end);
  select_printer();
  print_text_item(" WORD IS ", separator::join);
  print_text_item(word, separator::line_end);
  select_printer();
  print_text_item("SERIAL# IS ", separator::join);
  print_single_item(serial, separator::line_end);
  // The report is on the printer only once the printer has taken it: a
  // refusal ends the run here, before the farewell line.
  complete_printing();
}

}  // namespace verbanum
