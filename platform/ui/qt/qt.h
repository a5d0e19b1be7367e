// The Qt backend's own header: texts between the dialog model's UTF-8 and QString, the fonts
// that stand in for the templates' Windows fonts, and the widgets behind dialogs and controls.
#pragma once

#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QFileDialog;
class QTabBar;
class QTreeView;

#include "platform/ui/seam/controls.h"
#include "platform/ui/seam/dialog.h"
#include "platform/ui/seam/dialog_service.h"
#include "platform/ui/seam/dialog_window.h"

namespace veskor::ui::qt {

inline QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string FromQt(const QString& text) { return text.toStdString(); }
inline QRect ToQt(const Rect& rect) { return QRect(rect.x, rect.y, rect.width, rect.height); }
inline Rect FromQt(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

// The font a template names, on this system: the CJK font stands in for "宋体" and
// "MS Shell Dlg", at the template's point size on a 96-dpi screen.
QFont TemplateFont(const char* name, int pointSize);
// The units of a template's font as that font measures on Windows. "宋体" is a monospaced
// face whose Latin glyphs are half an em wide in a cell one em high; its proportional stand-in
// would measure wider and taller, so its units come from the em. Other fonts are measured.
DialogUnits TemplateUnits(const char* name, int pointSize);
// The installed CJK family that stands in for every template font.
QString MappedFontFamily();

// The file dialog the seam shows for a request, ready to run.
std::unique_ptr<QFileDialog> MakeFileDialog(const Dialog* owner, const FileDialogRequest& request);

// A registered icon.
QIcon IconOf(int iconId);

// Calls back when the watched widget changes size.
class ResizeFollower final : public QObject {
 public:
  ResizeFollower(QObject* parent, std::function<void()> onResize) : QObject(parent), onResize_(std::move(onResize)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) onResize_();
    return false;
  }

 private:
  std::function<void()> onResize_;
};

// The widget of a dialog (its window) and of a control.
QWidget* WidgetOf(const Dialog& dialog);
QWidget* WidgetOf(const Control& control);
// The widget that holds a dialog's controls (below its menu bar).
QWidget* ClientOf(const Dialog& dialog);

// The widget that has the keyboard, or null.
QWidget* FocusWidget();

// A control's widget, placed by its template.
class QtControlBase {
 public:
  explicit QtControlBase(QWidget* widget) : widget_(widget) {}
  virtual ~QtControlBase() = default;
  QtControlBase(const QtControlBase&) = delete;
  QtControlBase& operator=(const QtControlBase&) = delete;
  QWidget* widget() const { return widget_; }
  // The widget that takes the keyboard for the control: the control itself but for compound ones.
  virtual QWidget* focusWidget() const { return widget_; }

 protected:
  QWidget* widget_;
};

// Every operation of Control over its widget, except its text.
template <typename Base>
class QtControl : public Base, public QtControlBase {
 public:
  QtControl(Dialog& owner, const ControlTemplate& resource, QWidget* widget) : Base(owner, resource), QtControlBase(widget) {
    widget_->setGeometry(ToQt(owner.units().ToPixels(resource.x, resource.y, resource.cx, resource.cy)));
    widget_->setEnabled((resource.style & kDisabled) == 0);
    widget_->setVisible((resource.style & kHidden) == 0);
    widget_->setFocusPolicy((resource.style & kTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
  }
  void Enable(bool enabled) override { widget_->setEnabled(enabled); }
  bool IsEnabled() const override { return widget_->isEnabled(); }
  void Show(bool shown) override { widget_->setVisible(shown); }
  bool IsShown() const override { return !widget_->isHidden(); }
  void SetFocus() override { focusWidget()->setFocus(Qt::OtherFocusReason); }
  bool HasFocus() const override { return widget_->hasFocus() || widget_->isAncestorOf(FocusWidget()); }
  Rect GetRect() const override { return FromQt(widget_->geometry()); }
  void SetRect(const Rect& rect) override { widget_->setGeometry(ToQt(rect)); }
};

// ...and its text as the widget's title.
template <typename Base>
class QtTextControl : public QtControl<Base> {
 public:
  using QtControl<Base>::QtControl;
  void SetText(std::string_view text) override { this->widget_->setWindowTitle(ToQt(text)); }
  std::string GetText() const override { return FromQt(this->widget_->windowTitle()); }
};

// The strip of tabs of a tab control.
QTabBar* TabBarOf(const TabControl& tabs);
// The view of a list.
QTreeView* ViewOf(const ListControl& list);

std::unique_ptr<Control> MakeControl(Dialog& dialog, const ControlTemplate& resource, QWidget* parent);
std::unique_ptr<Control> MakeListControl(Dialog& dialog, const ControlTemplate& resource, QWidget* parent);
// Unnumbered controls (labels, lines, group boxes, icons): plain widgets.
void MakeDecoration(const Dialog& dialog, const ControlTemplate& resource, QWidget* parent);

}  // namespace veskor::ui::qt
