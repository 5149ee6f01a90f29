// The tray icon on Linux, first version: it keeps its hint, picture and
// visibility, and shows nothing. The StatusNotifierItem over the add-in's
// own D-Bus connection comes with the worker thread (SystemParts.h tells the
// component that the tray is not carried out here yet).
#include "platform/TrayIcon.h"

namespace notilka::platform {

struct TTrayIconComponent::TImpl {};

const TTrayIconComponent::TImpl& TrayIconImpl(const TTrayIconComponent& icon) {
  return *icon.impl_;
}

TTrayIconComponent::TTrayIconComponent(TWinControl* owner)
    : TComponent(owner), ownerControl_(owner), impl_(std::make_unique<TImpl>()) {}

TTrayIconComponent::~TTrayIconComponent() = default;

void TTrayIconComponent::SetHint(const std::u16string& hint) { hint_ = hint; }
void TTrayIconComponent::SetShowHint(bool show) { showHint_ = show; }
void TTrayIconComponent::SetIcon(const TIcon& icon) { icon_.Assign(icon); }
bool TTrayIconComponent::LoadIconFromFile(const std::u16string& path) {
  return icon_.LoadFromFile(path, IconSize());
}
// The size StatusNotifierItem hosts ask for most.
int TTrayIconComponent::IconSize() { return 22; }
void TTrayIconComponent::SetIconVisible(bool visible) { visible_ = visible; }
void TTrayIconComponent::Refresh() {}
bool TTrayIconComponent::ShowBalloonHint(const std::u16string&, const std::u16string&,
                                         TBalloonKind, std::uint32_t) {
  return false;
}
void TTrayIconComponent::HideBalloonHint() {}

void RemoveLastTrayIcon() {}

}  // namespace notilka::platform
