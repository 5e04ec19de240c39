#include "dialog/status_line.h"

#include <cstdio>

namespace tarvix::dialog {
namespace {

constexpr std::string_view kSeparator = " | ";

std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Link(const StatusSnapshot& status) {
  if (status.link == LinkState::kNotConnected) {
    std::string text = "未连接";
    if (!status.notConnectedReason.empty()) text += "：" + status.notConnectedReason;
    return text;
  }
  std::string text = status.port + " " + std::to_string(status.baud) + " " + status.parity +
                     " 地址 " + std::to_string(status.address);
  switch (status.link) {
    case LinkState::kOpening:
    case LinkState::kReading:
      return text + "：读取中";
    case LinkState::kPortLost:
      return text + "：端口丢失";
    default:
      break;
  }
  text += "：";
  text += OutcomeWords(status.lastOutcome.value_or(Outcome::kTimeout));
  if (status.secondsSinceReading) {
    text += "，上次读数 " + OneDecimal(*status.secondsSinceReading) + " 秒前";
  } else {
    text += "，连接后尚无读数";
  }
  return text;
}

}  // namespace

LinkState LinkStateOf(bool connected, std::optional<Outcome> lastOutcome) {
  if (!connected) return LinkState::kNotConnected;
  if (!lastOutcome) return LinkState::kOpening;
  if (*lastOutcome == Outcome::kGood) return LinkState::kReading;
  if (*lastOutcome == Outcome::kNotSent) return LinkState::kPortLost;
  return LinkState::kNoAnswer;
}

std::string_view OutcomeWords(Outcome outcome) {
  switch (outcome) {
    case Outcome::kGood:
      return "正常";
    case Outcome::kTimeout:
      return "无应答";
    case Outcome::kCrcError:
      return "校验错误";
    case Outcome::kException:
      return "异常应答";
    case Outcome::kBadFunction:
      return "功能码错误";
    case Outcome::kNoChannel:
      return "应答无通道数据";
    case Outcome::kBadEcho:
      return "应答有误";
    case Outcome::kWrongAddress:
      return "其他地址应答";
    case Outcome::kNotSent:
      return "端口未连接，未发送";
    case Outcome::kNotConnected:
      return "未连接，未发送";
    case Outcome::kOutOfRange:
      return "超出范围，未发送";
  }
  return "未知结果";
}

std::string_view OpenErrorWords(OpenError error) {
  switch (error) {
    case OpenError::kNotFound:
      return "端口不存在";
    case OpenError::kBusy:
      return "端口被其他程序占用";
    case OpenError::kNotSerial:
      return "不是串口设备";
    case OpenError::kPermission:
      return "无权打开端口";
    case OpenError::kCannotConfigure:
      return "端口无法设置";
    case OpenError::kBadNetworkName:
      return "网络端口应为 tcp://主机:端口";
    case OpenError::kHostNotFound:
      return "找不到主机";
    case OpenError::kConnectionRefused:
      return "连接被拒绝";
    case OpenError::kNoRoute:
      return "网络不可达";
    case OpenError::kConnectTimeout:
      return "连接超时";
    case OpenError::kConnectFailed:
      break;
    case OpenError::kNone:
      break;
  }
  return "连接失败";
}

std::string ZeroCommandText(int channel, Outcome outcome) {
  const std::string name = "通道 " + std::to_string(channel);
  if (outcome == Outcome::kGood) return name + " 已清零";
  if (outcome == Outcome::kTimeout) return name + " 清零无应答";
  return name + " 清零：" + std::string(OutcomeWords(outcome));
}

std::string SettingsCommandText(std::string_view command, std::string_view value, Outcome outcome) {
  std::string text(command);
  if (outcome == Outcome::kGood) return text + " " + std::string(value) + "：已发送";
  return text + "：" + std::string(OutcomeWords(outcome));
}

std::string RefusedCommandText(std::string_view command, std::string_view reason) {
  return std::string(command) + "：" + std::string(reason) + "，未发送";
}

std::string SettingsProblemText(std::string_view path, int line) {
  const std::string file = "设置文件 " + std::string(path);
  if (line == 0) return file + " 无法读取，用默认值";
  return file + " 第 " + std::to_string(line) + " 行有误，用默认值";
}

std::string FormatStatusLine(const StatusSnapshot& status) {
  std::string text = Link(status);
  if (status.link != LinkState::kNotConnected) {
    text += std::string(kSeparator) + OneDecimal(status.pollsPerSecond) + " 次/秒";
    text += std::string(kSeparator) + "正常 " + std::to_string(status.tally.good) + "  超时 " +
            std::to_string(status.tally.timeouts) + "  校验错误 " +
            std::to_string(status.tally.crcErrors) + "  其他 " +
            std::to_string(status.tally.otherFailures);
  }
  if (!status.outOfLimits.empty()) text += std::string(kSeparator) + status.outOfLimits;
  // The last record stays named after it stopped, until the next one starts.
  if (!status.recordFile.empty()) {
    text += std::string(kSeparator) + (status.recording ? "记录 " : "上次记录 ") +
            status.recordFile + "：" + std::to_string(status.rowsWritten) + " 行";
  }
  if (!status.lastCommand.empty()) text += std::string(kSeparator) + status.lastCommand;
  if (!status.settingsNote.empty()) text += std::string(kSeparator) + status.settingsNote;
  return text;
}

}  // namespace tarvix::dialog
