// The user's settings file: one INI file shared by the windowed and the console program, under
// $XDG_CONFIG_HOME (default ~/.config) as "Quorvane Systems/brisk-update.ini". It holds the
// profile ("Settings"/"ComPort") and the port map's [Ports] section, in the dialect described
// in ini_text.h, which every earlier version of both programs wrote.
//
// Every read looks at the file afresh, since another run may have written meanwhile. Every
// write changes one line and replaces the file whole: a temporary file in the same folder,
// flushed to the disk, given the old file's mode (and owner, where allowed), renamed over it.
// Writers take turns through "<file>.lock", made as the window toolkit's settings make theirs
// (created exclusively, held with flock, holding the pid, program, host, machine and boot), so
// that earlier versions of the window program, which write through that toolkit, wait for this
// one and this one for them; a lock left by a run that ended is taken over as they do it.
#pragma once

#include <string>

#include "platform/port_settings.h"
#include "platform/posix/ini_text.h"
#include "platform/profile.h"

// "<file>.lock", held while one program rewrites the settings file.
class SettingsFileLock {
 public:
  explicit SettingsFileLock(std::string path) : path_(std::move(path)) {}
  ~SettingsFileLock();
  SettingsFileLock(const SettingsFileLock&) = delete;
  SettingsFileLock& operator=(const SettingsFileLock&) = delete;

  // Waits up to `waitMs` for the lock, taking over a stale one; false with `error` set when
  // it is not had.
  bool Acquire(int waitMs, std::string& error);

 private:
  // A lock whose process ended (on this machine, since it last started), or one that was not
  // touched for 30 s.
  bool IsStale() const;
  // Removes a stale lock, unless its holder still holds it.
  bool RemoveStale() const;

  std::string path_;
  int fd_ = -1;
};

class IniSettingsFile {
 public:
  // The user's own file.
  IniSettingsFile();
  // An explicit file, for tests and isolated runs.
  explicit IniSettingsFile(std::string filePath);

  const std::string& FilePath() const { return path_; }

  // The file as it is now; empty when it does not exist or cannot be read.
  IniText Read() const;
  // Sets "Section/key" to a text value and saves the file. False when it could not be saved
  // (the file is then as it was); LastError says why.
  bool Write(const std::string& key, const std::string& value);
  const std::string& LastError() const { return error_; }

  // How long a write waits for another program's lock before it gives up.
  void SetLockWaitMilliseconds(int ms) { lockWaitMs_ = ms; }

  // $XDG_CONFIG_HOME (when absolute, else $HOME/.config) + "/Quorvane Systems/brisk-update.ini".
  static std::string UserFilePath();

  static constexpr const char* kOrganisation = "Quorvane Systems";
  static constexpr const char* kApplication = "brisk-update";

 private:
  std::string path_;
  std::string error_;
  int lockWaitMs_ = 10000;
};

class IniProfile : public Profile {
 public:
  explicit IniProfile(IniSettingsFile& file) : file_(file) {}

  int GetProfileInt(const std::string& section, const std::string& entry,
                    int defaultValue) override;
  bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override;
  std::string Location() const override { return file_.FilePath(); }

 private:
  IniSettingsFile& file_;
};

// The [Ports] section.
class IniPortSettings : public PortSettings {
 public:
  explicit IniPortSettings(IniSettingsFile& file) : file_(file) {}

  std::vector<std::pair<std::string, std::string>> ReadAll() override;
  bool WriteEntry(const std::string& key, const std::string& value) override;

 private:
  IniSettingsFile& file_;
};
