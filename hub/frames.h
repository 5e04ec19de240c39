// Hub frames: building requests, checking CRCs and decoding read-all replies.
// Pure functions over bytes; nothing here touches a device or a thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvix {

inline constexpr int kChannelCount = 60;
inline constexpr int kChannelsPerPage = 10;
inline constexpr int kPageCount = 6;

// Every request is one 8-byte Modbus RTU frame.
inline constexpr std::size_t kFrameSize = 8;
using Frame = std::array<uint8_t, kFrameSize>;

// Read whole by the UI, acquisition and record threads while one of them stores.
using ChannelTable = std::array<std::atomic<float>, kChannelCount>;
// Stands where no reading is: entry 0 of the table after a failed poll, and in a record row
// each channel the latest poll did not carry (its verdict always ng).
inline constexpr float kFailureMark = -999.0f;

inline constexpr uint8_t kReadHoldingRegisters = 0x03;
inline constexpr uint8_t kWriteSingleRegister = 0x06;
inline constexpr uint8_t kExceptionFlag = 0x80;

inline constexpr uint16_t kReadAllRegister = 0x0000;
// 112 registers, fewer than the 120 that 60 fields fill; the hub answers with its own count.
inline constexpr uint16_t kReadAllCount = 0x0070;
inline constexpr uint16_t kAddressRegister = 0x0200;
inline constexpr uint16_t kBaudRegister = 0x0201;
inline constexpr uint16_t kParityRegister = 0x0202;
// The hub zeroes the addressed channel when this value is written to its first register.
inline constexpr uint16_t kZeroCommandValue = 0x0001;

inline constexpr std::size_t kChannelFieldSize = 4;
inline constexpr std::size_t kReadAllHeaderSize = 3;  // address, function, byte count
inline constexpr std::size_t kCrcSize = 2;
inline constexpr std::size_t kExceptionReplySize = 5;  // address, function|0x80, code, CRC

// CRC-16/MODBUS over any byte run (the simulator and the receive path check replies with it).
uint16_t Crc16Modbus(std::span<const uint8_t> bytes);

// CRC of the first six bytes of a request frame.
uint16_t CalcCrc16(const Frame& frame);

// Big-endian fields, CRC low byte first at offsets 6 and 7.
Frame BuildRequestFrame(uint8_t busAddress, uint8_t functionCode, uint16_t registerAddress,
                        uint16_t fieldValue);

Frame BuildReadAllFrame(uint8_t busAddress);
// channel: 1 to 60; its first register is 2 * (channel - 1).
Frame BuildZeroFrame(uint8_t busAddress, int channel);
Frame BuildSetBaudFrame(uint8_t busAddress, uint8_t baudCode);
Frame BuildSetParityFrame(uint8_t busAddress, uint8_t parityCode);
Frame BuildSetAddressFrame(uint8_t currentAddress, uint8_t newAddress);

// True when the last two bytes are the CRC of the ones before them.
bool HasValidCrc(std::span<const uint8_t> reply);

// Sign byte (nonzero: negative), then a 24-bit magnitude, high byte first; times scale.
float DecodeChannelField(std::span<const uint8_t, kChannelFieldSize> field, float scale);

// Writes floor(byteCount / 4) fields, never more than the table holds; the rest keep their
// values. Returns how many entries were written.
int DecodeReadAllData(std::span<const uint8_t> data, int byteCount, float scale,
                      ChannelTable& values);

}  // namespace tarvix
