// The tray's balloon as one notice of org.freedesktop.Notifications on the
// worker's bus.
//
// One call to the server is out at a time (GetCapabilities or Notify), its
// reply taken later on the loop: the loop never waits for a server, which
// may hang or be starting on demand. A Show that comes meanwhile is kept as
// the latest wish and goes out when the reply is in, replacing the notice
// that reply named; a Close that comes meanwhile closes the notice that the
// reply names. What the replies need lives in a core they share, so that a
// client destroyed before a reply still closes the notice the reply names.
//
// The client must go before the worker's bus does (the tray goes with its
// component, before the worker stops).
#include "platform/linux/Notices.h"

#include <dbus/dbus.h>

#include <optional>
#include <utility>

#include "platform/linux/Bus.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/NoticeText.h"
#include "platform/linux/Utf8.h"
#include "platform/linux/Worker.h"

namespace notilka::platform {

const char* NoticeIconName(TBalloonKind kind) {
  switch (kind) {
    case TBalloonKind::Info:
      return "dialog-information";
    case TBalloonKind::Warning:
      return "dialog-warning";
    case TBalloonKind::Error:
      return "dialog-error";
    case TBalloonKind::None:
      break;
  }
  return "";
}

std::string NoticeBody(std::u16string_view text, bool serverReadsMarkup) {
  std::string plain = Utf8ForScreen(text);
  if (!serverReadsMarkup) return plain;
  // The three are ASCII, never a byte inside a longer UTF-8 sequence.
  std::string out;
  out.reserve(plain.size());
  for (char c : plain) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kAppName[] = "Notilka";
constexpr char kDefaultAction[] = "default";
// The bus daemon's own answers (a name's owner, the names it can start):
// a local daemon gives them at once; the loop waits for them.
constexpr int kBusAnswerMs = 1000;
// A server's answers, taken later: one that the bus starts on demand may
// need a few seconds to come up.
constexpr int kServerAnswerMs = 10000;
// NotificationClosed's reasons.
constexpr dbus_uint32_t kClosedByExpiry = 1;

struct TWish {
  std::u16string title;
  std::u16string text;
  TBalloonKind kind;
};

// The server's unique name; empty when the name has no owner. False when
// nobody owns the name and the bus cannot start its owner on demand, or
// when the bus does not answer.
bool FindServer(TBus& bus, std::string& owner) {
  owner.clear();
  TMessage ask(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                            "GetNameOwner"));
  const char* name = kService;
  if (!ask || !dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
    return false;
  if (TMessage reply = bus.Call(ask.get(), kBusAnswerMs)) {
    const char* unique = nullptr;
    if (dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &unique,
                              DBUS_TYPE_INVALID) &&
        unique && *unique) {
      owner = unique;
      return true;
    }
  }
  TMessage list(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                             DBUS_INTERFACE_DBUS, "ListActivatableNames"));
  if (!list) return false;
  TMessage reply = bus.Call(list.get(), kBusAnswerMs);
  if (!reply) return false;
  char** names = nullptr;
  int count = 0;
  if (!dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names,
                             &count, DBUS_TYPE_INVALID))
    return false;
  bool startable = false;
  for (int i = 0; i < count && !startable; ++i) startable = std::string_view(names[i]) == kService;
  dbus_free_string_array(names);
  return startable;
}

bool ReadsBodyMarkup(DBusMessage* reply) {
  char** capabilities = nullptr;
  int count = 0;
  if (!dbus_message_get_args(reply, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &capabilities,
                             &count, DBUS_TYPE_INVALID))
    return false;
  bool markup = false;
  for (int i = 0; i < count && !markup; ++i)
    markup = std::string_view(capabilities[i]) == "body-markup";
  dbus_free_string_array(capabilities);
  return markup;
}

std::string SenderOf(DBusMessage* message) {
  const char* sender = dbus_message_get_sender(message);
  return sender ? sender : "";
}

std::string SignalRule(const char* member) {
  return std::string("type='signal',sender='") + kService + "',path='" + kPath +
         "',interface='" + kInterface + "',member='" + member + "'";
}

// The client's state, shared with the replies it awaits.
struct TNoticeCore : std::enable_shared_from_this<TNoticeCore> {
  using THandlers = TNoticeClient::THandlers;
  THandlers handlers;
  bool clientAlive = true;
  TBus* bus = nullptr;
  TEventLoop* loop = nullptr;

  // The server as last learnt: from the bus at Show, from its replies.
  std::string owner;
  // The notice on the screen (0: none) and the server that shows it.
  dbus_uint32_t shown = 0;
  std::string shownBy;
  // The notice the server ended by expiry: shown again, it keeps its id.
  dbus_uint32_t expired = 0;

  bool callOut = false;     // a GetCapabilities or Notify awaits its reply
  bool notifyOut = false;   // it is a Notify: its notice's signals are awaited
  bool closeOnReply = false;
  std::optional<TWish> wish;

  // The capabilities of the server `capabilitiesOf`, asked once per owner.
  std::string capabilitiesOf;
  bool bodyMarkup = false;
  // The server gave no capabilities: the next notice goes out as plain text.
  bool assumePlain = false;

  std::unique_ptr<TBusFilter> filter;
  std::unique_ptr<TBusMatch> closedMatch;
  std::unique_ptr<TBusMatch> actionMatch;
  std::unique_ptr<TBusMatch> ownerMatch;

  void Attach(TBus& onBus, TEventLoop& onLoop) {
    if (bus) return;
    bus = &onBus;
    loop = &onLoop;
    // The filter holds this core by address: it is dropped with the client,
    // before the core can go.
    filter = std::make_unique<TBusFilter>(*bus, [this](DBusMessage* m) {
      Heard(m);
      return false;  // others on the connection may listen too
    });
  }

  void Detach() {
    clientAlive = false;
    handlers = {};
    Close();
    closedMatch.reset();
    actionMatch.reset();
    ownerMatch.reset();
    filter.reset();
  }

  // The signals are matched only while a notice is shown or awaited.
  void UpdateMatches() {
    const bool wanted = clientAlive && bus && (shown != 0 || notifyOut);
    if (wanted && !closedMatch) {
      closedMatch = std::make_unique<TBusMatch>(*bus, SignalRule("NotificationClosed"));
      actionMatch = std::make_unique<TBusMatch>(*bus, SignalRule("ActionInvoked"));
      ownerMatch = std::make_unique<TBusMatch>(
          *bus, std::string("type='signal',sender='") + DBUS_SERVICE_DBUS + "',path='" +
                    DBUS_PATH_DBUS + "',interface='" + DBUS_INTERFACE_DBUS +
                    "',member='NameOwnerChanged',arg0='" + kService + "'");
    } else if (!wanted && closedMatch) {
      closedMatch.reset();
      actionMatch.reset();
      ownerMatch.reset();
    }
  }

  void Show(TWish next, std::string serverNow) {
    owner = std::move(serverNow);
    closeOnReply = false;
    wish = std::move(next);
    Pump();
  }

  void Close() {
    wish.reset();
    expired = 0;
    // The Notify out replaces the one shown: its reply names what to close.
    if (notifyOut) {
      closeOnReply = true;
      return;
    }
    CloseShown();
    UpdateMatches();
  }

  void CloseShown() {
    if (!shown || !bus) return;
    TMessage call(dbus_message_new_method_call(kService, kPath, kInterface, "CloseNotification"));
    const dbus_uint32_t id = shown;
    shown = 0;
    shownBy.clear();
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID))
      return;
    dbus_message_set_no_reply(call.get(), TRUE);
    bus->Send(call.get());
  }

  void Pump() {
    if (callOut || !wish || !bus) return;
    if (assumePlain || (!owner.empty() && capabilitiesOf == owner)) {
      SendNotify();
    } else {
      AskCapabilities();
    }
  }

  void AskCapabilities() {
    TMessage call(dbus_message_new_method_call(kService, kPath, kInterface, "GetCapabilities"));
    // The reply holds the core: a client gone meanwhile still hears it.
    auto self = shared_from_this();
    callOut = call && bus->CallLater(call.get(), kServerAnswerMs, [self](DBusMessage* reply) {
      self->CapabilitiesArrived(reply);
    });
    if (!callOut) {
      assumePlain = true;
      SendNotify();
    }
  }

  void CapabilitiesArrived(DBusMessage* reply) {
    callOut = false;
    if (reply) {
      owner = SenderOf(reply);
      capabilitiesOf = owner;
      bodyMarkup = ReadsBodyMarkup(reply);
    } else {
      assumePlain = true;
    }
    Pump();
  }

  void SendNotify() {
    if (!wish) return;
    const TWish sending = std::move(*wish);
    wish.reset();
    const bool markup = !assumePlain && bodyMarkup && capabilitiesOf == owner;
    assumePlain = false;
    TMessage call(dbus_message_new_method_call(kService, kPath, kInterface, "Notify"));
    if (!call) return;
    const std::string title = Utf8ForScreen(sending.title);
    // The summary is plain text to every server ("body-markup" is the
    // body's alone): it goes as it is.
    const std::string body = NoticeBody(sending.text, markup);
    const char* app = kAppName;
    const char* icon = NoticeIconName(sending.kind);
    const char* summary = title.c_str();
    const char* bodyText = body.c_str();
    const dbus_uint32_t replaces = shown ? shown : expired;
    expired = 0;
    // Asked to last until it is closed: the balloon's period ends it.
    const dbus_int32_t expireTimeout = 0;
    DBusMessageIter args;
    DBusMessageIter inner;
    dbus_message_iter_init_append(call.get(), &args);
    bool built = dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app) &&
                 dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces) &&
                 dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon) &&
                 dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summary) &&
                 dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &bodyText);
    if (built && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &inner)) {
      // The default action: a click on the notice itself, with no label.
      const char* key = kDefaultAction;
      const char* label = "";
      built = dbus_message_iter_append_basic(&inner, DBUS_TYPE_STRING, &key) &&
              dbus_message_iter_append_basic(&inner, DBUS_TYPE_STRING, &label);
      built = dbus_message_iter_close_container(&args, &inner) && built;
    } else {
      built = false;
    }
    if (built && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &inner)) {
      built = dbus_message_iter_close_container(&args, &inner);
    } else {
      built = false;
    }
    built = built && dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &expireTimeout);
    if (!built) return;
    // The matches hold before the call reaches the server: the bus takes
    // our messages in order.
    notifyOut = true;
    UpdateMatches();
    auto self = shared_from_this();
    callOut = bus->CallLater(call.get(), kServerAnswerMs, [self](DBusMessage* reply) {
      self->Notified(reply);
    });
    if (!callOut) {
      notifyOut = false;
      UpdateMatches();
    }
  }

  void Notified(DBusMessage* reply) {
    callOut = false;
    notifyOut = false;
    dbus_uint32_t id = 0;
    if (reply &&
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID) && id) {
      // A replaced notice that had gone meanwhile comes back under a new id.
      shown = id;
      shownBy = SenderOf(reply);
      owner = shownBy;
    }
    // Without a reply the notice shown before, if any, is still the one.
    if (closeOnReply) {
      closeOnReply = false;
      CloseShown();
    }
    UpdateMatches();
    Pump();
  }

  // The server's signals and the name's change of owner, on the loop.
  void Heard(DBusMessage* m) {
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_SIGNAL) return;
    if (dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
      const char* name = nullptr;
      const char* before = nullptr;
      const char* after = nullptr;
      if (SenderOf(m) != DBUS_SERVICE_DBUS ||
          !dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before,
                                 DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) ||
          std::string_view(name) != kService)
        return;
      if (capabilitiesOf == before) capabilitiesOf.clear();
      owner = after;
      // The notices of a server that went away went with it; a new server
      // shows none of them.
      if (shown && shownBy == before) {
        expired = 0;
        shown = 0;
        shownBy.clear();
        UpdateMatches();
      }
      return;
    }
    if (!shown || SenderOf(m) != shownBy) return;
    if (dbus_message_is_signal(m, kInterface, "NotificationClosed")) {
      dbus_uint32_t id = 0;
      dbus_uint32_t reason = 0;
      if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                 DBUS_TYPE_INVALID) ||
          id != shown)
        return;
      shown = 0;
      shownBy.clear();
      UpdateMatches();
      // Dismissed by the user, or closed by a call: the balloon has ended.
      if (reason != kClosedByExpiry || closeOnReply) return;
      expired = id;
      Raise(&THandlers::Expired);
    } else if (dbus_message_is_signal(m, kInterface, "ActionInvoked")) {
      dbus_uint32_t id = 0;
      const char* key = nullptr;
      if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &key,
                                 DBUS_TYPE_INVALID) ||
          id != shown || std::string_view(key) != kDefaultAction || closeOnReply)
        return;
      Raise(&THandlers::Clicked);
    }
  }

  // The component's handler runs after the bus's dispatch, never inside
  // it: it may show the notice again or destroy this client.
  void Raise(std::function<void()> THandlers::*which) {
    if (!loop || !(handlers.*which)) return;
    std::weak_ptr<TNoticeCore> self = weak_from_this();
    loop->Defer([self, which] {
      auto core = self.lock();
      if (!core || !core->clientAlive) return;
      // A copy: the handler may destroy the client, and the core with it.
      const std::function<void()> handler = core->handlers.*which;
      core.reset();
      if (handler) handler();
    });
  }
};

}  // namespace

struct TNoticeClient::TImpl {
  std::shared_ptr<TNoticeCore> core = std::make_shared<TNoticeCore>();
};

TNoticeClient::TNoticeClient(THandlers handlers) : impl_(std::make_unique<TImpl>()) {
  impl_->core->handlers = std::move(handlers);
}

TNoticeClient::~TNoticeClient() { impl_->core->Detach(); }

bool TNoticeClient::Show(const std::u16string& title, const std::u16string& text,
                         TBalloonKind kind) {
  TBus* bus = WorkerBus();
  TEventLoop* loop = WorkerLoop();
  if (!bus || !loop || !bus->Connected()) return false;
  TNoticeCore& core = *impl_->core;
  if (core.bus && core.bus != bus) return false;
  std::string server;
  if (!FindServer(*bus, server)) return false;
  core.Attach(*bus, *loop);
  core.Show(TWish{title, text, kind}, std::move(server));
  return true;
}

void TNoticeClient::Close() { impl_->core->Close(); }

}  // namespace notilka::platform
