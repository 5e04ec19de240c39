/*
 * Builds a part's JSON text by appending to one string, leaving out channels without a value and
 * taking each verdict as the part already holds it.
 */
#include "publish/part_message.h"

#include "monitor/text_format.h"

namespace tarvix::publish {

std::string PartMessage(const gauge::Part& part) {
  std::string out;
  out.reserve(96 + kChannelCount * 40);
  out += "{\"part\":";
  out += std::to_string(part.number);
  out += ",\"time\":\"";
  out += part.time;
  out += part.ok ? "\",\"result\":\"ok\"" : "\",\"result\":\"ng\"";
  out += ",\"channels\":{";
  // A flag, not the index, places the commas: with values on channels 2 and 3 only, the first
  // entry written has i = 1.
  bool first = true;
  for (std::size_t i = 0; i < part.channels.size(); ++i) {
    const gauge::PartChannel& channel = part.channels[i];
    if (!channel.value) continue;
    if (!first) out += ',';
    first = false;
    out += "\"";
    out += std::to_string(i + 1);
    out += "\":{\"value\":";
    AppendFixed6(out, *channel.value);
    out += channel.verdict == gauge::Verdict::kNg ? ",\"verdict\":\"ng\"}" : ",\"verdict\":\"ok\"}";
  }
  out += "}}";
  return out;
}

}  // namespace tarvix::publish
