#include "test_data.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace mirobe::test_data {

std::string path_of(std::string_view relative) {
  return std::string(MIROBE_TESTDATA_DIR) + "/" + std::string(relative);
}

std::string read(std::string_view relative) {
  const std::string path = path_of(relative);
  std::error_code error;
  // Fails for a missing file and for a folder, which would otherwise open and read as nothing.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw std::runtime_error("cannot read test data " + path + ": " + error.message());
  std::ifstream file(path, std::ios::binary);
  std::string text(size, '\0');
  if (!file || !file.read(text.data(), static_cast<std::streamsize>(size))) {
    throw std::runtime_error("cannot read test data " + path);
  }
  return text;
}

}  // namespace mirobe::test_data
