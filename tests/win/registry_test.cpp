/*
 * Exercises the real per-user registry: the path of the running executable, and registering,
 * rewriting and removing a URL scheme under Software\Classes of HKEY_CURRENT_USER. Helpers read
 * values back raw through the Win32 API, so the tests check the exact type and bytes written. The
 * SchemeKeys fixture gives each test its own scheme name and deletes that tree before and after
 * the test. Volatile keys are used to make the creation of a chosen subkey fail partway through
 * registration.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win/verbatim_path.h"
#include "platform/win/executable_path.h"
#include "platform/win/registry.h"
#include "platform/win/url_scheme.h"

namespace mirobe::platform::win {
namespace {

constexpr std::string_view kIdentifier = "com.ravoquelm.mirobe";

struct StoredValue {
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Asks for the size first with a null buffer, then reads into a buffer of that size. A missing key
// or value gives nullopt, and an opened key is closed on every path.
std::optional<StoredValue> read_value(const std::wstring& key_path, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  StoredValue value;
  DWORD bytes = 0;
  LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &bytes);
  if (status == ERROR_SUCCESS) {
    value.data.resize(bytes);
    status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &bytes);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

bool key_exists(const std::wstring& key_path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// UTF-16LE with the terminating NUL, as the values must be stored.
std::vector<BYTE> sz_bytes(const std::wstring& text) {
  const auto* begin = reinterpret_cast<const BYTE*>(text.c_str());
  return {begin, begin + (text.size() + 1) * sizeof(wchar_t)};
}

void expect_sz(const std::wstring& key, const std::wstring& name, const std::wstring& text) {
  const auto value = read_value(key, name);
  ASSERT_TRUE(value.has_value()) << "missing value '" << std::string(name.begin(), name.end()) << "'";
  EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value->data, sz_bytes(text));
}

void set_value(const std::wstring& key_path, const std::wstring& name, const std::wstring& text, DWORD options = 0) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, nullptr, options, KEY_WRITE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // With both name and text empty, only the key is created and its existing values are left alone,
  // as SetUp needs for Software\Classes.
  if (!name.empty() || !text.empty()) {
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

class SchemeKeys : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name make the scheme unique, so concurrent runs and the tests of
    // this fixture never share keys.
    scheme_ = "mirobe-test-" + std::to_string(GetCurrentProcessId()) + "-" + info->name();
    key_ = L"Software\\Classes\\" + std::wstring(scheme_.begin(), scheme_.end());
    // Every user has this key; a fresh Wine prefix may not yet, and a volatile key made below it
    // must not bring it into being volatile.
    set_value(L"Software\\Classes", L"", L"");
    // Clears anything an earlier aborted run left before the test starts.
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }

  std::wstring executable() const {
    auto text = registered_executable_text();
    // On failure the test is marked failed and an empty string is returned, so the value
    // comparisons that use it fail as well.
    EXPECT_TRUE(text.ok());
    return text.ok() ? *text : std::wstring();
  }

  std::string scheme_;
  std::wstring key_;
};

TEST(ExecutablePath, IsTheVerbatimFinalPathOfThisFile) {
  auto first = current_executable_path();
  ASSERT_TRUE(first.ok()) << first.error().description;
  EXPECT_EQ(first->rfind(L"\\\\?\\", 0), 0u);
  auto second = current_executable_path();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, *second);

  // The path names this very file.
  wchar_t module[MAX_PATH];
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  auto identity = [](const std::wstring& path) {
    // Access 0 reads only metadata, and backup semantics lets CreateFileW open the handle. Volume
    // serial plus file index identify the file whatever spelling the path uses.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
  };
  EXPECT_EQ(identity(*first), identity(module));
}

TEST_F(SchemeKeys, AreWrittenExactly) {
  ASSERT_TRUE(register_url_scheme(scheme_, kIdentifier).ok());
  const std::wstring e = executable();
  // The build tree has no reserved names, so the verbatim prefix is dropped.
  EXPECT_NE(e.rfind(L"\\\\?\\", 0), 0u);
  expect_sz(key_, L"", L"URL:com.ravoquelm.mirobe protocol");
  expect_sz(key_, L"URL Protocol", L"");
  // The empty URL Protocol value is stored as just the UTF-16 terminator: two zero bytes.
  EXPECT_EQ(read_value(key_, L"URL Protocol")->data, (std::vector<BYTE>{0, 0}));
  expect_sz(key_ + L"\\DefaultIcon", L"", e + L",0");
  expect_sz(key_ + L"\\shell\\open\\command", L"", L"\"" + e + L"\" \"%1\"");
  auto registered = is_url_scheme_registered(scheme_);
  ASSERT_TRUE(registered.ok());
  EXPECT_TRUE(*registered);
}

TEST_F(SchemeKeys, SecondRunRewritesAndLeavesNeighboursAlone) {
  set_value(key_ + L"\\DefaultIcon", L"", L"C:\\Old\\x.exe,0");
  set_value(key_ + L"\\shell\\open\\command", L"", L"\"C:\\Old\\x.exe\" \"%1\"");
  set_value(key_, L"EditFlags", L"kept");
  set_value(key_ + L"\\shell\\edit\\command", L"", L"notepad");
  set_value(key_ + L"\\DefaultIcon", L"Extra", L"also kept");
  // The scheme key and old DefaultIcon and command keys exist here. Without the values
  // register_url_scheme writes, the scheme is still not reported as registered.
  auto before = is_url_scheme_registered(scheme_);
  ASSERT_TRUE(before.ok());
  EXPECT_FALSE(*before);

  ASSERT_TRUE(register_url_scheme(scheme_, kIdentifier).ok());
  // Registering twice must succeed and give the same result. Only the default values of
  // DefaultIcon and the command key are replaced; the other values and the edit verb stay.
  ASSERT_TRUE(register_url_scheme(scheme_, kIdentifier).ok());
  const std::wstring e = executable();
  expect_sz(key_ + L"\\DefaultIcon", L"", e + L",0");
  expect_sz(key_ + L"\\shell\\open\\command", L"", L"\"" + e + L"\" \"%1\"");
  expect_sz(key_, L"EditFlags", L"kept");
  expect_sz(key_ + L"\\shell\\edit\\command", L"", L"notepad");
  expect_sz(key_ + L"\\DefaultIcon", L"Extra", L"also kept");
}

TEST_F(SchemeKeys, UnregisterRemovesTheScheme) {
  ASSERT_TRUE(register_url_scheme(scheme_, kIdentifier).ok());
  ASSERT_TRUE(unregister_url_scheme(scheme_).ok());
  EXPECT_FALSE(key_exists(key_));
  auto registered = is_url_scheme_registered(scheme_);
  ASSERT_TRUE(registered.ok());
  EXPECT_FALSE(*registered);
  // Unregistering a scheme that is already gone still succeeds.
  EXPECT_TRUE(unregister_url_scheme(scheme_).ok());
}

// A non-volatile key cannot be made below a volatile one (ERROR_CHILD_MUST_BE_VOLATILE, 1021).
TEST_F(SchemeKeys, FailingIconKeyLeavesTheSchemeKeyWritten) {
  // A volatile scheme key refuses its non-volatile DefaultIcon child with code 1021, reported as
  // HRESULT 0x800703FD. The values written before that step stay, since nothing is rolled back.
  set_value(key_, L"", L"", REG_OPTION_VOLATILE);
  const Status status = register_url_scheme(scheme_, kIdentifier);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().description.rfind("HRESULT 0x800703FD", 0), 0u) << status.error().description;
  expect_sz(key_, L"", L"URL:com.ravoquelm.mirobe protocol");
  expect_sz(key_, L"URL Protocol", L"");
  EXPECT_FALSE(key_exists(key_ + L"\\DefaultIcon"));
  EXPECT_FALSE(key_exists(key_ + L"\\shell"));
}

TEST_F(SchemeKeys, FailingCommandKeyLeavesEverythingBeforeIt) {
  set_value(key_, L"", L"");
  // Only shell is volatile here, so DefaultIcon is written and the failure comes at creating
  // shell\open below it.
  set_value(key_ + L"\\shell", L"", L"", REG_OPTION_VOLATILE);
  const Status status = register_url_scheme(scheme_, kIdentifier);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().description.rfind("HRESULT 0x800703FD", 0), 0u) << status.error().description;
  expect_sz(key_, L"", L"URL:com.ravoquelm.mirobe protocol");
  expect_sz(key_ + L"\\DefaultIcon", L"", executable() + L",0");
  EXPECT_FALSE(key_exists(key_ + L"\\shell\\open"));
}

TEST(SchemeKeyRefused, NothingIsWritten) {
  // A key name of more than 255 characters cannot be created.
  const std::string scheme(300, 'x');
  const std::wstring key = L"Software\\Classes\\" + std::wstring(scheme.begin(), scheme.end());
  const Status status = register_url_scheme(scheme, kIdentifier);
  ASSERT_FALSE(status.ok());
  // Every system code maps to the 0x8007 prefix, so only that part of the HRESULT is checked.
  EXPECT_EQ(status.error().description.rfind("HRESULT 0x8007", 0), 0u) << status.error().description;
  EXPECT_FALSE(key_exists(key));
}

}  // namespace
}  // namespace mirobe::platform::win
