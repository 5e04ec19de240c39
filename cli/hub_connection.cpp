#include <cstdio>

#include "cli/commands.h"
#include "monitor/monitor_state.h"

namespace tarvix::cli {

int ParityCode(const std::string& parity) {
  if (parity == "odd") return 1;
  if (parity == "even") return 2;
  return 0;
}

int BaudCode(int baud) {
  switch (baud) {
    case 9600:
      return 0;
    case 19200:
      return 1;
    default:
      return 2;
  }
}

float ScaleFor(const std::string& precision) {
  return precision == "0.0001" ? kFineScale : kDefaultScale;
}

std::unique_ptr<SerialPort> OpenHubPort(const HubFlags& flags) {
  if (!portName.Set(flags.port)) {
    std::fprintf(stderr, "tarvix-cli: port name must be 1 to %zu characters\n",
                 PortName::kCapacity - 1);
    return nullptr;
  }
  const LineSettings line = ParityForSelection(ParityCode(flags.parity));
  auto port =
      std::make_unique<SerialPort>(static_cast<uint32_t>(flags.baud), line.parity, line.stopBits,
                                   std::chrono::milliseconds(flags.settleMs));
  if (!port->IsConnected()) {
    std::fflush(stdout);  // the port's own diagnostic comes first
    std::fprintf(stderr, "\ntarvix-cli: cannot open port %s\n", flags.port.c_str());
    return nullptr;
  }
  return port;
}

}  // namespace tarvix::cli
