#include "accessible_widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "about_window.h"
#include "template_widgets.h"

namespace qtui {
namespace {

class StaticTextAccessible : public QAccessibleWidget {
 public:
  explicit StaticTextAccessible(StaticText* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<StaticText*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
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
