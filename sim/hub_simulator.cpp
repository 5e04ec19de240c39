// The hub's side of the line: framing the requests, deciding the answers, sending them.
#include "sim/hub_simulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "sim/internal.h"

namespace tarvix::sim {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kHubByteCount = 240;  // all 60 channels, whatever the request asks
constexpr int kMaxReadRegisters = 125;
constexpr auto kTurnaround = 1ms;
constexpr auto kLateBy = 250ms;
// Paced replies go out in pieces of about this much wire time: fine enough that the first
// bytes arrive when a real line would deliver them, coarse enough to cost little CPU.
constexpr auto kPaceSlice = 2ms;
// A client that reads nothing for this long loses the rest of a reply.
constexpr auto kWriteBudget = 1s;

// Two bytes of the request as one number, high byte first as in Modbus: 0x00 0x78 is 120. The
// caller sees to it that `at + 1` lies within the frame.
uint16_t Field(const Frame& frame, std::size_t at) {
  return static_cast<uint16_t>((frame[at] << 8) | frame[at + 1]);
}

// What the serving thread does about one request once it has decided.
struct Answer {
  // Empty means that nothing is sent; Transmit then returns at once and the request still counts
  // as handled.
  std::vector<uint8_t> bytes;
  std::chrono::milliseconds delay{0};
  uint32_t baud = 38400;  // the line speed the answer goes out at
  Fault fault = Fault::kNone;
  // Settings take effect after the echo, which still goes out at the old ones.
  std::optional<uint8_t> newAddress;
  std::optional<uint32_t> newBaud;
  std::optional<uint8_t> newParity;
};

}  // namespace

// The hub's state and its serving thread. A request runs from Serve through ReadMaster into the
// inbox, is cut out by ProcessInbox, and goes to Handle, which has Decide work out an answer under
// `mutex`, sends it without that lock, and then applies any new settings. The test controls change
// the same state under `mutex`, so a change shows from the next request decided.
struct HubSimulator::Impl {
  // The members below read `options`, not `initial`, which has been moved from. This needs
  // `options` declared before them, since members are initialised in the order of declaration.
  explicit Impl(HubOptions initial)
      : options(std::move(initial)),
        address(options.address),
        baud(options.baud),
        parityCode(options.parityCode),
        motion(options.seed),
        faultRandom(options.seed, 0xfa17),
        scriptRandom(options.seed, 0x5c21),
        faults(options.faults),
        started(Clock::now()) {}

  void Serve();
  bool ReadMaster();
  void ProcessInbox(Clock::time_point arrived);
  void Handle(const Frame& frame, Clock::time_point arrived);
  Answer Decide(const Frame& frame);
  Answer ReadAll(const Frame& frame);
  Answer Write(const Frame& frame);
  bool Transmit(const Answer& answer, Clock::time_point arrived);
  bool WriteAll(std::span<const uint8_t> bytes);
  bool WaitUntil(Clock::time_point deadline) const;
  [[gnu::format(printf, 2, 3)]] void Log(const char* format, ...) const;

  // Constant after construction, so both threads read it without a lock.
  const HubOptions options;
  Pty pty;
  LinkClaim linkClaim;  // guarded by writeMutex, as the pty
  // An eventfd that Stop writes and nobody reads. It therefore stays readable, and every later
  // wait of the serving thread ends at once too. -1 while not running.
  int wakeFd = -1;
  std::thread thread;
  std::string slavePath;

  // Guards the hub's state and the test controls; never held while waiting or writing.
  mutable std::mutex mutex;
  // Notified by Handle after each request; WaitForRequests sleeps on it.
  mutable std::condition_variable handled;
  uint8_t address;
  uint32_t baud;
  uint8_t parityCode;
  HubStats stats;
  std::deque<Frame> received;
  ChannelMotion motion;
  // Apart from scriptRandom, so that drawing faults does not shift the noise of the scripted
  // channels.
  Random faultRandom;
  // A scripted channel's reading, from when its script was set, less the reading it had at
  // its last zero.
  struct Playing {
    ChannelScript script;
    Clock::time_point start;
    int32_t zero = 0;
  };
  // By channel less one. A script here takes the place of the channel's motion, pinned or not.
  std::array<std::optional<Playing>, kChannelCount> scripts;
  Random scriptRandom;
  std::optional<int> byteCountOverride;
  bool silent = false;
  FaultRates faults;
  std::chrono::milliseconds replyDelay{0};
  std::vector<int32_t> lastSent;
  std::vector<std::unordered_set<int32_t>> sentByChannel;

  // One writer on the master at a time (the serving thread, SendUnasked), so nothing is
  // written into the middle of a paced reply. Also guards opening and closing the pty.
  std::mutex writeMutex;

  // Serving thread only.
  std::vector<uint8_t> inbox;
  bool resyncing = false;
  std::size_t dropped = 0;

  const Clock::time_point started;
};

// Formats twice, first for the length and then into a string of that size. The first pass uses up
// its argument list, hence the copy.
void HubSimulator::Impl::Log(const char* format, ...) const {
  if (!options.verbose) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  // One write per line, so lines of the two threads do not interleave.
  std::fprintf(stderr, "hubsim %9.3f %s\n", seconds, text.c_str());
}

// Sleeps until the deadline and returns true, or false as soon as Stop wakes it or the wait itself
// fails. Interrupted waits go round again with the time that is left, so signals do not shorten
// them.
bool HubSimulator::Impl::WaitUntil(Clock::time_point deadline) const {
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return true;
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(nanos / 1000000000),
                           static_cast<long>(nanos % 1000000000)};
    pollfd wake{wakeFd, POLLIN, 0};
    const int ready = ::ppoll(&wake, 1, &timeout, nullptr);
    if (ready > 0) return false;  // Stop()
    if (ready < 0 && errno != EINTR) return false;
  }
}

// The serving thread's loop; it ends on the wake descriptor or when poll fails. Even after such a
// failure the thread is still joinable, so Stop has to be called to close the pty.
void HubSimulator::Impl::Serve() {
  for (;;) {
    pollfd fds[3] = {
        {wakeFd, POLLIN, 0}, {pty.master(), POLLIN, 0}, {pty.clientEvents(), POLLIN, 0}};
    const int ready = ::poll(fds, 3, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Log("poll: %s; serving stops", std::strerror(errno));
      return;
    }
    // Looked at first, so a stop wins over requests that are waiting.
    if (fds[0].revents) return;
    if (fds[2].revents & POLLIN) pty.OnClientEvents();
    if (fds[1].revents & POLLIN) {
      // Taken before reading and parsing, so the time these take is not added to the paced reply's
      // start.
      const auto arrived = Clock::now();
      const bool open = ReadMaster();
      ProcessInbox(arrived);
      if (open) continue;
    }
    if (fds[1].revents & (POLLHUP | POLLERR)) {
      // Cannot happen while our own descriptor holds the slave open; should it, do not spin.
      if (!WaitUntil(Clock::now() + 50ms)) return;
    }
  }
}

// Empties the master into the inbox and returns true once there is nothing more to read. The loop
// ends on EAGAIN, so the master must be non-blocking, or the last read would hang the thread.
bool HubSimulator::Impl::ReadMaster() {
  uint8_t buffer[512];
  for (;;) {
    const ssize_t got = ::read(pty.master(), buffer, sizeof buffer);
    if (got > 0) {
      inbox.insert(inbox.end(), buffer, buffer + got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    return false;  // EIO: no slave descriptor open at all
  }
}

// Cuts whole frames off the inbox and leaves fewer than eight bytes for the next read. With 3
// stray bytes, a request and 2 more bytes, it slides 3 times, handles the request, erases 11 bytes
// and keeps 2. Called without `mutex`, which Handle takes itself.
void HubSimulator::Impl::ProcessInbox(Clock::time_point arrived) {
  std::size_t at = 0;
  while (inbox.size() - at >= kFrameSize) {
    const std::span<const uint8_t> window(inbox.data() + at, kFrameSize);
    if (!HasValidCrc(window)) {
      // Slide one byte at a time until eight bytes check out again.
      if (!resyncing) {
        resyncing = true;
        dropped = 0;
        {
          std::lock_guard lock(mutex);
          ++stats.badRequests;
        }
        Log("rx %s  bad CRC, resynchronising", HexDump(window).c_str());
      }
      ++dropped;
      ++at;
      continue;
    }
    if (resyncing) Log("resynchronised after dropping %zu bytes", dropped);
    resyncing = false;
    Frame frame;
    std::copy(window.begin(), window.end(), frame.begin());
    at += kFrameSize;
    Handle(frame, arrived);
  }
  inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(at));
}

// New settings wait until Transmit is done, so that the echo leaves at the old ones. They take
// effect even when the echo was dropped for want of a client. When a wait in Transmit is cut
// short, they are not applied and the request is not counted.
void HubSimulator::Impl::Handle(const Frame& frame, Clock::time_point arrived) {
  const Answer answer = Decide(frame);
  if (!Transmit(answer, arrived)) return;  // stopping
  std::lock_guard lock(mutex);
  if (answer.newAddress) address = *answer.newAddress;
  if (answer.newBaud) baud = *answer.newBaud;
  if (answer.newParity) parityCode = *answer.newParity;
  if (answer.newAddress || answer.newBaud || answer.newParity) {
    ++stats.settingsApplied;
    Log("now at address %u, %u baud, %s", address, baud, DescribeParityCode(parityCode).data());
  }
  // Counts every frame with a good CRC, also those left unanswered for a wrong address, wrong line
  // settings or silence. It comes last, so whoever waits for the count finds the reply sent and
  // the settings in force.
  ++stats.requests;
  handled.notify_all();
}

// Holds `mutex` throughout, and ReadAll and Write run under it: they must neither lock it again
// nor wait or write to the pty. The checks go from the line to the address to the function, and
// the first that fails decides the outcome.
Answer HubSimulator::Impl::Decide(const Frame& frame) {
  std::lock_guard lock(mutex);
  const std::string hex = HexDump(frame);
  std::string seen;
  // Client and hub at different line settings: on a real line the hub would see framing
  // errors, never this frame.
  if (!pty.LineMatches(baud, parityCode, &seen)) {
    ++stats.mismatchedLine;
    Log("rx %s  line mismatch: client at %s, hub at %u %s", hex.c_str(), seen.c_str(), baud,
        DescribeParityCode(parityCode).data());
    return {};
  }
  if (frame[0] != address) {
    ++stats.ignoredOtherAddress;
    Log("rx %s  for address %u, not this hub (%u)", hex.c_str(), frame[0], address);
    return {};
  }
  // Only frames that reach this hub are kept, including those it then ignores as silent or
  // unknown. The oldest goes when there are more than framesKept.
  received.push_back(frame);
  if (received.size() > options.framesKept) received.pop_front();
  if (silent) {
    Log("rx %s  silent", hex.c_str());
    return {};
  }
  switch (frame[1]) {
    case kReadHoldingRegisters:
      return ReadAll(frame);
    case kWriteSingleRegister:
      return Write(frame);
    default:
      ++stats.badRequests;
      Log("rx %s  unknown function 0x%02X, ignored", hex.c_str(), frame[1]);
      return {};
  }
}

// Builds the reply to a read-all and draws its fault. Refusals return before the motion advances
// or a fault is drawn, so a bad request changes neither the probes nor the fault sequence.
Answer HubSimulator::Impl::ReadAll(const Frame& frame) {
  Answer answer;
  answer.baud = baud;
  answer.delay = replyDelay;
  const std::string hex = HexDump(frame);
  const uint16_t first = Field(frame, 2);
  const uint16_t registers = Field(frame, 4);
  if (first != kReadAllRegister) {
    ++stats.badRequests;
    Log("rx %s  read of register 0x%04X, which the hub does not have", hex.c_str(), first);
    answer.bytes = BuildExceptionReply(address, kReadHoldingRegisters, kIllegalDataAddress);
    return answer;
  }
  int byteCount = kHubByteCount;
  // The override wins over strictCount. Without either, the hub sends 240 bytes whatever was
  // asked; with strictCount 2 registers give 8 bytes, which is two channels.
  if (byteCountOverride) {
    byteCount = *byteCountOverride;
  } else if (options.strictCount) {
    if (registers == 0 || registers > kMaxReadRegisters) {
      ++stats.badRequests;
      Log("rx %s  %u registers asked, outside 1..%d", hex.c_str(), registers, kMaxReadRegisters);
      answer.bytes = BuildExceptionReply(address, kReadHoldingRegisters, kIllegalDataValue);
      return answer;
    }
    byteCount = 2 * registers;
  }
  // Probes move one step per read, not with time, so how far they get depends on the number of
  // polls. Scripts follow the clock instead.
  motion.Advance();
  Readings readings = motion.Current();
  const auto now = Clock::now();
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    if (!scripts[i]) continue;
    const Playing& playing = *scripts[i];
    const int32_t noise = playing.script.noise;
    // Noise is drawn evenly about the script's value: with noise 3, Below(7) gives 0 to 6, less 3
    // is -3 to 3. Summed in 64 bits and clamped afterwards, so that a large zero or noise cannot
    // carry the reading out of range.
    const int64_t counts =
        int64_t{playing.script.CountsAt(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - playing.start))} +
        (noise > 0 ? scriptRandom.Below(2 * noise + 1) - noise : 0) - playing.zero;
    readings[i] = static_cast<int32_t>(std::clamp<int64_t>(counts, -kMaxMagnitude, kMaxMagnitude));
  }
  answer.fault = DrawFault(faults, faultRandom);
  answer.bytes = ApplyFault(answer.fault, BuildReadAllReply(address, readings, byteCount), address,
                            faultRandom);
  switch (answer.fault) {
    case Fault::kNone:
      break;
    case Fault::kNoReply:
      ++stats.faults.noReply;
      break;
    case Fault::kGarbage:
      ++stats.faults.garbage;
      break;
    case Fault::kFlipBit:
      ++stats.faults.flipBit;
      break;
    case Fault::kTruncate:
      ++stats.faults.truncate;
      break;
    case Fault::kException:
      ++stats.faults.exception;
      break;
    case Fault::kLate:
      ++stats.faults.late;
      // Added to the reply delay in force, so with a delay of 100 ms a late reply waits 350 ms.
      answer.delay += std::chrono::duration_cast<std::chrono::milliseconds>(kLateBy);
      break;
  }
  if (answer.fault != Fault::kNone) ++stats.faultsInjected;
  // After kNoReply and kException, lastSent and sentByChannel stay as they were. The other faults
  // count as answered, and what is stored is the readings as they were before the fault.
  if (answer.fault != Fault::kNoReply && answer.fault != Fault::kException) {
    ++stats.readAllAnswered;
    lastSent.assign(readings.begin(), readings.end());
    if (options.logSent) {
      sentByChannel.resize(readings.size());
      // Only the fields the byte count put on the wire.
      const std::size_t fields = std::min<std::size_t>(readings.size(), byteCount / 4);
      for (std::size_t i = 0; i < fields; ++i) sentByChannel[i].insert(readings[i]);
    }
  }
  Log("rx %s  read-all, %d bytes%s%s", hex.c_str(), byteCount,
      answer.fault == Fault::kNone ? "" : ", fault: ",
      answer.fault == Fault::kNone ? "" : FaultName(answer.fault));
  return answer;
}

// Answers a register write. Zeroing a channel happens here at once, under the lock, while address,
// baud and parity are only noted in the answer for Handle to apply. No faults are drawn for
// writes.
Answer HubSimulator::Impl::Write(const Frame& frame) {
  Answer answer;
  answer.baud = baud;
  answer.delay = replyDelay;
  const std::string hex = HexDump(frame);
  const uint16_t reg = Field(frame, 2);
  const uint16_t value = Field(frame, 4);
  // Modbus answers a register write with an echo of the request.
  const std::vector<uint8_t> echo(frame.begin(), frame.end());
  const auto refuse = [&](uint8_t code, const char* why) {
    ++stats.badRequests;
    Log("rx %s  %s", hex.c_str(), why);
    answer.bytes = BuildExceptionReply(address, kWriteSingleRegister, code);
    return answer;
  };
  // Each channel has two registers and is zeroed through the first: register 4 is channel 3,
  // register 118 is channel 60, and odd registers are refused.
  if (reg < 2 * kChannelCount) {
    if (reg % 2 != 0) {
      return refuse(kIllegalDataAddress, "write to the second register of a channel");
    }
    const int channel = reg / 2 + 1;
    const bool zeroed = value == options.zeroValue;
    if (zeroed) {
      // The motion is zeroed even under a script, so the channel is also zeroed once the script is
      // taken away.
      motion.Zero(channel - 1);
      if (auto& playing = scripts[static_cast<std::size_t>(channel - 1)]) {
        // Taken without the noise, so readings after a zero scatter about 0 instead of being off
        // by one random draw.
        playing->zero = playing->script.CountsAt(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - playing->start));
      }
      ++stats.zeroEchoed;
      Log("rx %s  zero channel %d", hex.c_str(), channel);
    } else {
      Log("rx %s  channel %d written with 0x%04X, not the zero value 0x%04X: not zeroed",
          hex.c_str(), channel, value, options.zeroValue);
    }
    answer.bytes = echo;
    // Replies with the register's value after the write, 0 for a zeroed channel, in place of the
    // echo. The frame is built anew because another value needs another CRC.
    if (options.echoReadBack) {
      const Frame readBack =
          BuildRequestFrame(frame[0], kWriteSingleRegister, reg, zeroed ? 0 : value);
      answer.bytes.assign(readBack.begin(), readBack.end());
    }
    return answer;
  }
  switch (reg) {
    case kAddressRegister:
      // Checked before the cast, which would turn 257 into 1.
      if (value < 1 || value > 254) return refuse(kIllegalDataValue, "address outside 1..254");
      answer.newAddress = static_cast<uint8_t>(value);
      break;
    case kBaudRegister:
      answer.newBaud = BaudForCode(value);
      if (!answer.newBaud) return refuse(kIllegalDataValue, "baud code outside 0..2");
      break;
    case kParityRegister:
      if (value > 2) return refuse(kIllegalDataValue, "parity code outside 0..2");
      answer.newParity = static_cast<uint8_t>(value);
      break;
    default:
      return refuse(kIllegalDataAddress, "write to a register the hub does not have");
  }
  Log("rx %s  settings write, echo at the old settings first", hex.c_str());
  answer.bytes = echo;
  return answer;
}

// Returns false only when a wait was cut short. A reply that is empty, has no client or is given
// up halfway returns true, so Handle goes on to apply settings and count.
bool HubSimulator::Impl::Transmit(const Answer& answer, Clock::time_point arrived) {
  if (answer.bytes.empty()) return true;
  auto start = Clock::now();
  // The pty hands the request over at once; a real line takes its wire time to deliver it.
  if (options.pace) {
    // The later of the two: a request handled late is answered at once and not at a moment already
    // past.
    start = std::max(start, arrived + WireTime(kFrameSize, answer.baud) + kTurnaround);
  }
  start += answer.delay;
  if (!WaitUntil(start)) return false;
  // A client's open comes before its request, so one that is there to hear this is counted.
  pty.OnClientEvents();
  if (!pty.HasClient()) {
    Log("tx %s  dropped: no client on the line", HexDump(answer.bytes).c_str());
    return true;
  }
  // Held until the last piece is out, so SendUnasked waits for a whole paced reply. `mutex` is
  // free meanwhile, and the test controls do not block.
  std::lock_guard lock(writeMutex);
  Log("tx %s", HexDump(answer.bytes).c_str());
  const std::span<const uint8_t> bytes(answer.bytes);
  if (!options.pace) {
    WriteAll(bytes);
    return true;
  }
  // Bytes per piece, at least one. If a byte took 260 us, 2 ms would hold 7. The floor of 1 us
  // keeps a very fast line from dividing by zero.
  const auto slice = std::max<std::size_t>(
      1, static_cast<std::size_t>(kPaceSlice / std::max(WireTime(1, answer.baud), 1us)));
  // Each piece is written when its last byte would have arrived on the wire.
  for (std::size_t at = 0; at < bytes.size(); at += slice) {
    const std::size_t end = std::min(bytes.size(), at + slice);
    if (!WaitUntil(start + WireTime(end, answer.baud))) return false;
    if (!WriteAll(bytes.subspan(at, end - at))) break;
  }
  return true;
}

// Writes all the bytes or gives up with false. The caller holds writeMutex. The deadline is set
// once for the call, so each piece of a paced reply gets its own second.
bool HubSimulator::Impl::WriteAll(std::span<const uint8_t> bytes) {
  const auto deadline = Clock::now() + kWriteBudget;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t wrote = ::write(pty.master(), bytes.data() + sent, bytes.size() - sent);
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN) {
      Log("write: %s; %zu bytes dropped", std::strerror(errno), bytes.size() - sent);
      return false;
    }
    // The slave's input queue is full: nobody is reading it.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      Log("the client reads nothing; %zu bytes dropped", bytes.size() - sent);
      return false;
    }
    pollfd fds[2] = {{pty.master(), POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left.count())) > 0 && fds[1].revents) return false;
  }
  return true;
}

HubSimulator::HubSimulator(HubOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

// The serving thread uses Impl, so it must be joined before impl_ goes.
HubSimulator::~HubSimulator() {
  Stop();
}

// Opens the pty, claims and makes the link, creates the wake descriptor and starts the thread, in
// that order; a step that fails undoes those before it. Address, baud and parity come from the
// state and not from the options, so a hub started again keeps what clients wrote to it.
bool HubSimulator::Start(std::string* error) {
  Impl& s = *impl_;
  if (s.thread.joinable()) {
    if (error) *error = "the simulator is already running";
    return false;
  }
  uint8_t address;
  uint32_t baud;
  uint8_t parity;
  {
    // Copied out under `mutex` and released before writeMutex is taken, so the two locks are not
    // held together.
    std::lock_guard lock(s.mutex);
    address = s.address;
    baud = s.baud;
    parity = s.parityCode;
  }
  {
    std::lock_guard lock(s.writeMutex);
    if (!s.pty.Open(baud, parity, error)) return false;
    if (!s.options.link.empty() && (!s.linkClaim.Take(s.options.link, error) ||
                                    !MakeLink(s.options.link, s.pty.slavePath(), error))) {
      s.linkClaim.Release();
      s.pty.Close();
      return false;
    }
    s.slavePath = s.pty.slavePath();
    s.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.wakeFd < 0) {
      if (error) *error = std::string("eventfd: ") + std::strerror(errno);
      s.pty.Close();
      if (!s.options.link.empty()) RemoveLink(s.options.link, s.slavePath);
      s.linkClaim.Release();
      return false;
    }
  }
  // Drops half a request left from an earlier run. It needs no lock, as the serving thread does
  // not exist yet.
  s.inbox.clear();
  s.resyncing = false;
  try {
    s.thread = std::thread([&s] { s.Serve(); });
  } catch (const std::system_error& failure) {
    if (error) *error = std::string("serving thread: ") + failure.what();
    std::lock_guard lock(s.writeMutex);
    s.pty.Close();
    ::close(s.wakeFd);
    s.wakeFd = -1;
    if (!s.options.link.empty()) RemoveLink(s.options.link, s.slavePath);
    s.linkClaim.Release();
    return false;
  }
  s.Log("serving %s%s%s at address %u, %u baud, %s", s.slavePath.c_str(),
        s.options.link.empty() ? "" : " as ", s.options.link.c_str(), address, baud,
        DescribeParityCode(parity).data());
  return true;
}

// Does nothing when not running, so it may be called twice and again by the destructor.
void HubSimulator::Stop() {
  Impl& s = *impl_;
  if (!s.thread.joinable()) return;
  const uint64_t one = 1;
  while (::write(s.wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  s.thread.join();
  // Taken only after the join: the serving thread may be waiting for this lock in Transmit, and
  // holding it here would leave both waiting for ever. It also keeps the descriptors open until a
  // SendUnasked under way is done.
  std::lock_guard lock(s.writeMutex);
  s.pty.Close();
  if (!s.options.link.empty()) RemoveLink(s.options.link, s.slavePath);
  s.linkClaim.Release();
  ::close(s.wakeFd);
  s.wakeFd = -1;
  s.Log("stopped");
}

// Empty until Start has opened a pty, and kept after Stop. It is a reference, and the next Start
// assigns to it, so copy the path if it must last.
const std::string& HubSimulator::SlavePath() const {
  return impl_->slavePath;
}

HubStats HubSimulator::Stats() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stats;
}

std::vector<Frame> HubSimulator::ReceivedFrames() const {
  std::lock_guard lock(impl_->mutex);
  return {impl_->received.begin(), impl_->received.end()};
}

uint8_t HubSimulator::Address() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->address;
}

uint32_t HubSimulator::Baud() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->baud;
}

uint8_t HubSimulator::ParityCode() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->parityCode;
}

// Channels count from 1 and others are ignored. A script on the channel hides the pinned value
// until it is removed.
void HubSimulator::SetChannelCounts(int channel, int32_t counts) {
  if (channel < 1 || channel > kChannelCount) return;
  std::lock_guard lock(impl_->mutex);
  impl_->motion.Pin(channel - 1, counts);
}

// Starts the script now with no zero, in place of any on that channel. One without steps removes
// it, and the channel shows its motion again.
void HubSimulator::PlayScript(ChannelScript script) {
  if (script.channel < 1 || script.channel > kChannelCount) return;
  std::lock_guard lock(impl_->mutex);
  auto& playing = impl_->scripts[static_cast<std::size_t>(script.channel - 1)];
  if (script.steps.empty()) {
    playing.reset();
    return;
  }
  playing = Impl::Playing{std::move(script), Clock::now(), 0};
}

void HubSimulator::SetByteCountOverride(std::optional<int> count) {
  // The reply carries its byte count in a single byte.
  if (count) count = std::clamp(*count, 0, 255);
  std::lock_guard lock(impl_->mutex);
  impl_->byteCountOverride = count;
}

// Requests are still kept and counted while silent; only the answers stop.
void HubSimulator::SetSilent(bool silent) {
  std::lock_guard lock(impl_->mutex);
  impl_->silent = silent;
}

void HubSimulator::SetFaults(FaultRates rates) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults = rates;
}

// Applies to reads and writes alike, refusals included. An answer already decided keeps the delay
// it was given.
void HubSimulator::SetReplyDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->replyDelay = std::max(delay, std::chrono::milliseconds(0));
}

// Goes out at once, with no pacing and no check of the line settings or for a client. Does nothing
// while the pty is closed.
void HubSimulator::SendUnasked(std::vector<uint8_t> bytes) {
  Impl& s = *impl_;
  std::lock_guard lock(s.writeMutex);
  if (s.pty.master() < 0) return;
  s.Log("tx %s  unasked", HexDump(bytes).c_str());
  s.WriteAll(bytes);
}

// Empty unless logSent is set and a read has been answered.
std::vector<std::unordered_set<int32_t>> HubSimulator::SentCountsByChannel() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->sentByChannel;
}

// All the channels' readings from the last answered read, even those its byte count left out.
std::vector<int32_t> HubSimulator::LastSentCounts() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastSent;
}

// `count` is the total since construction, not since this call: to wait for one more, pass
// Stats().requests + 1 as read before sending. Returns false when the time runs out first.
bool HubSimulator::WaitForRequests(uint64_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->handled.wait_for(lock, timeout, [&] { return impl_->stats.requests >= count; });
}

}  // namespace tarvix::sim
