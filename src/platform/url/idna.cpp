// The URL standard's domain to ASCII around the platform's UTS #46 ToASCII, brought to the
// mapping of the Unicode version the standard's reference uses: code points whose mapping
// changed since the platform's version are mapped first (the generated idna_updates table),
// and code points that became valid travel through the platform under a stand-in it accepts.
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/url/host.h"
#include "platform/url/idna_updates.h"
#include "platform/url/punycode.h"
#include "platform/url/uts46.h"

namespace mirobe::url {
namespace {

const IdnaUpdate* find_update(char32_t code_point) {
  const auto table = idna_updates();
  const auto found = std::lower_bound(table.begin(), table.end(), code_point,
                                      [](const IdnaUpdate& update, char32_t cp) { return update.code_point < cp; });
  return found != table.end() && found->code_point == code_point ? &*found : nullptr;
}

bool is_label_separator(char32_t cp) { return cp == U'.' || cp == U'\u3002' || cp == U'\uFF0E' || cp == U'\uFF61'; }

bool starts_with_ace_prefix(std::u32string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == U'x' && (label[1] | 0x20) == U'n' && label[2] == U'-' &&
         label[3] == U'-';
}

// Maps and drops the code points whose mapping changed; newly valid ones stay for the stand-ins.
std::u32string apply_updated_mappings(std::u32string_view domain) {
  std::u32string out;
  out.reserve(domain.size());
  for (const char32_t cp : domain) {
    const IdnaUpdate* update = cp < 0x80 ? nullptr : find_update(cp);
    if (update == nullptr || update->kind == IdnaUpdate::Kind::valid)
      out += cp;
    else if (update->kind == IdnaUpdate::Kind::mapped)
      out += code_points_of(update->mapping);
  }
  return out;
}

using StandIns = std::vector<std::pair<char32_t, char32_t>>;  // stand-in, the code point it replaces

bool is_newly_valid(char32_t cp) {
  const IdnaUpdate* update = cp < 0x80 ? nullptr : find_update(cp);
  return update != nullptr && update->kind == IdnaUpdate::Kind::valid;
}

struct Label {
  std::u32string_view text;
  std::optional<std::u32string> decoded;  // the code points of an "xn--" label
};

std::vector<Label> split_labels(std::u32string_view domain) {
  std::vector<Label> labels;
  while (true) {
    const auto separator = std::find_if(domain.begin(), domain.end(), is_label_separator);
    const std::u32string_view text = domain.substr(0, static_cast<std::size_t>(separator - domain.begin()));
    labels.push_back({text, starts_with_ace_prefix(text) ? punycode_decode(utf8_of(text.substr(4))) : std::nullopt});
    if (separator == domain.end()) return labels;
    domain.remove_prefix(text.size() + 1);
  }
}

// For each newly valid code point of `seen`, the first of its stand-ins that `seen` lacks.
StandIns choose_stand_ins(std::u32string_view seen) {
  StandIns stand_ins;
  for (const char32_t cp : seen) {
    if (!is_newly_valid(cp)) continue;
    if (std::any_of(stand_ins.begin(), stand_ins.end(), [cp](const auto& pair) { return pair.second == cp; })) continue;
    for (const char32_t stand_in : find_update(cp)->stand_ins) {
      if (seen.find(stand_in) == std::u32string_view::npos) {
        stand_ins.emplace_back(stand_in, cp);
        break;
      }
    }
  }
  return stand_ins;
}

void swap_in(std::u32string& text, const StandIns& stand_ins) {
  for (const auto& [stand_in, original] : stand_ins) std::replace(text.begin(), text.end(), original, stand_in);
}

// Replaces every newly valid code point, in plain labels and inside "xn--" labels, by a stand-in
// that occurs nowhere in the domain, so the stand-ins can be turned back without ambiguity.
StandIns substitute_newly_valid(std::u32string& domain) {
  const std::vector<Label> labels = split_labels(domain);
  std::u32string seen = domain;
  for (const Label& label : labels) {
    if (label.decoded) seen += *label.decoded;
  }
  if (std::none_of(seen.begin(), seen.end(), is_newly_valid)) return {};
  const StandIns stand_ins = choose_stand_ins(seen);
  std::u32string rebuilt;
  for (const Label& label : labels) {
    if (&label != &labels.front()) rebuilt += label.text.data()[-1];  // the separator before it
    std::u32string text(label.text);
    if (label.decoded) {
      std::u32string inner = *label.decoded;
      swap_in(inner, stand_ins);
      if (const auto encoded = punycode_encode(inner)) text = U"xn--" + code_points_of(*encoded);
    } else {
      swap_in(text, stand_ins);
    }
    rebuilt += text;
  }
  domain = std::move(rebuilt);
  return stand_ins;
}

// Turns the stand-ins in the ASCII result back into the code points they stood for.
std::optional<std::string> restore(std::string_view ascii, const StandIns& stand_ins) {
  std::string out;
  while (true) {
    const std::size_t dot = ascii.find('.');
    const std::string_view label = ascii.substr(0, dot);
    std::optional<std::u32string> inner;
    if (label.size() >= 4 && label.substr(0, 4) == "xn--") inner = punycode_decode(label.substr(4));
    bool changed = false;
    if (inner) {
      for (const auto& [stand_in, original] : stand_ins) {
        changed = changed || inner->find(stand_in) != std::u32string::npos;
        std::replace(inner->begin(), inner->end(), stand_in, original);
      }
    }
    if (changed) {
      const auto encoded = punycode_encode(*inner);
      if (!encoded) return std::nullopt;
      out += "xn--";
      out += *encoded;
    } else {
      out += label;
    }
    if (dot == std::string_view::npos) return out;
    out += '.';
    ascii.remove_prefix(dot + 1);
  }
}

// VerifyDnsLength: 1 to 253 bytes without a trailing dot, each label 1 to 63 bytes.
bool fits_dns_lengths(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  if (domain.empty() || domain.size() > 253) return false;
  while (true) {
    const std::size_t dot = domain.find('.');
    const std::size_t length = std::min(dot, domain.size());
    if (length == 0 || length > 63) return false;
    if (dot == std::string_view::npos) return true;
    domain.remove_prefix(dot + 1);
  }
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

std::optional<std::string> to_ascii_updated(std::string_view domain, bool be_strict) {
  std::u32string code_points = apply_updated_mappings(code_points_of(domain));
  const StandIns stand_ins = substitute_newly_valid(code_points);
  auto result = uts46_to_ascii(utf8_of(code_points), be_strict);
  if (result && !stand_ins.empty()) result = restore(*result, stand_ins);
  if (result && be_strict && !fits_dns_lengths(*result)) return std::nullopt;
  return result;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, DomainCheck check) {
  const bool be_strict = check == DomainCheck::strict;
  std::optional<std::string> result;
  if (!be_strict && is_ascii(domain)) {
    // ToASCII leaves ASCII labels as they are apart from lower-casing; ICU would also reject
    // invalid Punycode in them, which the URL parser lets through.
    result.emplace(domain);
    for (char& ch : *result) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
  } else {
    result = to_ascii_updated(domain, be_strict);
  }
  if (!result || result->empty()) return std::nullopt;
  for (const char ch : *result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  return result;
}

}  // namespace mirobe::url
