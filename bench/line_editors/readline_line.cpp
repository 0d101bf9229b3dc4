// Lines read with GNU readline, one after another until a line "0" or the
// end of input: what the benchmark types beside the program, so that a line
// editor of the system is measured on the same keys.
#include <readline/readline.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
  for (;;) {
    char* line = readline("? ");
    if (line == nullptr) break;
    const bool last = std::strcmp(line, "0") == 0;
    std::free(line);
    if (last) break;
  }
  return 0;
}
