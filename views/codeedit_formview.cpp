// Filling the code page and committing the instruction editor's result.
#include "views/codeedit_formview.h"

#include "instructions/annotator.h"
#include "res/resources.h"
#include "views/code_texts.h"
#include "views/codeedit_dlg.h"

namespace veskor::views {
namespace {

constexpr int kInstructionList = 1019;

}  // namespace

CodeeditFormview::CodeeditFormview() : FunctionPage(res::DialogResource(res::IDD_CODE)) {}

void CodeeditFormview::OnInitDialog() {
  ui::ListControl& rows = list(kInstructionList);
  rows.SetFullRowSelect(true);
  using Align = ui::ListControl::Align;
  // The column numbers are the ones that CellText switches on, so the two must change together.
  rows.InsertColumn(0, QString::fromUtf8("位置"), Align::Center, 60);
  rows.InsertColumn(1, QString::fromUtf8("编码"), Align::Center, 100);
  rows.InsertColumn(2, QString::fromUtf8("指令"), Align::Left, 130);
  rows.InsertColumn(3, QString::fromUtf8("注释"), Align::Left, 300);
  On(kInstructionList, ui::NM_DBLCLK,
     [this](const ui::Notification& notification) { OnInstructionDblClk(notification); });
  // Enter on a row opens the editor as a double-click does, for the keyboard.
  On(kInstructionList, ui::NM_RETURN,
     [this](const ui::Notification& notification) { OnInstructionDblClk(notification); });
  AddListCommands(*this, kInstructionList, &onCommand);
}

// The list asks for a cell when it shows it. Rows count from 0 while positions count from 1, so
// row 0 shows "[0001]". The last column goes through Comment, which may make the comment at that
// moment.
QString CodeeditFormview::CellText(int row, int column) const {
  const instructions::DecodedInstruction& record = decodedCode[static_cast<std::size_t>(row)];
  switch (column) {
    case 0:
      return PositionText(static_cast<std::uint32_t>(row) + 1);
    case 1:
      return CodeText(record.raw);
    case 2:
      return InstructionText(record);
    default:
      return CommentText(Comment(static_cast<std::size_t>(row)));
  }
}

const std::string& CodeeditFormview::Comment(std::size_t row) const {
  // The record serves as a cache that this const method fills. decodedCode is an ordinary member,
  // so writing through the cast is valid as long as the view itself is not a const object.
  auto& record = const_cast<instructions::DecodedInstruction&>(decodedCode[row]);
  if (row < commented_.size() && !commented_[row]) {
    // Marked before the attempt, so a row for which the annotator has nothing to say is not tried
    // again on each redraw.
    commented_[row] = true;
    if (annotator_ != nullptr && annotator_->Annotate(record, static_cast<std::uint32_t>(row), comment_)) {
      record.comment = comment_;
    }
  }
  return record.comment;
}

void CodeeditFormview::FillCodePage() {
  if (itemList == nullptr) return;
  const chunk::FunctionProto* proto = CurrentProto();
  // Returning here leaves the rows of the previous fill in place.
  if (proto == nullptr || currentHeader == nullptr) return;
  ui::ListControl& rows = list(kInstructionList);
  // The old rows go first, because their texts are read from decodedCode, which is about to be
  // rebuilt.
  rows.DeleteAllItems();
  // The declared count may differ from the words present: 10 declared with 8 stored gives 8 rows.
  const std::uint32_t count = std::min<std::size_t>(proto->codeCount, proto->code.size());
  decodedCode.clear();
  decodedCode.reserve(count);
  for (std::uint32_t pc = 0; pc < count; ++pc) decodedCode.push_back(instructions::DecodeInstruction(proto->code[pc], *opcodeMap));
  // Forgets every comment made so far and keeps one flag for each record, as Comment indexes both
  // by row.
  commented_.assign(count, false);
  annotator_ = std::make_unique<instructions::Annotator>(*proto, *currentHeader, *opcodeMap);
  if (decodedCode.empty()) return;
  // The rows are made from the records as the list shows them, not one widget or insert each.
  rows.SetVirtualRows(static_cast<int>(decodedCode.size()),
                      [this](int row, int column) { return CellText(row, column); });
}

void CodeeditFormview::OnInstructionDblClk(const ui::Notification& notification) {
  const int row = notification.row;
  // A click beside the rows can report a negative row, and no editor is opened for it.
  if (row < 0 || itemList == nullptr || decodedCode.empty() ||
      static_cast<std::size_t>(row) >= decodedCode.size()) {
    return;
  }
  CodeeditDlg editor;
  // The editor writes straight into this element, so decodedCode must not be refilled or resized
  // while the dialog runs.
  editor.targetRecord = &decodedCode[static_cast<std::size_t>(row)];
  chunk::FunctionProto* proto = CurrentProto();
  editor.function = proto;
  editor.pc = static_cast<std::uint32_t>(row);
  editor.opcodeMap = opcodeMap;
  editor.DoModal();
  if (!editor.accepted) return;
  // The record already holds the accepted instruction; here its raw word goes back into the
  // prototype. This must come before the new annotator is made, so that it sees the changed code.
  if (proto != nullptr && static_cast<std::size_t>(row) < proto->code.size()) {
    proto->code[static_cast<std::size_t>(row)] = decodedCode[static_cast<std::size_t>(row)].raw;
  }
  dataChanged = true;
  // The comments that read the new word are made again (the row's, and its neighbours', which a
  // SETLIST's block number ties to it), by an annotator that sees the code as it is now.
  if (proto != nullptr && currentHeader != nullptr) annotator_ = std::make_unique<instructions::Annotator>(*proto, *currentHeader, *opcodeMap);
  // An edit in row 5 renews rows 4, 5 and 6. The first row has no predecessor and the last no
  // successor, so the range is cut at both ends.
  for (int near = std::max(0, row - 1); near <= row + 1 && static_cast<std::size_t>(near) < decodedCode.size(); ++near) {
    // Comment overwrites the text only when the annotator supplies one, so an outdated comment
    // would stay if it were not cleared here.
    decodedCode[static_cast<std::size_t>(near)].comment.clear();
    commented_[static_cast<std::size_t>(near)] = false;
    Comment(static_cast<std::size_t>(near));
    list(kInstructionList).UpdateRow(near);
  }
}

}  // namespace veskor::views
