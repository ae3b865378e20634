// udev's announcements of tty devices, through libudev's monitor. The monitor listens to the
// udev daemon, not the kernel, so a device is announced once its rules have run: its
// /dev/serial links made and its group set.
#include <libudev.h>

#include <string_view>

#include "hot_plug.h"

namespace {

class UdevNews : public HotPlugNews {
 public:
  UdevNews(udev* context, udev_monitor* monitor) : udev_(context), monitor_(monitor) {}
  ~UdevNews() override {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }
  UdevNews(const UdevNews&) = delete;
  UdevNews& operator=(const UdevNews&) = delete;

  bool Take() override {
    bool any = false;
    // The monitor's socket does not block: every announcement waiting is read, none waited for.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
      const char* action = udev_device_get_action(device);
      if (action != nullptr) {
        const std::string_view a = action;
        any |= a == "add" || a == "remove" || a == "change" || a == "bind" || a == "unbind";
      }
      udev_device_unref(device);
    }
    return any;
  }

 private:
  udev* udev_;
  udev_monitor* monitor_;
};

}  // namespace

std::unique_ptr<HotPlugNews> MakeHotPlugNews() {
  udev* context = udev_new();
  if (context == nullptr) return nullptr;
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  if (monitor == nullptr) {
    udev_unref(context);
    return nullptr;
  }
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    udev_monitor_unref(monitor);
    udev_unref(context);
    return nullptr;
  }
  return std::make_unique<UdevNews>(context, monitor);
}
