/*
 * Builds Modbus RTU requests of eight bytes and decodes the replies. Each builder goes through
 * BuildRequestFrame, which adds the checksum. A reply should pass HasValidCrc first, as the
 * decoders take their bytes as given; DecodeReadAllData then fills the caller's table, and nothing
 * is kept here between calls.
 */
#include "hub/frames.h"

#include <algorithm>

namespace tarvix {

uint16_t Crc16Modbus(std::span<const uint8_t> bytes) {
  // Reflected form of polynomial 0x8005: same result as the bit-reversed textbook loop.
  uint16_t crc = 0xFFFF;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      // From 0x0001 the low bit is set, so 0 xor 0xA001 gives 0xA001; 0x0002 is only shifted, to
      // 0x0001.
      crc =
          (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
  }
  return crc;
}

uint16_t CalcCrc16(const Frame& frame) {
  return Crc16Modbus(std::span(frame).first<6>());
}

Frame BuildRequestFrame(uint8_t busAddress, uint8_t functionCode, uint16_t registerAddress,
                        uint16_t fieldValue) {
  Frame frame{busAddress,
              functionCode,
              static_cast<uint8_t>(registerAddress >> 8),
              static_cast<uint8_t>(registerAddress & 0xFF),
              static_cast<uint8_t>(fieldValue >> 8),
              static_cast<uint8_t>(fieldValue & 0xFF),
              0,
              0};
  const uint16_t crc = CalcCrc16(frame);
  // The checksum goes low byte first, unlike the fields before it: 01 03 00 00 00 0A is followed
  // by C5 CD.
  frame[6] = static_cast<uint8_t>(crc & 0xFF);
  frame[7] = static_cast<uint8_t>(crc >> 8);
  return frame;
}

Frame BuildReadAllFrame(uint8_t busAddress) {
  return BuildRequestFrame(busAddress, kReadHoldingRegisters, kReadAllRegister, kReadAllCount);
}

// Two registers a channel, counted from 1: channel 3 is register 4. Channel 0 would wrap to 65534,
// so the caller must keep to 1 and up.
Frame BuildZeroFrame(uint8_t busAddress, int channel) {
  return BuildRequestFrame(busAddress, kWriteSingleRegister,
                           static_cast<uint16_t>(2 * (channel - 1)), kZeroCommandValue);
}

Frame BuildSetBaudFrame(uint8_t busAddress, uint8_t baudCode) {
  return BuildRequestFrame(busAddress, kWriteSingleRegister, kBaudRegister, baudCode);
}

Frame BuildSetParityFrame(uint8_t busAddress, uint8_t parityCode) {
  return BuildRequestFrame(busAddress, kWriteSingleRegister, kParityRegister, parityCode);
}

Frame BuildSetAddressFrame(uint8_t currentAddress, uint8_t newAddress) {
  return BuildRequestFrame(currentAddress, kWriteSingleRegister, kAddressRegister, newAddress);
}

bool HasValidCrc(std::span<const uint8_t> reply) {
  if (reply.size() < kCrcSize) return false;
  const std::size_t body = reply.size() - kCrcSize;
  const uint16_t crc = Crc16Modbus(reply.first(body));
  return reply[body] == (crc & 0xFF) && reply[body + 1] == (crc >> 8);
}

float DecodeChannelField(std::span<const uint8_t, kChannelFieldSize> field, float scale) {
  // A sign byte, then 24 bits of magnitude, high byte first, not two's complement: 01 00 30 39 is
  // -12345. A float holds 24 bits exactly.
  const int32_t magnitude = (int32_t{field[1]} << 16) | (int32_t{field[2]} << 8) | field[3];
  const int32_t counts = field[0] != 0 ? -magnitude : magnitude;
  return static_cast<float>(counts) * scale;
}

int DecodeReadAllData(std::span<const uint8_t> data, int byteCount, float scale,
                      ChannelTable& values) {
  const std::size_t stated = byteCount > 0 ? static_cast<std::size_t>(byteCount) : 0;
  // With 240 bytes stated and 238 received, 59 whole fields are decoded; entries past them keep
  // their old values.
  const std::size_t fields = std::min({stated, data.size()}) / kChannelFieldSize;
  const int written = static_cast<int>(std::min<std::size_t>(fields, kChannelCount));
  for (int i = 0; i < written; ++i) {
    const auto field =
        data.subspan(static_cast<std::size_t>(i) * kChannelFieldSize).first<kChannelFieldSize>();
    // Relaxed order: each value is whole, but a reader may see a mix of two polls.
    values[static_cast<std::size_t>(i)].store(DecodeChannelField(field, scale),
                                              std::memory_order_relaxed);
  }
  return written;
}

}  // namespace tarvix
