// Every dialog template of the program as the dialog model builds it.
#include <gtest/gtest.h>

#include "platform/ui/seam/dialog.h"
#include "res/resources.h"

namespace veskor::res {
namespace {

// Its IDOK and IDCANCEL buttons end up at OnOK and OnCancel unless the dialog handles them itself.
TEST(DialogTemplatesTest, EveryTemplatesOkAndCancelButtonsWork) {
  RegisterResources();
  for (const int id : {IDD_ABOUTBOX, IDD_MAIN, IDD_HEAD, IDD_FUNHEAD, IDD_CODE, IDD_DATA, IDD_CODE_EDIT,
                       IDD_CODE_TRANSFORMER, IDD_FIND, IDD_XXTEA_KEY}) {
    class Probe final : public ui::Dialog {
     public:
      using Dialog::Dialog;
      void OnOK() override { ++oks; }
      void OnCancel() override { ++cancels; }
      int oks = 0, cancels = 0;
    } probe(DialogResource(id));
    probe.Create();
    int expectedOks = 0, expectedCancels = 0;
    for (const ui::ControlTemplate& control : DialogResource(id).controls) {
      if (control.kind != ui::ControlKind::PushButton && control.kind != ui::ControlKind::DefPushButton) continue;
      if (control.id != ui::IDOK && control.id != ui::IDCANCEL) continue;
      probe.button(control.id).Click();
      (control.id == ui::IDOK ? expectedOks : expectedCancels)++;
    }
    EXPECT_EQ(probe.oks, expectedOks) << id;
    EXPECT_EQ(probe.cancels, expectedCancels) << id;
  }
}

// The texts of the string table, filled in as the window fills them.
TEST(DialogTemplatesTest, StringTableTextsTakeTheirArgumentsInOnePass) {
  EXPECT_EQ(FormatString(IDS_OPCODE_MAP_REFUSED, {"game.map", "3: no such opcode"}), "game.map不是操作码映射：\n3: no such opcode");
  EXPECT_EQ(FormatString(IDS_OPCODE_MAP_REFUSED, {"%2.map", "x"}), "%2.map不是操作码映射：\nx") << "an argument's own %2 stays";
  EXPECT_EQ(FormatString(IDS_OPCODE_MAP_REFUSED, {"only"}), "only不是操作码映射：\n%2") << "a missing argument leaves its mark";
  EXPECT_EQ(ReplacePlaceholder("a %s b %s", "%s", "%s%s"), "a %s%s b %s%s") << "a value's own mark is not replaced again";
  EXPECT_EQ(ReplacePlaceholder("&1 C:\\a & b", "&", "&&"), "&&1 C:\\a && b");
  EXPECT_EQ(StringResource(0), "");
}

}  // namespace
}  // namespace veskor::res
