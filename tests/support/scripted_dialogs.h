// A dialog seam for tests: records every message box, file dialog and modal run, and answers
// each from a script. Nothing ever blocks on a real dialog; an unscripted question fails.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/seam/dialog.h"
#include "platform/ui/seam/dialog_service.h"

namespace veskor::ui {

// Readable failures for the window's geometry.
inline void PrintTo(const Rect& rect, std::ostream* out) {
  *out << "(" << rect.x << ", " << rect.y << ") " << rect.width << " x " << rect.height;
}
inline void PrintTo(const Size& size, std::ostream* out) { *out << size.width << " x " << size.height; }

}  // namespace veskor::ui

namespace veskor::test {

inline bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
// Matches a whole element, unlike the substring search above: a list holding "Open file" contains
// "Open file" but not "Open".
inline bool Contains(const std::vector<std::string>& texts, std::string_view text) {
  for (const std::string& each : texts) {
    if (each == text) return true;
  }
  return false;
}
inline std::string Join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  // The separator goes before each element but the first, so "a" and "b" with ", " give "a, b",
  // and an empty list gives an empty string.
  for (std::size_t i = 0; i < texts.size(); ++i) joined += (i > 0 ? std::string(separator) : std::string()) + texts[i];
  return joined;
}

struct RecordedBox {
  std::string text;
  std::string caption;
  unsigned type;
  // Keeps only whether an owner was passed, so a record stays readable after the owning dialog is
  // gone.
  bool hasOwner;
};

class ScriptedDialogs final : public ui::DialogService {
 public:
  // Installs this object as the dialog service for its lifetime. The destructor sets null instead
  // of restoring an earlier service, so two instances must not overlap.
  ScriptedDialogs() { ui::SetDialogService(this); }
  ~ScriptedDialogs() override { ui::SetDialogService(nullptr); }

  // Answers, used in order.
  void AnswerBox(int answer) { boxAnswers_.push_back(answer); }
  void AnswerFile(std::optional<std::string> path) {
    // The flag keeps a cancelled dialog (nullopt) apart from a chosen path that is empty.
    fileAnswers_.push_back({path.has_value(), path.value_or(std::string())});
  }
  // A modal run: the function drives the created dialog and returns its result.
  void AnswerModal(std::function<int(ui::Dialog&)> run) { modalAnswers_.push_back(std::move(run)); }

  int MessageBox(const ui::Dialog* owner, std::string_view text, std::string_view caption, unsigned type) override {
    // Recorded before the answer is looked up, so an unexpected box is listed too; the views are
    // copied because their text may not outlive the call.
    boxes.push_back({std::string(text), std::string(caption), type, owner != nullptr});
    if (boxAnswers_.empty()) {
      // ADD_FAILURE does not stop the test, so a cancel result is still returned to the caller.
      ADD_FAILURE() << "unexpected message box: " << text;
      return ui::IDCANCEL;
    }
    const int answer = boxAnswers_.front();
    boxAnswers_.pop_front();
    return answer;
  }

  std::optional<std::string> ChooseFile(const ui::Dialog*, const ui::FileDialogRequest& request) override {
    fileRequests.push_back(request);
    if (fileAnswers_.empty()) {
      ADD_FAILURE() << "unexpected file dialog";
      return std::nullopt;
    }
    const FileAnswer answer = fileAnswers_.front();
    fileAnswers_.pop_front();
    if (!answer.chosen) return std::nullopt;
    return answer.path;
  }

  int RunModal(ui::Dialog& dialog) override {
    // Stores the template's address, not a copy, so an entry is usable only while that template
    // exists.
    modalRuns.push_back(&dialog.resource());
    if (modalAnswers_.empty()) {
      ADD_FAILURE() << "unexpected modal dialog " << dialog.resource().id;
      return ui::IDCANCEL;
    }
    // Taken off the queue before it runs: if the first of two answers opens another dialog, that
    // nested run gets the second.
    auto run = std::move(modalAnswers_.front());
    modalAnswers_.pop_front();
    return run(dialog);
  }

  // Meant for the end of a test, to show that no expected dialog failed to appear.
  bool AllAnswersUsed() const {
    return boxAnswers_.empty() && fileAnswers_.empty() && modalAnswers_.empty();
  }

  std::vector<RecordedBox> boxes;
  std::vector<ui::FileDialogRequest> fileRequests;
  std::vector<const ui::DialogTemplate*> modalRuns;

 private:
  // Each kind of dialog has its own queue, so the order between, say, a box and a file dialog is
  // not checked.
  std::deque<int> boxAnswers_;
  struct FileAnswer {
    bool chosen;
    std::string path;
  };
  std::deque<FileAnswer> fileAnswers_;
  std::deque<std::function<int(ui::Dialog&)>> modalAnswers_;
};

}  // namespace veskor::test
