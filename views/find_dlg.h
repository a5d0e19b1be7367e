// The find window: a text (or a code word in hex) looked for in every function, the results
// in a list; choosing one shows it in the main window, and F3 there goes to the next.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "analysis/search.h"
#include "platform/ui/seam/dialog.h"

namespace veskor::views {

class CFindDlg final : public ui::Dialog {
 public:
  CFindDlg();

  // Set by the opener: how to search, how to show a result, and a function's label.
  std::function<std::vector<analysis::SearchHit>(const analysis::SearchQuery&)> search;
  std::function<void(const analysis::SearchHit&)> go;
  std::function<std::string(std::uint32_t function)> functionLabel;

  // 查找 (and Enter): runs the search and goes to the first result.
  void OnOK() override;
  // 关闭 (and Escape): hides the window; its results stay for F3.
  void OnCancel() override;

  // The result after the chosen one (the first when none is chosen), chosen and gone to;
  // false when there are no results.
  bool GoToNext();
  const std::vector<analysis::SearchHit>& hits() const { return hits_; }
  // Forgets the results: they belong to a chunk that is gone.
  void Clear();

  static constexpr std::size_t kMaxResults = 10000;

 protected:
  void OnInitDialog() override;

 private:
  std::string CellText(int row, int column) const;
  void OnResultChosen(int row);

  std::vector<analysis::SearchHit> hits_;
};

}  // namespace veskor::views
