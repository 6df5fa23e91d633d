// Parse plus serialisation, in ns per address, of this library beside GLib's g_uri_parse and
// libcurl's curl_url_set on the same inputs in the same run: the fixed corpus of typical web
// addresses (typical_addresses.txt) and every input of the shared urltestdata.json. Rounds
// alternate between the parsers so that a change of machine load hits all of them alike.
#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/url/url.h"

namespace {

using mirobe::url::Url;

// One input with its base, ready for each parser.
struct Address {
  // The text parsed in each timed call.
  std::string input;
  // Present only for relative inputs, and in that case every parser resolves the input against it.
  std::optional<std::string> base_text;
  // The base parsed by this library once, outside timing; empty when there is no base or it failed
  // to parse.
  std::optional<Url> base;
  // GLib's and curl's parsed bases, prepared outside timing; null when there is no base or that
  // library rejected it, and owned by the enclosing Corpus.
  GUri* glib_base = nullptr;
  CURLU* curl_base = nullptr;
};

// The Corpus frees each address's GLib and curl handles in its destructor. Copying is deleted so
// that no two corpora free the same handle, and a moved-from vector is left empty, so a moved
// corpus frees nothing.
struct Corpus {
  std::string name;
  std::vector<Address> addresses;
  Corpus() = default;
  Corpus(const Corpus&) = delete;
  Corpus& operator=(const Corpus&) = delete;
  Corpus(Corpus&&) = default;
  ~Corpus() {
    for (Address& address : addresses) {
      if (address.glib_base != nullptr) g_uri_unref(address.glib_base);
      if (address.curl_base != nullptr) curl_url_cleanup(address.curl_base);
    }
  }
};

// Reads the whole file in binary, throwing runtime_error when it cannot be opened.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// Relaxed GLib parsing, and curl accepting schemes it does not support, let each library take as
// many inputs as it can.
constexpr auto glib_flags = G_URI_FLAGS_PARSE_RELAXED;
constexpr unsigned curl_flags = CURLU_NON_SUPPORT_SCHEME;

// Each library parses the base once here, so the timed calls only resolve against it; a curl
// handle whose base is rejected is freed and left null.
Address make_address(std::string input, std::optional<std::string> base_text) {
  Address address{std::move(input), std::move(base_text), std::nullopt};
  if (address.base_text) {
    address.base = Url::parse(*address.base_text);
    address.glib_base = g_uri_parse(address.base_text->c_str(), glib_flags, nullptr);
    address.curl_base = curl_url();
    if (curl_url_set(address.curl_base, CURLUPART_URL, address.base_text->c_str(), curl_flags) != CURLUE_OK) {
      curl_url_cleanup(address.curl_base);
      address.curl_base = nullptr;
    }
  }
  return address;
}

// One address per non-empty line, none of them with a base; the name carries the count for the
// table row.
Corpus typical_corpus() {
  Corpus corpus;
  std::istringstream lines(read_file(MIROBE_URL_CORPUS));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) corpus.addresses.push_back(make_address(line, std::nullopt));
  }
  corpus.name = "typical addresses (" + std::to_string(corpus.addresses.size()) + ")";
  return corpus;
}

// Rows that are not objects are skipped, and a null base makes the input absolute.
Corpus wpt_corpus() {
  Corpus corpus;
  const auto rows = nlohmann::json::parse(read_file(std::string(MIROBE_TESTDATA_DIR) + "/wpt/url/urltestdata.json"));
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    std::optional<std::string> base;
    if (!row["base"].is_null()) base = row["base"].get<std::string>();
    corpus.addresses.push_back(make_address(row["input"].get<std::string>(), base));
  }
  corpus.name = "WPT urltestdata inputs (" + std::to_string(corpus.addresses.size()) + ")";
  return corpus;
}

// Each parser parses one address and serialises the result; the returned size keeps the work alive.
std::size_t with_mirobe(const Address& address) {
  // A base that this library failed to parse counts as a failed parse, scoring 0 without timing
  // any work.
  if (address.base_text && !address.base) return 0;
  const auto url = Url::parse(address.input, address.base ? &*address.base : nullptr);
  return url ? url->href().size() : 0;
}

std::size_t with_glib(const Address& address) {
  // Relative inputs are joined through g_uri_parse_relative, and only when GLib accepted the base;
  // otherwise the input is parsed on its own.
  GUri* uri = address.base_text
                  ? (address.glib_base != nullptr
                         ? g_uri_parse_relative(address.glib_base, address.input.c_str(), glib_flags, nullptr)
                         : nullptr)
                  : g_uri_parse(address.input.c_str(), glib_flags, nullptr);
  if (uri == nullptr) return 0;
  char* text = g_uri_to_string(uri);
  const std::size_t size = text != nullptr ? std::char_traits<char>::length(text) : 0;
  g_free(text);
  g_uri_unref(uri);
  return size;
}

std::size_t with_curl(const Address& address) {
  if (address.base_text && address.curl_base == nullptr) return 0;
  // Each call duplicates the shared base handle, so setting the input resolves against the base
  // without changing it for later calls.
  CURLU* handle = address.curl_base != nullptr ? curl_url_dup(address.curl_base) : curl_url();
  std::size_t size = 0;
  if (curl_url_set(handle, CURLUPART_URL, address.input.c_str(), curl_flags) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK) size = std::char_traits<char>::length(text);
    curl_free(text);
  }
  curl_url_cleanup(handle);
  return size;
}

// The order of contenders is the column order, and main reads medians[0] as this library and
// medians[1] as GLib.
struct Contender {
  const char* name;
  std::size_t (*parse)(const Address&);
};

constexpr Contender contenders[] = {
    {"mirobe::url", with_mirobe},
    {"g_uri_parse", with_glib},
    {"curl_url_set", with_curl},
};

// Writing the summed sizes to a volatile keeps the compiler from discarding the parses as unused.
volatile std::size_t sink = 0;

// g_uri_parse_relative reports some joins of WPT inputs as GLib criticals; they are not this run's news.
void ignore_glib_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Nanoseconds per address of `repeats` passes over the corpus.
double time_pass(const Corpus& corpus, const Contender& contender, int repeats) {
  // The time is divided by addresses times repeats. Example: 100 addresses, 1000 repeats and 10 ms
  // elapsed give 1e7 / 1e5 = 100 ns per address.
  std::size_t total = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) {
    for (const Address& address : corpus.addresses) total += contender.parse(address);
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  sink = sink + total;
  return elapsed.count() / (static_cast<double>(corpus.addresses.size()) * repeats);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // The upper middle element: with 15 rounds it is index 7, the eighth smallest.
  return values[values.size() / 2];
}

// Median ns per address of each contender over alternating rounds of about 20 ms each.
std::vector<double> measure(const Corpus& corpus) {
  // A warm-up pass gives ns per address, which times the corpus size is ns per pass; repeats is
  // 20e6 divided by that, at least 1. Example: 90 ns over 1000 addresses is 90,000 ns, giving 222
  // repeats, about 20 ms. Each of the 15 rounds then times every contender once in turn.
  constexpr int rounds = 15;
  std::vector<int> repeats;
  for (const Contender& contender : contenders) {
    const double warm = time_pass(corpus, contender, 1);
    const double per_pass = warm * static_cast<double>(corpus.addresses.size());
    repeats.push_back(std::max(1, static_cast<int>(20e6 / std::max(per_pass, 1.0))));
  }
  std::vector<std::vector<double>> samples(std::size(contenders));
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < std::size(contenders); ++i) {
      samples[i].push_back(time_pass(corpus, contenders[i], repeats[i]));
    }
  }
  std::vector<double> medians;
  for (const auto& values : samples) medians.push_back(median(values));
  return medians;
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Silences only GLib-domain criticals and warnings, which some relative joins raise during the
  // WPT corpus.
  g_log_set_handler("GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                    ignore_glib_message, nullptr);
  // Typical addresses: at most 1.5 times the ~90 ns of the fastest public WHATWG parser.
  constexpr double target_ns = 135.0;
  std::printf("URL parse + serialise, ns per address (median of 15 alternating rounds)\n");
  std::printf("%-36s", "");
  for (const Contender& contender : contenders) std::printf("%14s", contender.name);
  std::printf("\n");
  // The two medians are kept outside the blocks for the final line. Each corpus lives in its own
  // scope, so its handles are freed before the next corpus is built.
  double typical_ns = 0;
  double glib_ns = 0;
  {
    const Corpus typical = typical_corpus();
    const auto medians = measure(typical);
    typical_ns = medians[0];
    glib_ns = medians[1];
    std::printf("%-36s", typical.name.c_str());
    for (const double ns : medians) std::printf("%14.1f", ns);
    std::printf("\n");
  }
  {
    const Corpus wpt = wpt_corpus();
    const auto medians = measure(wpt);
    std::printf("%-36s", wpt.name.c_str());
    for (const double ns : medians) std::printf("%14.1f", ns);
    std::printf("\n");
  }
  // Compares this library's typical-address median with the 135 ns target, and gives its ratio to
  // GLib's median on the same corpus.
  std::printf("mirobe::url on typical addresses: %.1f ns (target: at most %.0f ns) %s; %.2f times g_uri_parse\n",
              typical_ns, target_ns, typical_ns <= target_ns ? "met" : "NOT MET", typical_ns / glib_ns);
  curl_global_cleanup();
  return 0;
}
