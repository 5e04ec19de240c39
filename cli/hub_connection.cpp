#include <cstdio>

#include "cli/commands.h"
#include "monitor/monitor_state.h"

namespace tarvix::cli {

float ScaleFor(const std::string& precision) {
  return precision == "0.0001" ? kFineScale : kDefaultScale;
}

std::unique_ptr<SerialPort> OpenHubPort(const HubFlags& flags) {
  if (!portName.Set(flags.port)) {
    std::fprintf(stderr, "tarvix-cli: port name must be 1 to %zu characters\n",
                 PortName::kCapacity - 1);
    return nullptr;
  }
  const LineSettings line = ParityForSelection(ParityCodeNamed(flags.parity).value_or(kNoParity));
  auto port =
      std::make_unique<SerialPort>(portName.Get(), static_cast<uint32_t>(flags.baud), line.parity,
                                   line.stopBits, std::chrono::milliseconds(flags.settleMs));
  if (!port->IsConnected()) {
    std::fflush(stdout);  // the port's own diagnostic comes first
    std::fprintf(stderr, "\ntarvix-cli: cannot open %s: %s\n", flags.port.c_str(),
                 std::string(DescribeOpenError(port->OpenFailure())).c_str());
    return nullptr;
  }
  return port;
}

}  // namespace tarvix::cli
