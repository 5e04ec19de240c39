// A build without an MQTT client library (the Windows build, until libmosquitto is built for
// it): the publisher says so and publishes nothing.
#include <mutex>

#include "publish/publisher.h"

namespace tarvix::publish {

struct Publisher::Impl {
  PublisherStatus status;
};

bool Publisher::Available() {
  return false;
}
bool Publisher::TlsAvailable() {
  return false;
}

Publisher::Publisher(PublisherOptions) : impl_(std::make_unique<Impl>()) {
  impl_->status.state = BrokerState::kStopped;
  impl_->status.reason = "MQTT is not available in this build";
  impl_->status.problem = BrokerProblem::kOther;
}

Publisher::~Publisher() = default;

void Publisher::Enqueue(std::string) {}

PublisherStatus Publisher::Status() const {
  return impl_->status;
}

void Publisher::Stop() {}

}  // namespace tarvix::publish
