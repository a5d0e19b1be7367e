// What every tab page shares: its two flags, the binding to the main window's list of
// functions, and Enter and Escape doing nothing (a page is never ended as a dialog).
#pragma once

#include <functional>
#include <vector>

#include "chunk/model.h"
#include "instructions/opcodes.h"
#include "platform/ui/dialog.h"

namespace veskor {

// The header of the loaded chunk, for everything that must know the width of a number; null
// while no file is open. The main window sets it.
extern chunk::ChunkHeader* currentHeader;

}  // namespace veskor

namespace veskor::views {

// Ties one node of the function tree to the prototype it stands for.
struct FunctionTreeItem {
  ui::TreeControl::Item treeItem = nullptr;
  chunk::FunctionProto* proto = nullptr;
};

using FunctionTreeItems = std::vector<FunctionTreeItem>;

// A flag that calls its watcher whenever it turns on or off (the main window's title shows
// whether there are unsaved changes).
class WatchedFlag {
 public:
  WatchedFlag& operator=(bool value) {
    const bool changed = value != value_;
    value_ = value;
    if (changed && onChange) onChange();
    if (value && onSet) onSet();
    return *this;
  }
  operator bool() const { return value_; }

  std::function<void()> onChange;
  std::function<void()> onSet;  // every time it is set, changed or not: each edit

 private:
  bool value_ = false;
};

class FormPage : public ui::Dialog {
 public:
  using ui::Dialog::Dialog;

  void OnOK() override {}
  void OnCancel() override {}

  bool pendingEdits = false;  // edits shown but not yet written into the prototype
  WatchedFlag dataChanged;    // the chunk changed through this page since the last save
};

// The context menu of a page's list: 转到 (Ctrl+G) and 查找 (Ctrl+F), the window's commands, go to
// *onCommand; 复制 (Ctrl+C) copies the selected rows.
void AddListCommands(ui::Dialog& page, int listId, const std::function<void(int command)>* onCommand);

// A page that shows one function of the chunk: entry currentIndex of the bound list.
class FunctionPage : public FormPage {
 public:
  using FormPage::FormPage;

  chunk::FunctionProto* CurrentProto() const {
    if (itemList == nullptr || currentIndex >= itemList->size()) return nullptr;
    return (*itemList)[currentIndex].proto;
  }

  FunctionTreeItems* itemList = nullptr;
  std::uint32_t currentIndex = 0;
  // The numbering the chunk's opcodes are read and written in; the main window sets it.
  const instructions::OpcodeMap* opcodeMap = &instructions::kStockOpcodeMap;
};

}  // namespace veskor::views
