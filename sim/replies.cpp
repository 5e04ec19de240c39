// The hub's replies and the ways the fault injection spoils them. Pure byte work.
#include <algorithm>

#include "sim/internal.h"

namespace tarvix::sim {
namespace {

void AppendCrc(std::vector<uint8_t>& frame) {
  const uint16_t crc = Crc16Modbus(frame);
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
}

}  // namespace

void EncodeChannelField(int32_t counts, std::span<uint8_t, kChannelFieldSize> out) {
  const uint32_t magnitude =
      counts < 0 ? static_cast<uint32_t>(-int64_t{counts}) : static_cast<uint32_t>(counts);
  out[0] = counts < 0 ? 0x01 : 0x00;
  out[1] = static_cast<uint8_t>(magnitude >> 16);
  out[2] = static_cast<uint8_t>(magnitude >> 8);
  out[3] = static_cast<uint8_t>(magnitude);
}

std::vector<uint8_t> BuildReadAllReply(uint8_t address, const Readings& counts, int byteCount) {
  // A byte count is one byte; room for 63 whole fields and a partial one.
  std::array<uint8_t, 256> data{};
  for (std::size_t i = 0; i < counts.size(); ++i) {
    EncodeChannelField(counts[i],
                       std::span(data).subspan(i * kChannelFieldSize).first<kChannelFieldSize>());
  }
  const auto n = static_cast<std::size_t>(byteCount);
  // Sized up front: GCC 12 at -O2 mistakes an insert after a 3-byte list for an overflow.
  std::vector<uint8_t> reply(kReadAllHeaderSize + n);
  reply[0] = address;
  reply[1] = kReadHoldingRegisters;
  reply[2] = static_cast<uint8_t>(n);
  std::copy_n(data.begin(), n, reply.begin() + kReadAllHeaderSize);
  AppendCrc(reply);
  return reply;
}

std::vector<uint8_t> BuildExceptionReply(uint8_t address, uint8_t function, uint8_t code) {
  std::vector<uint8_t> reply{address, static_cast<uint8_t>(function | kExceptionFlag), code};
  AppendCrc(reply);
  return reply;
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kNone:
      return "none";
    case Fault::kNoReply:
      return "no reply";
    case Fault::kGarbage:
      return "garbage";
    case Fault::kFlipBit:
      return "flipped bit";
    case Fault::kTruncate:
      return "truncated";
    case Fault::kException:
      return "exception";
    case Fault::kLate:
      return "late";
  }
  return "?";
}

Fault DrawFault(const FaultRates& rates, Random& random) {
  // One draw per request, whatever the rates, so the sequence of faults depends on the seed
  // and the request count only.
  const double draw = random.Uniform();
  const std::pair<double, Fault> table[] = {
      {rates.noReply, Fault::kNoReply},     {rates.garbage, Fault::kGarbage},
      {rates.flipBit, Fault::kFlipBit},     {rates.truncate, Fault::kTruncate},
      {rates.exception, Fault::kException}, {rates.late, Fault::kLate},
  };
  double edge = 0;
  for (const auto& [rate, fault] : table) {
    edge += rate;
    if (draw < edge) return fault;
  }
  return Fault::kNone;
}

std::vector<uint8_t> ApplyFault(Fault fault, std::vector<uint8_t> reply, uint8_t address,
                                Random& random) {
  switch (fault) {
    case Fault::kNoReply:
      return {};
    case Fault::kGarbage: {
      // Never the address, so a client synchronising on it still finds the real reply.
      std::vector<uint8_t> noisy;
      const int count = 1 + random.Below(16);
      while (static_cast<int>(noisy.size()) < count) {
        const auto byte = static_cast<uint8_t>(random.Next());
        if (byte != address) noisy.push_back(byte);
      }
      noisy.insert(noisy.end(), reply.begin(), reply.end());
      return noisy;
    }
    case Fault::kFlipBit: {
      // Past the header, so the client reads the whole reply and then finds the CRC wrong.
      const int at = static_cast<int>(kReadAllHeaderSize) +
                     random.Below(static_cast<int>(reply.size() - kReadAllHeaderSize));
      reply[static_cast<std::size_t>(at)] ^= static_cast<uint8_t>(1u << random.Below(8));
      return reply;
    }
    case Fault::kTruncate:
      reply.resize(static_cast<std::size_t>(1 + random.Below(static_cast<int>(reply.size()) - 1)));
      return reply;
    case Fault::kException:
      return BuildExceptionReply(address, kReadHoldingRegisters, kServerDeviceFailure);
    case Fault::kNone:
    case Fault::kLate:
      break;
  }
  return reply;
}

}  // namespace tarvix::sim
