/*
 * Parses the instrument's line-based report into a SoundReport. Each line's first word chooses how
 * the rest is read and which field it fills. A line that is rejected, or whose number conversion
 * throws, is kept unchanged in unparsed. Within each vector, entries keep the order of their
 * lines.
 */
#include "sound_report.h"

#include <sstream>

namespace mirobe::page_test {
namespace {

bool parse_param(std::istringstream& line, SoundReport& report) {
  std::string name, method, value, time;
  if (!(line >> name >> method >> value >> time)) return false;
  ParamEvent event{method, std::stod(value), 0};
  // A plain "value" line still needs a fourth token, which is read but never converted. For
  // example, "param n4.gain value 0.55 -" becomes setValueAtTime 0.55 at time 0.
  if (method == "value") {
    event.method = "setValueAtTime";
  } else {
    event.time = std::stod(time);
  }
  report.params[name].push_back(event);
  return true;
}

bool parse_buffer(std::istringstream& line, SoundReport& report) {
  // The buffer's index is read but not kept, and buffers are stored in line order.
  int index = 0;
  NoiseBuffer buffer;
  if (!(line >> index >> buffer.channels >> buffer.length >> buffer.rate >> buffer.low >> buffer.high >> buffer.mean >>
        buffer.variance)) {
    return false;
  }
  report.buffers.push_back(buffer);
  return true;
}

bool parse_line(const std::string& text, SoundReport& report) {
  std::istringstream line(text);
  std::string kind;
  line >> kind;
  if (kind == "param") return parse_param(line, report);
  if (kind == "buffer") return parse_buffer(line, report);
  if (kind == "context") return static_cast<bool>(line >> report.context_rate);
  if (kind == "connect") {
    std::string from, to;
    if (!(line >> from >> to)) return false;
    report.connections.insert(from + ">" + to);
    return true;
  }
  if (kind == "source") {
    std::string node, method, time;
    if (!(line >> node >> method >> time)) return false;
    report.sources[node].emplace_back(method, std::stod(time));
    return true;
  }
  if (kind == "node") {
    std::string name, rest;
    // The node's name is discarded. The rest of the line, with leading blanks skipped, becomes the
    // entry.
    line >> name;
    std::getline(line >> std::ws, rest);
    report.nodes.push_back(rest);
    return true;
  }
  return false;
}

}  // namespace

SoundReport parse_sound_report(const std::string& text) {
  SoundReport report;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    bool understood = false;
    try {
      understood = parse_line(line, report);
    } catch (const std::exception&) {
      // std::stod throws invalid_argument or out_of_range, and either one lands the line in
      // unparsed.
      understood = false;  // a number that does not parse, such as "unread"
    }
    if (!understood) report.unparsed.push_back(line);
  }
  return report;
}

}  // namespace mirobe::page_test
