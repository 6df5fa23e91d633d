/*
 * Checks the resources linked into the test executable: the version block, the icon group with its
 * images, and the manifest. A small parser walks the version block's nested nodes so the order of
 * the string table can be checked, which VerQueryValueW alone does not show. Icon images and the
 * manifest are compared byte for byte with files in the source tree. Each of these resources must
 * exist in US English only.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace mirobe {
namespace {

constexpr WORD kEnglishUnitedStates = 1033;

// One node of a version block: key, value bytes and children, as stored.
struct VersionNode {
  std::wstring key;
  std::vector<BYTE> value;
  std::vector<VersionNode> children;
};

// Rounds up to a multiple of 4: 7 gives 8, and 8 stays 8.
std::size_t align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// A node starts with three WORDs: its total length including children, the value length and the
// type. A NUL-terminated UTF-16 key follows, and key and value are each padded to a 4-byte
// boundary. Children fill the rest up to offset + length. The block must be well formed, since
// every offset is taken from it as stored.
VersionNode parse_node(const BYTE* data, std::size_t offset) {
  WORD length, value_length, type;
  std::memcpy(&length, data + offset, 2);
  std::memcpy(&value_length, data + offset + 2, 2);
  std::memcpy(&type, data + offset + 4, 2);
  VersionNode node;
  std::size_t at = offset + 6;
  // Reads one character, steps past it, then tests it, so the terminating NUL is consumed before
  // the alignment.
  for (wchar_t c; std::memcpy(&c, data + at, 2), at += 2, c != 0;) node.key.push_back(c);
  at = align4(at);
  // Type 1 marks text, whose length counts UTF-16 characters, so a value length of 10 means 20
  // bytes; any other type counts bytes.
  const std::size_t value_bytes = type == 1 ? value_length * 2u : value_length;
  node.value.assign(data + at, data + at + value_bytes);
  at = align4(at + value_bytes);
  while (at < offset + length) {
    VersionNode child = parse_node(data, at);
    WORD child_length;
    // The child's length is read again from its header, because VersionNode keeps none, to find
    // where the next sibling starts.
    std::memcpy(&child_length, data + at, 2);
    node.children.push_back(std::move(child));
    at = align4(at + child_length);
  }
  return node;
}

std::wstring value_text(const VersionNode& node) {
  std::wstring text(reinterpret_cast<const wchar_t*>(node.value.data()), node.value.size() / 2);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::wstring own_path() {
  wchar_t buffer[MAX_PATH];
  // The returned character count sizes the string, so the unused tail of the buffer is left out.
  return std::wstring(buffer, GetModuleFileNameW(nullptr, buffer, MAX_PATH));
}

std::vector<BYTE> resource_bytes(LPCWSTR type, LPCWSTR name) {
  // Looks only for US English, so a resource that exists in another language alone gives an empty
  // vector.
  HRSRC found = FindResourceExW(nullptr, type, name, kEnglishUnitedStates);
  if (found == nullptr) return {};
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  return {data, data + SizeofResource(nullptr, found)};
}

std::vector<WORD> resource_languages(LPCWSTR type, LPCWSTR name) {
  std::vector<WORD> languages;
  // The capture-less lambda converts to the plain callback pointer, and the vector's address
  // travels in the LONG_PTR argument.
  EnumResourceLanguagesW(
      nullptr, type, name,
      [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) -> BOOL {
        reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&languages));
  return languages;
}

class VersionBlock : public testing::Test {
 protected:
  void SetUp() override {
    const DWORD size = GetFileVersionInfoSizeW(own_path().c_str(), nullptr);
    ASSERT_GT(size, 0u);
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(own_path().c_str(), 0, size, block_.data()));
  }
  std::vector<BYTE> block_;
};

TEST_F(VersionBlock, FixedPart) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwStrucVersion, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000002u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, 0x00040004u);
  EXPECT_EQ(fixed->dwFileType, 1u);
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);
}

TEST_F(VersionBlock, StringTableInOrderAndTranslation) {
  const VersionNode root = parse_node(block_.data(), 0);
  EXPECT_EQ(root.key, L"VS_VERSION_INFO");
  ASSERT_EQ(root.children.size(), 2u);
  ASSERT_EQ(root.children[0].key, L"StringFileInfo");
  ASSERT_EQ(root.children[0].children.size(), 1u);
  const VersionNode& table = root.children[0].children[0];
  // This key and the Translation value below agree: language 0x0000 and code page 0x04B0, stored
  // as two little-endian WORDs.
  EXPECT_EQ(table.key, L"000004b0");
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"CompanyName", L"ravoquelm"}, {L"FileDescription", L"RavoQuelm Mirobe"}, {L"FileVersion", L"0.2.1"},
      {L"LegalCopyright", L""},       {L"ProductName", L"RavoQuelm Mirobe"},     {L"ProductVersion", L"0.2.1"}};
  ASSERT_EQ(table.children.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.children[i].key, expected[i].first);
    if (expected[i].first == L"LegalCopyright") {
      EXPECT_NE(value_text(table.children[i]).find(L"Copyright"), std::wstring::npos);
    } else {
      EXPECT_EQ(value_text(table.children[i]), expected[i].second);
    }
  }

  const VersionNode& variable = root.children[1];
  EXPECT_EQ(variable.key, L"VarFileInfo");
  ASSERT_EQ(variable.children.size(), 1u);
  EXPECT_EQ(variable.children[0].key, L"Translation");
  EXPECT_EQ(variable.children[0].value, (std::vector<BYTE>{0x00, 0x00, 0xB0, 0x04}));

  wchar_t* company = nullptr;
  UINT length = 0;
  // The same entry is also fetched by path through the system API, so the block the parser walked
  // is the one Windows reads.
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\StringFileInfo\\000004b0\\CompanyName",
                             reinterpret_cast<void**>(&company), &length));
  EXPECT_EQ(std::wstring(company), L"ravoquelm");
}

TEST(IconGroup, HoldsTheSixImagesInOrder) {
  const std::vector<BYTE> group = resource_bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  // The group is a 6-byte header of reserved, type and count WORDs, followed by one 14-byte entry
  // per image.
  ASSERT_EQ(group.size(), 6u + 6u * 14u);
  const std::vector<BYTE> header(group.begin(), group.begin() + 6);
  EXPECT_EQ(header, (std::vector<BYTE>{0, 0, 1, 0, 6, 0}));
  const int sizes[] = {32, 16, 24, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    const BYTE* entry = group.data() + 6 + i * 14;
    const std::string side = std::to_string(sizes[i]);
    const std::wstring file = test::source_path("icons/" + side + "x" + side + ".png");
    const auto png = test::read_file(file);
    ASSERT_FALSE(png.empty());
    // A side of 256 is stored as 0 in the one-byte width and height fields.
    EXPECT_EQ(entry[0], sizes[i] % 256) << "width of entry " << i + 1;
    EXPECT_EQ(entry[1], sizes[i] % 256) << "height of entry " << i + 1;
    EXPECT_EQ(entry[2], 0);
    EXPECT_EQ(entry[3], 0);
    WORD planes, bits, id;
    DWORD bytes;
    std::memcpy(&planes, entry + 4, 2);
    std::memcpy(&bits, entry + 6, 2);
    std::memcpy(&bytes, entry + 8, 4);
    std::memcpy(&id, entry + 12, 2);
    EXPECT_EQ(planes, 1);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(id, i + 1);
    // The byte count and the image data both match the PNG file, so each image is stored as the
    // PNG unchanged, with ids 1 to 6 following the order of sizes.
    EXPECT_EQ(bytes, png.size());
    const auto image = resource_bytes(RT_ICON, MAKEINTRESOURCEW(i + 1));
    EXPECT_EQ(std::vector<unsigned char>(image.begin(), image.end()), png) << "image " << i + 1;
    EXPECT_EQ(resource_languages(RT_ICON, MAKEINTRESOURCEW(i + 1)), std::vector<WORD>{kEnglishUnitedStates});
  }
  EXPECT_EQ(resource_languages(RT_GROUP_ICON, MAKEINTRESOURCEW(32512)), std::vector<WORD>{kEnglishUnitedStates});
  EXPECT_EQ(resource_languages(RT_VERSION, MAKEINTRESOURCEW(1)), std::vector<WORD>{kEnglishUnitedStates});
}

TEST(IconGroup, ThirtyTwoPixelImageIsTheWindowIcon) {
  const auto image = resource_bytes(RT_ICON, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(image.empty());
  // TRUE asks for an icon rather than a cursor, built from image 1, the 32-pixel PNG.
  HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(image.data()), static_cast<DWORD>(image.size()), TRUE,
                                        0x00030000, 32, 32, LR_DEFAULTCOLOR);
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAPINFO format{};
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<BYTE> pixels(4096);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDIBits(screen, info.hbmColor, 0, 32, pixels.data(), &format, DIB_RGB_COLORS), 32);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  const auto rgba = test::read_file(test::source_path("icons/window_icon.rgba"));
  ASSERT_EQ(rgba.size(), 4096u);
  int differing = 0;
  // Unlike the icon test, alpha is compared too, and mismatches are counted rather than stopping
  // at the first one.
  for (std::size_t at = 0; at < rgba.size(); at += 4) {
    if (pixels[at] != rgba[at + 2] || pixels[at + 1] != rgba[at + 1] || pixels[at + 2] != rgba[at] ||
        pixels[at + 3] != rgba[at + 3]) {
      ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(Manifest, AsksForCommonControlsSixOnly) {
  const auto manifest = resource_bytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
  const auto file = test::read_file(test::source_path("src/platform/win/resources/mirobe.manifest"));
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(std::vector<unsigned char>(manifest.begin(), manifest.end()), file);
  // Beyond matching the source file, the text is checked for the single common controls dependency
  // and for the absence of trust, DPI and compatibility settings.
  const std::string text(manifest.begin(), manifest.end());
  EXPECT_NE(text.find("xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\""), std::string::npos);
  EXPECT_NE(text.find("type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
                      "processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\""),
            std::string::npos);
  std::size_t dependencies = 0;
  // Searching again from at + 1 moves past each match, so every <dependency> is counted once.
  for (std::size_t at = text.find("<dependency>"); at != std::string::npos; at = text.find("<dependency>", at + 1)) {
    ++dependencies;
  }
  EXPECT_EQ(dependencies, 1u);
  for (const char* absent :
       {"trustInfo", "requestedExecutionLevel", "dpiAware", "dpiAwareness", "compatibility", "supportedOS"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
  EXPECT_EQ(resource_languages(RT_MANIFEST, MAKEINTRESOURCEW(1)), std::vector<WORD>{kEnglishUnitedStates});
}

}  // namespace
}  // namespace mirobe
