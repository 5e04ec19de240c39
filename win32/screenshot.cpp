/*
 * Copies a window's pixels into a GDI bitmap, then has the Windows Imaging Component encode that
 * bitmap as PNG into a file. The copy is finished and the window's device context given back
 * before COM is started. A step that fails puts its reason in *error and ends the work with false.
 */
#include "win32/screenshot.h"

#include <objbase.h>
#include <wincodec.h>

#include <cstdio>

#include "win32/gdi_handles.h"

namespace tarvix::win32 {
namespace {

// Releases a COM interface at the end of its scope.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (pointer_) pointer_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // For calls that create an interface and store it through a pointer. Whatever was held is
  // overwritten without a Release, so it is meant for a ComPtr that is still empty.
  T** Out() { return &pointer_; }
  T* operator->() const { return pointer_; }
  T* Get() const { return pointer_; }

 private:
  T* pointer_ = nullptr;
};

class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    // S_FALSE, for a thread that already had COM, counts as success and must be balanced too. A
    // failed start, such as on a thread in another apartment mode, must not be.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

std::string Failed(const char* step, HRESULT result) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (0x%08lx)", step, static_cast<unsigned long>(result));
  return text;
}

bool WritePng(HBITMAP picture, const std::wstring& file, std::string* error) {
  // Declared before the interfaces, so it is destroyed after them: every Release comes before
  // CoUninitialize.
  const ComScope com;
  ComPtr<IWICImagingFactory> factory;
  HRESULT result =
      CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                       IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out()));
  if (FAILED(result)) return *error = Failed("the imaging component", result), false;
  ComPtr<IWICBitmap> bitmap;
  result = factory->CreateBitmapFromHBITMAP(picture, nullptr, WICBitmapIgnoreAlpha, bitmap.Out());
  if (FAILED(result)) return *error = Failed("reading the picture", result), false;
  ComPtr<IWICStream> stream;
  result = factory->CreateStream(stream.Out());
  if (SUCCEEDED(result)) result = stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE);
  if (FAILED(result)) return *error = Failed("opening the file", result), false;
  ComPtr<IWICBitmapEncoder> encoder;
  result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out());
  // From here result carries the first failure down the chain: the later steps are skipped and one
  // message reports its code.
  if (SUCCEEDED(result)) result = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
  ComPtr<IWICBitmapFrameEncode> frame;
  if (SUCCEEDED(result)) result = encoder->CreateNewFrame(frame.Out(), nullptr);
  if (SUCCEEDED(result)) result = frame->Initialize(nullptr);
  if (SUCCEEDED(result)) result = frame->WriteSource(bitmap.Get(), nullptr);
  // The frame has to be committed before the encoder, which then completes the file.
  if (SUCCEEDED(result)) result = frame->Commit();
  if (SUCCEEDED(result)) result = encoder->Commit();
  if (FAILED(result)) return *error = Failed("writing the PNG", result), false;
  return true;
}

}  // namespace

bool SaveWindowPicture(HWND window, const std::wstring& file, std::string* error) {
  RECT bounds;
  if (!GetWindowRect(window, &bounds)) return *error = "no window", false;
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  // The device context of the whole window, title bar and borders included, to match the size from
  // GetWindowRect; its origin is the window's top left corner, hence 0, 0 in BitBlt.
  HDC source = GetWindowDC(window);
  MemoryDc copy(CreateCompatibleDC(source));
  GdiObject<HBITMAP> picture(CreateCompatibleBitmap(source, width, height));
  bool copied = false;
  {
    Selected selected(copy.get(), picture.get());
    copied = BitBlt(copy.get(), 0, 0, width, height, source, 0, 0, SRCCOPY);
  }
  ReleaseDC(window, source);
  if (!copied) return *error = "the window could not be copied", false;
  return WritePng(picture.get(), file, error);
}

}  // namespace tarvix::win32
