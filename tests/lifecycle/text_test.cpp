/*
 * Checks the accounting of one store that all live texts draw on, by comparing its use before and
 * after texts are built, moved, joined, cut and destroyed. Use is measured against a reading taken
 * first, so texts alive elsewhere do not disturb the sums.
 */
#include "lifecycle/text.h"

#include <gtest/gtest.h>

#include <string>

namespace verbanum {
namespace {

class text_store : public ::testing::Test {
 protected:
  // The capacity outlives a test, so a lowered limit would make later ones fail.
  void TearDown() override { set_text_store_capacity(text_store_capacity); }
};

TEST_F(text_store, every_text_alive_takes_its_length_and_overhead) {
  const std::size_t before = text_store_used();
  {
    text a("ABC");
    text b = a;
    text empty;
    // The copy is charged in full, the empty text nothing, not even overhead.
    EXPECT_EQ(text_store_used() - before, 2 * (3 + text_overhead));
    text moved = std::move(b);
    EXPECT_EQ(text_store_used() - before, 2 * (3 + text_overhead));
  }
  EXPECT_EQ(text_store_used(), before);
}

TEST_F(text_store, a_text_past_32767_characters_is_error_5_and_unchanged) {
  text t(std::string(32767, 'x'));
  try {
    t.push_back('y');
    FAIL() << "no error";
  } catch (const fatal_error& e) {
    EXPECT_EQ(e.number, error::illegal_function_call);
  }
  EXPECT_EQ(t.size(), 32767u);
}

TEST_F(text_store, a_text_that_does_not_fit_the_store_is_error_14) {
  set_text_store_capacity(text_store_used() + 100);
  // 96 characters and 4 of overhead fill the 100 exactly.
  text fits(std::string(96, 'a'));
  try {
    text more("b");
    FAIL() << "no error";
  } catch (const fatal_error& e) {
    EXPECT_EQ(e.number, error::out_of_string_space);
  }
}

TEST_F(text_store, joining_keeps_both_parts_alive_while_the_result_is_built) {
  set_text_store_capacity(text_store_used() + 3000);
  text a(std::string(1000, 'a'));
  // a stays alive while a + a is built: 1004 + 2004 bytes do not fit in 3000.
  EXPECT_THROW(join_texts(a, a), fatal_error);
  // An empty part costs nothing: 1004 + 1004 = 2008 bytes fit.
  EXPECT_EQ(join_texts(a, text("")).size(), 1000u);
}

TEST_F(text_store, a_cut_gives_the_room_of_the_rest_back) {
  const std::size_t before = text_store_used();
  text t(std::string(1000, 'a') + "b");
  // A cut beyond the end changes nothing.
  t.cut_to(2000);
  EXPECT_EQ(t.size(), 1001u);
  t.cut_to(1000);
  EXPECT_EQ(t, std::string(1000, 'a'));
  EXPECT_EQ(text_store_used() - before, 1000 + text_overhead);
  t.cut_to(0);
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(text_store_used(), before);
}

}  // namespace
}  // namespace verbanum
