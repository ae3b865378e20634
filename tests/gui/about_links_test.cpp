// The About dialog's links through the real desktop shell: a handler registered for "mailto"
// and "http" stands where the desktop's mail program and browser would, so a target the shell
// refuses (an invalid URL) is seen as a link that opens nothing.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include "build_texts.h"
#include "gui_rig.h"
#include "platform/qt/desktop_shell.h"
#include "support/dialog_access.h"

namespace {

using namespace gui_test;

class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  QStringList opened;

 public slots:
  void Open(const QUrl& url) { opened << url.toString(QUrl::FullyEncoded); }
};

TEST(AboutWindow, EveryLinkReachesTheDesktopsHandler) {
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "Open");
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "Open");
  {
    GuiRig rig;
    DesktopShell shell;
    DialogAccess(*rig.dlg).m_shell = &shell;
    rig.onAbout = [&](AboutWindow& about) {
      for (int id : {1082, 1083, 1081}) {
        QTest::mousePress(about.Control(id), Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseRelease(about.Control(id), Qt::LeftButton, {}, QPoint(3, 3));
      }
    };
    rig.Click(ctl::kContactInformation);
    EXPECT_TRUE(rig.WaitFor([&] { return rig.aboutShown == 1; }));
  }
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

  const QString subject = QStringLiteral("?Subject=Firmware%20Update%20Program");
  EXPECT_EQ(recorder.opened,
            (QStringList{QStringLiteral("mailto:") + build_texts::kSalesEmail + subject,
                         QStringLiteral("mailto:") + build_texts::kSupportEmail + subject,
                         QStringLiteral("http://") + build_texts::kWebAddress}));
}

}  // namespace

#include "about_links_test.moc"
