// What the pages of one application have asked the window shell to keep: their event listeners,
// their app-level listeners, the theme forced on every window, the resources they hold by id and
// the count of their refused calls. The application owns it; applications share none of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace mirobe::platform {

struct ImageResource;

struct PageListener {
  std::string window_label;
  std::string document_id;
  std::string event;
};

// The resources of pages, images so far; ids are never reused within one application.
struct ResourceTable {
  std::mutex lock;
  std::uint32_t next_id = 1;
  std::map<std::uint32_t, std::shared_ptr<const ImageResource>> images;
};

// Calls with a wrong invoke key on a window's page: the first is written, the others counted.
struct WrongKeyLog {
  bool written = false;
  std::uint64_t more = 0;
};

struct PageRecords {
  std::map<std::uint32_t, PageListener> page_listeners;
  std::uint32_t next_page_listener_id = 1;
  // The app-level listeners: window label, then event and handler id.
  std::set<std::pair<std::string, std::pair<std::string, std::uint32_t>>> app_listeners;
  // The theme set_app_theme forces on every window, "light" or "dark"; nullopt follows the system.
  std::optional<std::string> forced_theme;
  ResourceTable resources;
  std::map<std::string, WrongKeyLog, std::less<>> wrong_key_logs;
};

}  // namespace mirobe::platform
