// Writing DLGTEMPLATEEX: a header, the font, then one DLGITEMTEMPLATEEX per control, each on a
// DWORD boundary, texts in UTF-16, classes by ordinal where Windows has one.
#include "platform/ui/win32/dialog_template_win32.h"

#include "platform/ui/win32/win32.h"

#include <cstring>
#include <string>

namespace veskor::ui::win32 {
namespace {

// The predefined classes' ordinals.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kComboBoxClass = 0x0085;

class TemplateWriter {
 public:
  void Word(WORD value) { bytes_.append(reinterpret_cast<const char*>(&value), sizeof value); }
  void Dword(DWORD value) { bytes_.append(reinterpret_cast<const char*>(&value), sizeof value); }
  void Short(short value) { Word(static_cast<WORD>(value)); }
  void Byte(BYTE value) { bytes_.push_back(static_cast<char>(value)); }
  void Text(std::wstring_view text) {
    for (const wchar_t c : text) Word(static_cast<WORD>(c));
    Word(0);
  }
  void Ordinal(WORD value) {
    Word(0xFFFF);
    Word(value);
  }
  void AlignToDword() {
    while (bytes_.size() % 4 != 0) bytes_.push_back('\0');
  }
  std::vector<std::uint32_t> Finish() {
    AlignToDword();
    std::vector<std::uint32_t> words(bytes_.size() / 4);
    std::memcpy(words.data(), bytes_.data(), bytes_.size());
    return words;
  }

 private:
  std::string bytes_;
};

bool Has(std::uint64_t style, std::uint64_t bit) { return (style & bit) != 0; }

struct NativeStyle {
  DWORD style = 0;
  DWORD exStyle = 0;
};

// The window styles every control shares: shown, enabled, a tab stop, a group's start, borders.
NativeStyle CommonStyle(const ControlTemplate& control) {
  NativeStyle native;
  native.style = WS_CHILD;
  if (!Has(control.style, kHidden)) native.style |= WS_VISIBLE;
  if (Has(control.style, kDisabled)) native.style |= WS_DISABLED;
  if (Has(control.style, kTabStop)) native.style |= WS_TABSTOP;
  if (Has(control.style, kGroup)) native.style |= WS_GROUP;
  if (Has(control.style, kBorder)) native.style |= WS_BORDER;
  if (Has(control.style, kHScroll)) native.style |= WS_HSCROLL;
  if (Has(control.style, kVScroll)) native.style |= WS_VSCROLL;
  if (Has(control.style, kStaticEdge)) native.exStyle |= WS_EX_STATICEDGE;
  if (Has(control.style, kClientEdge)) native.exStyle |= WS_EX_CLIENTEDGE;
  return native;
}

// The class and the class-specific styles of one control.
struct NativeClass {
  WORD ordinal = 0;          // a predefined class, or 0
  const wchar_t* name = L"";  // else the class name
};

NativeClass ClassOf(const ControlTemplate& control, NativeStyle& native) {
  const std::uint64_t style = control.style;
  switch (control.kind) {
    case ControlKind::Splitter:  // an empty static the backend makes a bar of
      native.style |= SS_NOTIFY;
      return {kStaticClass, nullptr};
    case ControlKind::Static:
      native.style |= Has(style, kCenter) ? SS_CENTER : SS_LEFT;
      if (Has(style, kNoPrefix)) native.style |= SS_NOPREFIX;
      return {kStaticClass, nullptr};
    case ControlKind::EtchedLine:
      native.style |= SS_ETCHEDHORZ;
      return {kStaticClass, nullptr};
    case ControlKind::Icon:
      native.style |= SS_ICON | SS_REALSIZEIMAGE;
      return {kStaticClass, nullptr};
    case ControlKind::GroupBox:
      native.style |= BS_GROUPBOX;
      return {kButtonClass, nullptr};
    case ControlKind::Edit:
    case ControlKind::RichEdit:
      native.style |= Has(style, kCenter) ? ES_CENTER : ES_LEFT;
      if (Has(style, kReadOnly)) native.style |= ES_READONLY;
      if (Has(style, kAutoHScroll)) native.style |= ES_AUTOHSCROLL;
      if (Has(style, kAutoVScroll)) native.style |= ES_AUTOVSCROLL;
      if (Has(style, kMultiline)) native.style |= ES_MULTILINE;
      if (Has(style, kWantReturn)) native.style |= ES_WANTRETURN;
      if (control.kind == ControlKind::RichEdit) return {0, RICHEDIT_CLASSW};
      return {kEditClass, nullptr};
    case ControlKind::PushButton:
      native.style |= BS_PUSHBUTTON;
      return {kButtonClass, nullptr};
    case ControlKind::DefPushButton:
      native.style |= BS_DEFPUSHBUTTON;
      return {kButtonClass, nullptr};
    case ControlKind::CheckBox:
      native.style |= BS_AUTOCHECKBOX;
      return {kButtonClass, nullptr};
    case ControlKind::RadioButton:
      native.style |= BS_AUTORADIOBUTTON;
      return {kButtonClass, nullptr};
    case ControlKind::ComboBox:
      native.style |= (Has(style, kDropDown) ? CBS_DROPDOWN : CBS_DROPDOWNLIST) | CBS_AUTOHSCROLL;
      // The combo keeps no order of its own: the dialog model inserts in its order.
      return {kComboBoxClass, nullptr};
    case ControlKind::ListView:
      // Owner data: the rows live in the dialog model and are asked for as they are shown.
      native.style |= LVS_REPORT | LVS_OWNERDATA;
      if (Has(style, kShowSelAlways)) native.style |= LVS_SHOWSELALWAYS;
      return {0, WC_LISTVIEWW};
    case ControlKind::TreeView:
      if (Has(style, kHasButtons)) native.style |= TVS_HASBUTTONS;
      if (Has(style, kHasLines)) native.style |= TVS_HASLINES;
      if (Has(style, kLinesAtRoot)) native.style |= TVS_LINESATROOT;
      if (Has(style, kShowSelAlways)) native.style |= TVS_SHOWSELALWAYS;
      // A cut label's tooltip is the backend's own (controls_win32.cpp), the same on every
      // system; the tree view's would show a second one.
      native.style |= TVS_NOTOOLTIPS;
      if (!Has(style, kHScroll)) native.style |= TVS_NOHSCROLL;
      native.style &= ~static_cast<DWORD>(WS_HSCROLL);  // the tree scrolls itself
      return {0, WC_TREEVIEWW};
    case ControlKind::TabControl:
      // The pages are its children: it draws around them, and Tab moves into them.
      native.style |= WS_CLIPCHILDREN;
      native.exStyle |= WS_EX_CONTROLPARENT;
      return {0, WC_TABCONTROLW};
    case ControlKind::ProgressBar:
      return {0, PROGRESS_CLASSW};
  }
  return {kStaticClass, nullptr};
}

bool IsShellFont(const char* name) { return std::strcmp(name, "MS Shell Dlg") == 0; }

}  // namespace

const wchar_t* WindowsFontFace(const char* templateFont) {
  if (std::strcmp(templateFont, "宋体") == 0) return L"SimSun";
  if (std::strcmp(templateFont, "黑体") == 0) return L"SimHei";
  if (std::strcmp(templateFont, "微软雅黑") == 0) return L"Microsoft YaHei";
  return nullptr;
}

std::vector<std::uint32_t> BuildDialogTemplate(const DialogTemplate& resource, TemplateUse use) {
  DWORD style = DS_SETFONT | WS_CLIPCHILDREN;
  DWORD exStyle = 0;
  if (IsShellFont(resource.fontName)) style |= DS_SHELLFONT;
  if (use == TemplateUse::Page) {
    // A page is a control of its host: Tab and the arrows move through it as through the rest.
    style |= WS_CHILD | DS_CONTROL;
    exStyle |= WS_EX_CONTROLPARENT;
  } else {
    style |= WS_POPUP;
    if (Has(resource.style, kDialogCaption)) style |= WS_CAPTION;
    if (Has(resource.style, kDialogSysMenu)) style |= WS_SYSMENU;
    if (Has(resource.style, kDialogModalFrame)) {
      style |= DS_MODALFRAME;
      exStyle |= WS_EX_DLGMODALFRAME;
    }
    if (Has(resource.style, kDialogAppWindow)) exStyle |= WS_EX_APPWINDOW;
    if (Has(resource.style, kDialogResizable)) style |= WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX;
    exStyle |= WS_EX_CONTROLPARENT;
  }

  TemplateWriter writer;
  writer.Word(1);       // dlgVer
  writer.Word(0xFFFF);  // signature: the extended template
  writer.Dword(0);      // helpID
  writer.Dword(exStyle);
  writer.Dword(style);
  writer.Word(static_cast<WORD>(resource.controls.size()));
  writer.Short(0);
  writer.Short(0);
  writer.Short(static_cast<short>(resource.cx));
  writer.Short(static_cast<short>(resource.cy));
  writer.Word(0);  // the menu bar is made from the menu model afterwards
  writer.Word(0);  // the dialog class
  writer.Text(use == TemplateUse::Page || resource.caption == nullptr ? std::wstring() : Widen(resource.caption));
  writer.Word(static_cast<WORD>(resource.pointSize));
  writer.Word(FW_NORMAL);
  writer.Byte(FALSE);  // italic
  writer.Byte(DEFAULT_CHARSET);
  const wchar_t* face = WindowsFontFace(resource.fontName);
  writer.Text(face != nullptr ? std::wstring(face) : Widen(resource.fontName));

  int decoration = kFirstDecorationId;
  for (const ControlTemplate& control : resource.controls) {
    writer.AlignToDword();
    NativeStyle native = CommonStyle(control);
    const NativeClass nativeClass = ClassOf(control, native);
    writer.Dword(0);  // helpID
    writer.Dword(native.exStyle);
    writer.Dword(native.style);
    writer.Short(static_cast<short>(control.x));
    writer.Short(static_cast<short>(control.y));
    writer.Short(static_cast<short>(control.cx));
    writer.Short(static_cast<short>(control.cy));
    const int id = control.id >= 0 ? control.id : control.kind == ControlKind::Icon ? decoration++ : -1;
    writer.Dword(static_cast<DWORD>(id));
    if (nativeClass.ordinal != 0) {
      writer.Ordinal(nativeClass.ordinal);
    } else {
      writer.Text(nativeClass.name);
    }
    // An icon's picture is set once the control exists; its text would name a resource.
    writer.Text(control.text != nullptr && control.kind != ControlKind::Icon ? Widen(control.text) : std::wstring());
    writer.Word(0);  // no creation data
  }
  return writer.Finish();
}

}  // namespace veskor::ui::win32
