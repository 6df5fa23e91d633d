/*
 * Attaches the page extension to a web context and serves the navigation gate that its page
 * processes ask before loading a top document. open_gate listens on an abstract Unix socket with a
 * random name, which reaches the extension as its initialization data; each connection from a
 * process of the same user becomes a Connection watched on the main loop, and each of its
 * questions gets a one-byte answer from the shared TopDocumentGate. All connections share the gate
 * function through a shared_ptr, so it lives while the listener or any connection does.
 * evaluate_in_document sends a script with a document id to the page and reports whether the page
 * found that document.
 */
#include "platform/gtk/page_extension_host.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>

#include "platform/base/process.h"
#include "platform/base/callback_guard.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/page_extension_wire.h"

namespace mirobe::platform {
namespace {

namespace wire = page_extension;

constexpr char kExtensionFolder[] = "mirobe-page-extension";
constexpr char kExtensionFile[] = "libmirobe-page.so";

std::string executable_folder() {
  // The extension is looked up beside the executable; if the link cannot be read, the current
  // directory is used.
  g_autofree char* self = g_file_read_link("/proc/self/exe", nullptr);
  if (self == nullptr) return ".";
  g_autofree char* folder = g_path_get_dirname(self);
  return folder;
}

// One page process's connection: its questions come whole or in pieces.
struct Connection {
  // Owned by the Connection and closed by its destructor, which runs when the watch source is
  // removed.
  int fd = -1;
  std::shared_ptr<const TopDocumentGate> decide;
  // Bytes received that do not yet form a whole question.
  std::string pending;
  ~Connection() { ::close(fd); }
};

// False when the connection is to be closed: it ended, failed, or asked what it may not.
bool answer_questions(Connection& connection) {
  char buffer[4096];
  const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  // A non-blocking read with nothing ready, or an interrupted one, keeps the connection open
  // without answering anything.
  if (got < 0) return errno == EAGAIN || errno == EINTR;
  if (got == 0) return false;
  connection.pending.append(buffer, static_cast<std::size_t>(got));
  // Answers every complete question in the buffer, in order; if a read brings a header and only
  // half its address, the loop stops at the length check and keeps the bytes for the next read.
  while (connection.pending.size() >= wire::kHeaderSize) {
    const auto question = wire::decode_header(reinterpret_cast<const unsigned char*>(connection.pending.data()));
    // A claimed length above kMaxAddress closes the connection instead of waiting for its body.
    if (question.length > wire::kMaxAddress) return false;
    if (connection.pending.size() < wire::kHeaderSize + question.length) break;
    const std::string address = connection.pending.substr(wire::kHeaderSize, question.length);
    connection.pending.erase(0, wire::kHeaderSize + question.length);
    const bool load =
        guard_callback([&] { return *connection.decide && (*connection.decide)(question.page, address); }, false);
    const char answer = static_cast<char>(load ? wire::kLoad : wire::kCancel);
    // Answers carry no id, so the page process pairs them with its questions by order alone.
    if (::send(connection.fd, &answer, 1, MSG_NOSIGNAL) != 1) return false;
  }
  return true;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // Abstract sockets have no file permissions, so the peer's uid from SO_PEERCRED is the only
  // check on who may connect.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

gboolean accept_page_process(int listening, GIOCondition, gpointer gate) {
  const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
  // A failed accept leaves the listener in place.
  if (fd < 0) return G_SOURCE_CONTINUE;
  if (!same_user(fd)) {
    ::close(fd);
    return G_SOURCE_CONTINUE;
  }
  // Copies the shared_ptr, so each connection holds the gate on its own.
  auto* connection = new Connection{fd, *static_cast<std::shared_ptr<const TopDocumentGate>*>(gate), {}};
  // The destroy callback deletes the Connection, closing its socket, once answer_questions returns
  // false.
  g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](int, GIOCondition, gpointer data) -> gboolean {
        return answer_questions(*static_cast<Connection*>(data)) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      connection, [](gpointer data) { delete static_cast<Connection*>(data); });
  return G_SOURCE_CONTINUE;
}

// An abstract socket: nothing on disk to clean up; only processes of this user are answered.
Result<std::string> open_gate(TopDocumentGate decide) {
  std::uint8_t random[8];
  if (!fill_random(random)) return make_error("the system's random source is not available");
  std::string name = "mirobe-navigation-gate-" + std::to_string(::getpid()) + "-";
  // Each of the 8 random bytes becomes two hex digits after the pid, so the name cannot be derived
  // from the pid alone.
  for (std::uint8_t byte : random) name += "0123456789abcdef"[byte >> 4], name += "0123456789abcdef"[byte & 15];
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays zero from value-initialization, making the address abstract; the length
  // counts that NUL plus the name, with no terminator.
  std::copy(name.begin(), name.end(), address.sun_path + 1);
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 16) != 0) {
    // errno is read before close can change it.
    const std::string reason = g_strerror(errno);
    if (fd >= 0) ::close(fd);
    return make_error("the navigation gate cannot be opened: " + reason);
  }
  // The listening source owns this heap shared_ptr and deletes it in its destroy callback.
  auto* held = new std::shared_ptr<const TopDocumentGate>(std::make_shared<const TopDocumentGate>(std::move(decide)));
  g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, accept_page_process, held,
                     [](gpointer data) { delete static_cast<std::shared_ptr<const TopDocumentGate>*>(data); });
  // The name is returned without its leading NUL; the extension adds it back when connecting.
  return name;
}

}  // namespace

Status attach_page_extension(WebKitWebContext* context, TopDocumentGate decide) {
  const std::string folder = executable_folder() + "/" + kExtensionFolder;
  const std::string file = folder + "/" + kExtensionFile;
  // The file is checked first, so no gate is opened when there is no extension to use it.
  if (!g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) {
    return make_error("the page extension is missing: " + file);
  }
  auto gate = open_gate(std::move(decide));
  if (!gate) return gate.error();
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  // The gate's name travels as a string variant, the only type the extension accepts.
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(gate->c_str()));
  return {};
}

void evaluate_in_document(WebKitWebView* view, const std::string& document_id, const std::string& script,
                          std::function<void(bool found)> done) {
  WebKitUserMessage* message =
      webkit_user_message_new(wire::kEvaluateMessage, g_variant_new("(ss)", document_id.c_str(), script.c_str()));
  // The async callback takes ownership of this heap copy.
  auto* pending = new std::function<void(bool)>(std::move(done));
  webkit_web_view_send_message_to_page(
      view, message, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Ownership is taken before anything else, so the callback is freed on every path.
        std::unique_ptr<std::function<void(bool)>> finish(static_cast<std::function<void(bool)>*>(data));
        GError* error = nullptr;
        const GObjectPtr<WebKitUserMessage> reply(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error));
        const GErrorPtr failure(error);
        // Found stays false when sending failed, no reply came, or the reply is not a boolean.
        bool found = false;
        if (reply) {
          GVariant* answer = webkit_user_message_get_parameters(reply.get());
          found = answer != nullptr && g_variant_is_of_type(answer, G_VARIANT_TYPE_BOOLEAN) &&
                  g_variant_get_boolean(answer);
        }
        guard_callback([&] { (*finish)(found); });
      },
      pending);
}

}  // namespace mirobe::platform
