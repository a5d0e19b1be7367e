// Filling the data page, its editors, and writing edited rows back into the prototype.
#include "views/constant_form_view.h"

#include <algorithm>
#include <string_view>

#include "chunk/number.h"
#include "platform/ui/seam/dialog_service.h"
#include "res/resources.h"
#include "views/code_transformer_dlg.h"
#include "views/data_texts.h"

namespace veskor::views {
namespace {

constexpr int kConstantsBox = 1017;
constexpr int kLocalsBox = 1025;
constexpr int kUpvaluesBox = 1026;
constexpr int kEncodingButton = 1003;
constexpr int kUpdateButton = 1023;
constexpr int kDataList = 1019;
constexpr int kTextEditor = 1021;
constexpr int kLineEditor = 1018;
constexpr int kTrueButton = 1028;
constexpr int kFalseButton = 1029;

// These names are more than labels: ShowEditorFor and ApplyDataEdits compare a row's type with
// them to choose the editor and the setter. They must match what ConstantTypeText returns for the
// same tags.
constexpr std::string_view kStringType = "LUA_TSTRING";
constexpr std::string_view kNumberType = "LUA_TNUMBER";
constexpr std::string_view kBooleanType = "LUA_TBOOLEAN";

// What the boolean editor and the row show for true, in any case.
bool IsTrueText(std::string_view text) {
  constexpr std::string_view kTrue = "true";
  // The lengths are compared first, so std::equal cannot run past the end of kTrue. Only the ASCII
  // letters A to Z are folded: "TRUE" matches, while "true " with a trailing blank does not.
  return text.size() == kTrue.size() && std::equal(text.begin(), text.end(), kTrue.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

}  // namespace

ConstantFormView::ConstantFormView() : FunctionPage(res::DialogResource(res::IDD_DATA)) {}

void ConstantFormView::OnInitDialog() {
  ui::RichEditControl& text = richEdit(kTextEditor);
  text.SetFont("Arial", 12);

  ui::ListControl& rows = list(kDataList);
  rows.SetFullRowSelect(true);
  using Align = ui::ListControl::Align;
  // CellText switches on these column numbers, so a column added or moved here must be changed
  // there as well.
  rows.InsertColumn(0, "位置", Align::Center, 60);
  rows.InsertColumn(1, "索引", Align::Center, 40);
  rows.InsertColumn(2, "数据类型", Align::Center, 100);
  rows.InsertColumn(3, "内容", Align::Left, 300);
  button(kConstantsBox).SetCheck(ui::BST_CHECKED);
  button(kLocalsBox).SetCheck(ui::BST_UNCHECKED);
  button(kUpvaluesBox).SetCheck(ui::BST_UNCHECKED);
  // Both buttons wait for the first successful FillDataList, since before it there are no rows to
  // update or convert.
  item(kEncodingButton).Enable(false);
  item(kUpdateButton).Enable(false);

  On(kDataList, ui::LVN_ITEMCHANGED, [this](const ui::Notification& n) { ShowEditorFor(n.row); });
  On(kTextEditor, ui::EN_CHANGE, [this] { OnEditorChanged(kTextEditor); });
  On(kLineEditor, ui::EN_CHANGE, [this] { OnEditorChanged(kLineEditor); });
  // One handler serves all three boxes, because the refill reads each box's state for itself.
  for (int box : {kConstantsBox, kLocalsBox, kUpvaluesBox}) On(box, ui::BN_CLICKED, [this] { OnGroupChanged(); });
  On(kUpdateButton, ui::BN_CLICKED, [this] { OnUpdate(); });
  On(kTrueButton, ui::BN_CLICKED, [this] { OnBooleanClicked(true); });
  On(kFalseButton, ui::BN_CLICKED, [this] { OnBooleanClicked(false); });
  On(kEncodingButton, ui::BN_CLICKED, [this] { OnEncodingConversion(); });
}

std::string ConstantFormView::CellText(int row, int column) const {
  const DataRow& data = rows_[static_cast<std::size_t>(row)];
  // A group row carries its heading in the type field and leaves the other columns blank.
  if (data.kind == RowKind::Group) return column == 2 ? data.type : std::string();
  switch (column) {
    case 0:
      return data.kind == RowKind::Constant ? "Contant" : data.kind == RowKind::Local ? "Local" : "Upvalue";
    case 1:
      return std::to_string(data.index);
    case 2:
      return data.type;
    default:
      return data.content;
  }
}

void ConstantFormView::AppendGroup(const char* heading, std::uint32_t count) {
  // A count of 12 turns "Locals(%1)" into "Locals(12)". The count is the one the prototype
  // declares, while the rows below it follow the stored entries, so the two may differ.
  rows_.push_back({RowKind::Group, 0, res::ReplacePlaceholder(heading, "%1", std::to_string(count)), {}, false, false});
}

// Rebuilds the rows from the prototype and so drops every edit that ApplyDataEdits has not written
// yet. A caller that wants to keep them must apply them first. Without a function or header the
// old list stays.
void ConstantFormView::FillDataList() {
  if (itemList == nullptr) return;
  const chunk::FunctionProto* proto = CurrentProto();
  if (proto == nullptr || currentHeader == nullptr) return;
  // Emptying the text editor here is no edit.
  editorArmed = false;
  richEdit(kTextEditor).Enable(false);
  richEdit(kTextEditor).SetText({});
  for (int editor : {kLineEditor, kTrueButton, kFalseButton}) item(editor).Enable(false);
  editorArmed = true;
  item(kUpdateButton).Enable(true);
  // The list is emptied before rows_, because CellText indexes rows_ for each row the list still
  // has.
  list(kDataList).DeleteAllItems();
  rows_.clear();

  if (button(kConstantsBox).GetCheck() == ui::BST_CHECKED) {
    AppendGroup("Contants(%1)", proto->constantCount);
    // Depends on the chunk's header alone, so it is asked once. When numbers have no text form
    // they are still listed, but their rows cannot be edited.
    const bool numbers = HasNumberText(*currentHeader);
    for (std::uint32_t i = 0; i < proto->constantTags.size(); ++i) {
      DataRow row{RowKind::Constant, i, ConstantTypeText(proto->constantTags[i]), {}, true, false};
      switch (proto->constantTags[i]) {
        case chunk::kTagNil:
          row.content = "nil";
          break;
        case chunk::kTagBoolean:
          row.content = BooleanText(proto->ConstantBool(i));
          break;
        case chunk::kTagNumber:
          row.content = NumberText(proto->ConstantNumber(i), *currentHeader);
          row.editable = numbers;
          break;
        case chunk::kTagString:
          row.content = StoredText(proto->ConstantText(i));
          break;
        // A tag not handled above still gets its row, with its type and an empty content.
        default:
          break;
      }
      rows_.push_back(std::move(row));
    }
  }
  if (button(kLocalsBox).GetCheck() == ui::BST_CHECKED) {
    AppendGroup("Locals(%1)", proto->localCount);
    for (std::uint32_t i = 0; i < proto->locals.size(); ++i) {
      // Local and upvalue names carry the string type so that ShowEditorFor opens the text editor
      // for them.
      rows_.push_back({RowKind::Local, i, std::string(kStringType), StoredText(proto->LocalName(i)), true, false});
    }
  }
  if (button(kUpvaluesBox).GetCheck() == ui::BST_CHECKED) {
    AppendGroup("Upvalues(%1)", proto->upvalueNameCount);
    for (std::uint32_t i = 0; i < proto->upvalueNames.size(); ++i) {
      rows_.push_back({RowKind::Upvalue, i, std::string(kStringType), StoredText(proto->UpvalueName(i)), true, false});
    }
  }
  // One bulk fill; the rows' texts are made as the list shows them.
  list(kDataList).SetVirtualRows(static_cast<int>(rows_.size()),
                                 [this](int row, int column) { return CellText(row, column); });
  // The rows mirror the prototype again, so the next group change has nothing to ask about.
  pendingEdits = false;
  item(kEncodingButton).Enable(true);
}

// Sets all the editors on each call, so opening one also hides the one used for the row before.
// Passing false three times hides them all.
void ConstantFormView::ShowEditors(bool text, bool line, bool radios) {
  richEdit(kTextEditor).Enable(text);
  richEdit(kTextEditor).Show(text);
  item(kLineEditor).Enable(line);
  item(kLineEditor).Show(line);
  for (int radio : {kTrueButton, kFalseButton}) {
    item(radio).Enable(radios);
    item(radio).Show(radios);
  }
}

void ConstantFormView::ShowEditorFor(int row) {
  if (rows_.empty() || row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
  // Setting an editor's text raises its change handler. Were the editors armed, that handler would
  // take the text for an edit and store it in the row editRow still names, which is the one
  // selected before.
  editorArmed = false;
  const DataRow& data = rows_[static_cast<std::size_t>(row)];
  const bool editable = data.kind != RowKind::Group && data.editable;
  if (editable && data.type == kStringType) {
    ShowEditors(true, false, false);
    richEdit(kTextEditor).SetText(data.content);
    editRow = static_cast<std::uint32_t>(row);
  } else if (editable && data.type == kNumberType) {
    ShowEditors(false, true, false);
    edit(kLineEditor).SetText(data.content);
    editRow = static_cast<std::uint32_t>(row);
  } else if (editable && data.type == kBooleanType) {
    ShowEditors(false, false, true);
    // Any content other than "true" selects the false button.
    const bool isTrue = IsTrueText(data.content);
    button(isTrue ? kTrueButton : kFalseButton).SetCheck(ui::BST_CHECKED);
    button(isTrue ? kFalseButton : kTrueButton).SetCheck(ui::BST_UNCHECKED);
    editRow = static_cast<std::uint32_t>(row);
  } else {
    ShowEditors(false, false, false);
  }
  editorArmed = true;
}

void ConstantFormView::OnEditorChanged(int editor) {
  // Ignores changes the view makes itself while it fills the editors, and a row number left over
  // from a longer list.
  if (!editorArmed || editRow >= rows_.size()) return;
  pendingEdits = true;
  dataChanged = true;
  DataRow& row = rows_[editRow];
  // The typed text lives only in the row for now. The prototype gets it when ApplyDataEdits runs,
  // which also decides whether it can be stored.
  row.content = editor == kTextEditor ? richEdit(kTextEditor).GetText() : edit(kLineEditor).GetText();
  row.edited = true;
  list(kDataList).UpdateRow(static_cast<int>(editRow));
}

void ConstantFormView::OnBooleanClicked(bool value) {
  if (!editorArmed || editRow >= rows_.size()) return;
  pendingEdits = true;
  dataChanged = true;
  // Both buttons are set explicitly, so the pair stays exclusive whichever of them was clicked.
  button(value ? kTrueButton : kFalseButton).SetCheck(ui::BST_CHECKED);
  button(value ? kFalseButton : kTrueButton).SetCheck(ui::BST_UNCHECKED);
  DataRow& row = rows_[editRow];
  // Stored as text like any other row's content; ApplyDataEdits turns it back into a number
  // through IsTrueText.
  row.content = BooleanText(value ? 1 : 0);
  row.edited = true;
  list(kDataList).UpdateRow(static_cast<int>(editRow));
}

void ConstantFormView::OnGroupChanged() {
  if (pendingEdits) {
    const int answer = ui::MessageBox(this, res::StringResource(res::IDS_UPDATE_PROMPT),
                                      res::StringResource(res::IDS_UPDATE_PROMPT_CAPTION), ui::MB_YESNO);
    if (answer == ui::IDYES) {
      // Must run before the refill, which reads the prototype. If the answer is no, the refill
      // discards the edits.
      ApplyDataEdits();
      pendingEdits = false;
    }
  }
  FillDataList();
}

// Shows the entry with this index, first turning its group on if it is hidden. That step goes
// through OnGroupChanged, so it may ask about pending edits and it rebuilds the rows. Returns
// false when the group has no such entry.
bool ConstantFormView::SelectEntry(RowKind kind, std::uint32_t index) {
  const int box = kind == RowKind::Constant ? kConstantsBox : kind == RowKind::Local ? kLocalsBox : kUpvaluesBox;
  if (button(box).GetCheck() != ui::BST_CHECKED) {
    button(box).SetCheck(ui::BST_CHECKED);
    OnGroupChanged();
  }
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    // The row has to be searched for, since it depends on the groups shown. With three constants
    // listed first, local 1 is in row 6: a heading, three constants, another heading, local 0,
    // local 1.
    if (rows_[row].kind == kind && rows_[row].index == index) {
      list(kDataList).SelectRow(static_cast<int>(row));
      list(kDataList).ScrollToRow(static_cast<int>(row));
      return true;
    }
  }
  return false;
}

void ConstantFormView::OnUpdate() {
  ApplyDataEdits();
  pendingEdits = false;
}

// Writes the edited rows into the prototype, choosing the setter by kind and, for constants, by
// type. One entry that cannot be stored does not stop the others. The rows are not refilled, so a
// refused text stays visible although the prototype keeps its old value.
void ConstantFormView::ApplyDataEdits() {
  chunk::FunctionProto* proto = CurrentProto();
  if (rows_.empty() || proto == nullptr || currentHeader == nullptr) return;
  std::string refused;  // the first number the chunk's kind cannot hold
  for (DataRow& row : rows_) {
    if (!row.edited) continue;
    // Cleared before the attempt, so a refused text is not tried again at the next update unless
    // the user edits the row again.
    row.edited = false;
    const std::uint32_t i = row.index;
    // The index dates from the last fill, so it is checked against the current arrays before
    // anything is written.
    if (row.kind == RowKind::Constant && i < proto->constantTags.size()) {
      if (row.type == kBooleanType) {
        proto->SetConstantBool(i, IsTrueText(row.content) ? 1 : 0);
      } else if (row.type == kNumberType && row.editable) {
        // A value an integer chunk cannot hold leaves the stored number as it was.
        std::string problem;
        if (const auto number = ReadNumberText(row.content, *currentHeader, &problem)) {
          proto->SetConstantNumber(i, *number);
        } else if (refused.empty()) {
          refused = problem;
        }
      } else if (row.type == kStringType) {
        // A text the ANSI code page cannot hold leaves the stored bytes as they were.
        if (auto bytes = StoredBytes(row.content)) proto->SetConstantString(i, *bytes);
      }
    } else if (row.kind == RowKind::Local && i < proto->locals.size()) {
      // A name that does not convert keeps its stored bytes, as a string constant does.
      if (auto bytes = StoredBytes(row.content)) proto->SetLocalName(i, *bytes);
    } else if (row.kind == RowKind::Upvalue && i < proto->upvalueNames.size()) {
      if (auto bytes = StoredBytes(row.content)) proto->SetUpvalueName(i, *bytes);
    }
  }
  pendingEdits = false;
  // Reported after the loop, when all the other edited rows have already been handled.
  if (!refused.empty()) {
    ui::MessageBox(this, res::ReplacePlaceholder(res::StringResource(res::IDS_NUMBER_REFUSED), "%s", refused),
                   res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
  }
}

void ConstantFormView::OnEncodingConversion() {
  CCodeTransformerDlg dialog;
  // May be null when there is no current function; the dialog then converts nothing unless all
  // functions are chosen.
  dialog.prototype = CurrentProto();
  if (itemList != nullptr) {
    for (const FunctionTreeItem& entry : *itemList) dialog.allFunctions.push_back(entry.proto);
  }
  dialog.DoModal();
  // Closed without a start, so no string has changed and pending edits in the list stay. Once
  // started, the dialog ends only after its worker is joined, so the prototypes and the report are
  // final below this line.
  if (!dialog.conversionStarted) return;
  // The refill shows the converted strings and drops pending list edits without asking.
  if (onStringsConverted) {
    // The receiver is told the target code page, because the converted strings are now stored in
    // it. Without a receiver this page refreshes only itself.
    onStringsConverted(dialog.job.targetCodePage);
  } else {
    FillDataList();
  }
  dataChanged = true;
  // The count is the sum over all the converted functions, and the warning comes after the refill,
  // so the converted strings are already in the list behind it.
  if (const std::uint32_t unconverted = dialog.job.report.charactersNotConverted; unconverted > 0) {
    ui::MessageBox(this, res::ReplacePlaceholder(res::StringResource(res::IDS_UNCONVERTED), "%d", std::to_string(unconverted)),
                   res::StringResource(res::IDS_WARNING_CAPTION), ui::MB_OK | ui::MB_ICONWARNING);
  }
}

}  // namespace veskor::views
