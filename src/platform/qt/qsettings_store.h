// The user's settings file over QSettings, as earlier versions of both programs read and wrote
// it. No program links it any more (the programs use platform/posix/ini_settings_store.h); the
// tests hold the Qt-free store against it, so that files it wrote keep working byte for byte.
#pragma once

#include <memory>
#include <string>

#include "platform/port_settings.h"
#include "platform/profile.h"

class QSettings;

// The settings file itself: the user's own, or an explicit file for tests and isolated runs.
class UserSettingsFile {
 public:
  UserSettingsFile();
  explicit UserSettingsFile(const std::string& filePath);
  ~UserSettingsFile();
  UserSettingsFile(const UserSettingsFile&) = delete;
  UserSettingsFile& operator=(const UserSettingsFile&) = delete;

  std::string FilePath() const;
  QSettings& settings() { return *settings_; }

  static constexpr const char* kOrganisation = "Quorvane Systems";
  static constexpr const char* kApplication = "brisk-update";

 private:
  std::unique_ptr<QSettings> settings_;
};

class QSettingsProfile : public Profile {
 public:
  QSettingsProfile() : owned_(std::make_unique<UserSettingsFile>()), file_(*owned_) {}
  explicit QSettingsProfile(const std::string& filePath)
      : owned_(std::make_unique<UserSettingsFile>(filePath)), file_(*owned_) {}
  explicit QSettingsProfile(UserSettingsFile& file) : file_(file) {}

  int GetProfileInt(const std::string& section, const std::string& entry,
                    int defaultValue) override;
  bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override;
  std::string Location() const override { return file_.FilePath(); }

 private:
  std::unique_ptr<UserSettingsFile> owned_;
  UserSettingsFile& file_;
};

// The [Ports] section.
class QSettingsPortSettings : public PortSettings {
 public:
  QSettingsPortSettings() : owned_(std::make_unique<UserSettingsFile>()), file_(*owned_) {}
  explicit QSettingsPortSettings(const std::string& filePath)
      : owned_(std::make_unique<UserSettingsFile>(filePath)), file_(*owned_) {}
  explicit QSettingsPortSettings(UserSettingsFile& file) : file_(file) {}

  std::vector<std::pair<std::string, std::string>> ReadAll() override;
  bool WriteEntry(const std::string& key, const std::string& value) override;

 private:
  std::unique_ptr<UserSettingsFile> owned_;
  UserSettingsFile& file_;
};
