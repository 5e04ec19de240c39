// Publishes a station's polls to an MQTT broker from a thread of its own.
//
// PREFIX/status carries "online" once the broker has taken the connection, and "offline" as
// the last will and on a clean stop (retained, QoS 1); each message handed to Enqueue goes to
// PREFIX/poll (QoS 0, not retained). Every call on the MQTT client is made on the publisher's
// thread, so a client library built without threads (the Windows build) works the same.
//
// Enqueue never waits for the broker: it takes a short lock on a bounded queue that keeps the
// newest messages; while the broker is away the oldest are dropped and counted. The connect is
// non-blocking with a time-out, and a lost, refused or failed connection is tried again after a
// pause that grows from kFirstPause to kLongestPause.
//
// Threads: Enqueue and Status from any thread; the constructor, Stop and the destructor from
// the owning thread. Failures are never thrown: they are the broker's state and its reason.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "publish/broker.h"

namespace tarvix::publish {

inline constexpr std::size_t kDefaultQueueCapacity = 64;  // about 4 s of polls at 38400 baud
inline constexpr std::chrono::milliseconds kConnectTimeout{5000};
inline constexpr std::chrono::milliseconds kFirstPause{250};
inline constexpr std::chrono::milliseconds kLongestPause{4000};
// How long a clean stop waits for the broker to take "offline".
inline constexpr std::chrono::milliseconds kStopBudget{2000};

struct PublisherOptions {
  BrokerAddress broker;
  std::string prefix;
  std::string user;      // empty: no login
  std::string password;  // with the user only; never logged
  std::string caFile;    // empty: plain TCP; otherwise TLS, the broker checked against this CA
  std::size_t queueCapacity = kDefaultQueueCapacity;
  std::chrono::milliseconds connectTimeout = kConnectTimeout;
};

enum class BrokerState {
  kConnecting,  // a connection is under way
  kOnline,      // the broker took the connection; messages go out
  kAway,        // down, refused or lost; tried again after a pause
  kStopped,
};

// Why the broker is away or publishing stopped, for a program that chooses its own words.
enum class BrokerProblem {
  kNone,
  kRefused,  // nothing listens on the broker's port
  kNoRoute,  // network or host unreachable
  kHostNotFound,
  kNoAnswer,       // the connect or the broker timed out
  kLost,           // the connection ended
  kNotAuthorised,  // the login was refused
  kTls,            // the certificate or the handshake failed
  kOther,
};

struct PublisherStatus {
  BrokerState state = BrokerState::kConnecting;
  std::string reason;  // why away: "connection refused", "not authorised", ...
  BrokerProblem problem = BrokerProblem::kNone;  // the same, as a name
  uint64_t attempts = 0;                         // connections begun
  uint64_t sent = 0;                             // poll messages written to the broker
  uint64_t dropped = 0;                          // poll messages dropped while the queue was full
};

// "broker online, sent 12, dropped 0" or "broker away (connection refused), sent 0, dropped 3".
std::string DescribeStatus(const PublisherStatus& status);

class Publisher {
 public:
  // False in a build without an MQTT client library; such a Publisher stays away, its reason
  // saying so.
  static bool Available();
  // Whether this build can reach a broker over TLS.
  static bool TlsAvailable();

  // Starts the thread, which connects at once.
  explicit Publisher(PublisherOptions options);
  ~Publisher();  // Stop()
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  void Enqueue(std::string payload);
  PublisherStatus Status() const;
  // Sends what is queued and "offline" when online, or once a connection under way is made,
  // waiting up to kStopBudget in all; disconnects and joins the thread. Runs once; later calls
  // return at once.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvix::publish
