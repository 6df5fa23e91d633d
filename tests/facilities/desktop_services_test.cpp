// The desktop module's GIO services in a private home: desktop entry, default handler, the
// default handler's launch and the file manager over a private session bus.
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "child_process.h"
#include "platform/rules/desktop_entry_linux.h"
#include "platform/gtk/desktop_services.h"
#include "test_folder.h"

namespace mirobe::platform {
namespace {

using namespace std::chrono_literals;

// GIO reads the XDG variables once per process, so the private home is made before any test runs.
testing::TestFolder* home = nullptr;
// Stays empty when dbus-daemon printed no address in time; the RevealFolder tests assert on that
// first.
std::string bus_address;

// A missing file reads as an empty string, which the launch test's polling loop relies on.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Creates the parent folders first, so a path under a fresh folder can be written directly.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The six values the registration functions take; DescribesTheProgramAndItsScheme shows which of
// them reach the desktop entry.
SchemeHandlerRegistration registration(std::string executable) {
  return {"com.ravoquelm.mirobe", "ravoquelm-mirobe",     "URL:com.ravoquelm.mirobe protocol",
          std::move(executable),  "com.ravoquelm.mirobe", "RavoQuelm Mirobe"};
}

// Two lowercase hex digits per byte, e.g. "A/" gives "412f", matching what od prints in the
// recording program.
std::string hex_of(std::string_view bytes) {
  std::string hex;
  for (const char c : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
    hex += pair;
  }
  return hex;
}

// A stand-in for the program that prints the path it was started as, in hex, and its arguments.
void write_recording_program(const std::filesystem::path& path) {
  // The script prints $0 in hex with no spaces or line breaks, then a space and its arguments. The
  // hex makes any byte of the install path comparable, line breaks included.
  write_file(path, "#!/bin/sh\nprintf '%s' \"$0\" | od -An -v -tx1 | tr -d ' \\n'\nprintf ' %s\\n' \"$*\"\n");
  // owner_all includes execute permission, which the launcher needs to start it.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The folder names carry spaces, quotes, shell characters, percent signs, line breaks, tabs and
// bytes outside ASCII. The recorded path must still come back byte for byte after passing through
// the desktop entry.
TEST(SchemeHandler, TheDesktopsLauncherOpensTheLinkWithTheProgramInstalledAnywhere) {
  const std::vector<std::string> folders = {
      "RavoQuelm Mirobe",     "S\xC3\xA3o Paulo", R"($HOME `id` "aspas" 'simples' back\slash)",
      "100% certo",           "%u %f %% %",       "fim em %",
      "Jo\xE3o em Latin-1",   "linha\nnova\ttab", "a=b;c#d [e] ~f",
      " espa\xC3\xA7o antes",
  };
  // The %25 in the link must reach the program unchanged, not decoded.
  const std::string link = "ravoquelm-mirobe://entrar?codigo=a%25b";
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    const std::filesystem::path executable = std::filesystem::path(home->path()) / "install" / folder / "mirobe";
    write_recording_program(executable);
    const Status registered = gtk_register_scheme_handler(registration(executable));
    if (!registered.ok()) {
      ADD_FAILURE() << registered.error().description;
      // Continuing lets the remaining folders still be tried after one registration fails.
      continue;
    }
    // gio runs with this process's environment, so it reads the private XDG folders set up in
    // main.
    testing::ChildProcess gio("/usr/bin/gio", {"gio", "open", link}, {}, home->path());
    // The program inherits gio's output: its line comes through even after gio itself has ended.
    EXPECT_EQ(gio.read_line(), hex_of(executable.native()) + " " + link)
        << read_file(desktop_entry::path_of("com.ravoquelm.mirobe"));
    EXPECT_EQ(gio.wait(), 0);
  }
}

TEST(DesktopEntry, DescribesTheProgramAndItsScheme) {
  const std::string text = desktop_entry::text_of(registration("/usr/bin/mirobe"));
  EXPECT_NE(text.find("\nExec=\"/usr/bin/mirobe\" %u\n"), std::string::npos);
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/ravoquelm-mirobe;\n"), std::string::npos);
  EXPECT_NE(text.find("\nComment=URL:com.ravoquelm.mirobe protocol\n"), std::string::npos);
  EXPECT_NE(text.find("\nName=RavoQuelm Mirobe\n"), std::string::npos);
  EXPECT_NE(text.find("\nIcon=com.ravoquelm.mirobe\n"), std::string::npos);
  EXPECT_NE(text.find("\nNoDisplay=true\n"), std::string::npos);
}

// Registering twice with different paths checks that the entry is rewritten each time and that the
// default stays a single line.
TEST(SchemeHandler, WritesTheEntryAndBecomesTheDefaultKeepingOtherEntries) {
  const std::filesystem::path mimeapps = *home / "config/mimeapps.list";
  const std::filesystem::path entry = *home / "data/applications/com.ravoquelm.mirobe.desktop";

  // GIO loads an entry only when its program exists.
  for (const std::string& executable : {*home / "old place/mirobe", *home / "new place/mirobe"}) {
    write_file(executable, "#!/bin/sh\n");
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    const Status registered = gtk_register_scheme_handler(registration(executable));
    ASSERT_TRUE(registered.ok()) << registered.error().description;
    EXPECT_EQ(read_file(entry), desktop_entry::text_of(registration(executable))) << "rewritten with the current path";
    // registers reads the entry back and checks it names this id, scheme and executable.
    EXPECT_TRUE(desktop_entry::registers("com.ravoquelm.mirobe", "ravoquelm-mirobe", executable))
        << "read where it was written";
  }
  // The one line is added to the user's list, every other byte stays.
  EXPECT_EQ(read_file(mimeapps),
            "[Default Applications]\ntext/html=browser.desktop\n"
            "x-scheme-handler/mirobe-test=mirobe-test-recorder.desktop\n"
            "x-scheme-handler/ravoquelm-mirobe=com.ravoquelm.mirobe.desktop\n\n"
            "[Added Associations]\nimage/png=viewer.desktop;\n");
  // As the desktop reads it; this process's GIO would notice the change only in a running main loop.
  testing::ChildProcess gio("/usr/bin/gio", {"gio", "mime", "x-scheme-handler/ravoquelm-mirobe"},
                            {{"LC_ALL", "C.UTF-8"}}, home->path());
  // LC_ALL=C.UTF-8 fixes the language of gio's message so the exact line can be compared.
  EXPECT_EQ(gio.read_line(),
            "Default application for \u201cx-scheme-handler/ravoquelm-mirobe\u201d: com.ravoquelm.mirobe.desktop");
  EXPECT_EQ(gio.wait(), 0);
}

// The recorder entry written by write_user_files is the default for mirobe-test and writes its
// argument to launched.txt. Launching returns before the program has written, so the test polls
// for up to 5 s.
TEST(DefaultHandler, LaunchesTheUsersHandlerWithTheAddress) {
  const std::filesystem::path out = *home / "launched.txt";
  const Status launched = gtk_launch_default_for_uri("mirobe-test://retorno?codigo=a%26b");
  ASSERT_TRUE(launched.ok()) << launched.error().description;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (read_file(out).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(read_file(out), "mirobe-test://retorno?codigo=a%26b");

  // A scheme with no handler must fail rather than report success.
  EXPECT_FALSE(gtk_launch_default_for_uri("mirobe-unhandled://x").ok());
}

// The one method the fake answers: ShowItems with an array of URIs and a startup string.
constexpr const char* kFileManagerInterface = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// Owns org.freedesktop.FileManager1 on the private bus from a thread of its own and records what it is shown.
class FakeFileManager {
 public:
  // Blocks until the thread has either claimed the name or given up, so a test never calls the
  // file manager before it can answer.
  FakeFileManager() {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock hold(lock_);
    ready_.wait(hold, [this] { return owned_ || failed_; });
  }
  // Quitting the loop lets serve return; the thread is joined before the object goes away.
  ~FakeFileManager() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owned() const { return owned_; }
  std::vector<std::string> shown() {
    const std::lock_guard hold(lock_);
    return shown_;
  }

 private:
  // Pushing a new context as the thread default makes the connection's calls dispatch on this
  // thread's loop. The connection goes to the private bus address as a client and a message-bus
  // connection.
  void serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kFileManagerInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
    if (bus != nullptr && node != nullptr) {
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      GVariant* reply =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply != nullptr) g_variant_unref(reply);
      // owned_ is true whenever the RequestName call returned a reply.
      owned_ = reply != nullptr;
    }
    {
      const std::lock_guard hold(lock_);
      // failed_ is set under the lock before notifying, so the waiting constructor sees the result
      // when it wakes.
      failed_ = !owned_;
    }
    ready_.notify_all();
    // The loop runs only when the name is owned; otherwise the thread ends right after signalling.
    if (owned_) g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // For ShowItems, each URI of the array is appended to shown_ under the lock. Every method gets
  // an empty reply, so the caller does not time out.
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self) {
    auto* manager = static_cast<FakeFileManager*>(self);
    if (std::string_view(method) == "ShowItems") {
      g_autoptr(GVariantIter) items = nullptr;
      const char* startup = nullptr;
      g_variant_get(parameters, "(as&s)", &items, &startup);
      const char* uri = nullptr;
      const std::lock_guard hold(manager->lock_);
      while (g_variant_iter_loop(items, "&s", &uri)) manager->shown_.emplace_back(uri);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex lock_;
  std::condition_variable ready_;
  bool owned_ = false;
  bool failed_ = false;
  std::vector<std::string> shown_;
};

// Nothing owns the file manager name on the private bus, and the bus starts no services, so the
// call must fail with its message.
TEST(RevealFolder, FailsWhenNoFileManagerAnswers) {
  ASSERT_FALSE(bus_address.empty()) << "no private session bus";
  const Status revealed = gtk_reveal_folder(home->path());
  ASSERT_FALSE(revealed.ok());
  EXPECT_NE(revealed.error().description.find("no file manager answers"), std::string::npos);
}

TEST(RevealFolder, AsksTheFileManagerToShowTheFolder) {
  ASSERT_FALSE(bus_address.empty()) << "no private session bus";
  FakeFileManager manager;
  ASSERT_TRUE(manager.owned());
  const std::string folder = *home / "a folder";
  std::filesystem::create_directories(folder);
  const Status revealed = gtk_reveal_folder(folder);
  ASSERT_TRUE(revealed.ok()) << revealed.error().description;
  // The expected URI is built by GLib from the same folder, so escaping of the space matches.
  g_autofree char* expected = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  EXPECT_EQ(manager.shown(), std::vector<std::string>{expected});
}

}  // namespace
}  // namespace mirobe::platform

// Written before GIO first reads them: it notices later changes only through a running main loop.
void write_user_files(const mirobe::testing::TestFolder& folder) {
  using mirobe::platform::write_file;
  // The Exec line runs sh -c with the URI as $1, writing it to launched.txt; "%%" is a literal
  // percent in a desktop entry, and %u is replaced by the URI.
  write_file(folder / "data/applications/mirobe-test-recorder.desktop",
             "[Desktop Entry]\nType=Application\nName=Recorder\nExec=/bin/sh -c 'printf %%s \"$1\" > " +
                 (folder / "launched.txt") + "' sh %u\nMimeType=x-scheme-handler/mirobe-test;\n");
  // An unrelated default and an Added Associations section that the registration test later checks
  // byte for byte.
  write_file(folder / "config/mimeapps.list",
             "[Default Applications]\ntext/html=browser.desktop\n"
             "x-scheme-handler/mirobe-test=mirobe-test-recorder.desktop\n\n"
             "[Added Associations]\nimage/png=viewer.desktop;\n");
}

// The private home and XDG variables are set before RUN_ALL_TESTS, so GIO's first read already
// sees them.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  mirobe::testing::TestFolder folder;
  // Gives the tests the folder, which lives until main returns.
  mirobe::platform::home = &folder;
  ::setenv("HOME", folder.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (folder / "system").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (folder / "system-config").c_str(), 1);
  write_user_files(folder);

  // A private session bus that knows no services, so nothing is started on demand.
  const std::string config = folder / "bus.conf";
  // The bus listens on a socket in the private folder, authenticates with EXTERNAL and lets any
  // client send or own any name.
  std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << folder.path()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>";
  // --print-address=1 writes the bus address to standard output, read as the first line. The
  // daemon lives until main returns, when the destructor kills it.
  mirobe::testing::ChildProcess bus(
      "/usr/bin/dbus-daemon", {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config}, {}, "");
  // If no line arrives within 5 s, no bus variable is set and the reveal tests stop at their first
  // assertion.
  if (auto address = bus.read_line(std::chrono::seconds(5))) {
    mirobe::platform::bus_address = *address;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  }
  return RUN_ALL_TESTS();
}
