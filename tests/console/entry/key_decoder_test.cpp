// Key recognition: the bytes real terminals send, and redirected input.
#include "console/entry/key_decoder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/host_double.h"

namespace verbanum {

// The casts keep a byte-sized field from being streamed as a character. The signal is not printed,
// so keys that differ only there look alike in a failure.
void PrintTo(const key& k, std::ostream* os) {
  *os << "{name " << static_cast<int>(k.name) << ", code " << static_cast<int>(k.code)
      << ", modifiers " << static_cast<int>(k.modifiers) << ", number "
      << static_cast<int>(k.number) << "}";
}

namespace {

using testing::keyboard_double;
namespace m = modifier;

// A glyph carries its place in the code page, not its byte or Unicode value: é is 130 here,
// whereas a redirected byte 0xE9 is a character_key of 0xE9.
constexpr key glyph_key(std::uint8_t code) {
  return {key_name::glyph, code, m::none, 0, 0};
}

// The terminal's name only labels a failure; decoding never sees it. The bytes are a std::string
// so that a row can hold a zero byte.
struct sequence_case {
  const char* terminal;
  std::string bytes;
  key expected;
};

using terminfo_keys = std::map<std::string, std::string>;

// Decodes the keys of `bytes` as they arrive from a terminal in one burst.
std::vector<key> decode(const std::string& bytes, decoder_settings settings = {true, 0x7F, true},
                        const terminfo_keys& entry = {}) {
  keyboard_double keyboard;
  // The double and the decoder are told the same thing, so a case cannot be a terminal for one and
  // redirected input for the other.
  keyboard.terminal = settings.terminal;
  keyboard.terminfo = entry;
  keyboard.type(bytes);
  key_decoder decoder(keyboard, settings);
  std::vector<key> keys;
  for (;;) {
    const key k = decoder.next_key();
    // The end of input closes the list without being put in it, so expected lists name real keys
    // only. It also follows directly on the last byte, which means a sequence left unfinished in
    // `bytes` is not waited for.
    if (k.name == key_name::end_of_input) return keys;
    keys.push_back(k);
  }
}

// The modifier parameter of xterm is 1 plus a sum of shift 1, alt 2, ctrl 4 and meta 8: 5 is ctrl,
// 6 is ctrl with shift, and 9 is meta, taken as alt. The rxvt rows put the modifier in the last
// byte instead: ^ for ctrl, $ for shift, @ for both.
TEST(key_decoder, sequences_of_the_terminals_in_use) {
  // Literals such as "\x1b" "a" are split because a hex escape takes in every hex digit after it;
  // written together, the a would become part of the number. The same holds for digits, and for B,
  // C and D in the tables further down.
  const sequence_case cases[] = {
      {"xterm", "\x1b[A", named_key(key_name::up)},
      {"xterm", "\x1b[B", named_key(key_name::down)},
      {"xterm", "\x1b[C", named_key(key_name::right)},
      {"xterm", "\x1b[D", named_key(key_name::left)},
      {"xterm", "\x1b[H", named_key(key_name::home)},
      {"xterm", "\x1b[F", named_key(key_name::end)},
      {"xterm", "\x1b[2~", named_key(key_name::insert)},
      {"xterm", "\x1b[3~", named_key(key_name::del)},
      {"xterm", "\x1b[5~", named_key(key_name::page_up)},
      {"xterm", "\x1b[6~", named_key(key_name::page_down)},
      {"xterm", "\x1b[1;5D", named_key(key_name::left, m::ctrl)},
      {"xterm", "\x1b[1;5C", named_key(key_name::right, m::ctrl)},
      {"xterm", "\x1b[1;5F", named_key(key_name::end, m::ctrl)},
      {"xterm", "\x1b[1;5H", named_key(key_name::home, m::ctrl)},
      {"xterm", "\x1b[5;5~", named_key(key_name::page_up, m::ctrl)},
      {"xterm", "\x1b[1;2A", named_key(key_name::up, m::shift)},
      {"xterm", "\x1b[1;3D", named_key(key_name::left, m::alt)},
      {"xterm", "\x1b[1;6D", named_key(key_name::left, m::ctrl | m::shift)},
      {"xterm", "\x1b[1;9D", named_key(key_name::left, m::alt)},  // Meta
      {"xterm", "\x1b[Z", named_key(key_name::back_tab)},
      {"xterm", "\x1bOP", function_key(1)},
      {"xterm", "\x1bOS", function_key(4)},
      {"xterm", "\x1b[1;2P", function_key(1, m::shift)},
      {"xterm", "\x1b[15~", function_key(5)},
      {"xterm", "\x1b[21~", function_key(10)},
      {"xterm", "\x1b[23;3~", function_key(11, m::alt)},
      {"xterm", "\x1b[24;5~", function_key(12, m::ctrl)},
      {"xterm old", "\x1bO5D", named_key(key_name::left, m::ctrl)},
      {"xterm old", "\x1bO2P", function_key(1, m::shift)},
      {"xterm keypad", "\x1bOM", character_key(13)},
      {"xterm keypad", "\x1bOq", character_key('1')},
      {"VTE", "\x1bOA", named_key(key_name::up)},
      {"VTE", "\x1bOH", named_key(key_name::home)},
      {"VTE", "\x1bOF", named_key(key_name::end)},
      {"VTE", "\x1b[1;5A", named_key(key_name::up, m::ctrl)},
      {"tmux", "\x1b[1~", named_key(key_name::home)},
      {"tmux", "\x1b[4~", named_key(key_name::end)},
      {"tmux", "\x1bOD", named_key(key_name::left)},
      {"tmux", "\x1b[3;5~", named_key(key_name::del, m::ctrl)},
      {"rxvt", "\x1b[7~", named_key(key_name::home)},
      {"rxvt", "\x1b[8~", named_key(key_name::end)},
      {"rxvt", "\x1b[7^", named_key(key_name::home, m::ctrl)},
      {"rxvt", "\x1b[8^", named_key(key_name::end, m::ctrl)},
      {"rxvt", "\x1b[7$", named_key(key_name::home, m::shift)},
      {"rxvt", "\x1b[2^", named_key(key_name::insert, m::ctrl)},
      {"rxvt", "\x1b[5^", named_key(key_name::page_up, m::ctrl)},
      {"rxvt", "\x1bOd", named_key(key_name::left, m::ctrl)},
      {"rxvt", "\x1bOc", named_key(key_name::right, m::ctrl)},
      {"rxvt", "\x1bOa", named_key(key_name::up, m::ctrl)},
      {"rxvt", "\x1b[d", named_key(key_name::left, m::shift)},
      {"rxvt", "\x1b[11~", function_key(1)},
      {"rxvt", "\x1b[11^", function_key(1, m::ctrl)},
      {"rxvt", "\x1b[11@", function_key(1, m::ctrl | m::shift)},
      {"rxvt", "\x1b[24$", function_key(12, m::shift)},
      {"rxvt", "\x1b\x1b[D", named_key(key_name::left, m::alt)},
      {"linux", "\x1b[[A", function_key(1)},
      {"linux", "\x1b[[E", function_key(5)},
      {"linux", "\x1b[17~", function_key(6)},
      {"linux", "\x1b[25~", function_key(1, m::shift)},
      {"linux", "\x1b[G", named_key(key_name::begin)},
      {"linux", "\x1b[1~", named_key(key_name::home)},
      {"linux", "\x1b[4~", named_key(key_name::end)},
      {"any",
       "\x1b"
       "a",
       character_key('a', m::alt)},
      {"any",
       "\x1b"
       "1",
       character_key('1', m::alt)},
      {"any", "\x1b=", character_key('=', m::alt)},
      {"any", "a", character_key('a')},
      {"any", "\x7f", character_key(8)},  // the erase character
      {"any", "\x08", character_key(8)},
      {"any", "\r", character_key(13)},
      {"any", "\n", character_key(10)},
      {"any", std::string(1, '\0'), character_key(0)},  // Ctrl-2
      {"any", "\x03", character_key(3)},
      {"UTF-8", "\xc3\xa9", glyph_key(130)},                    // é
      {"UTF-8", "\xe2\x98\xba", glyph_key(1)},                  // ☺
      {"UTF-8", "\xe2\x8c\x82", glyph_key(127)},                // ⌂
      {"UTF-8", "\xe2\x82\xac", named_key(key_name::refused)},  // € is not in the code page
      {"UTF-8", "\xf0\x9f\x98\x80", named_key(key_name::refused)},
      {"UTF-8", "\xff", named_key(key_name::refused)},
      {"UTF-8", "\xe0\x80\xaf", named_key(key_name::refused)},  // overlong
  };
  for (const sequence_case& c : cases) {
    SCOPED_TRACE(std::string(c.terminal) + " " + ::testing::PrintToString(c.bytes));
    // Comparing whole lists demands exactly one key: a sequence recognised but followed by a stray
    // key fails too, and so does a refused UTF-8 character that gives one key per byte.
    EXPECT_EQ(decode(c.bytes), std::vector<key>{c.expected});
  }
}

// The ordinary character after each sequence shows where swallowing stopped. If the decoder gave
// up too early, leftover bytes would appear as keys before it; if it read too far, the character
// would be missing.
TEST(key_decoder, unknown_and_broken_sequences_are_swallowed_whole) {
  const key unknown = named_key(key_name::unknown);
  struct case_ {
    std::string bytes;
    std::vector<key> expected;
  };
  // The final byte decides the length, known or not: in ESC [ 9 9 ~ x everything up to ~ is one
  // unknown key and x stands alone. ESC [ [ and ESC O each take one more byte, so Z and z are
  // swallowed there.
  const case_ cases[] = {
      {"\x1b[99~x", {unknown, character_key('x')}},
      {"\x1b[<0;10;5Mx", {unknown, character_key('x')}},  // a mouse report
      {"\x1b[200~ab", {unknown, character_key('a'), character_key('b')}},
      {"\x1b[1;5Xy", {unknown, character_key('y')}},
      {"\x1b[[Zq", {unknown, character_key('q')}},
      {"\x1bOzq", {unknown, character_key('q')}},
      // A byte that cannot belong to the sequence ends it and is a key of its own.
      {"\x1b[1\x03", {unknown, character_key(3)}},
      {"\xc3"
       "A",
       {named_key(key_name::refused), character_key('A')}},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(decode(c.bytes), c.expected);
  }
}

// Each pause() stands for the time limit running out. The [ and A typed after the first pause are
// therefore plain keys, although without it the same three bytes would be the up arrow.
TEST(key_decoder, a_lone_escape_is_esc_once_no_byte_follows) {
  keyboard_double keyboard;
  keyboard.type("\x1b");
  keyboard.pause();
  keyboard.type("[A\x1b");
  keyboard.pause();
  keyboard.type("\x1b[");
  keyboard.pause();
  key_decoder decoder(keyboard, {true, 0x7F, true});
  EXPECT_EQ(decoder.next_key(), character_key(27));
  EXPECT_EQ(decoder.next_key(), character_key('['));
  EXPECT_EQ(decoder.next_key(), character_key('A'));
  EXPECT_EQ(decoder.next_key(), character_key(27));
  // Esc and '[' with nothing after: Alt-[, which the editor ignores.
  EXPECT_EQ(decoder.next_key(), character_key('[', m::alt));
}

// However many Esc bytes come in a row, each pair is Alt with Esc, read one
// after the other, with or without sequences of an entry to look for.
TEST(key_decoder, a_run_of_escapes_is_read_key_by_key) {
  // 100000 Esc bytes make 50000 pairs and leave ESC [ D whole for the last check. The count must
  // be even: an odd one would end in ESC ESC [ D, which is Alt-Left. At this length, a decoder
  // that called itself for each Esc could exhaust the stack.
  for (const bool entry : {false, true}) {
    keyboard_double keyboard;
    if (entry) keyboard.terminfo = {{"kcub1", "\x1b[D"}};
    keyboard.type(std::string(100000, '\x1b') + "\x1b[D");
    key_decoder decoder(keyboard, {true, 0x7F, true});
    // ASSERT stops at the first wrong key; EXPECT could print thousands of failures.
    for (int i = 0; i < 50000; ++i) ASSERT_EQ(decoder.next_key(), character_key(27, m::alt));
    EXPECT_EQ(decoder.next_key(), named_key(key_name::left));
  }
}

// An interrupt or terminating signal overtakes the sequence it arrives in, and the bytes read so
// far are dropped: ESC [ 1 yields no key between the two signals.
TEST(key_decoder, a_signal_inside_a_sequence_is_not_lost) {
  keyboard_double keyboard;
  keyboard.type("\x1b[1");
  keyboard.signal(SIGINT);
  keyboard.type("\x1b");
  keyboard.signal(SIGTERM);
  key_decoder decoder(keyboard, {true, 0x7F, true});
  EXPECT_EQ(decoder.next_key().name, key_name::interrupt);
  const key k = decoder.next_key();
  EXPECT_EQ(k.name, key_name::terminate);
  // The number has to travel with the key, since a run ended by a signal finishes by that same
  // signal.
  EXPECT_EQ(k.signal, SIGTERM);
}

// Unlike a terminating signal, a resize waits until the key is complete. The first SIGWINCH comes
// before any byte and is delivered at once; the second falls inside ESC [ 1;5D and the third
// between the two bytes of é, and each follows its key.
TEST(key_decoder, a_resize_inside_a_sequence_comes_after_its_key) {
  keyboard_double keyboard;
  keyboard.signal(SIGWINCH);
  keyboard.type("\x1b[");
  keyboard.signal(SIGWINCH);
  keyboard.type("1;5D\xc3");
  keyboard.signal(SIGWINCH);
  keyboard.type("\xa9");
  key_decoder decoder(keyboard, {true, 0x7F, true});
  EXPECT_EQ(decoder.next_key().name, key_name::resize);
  EXPECT_EQ(decoder.next_key(), named_key(key_name::left, m::ctrl));
  // Noted already: the editor takes it before it waits again.
  EXPECT_TRUE(decoder.key_waiting());
  // The resize held back during the sequence comes before the bytes of é, which were typed after
  // it.
  EXPECT_EQ(decoder.next_key().name, key_name::resize);
  EXPECT_EQ(decoder.next_key(), glyph_key(0x82));  // é
  EXPECT_EQ(decoder.next_key().name, key_name::resize);
  EXPECT_EQ(decoder.next_key().name, key_name::end_of_input);
}

// With 0x7F as the erase character, the first table turns both 0x7F and 0x08 into 8. Here 0x08 is
// the erase character, so 0x7F loses that meaning and keeps its own code.
TEST(key_decoder, the_erase_character_of_the_terminal_is_backspace) {
  // A terminal whose erase character is Ctrl-H: DEL is then a character.
  EXPECT_EQ(decode("\x08\x7f", {true, 0x08, true}),
            (std::vector<key>{character_key(8), character_key(127)}));
}

// Without UTF-8 each byte is a character by itself, so C3 A9, which is é in the first table, gives
// two refused keys here. In the C locale the eight bytes after A give eight refusals.
TEST(key_decoder, outside_utf8_the_locale_tells_the_characters) {
  const key refused = named_key(key_name::refused);
  // Built by hand because decode() has no way to switch its double to Latin-1.
  keyboard_double latin1;
  latin1.latin1 = true;
  latin1.type("\xe9\xa4\xc3\xa9");
  key_decoder in_latin1(latin1, {true, 0x7F, false});
  // é, then the currency sign that the code page lacks, then Ã and ©.
  for (const key& expected : {glyph_key(130), refused, refused, refused}) {
    EXPECT_EQ(in_latin1.next_key(), expected);
  }
  // The C locale: every byte of 128 or more is refused on its own.
  EXPECT_EQ(decode("A\xe9\xc3\xa9\xe2\x82\xac\x80\xff", {true, 0x7F, false}),
            (std::vector<key>{character_key('A'), refused, refused, refused, refused, refused,
                              refused, refused, refused}));
}

// The maps hold terminfo capability names with the bytes that a terminal sends for them. Such a
// sequence is looked for before the fixed forms, so ESC [ P is Delete on a terminal whose entry
// says so, and a sequence missing from the entry still gets its fixed meaning.
TEST(key_decoder, the_terminals_own_sequences_mean_their_keys) {
  const terminfo_keys ansi = {{"kdch1", "\x1b[P"}, {"kich1", "\x1b[L"}, {"kcub1", "\x1b[D"}};
  const terminfo_keys vt52 = {{"kcub1",
                               "\x1b"
                               "D"},
                              {"kcuf1",
                               "\x1b"
                               "C"},
                              {"kf1", "\x1bP"},
                              {"kbs", "\x08"}};
  // An upper-case name such as kHOM is the shifted key. The two arrows here send single control
  // bytes, which the entry must not claim: otherwise Backspace, also 0x08, would move the cursor
  // left.
  const terminfo_keys serial = {{"kich1", "\x1bQ"},
                                {"kdch1", "\x1bW"},
                                {"kHOM", "\x1b{"},
                                {"kcub1", "\x08"},
                                {"kcuf1", "\x0c"}};
  // The F1 of this entry ends in a carriage return, so all three bytes must be matched together or
  // an Enter would be left over.
  const terminfo_keys hp = {{"kf1", "\x1bp\r"}, {"kcbt", "\x1bi"}};
  // The digit ending kLFT5 and kNXT3 is the xterm modifier parameter, 5 for ctrl and 3 for alt.
  // kf13 is expected as Shift-F1 and kf0 as F10, so neither number is taken over unchanged.
  const terminfo_keys xterm = {{"kLFT5", "\x1b[1;5D"},
                               {"kf13", "\x1b[1;2P"},
                               {"kf0", "\x1bOy"},
                               {"kNXT3", "\x1b[6;3~"},
                               {"kent", "\x1bOM"}};
  struct case_ {
    const char* terminal;
    // Points at one of the maps above, which lets several rows share an entry without copying it.
    const terminfo_keys* entry;
    std::string bytes;
    key expected;
  };
  const case_ cases[] = {
      {"ansi", &ansi, "\x1b[P", named_key(key_name::del)},  // xterm's F1 elsewhere
      {"ansi", &ansi, "\x1b[L", named_key(key_name::insert)},
      {"ansi", &ansi, "\x1b[1;2P", function_key(1, m::shift)},  // not its own: the fixed forms
      {"vt52", &vt52,
       "\x1b"
       "D",
       named_key(key_name::left)},  // Alt-D elsewhere
      {"vt52", &vt52,
       "\x1b"
       "C",
       named_key(key_name::right)},
      {"vt52", &vt52, "\x1bP", function_key(1)},
      {"vt52", &vt52,
       "\x1b"
       "d",
       character_key('d', m::alt)},
      {"wy50", &serial, "\x1bQ", named_key(key_name::insert)},
      {"wy50", &serial, "\x1bW", named_key(key_name::del)},
      {"wy50", &serial, "\x1b{", named_key(key_name::home, m::shift)},
      // A key of one byte keeps the meaning of that byte.
      {"wy50", &serial, "\x08", character_key(8)},
      {"wy50", &serial, "\x0c", character_key(12)},
      {"hp2621", &hp, "\x1bp\r", function_key(1)},  // not Alt-p and Enter
      {"hp2621", &hp, "\x1bi", named_key(key_name::back_tab)},
      {"xterm", &xterm, "\x1b[1;5D", named_key(key_name::left, m::ctrl)},
      {"xterm", &xterm, "\x1b[1;2P", function_key(1, m::shift)},
      {"xterm", &xterm, "\x1bOy", function_key(10)},
      {"xterm", &xterm, "\x1b[6;3~", named_key(key_name::page_down, m::alt)},
      {"xterm", &xterm, "\x1bOM", character_key(13)},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(std::string(c.terminal) + " " + ::testing::PrintToString(c.bytes));
    // Each row gets a new decoder with only its own entry, so the sequences of one terminal cannot
    // leak into the next row.
    EXPECT_EQ(decode(c.bytes, {true, 0x7F, true}, *c.entry), std::vector<key>{c.expected});
  }
  // Redirected input has no terminal: its bytes stay the keys of their codes.
  EXPECT_EQ(decode("\x1b[P", {false, 0x7F, true}, ansi),
            (std::vector<key>{character_key(27), character_key('['), character_key('P')}));
}

// A sequence of the entry that begins another is that key unless the longer
// one's bytes are there already; a start of one that goes on otherwise is
// read by the fixed forms, with the bytes and the time limit as they came.
TEST(key_decoder, sequences_of_the_entry_that_begin_others) {
  keyboard_double keyboard;
  // ESC A is a whole key and also the start of ESC A B, while ESC [ P shares its first two bytes
  // with many fixed forms; the bytes typed below take each way out of these overlaps.
  keyboard.terminfo = {{"kcuu1",
                        "\x1b"
                        "A"},
                       {"kf1",
                        "\x1b"
                        "AB"},
                       {"kdch1", "\x1b[P"}};
  // B is there already, so the longer sequence wins and this is F1, not the up arrow and a B.
  keyboard.type(
      "\x1b"
      "AB");
  // Here the time limit comes after A, so the shorter sequence is taken and the B typed later is a
  // key of its own.
  keyboard.type(
      "\x1b"
      "A");
  keyboard.pause();
  // ESC [ could still become Delete until the 1 arrives; the bytes already read must then go to
  // the fixed forms, which make Ctrl-Left of them.
  keyboard.type("B\x1b[1;5D");
  // Both this start and the lone ESC after it run into the time limit, giving Alt-[ and Esc. The
  // limit must be handed on with the bytes, or the x typed later would be joined to the ESC as
  // Alt-x.
  keyboard.type("\x1b[");
  keyboard.pause();
  keyboard.type("\x1b");
  keyboard.pause();
  keyboard.type("x\x1b[Px");
  key_decoder decoder(keyboard, {true, 0x7F, true});
  for (const key& expected :
       {function_key(1), named_key(key_name::up), character_key('B'),
        named_key(key_name::left, m::ctrl), character_key('[', m::alt), character_key(27),
        character_key('x'), named_key(key_name::del), character_key('x')}) {
    EXPECT_EQ(decoder.next_key(), expected);
  }
  // Nothing read ahead during matching may stay behind once its key has been given out.
  EXPECT_FALSE(decoder.key_waiting());
}

// The start of the entry's longer sequence alone: the fixed forms read it,
// and the time limit it ran into is no key waiting.
TEST(key_decoder, the_start_of_a_sequence_of_the_entry_alone) {
  // ESC p lacks only the carriage return of F1. Once the limit has passed it is Alt-p, and if the
  // limit were still held, key_waiting() would promise a key that never comes.
  keyboard_double keyboard;
  keyboard.terminfo = {{"kf1", "\x1bp\r"}};
  keyboard.type("\x1bp");
  keyboard.pause();
  key_decoder decoder(keyboard, {true, 0x7F, true});
  EXPECT_EQ(decoder.next_key(), character_key('p', m::alt));
  EXPECT_FALSE(decoder.key_waiting());
}

// The erase character and UTF-8 are set but must have no effect: 0x7F stays 127 instead of
// becoming 8, 0xE9 is passed on instead of refused, and ESC starts no sequence.
TEST(key_decoder, redirected_bytes_are_the_keys_of_their_codes) {
  const decoder_settings redirected{false, 0x7F, true};
  EXPECT_EQ(decode("\x1b[A\x7f\xe9\x03", redirected),
            (std::vector<key>{character_key(27), character_key('['), character_key('A'),
                              character_key(127), character_key(0xE9), character_key(3)}));
}

// Each byte gives one key, and only an LF directly after a CR is 10; any other LF becomes 13. In C
// CR LF LF the keys are therefore C, 13, 10, 13: the first LF belongs to the CR, the second is an
// Enter of its own.
TEST(key_decoder, redirected_line_ends_lf_and_cr_lf_are_each_one_enter) {
  const decoder_settings redirected{false, 0x7F, true};
  const key enter = character_key(13), ctrl_j = character_key(10);
  EXPECT_EQ(decode("A\nB\r\nC\r\n\nD\r\r", redirected),
            (std::vector<key>{character_key('A'), enter, character_key('B'), enter, ctrl_j,
                              character_key('C'), enter, ctrl_j, enter, character_key('D'), enter,
                              enter}));
}

// A run ending on a CR must not make the next run's first LF the second half
// of that line end: the next run decodes afresh.
TEST(key_decoder, a_new_run_holds_nothing_of_the_last_one) {
  // Uses the installed host and the shared decoder, because the state in question lives in the
  // decoder that start_keyboard_decoder() sets up anew.
  testing::host_double host;
  host.keyboard.terminal = false;
  host.display.terminal = false;
  host.install();
  start_keyboard_decoder();
  host.keyboard.type("0\r");
  EXPECT_EQ(keyboard_decoder().next_key(), character_key('0'));
  EXPECT_EQ(keyboard_decoder().next_key(), character_key(13));
  // Without this restart the LF would follow the CR of the first run and come out as 10. The
  // decoder is fetched again for every key, so no reference to the earlier one is used.
  start_keyboard_decoder();
  host.keyboard.type("\n");
  EXPECT_EQ(keyboard_decoder().next_key(), character_key(13));
}

}  // namespace
}  // namespace verbanum
