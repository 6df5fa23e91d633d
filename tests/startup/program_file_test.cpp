// What the program's executable carries: a later copy, which only hands over, maps nothing but
// the C library's own libraries, and the debug information lies beside the executable.
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// The sections of a 64-bit ELF file by name, read without any tool.
class ElfFile {
 public:
  // Reads the whole file as raw bytes into bytes_. A path that cannot be opened leaves bytes_
  // empty, which valid() then rejects.
  explicit ElfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Requires a full 64-bit header and the ELF magic at the start. It checks neither the ELF class
  // nor the byte order, so every later read assumes a 64-bit file in the host's byte order.
  bool valid() const { return bytes_.size() >= sizeof(Elf64_Ehdr) && std::memcmp(bytes_.data(), ELFMAG, SELFMAG) == 0; }

  // Finds the section-name string table through e_shstrndx, then walks the section headers in
  // order and returns the first one whose name matches. An unknown name gives nullopt, and a
  // header index past the end reads as an all-zero header through at().
  std::optional<std::string> section(const std::string& name) const {
    const Elf64_Ehdr header = at<Elf64_Ehdr>(0);
    const Elf64_Shdr names = section_header(header, header.e_shstrndx);
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
      const Elf64_Shdr candidate = section_header(header, i);
      if (text_at(names.sh_offset + candidate.sh_name) != name) continue;
      // An SHT_NOBITS section such as .bss takes no bytes in the file, so it gives an empty string
      // rather than nullopt.
      if (candidate.sh_type == SHT_NOBITS) return std::string();
      return bytes_.substr(candidate.sh_offset, candidate.sh_size);
    }
    return std::nullopt;
  }

  // Each DT_NEEDED entry holds an offset into .dynstr where a library name starts. Names come in
  // file order and duplicates stay. A file without .dynamic gives an empty list.
  std::vector<std::string> needed_libraries() const {
    std::vector<std::string> needed;
    const auto dynamic = section(".dynamic");
    const auto strings = section(".dynstr");
    if (!dynamic || !strings) return needed;
    // The bound leaves out a trailing partial entry. For example, a 100-byte section with 16-byte
    // entries yields 6 entries covering 96 bytes.
    for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic->size(); at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, dynamic->data() + at, sizeof entry);
      if (entry.d_tag == DT_NEEDED) needed.push_back(strings->c_str() + entry.d_un.d_val);
    }
    return needed;
  }

 private:
  // Copies a T from any offset, so alignment does not matter. A read that would run past the end
  // returns a zeroed T instead.
  template <class T>
  T at(std::size_t offset) const {
    T value{};
    if (offset + sizeof(T) <= bytes_.size()) std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }
  Elf64_Shdr section_header(const Elf64_Ehdr& header, std::size_t index) const {
    // The stride is e_shentsize, not sizeof(Elf64_Shdr). With e_shoff 0x1000 and e_shentsize 64,
    // index 3 starts at 0x10C0.
    return at<Elf64_Shdr>(header.e_shoff + index * header.e_shentsize);
  }
  std::string text_at(std::size_t offset) const {
    // Reads up to the next NUL byte. An offset outside the file gives an empty name, which matches
    // no section.
    return offset < bytes_.size() ? std::string(bytes_.c_str() + offset) : std::string();
  }

  std::string bytes_;
};

class ProgramFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // PROGRAM is a compile-time string. When it is empty there is no program in this build, so the
    // test is skipped.
    if (std::string(PROGRAM).empty()) GTEST_SKIP() << "the program is not built in this tree";
    ASSERT_TRUE(program_.valid()) << PROGRAM;
  }
  ElfFile program_{PROGRAM};
};

TEST_F(ProgramFile, NeedsNoLibraryThatOnlyTheRunningCopyUses) {
  const std::vector<std::string> needed = program_.needed_libraries();
  ASSERT_FALSE(needed.empty());
  for (const std::string& library : needed) {
    // rfind(prefix, 0) == 0 is a prefix test, so versioned names such as libc.so.6 match.
    const bool system_runtime = library.rfind("libc.so", 0) == 0 || library.rfind("ld-linux", 0) == 0 ||
                                library.rfind("libgcc_s.so", 0) == 0 || library.rfind("libm.so", 0) == 0;
    EXPECT_TRUE(system_runtime) << library << " is mapped by every start, later copies included";
  }
}

TEST_F(ProgramFile, KeepsItsDebugInformationBesideIt) {
  EXPECT_FALSE(program_.section(".debug_info").has_value()) << "the executable carries its debug information";
  const auto link = program_.section(".gnu_debuglink");
  ASSERT_TRUE(link.has_value()) << "no link to the debug information";
  // The link section begins with a NUL-terminated file name, so c_str() stops at the end of the
  // name.
  const std::string name = link->c_str();
  EXPECT_EQ(name, std::string(PROGRAM_NAME) + ".debug");
  const ElfFile beside(std::string(PROGRAM) + ".debug");
  ASSERT_TRUE(beside.valid()) << "nothing beside the executable under " << name;
  // The file beside the executable passes if it holds either debug information or a symbol table.
  EXPECT_TRUE(beside.section(".debug_info").has_value() || beside.section(".symtab").has_value());
}

}  // namespace
