#include "dialogue/dialogue_loop.h"

#include <cstdio>

#include "console/entry/keyboard_entry.h"
#include "console/numbers/number_reader.h"
#include "console/screen/output.h"
#include "dialogue/word_encoding.h"
#include "lifecycle/ends.h"
#include "ports/ports.h"
#include "register/printed_report.h"
#include "register/register_file.h"

namespace verbanum {

namespace {

constexpr std::string_view banner = "VERBANUM";
constexpr std::string_view menu_text = "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT";
constexpr std::string_view last_record_label = "LAST RECORD";
constexpr std::string_view letter_instruction =
    "TO CREATE SERIAL# INPUT,1 at a time,3 CAPITAL LETTERs AND END WITH !";
constexpr std::string_view confirmation_question = "OK INPUT 1 OR 2 TO TRY AGAIN";
constexpr std::string_view record_number_prompt = "RECORD#";
constexpr std::string_view print_question = "TO NOT PRINT PRESS 0,TO PRINT PRESS 1";
constexpr std::string_view farewell_line = "THANKS FOR USING VERBANUM";

constexpr float give_up_choice = 2;

// The program-wide state of the dialogue.
struct dialogue_state {
  float record_number = 0;
  word_state current;
  text last_line_read;
  text run_history;
  float menu_choice = 0;
  float confirmation_choice = 0;
  float print_choice = 0;
};

dialogue_state state;

// Since the run's first store the register holds a record line, and only a
// closing line keeps the history of the earlier runs: every end but the
// orderly one writes it (an end routine). Not owed where the register or
// the history itself ended the run (a failed store, a read-back too long
// for the text store): the register keeps its line.
bool history_owed = false;

// A fatal error of the register or the history leaves the register its line.
template <typename step>
void owing_no_history_on_failure(step register_step) {
  try {
    register_step();
  } catch (const fatal_error&) {
    history_owed = false;
    throw;
  }
}

void write_history_at_end() {
  if (!history_owed) return;
  history_owed = false;
  write_closing_line_at_end(state.run_history);
}

void show(std::string_view line) {
  print_text_item(line, separator::line_end);
}

float numeric_entry(std::string_view prompt, bool question_mark) {
  float value = 0;
  keyboard_entry({prompt, question_mark, {{field_kind::number, &value, nullptr}}});
  return value;
}

text todays_date() {
  const host::calendar_date today = host::system().today();
  char date[16];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", today.month % 100, today.day % 100,
                today.year % 10000);
  return text(date);
}

void read_back() {
  owing_no_history_on_failure([] {
    // The line read before gives its room back first: at the bound, it and
    // the new line together would not fit in the text store.
    state.last_line_read = text();
    state.last_line_read = read_back_line();
    show(state.last_line_read.view());
    put_in_front_of_history(state.last_line_read, state.run_history);
  });
}

// The create dialogue; true when the word is to be stored.
bool create_dialogue() {
  show(todays_date().view());
  print_text_item(last_record_label, separator::next_zone);
  print_double_item(value_of_text(state.last_line_read, register_line_name), separator::line_end);
  show(letter_instruction);
  run_letter_loop(state.current);
  show(confirmation_question);
  state.confirmation_choice = numeric_entry("", true);
  return state.confirmation_choice != give_up_choice;
}

// SERIAL.DAT is opened for writing only once the record number is known, so
// a break at the entry leaves the register as it was.
void store_step() {
  scale_serial(state.current);
  state.record_number = numeric_entry(record_number_prompt, false);
  owing_no_history_on_failure(
      [] { write_record_line(state.record_number, state.current.word, state.current.serial); });
  history_owed = true;
}

[[noreturn]] void finish_dialogue() {
  // The record number is read before SERIAL.DAT is opened, so that a run
  // history beyond the single range cannot leave the register half written.
  const bool stored = history_owed;
  history_owed = false;
  state.record_number = closing_record_number(state.run_history);
  // After a store, a break while another run holds the lock still owes the
  // closing line; a register that refuses it keeps its line.
  history_owed = stored;
  owing_no_history_on_failure([] { write_closing_line(state.record_number, state.run_history); });
  history_owed = false;
  show(print_question);
  state.print_choice = numeric_entry("", true);
  // The run's last answer: the keys typed from now on are the shell's.
  host::keyboard().keys_done();
  if (state.print_choice >= 1) {
    const record_fields last = fields_of_record_line(state.last_line_read);
    print_report(state.record_number, last.word, last.found ? last.serial : 0);
  }
  show(farewell_line);
  orderly_end();
}

}  // namespace

void dialogue_loop() {
  show(banner);
  state = dialogue_state{};
  history_owed = false;
  register_end_routine(write_history_at_end);
  for (;;) {
    read_back();
    for (;;) {
      show(menu_text);
      start_new_word(state.current);
      state.menu_choice = numeric_entry("", true);
      if (state.menu_choice < 1) finish_dialogue();
      if (create_dialogue()) break;
    }
    store_step();
  }
}

}  // namespace verbanum
