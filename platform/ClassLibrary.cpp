// The class library's portable parts: ownership, command identifiers and
// the menu's entries. The system's parts are in platform/win32.
#include "platform/ClassLibrary.h"

#include <algorithm>

namespace notilka::platform {

// ---- TComponent ---------------------------------------------------------------

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_) {
    auto& list = owner_->owned_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

void TComponent::DestroyComponents() {
  // Owned components are destroyed last first; each leaves this list itself.
  while (!owned_.empty()) delete owned_.back();
}

// ---- Menus --------------------------------------------------------------------------

TCommandIds::TCommandIds(std::uint32_t first, std::uint32_t last)
    : first_(first), last_(last < first ? first : last), last_given_(last_) {}

std::uint32_t TCommandIds::Acquire() {
  const std::size_t range = static_cast<std::size_t>(last_ - first_) + 1;
  if (held_.size() >= range) return 0;
  std::uint32_t id = last_given_;
  for (std::size_t tried = 0; tried < range; ++tried) {
    id = id >= last_ ? first_ : id + 1;
    if (!held_.count(id)) {
      held_.insert(id);
      last_given_ = id;
      return id;
    }
  }
  return 0;
}

void TCommandIds::Release(std::uint32_t id) { held_.erase(id); }

TCommandIds& MenuCommandIds() {
  static TCommandIds ids(1, 0xE000);
  return ids;
}

// An item without an identifier (all of them held) is never clickable: the
// menu shows it, and a pick of it returns 0, which is no command.
TMenuItem::TMenuItem(TComponent* owner)
    : TComponent(owner), command_(MenuCommandIds().Acquire()) {}

TMenuItem::~TMenuItem() {
  if (command_) MenuCommandIds().Release(command_);
}

void TMenuItem::Click() {
  TNotifyEvent handler = OnClick;
  if (handler) handler(this);
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner) {}

void TPopupMenu::Add(TMenuItem* item) { items_.push_back(item); }

void TPopupMenu::Delete(std::size_t index) {
  if (index >= items_.size()) return;
  TMenuItem* item = items_[index];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  delete item;
}

std::vector<TMenuItem*> TPopupMenu::ShownItems() const {
  std::vector<TMenuItem*> shown;
  if (!rootVisible_) return shown;
  for (TMenuItem* item : items_) {
    if (item->Visible) shown.push_back(item);
  }
  return shown;
}

void TPopupMenu::Pick(std::uint32_t command) {
  if (!command) return;
  for (TMenuItem* item : items_) {
    if (item->Command() != 0 && item->Command() == command) {
      item->Click();  // may change this menu: nothing is touched afterwards
      return;
    }
  }
}

}  // namespace notilka::platform
