// The instrument's report of the page's Web Audio calls, parsed for comparison.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirobe::page_test {

struct ParamEvent {
  std::string method;  // an AudioParam method; a plain value assignment counts as setValueAtTime at 0
  double value = 0;
  double time = 0;  // seconds after the start time
};

struct NoiseBuffer {
  int channels = 0;
  double length = 0;
  double rate = 0;
  double low = 0, high = 0, mean = 0, variance = 0;
};

struct SoundReport {
  std::map<std::string, std::vector<ParamEvent>> params;  // by "node.param", in call order
  std::set<std::string> connections;                      // "from>to"; nodes are n0, n1, ... in creation order
  std::vector<std::string> nodes;                         // "Kind [type] [loop=.. buffer=..]" in creation order
  std::map<std::string, std::vector<std::pair<std::string, double>>> sources;  // node: (start|stop, time)
  std::vector<NoiseBuffer> buffers;
  double context_rate = 0;
  std::vector<std::string> unparsed;
};

// Parses the report; lines it does not understand land in unparsed.
SoundReport parse_sound_report(const std::string& text);

}  // namespace mirobe::page_test
