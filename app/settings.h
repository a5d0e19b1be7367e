// What the window remembers between runs, in the user's configuration folder
// (~/.config/Veskor/veskor.conf).
#pragma once

#include <QSettings>

namespace veskor::app {

class Settings {
 public:
  Settings() : store_(QStringLiteral("Veskor"), QStringLiteral("veskor")) {}

  // Function names from the line-number heuristic instead of by data flow.
  bool LineHeuristic() const { return store_.value(QStringLiteral("view/lineHeuristic"), false).toBool(); }
  void SetLineHeuristic(bool on) { store_.setValue(QStringLiteral("view/lineHeuristic"), on); }

 private:
  QSettings store_;
};

}  // namespace veskor::app
