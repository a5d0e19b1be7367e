// Resource data: every position and size in dialog units, texts in UTF-8, as the window
// layouts were drawn.
#include "res/resources.h"

#include <QIcon>
#include <algorithm>
#include <cassert>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "encoding/code_page_table.h"
#include "platform/ui/ui_setup.h"
#include "platform/ui/win_constants.h"

namespace veskor::res {
namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;

// Builds the tables the windows are made from and hands them out by number: dialog templates, the
// main menu, strings and the icon. A function per dialog returns its template by value; Dialogs()
// collects them and DialogResource looks them up. The menu and the icon go through the
// ResourceProvider that RegisterResources sets, while dialogs and strings come straight from free
// functions. The tables are function-local statics, built on first use and not changed afterwards,
// so references and char pointers into them stay good until the program ends. CodePageName and
// CodePageRowsByNumber give the menu's code page items their labels and order.
constexpr std::uint64_t kReadOnlyField = ui::kReadOnly | ui::kAutoHScroll | ui::kBorder |
                                         ui::kStaticEdge | ui::kTabStop;

// A template is read by position: number, caption, width, height, font, font size, style flags,
// menu, controls. A control is number, kind, text, x, y, width, height, style flags, then a
// resource number (here the icon's) and last the flags for resizing; values left off the end take
// their defaults. The button's number 1 is the value of ui::IDOK.
DialogTemplate AboutBox() {
  return {IDD_ABOUTBOX, "关于", 171, 62, "MS Shell Dlg", 9,
          ui::kDialogCaption | ui::kDialogSysMenu | ui::kDialogModalFrame, 0,
          {
              {-1, ControlKind::Icon, nullptr, 14, 14, 20, 20, 0, IDI_MAIN_ICON},
              {-1, ControlKind::Static, "Veskor For 5.1，" VESKOR_VERSION " 版", 42, 14, 121, 8, ui::kNoPrefix},
              {1, ControlKind::DefPushButton, "确定", 114, 41, 50, 14, ui::kTabStop},
          }};
}

// The columns meet without a gap: the tree spans x 7 to 117, the splitter 117 to 119, the tabs 119
// to 396, which leaves a margin of 7 in the width of 403. Move one edge and its neighbours must
// follow. When the window widens, only the tab control takes the new width; the tree, the splitter
// and the tabs all take new height, and the save button moves down to stay under the tree.
DialogTemplate MainWindow() {
  return {IDD_MAIN, "Veskor For 5.1", 403, 235, "MS Shell Dlg", 9,
          ui::kDialogCaption | ui::kDialogSysMenu | ui::kDialogModalFrame | ui::kDialogAppWindow |
              ui::kDialogResizable,
          IDR_MAIN_MENU,
          {
              // A label the tree cuts shows whole in its tooltip.
              {1000, ControlKind::TreeView, nullptr, 7, 7, 110, 205,
               ui::kHasButtons | ui::kHasLines | ui::kLinesAtRoot | ui::kShowSelAlways |
                   ui::kHScroll | ui::kTabStop | ui::kClientEdge | ui::kStaticEdge,
               0, ui::kGrowHeight},
              {1001, ControlKind::TabControl, nullptr, 119, 7, 277, 221, 0, 0, ui::kGrowWidth | ui::kGrowHeight},
              {1003, ControlKind::PushButton, "保存当前修改", 7, 213, 111, 14, ui::kTabStop, 0, ui::kMoveDown},
              // Between the tree and the pages: dragged, it gives one the other's width.
              {1002, ControlKind::Splitter, nullptr, 117, 7, 2, 221, 0, 0, ui::kGrowHeight},
          }};
}

// A child page without a caption: ten rows of a label and a read-only field, placed by arithmetic
// instead of being written out one by one.
DialogTemplate HeaderPage() {
  DialogTemplate page{IDD_HEAD, nullptr, 318, 220, "宋体", 9, ui::kDialogChild, 0, {}};
  // Only the array is local. The texts are string literals, so the pointers copied into the
  // template remain valid after the function returns.
  const char* labels[] = {"头部标识：",       "文件版本：",           "文件格式：",
                          "Endian：",         "Size of int：",        "Size of size_t：",
                          "Size of Instruction：", "Size of number：", "Integral：", "封装："};
  // Runs parallel to labels: edits[row] is the field beside labels[row]. The first row's number is
  // 1018 and the others run from 1005 to 1013, so a field's number can't be worked out from its
  // row.
  const int edits[] = {1018, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013};
  // The tenth row says what the chunk was unwrapped from (gzip, XXTEA, an offset).
  for (int row = 0; row < 10; ++row) {
    // Rows are 20 units apart, and a label sits one unit lower than its field to line up with the
    // text inside it. Row 9 has its label at 12 + 180 = 192 and its field at 191, ending at 205 of
    // the page's 220. An eleventh row would end at 225, past the bottom edge.
    page.controls.push_back({-1, ControlKind::Static, labels[row], 9, 12 + 20 * row, 80, 8});
    // The field can't be typed in, but kReadOnlyField keeps the tab stop, so the keyboard still
    // reaches it.
    page.controls.push_back({edits[row], ControlKind::Edit, nullptr, 91, 11 + 20 * row, 215, 14,
                             kReadOnlyField | ui::kCenter});
  }
  return page;
}

// The first row has a wide field for the source name; the other twelve stand in two columns, with
// fields at x 75 and x 223.
DialogTemplate FunctionHeadPage() {
  DialogTemplate page{IDD_FUNHEAD, nullptr, 351, 224, "宋体", 9, ui::kDialogChild, 0, {}};
  // Holds only what differs between rows. Heights, styles and the label's width are filled in by
  // the loop below.
  struct Row {
    const char* label;
    int labelX, labelY, id, x, y, cx;
  };
  const Row rows[] = {
      {"源文件名：", 9, 12, 1004, 54, 10, 254},        {"函数定义行：", 9, 33, 1005, 75, 32, 84},
      {"函数最后定义行：", 9, 55, 1006, 75, 54, 84},    {"Nup：", 9, 76, 1007, 75, 75, 84},
      {"参数个数：", 9, 96, 1008, 75, 95, 84},          {"is_vararg：", 9, 118, 1009, 75, 117, 84},
      {"最大堆尺寸：", 9, 141, 1010, 75, 141, 84},      {"代码长度：", 165, 33, 1011, 223, 32, 84},
      {"上下文长：", 165, 55, 1012, 223, 54, 84},       {"函数个数：", 165, 76, 1013, 223, 75, 84},
      {"指令行长度：", 165, 96, 1014, 223, 95, 84},     {"局部量长：", 165, 118, 1015, 223, 117, 84},
      {"upvalue：", 165, 141, 1016, 223, 141, 84},
  };
  for (const Row& row : rows) {
    // The label is as wide as the space before its field, less one unit to keep them apart: 75 - 9
    // - 1 = 65 in the left column, 223 - 165 - 1 = 57 in the right. Moving a field therefore
    // resizes its label too.
    page.controls.push_back({-1, ControlKind::Static, row.label, row.labelX, row.labelY,
                             row.x - row.labelX - 1, 8});
    page.controls.push_back({row.id, ControlKind::Edit, nullptr, row.x, row.y, row.cx, 14, kReadOnlyField});
  }
  page.controls.push_back({1017, ControlKind::CheckBox, "以十六进制方式显示", 219, 163, 88, 10, ui::kTabStop});
  return page;
}

// A single list that fills the page and grows with it. Its number, 1019, is also the list's on the
// source and data pages: control numbers are unique only within one dialog, so a lookup has to
// start from the right page.
DialogTemplate CodePage() {
  return {IDD_CODE, nullptr, 314, 240, "宋体", 9, ui::kDialogChild, 0,
          {{1019, ControlKind::ListView, nullptr, 2, 2, 309, 235,
            ui::kShowSelAlways | ui::kBorder | ui::kTabStop | ui::kStaticEdge, 0, ui::kGrowWidth | ui::kGrowHeight}}};
}

// The function as Lua source, a line a row; the bar shows while a long function is written.
DialogTemplate SourcePage() {
  // The list ends at 2 + 224 = 226 and the bar starts at 228, so the bar has its own strip and
  // covers no rows when it is shown. It starts hidden, and it moves down as the list above it
  // grows.
  return {IDD_SOURCE, nullptr, 314, 240, "宋体", 9, ui::kDialogChild, 0,
          {{1019, ControlKind::ListView, nullptr, 2, 2, 309, 224,
            ui::kShowSelAlways | ui::kBorder | ui::kTabStop | ui::kStaticEdge, 0, ui::kGrowWidth | ui::kGrowHeight},
           {1032, ControlKind::ProgressBar, nullptr, 2, 228, 309, 10, ui::kBorder | ui::kHidden, 0,
            ui::kGrowWidth | ui::kMoveDown}}};
}

// The list ends at 181, and the strip below holds the editors for a value: the rich edit 1021, the
// single-line edit 1018 and the pair of radio buttons 1028 and 1029. They lie over one another
// (the rich edit covers 186 to 234, the edit 187 to 201, the radio buttons 189 to 215), so all of
// them start hidden, and whoever shows one kind must hide the others. The rich edit also starts
// disabled, so showing it is not enough to type in it.
DialogTemplate DataPage() {
  return {IDD_DATA, nullptr, 318, 238, "宋体", 9, ui::kDialogChild, 0,
          {
              {1017, ControlKind::CheckBox, "Contants", 6, 2, 48, 10, ui::kTabStop},
              {1025, ControlKind::CheckBox, "Locals", 60, 2, 40, 10, ui::kTabStop},
              {1026, ControlKind::CheckBox, "Upvalues", 111, 2, 48, 10, ui::kTabStop},
              {1003, ControlKind::PushButton, "编码转换", 207, 0, 50, 14, ui::kTabStop},
              {1023, ControlKind::PushButton, "更新", 260, 0, 50, 14, ui::kTabStop},
              {-1, ControlKind::EtchedLine, nullptr, 3, 16, 312, 1},
              {1019, ControlKind::ListView, nullptr, 5, 19, 305, 162,
               ui::kShowSelAlways | ui::kBorder | ui::kStaticEdge | ui::kTabStop, 0, ui::kGrowWidth | ui::kGrowHeight},
              {1021, ControlKind::RichEdit, nullptr, 4, 186, 306, 48,
               ui::kMultiline | ui::kAutoHScroll | ui::kAutoVScroll | ui::kWantReturn | ui::kBorder |
                   ui::kHScroll | ui::kVScroll | ui::kHidden | ui::kDisabled | ui::kTabStop,
               0, ui::kGrowWidth | ui::kMoveDown},
              {1018, ControlKind::Edit, nullptr, 6, 187, 303, 14,
               ui::kAutoHScroll | ui::kBorder | ui::kHidden | ui::kTabStop, 0, ui::kGrowWidth | ui::kMoveDown},
              {1028, ControlKind::RadioButton, "True", 8, 189, 32, 10, ui::kHidden | ui::kTabStop, 0, ui::kMoveDown},
              {1029, ControlKind::RadioButton, "False", 8, 205, 36, 10, ui::kHidden | ui::kTabStop, 0, ui::kMoveDown},
          }};
}

// Two ways to enter an instruction, each beside its radio button: the upper row is one field for
// the whole code (1018), the lower a list (1030) with three operand fields (1005, 1006, 1007).
// Here 1023 confirms and 1003 cancels. The code page dialog uses the same two numbers the other
// way round, so handlers can't be copied between them.
DialogTemplate CodeEditDialog() {
  constexpr std::uint64_t kOperand = ui::kAutoHScroll | ui::kBorder | ui::kTabStop;
  // The list is 60 units high from y 20, past the dialog's height of 52, because a drop-down's
  // height in a Windows dialog template includes its opened list.
  return {IDD_CODE_EDIT, "代码编辑", 296, 52, "MS Shell Dlg", 8, ui::kDialogCaption, 0,
          {
              {1018, ControlKind::Edit, nullptr, 95, 2, 198, 14, kOperand},
              {1005, ControlKind::Edit, nullptr, 164, 20, 40, 14, kOperand},
              {-1, ControlKind::Static, "代码编码：", 52, 5, 41, 8},
              {1030, ControlKind::ComboBox, nullptr, 95, 20, 65, 60, ui::kDropDown | ui::kVScroll | ui::kTabStop},
              {1006, ControlKind::Edit, nullptr, 208, 20, 40, 14, kOperand},
              {1007, ControlKind::Edit, nullptr, 253, 20, 40, 14, kOperand},
              {-1, ControlKind::Static, "指令：", 52, 22, 25, 8},
              {1023, ControlKind::PushButton, "确定", 191, 36, 50, 14, ui::kTabStop},
              {1003, ControlKind::PushButton, "取消", 244, 36, 50, 14, ui::kTabStop},
              {1028, ControlKind::RadioButton, "编码方式", 3, 4, 48, 10},
              {1029, ControlKind::RadioButton, "指令方式", 3, 21, 48, 10},
          }};
}

// Here 1003 confirms and 1023 cancels, the reverse of the code edit dialog. Neither is ui::IDOK or
// ui::IDCANCEL, so the numbers alone don't tell which button closes the dialog with which result.
DialogTemplate CodeTransformerDialog() {
  // The lists hold the code pages in the order of their numbers, not sorted as text.
  constexpr std::uint64_t kCodePageList = ui::kDropDown | ui::kVScroll | ui::kTabStop;
  // kGroup on the first radio button starts the group, and 1034 must follow directly after it to
  // belong to the same choice. The bar at the bottom starts at 73 and is 14 high, which ends
  // exactly at the dialog's height of 87.
  return {IDD_CODE_TRANSFORMER, "编码转换", 279, 87, "宋体", 9, ui::kDialogCaption, 0,
          {
              {1030, ControlKind::ComboBox, nullptr, 52, 6, 227, 112, kCodePageList},
              {1031, ControlKind::ComboBox, nullptr, 52, 25, 227, 110, kCodePageList},
              {-1, ControlKind::Static, "源编码:", 5, 7, 29, 8},
              {-1, ControlKind::Static, "转换编码:", 5, 27, 37, 8},
              // What is converted: the function shown, or every function of the chunk.
              {1033, ControlKind::RadioButton, "当前函数", 5, 44, 60, 10, ui::kTabStop | ui::kGroup},
              {1034, ControlKind::RadioButton, "全部函数", 68, 44, 60, 10, ui::kTabStop},
              {1023, ControlKind::PushButton, "取消", 228, 42, 50, 14, ui::kTabStop},
              {1003, ControlKind::PushButton, "确定", 174, 42, 50, 14, ui::kTabStop},
              // Simplified Chinese characters made traditional before they are encoded (for Big5).
              {1035, ControlKind::CheckBox, "简体转繁体", 5, 58, 80, 10, ui::kTabStop},
              {1032, ControlKind::ProgressBar, nullptr, 0, 73, 279, 14, ui::kBorder},
          }};
}

// The search button is the default one and carries ui::IDOK. The static 1004 starts empty and has
// a number, unlike the labels with -1, so that code can find it and set its text. When the window
// grows, the list takes the space and the buttons keep their margin of 5 from the right edge (245
// + 50 of 300).
DialogTemplate FindDialog() {
  return {IDD_FIND, "查找", 300, 180, "MS Shell Dlg", 9,
          ui::kDialogCaption | ui::kDialogSysMenu | ui::kDialogResizable, 0,
          {
              {-1, ControlKind::Static, "查找内容:", 5, 7, 48, 8},
              {1001, ControlKind::Edit, nullptr, 55, 5, 184, 14, ui::kAutoHScroll | ui::kBorder | ui::kTabStop, 0, ui::kGrowWidth},
              {ui::IDOK, ControlKind::DefPushButton, "查找(&F)", 245, 4, 50, 14, ui::kTabStop, 0, ui::kMoveRight},
              {1002, ControlKind::CheckBox, "按十六进制代码查找(&H)", 55, 23, 150, 10, ui::kTabStop},
              {1003, ControlKind::ListView, nullptr, 5, 38, 290, 118,
               ui::kShowSelAlways | ui::kBorder | ui::kTabStop | ui::kFullRowSelect, 0, ui::kGrowWidth | ui::kGrowHeight},
              {1004, ControlKind::Static, "", 5, 163, 200, 8, 0, 0, ui::kMoveDown},
              {ui::IDCANCEL, ControlKind::PushButton, "关闭", 245, 160, 50, 14, ui::kTabStop, 0, ui::kMoveRight | ui::kMoveDown},
          }};
}

// The message has the number 1003 instead of -1, so its text can be replaced while the dialog is
// up. The size is fixed: the style lacks kDialogResizable, and no control has resize flags.
DialogTemplate XxteaKeyDialog() {
  return {IDD_XXTEA_KEY, "输入XXTEA密钥", 240, 92, "MS Shell Dlg", 9, ui::kDialogCaption | ui::kDialogSysMenu, 0,
          {
              {1003, ControlKind::Static, "文件似乎已加密，请输入XXTEA密钥和签名：", 7, 9, 226, 8},
              {-1, ControlKind::Static, "密钥：", 7, 31, 30, 8},
              {1001, ControlKind::Edit, nullptr, 40, 29, 193, 14, ui::kAutoHScroll | ui::kBorder | ui::kTabStop},
              {-1, ControlKind::Static, "签名：", 7, 51, 30, 8},
              {1002, ControlKind::Edit, nullptr, 40, 49, 193, 14, ui::kAutoHScroll | ui::kBorder | ui::kTabStop},
              {ui::IDOK, ControlKind::DefPushButton, "确定", 129, 71, 50, 14, ui::kTabStop},
              {ui::IDCANCEL, ControlKind::PushButton, "取消", 183, 71, 50, 14, ui::kTabStop},
          }};
}

// The map in force, a row per opcode number; the commands beside it, inference's bar below.
DialogTemplate OpcodeMapDialog() {
  // The style shared by the push buttons and the check box.
  constexpr std::uint64_t kButton = ui::kTabStop;
  // The text at the top is shown with kNoPrefix, so an ampersand in it appears as it is and does
  // not underline the next letter. The list and the bar share the width of 226, which leaves the
  // column from x 237 to the commands; those move right as the list widens.
  return {IDD_OPCODE_MAP, "操作码映射", 300, 250, "MS Shell Dlg", 9,
          ui::kDialogCaption | ui::kDialogSysMenu | ui::kDialogResizable, 0,
          {
              {1001, ControlKind::Static, "", 5, 6, 290, 8, ui::kNoPrefix, 0, ui::kGrowWidth},
              {1002, ControlKind::ListView, nullptr, 5, 18, 226, 178,
               ui::kShowSelAlways | ui::kBorder | ui::kTabStop | ui::kFullRowSelect, 0, ui::kGrowWidth | ui::kGrowHeight},
              {1003, ControlKind::PushButton, "载入(&L)...", 237, 18, 58, 14, kButton, 0, ui::kMoveRight},
              {1004, ControlKind::PushButton, "保存(&S)...", 237, 36, 58, 14, kButton, 0, ui::kMoveRight},
              {1005, ControlKind::PushButton, "交换(&W)", 237, 60, 58, 14, kButton, 0, ui::kMoveRight},
              {1006, ControlKind::PushButton, "标准编号(&R)", 237, 78, 58, 14, kButton, 0, ui::kMoveRight},
              {1007, ControlKind::PushButton, "推测(&I)", 237, 102, 58, 14, kButton, 0, ui::kMoveRight},
              {1008, ControlKind::CheckBox, "推测时包括同一文件夹中的其他文件(&D)", 5, 201, 226, 10, kButton, 0, ui::kMoveDown},
              {1009, ControlKind::ProgressBar, nullptr, 5, 216, 226, 10, ui::kBorder, 0, ui::kMoveDown | ui::kGrowWidth},
              {ui::IDOK, ControlKind::DefPushButton, "确定", 191, 231, 50, 14, kButton, 0, ui::kMoveRight | ui::kMoveDown},
              {ui::IDCANCEL, ControlKind::PushButton, "取消", 245, 231, 50, 14, kButton, 0, ui::kMoveRight | ui::kMoveDown},
          }};
}

// A dialog added to this file must also be entered here, or DialogResource won't find it.
const std::map<int, DialogTemplate>& Dialogs() {
  // All templates are built together at the first lookup. Each is stored under the same number it
  // carries as its own first value, and the two have to agree.
  static const std::map<int, DialogTemplate> dialogs = {
      {IDD_ABOUTBOX, AboutBox()}, {IDD_MAIN, MainWindow()}, {IDD_HEAD, HeaderPage()},
      {IDD_FUNHEAD, FunctionHeadPage()}, {IDD_CODE, CodePage()}, {IDD_DATA, DataPage()}, {IDD_SOURCE, SourcePage()},
      {IDD_CODE_EDIT, CodeEditDialog()}, {IDD_CODE_TRANSFORMER, CodeTransformerDialog()},
      {IDD_FIND, FindDialog()}, {IDD_XXTEA_KEY, XxteaKeyDialog()},
      {IDD_OPCODE_MAP, OpcodeMapDialog()},
  };
  return dialogs;
}

// The name is UTF-8 and lacks the number, which CodePageName puts in front.
struct CodePageText {
  std::uint32_t codePage;
  const char* name;
};

// The language and the encoding, as Chinese Windows names them.
constexpr CodePageText kCodePageTexts[] = {
    {874, "泰文 (Windows-874)"},        {932, "日文 (Shift-JIS)"},         {936, "简体中文 (GBK)"},
    {949, "韩文 (UHC)"},                {950, "繁体中文 (Big5)"},          {51932, "日文 (EUC-JP)"},
    {51936, "简体中文 (EUC-CN)"},       {51949, "韩文 (EUC-KR)"},          {51950, "繁体中文 (EUC-TW)"},
    {52936, "简体中文 (HZ-GB-2312)"},   {54936, "简体中文 (GB18030)"},     {65001, "Unicode (UTF-8)"},
};
// Stops the build when a code page is added to only one of the two lists. It compares the counts
// alone: a number that differs between them still compiles, and CodePageName then returns an empty
// string for it.
static_assert(std::size(kCodePageTexts) == encoding::kCodePageTable.size());

// 自动检测 and the code pages of the table by number, as radio items; each item's command is
// ID_VIEW_CODEPAGE_FIRST plus its row of the table.
std::vector<ui::MenuItemTemplate> CodePageItems() {
  // The menu items hold plain char pointers, so the composed labels need an owner that outlives
  // them. This vector is static and never changed after it is built; a local one would leave the
  // menu with dangling pointers.
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> texts;
    // Both this loop and the one below walk CodePageRowsByNumber, so labels[i] belongs to the row
    // at position i.
    for (const std::size_t row : CodePageRowsByNumber()) {
      texts.push_back(CodePageName(encoding::kCodePageTable[row].codePage).toStdString());
    }
    return texts;
  }();
  std::vector<ui::MenuItemTemplate> items{{ID_VIEW_CODEPAGE_AUTO, "自动检测(&A)", false, {}, ui::MenuItemKind::Radio}};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // The command carries the row in the table, not the place in the menu. If the item shown first
    // is row 3 of the table, its command is ID_VIEW_CODEPAGE_FIRST + 3, and subtracting the base
    // gives the index into kCodePageTable directly.
    const int row = static_cast<int>(CodePageRowsByNumber()[i]);
    items.push_back({ID_VIEW_CODEPAGE_FIRST + row, labels[i].c_str(), false, {}, ui::MenuItemKind::Radio});
  }
  return items;
}

// Eight places for remembered files, shown as they fill, and the item shown while none is.
std::vector<ui::MenuItemTemplate> RecentFileItems() {
  std::vector<ui::MenuItemTemplate> items;
  // ID_FILE_RECENT_LAST is itself a command, hence the <=. The number of places follows from the
  // two constants.
  for (int command = ID_FILE_RECENT_FIRST; command <= ID_FILE_RECENT_LAST; ++command) {
    items.push_back({command, "", false, {}});
  }
  items.push_back({ID_FILE_RECENT_NONE, "(无)", true, {}});
  return items;
}

// Built once, with the code page and recent file items copied in. An entry that opens a pop-up has
// the command 0, and so have the entries with a null text between groups, so 0 must not be used as
// the number of a real command.
const ui::MenuTemplate& MainMenu() {
  static const ui::MenuTemplate menu{
      IDR_MAIN_MENU,
      {
          // Alt and the letter in brackets opens a pop-up; in an open pop-up the letter alone
          // chooses an item.
          {0, "文件(&F)", false,
           {
               {ID_FILE_OPEN, "打开(&O)", false, {}, ui::MenuItemKind::Plain, "Ctrl+O"},
               {ID_FILE_SAVE, "保存(&S)", true, {}, ui::MenuItemKind::Plain, "Ctrl+S"},
               {ID_FILE_SAVE_AS, "另存为(&A)", true, {}, ui::MenuItemKind::Plain, "Ctrl+Shift+S"},
               {ID_FILE_EXPORT_TRANSLATIONS, "导出翻译(&E)...", true, {}},
               {ID_FILE_IMPORT_TRANSLATIONS, "导入翻译(&I)...", true, {}},
               {ID_FILE_CLOSE, "关闭打开的文件(&C)", true, {}, ui::MenuItemKind::Plain, "Ctrl+W"},
               {0, nullptr, false, {}},
               {0, "最近打开的文件(&R)", false, RecentFileItems()},
               {0, nullptr, false, {}},
               {ID_FILE_EXIT, "退出(&X)", false, {}, ui::MenuItemKind::Plain, "Ctrl+Q"},
           }},
          {0, "编辑(&E)", false,
           {
               {ID_EDIT_FIND, "查找(&F)...", false, {}, ui::MenuItemKind::Plain, "Ctrl+F"},
               {ID_EDIT_FIND_NEXT, "查找下一个(&N)", false, {}, ui::MenuItemKind::Plain, "F3"},
               {0, nullptr, false, {}},
               {ID_EDIT_GOTO, "转到(&G)", false, {}, ui::MenuItemKind::Plain, "Ctrl+G"},
               {ID_EDIT_BACK, "后退(&B)", false, {}, ui::MenuItemKind::Plain, "Alt+Left"},
           }},
          {0, "查看(&V)", false,
           {
               {0, "显示编码(&E)", false, CodePageItems()},
               {ID_VIEW_LINE_HEURISTIC, "按行号推测函数名(&L)", false, {}, ui::MenuItemKind::Check},
               {0, nullptr, false, {}},
               {ID_VIEW_OPCODE_MAP, "操作码映射(&M)...", false, {}},
               {ID_VIEW_INFER_OPCODE_MAP, "推测操作码映射(&I)", false, {}},
           }},
          {ID_APP_ABOUT, "关于(&A)...", false, {}},
      }};
  return menu;
}

// Texts are kept as UTF-8 and converted at each lookup. Two kinds of placeholder occur: %s and %d
// in printf style, and numbered ones such as %1 in the style of QString::arg, so a caller has to
// fill a text in the way it is written. Numbered ones need not come in order:
// IDS_OPCODE_MAP_INFERRED_FROM begins with %4, the number of files. In the file filters, a
// description and its patterns alternate, separated by |, and || ends the list.
const std::map<int, const char*>& Strings() {
  static const std::map<int, const char*> strings = {
      {IDS_ABOUTBOX, "关于 Veskor(&A)..."},
      {IDS_WINDOW_TITLE, "Veskor for 5.1"},
      {IDS_SAVE_PROMPT, "是否保存被更改的文件?"},
      {IDS_SAVE_PROMPT_CAPTION, "警告"},
      {IDS_NOT_A_CHUNK, "%s不是Lua二进制文件"},
      {IDS_CANNOT_OPEN, "无法打开%s"},
      {IDS_CANNOT_SAVE, "无法保存%s"},
      {IDS_ERROR_CAPTION, "错误"},
      {IDS_UPDATE_PROMPT, "数据已经修改是否更新？"},
      {IDS_UPDATE_PROMPT_CAPTION, "提示"},
      {IDS_UNKNOWN_TAG, "Found a undefine of Constant'type!! Type is %d.\nIf you wanted break , please click Yes!"},
      {IDS_UNKNOWN_TAG_CAPTION, "Error"},
      // Games ship their chunks named like source: the second entry shows them.
      {IDS_FILE_FILTER, "Lua二进制文件(*.luac;*.out)|*.luac;*.out|Lua脚本(*.lua)|*.lua|所有文件(*.*)|*.*||"},
      {IDS_ROOT_LABEL, "全局"},
      {IDS_TITLE_SEPARATOR, " : "},
      {IDS_TAB_HEADER, "文件头信息"},
      {IDS_TAB_FUNCTION_HEAD, "基本信息"},
      {IDS_TAB_CODE, "代码"},
      {IDS_TAB_DATA, "数据"},
      {IDS_TAB_SOURCE, "源代码"},
      {IDS_UNCONVERTED, "有%d个字符无法转换"},
      {IDS_WARNING_CAPTION, "警告"},
      {IDS_FIND_COUNT, "找到%d处"},
      {IDS_FIND_TRUNCATED, "只列出前%d处"},
      {IDS_PAGE_LABEL, "标签"},
      {IDS_CUT_SHORT, "%s不完整，文件被截断"},
      {IDS_DAMAGED, "%s已损坏"},
      {IDS_REASON_SEPARATOR, "："},
      {IDS_TITLE_FILE_SEPARATOR, " — "},
      {IDS_TITLE_UNSAVED, "*"},
      {IDS_CONTEXT_GO_TO, "转到(&G)"},
      {IDS_CONTEXT_COPY, "复制(&C)"},
      {IDS_CONTEXT_FIND, "查找(&F)..."},
      {IDS_PO_FILTER, "翻译文件(*.po;*.pot)|*.po;*.pot|所有文件(*.*)|*.*||"},
      {IDS_TRANSLATION_CAPTION, "翻译"},
      {IDS_IMPORT_RESULT, "已改变%1处字符串，%2个文本没有翻译，%3个条目没有匹配"},
      {IDS_IMPORT_REFUSED, "没有导入%s的翻译："},
      {IDS_CODE_EDIT_CAPTION, "代码编辑"},
      {IDS_OPERAND_OPCODE, "操作码%1不是指令（只有0到37是）"},
      {IDS_OPERAND_REGISTER, "操作数%1：寄存器%2不小于最大堆尺寸%3"},
      {IDS_OPERAND_CONSTANT, "操作数%1：常量k%2不存在，函数只有%3个常量"},
      {IDS_OPERAND_UPVALUE, "操作数%1：upvalue %2不存在，函数只有%3个upvalue"},
      {IDS_OPERAND_CHILD, "操作数%1：子函数%2不存在，函数只有%3个子函数"},
      {IDS_OPERAND_JUMP, "操作数%1：跳转到第%2行，不在代码之内（第1行到第%3行）"},
      {IDS_RENUMBERED, "%1的操作码看来被重新编号了（%2）；可用 查看 > 推测操作码映射 或 veskor-cli opmap infer 推测操作码映射"},
      {IDS_OPCODE_MAP_FILTER, "操作码映射(*.map;*.txt)|*.map;*.txt|所有文件(*.*)|*.*||"},
      {IDS_OPCODE_MAP_REFUSED, "%1不是操作码映射：\n%2"},
      {IDS_OPCODE_MAP_MISFIT, "操作码映射%1不适合这个文件：%2"},
      {IDS_OPCODE_MAP_INFERRED, "推测出的操作码映射：%1个确定，%2个可能，%3个未使用"},
      {IDS_NUMBER_REFUSED, "数值未写入：%s"},
      {IDS_LOAD_NOTICE, "文件已打开，但请注意：%s"},
      {IDS_NOTICE_CAPTION, "提示"},
      {IDS_SAVE_ALONE, "请用“另存为”把它保存为单独的文件。"},
      {IDS_CERTAINTY_STOCK, "标准"},
      {IDS_CERTAINTY_STATED, "指定"},
      {IDS_CERTAINTY_CERTAIN, "确定"},
      {IDS_CERTAINTY_LIKELY, "可能"},
      {IDS_CERTAINTY_UNUSED, "未使用"},
      {IDS_OPCODE_UNKNOWN, "（未知）"},
      {IDS_OPCODE_MAP_STOCK, "Lua 5.1 的标准编号"},
      {IDS_OPCODE_MAP_STOCK_MISFIT, "按标准编号，操作码看来被重新编号了；请试试 推测"},
      {IDS_OPCODE_MAP_FROM_FILE, "操作码映射文件%1"},
      {IDS_OPCODE_MAP_REMEMBERED, "为这个文件夹记住的操作码映射"},
      {IDS_OPCODE_MAP_INFERRED_FROM, "从%4个文件推测出的操作码映射：%1个确定，%2个可能，%3个未使用"},
      {IDS_OPCODE_MAP_SWAPPED, "已手动修改的操作码映射"},
      {IDS_OPCODE_MAP_INFERRING, "正在推测操作码映射……"},
      {IDS_OPCODE_MAP_INFERENCE_STOPPED, "推测已停止，操作码映射没有改变"},
      {IDS_OPCODE_MAP_SELECT_TWO, "请先选中要交换的两行（按住Ctrl单击）"},
      {IDS_OPCODE_MAP_NUMBER_COLUMN, "编号"},
      {IDS_OPCODE_MAP_NAME_COLUMN, "指令"},
      {IDS_OPCODE_MAP_CERTAINTY_COLUMN, "确定性"},
      {IDS_OPCODE_MAP_USES_COLUMN, "使用次数"},
  };
  return strings;
}

// Holds no state of its own; both methods answer for the single number they know.
class Resources final : public ui::ResourceProvider {
 public:
  const ui::MenuTemplate& Menu(int id) const override {
    assert(id == IDR_MAIN_MENU);
    // With NDEBUG the assert vanishes and id would be an unused parameter; the cast keeps the
    // compiler quiet. In such a build the main menu is returned whatever the number.
    static_cast<void>(id);
    return MainMenu();
  }
  QIcon Icon(int id) const override {
    assert(id == IDI_MAIN_ICON);
    static_cast<void>(id);
    // The leading :/ makes Qt read the picture from the resources compiled into the program, not
    // from the disk.
    return QIcon(QStringLiteral(":/veskor/icon136.png"));
  }
};

}  // namespace

// Joins the number and the name: 936 gives "936 简体中文 (GBK)". A linear search is enough for a dozen
// entries. A code page without a name gives a null string, which callers can test for.
QString CodePageName(std::uint32_t codePage) {
  for (const CodePageText& text : kCodePageTexts) {
    if (text.codePage == codePage) return QString::number(codePage) + u' ' + QString::fromUtf8(text.name);
  }
  return {};
}

// Returns row indices, not code page numbers, so the table itself keeps its order. If the table
// held 936, 874 and 932, the result would be 1, 2, 0. The order is worked out once, and the
// reference stays valid afterwards.
const std::vector<std::size_t>& CodePageRowsByNumber() {
  static const std::vector<std::size_t> rows = [] {
    std::vector<std::size_t> order(encoding::kCodePageTable.size());
    // Starts with each row at its own place; the sort then moves the indices by comparing the
    // numbers they point to.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
      return encoding::kCodePageTable[a].codePage < encoding::kCodePageTable[b].codePage;
    });
    return order;
  }();
  return rows;
}

// The number must be one of the keys in Dialogs(); the assert checks this in debug builds. The
// reference points into the static map, so callers may keep it.
const ui::DialogTemplate& DialogResource(int id) {
  const auto it = Dialogs().find(id);
  assert(it != Dialogs().end() && "no dialog template with that number");
  return it->second;
}

// An unknown number gives a null string, not an assertion as in DialogResource.
QString StringResource(int id) {
  const auto it = Strings().find(id);
  return it == Strings().end() ? QString() : QString::fromUtf8(it->second);
}

// Call this before anything asks the provider for a menu or an icon. Dialogs and strings don't
// depend on it.
void RegisterResources() {
  // Static because only its address is handed over: the object has to outlive this call. A second
  // call passes the same object again.
  static const Resources resources;
  ui::SetResourceProvider(&resources);
}

}  // namespace veskor::res
