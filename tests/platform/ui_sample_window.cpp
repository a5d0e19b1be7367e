// A window of the dialog model in the main window's layout, with Chinese in every kind of control:
// scripts/wine-window shows it, types into it and saves through it where veskor.exe is not built.
//   ui_sample_window FILE     shows FILE's text (UTF-8) in its edit; 文件 > 保存 (Ctrl+S) writes it back
//   ui_sample_window --fonts  says which face each dialog font of ours becomes, and whether it has
//                             the glyphs of Chinese
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/seam/application.h"
#include "platform/ui/seam/dialog.h"
#include "platform/ui/seam/ui_setup.h"
#include "tests/platform/ui_sample_fonts.h"

namespace veskor::ui {
namespace {

constexpr int kMenu = 200;
constexpr int kSave = 201;
constexpr int kExit = 202;
constexpr int kLineHeuristic = 203;
constexpr int kTree = 1000;
constexpr int kTabs = 1001;
constexpr int kSaveButton = 1003;
constexpr int kSplitter = 1002;
constexpr int kName = 1100;
constexpr int kList = 1101;
constexpr char kTitle[] = "Veskor 样例 : 全局";

// The tree ends at 7 + 110 = 117, the splitter fills 117 to 119 and the tabs run from there to
// 396, which leaves 7 of the width of 403. On a resize the tabs take the extra width, while the
// tree grows in height alone.
const DialogTemplate& MainTemplate() {
  static const DialogTemplate main{
      100, kTitle, 403, 235, "MS Shell Dlg", 9,
      kDialogCaption | kDialogSysMenu | kDialogModalFrame | kDialogAppWindow | kDialogResizable, kMenu,
      {
          {kTree, ControlKind::TreeView, nullptr, 7, 7, 110, 205,
           kHasButtons | kHasLines | kLinesAtRoot | kShowSelAlways | kTabStop | kClientEdge, 0, kGrowHeight},
          {kTabs, ControlKind::TabControl, nullptr, 119, 7, 277, 221, 0, 0, kGrowWidth | kGrowHeight},
          {kSaveButton, ControlKind::PushButton, "保存当前修改", 7, 213, 111, 14, kTabStop, 0, kMoveDown},
          {kSplitter, ControlKind::Splitter, nullptr, 117, 7, 2, 221, 0, 0, kGrowHeight},
      }};
  return main;
}

// A page as the program's are: 宋体, an edit and a list.
const DialogTemplate& PageTemplate() {
  // A child dialog without caption or menu, to be put inside the tab control. The label has the
  // number -1, as nothing looks it up.
  static const DialogTemplate page{
      101, nullptr, 260, 180, "宋体", 9, kDialogChild, 0,
      {
          {-1, ControlKind::Static, "函数名称：", 7, 9, 50, 8},
          {kName, ControlKind::Edit, nullptr, 60, 7, 190, 14, kTabStop | kAutoHScroll | kBorder},
          {kList, ControlKind::ListView, nullptr, 7, 26, 246, 150, kTabStop | kShowSelAlways | kFullRowSelect, 0,
           kGrowWidth | kGrowHeight},
      }};
  return page;
}

// Gives the same menu for whatever number is asked. The menu is static, so the reference stays
// valid after the call.
struct Resources final : ResourceProvider {
  const MenuTemplate& Menu(int) const override {
    static const MenuTemplate menu{kMenu, {
        {0, "文件(&F)", false, {
             {kSave, "保存(&S)", false, {}, MenuItemKind::Plain, "Ctrl+S"},
             {0, nullptr, false, {}},
             {kExit, "退出(&X)", false, {}},
         }},
        {0, "查看(&V)", false, {
             {kLineHeuristic, "按行号推测函数名", true, {}},
         }},
    }};
    return menu;
  }
  // An empty span stands for no icon.
  std::span<const unsigned char> IconPng(int) const override { return {}; }
};

class Page final : public Dialog {
 public:
  Page() : Dialog(PageTemplate()) {}

 protected:
  void OnInitDialog() override {
    ListControl& rows = list(kList);
    rows.InsertColumn(0, "序号", ListControl::Align::Right, 40);
    rows.InsertColumn(1, "指令", ListControl::Align::Left, 150);
    rows.InsertColumn(2, "注释", ListControl::Align::Left, 200);
    const char* cells[][3] = {
        {"1", "GETGLOBAL 0 -1", "R0 := 全局[\"print\"]"},
        {"2", "LOADK 1 -2", "R1 := \"你好，世界\""},
        {"3", "CALL 0 2 1", "R0(R1)"},
        {"4", "RETURN 0 1", "返回"},
    };
    for (const auto& row : cells) {
      // Inserting at the current count appends the row; the index that comes back is the one its
      // other two cells are set by.
      const int at = rows.InsertItem(rows.GetItemCount(), row[0]);
      rows.SetItemText(at, 1, row[1]);
      rows.SetItemText(at, 2, row[2]);
    }
  }
};

class SampleWindow final : public Dialog {
 public:
  explicit SampleWindow(std::string path) : Dialog(MainTemplate()), path_(std::move(path)) {}

 protected:
  void OnInitDialog() override {
    TreeControl& functions = tree(kTree);
    TreeControl::Item global = functions.InsertItem("全局", nullptr);
    functions.InsertItem("Unknown Function", global);
    functions.InsertItem("界面:打开窗口", global);
    functions.Expand(global, true);
    TabControl& pages = tabs(kTabs);
    const char* names[] = {"文件头信息", "基本信息", "代码", "数据"};
    for (int i = 0; i < 4; ++i) pages.InsertItem(i, names[i]);
    pages.SetCurSel(2);
    // The page has to exist before it can be placed, and it is placed before it is shown, so it
    // does not appear at its template position first.
    page_.CreateIn(pages);
    page_.FollowInTabOrder(pages);
    PlacePage();
    page_.ShowWindow(true);
    // A file that cannot be opened reads as empty text, so a new FILE starts with an empty edit.
    std::ifstream in(Path(), std::ios::binary);
    page_.edit(kName).SetText(std::string(std::istreambuf_iterator<char>(in), {}));
    page_.edit(kName).SetFocus();
    // The menu item and the button have numbers of their own, so each needs its handler for the
    // same Save.
    On(kSave, BN_CLICKED, [this] { Save(); });
    On(kSaveButton, BN_CLICKED, [this] { Save(); });
    On(kExit, BN_CLICKED, [this] { OnCancel(); });
  }
  void OnSize(Size client) override {
    Dialog::OnSize(client);
    // A size may come before OnInitDialog has created the page; its own PlacePage call then makes
    // up for the one skipped here.
    if (page_.IsCreated()) PlacePage();
  }
  // The template has no default button, so Enter arrives here; doing nothing keeps the window
  // open.
  void OnOK() override {}

 private:
  // Going through u8string makes the path UTF-8 whatever the system's narrow encoding is.
  std::filesystem::path Path() const { return std::u8string(path_.begin(), path_.end()); }
  void PlacePage() {
    const Rect area = tabs(kTabs).GetClientRect();
    // Leaves 8 pixels at the left, right and bottom and 25 at the top for the tabs: 8 + 8 = 16 of
    // the width, 25 + 8 = 33 of the height.
    page_.MoveWindow({area.x + 8, area.y + 25, area.width - 16, area.height - 33});
  }
  void Save() {
    std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
    out << page_.edit(kName).GetText();
    // One test covers opening, writing and flushing, since a stream that failed earlier stays
    // failed through flush.
    SetWindowText(out.flush() ? std::string(kTitle) + " (已保存)" : std::string(kTitle) + " (未能保存)");
  }

  std::string path_;
  Page page_;
};

}  // namespace
}  // namespace veskor::ui

int main(int argc, char** argv) {
  using namespace veskor::ui;
  // The provider is handed over by address, so it is static, and it is set before the window asks
  // for its menu.
  static const Resources resources;
  SetResourceProvider(&resources);
  ApplicationInfo info;
  info.name = "Veskor";
  info.desktopName = "veskor";
  return RunApplication(argc, argv, info, [](const std::vector<std::string>& arguments) {
    if (arguments.size() == 2 && arguments[1] == "--fonts") return ReportFonts();
    // The program's own name is the first argument, so a size of 2 means exactly one was given.
    if (arguments.size() != 2) {
      std::fputs("usage: ui_sample_window FILE | --fonts\n", stderr);
      return 2;
    }
    SampleWindow window(arguments[1]);
    window.DoModal();
    return 0;
  });
}
