#include "sim/device_model.h"

// Not built yet.
struct DeviceModel::Impl {
  FaultPlan plan;
  std::vector<std::uint8_t> image;
  std::vector<TimedByte> heard;
  std::vector<std::string> complaints;
};
DeviceModel::DeviceModel(FaultPlan plan) : impl_(std::make_unique<Impl>()) { impl_->plan = plan; }
DeviceModel::~DeviceModel() = default;
void DeviceModel::Receive(std::uint8_t, std::uint64_t) {}
std::optional<std::uint64_t> DeviceModel::NextOutputTime() const { return std::nullopt; }
std::optional<TimedByte> DeviceModel::TakeOutput(std::uint64_t) { return std::nullopt; }
DevicePhase DeviceModel::Phase() const { return DevicePhase::kWakeUp; }
bool DeviceModel::Completed() const { return false; }
const std::vector<std::uint8_t>& DeviceModel::Image() const { return impl_->image; }
const std::vector<TimedByte>& DeviceModel::Heard() const { return impl_->heard; }
const std::vector<std::string>& DeviceModel::Complaints() const { return impl_->complaints; }
int DeviceModel::PageTransmissions() const { return 0; }
