// No notification client yet: no balloon is shown.
#include "platform/linux/Notices.h"

namespace notilka::platform {

struct TNoticeClient::TImpl {
  THandlers handlers;
};

TNoticeClient::TNoticeClient(THandlers handlers) : impl_(std::make_unique<TImpl>()) {
  impl_->handlers = std::move(handlers);
}
TNoticeClient::~TNoticeClient() = default;
bool TNoticeClient::Show(const std::u16string&, const std::u16string&, TBalloonKind) {
  return false;
}
void TNoticeClient::Close() {}

}  // namespace notilka::platform
