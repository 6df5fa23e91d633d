#include "platform/rules/mimeapps_list_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>

namespace mirobe::platform::mimeapps_list {
namespace {

constexpr std::string_view kSection = "Default Applications";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;
constexpr int kMaxLinks = 40;

// One line of the text: [start, content_end) is its content, [content_end, next) its line end.
struct Line {
  std::size_t start = 0;
  std::size_t content_end = 0;
  std::size_t next = 0;
  bool has_line_end() const { return next > content_end; }
};

Line line_at(std::string_view text, std::size_t start) {
  const std::size_t newline = text.find('\n', start);
  Line line{start, newline == std::string_view::npos ? text.size() : newline, 0};
  line.next = newline == std::string_view::npos ? text.size() : newline + 1;
  // A carriage return ends a line only before a line feed, as key-file readers split lines.
  if (newline != std::string_view::npos && line.content_end > start && text[line.content_end - 1] == '\r') {
    --line.content_end;
  }
  return line;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// What a key-file reader makes of a line.
struct Reading {
  enum class Kind { other, header, key } kind = Kind::other;
  std::string_view name;        // the section of a header, the key of a key line
  std::size_t value_start = 0;  // where a key line's value begins in the text
};

Reading read_line(std::string_view text, const Line& line) {
  std::size_t at = line.start;
  if (at == 0 && text.starts_with(kByteOrderMark)) at = kByteOrderMark.size();
  while (at < line.content_end && is_blank(text[at])) ++at;
  const std::string_view content = text.substr(at, line.content_end - at);
  if (content.empty() || content.front() == '#') return {};
  const std::string_view trimmed = trim_end(content);
  if (trimmed.front() == '[') {
    if (trimmed.size() < 2 || trimmed.back() != ']') return {};
    return {Reading::Kind::header, trimmed.substr(1, trimmed.size() - 2), 0};
  }
  const std::size_t equals = content.find('=');
  if (equals == std::string_view::npos) return {};
  std::size_t value = at + equals + 1;
  while (value < line.content_end && is_blank(text[value])) ++value;
  return {Reading::Kind::key, trim_end(content.substr(0, equals)), value};
}

// The first line end the text uses, so that added lines look like the others.
std::string_view line_end_of(std::string_view text) {
  const std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return "\n";
  return newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // The result of close(2), which is where some file systems report a failed write.
  bool close() {
    const bool closed = fd_ < 0 || ::close(fd_) == 0;
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

// A new file that is removed again unless it was renamed into place.
class NewFile {
 public:
  NewFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    fd_.close();
    if (!placed_) ::unlink(path_.c_str());
  }
  const std::filesystem::path& path() const { return path_; }
  Descriptor& fd() { return fd_; }
  void placed() { placed_ = true; }

 private:
  std::filesystem::path path_;
  Descriptor fd_;
  bool placed_ = false;
};

Error system_error(const std::string& what) { return make_error(what + ": " + std::strerror(errno)); }

// The name at the end of the symlinks at `path`; what is there, if anything, is not a link.
Result<std::filesystem::path> final_name(std::filesystem::path path) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    const bool found = ::lstat(path.c_str(), &info) == 0;
    if (!found && errno != ENOENT) return system_error("cannot look at " + path.string());
    if (!found || !S_ISLNK(info.st_mode)) {
      // Named from its real folder, which is where the new file is made.
      std::error_code error;
      const std::filesystem::path folder = std::filesystem::canonical(path.parent_path(), error);
      return error ? path : folder / path.filename();
    }
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) return make_error("cannot read the link " + path.string() + ": " + error.message());
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return make_error(path.string() + " lies behind too many symbolic links");
}

struct Existing {
  std::string text;
  struct stat info {};
};

// The file's text and what it is, or nothing when there is no file; refuses a file the user keeps
// from being written.
Result<std::optional<Existing>> read_existing(const std::filesystem::path& file) {
  // Non-blocking, so that a FIFO in its place is refused rather than waited on.
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::optional<Existing>();
    return system_error("cannot open " + file.string());
  }
  Existing existing;
  if (::fstat(fd.get(), &existing.info) != 0) return system_error("cannot look at " + file.string());
  if (!S_ISREG(existing.info.st_mode)) return make_error(file.string() + " is not a regular file");
  if ((existing.info.st_mode & 0222) == 0) return make_error(file.string() + " is read-only");
  if (::access(file.c_str(), W_OK) != 0) return system_error(file.string() + " may not be written");
  // Replacing it would part it from its other names.
  if (existing.info.st_nlink > 1) return make_error(file.string() + " has other hard links");
  if (static_cast<std::size_t>(existing.info.st_size) > kMaxFileSize) {
    return make_error(file.string() + " is larger than 4 MiB");
  }
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error("cannot read " + file.string());
    if (got == 0) break;
    existing.text.append(buffer, static_cast<std::size_t>(got));
    if (existing.text.size() > kMaxFileSize) return make_error(file.string() + " is larger than 4 MiB");
  }
  return std::optional<Existing>(std::move(existing));
}

// The folder of a file the user never had, made private as the base-directory rules ask.
Status make_folder(const std::filesystem::path& folder) {
  if (folder.empty() || ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return {};
  if (errno != ENOENT || folder == folder.parent_path()) return system_error("cannot create " + folder.string());
  if (Status parent = make_folder(folder.parent_path()); !parent) return parent;
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return system_error("cannot create " + folder.string());
}

Result<std::unique_ptr<NewFile>> create_beside(const std::filesystem::path& file) {
  std::random_device random;
  constexpr int kTries = 64;
  for (int tries = 0; tries < kTries; ++tries) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    std::filesystem::path path = file.parent_path() / ("." + file.filename().string() + suffix);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return std::make_unique<NewFile>(std::move(path), fd);
    if (errno != EEXIST) return system_error("cannot create a file beside " + file.string());
  }
  return make_error("no free name for a file beside " + file.string());
}

// False with errno set when a write fails.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes `text` to a new file beside `file` with the old file's mode and owner, and renames it over.
Status replace(const std::filesystem::path& file, std::string_view text, const struct stat* old) {
  auto created = create_beside(file);
  if (!created) return created.error();
  NewFile& replacement = **created;
  const int fd = replacement.fd().get();
  if (old != nullptr) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return system_error("cannot look at " + replacement.path().string());
    const bool same_owner = mine.st_uid == old->st_uid && mine.st_gid == old->st_gid;
    if (!same_owner && ::fchown(fd, old->st_uid, old->st_gid) != 0) {
      return system_error("cannot keep the owner of " + file.string());
    }
    if (::fchmod(fd, old->st_mode & 07777) != 0) return system_error("cannot keep the mode of " + file.string());
  }
  if (!write_all(fd, text) || ::fsync(fd) != 0 || !replacement.fd().close()) {
    return system_error("cannot write " + replacement.path().string());
  }
  if (::rename(replacement.path().c_str(), file.c_str()) != 0) return system_error("cannot replace " + file.string());
  replacement.placed();
  // The rename itself lasts once the folder is synced; the file is whole either way.
  Descriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  return {};
}

}  // namespace

std::filesystem::path user_path() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (config_home != nullptr && config_home[0] == '/') return std::filesystem::path(config_home) / "mimeapps.list";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "") / ".config" / "mimeapps.list";
}

std::string with_default(std::string_view text, std::string_view key, std::string_view value) {
  const std::string entry = std::string(key) + "=" + std::string(value);
  // The last line of the key is the one a reader keeps; a line is added after the last header or
  // entry of the section's last occurrence.
  std::optional<std::pair<Line, Reading>> key_line;
  std::optional<Line> last_entry;
  bool in_section = false;
  for (std::size_t at = 0; at < text.size();) {
    const Line line = line_at(text, at);
    const Reading reading = read_line(text, line);
    if (reading.kind == Reading::Kind::header) in_section = reading.name == kSection;
    if (in_section && reading.kind != Reading::Kind::other) last_entry = line;
    if (in_section && reading.kind == Reading::Kind::key && reading.name == key) key_line.emplace(line, reading);
    at = line.next;
  }
  std::string edited(text);
  if (key_line) {
    const std::size_t value_start = key_line->second.value_start;
    return edited.replace(value_start, key_line->first.content_end - value_start, value);
  }
  if (last_entry) {
    if (!last_entry->has_line_end()) return edited + std::string(line_end_of(text)) + entry;
    const std::string_view line_end = text.substr(last_entry->content_end, last_entry->next - last_entry->content_end);
    return edited.insert(last_entry->next, entry + std::string(line_end));
  }
  const std::string line_end(line_end_of(text));
  if (!edited.empty() && !edited.ends_with('\n')) edited += line_end;
  return edited + "[" + std::string(kSection) + "]" + line_end + entry + line_end;
}

Status set_default(const std::filesystem::path& path, std::string_view key, std::string_view value) {
  auto file = final_name(path);
  if (!file) return file.error();
  auto existing = read_existing(*file);
  if (!existing) return existing.error();
  if (!*existing) {
    if (*file == path) {
      if (Status folder = make_folder(path.parent_path()); !folder) return folder;
    }
    return replace(*file, with_default("", key, value), nullptr);
  }
  const std::string edited = with_default((*existing)->text, key, value);
  if (edited == (*existing)->text) return {};
  return replace(*file, edited, &(*existing)->info);
}

}  // namespace mirobe::platform::mimeapps_list
