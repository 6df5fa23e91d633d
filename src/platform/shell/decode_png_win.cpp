// PNG decoding through the Windows Imaging Component, into 8-bit RGBA.
#include <wincodec.h>
#include <windows.h>

#include <algorithm>

#include "platform/shell/builtin_commands.h"

namespace mirobe::platform {
namespace {

// 2^26 is 67,108,864 pixels, which at 4 bytes each is 256 MiB of RGBA.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;

// Releases its interface at scope end; out() gives COM creation calls the address to fill.
template <class T>
struct ComPtr {
  T* pointer = nullptr;
  ~ComPtr() {
    if (pointer != nullptr) pointer->Release();
  }
  T** out() { return &pointer; }
  T* operator->() const { return pointer; }
};

// The COM objects are released before the caller leaves COM.
Result<ImageResource> decode_with_wic(std::span<const std::uint8_t> bytes) {
  // Destroyed in reverse order, so the converter is released first and the factory last.
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  ImageResource image;
  // Each later step runs only while hr holds success, so the first failure skips the rest and
  // reaches the single error below.
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.out()));
  if (SUCCEEDED(hr)) hr = factory->CreateStream(stream.out());
  if (SUCCEEDED(hr)) {
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  }
  if (SUCCEEDED(hr))
    hr = factory->CreateDecoderFromStream(stream.pointer, nullptr, WICDecodeMetadataCacheOnDemand, decoder.out());
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.out());
  UINT width = 0, height = 0;
  if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
  // For example, 8192×8192 equals the limit and passes, while 8193×8192 is refused and reported as
  // a damaged stream.
  if (SUCCEEDED(hr) && std::uint64_t{width} * height > kMaxPixels) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(converter.out());
  if (SUCCEEDED(hr)) {
    // Whatever the source format, the output is 8 bits per channel in R, G, B, A order.
    hr = converter->Initialize(frame.pointer, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                               WICBitmapPaletteTypeCustom);
  }
  if (SUCCEEDED(hr)) {
    image.width = width;
    image.height = height;
    image.rgba.resize(std::size_t{width} * height * 4);
    // The stride is width × 4 with no padding, matching the buffer exactly; a 16×16 image has
    // stride 64 and 1024 bytes.
    hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()), image.rgba.data());
  }
  if (FAILED(hr)) return make_error("the PNG stream is damaged");
  return image;
}

}  // namespace

Result<ImageResource> decode_png(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Checking the signature here refuses non-PNG input before COM starts, since WIC would also
  // decode other formats.
  if (bytes.size() < 8 || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) {
    return make_error("the image is not a PNG image");
  }
  // S_FALSE, returned when COM is already initialised on this thread, still succeeds and must be
  // balanced; a mode clash fails and is not balanced, yet decoding is tried either way.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto image = decode_with_wic(bytes);
  // By now decode_with_wic has returned and its COM objects are released.
  if (SUCCEEDED(com)) CoUninitialize();
  return image;
}

}  // namespace mirobe::platform
