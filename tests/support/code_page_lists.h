// The encoding dialog's code-page lists as a user reads them: an entry by its number.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/ui/seam/dialog.h"

namespace veskor::test {

inline int CodePagePosition(const ui::Dialog& dialog, int list, std::uint32_t codePage) {
  const std::string number = std::to_string(codePage) + ' ';
  for (int i = 0; i < dialog.combo(list).GetCount(); ++i) {
    if (dialog.combo(list).GetItemText(i).starts_with(number)) return i;
  }
  ADD_FAILURE() << "no code page " << codePage << " in list " << list;
  return -1;
}

inline void ChooseCodePage(const ui::Dialog& dialog, int list, std::uint32_t codePage) {
  dialog.combo(list).Choose(CodePagePosition(dialog, list, codePage));
}

inline std::string ChosenCodePage(const ui::Dialog& dialog, int list) {
  return dialog.combo(list).GetItemText(dialog.combo(list).GetCurSel());
}

}  // namespace veskor::test
