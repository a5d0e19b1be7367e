// What a user does to a window and what the user sees, as the tests of the dialog model and of
// the window code drive it on every backend: keys and text typed into a control, clicks, the
// close box, files dropped, where a list is scrolled. Each backend sends these through its own
// event path (the keys pass the same filters as real ones), so a test means the same on each.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/seam/dialog.h"

namespace veskor::ui::user {

// Gives `control` the focus and types `text` into it, a character at a time.
void TypeText(Control& control, std::string_view text);
// Presses a key in `control` (focused first): "Return", "Escape", "Down", "Shift+Down",
// "Ctrl+C", "F3", in the templates' shortcut form.
void PressKey(Control& control, std::string_view key);
// The same key pressed while `dialog` itself (or whatever has its focus, or its open menu) is
// active.
void PressKey(Dialog& dialog, std::string_view key);
// The close box of a top-level window.
void ClickCloseBox(Dialog& dialog);
// A click on a list's cell, at its left part; with Ctrl held, the row joins the selection (or
// leaves it) and the others stay selected.
void ClickCell(ListControl& list, int row, int column, bool withControl = false);
// A splitter's bar pressed in its middle, dragged `pixels` sideways (right for more) and let go.
void DragBar(SplitterControl& bar, int pixels);
// A tab of a tab control.
void ClickTab(TabControl& tabs, int index);
// Files dragged from a file manager and dropped on the window.
void DropFiles(Dialog& dialog, const std::vector<std::string>& paths);
// Resizes a top-level window's client area.
void ResizeClient(Dialog& dialog, Size client);
// The title bar's maximise and restore buttons.
void Maximize(Dialog& dialog, bool maximized);
// A tree scrolled sideways as far right as it goes.
void ScrollAcrossToEnd(TreeControl& tree);
// Whether the pointer shows a sideways sizing arrow over a splitter's bar.
bool PointsSideways(const SplitterControl& bar);

// Serves the events a step has queued (and waits up to `milliseconds` for more).
void ProcessEvents(int milliseconds = 0);
// A step the user takes `milliseconds` from now, while the window thread serves its messages
// (in a modal run, say).
void After(int milliseconds, std::function<void()> step);

// What the user sees of a window.
struct WindowLook {
  bool topLevel = false;      // a window of its own, not inside another
  bool owned = false;         // kept above another window
  bool resizable = false;     // a sizing border
  bool maximizable = false;   // a maximise button
  bool hasIcon = false;       // an icon in its title bar
  Size minimumClient;         // the smallest client the user can size it to
};
WindowLook LookOf(const Dialog& dialog);

// The message box the backend shows now (its own, not the dialog seam's test responder): what
// it says and where it is on the screen; the user answers it with the button of `answer`
// (IDOK, IDYES, IDNO, IDCANCEL). Nothing is shown when there is no box.
struct MessageBoxLook {
  bool shown = false;
  std::string text;
  Rect frame;
};
MessageBoxLook AnswerMessageBox(int answer);

// The pointer rests on a tree item: what its tooltip shows (a label shown cut, whole), empty
// when none shows. The tooltip stays until HideTooltip.
std::string HoverItem(TreeControl& tree, TreeControl::Item item);
void HideTooltip();

// A list's context menu as it shows: each item's text, a tab and its shortcut when it has one;
// and the user choosing the item at `position` from it.
std::vector<std::string> ContextMenuItems(const ListControl& list);
void ChooseContextItem(ListControl& list, int position);

// Whether every entry of a combo box shows whole in its field, its button beside it.
bool ShowsEntriesWhole(const ComboControl& combo);

// Where a list is scrolled: pixels across, the first row in view.
struct ScrollPlace {
  int across = 0;
  int topRow = 0;
};
ScrollPlace ScrollPlaceOf(const ListControl& list);
void ScrollTo(ListControl& list, ScrollPlace place);
// A cell's rectangle in the list's own coordinates, and the width of the area rows show in.
Rect CellRect(const ListControl& list, int row, int column);
int RowAreaWidth(const ListControl& list);
// A column's heading as the list's header draws it.
std::string ShownColumnHeading(const ListControl& list, int column);
// Whether the list's rows are drawn in a fixed-pitch font.
bool ShowsFixedPitch(const ListControl& list);

}  // namespace veskor::ui::user
