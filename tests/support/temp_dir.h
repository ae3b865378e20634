// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing separator.
  const std::string& path() const { return path_; }
  // The folder with a trailing "/", as the dialog keeps its folders.
  std::string folder() const { return path_ + "/"; }
  // Writes a file in the folder and returns its full path.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::string Write(const std::string& name, const std::string& text) const;
  // The whole content of a file in the folder; empty when it does not exist.
  std::vector<std::uint8_t> Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};
