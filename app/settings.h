// What the window remembers between runs, in the user's configuration folder
// (~/.config/Veskor/veskor.conf).
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QStringList>
#include <cstdint>

namespace veskor::app {

class Settings {
 public:
  Settings() : store_(QStringLiteral("Veskor"), QStringLiteral("veskor")) {}

  // Function names from the line-number heuristic instead of by data flow.
  bool LineHeuristic() const { return store_.value(QStringLiteral("view/lineHeuristic"), false).toBool(); }
  void SetLineHeuristic(bool on) { store_.setValue(QStringLiteral("view/lineHeuristic"), on); }

  // The files opened last, newest first.
  QStringList RecentFiles() const { return store_.value(QStringLiteral("file/recent")).toStringList(); }
  void SetRecentFiles(const QStringList& files) { store_.setValue(QStringLiteral("file/recent"), files); }

  // The main window's size, place and state, as Qt saves them.
  QByteArray WindowGeometry() const { return store_.value(QStringLiteral("window/geometry")).toByteArray(); }
  void SetWindowGeometry(const QByteArray& geometry) { store_.setValue(QStringLiteral("window/geometry"), geometry); }

  // How far the bar between the tree and the pages was dragged from its designed place, in pixels.
  int SplitterOffset() const { return store_.value(QStringLiteral("window/splitter"), 0).toInt(); }
  void SetSplitterOffset(int pixels) { store_.setValue(QStringLiteral("window/splitter"), pixels); }

  // The folder of the file opened or saved last, where the file dialogs start without a chunk.
  QString LastFolder() const { return store_.value(QStringLiteral("file/lastFolder")).toString(); }
  void SetLastFolder(const QString& folder) { store_.setValue(QStringLiteral("file/lastFolder"), folder); }

  // The opcode map file chosen for the chunks of a folder; empty for none.
  QString OpcodeMapFor(const QString& folder) const {
    return store_.value(QStringLiteral("opcodeMaps/") + QString::fromUtf8(folder.toUtf8().toHex())).toString();
  }
  void SetOpcodeMapFor(const QString& folder, const QString& mapFile) {
    store_.setValue(QStringLiteral("opcodeMaps/") + QString::fromUtf8(folder.toUtf8().toHex()), mapFile);
  }

  // The opcode map kept for the chunks of a folder when it is in no file: the map file's text.
  QString OpcodeMapTextFor(const QString& folder) const {
    return store_.value(QStringLiteral("opcodeMapTexts/") + QString::fromUtf8(folder.toUtf8().toHex())).toString();
  }
  void SetOpcodeMapTextFor(const QString& folder, const QString& text) {
    const QString key = QStringLiteral("opcodeMapTexts/") + QString::fromUtf8(folder.toUtf8().toHex());
    if (text.isEmpty()) {
      store_.remove(key);
    } else {
      store_.setValue(key, text);
    }
  }

  // The display code page chosen in 查看 > 显示编码; 0 for 自动检测.
  std::uint32_t CodePage() const { return store_.value(QStringLiteral("view/codePage"), 0u).toUInt(); }
  void SetCodePage(std::uint32_t codePage) { store_.setValue(QStringLiteral("view/codePage"), codePage); }

 private:
  QSettings store_;
};

}  // namespace veskor::app
