#include "platform/qt/desktop_shell.h"

#include <QDesktopServices>
#include <QUrl>

bool DesktopShell::Open(const std::string& target) {
  // Only the two schemes the About dialog makes are handed on.
  const QUrl url(QString::fromStdString(target), QUrl::StrictMode);
  if (!url.isValid() ||
      (url.scheme() != QLatin1String("mailto") && url.scheme() != QLatin1String("http"))) {
    return false;
  }
  return QDesktopServices::openUrl(url);
}
