#include "accessible_widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "about_window.h"
#include "template_widgets.h"

namespace qtui {
namespace {

// A read-only text: a screen reader reads it as a label, by its name or character by character,
// and hears each change of it as text replaced.
class StaticTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit StaticTextAccessible(StaticText* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return Shown();
    return QAccessibleWidget::text(t);
  }
  // ---- QAccessibleTextInterface: no caret, no selection ----
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override { return Shown().mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(Shown().size()); }
  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return QString();
  }

 private:
  const QString& Shown() const { return static_cast<StaticText*>(widget())->text(); }
};

class GroupFrameAccessible : public QAccessibleWidget {
 public:
  explicit GroupFrameAccessible(GroupFrame* w) : QAccessibleWidget(w, QAccessible::Grouping) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<GroupFrame*>(widget())->title().trimmed();
    return QAccessibleWidget::text(t);
  }
};

// A link: its name is the text shown, its description the target it opens; "press" opens it
// as a left click does.
class LinkFieldAccessible : public QAccessibleWidget {
 public:
  explicit LinkFieldAccessible(LinkField* w) : QAccessibleWidget(w, QAccessible::Link) {}
  QString text(QAccessible::Text t) const override {
    const LinkField* link = static_cast<LinkField*>(widget());
    if (t == QAccessible::Name) return link->text();
    if (t == QAccessible::Description) return link->target();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.linked = true;
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) static_cast<LinkField*>(widget())->Activate();
  }
};

// The template widgets declare no meta-object of their own, so they are told apart by type.
QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (auto* text = dynamic_cast<StaticText*>(object)) return new StaticTextAccessible(text);
  if (auto* frame = dynamic_cast<GroupFrame*>(object)) return new GroupFrameAccessible(frame);
  if (auto* link = dynamic_cast<LinkField*>(object)) return new LinkFieldAccessible(link);
  return nullptr;
}

}  // namespace

void EnsureAccessibility() {
  static const bool done = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)done;
}

}  // namespace qtui
