/*
 * Gives each test an application built with the real context and program name over a fake window
 * backend, with a window "main". Page calls are built as POST requests to the bridge's scheme,
 * with command, key and document in the URI and the JSON arguments as the body. They are handed to
 * handle_page_call, whose one response fills a PageAnswer. value_of and error_of add the
 * expectation of success or failure, and run_direct skips the bridge.
 */
#include "shell_fixture.h"

#include "context/application_context.h"
#include "platform/shell/builtin_commands.h"
#include "platform/shell/page_bridge.h"
#include "platform/url/percent_encode.h"

namespace mirobe::testing {

void ShellTest::SetUp() { start_application(platform::AppBuilder()); }

// Replaces any previous application; backend_ keeps a plain pointer to the backend handed over to
// it.
void ShellTest::start_application(platform::AppBuilder builder) {
  app_ = std::make_unique<platform::Application>(std::move(builder),
                                                 build_application_context(platform::EmbeddedAssetTable{}),
                                                 std::vector<std::string>{"ravoquelm-mirobe"});
  auto backend = std::make_unique<FakeWindowBackend>();
  backend_ = backend.get();
  app_->attach_backend(std::move(backend));
  // The backend is attached before the first window is opened.
  open_window("main");
}

std::shared_ptr<FakeScreen> ShellTest::open_window(const std::string& label) {
  auto screen = std::make_shared<FakeScreen>();
  // The screen record goes into the backend's list before the window is built.
  backend_->screens.push_back(screen);
  auto window = app_->build_web_window(platform::begin_window_definition(label, "index.html"));
  EXPECT_TRUE(window.ok()) << (window.ok() ? "" : window.error().description);
  return screen;
}

PageAnswer ShellTest::call(const std::string& command, nlohmann::json args, const std::string& window,
                           std::string_view origin, std::optional<std::string> key,
                           std::optional<std::string> document) {
  return send(page_request(command, args.dump(), origin, std::move(key), std::move(document)), window);
}

platform::SchemeRequest ShellTest::page_request(const std::string& command, std::string body, std::string_view origin,
                                                std::optional<std::string> key, std::optional<std::string> document) {
  using url::EncodeSet;
  platform::SchemeRequest request;
  // Command, key and document are each percent-encoded as one component, so the "|" and ":" in
  // command names travel inside a single segment. Without a key, the application's own invoke key
  // is sent.
  request.uri = "mirobe-ipc://localhost/" + url::percent_encode(command, EncodeSet::component) +
                "?key=" + url::percent_encode(key.value_or(app_->invoke_key()), EncodeSet::component);
  if (document) request.uri += "&doc=" + url::percent_encode(*document, EncodeSet::component);
  request.method = "POST";
  if (!origin.empty()) request.headers["origin"] = std::string(origin);
  // The reader ignores the size limit and returns the whole body on each read.
  request.read_body = [body = std::move(body)](std::size_t) { return body; };
  return request;
}

PageAnswer ShellTest::send(platform::SchemeRequest request, const std::string& window, int* body_reads) {
  if (body_reads != nullptr && request.read_body) {
    // Wraps the reader so that each read by the bridge is counted.
    request.read_body = [read = std::move(request.read_body), body_reads](std::size_t limit) {
      ++*body_reads;
      return read(limit);
    };
  }
  PageAnswer answer;
  // The callback fills the answer. A network error leaves status 0 and value null; any other body
  // must be JSON.
  platform::handle_page_call(*app_, window, request, [&](platform::SchemeResponse response) {
    EXPECT_FALSE(answer.answered) << request.uri << " answered twice";
    answer.answered = true;
    answer.network_error = response.network_error;
    if (response.network_error) return;
    answer.status = response.status;
    answer.headers = response.headers;
    answer.value = nlohmann::json::parse(response.body.begin(), response.body.end());
  });
  return answer;
}

nlohmann::json ShellTest::value_of(const std::string& command, nlohmann::json args, const std::string& window) {
  const PageAnswer answer = call(command, std::move(args), window);
  EXPECT_TRUE(answer.answered) << command;
  EXPECT_EQ(answer.status, 200) << command << ": " << answer.value.dump();
  return answer.value;
}

std::string ShellTest::error_of(const std::string& command, nlohmann::json args, const std::string& window,
                                std::string_view origin) {
  const PageAnswer answer = call(command, std::move(args), window, origin);
  EXPECT_TRUE(answer.answered) << command;
  EXPECT_NE(answer.status, 200) << command << ": " << answer.value.dump();
  // String errors come back as their text, and other values as JSON text.
  return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
}

Result<nlohmann::json> ShellTest::run_direct(std::string_view facility, std::string_view command, nlohmann::json args,
                                             const std::string& window, const std::string& document) {
  platform::CommandCall call;
  call.arguments = std::move(args);
  call.window_label = window;
  // Window and web view share the label, and the page appears to be loaded from the local origin.
  call.webview_label = window;
  call.page_url = std::string(LOCAL_ORIGIN);
  call.document_id = document;
  auto answer = platform::run_builtin_command(*app_, facility, command, call);
  // A null answer means run_builtin_command knows no such command.
  if (!answer) return make_error("no such command");
  return std::move(*answer);
}

}  // namespace mirobe::testing
