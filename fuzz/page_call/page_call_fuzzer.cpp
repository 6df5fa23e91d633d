// Feeds each input as one page call to the window shell's dispatch entry, as the engine hands it
// over: the program's real permission table and built-in commands over a fake window. Whatever the
// command name, the key and the payload, the call is answered exactly once, nothing escapes, and
// an answer with a body is JSON that parses.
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
#include "platform/shell/page_bridge.h"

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

// Byte 0 picks the origin, byte 1 the form: a raw body, or the bridge's envelope with the run's
// key, a wrong key or none. The rest is the command name, a line break, and the arguments' text.
platform::SchemeRequest request_of(const std::uint8_t* data, std::size_t size, bool& may_lack_key) {
  platform::SchemeRequest request;
  request.method = "POST";
  const std::string_view origin = kOrigins[data[0] % std::size(kOrigins)];
  if (!origin.empty()) request.headers["origin"] = std::string(origin);
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const unsigned form = data[1] % 4;
  may_lack_key = form == 0 || form == 2;
  if (form == 0) {
    request.body = std::string(rest);
    return request;
  }
  const std::size_t line = rest.find('\n');
  const std::string command(rest.substr(0, line));
  const std::string_view arguments = line == std::string_view::npos ? "{}" : rest.substr(line + 1);
  request.uri = "mirobe-ipc://localhost/" + command;
  std::string key;
  if (form == 1) key = ",\"key\":\"" + shell().app.invoke_key() + "\"";
  if (form == 2) key = ",\"key\":\"not-the-key-of-this-run\"";
  // A page can send any bytes; within the envelope the name is a JSON text as a page would write it.
  const std::string name = Json(command).dump(-1, ' ', false, Json::error_handler_t::replace);
  request.body = "{\"cmd\":" + name + key + ",\"args\":" + std::string(arguments) + "}";
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Shell& running = shell();
  bool may_lack_key = false;
  const platform::SchemeRequest request = request_of(data, size, may_lack_key);
  int answers = 0;
  platform::handle_page_call(running.app, "main", request, [&](platform::SchemeResponse response) {
    ++answers;
    if (response.network_error) {
      require(may_lack_key, "a network error for a call with the run's key or none", request.body);
      return;
    }
    require(response.status == 200 || response.status == 400, "unexpected status", request.body);
    const std::string_view body(reinterpret_cast<const char*>(response.body.data()), response.body.size());
    require(Json::accept(body), "the answer is not JSON", body);
  });
  require(answers == 1, "the call was not answered exactly once", request.body);
  running.clear();
  return 0;
}
