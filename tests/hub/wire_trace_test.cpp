/*
 * Checks a table of byte strings against the text HexDump gives: two digits a byte, a space
 * between bytes, none at the ends, nothing for no bytes.
 */
#include "hub/wire_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvix {
namespace {

TEST(HexDumpTest, SpellsEachByteAsTwoUpperCaseDigits) {
  const struct {
    std::vector<uint8_t> bytes;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{0x00}, "00"},
      {{0x0F, 0xF0}, "0F F0"},
      {{0x80, 0x03, 0x00, 0x00, 0x00, 0x70, 0x5A, 0x3F}, "80 03 00 00 00 70 5A 3F"},
      {{0xFF, 0xAB, 0x09}, "FF AB 09"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexDump(c.bytes), c.text);
}

}  // namespace
}  // namespace tarvix
