// No XEmbed icon yet: the tray is never there.
#include "platform/linux/XEmbedIcon.h"

namespace notilka::platform {

struct TXEmbedIcon::TImpl {
  THandlers handlers;
};

TXEmbedIcon::TXEmbedIcon(THandlers handlers) : impl_(std::make_unique<TImpl>()) {
  impl_->handlers = std::move(handlers);
}
TXEmbedIcon::~TXEmbedIcon() = default;
bool TXEmbedIcon::TrayPresent() { return false; }
bool TXEmbedIcon::Dock(const TIcon&) { return false; }
void TXEmbedIcon::Undock() {}
bool TXEmbedIcon::Docked() const { return false; }

}  // namespace notilka::platform
