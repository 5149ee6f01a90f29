/*
 * Reads desktop settings out of the block of bytes a settings manager publishes on its window.
 * ReadXSettings finds that window through the selection the manager owns and copies the property.
 * FindXSetting walks the settings in order with a TReader until a name matches, since where one
 * ends is known only by reading it. TReader checks what is left before each step, so a block that
 * is cut short gives no value. DoubleClickTimeMs runs the whole path and falls back to the
 * default.
 */
#include "platform/linux/XSettings.h"

#include "platform/linux/XRequests.h"

namespace notilka::platform {

namespace {

// Reads the manager's words in the byte order its first byte names.
class TReader {
 public:
  // Keeps a reference to the bytes, which must outlive the reader.
  TReader(const std::vector<std::uint8_t>& bytes, bool msbFirst)
      : bytes_(bytes), msbFirst_(msbFirst) {}
  // Subtracts instead of adding, so a huge length taken from the bytes cannot wrap around. The
  // first test keeps the subtraction from going below 0.
  bool Has(std::size_t n) const { return n <= bytes_.size() && at_ <= bytes_.size() - n; }
  bool Skip(std::size_t n) {
    if (!Has(n)) return false;
    at_ += n;
    return true;
  }
  bool Card8(std::uint32_t& value) { return Word(1, value); }
  bool Card16(std::uint32_t& value) { return Word(2, value); }
  bool Card32(std::uint32_t& value) { return Word(4, value); }
  bool Text(std::size_t length, std::string& text) {
    if (!Has(length)) return false;
    text.assign(reinterpret_cast<const char*>(bytes_.data() + at_), length);
    at_ += length;
    return Skip(Pad(length));
  }
  // The padding up to a multiple of 4: a length of 5 gives 3, and the outer remainder turns the 4
  // of a length of 8 into 0.
  static std::size_t Pad(std::size_t n) { return (4 - n % 4) % 4; }

 private:
  bool Word(std::size_t n, std::uint32_t& value) {
    if (!Has(n)) return false;
    value = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // For the bytes 01 02, most significant first gives 0x0102; otherwise the index runs from
      // the end and gives 0x0201.
      const std::uint32_t byte = bytes_[at_ + (msbFirst_ ? i : n - 1 - i)];
      value = (value << 8) | byte;
    }
    at_ += n;
    return true;
  }

  const std::vector<std::uint8_t>& bytes_;
  bool msbFirst_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<TXSetting> FindXSetting(const std::vector<std::uint8_t>& bytes,
                                      const std::string& name) {
  // The byte order as the protocol names it (0 LSBFirst, 1 MSBFirst), or
  // as the X connection's setup letters it ('l', 'B'), which some managers
  // write.
  if (bytes.empty()) return std::nullopt;
  const std::uint8_t order = bytes[0];
  if (order != 0 && order != 1 && order != 'l' && order != 'B') return std::nullopt;
  TReader reader(bytes, order == 1 || order == 'B');
  std::uint32_t count = 0;
  if (!reader.Skip(4) || !reader.Skip(4) || !reader.Card32(count)) return std::nullopt;
  // The count comes from the bytes as well: one that is too large ends at the first read past the
  // end.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t type = 0, nameLength = 0, serial = 0;
    std::string settingName;
    if (!reader.Card8(type) || !reader.Skip(1) || !reader.Card16(nameLength) ||
        !reader.Text(nameLength, settingName) || !reader.Card32(serial)) {
      return std::nullopt;
    }
    TXSetting setting;
    switch (type) {
      case 0: {
        std::uint32_t value = 0;
        if (!reader.Card32(value)) return std::nullopt;
        setting.Kind = TXSetting::TKind::Integer;
        setting.Integer = static_cast<std::int32_t>(value);
        break;
      }
      case 1: {
        std::uint32_t length = 0;
        if (!reader.Card32(length) || !reader.Text(length, setting.Text)) return std::nullopt;
        setting.Kind = TXSetting::TKind::Text;
        break;
      }
      case 2:
        // A colour is stepped over and its value not kept; the caller learns only the kind.
        if (!reader.Skip(8)) return std::nullopt;
        setting.Kind = TXSetting::TKind::Color;
        break;
      default:
        // A type of which the size is unknown: nothing after it can be read.
        return std::nullopt;
    }
    // Compared only after the value is read, because a setting that does not match must still be
    // passed to reach the next.
    if (settingName == name) return setting;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> ReadXSettings(xcb_connection_t* connection, int screen) {
  if (!connection) return {};
  const xcb_atom_t selection =
      InternAtom(connection, "_XSETTINGS_S" + std::to_string(screen), true);
  if (!selection) return {};
  TXReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, selection), nullptr));
  if (!owner || !owner->owner) return {};
  // If the server lacks this atom, ReadBytes gets 0 and returns no bytes.
  const xcb_atom_t property = InternAtom(connection, "_XSETTINGS_SETTINGS", true);
  return ReadBytes(connection, owner->owner, property);
}

std::optional<std::int32_t> XSettingsInteger(const std::uint8_t* data, std::size_t size,
                                             std::string_view name) {
  // The data of an empty vector may be null; DoubleClickTimeMs passes that when no manager
  // answered.
  if (!data || size == 0) return std::nullopt;
  const auto setting =
      FindXSetting(std::vector<std::uint8_t>(data, data + size), std::string(name));
  if (!setting || setting->Kind != TXSetting::TKind::Integer) return std::nullopt;
  return setting->Integer;
}

int DoubleClickTimeMs(xcb_connection_t* connection) {
  if (!connection || xcb_connection_has_error(connection)) return kDefaultDoubleClickTimeMs;
  const std::vector<std::uint8_t> bytes = ReadXSettings(connection, DefaultScreenNumber());
  const std::optional<std::int32_t> time =
      XSettingsInteger(bytes.data(), bytes.size(), "Net/DoubleClickTime");
  if (!time || *time <= 0) return kDefaultDoubleClickTimeMs;
  return *time;
}

}  // namespace notilka::platform
