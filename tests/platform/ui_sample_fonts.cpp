// What GDI makes of the faces our dialog templates name, for the sample window's --fonts.
#include "tests/platform/ui_sample_fonts.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace veskor::ui {
namespace {

std::string Utf8(const std::wstring& text) {
  std::string narrow(static_cast<std::size_t>(text.size() * 4), '\0');
  narrow.resize(static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                               narrow.data(), static_cast<int>(narrow.size()), nullptr,
                                                               nullptr)));
  return narrow;
}

}  // namespace

int ReportFonts() {
  // "has Chinese" when every glyph of the text is in the face itself, not borrowed by a link.
  HDC screen = ::CreateCompatibleDC(nullptr);
  int missing = 0;
  for (const wchar_t* face : {L"宋体", L"SimSun", L"MS Shell Dlg", L"MS Shell Dlg 2"}) {
    HFONT font = ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
    HGDIOBJ previous = ::SelectObject(screen, font);
    wchar_t resolved[LF_FACESIZE] = {};
    ::GetTextFaceW(screen, LF_FACESIZE, resolved);
    const std::wstring text = L"全局函数代码数据保存";
    std::vector<WORD> glyphs(text.size());
    const bool complete =
        ::GetGlyphIndicesW(screen, text.c_str(), static_cast<int>(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS) ==
            static_cast<DWORD>(text.size()) &&
        std::find(glyphs.begin(), glyphs.end(), 0xFFFF) == glyphs.end();
    std::printf("%s: %s, %s\n", Utf8(face).c_str(), Utf8(resolved).c_str(), complete ? "has Chinese" : "lacks Chinese");
    missing += complete ? 0 : 1;
    ::SelectObject(screen, previous);
    ::DeleteObject(font);
  }
  ::DeleteDC(screen);
  return missing == 0 ? 0 : 1;
}

}  // namespace veskor::ui
