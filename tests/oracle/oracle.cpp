// Independent oracles for number forms and number reading; see the headers beside this file.
#include "oracle/checks.h"

namespace verbanum::oracle {

std::vector<check>& registered_checks() {
  static std::vector<check> checks;
  return checks;
}

}  // namespace verbanum::oracle
