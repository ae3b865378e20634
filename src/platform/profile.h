// The user's settings, as the application object's profile functions give them.
#pragma once

#include <string>

class Profile {
 public:
  virtual ~Profile() = default;
  virtual int GetProfileInt(const std::string& section, const std::string& entry,
                            int defaultValue) = 0;
  virtual bool WriteProfileInt(const std::string& section, const std::string& entry, int value) = 0;
  // Where the settings live, for telling the user ("" when there is nothing to name).
  virtual std::string Location() const { return {}; }
};
