#include "platform/linux/XSettings.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace notilka::platform {

namespace {

// The property's byte order: X's LSBFirst (0) and MSBFirst (1); some
// managers write the protocol's 'l' and 'B' instead.
std::optional<bool> BigEndianOf(std::uint8_t order) {
  switch (order) {
    case 0:
    case 'l':
      return false;
    case 1:
    case 'B':
      return true;
    default:
      return std::nullopt;
  }
}

class TReader {
 public:
  TReader(const std::uint8_t* data, std::size_t size, bool big)
      : data_(data), size_(size), big_(big) {}
  bool Has(std::size_t n) const { return n <= size_ - at_; }
  bool Skip(std::size_t n) {
    if (!Has(n)) return false;
    at_ += n;
    return true;
  }
  bool Card16(std::uint32_t* value) { return Number(2, value); }
  bool Card32(std::uint32_t* value) { return Number(4, value); }
  bool Bytes(std::size_t n, std::string_view* out) {
    if (!Has(n)) return false;
    *out = std::string_view(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return true;
  }
  std::uint8_t Byte() { return data_[at_++]; }

 private:
  bool Number(std::size_t width, std::uint32_t* value) {
    if (!Has(width)) return false;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < width; ++k) {
      const std::uint32_t byte = data_[at_ + (big_ ? k : width - 1 - k)];
      v = (v << 8) | byte;
    }
    at_ += width;
    *value = v;
    return true;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool big_;
};

std::size_t Pad4(std::size_t n) { return (4 - n % 4) % 4; }

}  // namespace

std::optional<std::int32_t> XSettingsInteger(const std::uint8_t* data, std::size_t size,
                                             std::string_view name) {
  if (!data || size < 12) return std::nullopt;
  const std::optional<bool> big = BigEndianOf(data[0]);
  if (!big) return std::nullopt;
  TReader in(data, size, *big);
  std::uint32_t serial = 0, count = 0;
  if (!in.Skip(4) || !in.Card32(&serial) || !in.Card32(&count)) return std::nullopt;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (!in.Has(4)) return std::nullopt;
    const std::uint8_t type = in.Byte();
    in.Skip(1);
    std::uint32_t nameLength = 0, changeSerial = 0;
    std::string_view settingName;
    if (!in.Card16(&nameLength) || !in.Bytes(nameLength, &settingName) ||
        !in.Skip(Pad4(nameLength)) || !in.Card32(&changeSerial))
      return std::nullopt;
    switch (type) {
      case 0: {  // integer
        std::uint32_t value = 0;
        if (!in.Card32(&value)) return std::nullopt;
        if (settingName == name) return static_cast<std::int32_t>(value);
        break;
      }
      case 1: {  // string
        std::uint32_t length = 0;
        if (!in.Card32(&length) || !in.Skip(length) || !in.Skip(Pad4(length)))
          return std::nullopt;
        break;
      }
      case 2:  // colour: four CARD16
        if (!in.Skip(8)) return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {

struct TFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using TReply = std::unique_ptr<T, TFree>;

xcb_atom_t AtomOf(xcb_connection_t* connection, const std::string& name) {
  TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()),
      nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

int DoubleClickTimeMs(xcb_connection_t* connection) {
  if (!connection || xcb_connection_has_error(connection)) return kDefaultDoubleClickTimeMs;
  // The default screen's number from DISPLAY is not kept by the connection:
  // the settings of screen 0, which is the only one on today's desktops.
  const xcb_atom_t selection = AtomOf(connection, "_XSETTINGS_S0");
  const xcb_atom_t property = AtomOf(connection, "_XSETTINGS_SETTINGS");
  if (selection == XCB_ATOM_NONE || property == XCB_ATOM_NONE) return kDefaultDoubleClickTimeMs;
  TReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, selection), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return kDefaultDoubleClickTimeMs;
  // The owner may go at any moment: its error comes as a null reply here.
  TReply<xcb_get_property_reply_t> settings(xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, owner->owner, property, property, 0, 0x10000), nullptr));
  if (!settings || settings->format != 8) return kDefaultDoubleClickTimeMs;
  const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(settings.get()));
  const int length = xcb_get_property_value_length(settings.get());
  const std::optional<std::int32_t> time =
      XSettingsInteger(bytes, length > 0 ? static_cast<std::size_t>(length) : 0,
                       "Net/DoubleClickTime");
  if (!time || *time <= 0) return kDefaultDoubleClickTimeMs;
  return *time;
}

}  // namespace notilka::platform
