// The publisher over libmosquitto's C API, its client driven by our own loop: a wait on the
// client's socket and on a wake-up that Enqueue and Stop send, then the library's read, write
// and housekeeping steps. No library thread, so the same loop serves a library built without
// threads (Windows), and a new message goes out at once instead of at the next tick. The
// library's functions come from its table (publish/mosquitto_library.h), made by the first
// publisher.
#include <algorithm>
#include <cerrno>
#include <deque>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "publish/mosquitto_library.h"
#include "publish/publisher.h"
#include "publish/socket_wait.h"

namespace tarvix::publish {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveSeconds = 30;
// The library pings within its keep-alive only when its housekeeping runs this often.
constexpr std::chrono::milliseconds kHousekeeping{1000};

// Why a connection is away, in words and by kind.
struct Trouble {
  BrokerProblem problem;
  std::string reason;
};

// What a failed step of the library means to an operator.
Trouble DescribeError(const MosquittoLibrary& lib, int rc, int savedErrno) {
  if (rc == MOSQ_ERR_ERRNO) return {SocketProblem(savedErrno), DescribeSocketError(savedErrno)};
  if (rc == MOSQ_ERR_EAI) return {BrokerProblem::kHostNotFound, "host not found"};
  if (rc == MOSQ_ERR_CONN_LOST) return {BrokerProblem::kLost, "connection lost"};
  if (rc == MOSQ_ERR_TLS) return {BrokerProblem::kTls, "TLS failed (certificate or handshake)"};
  return {BrokerProblem::kOther, lib.mosquitto_strerror(rc)};
}

}  // namespace

struct Publisher::Impl {
  Impl(PublisherOptions o, const MosquittoLibrary* l) : lib(l), options(std::move(o)) {}

  enum class Phase { kWaiting, kConnecting, kOnline };

  const MosquittoLibrary* const lib;  // null when the library could not be loaded
  const PublisherOptions options;
  SocketWait wait;

  // Shared with Enqueue and Status.
  mutable std::mutex mutex;
  std::deque<std::string> queue;
  std::deque<std::string> parts;
  PublisherStatus status;
  bool stopRequested = false;

  std::thread thread;
  std::once_flag stopOnce;

  // The publisher's thread only.
  mosquitto* client = nullptr;
  Phase phase = Phase::kWaiting;
  bool addressGiven = false;  // after the first connect, the library keeps the address
  Clock::time_point due{};    // the next attempt while waiting, the time-out while connecting
  std::chrono::milliseconds pause = kFirstPause;
  std::set<int> partMids;  // parts sent and not yet acknowledged
  // Polls handed to the library and not yet written: a lost connection discards them unsaid.
  std::size_t pollsInLibrary = 0;
  int onlineMid = -1;
  int offlineMid = -1;
  bool offlineTaken = false;

  void SetState(BrokerState state, Trouble trouble) {
    std::lock_guard lock(mutex);
    status.state = state;
    status.problem = trouble.problem;
    status.reason = std::move(trouble.reason);
  }

  // The polls the library still held are gone with the connection (its reconnect drops them).
  void DropPollsInLibrary() {
    std::lock_guard lock(mutex);
    status.dropped += pollsInLibrary;
    pollsInLibrary = 0;
  }

  void Away(Trouble trouble) {
    DropPollsInLibrary();
    phase = Phase::kWaiting;
    due = Clock::now() + pause;
    pause = std::min(pause * 2, kLongestPause);
    SetState(BrokerState::kAway, std::move(trouble));
  }

  void Attempt() {
    {
      std::lock_guard lock(mutex);
      ++status.attempts;
      status.state = BrokerState::kConnecting;
    }
    errno = 0;
    const int rc = addressGiven
                       ? lib->mosquitto_reconnect_async(client)
                       : lib->mosquitto_connect_async(client, options.broker.host.c_str(),
                                                      options.broker.port, kKeepAliveSeconds);
    addressGiven = true;
    if (rc != MOSQ_ERR_SUCCESS) {
      Away(DescribeError(*lib, rc, errno));
      return;
    }
    phase = Phase::kConnecting;
    due = Clock::now() + options.connectTimeout;
  }

  void Connected(int rc) {
    if (rc != 0) {
      // 4 bad user name or password, 5 not authorised: both a refused login.
      Away(rc == 4 || rc == 5 ? Trouble{BrokerProblem::kNotAuthorised, "not authorised"}
                              : Trouble{BrokerProblem::kOther, lib->mosquitto_connack_string(rc)});
      return;
    }
    phase = Phase::kOnline;
    pause = kFirstPause;
    lib->mosquitto_publish(client, &onlineMid, StatusTopic(options.prefix).c_str(), 6, "online", 1,
                           true);
    SetState(BrokerState::kOnline, {BrokerProblem::kNone, ""});
  }

  void Published(int mid) {
    if (mid == offlineMid) {
      offlineTaken = true;
    } else if (partMids.erase(mid) != 0) {
      std::lock_guard lock(mutex);
      ++status.partsSent;
    } else if (mid != onlineMid) {
      std::lock_guard lock(mutex);
      ++status.sent;
      // Never below nought: one already counted dropped with a lost connection may still go.
      if (pollsInLibrary > 0) --pollsInLibrary;
    }
  }

  // Publishes everything queued; false when the connection failed meanwhile. What was not
  // taken goes back before what came since, the oldest dropped beyond the queue's bound.
  bool SendQueued() {
    std::deque<std::string> batch;
    std::deque<std::string> partBatch;
    {
      std::lock_guard lock(mutex);
      batch.swap(queue);
      partBatch.swap(parts);
    }
    // QoS 1: the library keeps a part until the broker acknowledges it, across a reconnect.
    const std::string partTopic = PartTopic(options.prefix);
    for (; !partBatch.empty(); partBatch.pop_front()) {
      const std::string& payload = partBatch.front();
      int mid = 0;
      errno = 0;
      const int rc =
          lib->mosquitto_publish(client, &mid, partTopic.c_str(), static_cast<int>(payload.size()),
                                 payload.data(), 1, false);
      if (rc != MOSQ_ERR_SUCCESS) {
        Away(DescribeError(*lib, rc, errno));
        std::lock_guard lock(mutex);
        parts.insert(parts.begin(), std::make_move_iterator(partBatch.begin()),
                     std::make_move_iterator(partBatch.end()));
        queue.insert(queue.begin(), std::make_move_iterator(batch.begin()),
                     std::make_move_iterator(batch.end()));
        for (; queue.size() > options.queueCapacity; queue.pop_front()) ++status.dropped;
        return false;
      }
      partMids.insert(mid);
    }
    const std::string topic = PollTopic(options.prefix);
    for (; !batch.empty(); batch.pop_front()) {
      const std::string& payload = batch.front();
      // Counted first: the library may write it, and say so, before its publish returns.
      ++pollsInLibrary;
      errno = 0;
      const int rc =
          lib->mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                 payload.data(), 0, false);
      if (rc != MOSQ_ERR_SUCCESS) {
        --pollsInLibrary;
        Away(DescribeError(*lib, rc, errno));
        std::lock_guard lock(mutex);
        queue.insert(queue.begin(), std::make_move_iterator(batch.begin()),
                     std::make_move_iterator(batch.end()));
        for (; queue.size() > options.queueCapacity; queue.pop_front()) ++status.dropped;
        return false;
      }
    }
    return true;
  }

  // One round of waiting on the socket and the wake-up, then the library's steps.
  void Step(Clock::time_point until) {
    const int fd = phase == Phase::kWaiting ? -1 : lib->mosquitto_socket(client);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    const SocketWait::Ready ready =
        wait.Wait(fd, fd >= 0 && lib->mosquitto_want_write(client), left);
    if (fd < 0) return;
    if (ready.error != 0) {
      Away({SocketProblem(ready.error), DescribeSocketError(ready.error)});
      return;
    }
    int rc = MOSQ_ERR_SUCCESS;
    errno = 0;
    // The library goes on with a TLS handshake in its read step only; while connecting, a
    // writable socket may be what the handshake waits for.
    if (ready.readable || (phase == Phase::kConnecting && ready.writable)) {
      rc = lib->mosquitto_loop_read(client, 1);
    }
    if (rc == MOSQ_ERR_SUCCESS && phase != Phase::kWaiting && ready.writable) {
      rc = lib->mosquitto_loop_write(client, 1);
    }
    if (rc == MOSQ_ERR_SUCCESS && phase != Phase::kWaiting) rc = lib->mosquitto_loop_misc(client);
    if (rc != MOSQ_ERR_SUCCESS && phase != Phase::kWaiting) Away(DescribeError(*lib, rc, errno));
  }

  bool StopRequested() const {
    std::lock_guard lock(mutex);
    return stopRequested;
  }

  void Run() {
    while (!StopRequested()) {
      const auto now = Clock::now();
      switch (phase) {
        case Phase::kWaiting:
          if (now >= due) {
            Attempt();
            continue;
          }
          Step(due);
          break;
        case Phase::kConnecting:
          if (now >= due) {
            Away({BrokerProblem::kNoAnswer,
                  "no answer from the broker in " +
                      std::to_string(options.connectTimeout.count() / 1000) + " s"});
            continue;
          }
          Step(due);
          break;
        case Phase::kOnline:
          if (SendQueued()) Step(now + kHousekeeping);
          break;
      }
    }
    // A short run may end before its connection is made: its polls still go out.
    const auto end = Clock::now() + kStopBudget;
    if (phase == Phase::kWaiting && !addressGiven) Attempt();
    while (phase == Phase::kConnecting && Clock::now() < end) Step(end);
    if (phase == Phase::kOnline && SendQueued()) {
      // A clean stop says so itself; the will is for a connection that just ends.
      lib->mosquitto_publish(client, &offlineMid, StatusTopic(options.prefix).c_str(), 7, "offline",
                             1, true);
      while (!offlineTaken && phase == Phase::kOnline && Clock::now() < end) Step(end);
      lib->mosquitto_disconnect(client);
      lib->mosquitto_loop_write(client, 1);
      DropPollsInLibrary();
      SetState(BrokerState::kStopped, {BrokerProblem::kNone, ""});
      return;
    }
    DropPollsInLibrary();
    std::lock_guard lock(mutex);
    status.state = BrokerState::kStopped;  // the reason why it was away stays
  }
};

bool Publisher::Available() {
  return true;
}
bool Publisher::TlsAvailable() {
  return TARVIX_MQTT_TLS != 0;
}

Publisher::Publisher(PublisherOptions options) {
  // Before the wake-up is made: on Windows the library's init starts Winsock.
  const LoadedMosquitto loaded = LoadMosquitto();
  impl_ = std::make_unique<Impl>(std::move(options), loaded.library);
  Impl& d = *impl_;
  if (d.lib == nullptr) {
    d.SetState(BrokerState::kStopped, {BrokerProblem::kOther, loaded.error});
    return;
  }
  if (!d.wait.Error().empty()) {
    d.SetState(BrokerState::kStopped, {BrokerProblem::kOther, d.wait.Error()});
    return;
  }
  // A random client id: two stations under one prefix by mistake must not push each other off.
  d.client = d.lib->mosquitto_new(nullptr, true, &d);
  if (d.client == nullptr) {
    d.SetState(BrokerState::kStopped, {BrokerProblem::kOther, "the MQTT client could not be made"});
    return;
  }
  d.lib->mosquitto_int_option(d.client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  d.lib->mosquitto_will_set(d.client, StatusTopic(d.options.prefix).c_str(), 7, "offline", 1, true);
  if (!d.options.user.empty()) {
    d.lib->mosquitto_username_pw_set(
        d.client, d.options.user.c_str(),
        d.options.password.empty() ? nullptr : d.options.password.c_str());
  }
  if (!d.options.caFile.empty()) {
    const int rc = d.lib->mosquitto_tls_set(d.client, d.options.caFile.c_str(), nullptr, nullptr,
                                            nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      const Trouble trouble = DescribeError(*d.lib, rc, errno);
      d.SetState(BrokerState::kStopped,
                 {BrokerProblem::kTls, "the CA file cannot be used: " + trouble.reason});
      return;
    }
  }
  d.lib->mosquitto_connect_callback_set(
      d.client, [](mosquitto*, void* self, int rc) { static_cast<Impl*>(self)->Connected(rc); });
  d.lib->mosquitto_publish_callback_set(
      d.client, [](mosquitto*, void* self, int mid) { static_cast<Impl*>(self)->Published(mid); });
  d.due = Clock::now();
  d.thread = std::thread([&d] { d.Run(); });
}

Publisher::~Publisher() {
  Stop();
  if (impl_->client != nullptr) impl_->lib->mosquitto_destroy(impl_->client);
}

void Publisher::Enqueue(std::string payload) {
  Impl& d = *impl_;
  bool wasEmpty = false;
  {
    std::lock_guard lock(d.mutex);
    if (d.status.state == BrokerState::kStopped) return;
    if (d.queue.size() >= d.options.queueCapacity) {
      d.queue.pop_front();
      ++d.status.dropped;
    }
    wasEmpty = d.queue.empty();
    d.queue.push_back(std::move(payload));
  }
  // The thread takes the whole queue at once: only the first message after it needs a wake-up.
  if (wasEmpty) d.wait.Wake();
}

void Publisher::EnqueuePart(std::string payload) {
  Impl& d = *impl_;
  bool wasEmpty = false;
  {
    std::lock_guard lock(d.mutex);
    if (d.status.state == BrokerState::kStopped) return;
    if (d.parts.size() >= kPartQueueCapacity) {
      d.parts.pop_front();
      ++d.status.partsDropped;
    }
    wasEmpty = d.parts.empty() && d.queue.empty();
    d.parts.push_back(std::move(payload));
  }
  if (wasEmpty) d.wait.Wake();
}

PublisherStatus Publisher::Status() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->status;
}

void Publisher::Stop() {
  Impl& d = *impl_;
  std::call_once(d.stopOnce, [&d] {
    {
      std::lock_guard lock(d.mutex);
      d.stopRequested = true;
    }
    if (d.thread.joinable()) {
      d.wait.Wake();
      d.thread.join();
    }
    // What never went out is lost with the stop, and counted so: a message is sent or dropped.
    std::lock_guard lock(d.mutex);
    d.status.dropped += d.queue.size();
    d.queue.clear();
    d.status.partsDropped += d.parts.size();
    d.parts.clear();
  });
}

}  // namespace tarvix::publish
