// Texts between UTF-8 and UTF-16, window texts, line breaks and the icons of the resources.
#include "platform/ui/win32/win32.h"

#include <wincodec.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/ui/seam/ui_setup.h"

namespace veskor::ui::win32 {
namespace {

// Zero until RunApplication sets it, which it does before running the program's body, so windows
// made there find the number.
int applicationIcon = 0;

// The imaging component's class and the pixel format icons are made of.
constexpr GUID kImagingFactory = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID kBgraWithAlpha = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0f}};

// A PNG the icon functions refuse (the system's loader reads 8 bits a channel only, where ours
// has 16) decoded and scaled by the imaging component, made an icon of `size` pixels; null when
// it cannot be read.
HICON IconOfPng(std::span<const unsigned char> png, int size) {
  Released<IWICImagingFactory> factory;
  if (FAILED(::CoCreateInstance(kImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                                reinterpret_cast<void**>(&factory)))) {
    return nullptr;
  }
  Released<IWICStream> stream;
  Released<IWICBitmapDecoder> decoder;
  Released<IWICBitmapFrameDecode> frame;
  Released<IWICBitmapScaler> scaler;
  Released<IWICFormatConverter> converter;
  const UINT side = static_cast<UINT>(size);
  std::vector<BYTE> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  // Each step feeds the next: the bytes as a stream, the decoder, the first frame, the scaler, the
  // converter, the pixels. The first failure ends the chain. The stream reads `png` in place, so
  // those bytes must stay valid throughout.
  if (FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.pointer, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateBitmapScaler(&scaler)) ||
      FAILED(scaler->Initialize(frame.pointer, side, side, WICBitmapInterpolationModeFant)) ||
      FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(scaler.pointer, kBgraWithAlpha, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom)) ||
      FAILED(converter->CopyPixels(nullptr, side * 4, static_cast<UINT>(pixels.size()), pixels.data()))) {
    return nullptr;
  }
  // A colour bitmap with alpha, top row first, and the mask an alpha icon ignores.
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = size;
  header.bV5Height = -size;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // In memory a pixel is blue, green, red, alpha; read as one little-endian number that is
  // 0xAARRGGBB, which these masks describe.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HBITMAP colour = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (colour == nullptr || bits == nullptr) return nullptr;
  // The sizes agree because rows of 32-bit pixels need no padding: a side of 32 gives 32 * 32 * 4
  // = 4096 bytes in both.
  std::memcpy(bits, pixels.data(), pixels.size());
  const HBITMAP mask = ::CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  // The icon gets copies of both bitmaps, so they are deleted here whether or not it was made.
  HICON icon = ::CreateIconIndirect(&info);
  ::DeleteObject(colour);
  ::DeleteObject(mask);
  return icon;
}

}  // namespace

// Asks for the length first, then converts. The length is passed explicitly, so the text needs no
// ending zero and zeros inside it survive.
std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

// The counterpart of Widen, in the same two passes. Lengths differ between the forms: "é" is one
// UTF-16 unit and two bytes.
std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

std::wstring WindowText(HWND window) {
  // The extra character is room for the ending zero. The length reported may exceed the real one,
  // so the text is then cut to what was copied.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The module of the running program, where IconOf looks for icon resources.
HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

int ApplicationIconId() { return applicationIcon; }
void SetApplicationIconId(int iconId) { applicationIcon = iconId; }

// Icons are made once for each pair of number and size and stay in the map, so callers share the
// handle and must not destroy it. The map has no lock, so calls belong on one thread.
HICON IconOf(int iconId, int size) {
  static std::map<std::pair<int, int>, HICON> made;
  const auto key = std::make_pair(iconId, size);
  if (const auto it = made.find(key); it != made.end()) return it->second;
  // The program's own icon resource of that number first (every size drawn for itself), else the
  // registered PNG.
  HICON icon = static_cast<HICON>(::LoadImageW(Instance(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  const std::span<const unsigned char> png = IconResource(iconId);
  if (icon == nullptr && !png.empty()) {
    // An icon resource may hold a PNG file as it is.
    icon = ::CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), static_cast<DWORD>(png.size()), TRUE, 0x00030000,
                                      size, size, LR_DEFAULTCOLOR);
    if (icon == nullptr) icon = IconOfPng(png, size);
  }
  // A null result is kept as well, so an icon that could not be made is not tried again.
  made[key] = icon;
  return icon;
}

// Puts a carriage return before a line feed that lacks one: "a\nb" becomes "a\r\nb", while
// "a\r\nb" stays as it is, so converting twice does no harm.
std::wstring ToWindowsLines(std::wstring_view text) {
  std::wstring lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) lines += L'\r';
    lines += text[i];
  }
  return lines;
}

// Turns both "\r\n" and a lone "\r" into "\n". The line feed of a pair is skipped, or each break
// would count twice; "\r\r\n" gives two breaks.
std::wstring ToModelLines(std::wstring_view text) {
  std::wstring lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r') {
      lines += L'\n';
      if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else {
      lines += text[i];
    }
  }
  return lines;
}

// Zero means that there is no key, which Press takes as a reason to post nothing.
WORD VirtualKeyOf(const Shortcut& shortcut) {
  switch (shortcut.key) {
    case Shortcut::Key::Letter:
    case Shortcut::Key::Digit:
      // The virtual keys of letters and digits equal their ASCII codes, for letters the capital
      // ones: S is 0x53. A small letter would name another key.
      return static_cast<WORD>(shortcut.character);
    case Shortcut::Key::Function:
      // Function keys count from one and their codes are consecutive: F5 is 0x70 + 5 - 1 = 0x74.
      return static_cast<WORD>(VK_F1 + shortcut.number - 1);
    case Shortcut::Key::Left:
      return VK_LEFT;
    case Shortcut::Key::Right:
      return VK_RIGHT;
    case Shortcut::Key::Up:
      return VK_UP;
    case Shortcut::Key::Down:
      return VK_DOWN;
    case Shortcut::Key::Return:
      return VK_RETURN;
    case Shortcut::Key::Escape:
      return VK_ESCAPE;
    case Shortcut::Key::Delete:
      return VK_DELETE;
    case Shortcut::Key::Tab:
      return VK_TAB;
    case Shortcut::Key::None:
      break;
  }
  return 0;
}


}  // namespace veskor::ui::win32
