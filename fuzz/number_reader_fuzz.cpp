// The number reader and value_of_text over arbitrary bytes, against the exact
// model of the reader: the same value bit for bit and the same end, or the
// same error.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/numbers/number_reader.h"
#include "oracle/number_reader_oracle.h"

namespace {

using verbanum::oracle::reading;

template <typename Read>
reading observe(Read&& read) {
  reading r;
  try {
    const double value = read(r.end);
    std::memcpy(&r.bits, &value, sizeof value);
  } catch (const verbanum::fatal_error& e) {
    r = reading{e.number, 0, 0};
  }
  return r;
}

void expect_same(const reading& got, const reading& model) {
  if (got.error != model.error) std::abort();
  if (got.error == 0 && (got.bits != model.bits || got.end != model.end)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view chars(reinterpret_cast<const char*>(data), size);
  expect_same(observe([&](std::size_t& end) {
                std::size_t pos = 0;
                const double v = verbanum::read_number(chars, pos);
                end = pos;
                return v;
              }),
              verbanum::oracle::model_read_number(chars, 0));
  reading whole = observe([&](std::size_t& end) {
    end = 0;
    return verbanum::value_of_text(chars);
  });
  reading model = verbanum::oracle::model_value_of_text(chars);
  model.end = 0;
  expect_same(whole, model);
  return 0;
}
