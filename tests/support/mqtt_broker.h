// A broker of the test's own and a subscriber in the test process: mosquitto on a free loopback
// port with a configuration file the test writes, started as a child process and ready once it
// accepts. Free of any test framework: failures come back as values for the test to assert.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarvix::testing {

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Checks `condition` every 10 ms until it holds or `timeout` has passed.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A loopback port nobody listens on now; 0 when none could be had.
inline int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  if (fd >= 0) close(fd);
  return ok ? ntohs(address.sin_port) : 0;
}

inline bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// A child process with its standard output and error in files; killed if still running at the
// end.
class ChildProcess {
 public:
  static constexpr int kDidNotEnd = -2;

  ChildProcess(std::vector<std::string> args, const std::filesystem::path& out,
               const std::filesystem::path& err,
               std::vector<std::pair<std::string, std::string>> env = {}) {
    pid_ = fork();
    if (pid_ == 0) {
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, STDOUT_FILENO);
      dup2(e, STDERR_FILENO);
      for (const int signal : {SIGPIPE, SIGHUP, SIGINT, SIGTERM}) std::signal(signal, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void Signal(int signal) const { kill(pid_, signal); }
  // The exit status; -1 after a signal; kDidNotEnd when it did not end in time (then it is
  // killed).
  int Wait(std::chrono::seconds deadline = std::chrono::seconds(60)) {
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, deadline);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (!ended) return kDidNotEnd;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

// mosquitto on a loopback port with the configuration given.
class MqttBroker {
 public:
  MqttBroker(std::filesystem::path dir, const std::string& config, std::string program)
      : dir_(std::move(dir)), program_(std::move(program)), port_(FreeLoopbackPort()) {
    // Started as root, mosquitto would become the user "mosquitto", who cannot read the
    // test's files; it stays who started it.
    std::ofstream(dir_ / "mosquitto.conf")
        << "listener " << port_ << " 127.0.0.1\n"
        << config << "log_dest stderr\nuser " << getpwuid(getuid())->pw_name << "\n";
  }
  // True once it accepts; otherwise its standard error says why.
  bool Start() {
    process_.emplace(std::vector<std::string>{program_, "-c", (dir_ / "mosquitto.conf")},
                     dir_ / "broker.out", dir_ / "broker.err");
    return WaitUntil([&] { return Accepts(port_); });
  }
  void Stop() {
    process_->Signal(SIGTERM);
    process_->Wait();
    process_.reset();
  }
  // SIGSTOP: a broker that holds its connections but answers nothing until SIGCONT.
  void Signal(int signal) const { process_->Signal(signal); }
  std::string Log() const { return ReadAll(dir_ / "broker.err"); }
  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::filesystem::path dir_;
  std::string program_;
  int port_;
  std::optional<ChildProcess> process_;
};

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retained;
  int qos = 0;
};

// Subscribes to PREFIX/# and keeps every message; reconnects by itself when the broker goes.
// Made once the broker has acknowledged the subscription (or after 20 s without): a message
// published after it is never missed for a subscription still under way.
class MqttSubscriber {
 public:
  MqttSubscriber(int port, std::string prefix, const std::string& caFile = "",
                 const std::string& host = "127.0.0.1")
      : filter_(std::move(prefix) + "/#") {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    if (!caFile.empty())
      mosquitto_tls_set(client_, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    mosquitto_connect_callback_set(client_, [](mosquitto* m, void* self, int rc) {
      if (rc == 0)
        mosquitto_subscribe(m, nullptr, static_cast<MqttSubscriber*>(self)->filter_.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
      auto& s = *static_cast<MqttSubscriber*>(self);
      {
        std::lock_guard lock(s.mutex_);
        s.subscribed_ = true;
      }
      s.subscribedChanged_.notify_all();
    });
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto& s = *static_cast<MqttSubscriber*>(self);
      std::lock_guard lock(s.mutex_);
      s.messages_.push_back({m->topic,
                             std::string(static_cast<const char*>(m->payload),
                                         static_cast<std::size_t>(m->payloadlen)),
                             m->retain, m->qos});
    });
    connected_ = mosquitto_connect(client_, host.c_str(), port, 30) == MOSQ_ERR_SUCCESS;
    mosquitto_loop_start(client_);
    if (connected_) {
      std::unique_lock lock(mutex_);
      subscribedChanged_.wait_for(lock, std::chrono::seconds(20), [this] { return subscribed_; });
    }
  }
  ~MqttSubscriber() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
  }
  MqttSubscriber(const MqttSubscriber&) = delete;
  MqttSubscriber& operator=(const MqttSubscriber&) = delete;
  // Whether the first connect was taken and the subscription acknowledged.
  bool Connected() const {
    std::lock_guard lock(mutex_);
    return connected_ && subscribed_;
  }
  std::vector<MqttMessage> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::string> On(const std::string& topic) const {
    std::vector<std::string> payloads;
    for (const MqttMessage& m : Messages()) {
      if (m.topic == topic) payloads.push_back(m.payload);
    }
    return payloads;
  }

 private:
  std::string filter_;
  mosquitto* client_ = nullptr;
  bool connected_ = false;
  mutable std::mutex mutex_;
  std::condition_variable subscribedChanged_;
  bool subscribed_ = false;  // guarded by mutex_
  std::vector<MqttMessage> messages_;
};

// The number after "\"key\":" in a payload; -1 when there is none.
inline long long NumberAfter(const std::string& payload, const std::string& key,
                             std::size_t from = 0) {
  const auto at = payload.find("\"" + key + "\":", from);
  if (at == std::string::npos) return -1;
  return std::stoll(payload.substr(at + key.size() + 3));
}

}  // namespace tarvix::testing
