// Feeds each input as one page call to the window shell's dispatch entry, as the engine hands it
// over: the program's real permission table and built-in commands over a fake window. Whatever the
// address, the key and the body (nested however deep), the call is answered exactly once, nothing
// escapes, a call that its head refuses leaves its body unread, and an answer with a body is JSON
// that parses.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "context/application_context.h"
#include "fake_backend.h"
#include "platform/shell/builtin_commands.h"
#include "platform/acl/dispatch.h"
#include "platform/shell/page_bridge.h"
#include "platform/shell/page_json.h"
#include "platform/url/percent_encode.h"

namespace {

using namespace mirobe;
using Json = nlohmann::json;

constexpr std::string_view kOrigins[] = {"mirobe://localhost", "https://app.ravoquelm.com.br", "",
                                         "https://mirobe.localhost:8443"};

void require(bool condition, const char* what, std::string_view detail) {
  if (condition) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

struct Shell {
  platform::Application app;
  testing::FakeWindowBackend* backend = nullptr;
  std::uint32_t last_resource = 0;

  // The working directory's name is not UTF-8, as a user's may be: path|resolve answers with it.
  static void enter_foreign_folder() {
    char pattern[] = "/tmp/mirobe-page-call-fuzz-\xFF-XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    if (folder == nullptr || ::chdir(folder) != 0) std::abort();
    static std::string made = folder;
    std::atexit([] { (void)::rmdir(made.c_str()); });
  }

  Shell()
      : app(platform::AppBuilder(), build_application_context(platform::EmbeddedAssetTable{}),
            std::vector<std::string>{"ravoquelm-mirobe"}) {
    enter_foreign_folder();
    auto fake = std::make_unique<testing::FakeWindowBackend>();
    backend = fake.get();
    app.attach_backend(std::move(fake));
    if (!app.build_web_window(platform::begin_window_definition("main", "index.html"))) std::abort();
    last_resource = platform::add_image_resource(app, std::make_shared<platform::ImageResource>());
  }

  // What one input left behind goes, so that a long run stays within its memory.
  void clear() {
    for (auto& screen : backend->screens) screen->scripts.clear();
    platform::forget_page_listeners(app, "main");
    const std::uint32_t now = platform::add_image_resource(app, std::make_shared<platform::ImageResource>());
    for (std::uint32_t rid = last_resource; rid <= now; ++rid) (void)platform::close_resource(app, rid);
    last_resource = now + 1;
  }
};

Shell& shell() {
  static Shell* made = new Shell();  // lives until the fuzzer ends the process
  return *made;
}

// One input's page call, and what its body may do.
struct Input {
  platform::SchemeRequest request;
  bool may_lack_key = false;  // a network error is a right answer
  bool may_read_body = true;  // false: the head decides, so the body must stay unread
  int body_reads = 0;
};

std::string encoded(std::string_view text) { return url::percent_encode(text, url::EncodeSet::component); }

// Byte 0 picks the origin, byte 1 the form. Form 0 is raw: the address line, then the body. The
// others are the bridge's calls with the run's key, a wrong key or none, a command line, then the
// arguments' text. The deep forms read two bytes of a count, then lines: the body's start, an
// opening and a closing unit, each repeated count * 16 times (so that small inputs nest far
// beyond the bound), and the body's end.
void read_input(const std::uint8_t* data, std::size_t size, Input& input) {
  platform::SchemeRequest& request = input.request;
  request.method = "POST";
  const std::string_view origin = kOrigins[data[0] % std::size(kOrigins)];
  if (!origin.empty()) request.headers["origin"] = std::string(origin);
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const unsigned form = data[1] % 6;
  const auto next_line = [&rest] {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
  };
  std::string body;
  if (form == 0) {
    request.uri = std::string(next_line());
    body = std::string(rest);
    input.may_lack_key = true;
  } else {
    const std::string command(next_line());
    const bool run_key = form == 1 || form == 4;
    input.may_lack_key = !run_key;
    input.may_read_body = run_key && (origin == kOrigins[0] || command == acl::CHANNEL_FETCH_KEY);
    request.uri = "mirobe-ipc://localhost/" + encoded(command);
    if (form != 3) request.uri += "?key=" + encoded(run_key ? shell().app.invoke_key() : "not-the-key-of-this-run");
    if (form <= 3) {
      body = rest.empty() ? "{}" : std::string(rest);
    } else if (rest.size() >= 2) {
      const std::size_t count =
          (std::size_t{static_cast<unsigned char>(rest[0])} << 8 | static_cast<unsigned char>(rest[1])) * 16;
      rest.remove_prefix(2);
      body = std::string(next_line());
      const std::string_view opening = next_line();
      const std::string_view closing = next_line();
      for (const std::string_view unit : {opening, closing}) {
        for (std::size_t i = 0; i < count && !unit.empty() && body.size() <= platform::PAGE_JSON_MAX_BYTES; ++i)
          body += unit;
      }
      body += rest;
    }
  }
  request.read_body = [&input, body = std::move(body)](std::size_t) {
    ++input.body_reads;
    return body;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Shell& running = shell();
  Input input;
  read_input(data, size, input);
  const std::string& address = input.request.uri;
  int answers = 0;
  platform::handle_page_call(running.app, "main", input.request, [&](platform::SchemeResponse response) {
    ++answers;
    if (response.network_error) {
      require(input.may_lack_key, "a network error for a call with the run's key", address);
      return;
    }
    require(response.status == 200 || response.status == 400, "unexpected status", address);
    const std::string_view body(reinterpret_cast<const char*>(response.body.data()), response.body.size());
    require(Json::accept(body), "the answer is not JSON", body);
  });
  require(answers == 1, "the call was not answered exactly once", address);
  require(input.body_reads <= (input.may_read_body ? 1 : 0), "the body was read though the head decided", address);
  running.clear();
  return 0;
}
