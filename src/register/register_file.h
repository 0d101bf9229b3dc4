#pragma once
// The register file SERIAL.DAT: one line, a record line after a store step
// or the closing line after an orderly end, always on channel 1.
#include <cstddef>
#include <string_view>

#include "lifecycle/text.h"

namespace verbanum {

inline constexpr std::string_view register_file_name = "SERIAL.DAT";
inline constexpr int register_channel = 1;
// The one line the register holds, as a cause names it: every number read
// from the register comes from there.
inline constexpr std::string_view register_line_name = "SERIAL.DAT's first line";

// The longest first line a run can read at its start: held twice at the
// read-back, once read and once at the head of the run history, each with
// its text_overhead, (L + 4) + (L + 4) <= 60,992.
inline constexpr std::size_t longest_first_line = (text_store_capacity - 2 * text_overhead) / 2;
static_assert(longest_first_line == 30492);

// The first line of SERIAL.DAT.
text read_back_line();

// record number , "word" , serial  CR LF
void write_record_line(float record_number, const text& word, float serial);

// The longest closing line written, CR LF not counted. The next run must be
// able to read it back, store records of the usual length and end with a
// closing line of its own. The run history is kept to this bound at every
// read-back, so a run of any length ends in order; the bound was reckoned for
// a run's text store at its fullest when the history was held whole, at the
// read-back of its hundredth record, when the run history is joined to the
// line just read: alive then are the word just stored (w), the record line
// just read (r), the run history so far (the closing line read at start,
// length B, and 99 record lines) and its new copy with the record line in
// front (B + 100r), each taking its length plus text_overhead:
//   (w + 4) + (r + 4) + (B + 99r + 4) + (B + 100r + 4) <= 60,992.
// With the longest usual record line, r = 30 as in 123,"ABCDEFGHIJ!",1.234568E+19
// with its word w = 11, that gives 2B <= 60,992 - 16 - 6,000 - 11, so
// B = 27,482. Kept to the bound, the history and its new copy take less.
inline constexpr std::size_t records_after_closing_line = 100;
inline constexpr std::size_t usual_record_line = 30;
inline constexpr std::size_t usual_word = 11;
inline constexpr std::size_t closing_line_bound =
    (text_store_capacity - 4 * text_overhead - 2 * records_after_closing_line * usual_record_line -
     usual_word) /
    2;
static_assert(closing_line_bound == 27482);
static_assert(closing_line_bound + records_after_closing_line * usual_record_line <=
              text_length_limit);

// The newest part of the run history that the closing line and its record
// number can hold; the room of the rest goes back to the text store.
inline constexpr std::size_t shortest_closing_frame = 4;  // 0,"" around the history
std::size_t kept_history_length(std::string_view run_history);

// The read-back: `line` put in front of the run history, which keeps only its
// newest part. The older end is cut off before the line is joined to it, so a
// history at the bound takes no more room for the join than a short one.
void put_in_front_of_history(const text& line, text& run_history);

// record number , "run history"  CR LF, the run history cut off its oldest
// end where the line would pass closing_line_bound. The cut takes a part of
// the run history as it stands, so it needs no room of the text store.
void write_closing_line(float record_number, const text& run_history);

// The closing line written by an end other than the orderly one, after a
// store of the run: the register keeps the history of every earlier run.
// Written as the finish dialogue writes it, by the same routes, with a
// noted signal no longer cutting the write short; where it cannot be
// written (no room, a lock another run keeps), the register keeps its line.
void write_closing_line_at_end(const text& run_history);

// The record number of the closing line: the value of the run history's
// newest line, rounded to single.
float closing_record_number(const text& run_history);

// The word and serial of a record line: number, comma, quoted word, comma,
// number and nothing after. `found` is false for any other line.
struct record_fields {
  bool found;
  text word;
  float serial;
};
record_fields fields_of_record_line(const text& line);

}  // namespace verbanum
