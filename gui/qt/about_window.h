// The About dialog's window in Qt Widgets: template 100 built from its table. The link fields
// hand every mouse message and every focus they receive to CAboutDlg, which decides.
#pragma once

#include <QDialog>
#include <map>
#include <utility>
#include <vector>

#include "template_widgets.h"
#include "ui/about_dlg.h"
#include "ui/dialog_ids.h"

class QLabel;
class QPushButton;

namespace qtui {

// One line of text shown as one link, like a read-only rich edit field holding a link: it
// never keeps the keyboard focus.
class LinkField : public QWidget {
 public:
  LinkField(CAboutDlg& about, QWidget* parent);
  void setText(const QString& text) {
    text_ = text;
    update();
  }
  const QString& text() const { return text_; }
  // What the link opens, for a screen reader.
  QString target() const;
  // Opens the link as a left click on it does (a screen reader's "press").
  void Activate() { Report(wm::kLButtonDown); }
  // Where the focus goes when this field receives it.
  void setFocusTarget(QWidget* target) { focusTarget_ = target; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void Report(unsigned message);
  CAboutDlg& about_;
  QString text_;
  QWidget* focusTarget_ = nullptr;
};

}  // namespace qtui

class AboutWindow : public QDialog {
 public:
  AboutWindow(CAboutDlg& about, QWidget* parent);
  QWidget* Control(int id) const;
  QPushButton* okButton() const { return ok_; }
  const tpl::DialogBaseUnits& baseUnits() const { return units_; }
  double fontScale() const { return fit_->scale(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Sets the dialog font, the dialog units, the size and every control's place.
  void LayOut(const QFont& font);
  CAboutDlg& about_;
  tpl::DialogBaseUnits units_{};
  qtui::ScreenFit* fit_ = nullptr;
  std::vector<std::pair<QWidget*, const tpl::ControlTemplate*>> laidOut_;
  QLabel* icon_ = nullptr;
  std::map<int, QWidget*> controls_;
  QPushButton* ok_ = nullptr;
  bool placed_ = false;
};
