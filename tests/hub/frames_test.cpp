/*
 * Checks the building of request frames, their CRC and the decoding of channel fields, with fixed
 * bytes, an independent CRC and sweeps of edge cases. Frame tests compare the builders' output
 * byte by byte or run it through HasValidCrc. CRC tests set CalcCrc16 against a table-driven
 * reference, then flip bits in a good frame. Decoding tests start from raw fields and end in
 * floats or in a ChannelTable, and compare exactly, without a tolerance.
 */
#include "hub/frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace tarvix {
namespace {

// Table-driven CRC-16/MODBUS, built independently of the bitwise code under test.
uint16_t ReferenceCrc(std::span<const uint8_t> bytes) {
  // Built once, on the first call, and shared by the later ones.
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned n = 0; n < 256; ++n) {
      uint16_t c = static_cast<uint16_t>(n);
      // Eight shifts per index, with 0xA001 folded in whenever a 1 drops out: index 1 goes 0xA001,
      // 0xF001, 0xD801 and so on to 0xC0C1.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint16_t crc = 0xFFFF;
  for (uint8_t b : bytes) crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ b) & 0xFF]);
  return crc;
}

struct FrameCase {
  const char* name;
  Frame built;
  Frame expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of a dump of the
// struct's bytes.
void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

// The bytes any Modbus RTU master sends for these requests.
const FrameCase kFrames[] = {
    {"ReadAllAddress1", BuildReadAllFrame(1), {0x01, 0x03, 0x00, 0x00, 0x00, 0x70, 0x44, 0x2E}},
    {"ReadAllAddress128", BuildReadAllFrame(128), {0x80, 0x03, 0x00, 0x00, 0x00, 0x70, 0x5A, 0x3F}},
};

class KnownFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(KnownFrames, MatchTheBytesOnTheWire) {
  EXPECT_EQ(GetParam().built, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, KnownFrames, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Frames, ZeroFramesAddressTheChannelsFirstRegister) {
  struct Case {
    int channel;
    uint8_t low;
  };
  // Two registers per channel, so the low byte is 2 * (channel - 1): channel 24 gives 46, which is
  // 0x2E.
  for (const Case c : {Case{1, 0x00}, Case{24, 0x2E}, Case{60, 0x76}}) {
    const Frame f = BuildZeroFrame(128, c.channel);
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(f[0], 128);
    EXPECT_EQ(f[1], 0x06);
    EXPECT_EQ(f[2], 0x00);
    EXPECT_EQ(f[3], c.low);
    EXPECT_EQ(f[4], kZeroCommandValue >> 8);
    EXPECT_EQ(f[5], kZeroCommandValue & 0xFF);
    EXPECT_TRUE(HasValidCrc(f));
  }
}

TEST(Frames, SettingsFramesCarryTheirCodes) {
  const Frame address = BuildSetAddressFrame(128, 12);
  // The last two bytes are taken from the frame itself, so this line pins only the first six; the
  // HasValidCrc loop below covers the CRC.
  EXPECT_EQ(address, (Frame{0x80, 0x06, 0x02, 0x00, 0x00, 0x0C, address[6], address[7]}));
  EXPECT_EQ(BuildSetBaudFrame(5, 2)[3], 0x01);
  EXPECT_EQ(BuildSetBaudFrame(5, 2)[5], 2);
  EXPECT_EQ(BuildSetParityFrame(5, 1)[3], 0x02);
  EXPECT_EQ(BuildSetParityFrame(5, 1)[5], 1);
  for (const Frame& f : {address, BuildSetBaudFrame(5, 0xFF), BuildSetParityFrame(5, 1)}) {
    EXPECT_TRUE(HasValidCrc(f));
  }
}

TEST(Crc, AgreesWithTableDrivenCrcOnRandomFrames) {
  // The fixed seed gives the same 2000 frames on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    Frame f{};
    for (auto& b : f) b = static_cast<uint8_t>(random());
    EXPECT_EQ(CalcCrc16(f), ReferenceCrc(std::span(f).first(6)));
    // Bytes 6 and 7 never take part.
    Frame g = f;
    g[6] ^= 0xFF;
    g[7] ^= 0x5A;
    EXPECT_EQ(CalcCrc16(f), CalcCrc16(g));
  }
}

TEST(Crc, ValidCrcRejectsAnyFlippedBit) {
  const Frame f = BuildReadAllFrame(128);
  // All 64 bits are tried, those of the stored CRC included.
  for (std::size_t bit = 0; bit < f.size() * 8; ++bit) {
    Frame g = f;
    g[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(HasValidCrc(g)) << bit;
  }
  EXPECT_FALSE(HasValidCrc(std::span<const uint8_t>()));
}

struct FieldCase {
  std::array<uint8_t, 4> field;
  float scale;
  float expected;
};

// The bytes go out as int, since a uint8_t would print as a character.
void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << std::hex << int{c.field[0]} << ' ' << int{c.field[1]} << ' ' << int{c.field[2]} << ' '
      << int{c.field[3]} << std::dec << " at " << c.scale;
}

class ChannelFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ChannelFields, DecodeToMillimetres) {
  const auto& c = GetParam();
  const float got = DecodeChannelField(c.field, c.scale);
  EXPECT_EQ(got, c.expected);  // exact: a product of two floats, not a division
}

// A first byte of 0x01 or 0xFF makes the value negative; the other three are the magnitude, high
// byte first, so 0x0001F4 is 500. At 0.0001f the product rounds to 0.049999997f, where 500 / 10000
// would give 0.05f.
INSTANTIATE_TEST_SUITE_P(
    Fields, ChannelFields,
    ::testing::Values(FieldCase{{0x00, 0x00, 0x01, 0xF4}, 0.001f, 500.0f * 0.001f},
                      FieldCase{{0x00, 0x00, 0x01, 0xF4}, 0.0001f, 0.049999997f},
                      FieldCase{{0x01, 0x00, 0x01, 0xF4}, 0.001f, -0.5f},
                      FieldCase{{0xFF, 0x00, 0x01, 0xF4}, 0.001f, -0.5f},
                      FieldCase{{0x00, 0x00, 0x00, 0x00}, 0.001f, 0.0f},
                      FieldCase{{0x80, 0x00, 0x00, 0x00}, 0.001f, 0.0f},
                      FieldCase{{0x00, 0xFF, 0xFF, 0xFF}, 0.001f, 16777215.0f * 0.001f},
                      FieldCase{{0x01, 0xFF, 0xFF, 0xFF}, 0.001f, -16777215.0f * 0.001f}));

TEST(ChannelFields, ZeroMagnitudeIsZeroWhateverTheSign) {
  // Negative zero would pass too, as it compares equal to 0.0f.
  EXPECT_EQ(DecodeChannelField(std::array<uint8_t, 4>{0x01, 0, 0, 0}, 0.001f), 0.0f);
}

TEST(ReadAllData, WritesOnlyWholeFieldsAndNeverPastTheTable) {
  struct Case {
    int byteCount;
    int decoded;
  };
  // Six bytes hold one field and two spare bytes; 244 hold 61 fields, of which the table takes 60.
  for (const Case c : {Case{0, 0}, Case{3, 0}, Case{6, 1}, Case{224, 56}, Case{240, 60},
                       Case{244, 60}, Case{252, 60}, Case{255, 60}}) {
    SCOPED_TRACE(c.byteCount);
    std::vector<uint8_t> data(static_cast<std::size_t>(c.byteCount));
    // Written as i + 3 < size because size() - 3 would wrap around for the empty reply.
    for (std::size_t i = 0; i + 3 < data.size(); i += 4) data[i + 3] = 7;  // 7 counts each
    ChannelTable values;
    // No field here decodes to -1, so a slot still holding it was not written.
    for (auto& v : values) v = -1.0f;
    EXPECT_EQ(DecodeReadAllData(data, c.byteCount, 1.0f, values), c.decoded);
    for (int i = 0; i < kChannelCount; ++i) {
      EXPECT_EQ(values[static_cast<std::size_t>(i)].load(), i < c.decoded ? 7.0f : -1.0f) << i;
    }
  }
}

}  // namespace
}  // namespace tarvix
