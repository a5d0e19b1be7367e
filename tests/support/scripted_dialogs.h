// A dialog seam for tests: records every message box, file dialog and modal run, and answers
// each from a script. Nothing ever blocks on a real dialog; an unscripted question fails.
#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <QSize>
#include <QString>
#include <deque>
#include <ostream>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_service.h"

// Readable failures for Qt's geometry.
inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << " x " << rect.height();
}
inline void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << " x " << size.height(); }
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace veskor::test {

struct RecordedBox {
  QString text;
  QString caption;
  unsigned type;
  bool hasOwner;
};

class ScriptedDialogs final : public ui::DialogService {
 public:
  ScriptedDialogs() { ui::SetDialogService(this); }
  ~ScriptedDialogs() override { ui::SetDialogService(nullptr); }

  // Answers, used in order.
  void AnswerBox(int answer) { boxAnswers_.push_back(answer); }
  void AnswerFile(std::optional<QString> path) {
    fileAnswers_.push_back({path.has_value(), path.value_or(QString())});
  }
  // A modal run: the function drives the created dialog and returns its result.
  void AnswerModal(std::function<int(ui::Dialog&)> run) { modalAnswers_.push_back(std::move(run)); }

  int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type) override {
    boxes.push_back({text, caption, type, owner != nullptr});
    if (boxAnswers_.empty()) {
      ADD_FAILURE() << "unexpected message box: " << text.toStdString();
      return ui::IDCANCEL;
    }
    const int answer = boxAnswers_.front();
    boxAnswers_.pop_front();
    return answer;
  }

  std::optional<QString> ChooseFile(QWidget*, const ui::FileDialogRequest& request) override {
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
    modalRuns.push_back(&dialog.resource());
    if (modalAnswers_.empty()) {
      ADD_FAILURE() << "unexpected modal dialog " << dialog.resource().id;
      return ui::IDCANCEL;
    }
    auto run = std::move(modalAnswers_.front());
    modalAnswers_.pop_front();
    return run(dialog);
  }

  bool AllAnswersUsed() const {
    return boxAnswers_.empty() && fileAnswers_.empty() && modalAnswers_.empty();
  }

  std::vector<RecordedBox> boxes;
  std::vector<ui::FileDialogRequest> fileRequests;
  std::vector<const ui::DialogTemplate*> modalRuns;

 private:
  std::deque<int> boxAnswers_;
  struct FileAnswer {
    bool chosen;
    QString path;
  };
  std::deque<FileAnswer> fileAnswers_;
  std::deque<std::function<int(ui::Dialog&)>> modalAnswers_;
};

}  // namespace veskor::test
