#include "platform/shell/page_json.h"

#include <string>
#include <utility>
#include <vector>

namespace mirobe::platform {
namespace {

using Json = nlohmann::json;

// Builds the value from the parser's events with an explicit stack of the open arrays and
// objects, and stops the parser when one more would pass the bound.
class BoundedBuilder {
 public:
  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(Json(value)); }
  bool string(Json::string_t& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(Json::string_t& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

  bool too_deep() const { return too_deep_; }
  Json take() { return std::move(root_); }

 private:
  // Where the next value goes: the root, the end of the open array, or the open object's member
  // named by the last key (a repeated name keeps the last value, as the standard reader does).
  Json* slot_for(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& member = parent[key_];
    member = std::move(value);
    return &member;
  }
  bool add(Json value) {
    slot_for(std::move(value));
    return true;
  }
  bool open(Json container) {
    if (open_.size() >= PAGE_JSON_MAX_DEPTH) {
      too_deep_ = true;
      return false;
    }
    // An open container's place never moves: only the innermost one grows.
    open_.push_back(slot_for(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Json*> open_;
  std::string key_;
  bool too_deep_ = false;
};

}  // namespace

PageJson read_page_json(std::string_view text) {
  if (text.size() > PAGE_JSON_MAX_BYTES) return {PageJson::Fault::too_long, {}};
  BoundedBuilder builder;
  const bool read = Json::sax_parse(text.data(), text.data() + text.size(), &builder, Json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
  if (builder.too_deep()) return {PageJson::Fault::too_deep, {}};
  if (!read) return {PageJson::Fault::not_json, {}};
  return {PageJson::Fault::none, builder.take()};
}

}  // namespace mirobe::platform
