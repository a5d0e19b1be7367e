// Dialog and menu templates as plain data: what a resource script says about a window, its
// controls (positions and sizes in dialog units), their texts and styles.
#pragma once

#include <cstdint>
#include <vector>

namespace veskor::ui {

enum class ControlKind {
  Static,
  EtchedLine,
  Icon,
  GroupBox,
  Edit,
  RichEdit,
  PushButton,
  DefPushButton,
  CheckBox,     // automatic check box
  RadioButton,  // automatic radio button
  ComboBox,
  ListView,     // report view
  TreeView,
  TabControl,
  ProgressBar,
  Splitter,     // a bar the user drags sideways between the controls left and right of it
};

// Styles, as far as our controls honour them.
enum ControlStyle : std::uint64_t {
  kCenter = 1u << 0,         // centred text
  kReadOnly = 1u << 1,
  kAutoHScroll = 1u << 2,
  kAutoVScroll = 1u << 3,
  kBorder = 1u << 4,
  kStaticEdge = 1u << 5,
  kClientEdge = 1u << 6,
  kTabStop = 1u << 7,
  kHidden = 1u << 8,         // not WS_VISIBLE
  kDisabled = 1u << 9,
  kMultiline = 1u << 10,
  kWantReturn = 1u << 11,
  kHScroll = 1u << 12,
  kVScroll = 1u << 13,
  kNoPrefix = 1u << 14,
  kHasButtons = 1u << 15,
  kHasLines = 1u << 16,
  kLinesAtRoot = 1u << 17,
  kShowSelAlways = 1u << 18,
  kNoTooltips = 1u << 19,
  kSort = 1u << 20,
  kGroup = 1u << 21,
  kDropDown = 1u << 22,  // a combo box with an edit field (without: a drop-down list)
  kFullRowSelect = 1u << 23,
};

// How a control follows a dialog that is larger than its template: the extra width and height
// go to the controls that grow, and move the ones below or right of them.
enum Anchor : std::uint8_t {
  kGrowWidth = 1u << 0,
  kGrowHeight = 1u << 1,
  kMoveRight = 1u << 2,
  kMoveDown = 1u << 3,
};

struct ControlTemplate {
  int id;  // -1 for a static without a number
  ControlKind kind;
  const char* text;  // UTF-8
  int x, y, cx, cy;  // dialog units
  std::uint64_t style = 0;
  int resource = 0;  // the icon of an Icon control
  std::uint8_t anchor = 0;  // Anchor bits; 0 keeps the control where the template puts it
};

enum DialogStyle : std::uint64_t {
  kDialogChild = 1u << 0,      // a child window without caption or border
  kDialogCaption = 1u << 1,
  kDialogSysMenu = 1u << 2,    // has a close box
  kDialogModalFrame = 1u << 3,
  kDialogAppWindow = 1u << 4,  // a normal top-level window that a taskbar lists
  kDialogResizable = 1u << 5,  // a sizing border and a maximise box; never smaller than designed
};

struct DialogTemplate {
  int id;
  const char* caption;  // UTF-8
  int cx, cy;           // client size in dialog units
  const char* fontName;
  int pointSize;
  std::uint64_t style;
  int menu = 0;
  std::vector<ControlTemplate> controls;
};

enum class MenuItemKind {
  Plain,
  Check,  // shows a check mark, which choosing it turns on and off
  Radio,  // one of the adjacent radio items of its pop-up shows the mark
};

struct MenuItemTemplate {
  int command;  // 0 for a pop-up or a separator
  const char* text;  // nullptr for a separator
  bool grayed = false;
  std::vector<MenuItemTemplate> items;  // a pop-up's items
  MenuItemKind kind = MenuItemKind::Plain;
  const char* shortcut = nullptr;  // "Ctrl+O", shown in the menu and active in the window
};

struct MenuTemplate {
  int id;
  std::vector<MenuItemTemplate> bar;
};

}  // namespace veskor::ui
