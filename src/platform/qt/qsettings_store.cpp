/*
 * Keeps integer settings and port entries in an INI file through QSettings. Both stores work on a
 * UserSettingsFile, either their own or one the caller shares and must keep alive. They sync
 * before reading, to see what other processes wrote, and after writing, so that the returned
 * status covers the write to disk.
 */
#include "platform/qt/qsettings_store.h"

#include <QSettings>
#include <QString>
#include <QStringList>

namespace {

// QSettings splits keys at the slash: "Settings" and "ComPort" become the entry ComPort under
// [Settings].
QString Key(const std::string& section, const std::string& entry) {
  return QString::fromStdString(section) + "/" + QString::fromStdString(entry);
}

const char kPortsSection[] = "Ports";

}  // namespace

UserSettingsFile::UserSettingsFile()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            kOrganisation, kApplication)) {}

UserSettingsFile::UserSettingsFile(const std::string& filePath)
    : settings_(
          std::make_unique<QSettings>(QString::fromStdString(filePath), QSettings::IniFormat)) {}

// Defined here because the header only declares QSettings, and unique_ptr needs the complete type
// to delete it.
UserSettingsFile::~UserSettingsFile() = default;

std::string UserSettingsFile::FilePath() const {
  return settings_->fileName().toStdString();
}

int QSettingsProfile::GetProfileInt(const std::string& section, const std::string& entry,
                                    int defaultValue) {
  QSettings& s = file_.settings();
  s.sync();  // another run may have written meanwhile
  const QVariant value = s.value(Key(section, entry));
  // A missing entry gives the default, and so does text that is not an integer, such as "abc",
  // through ok below.
  if (!value.isValid()) return defaultValue;
  bool ok = false;
  const int n = value.toInt(&ok);
  return ok ? n : defaultValue;
}

bool QSettingsProfile::WriteProfileInt(const std::string& section, const std::string& entry,
                                       int value) {
  QSettings& s = file_.settings();
  s.setValue(Key(section, entry), value);
  // setValue alone only changes memory; sync writes the file and lets status() report a failure.
  s.sync();
  return s.status() == QSettings::NoError;
}

std::vector<std::pair<std::string, std::string>> QSettingsPortSettings::ReadAll() {
  QSettings& s = file_.settings();
  s.sync();
  std::vector<std::pair<std::string, std::string>> entries;
  // Inside the group, keys are listed and looked up without the "Ports/" prefix.
  s.beginGroup(kPortsSection);
  for (const QString& key : s.childKeys()) {
    entries.emplace_back(key.toStdString(), s.value(key).toString().toStdString());
  }
  // The QSettings object may be shared, and an open group would put later keys of the profile
  // under [Ports] too.
  s.endGroup();
  return entries;
}

bool QSettingsPortSettings::WriteEntry(const std::string& key, const std::string& value) {
  QSettings& s = file_.settings();
  // Uses the full key instead of a group, so there is no group state to undo.
  s.setValue(QString(kPortsSection) + "/" + QString::fromStdString(key),
             QString::fromStdString(value));
  s.sync();
  return s.status() == QSettings::NoError;
}
