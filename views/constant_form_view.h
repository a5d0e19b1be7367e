// The data page: the current prototype's constants, local names and upvalue names in one list
// by group, with an editor for the selected row's value.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "views/page.h"

namespace veskor::views {

class ConstantFormView final : public FunctionPage {
 public:
  enum class RowKind { Group, Constant, Local, Upvalue };

  // One row of the list; `edited` marks a value an editor changed since the last fill.
  struct DataRow {
    RowKind kind = RowKind::Group;
    std::uint32_t index = 0;
    std::string type;     // column 2: the type name, or the group heading
    std::string content;  // column 3
    bool editable = true;
    bool edited = false;
  };

  ConstantFormView();

  // Rebuilds the list from the current prototype; no editor is in use afterwards.
  void FillDataList();
  // Writes the rows an editor changed into the current prototype. A row the user did not
  // change keeps its stored bytes exactly.
  void ApplyDataEdits();

  const std::vector<DataRow>& rows() const { return rows_; }

  // Selects the row of entry `index` of a group and scrolls to it, showing its group first
  // when it is hidden; false when there is no such row.
  bool SelectEntry(RowKind kind, std::uint32_t index);

  bool editorArmed = true;
  std::uint32_t editRow = 0;

  // After the encoding dialog converted strings to `targetCodePage`: the main window shows the
  // chunk in it and fills the pages again. Without it the page only fills itself again.
  std::function<void(std::uint32_t targetCodePage)> onStringsConverted;

 protected:
  void OnInitDialog() override;

 private:
  std::string CellText(int row, int column) const;
  void ShowEditorFor(int row);
  void OnEditorChanged(int editor);
  void OnBooleanClicked(bool value);
  void OnGroupChanged();
  void OnUpdate();
  void OnEncodingConversion();
  void AppendGroup(const char* heading, std::uint32_t count);
  void ShowEditors(bool text, bool line, bool radios);

  std::vector<DataRow> rows_;
};

}  // namespace veskor::views
