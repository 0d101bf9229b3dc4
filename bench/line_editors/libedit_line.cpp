// Lines read with libedit's own interface, one after another until a line
// "0" or the end of input: what the benchmark types beside the program, so
// that a line editor of the system is measured on the same keys.
#include <histedit.h>

#include <cstdio>
#include <cstring>

namespace {
const char* prompt(EditLine*) {
  return "? ";
}
}  // namespace

int main(int, char** argv) {
  EditLine* editor = el_init(argv[0], stdin, stdout, stderr);
  if (editor == nullptr) return 1;
  el_set(editor, EL_PROMPT, prompt);
  el_set(editor, EL_EDITOR, "emacs");
  for (;;) {
    int count = 0;
    const char* line = el_gets(editor, &count);
    if (line == nullptr || std::strcmp(line, "0\n") == 0) break;
  }
  el_end(editor);
  return 0;
}
