// Real files with faults on demand: one path whose reads, writes, close or reported length
// go wrong, for the failures that a real disk gives only rarely.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/native_file_system.h"
#include "support/dialog_rig.h"

struct FileFaults {
  static FileFaults ReadFailsAt(std::string path, int call) {
    FileFaults f;
    f.path = std::move(path);
    f.failReadCall = call;
    return f;
  }

  std::string path;                             // the file the faults apply to
  int failReadCall = 0;                         // 1-based Read call that returns -1; 0 = none
  int failWriteCall = 0;                        // 1-based Write call that fails; 0 = none
  bool failClose = false;                       // Close reports failure (the file still closes)
  std::optional<std::uint64_t> reportedLength;  // a length that lies
};

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileFaults faults) : faults_(std::move(faults)) {}

  std::unique_ptr<File> Open(const std::string& path, FileMode mode) override {
    std::unique_ptr<File> file = real_.Open(path, mode);
    if (!file || path != faults_.path) return file;
    return std::make_unique<FaultyFile>(std::move(file), faults_);
  }
  bool Exists(const std::string& path) override { return real_.Exists(path); }
  bool Remove(const std::string& path) override { return real_.Remove(path); }

 private:
  class FaultyFile : public File {
   public:
    FaultyFile(std::unique_ptr<File> real, const FileFaults& faults)
        : real_(std::move(real)), faults_(faults) {}
    std::int64_t Read(void* buffer, std::uint32_t count) override {
      if (++reads_ == faults_.failReadCall) return -1;
      return real_->Read(buffer, count);
    }
    bool Write(const void* buffer, std::uint32_t count) override {
      if (++writes_ == faults_.failWriteCall) return false;
      return real_->Write(buffer, count);
    }
    bool Seek(std::uint64_t offset) override { return real_->Seek(offset); }
    std::optional<std::uint64_t> GetLength() override {
      return faults_.reportedLength ? faults_.reportedLength : real_->GetLength();
    }
    std::optional<std::time_t> GetLastWriteTime() override { return real_->GetLastWriteTime(); }
    bool Close() override { return real_->Close() && !faults_.failClose; }

   private:
    std::unique_ptr<File> real_;
    const FileFaults& faults_;
    int reads_ = 0;
    int writes_ = 0;
  };

  NativeFileSystem real_;
  FileFaults faults_;
};

// Rebuilds the rig's dialog over other files, with the rig's folders.
inline void UseFiles(DialogRig& rig, FileSystem& files) {
  rig.dlg = std::make_unique<CBrisk_UpdateDlg>(
      rig.app, DialogServices{rig.clock, rig.line, rig.window, rig.topWindows, rig.profile,
                              rig.deviceMap, files, nullptr});
  rig.dlg->UseFolders(rig.programDir.folder(), rig.tempDir.folder());
}
